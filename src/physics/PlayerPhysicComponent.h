#pragma once
// The player's flight model: the inputs are turn rates, a speed limit, an afterburner,
// strafing and a scripted half-turn, and the ship slides along what it hits. Built from
// small parts: a speed ramp, an afterburner ramp, two jet-driven angular velocities (one
// turns the ship, one its course), nose inertia that brings the nose onto the course, and
// the half-turn. Times in seconds.
#include <functional>

#include "core/EngineObject.h"
#include "physics/InertVector.h"
#include "physics/PlayerCollision.h"
#include "platform/d3d/d3dtypes.h"

class IOwnerBRU;
class IOwnerPhObj;
class IRollComponent;
class MatrixClass;
class TPhVector;
class TRollComponent;
struct TShipPhysicParams;

// {6F2B81D4-3A95-4C07-A1E8-7D40C9B25E16}
constexpr GUID IID_IPlayerPhysicController = {
    0x6F2B81D4, 0x3A95, 0x4C07, {0xA1, 0xE8, 0x7D, 0x40, 0xC9, 0xB2, 0x5E, 0x16}};
// {9A3C5E71-2B4D-4F68-8E19-C7D2A05B3F64}
constexpr GUID IID_IPhPlayerPhysicComponent = {
    0x9A3C5E71, 0x2B4D, 0x4F68, {0x8E, 0x19, 0xC7, 0xD2, 0xA0, 0x5B, 0x3F, 0x64}};

// What the ship controller and scripts steer the player's ship through.
class IPlayerPhysicController : public virtual IEngineObject {
 public:
  // Turn input: yaw and pitch, each -1..1.
  virtual void SetRotateInput(float yaw, float pitch) = 0;
  virtual void GetRotateInput(float& yaw, float& pitch) = 0;
  virtual void ForsageOn(float targetSpeed, float riseTime, float fallTime) = 0;
  virtual void ForsageOff() = 0;
  virtual void Turn180(float h, float v) = 0;

 protected:
  ~IPlayerPhysicController() = default;
};

class IPhPlayerPhysicComponent : public virtual IEngineObject {
 public:
  virtual void SetRotateInput(float yaw, float pitch) = 0;
  // The orientation's forward axis, (1, 0, 0) without one.
  virtual void GetForward(D3DVECTOR& out) = 0;

 protected:
  ~IPhPlayerPhysicComponent() = default;
};

// Speed toward the limit at MaxVelocity / AccelerateTime per second, never below zero.
class TPhVelocityAbs {
 public:
  explicit TPhVelocityAbs(TShipPhysicParams* params) : params_(params) {}
  void Tick(float dt);
  float speed = 0;

 private:
  TShipPhysicParams* params_;
  float acceleration_ = 0;
};

// A velocity as a unit direction and a speed.
class TPhVelocity {
 public:
  explicit TPhVelocity(TShipPhysicParams* params) : speed_(params) {}
  void SetDirection(const D3DVECTOR& v);
  void SetSpeed(float x);
  void SetVector(const D3DVECTOR& v);
  void Tick(float dt);
  float Speed() const { return speed_.speed; }
  const D3DVECTOR& Direction() const { return direction_; }
  const D3DVECTOR& Value() const { return value_; }

 private:
  void Rebuild();
  TPhVelocityAbs speed_;
  D3DVECTOR direction_{1, 0, 0};
  D3DVECTOR value_{0, 0, 0};
};

// The afterburner's speed: rises to its target, holds, and on release falls until it would
// drop below its end speed.
class TPhForsageVelocityControl {
 public:
  enum Mode { kOff = 0, kRising = 1, kFalling = 3 };
  explicit TPhForsageVelocityControl(std::function<void()> onEnd) : onEnd_(std::move(onEnd)) {}
  void Start(float target, float riseTime, float fallTime, float endSpeed, float currentSpeed);
  void Fall() { mode_ = kFalling; }
  void Tick(float dt);
  float Speed() const { return speed_; }
  float Target() const { return target_; }
  int GetMode() const { return mode_; }

 private:
  float speed_ = 0, target_ = 0, endSpeed_ = 0, riseRate_ = 0, fallRate_ = 0;
  int mode_ = kOff;
  std::function<void()> onEnd_;
};

// A force that clears itself after its time; nothing arms it, so it adds nothing.
class TPhTimeForce {
 public:
  void Tick(float dt);
  const D3DVECTOR& Value() const { return active_ ? vector_ : zero_; }

 private:
  bool active_ = false;
  D3DVECTOR vector_{0, 0, 0};
  D3DVECTOR zero_{0, 0, 0};
  float limit_ = 0, elapsed_ = 0;
};

// An angular velocity pulled toward direction x intensity x power with time constant mass.
class TRotateByJetComponent {
 public:
  TRotateByJetComponent(IRollComponent* roll, float power, float mass) : roll_(roll), power_(power), mass_(mass) {}
  void SetInput(float yaw, float pitch);
  void GetInput(float& yaw, float& pitch) const {
    yaw = yaw_;
    pitch = pitch_;
  }
  void SetPower(float power) { power_ = power; }
  void SetMass(float mass) { mass_ = mass; }
  void Tick(float dt);
  // v turned about the angular velocity by |w| x dt.
  D3DVECTOR Turn(const D3DVECTOR& v) const;
  const D3DVECTOR& AngularVelocity() const { return w_; }
  void SetAngularVelocity(const D3DVECTOR& w) { w_ = w; }

