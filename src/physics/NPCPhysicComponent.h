#pragma once
// The NPC controller of a physics unit: what the unit itself needs of it so far. It
// switches on and off with the control, takes the speed limit, and each step moves the
// unit along its velocity and lets the roll component level it.
#include <cstdint>

#include "core/EngineObject.h"

class IOwnerPhObj;
class TRollComponent;
struct TShipPhysicParams;

class TNPCPhysicComponent : public TEngineObject {
 public:
  TNPCPhysicComponent(IOwnerPhObj* owner, TShipPhysicParams* params, TRollComponent* roll);

  // False clears the afterburner; the speed limit and the accelerate time stay.
  void SetActive(bool on);
  bool IsActive() const { return active_; }
  // Negative counts as 0; the limit never passes MaxVelocity.
  void SetSpeed(float x);
  // Milliseconds.
  void Tick(float dtMs);

  void OnForsage(float speed);
  void OffForsage();
  bool IsForsage() const { return forsage_; }
  float GetForsageVelocity() const { return forsageVelocity_; }
  void SetEventInterface(IEngineObject* e) { event_ = e; }
  bool IsFollower(TNPCPhysicComponent*) const { return false; }

 protected:
  ~TNPCPhysicComponent() override = default;

 private:
  IOwnerPhObj* owner_;
  TShipPhysicParams* params_;
  TRollComponent* roll_;
  IEngineObject* event_ = nullptr;
  bool active_ = false;
  bool forsage_ = false;
  float forsageVelocity_ = 0.0f;
};
