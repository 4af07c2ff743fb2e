#pragma once
// How the camera and its components hold units they do not own: a small subscriber that
// hears when a watched object goes away and tells its owner, so no reference outlives
// what it names.
#include <vector>

#include "core/EngineObject.h"

class TCameraWatch : public TEngineObject {
 public:
  using Lost = void (*)(void* owner, TEngineObject* gone);
  TCameraWatch(Lost lost, void* owner) : lost_(lost), owner_(owner) {}

  void Watch(IEngineObject* obj);
  void Forget(IEngineObject* obj);
  void ForgetAll();
  bool Watches(IEngineObject* obj) const;

  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;
  void Free() override;

  // Made on first use: a camera may be a static of a program, built before the object table.
  static TCameraWatch* Ensure(TCameraWatch*& w, Lost lost, void* owner) {
    if (!w) w = new TCameraWatch(lost, owner);
    return w;
  }

 protected:
  ~TCameraWatch() override = default;

 private:
  Lost lost_;
  void* owner_;
  std::vector<TEngineObject*> watched_;
};
