/*
 * Keeps a list of watched objects in step with the subscriptions to them and passes the owner word
 * when one of them goes.
 */
#include "physics/CameraWatch.h"

#include <algorithm>

void TCameraWatch::Watch(IEngineObject* obj) {
  if (!obj || Watches(obj)) return;
  TEngineObject* self = obj->GetSelf();
  watched_.push_back(self);
  Link(self);
}

void TCameraWatch::Forget(IEngineObject* obj) {
  if (!obj) return;
  TEngineObject* self = obj->GetSelf();
  auto it = std::find(watched_.begin(), watched_.end(), self);
  if (it == watched_.end()) return;
  // Out of the list first: ForgetAll loops until it is empty, so each Forget must shrink it.
  watched_.erase(it);
  if (IsSubscriber(self)) RemoveSubscriber(self);
  if (self->IsSubscriber(this)) self->RemoveSubscriber(this);
}

void TCameraWatch::ForgetAll() {
  while (!watched_.empty()) Forget(watched_.back());
}

bool TCameraWatch::Watches(IEngineObject* obj) const {
  return obj && std::find(watched_.begin(), watched_.end(), obj->GetSelf()) != watched_.end();
}

void TCameraWatch::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  TEngineObject* gone = nullptr;
  if (code == EM_SENDER_IS_NO_LONGER_EXISTS && sender) {
    auto it = std::find(watched_.begin(), watched_.end(), sender->GetSelf());
    if (it != watched_.end()) {
      gone = *it;
      watched_.erase(it);
    }
  }
  TEngineObject::Message(sender, code, param);
  // Called last, with the object already off the list, so the owner can forget or watch others
  // from here.
  if (gone && lost_) lost_(owner_, gone);
}

void TCameraWatch::Free() {
  ForgetAll();
  TEngineObject::Free();
}
