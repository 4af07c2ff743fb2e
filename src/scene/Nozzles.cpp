#include "scene/Nozzles.h"

#include "scene/BaseRenderUnit.h"

NozzlesController::NozzlesController(TBaseRenderUnit* unit) : unit_(unit) {
  if (unit_) Link(unit_);
}

HRESULT NozzlesController::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_INozzles) {
    *out = static_cast<INozzles*>(this);
    return S_OK;
  }
  if (out && iid == IID_INozzlesInit) {
    *out = static_cast<INozzlesInit*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

void NozzlesController::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  if (code == EM_SENDER_IS_NO_LONGER_EXISTS && unit_ && SameEngineObject(sender, unit_)) {
    unit_ = nullptr;
    ReleaseOnce();
  }
  TEngineObject::Message(sender, code, param);
}

void NozzlesController::ReleaseOnce() {
  if (released_) return;
  released_ = true;
  Release();
}
