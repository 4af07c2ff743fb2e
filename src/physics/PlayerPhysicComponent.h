#pragma once
// The player flight model of a physics unit: what the unit itself needs of it so far.
// It keeps the strafe, turn and rotate input and each step moves the unit along its
// velocity and lets the roll component bank it.
#include "core/EngineObject.h"
#include "platform/d3d/d3dtypes.h"

class IOwnerBRU;
class IOwnerPhObj;
class MatrixClass;
class TPhVector;
class TRollComponent;
struct TShipPhysicParams;

// {6F2B81D4-3A95-4C07-A1E8-7D40C9B25E16}
constexpr GUID IID_IPlayerPhysicController = {
    0x6F2B81D4, 0x3A95, 0x4C07, {0xA1, 0xE8, 0x7D, 0x40, 0xC9, 0xB2, 0x5E, 0x16}};

// What the ship controller and scripts steer the player's ship through.
class IPlayerPhysicController : public virtual IEngineObject {
 public:
  // Turn input: yaw and pitch, each -1..1.
  virtual void SetRotateInput(float yaw, float pitch) = 0;
  virtual void GetRotateInput(float& yaw, float& pitch) = 0;

 protected:
  ~IPlayerPhysicController() = default;
};

class TPlayerCollisionPhysicComponent : public TEngineObject, public IPlayerPhysicController {
 public:
  TPlayerCollisionPhysicComponent(IOwnerBRU* collision, TShipPhysicParams* params, MatrixClass* orientation,
                                  TPhVector* rotation, TPhVector* velocity, TRollComponent* roll,
                                  IOwnerPhObj* owner);

  HRESULT QueryInterface(REFIID iid, void** out) override;

  void SetCollisionInfo(IOwnerBRU* collision) { collision_ = collision; }
  // Seconds.
  void Tick(float dt);
  // +1 left, -1 right, 0 none.
  void SetStrafe(float x) { strafe_ = x; }
  float Strafe() const { return strafe_; }
  // Kept for the jets that turn the ship, which are not flown yet.
  void SetRotateInput(float yaw, float pitch) override {
    rotateYaw_ = yaw;
    rotatePitch_ = pitch;
  }
  void GetRotateInput(float& yaw, float& pitch) override {
    yaw = rotateYaw_;
    pitch = rotatePitch_;
  }
  // The 180-degree turn with its horizontal and vertical intensities.
  void StartTurn(float h, float v);
  bool Turning() const { return turning_; }
  // The velocity turned to v, its length kept.
  void SetVelocityDir(const D3DVECTOR& v);
  // Takes the rotation parameters anew after they were tuned.
  void ReadRotationParams();
  bool IsForsage() const { return false; }
  float GetForsageVelocity() const { return 0.0f; }
  // No contact is held yet.
  bool GetContactPoint(D3DVECTOR&) const { return false; }

 protected:
  ~TPlayerCollisionPhysicComponent() override = default;

 private:
  IOwnerBRU* collision_;
  TShipPhysicParams* params_;
  MatrixClass* orientation_;
  TPhVector* rotation_;
  TPhVector* velocity_;
  TRollComponent* roll_;
  IOwnerPhObj* owner_;
  float strafe_ = 0.0f;
  bool turning_ = false;
  float turnH_ = 0.0f, turnV_ = 0.0f;
  float maxRotateVelocity_ = 0.0f;
  float rotateYaw_ = 0.0f, rotatePitch_ = 0.0f;
};