 private:
  IRollComponent* roll_;
  float power_, mass_;
  float yaw_ = 0, pitch_ = 0;
  D3DVECTOR direction_{1, 0, 0};
  float intensity_ = 0;
  float dt_ = 0;
  D3DVECTOR w_{0, 0, 0};
  TPhTimeForce timed_;
};

// Turns the orientation by the jet and lets the roll component bank it.
class TPlayerRotateComponent {
 public:
  TPlayerRotateComponent(IRollComponent* roll, MatrixClass* orientation, TShipPhysicParams* params);
  void Tick(float dt);
  TRotateByJetComponent& Jet() { return jet_; }

 private:
  IRollComponent* roll_;
  MatrixClass* orientation_;
  TShipPhysicParams* params_;
  TRotateByJetComponent jet_;
};

// The half-turn: full turn input until the nose is about 72.5 degrees off its start.
class TPlayerRotate180Control {
 public:
  TPlayerRotate180Control(IPhPlayerPhysicComponent* player, std::function<void()> onEnd)
      : player_(player), onEnd_(std::move(onEnd)) {}
  // Intensities beyond +-1 become +-1; both zero is refused.
  bool Start(const D3DVECTOR& forward, float h, float v);
  void Tick(float dt);
  bool Active() const { return active_; }

 private:
  IPhPlayerPhysicComponent* player_;
  std::function<void()> onEnd_;
  D3DVECTOR startForward_{1, 0, 0};
  bool active_ = false;
  float h_ = 0, v_ = 0;
};

class TPlayerPhysicComponent : public TEngineObject, public virtual IPhPlayerPhysicComponent {
 public:
  TPlayerPhysicComponent(TRollComponent* roll, TShipPhysicParams* params, MatrixClass* orientation,
                         IOwnerPhObj* owner);
  HRESULT QueryInterface(REFIID iid, void** out) override;
  void Free() override;

  void SetRotateInput(float yaw, float pitch) override;
  void GetForward(D3DVECTOR& out) override;
  virtual void Tick(float dt);

  // +1 left, -1 right, 0 none.
  void SetStrafe(float x) { strafeInput_ = x; }
  float Strafe() const { return strafeInput_; }
  float StrafeValue() const { return strafeValue_; }
  bool Turning() const { return turning_; }
  // The course turned to v (nothing for a zero v), its speed kept.
  void SetVelocityDir(const D3DVECTOR& v) { velocity_.SetDirection(v); }
  // Both jets take the rotation parameters anew after they were tuned.
  void ReadRotationParams();
  const TPhVelocity& Velocity() const { return velocity_; }

 protected:
  ~TPlayerPhysicComponent() override = default;
  void StrafeStep();
  void PositionStep();
  void NoseStep();

  TPhVelocity velocity_;
  D3DVECTOR strafeVelocity_{0, 0, 0};
  float strafeInput_ = 0;
  float strafeValue_ = 0;
  float dt_ = 0;
  MatrixClass* orientation_;
  TShipPhysicParams* params_;
  TRollComponent* roll_;
  IOwnerPhObj* owner_;
  TPlayerRotateComponent rotation_;
  TRotateByJetComponent velocityJet_;
  TInertVector inertia_;
  bool turning_ = false;
  TPlayerRotate180Control turn_;
};

class TPlayerCollisionPhysicComponent : public TPlayerPhysicComponent, public IPlayerPhysicController {
 public:
  TPlayerCollisionPhysicComponent(IOwnerBRU* collision, TShipPhysicParams* params, MatrixClass* orientation,
                                  TPhVector* rotation, TPhVector* velocity, TRollComponent* roll,
                                  IOwnerPhObj* owner);

  HRESULT QueryInterface(REFIID iid, void** out) override;

  void SetCollisionInfo(IOwnerBRU* collision);
  void Tick(float dt) override;
  void SetRotateInput(float yaw, float pitch) override { TPlayerPhysicComponent::SetRotateInput(yaw, pitch); }
  void GetRotateInput(float& yaw, float& pitch) override;
  void ForsageOn(float targetSpeed, float riseTime, float fallTime) override;
  void ForsageOff() override;
  void Turn180(float h, float v) override;
  // The ship commands' half-turn.
  void StartTurn(float h, float v) { Turn180(h, v); }
  bool IsForsage() const { return forsage_; }
  float GetForsageVelocity() const { return forsageRamp_.Target(); }
  // The last contact of the ship with a hull.
  bool GetContactPoint(D3DVECTOR& out) const;
  TCollisionComponet& Collision() { return collision_; }

 protected:
  ~TPlayerCollisionPhysicComponent() override = default;

 private:
  void CollisionResponse();

  TCollisionComponet collision_;
  IOwnerBRU* collisionInfo_ = nullptr;
  TPhVector* ownerVelocity_;
  TPhVector* ownerRotation_;
  bool forsage_ = false;
  TPhForsageVelocityControl forsageRamp_;
  bool hadContact_ = false;
  D3DVECTOR lastContact_{0, 0, 0};
};
