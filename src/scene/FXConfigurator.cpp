#include "scene/FXConfigurator.h"

#include "core/EngineError.h"

HRESULT FXConfigBase::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IFXConfigBase) {
    *out = static_cast<IFXConfigBase*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

void FXConfigBase::Free() {
  owner_ = nullptr;
  TEngineObject::Free();
}

TEngineObject* FXConfigBase::GetOwner() {
  if (!owner_) EngineError("FXConfigBase.GetOwner: Owner = nil: use set owner", "mhl");
  return owner_;
}
