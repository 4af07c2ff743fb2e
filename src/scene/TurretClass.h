#pragma once
// A turret: a base that turns about its z axis and a barrel ("burel", a MeshClass child)
// that tilts, aiming itself at a target unit within its limits and telling its owner once
// when it is on target. Without a target it turns back to rest.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scene/BaseRenderUnit.h"

class MeshClass;
class TPhMovePoint;
class TIdentified;

// The on-target call: a function of the owner with its data. The owner is held by its
// identifier and looked up when the call is due, so an owner that has ended is never
// called.
struct TurretTargetCallback {
  void (*method)(TIdentified* owner, void* data) = nullptr;
  TIdentified* owner = nullptr;
  void* data = nullptr;
};

// The target's place seen from the turret: its distance, its heading about the turret's z
// axis from the x axis, and its elevation above the barrel mount's x-y plane (radians).
struct TurretSphericalCoord {
  float distance = 0;
  float yaw = 0;
  float pitch = 0;
};

class TurretClass : public TBaseRenderUnit {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<TurretClass>; }
  void Free() override;
  void RenderSelf() override;
  // Turret, opaque, part; the default limits and speeds; a tracker whose loss of its
  // target resets the turret.
  void Init(TBaseRenderUnit* parent) override;
  // The barrel child must exist (fatal otherwise); its muzzles are placed for the
  // scale of the turret's parent.
  void OnAttach(TBaseRenderUnit* parent) override;
  // The aiming step, unless the game is paused.
  void Tick(float dt) override;
  // Keeps the helpers tilted with the barrel.
  void SmartTransform(const D3DMATRIX* parentWorld) override;
  bool GetBPU(BaseAIUnitClass*& out) const override;

  // The model "<mesh[gunmodel[gunId].mesh].path>/<gunId>": "base" drawn by the turret,
  // "cannon" by the barrel child; speeds and limits from gunmodel[gunId].physic_params.
  void LoadFromFile(const std::string& gunId);
  // Resets, then follows the unit when it is within the limits; the callback runs once
  // when the turret has turned onto it.
  void SetTarget(TBaseRenderUnit* unit, const TurretTargetCallback& callback);
  void GetObjSphericalCoord(const D3DVECTOR& p, D3DVECTOR* local, TurretSphericalCoord& c);
  // Limits included.
  bool InLimits(const D3DVECTOR& p);
  void TransformTurret();
  // Back to rest: no target, no callback.
  void Reset();

  // State, for the game and tests.
  float Yaw() const { return yaw_; }
  float Pitch() const { return pitch_; }
  float TargetYaw() const { return targetYaw_; }
  float TargetPitch() const { return targetPitch_; }
  bool Returning() const { return returning_; }
  bool Fired() const { return fired_; }
  bool HasTarget() const;
  MeshClass* Burel() const { return burel_; }
  void SetLimits(float left, float right, float down, float up);
  void SetSpeeds(float yawSpeed, float pitchSpeed);
  void SetAngles(float yaw, float pitch) {
    yaw_ = yaw;
    pitch_ = pitch;
  }
  void SetTargetAngles(float yaw, float pitch) {
    targetYaw_ = yaw;
    targetPitch_ = pitch;
  }
  float LeftLimit() const { return lefTurretAngle_; }
  float RightLimit() const { return righTurretAngle_; }
  float UpLimit() const { return upBurrelAngle_; }
  float DownLimit() const { return downBurrelAngle_; }
  // Radians per second.
  float TurretSpeed() const { return turretRotV_; }
  float BarrelSpeed() const { return burrelRotV_; }
  // Drawn with the identity world matrix.
  void AddIdentityRO(TRenderObject* ro);

 protected:
  friend class TBaseRenderUnit;
  TurretClass() = default;

 private:
  void ResetLimits();
  void UpdateTargetAngles();
  void AimStep();
  void YawStep(D3DMATRIX& out);
  void PitchStep(D3DMATRIX& out);
  static void TargetLost(void* turret, float);

  D3DVECTOR up_{0, 1, 0};
  std::unique_ptr<std::vector<TRenderObject*>> identityROs_;
  MeshClass* burel_ = nullptr;
  float turretRotV_ = 0, burrelRotV_ = 0;
  float righTurretAngle_ = 0, lefTurretAngle_ = 0, upBurrelAngle_ = 0, downBurrelAngle_ = 0;
  bool fullCircle_ = false;
  bool returning_ = false;
  bool fired_ = false;
  float yaw_ = 0, pitch_ = 0, targetYaw_ = 0, targetPitch_ = 0;
  float stepTime_ = 0.02f;
  // The on-target call; the owner as a live identifier (0: none).
  void (*onTarget_)(TIdentified*, void*) = nullptr;
  uint32_t onTargetOwner_ = 0;
  void* onTargetData_ = nullptr;
  TPhMovePoint* tracker_ = nullptr;
  // The barrel's tilt of the last step, which the helpers follow.
  D3DMATRIX tilt_{};
};

// The nil turret is fatal; otherwise whether the unit is within its limits.
bool IsTurretTurget(TurretClass* turret, TBaseRenderUnit* unit);
