/*
 * Waits for a watched object to report its end and then kills the unit it was given. The
 * constructor links to the watched object so that the report arrives, and Message acts on it once.
 * If the unit goes first, CarrierLost clears its pointer and nothing is left to kill.
 */
#include "scene/Killer.h"

#include "core/EngineError.h"
#include "scene/BaseRenderUnit.h"

namespace {

std::string ObjText(IEngineObject* obj) {
  TEngineObject* self = obj ? obj->GetSelf() : nullptr;
  return self ? ObjToHex(self) : "nil";
}

}  // namespace

KillerClass::KillerClass(IEngineObject* bruToKill, IEngineObject* link)
    : ClamClass(bruToKill), bruToKill_(bruToKill), link_(link) {
  if (!bruToKill) EngineError("KillerClass.Init: bruToKill = nil", "mhl");
  if (!link) {
    EngineError("KillerClass.Init: _link = nil", "mhl");
    return;
  }
  // Without a watched object the constructor has already returned, and the killer stays idle.
  Link(link);
}

void KillerClass::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  if (code == EM_SENDER_IS_NO_LONGER_EXISTS && link_ && SameEngineObject(sender, link_)) {
    try {
      if (bruToKill_)
        if (auto* unit = dynamic_cast<TBaseRenderUnit*>(bruToKill_->GetSelf())) unit->Kill();
    } catch (...) {
      EngineError("KillerClass.Message: AV, _sender: " + ObjText(sender) + ", linkObj: " + ObjText(link_) +
                      ", bruToKill: " + ObjText(bruToKill_),
                  "mhl");
    }
    // Cleared even when Kill has thrown, so a repeated message cannot kill twice.
    bruToKill_ = nullptr;
    link_ = nullptr;
  }
  ClamClass::Message(sender, code, param);
}
