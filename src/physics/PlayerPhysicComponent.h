#pragma once
// The player flight model of a physics unit: what the unit itself needs of it so far.
// It keeps the strafe and turn input and each step moves the unit along its velocity and
// lets the roll component bank it.
#include "core/EngineObject.h"
#include "platform/d3d/d3dtypes.h"

class IOwnerBRU;
class IOwnerPhObj;
class MatrixClass;
class TPhVector;
class TRollComponent;
struct TShipPhysicParams;

class TPlayerCollisionPhysicComponent : public TEngineObject {
 public:
  TPlayerCollisionPhysicComponent(IOwnerBRU* collision, TShipPhysicParams* params, MatrixClass* orientation,
                                  TPhVector* rotation, TPhVector* velocity, TRollComponent* roll,
                                  IOwnerPhObj* owner);

  void SetCollisionInfo(IOwnerBRU* collision) { collision_ = collision; }
  // Seconds.
  void Tick(float dt);
  // +1 left, -1 right, 0 none.
  void SetStrafe(float x) { strafe_ = x; }
  float Strafe() const { return strafe_; }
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
};
