#pragma once
// The physics unit of an object, bound to the render unit that draws it. It owns the
// object's kinematic state: position in doubles, orientation, velocity and rotation, its
// own copy of the flight parameters, and two controllers of which one drives it: the NPC
// controller or the player flight model. After every step it hands its matrix to the
// render unit. The render unit tells it before it lets it go and, at teardown, clears its
// owner and frees it.
#include <cstdint>

#include "core/EngineMath.h"
#include "core/SaveData.h"
#include "platform/d3d/d3dtypes.h"

class TBaseRenderUnit;
struct BoundingSphereStruct;
class IPhVector;
class TPhVector;
class TRollComponent;
class TNPCPhysicComponent;
class TPlayerCollisionPhysicComponent;
class INPCController;
class IPlayerPhysicController;
class IPhConfig;

// Physics kinds: one bit each, so that sets of kinds are masks.
constexpr int32_t PH_KIND_OTHER = 0;
constexpr int32_t PH_KIND_MISSILE = 1;
constexpr int32_t PH_KIND_SMALL = 2;
constexpr int32_t PH_KIND_BARGA = 4;
constexpr int32_t PH_KIND_BIG = 8;
constexpr int32_t PH_KIND_PLAYER = 16;
constexpr int32_t PH_KIND_FIELD = 32;
constexpr int32_t PH_KIND_CONTAINER = 64;
constexpr int32_t PH_KIND_FIELD_NSC = 128;

// The flight parameters of a physics unit. Angles are radians, times seconds.
struct TShipPhysicParams {
  float StaticRotate90Time = 0;
  // The current speed limit; starts at MaxVelocity.
  float Velocity = 0;
  float MaxVelocity = 0;
  float AccelerateTime = 0;
  int32_t Kind = 0;
  // A bounding sphere's collision radius is its world radius times this factor.
  float CollDist = 0;
  float PathFinderDist = 0;
  float CosStartMoveAngle = 0;
  float MaxPitchAngle = 0;
  uint8_t UseInFindWay = 0;
  float RotateForceMultiply = 0;
  float RotateFading = 0;
  float MaxRotateVelocity = 0;
  float RotateMass = 0;
  float RollForceMultiply = 0;
  float RollFading = 0;
  float MaxRollAngle = 0;
};

// The min/max pairs of a ship's tuning table, as the versatility and the engine power
// read them (degrees where the table has angles).
struct TMinMaxPhysicPairs {
  struct Pair {
    float min = 0, max = 0;
  };
  Pair rollForceMultiply, rollFading, rollAngle, rotateVelocity, rotateMass, maxVelocity, accelerateTime;
};

// {B3E1F6A4-7C29-4D58-8E0B-94A6D2C71F05}
constexpr GUID IID_IPhObjInfo = {0xB3E1F6A4, 0x7C29, 0x4D58, {0x8E, 0x0B, 0x94, 0xA6, 0xD2, 0xC7, 0x1F, 0x05}};
// {2C7D09E5-A143-4F6B-B82E-5E1F3A9D6C47}
constexpr GUID IID_IOwnerPhObj = {0x2C7D09E5, 0xA143, 0x4F6B, {0xB8, 0x2E, 0x5E, 0x1F, 0x3A, 0x9D, 0x6C, 0x47}};

// The read side of a physics unit.
class IPhObjInfo : public virtual IEngineObject {
 public:
  virtual TBaseRenderUnit* GetOwnerBRU() = 0;
  // The orientation object itself; callers may change it.
  virtual MatrixClass* GetOrientationMatrix() = 0;
  virtual bool IsForsage() = 0;
  virtual float GetForsageVelocity() = 0;
  virtual IPhVector* GetVelocityVector() = 0;
  virtual IPhVector* GetRotationVector() = 0;
  virtual void GetPosition(D3DVECTOR& out) = 0;
  virtual void GetPrevPosition(D3DVECTOR& out) = 0;
  // Forward, side and up of the unbanked frame; each may be absent.
  virtual void GetAxes(D3DVECTOR* forward, D3DVECTOR* side, D3DVECTOR* up) = 0;
  virtual void GetRollMatrix(D3DMATRIX& out) = 0;
  virtual int32_t GetPhType() = 0;
  virtual void GetPhysicParams(TShipPhysicParams& out) const = 0;
  virtual void SetFullRoll(bool on) = 0;

 protected:
  ~IPhObjInfo() = default;
};

// What the controllers drive. The table repeats some entries; one method serves each.
class IOwnerPhObj : public IPhObjInfo {
 public:
  virtual void SetMatrix(const D3DMATRIX& m) = 0;
  virtual void GetBoundingSphere(BoundingSphereStruct& out) = 0;
  virtual BoundingSphereStruct* GetMainSphere() = 0;
  virtual void GetPositionD(TDoubleVector3& out) = 0;
  virtual void GetPrevPositionD(TDoubleVector3& out) = 0;
  virtual void SetPosition(const D3DVECTOR& v) = 0;
  virtual void SetPositionD(const TDoubleVector3& v) = 0;
  virtual void SetPrevPosition(const D3DVECTOR& v) = 0;
  virtual void SetPrevPositionD(const TDoubleVector3& v) = 0;
  virtual void SetVelocityAll(const D3DVECTOR& v) = 0;
  virtual bool IsFollower(IOwnerPhObj* other) = 0;

 protected:
  ~IOwnerPhObj() = default;
};

class BaseAIUnitClass : public TSaveDataClass, public IOwnerPhObj {
 public:
  // A unit bound to nothing yet, with zero parameters, under NPC control.
  BaseAIUnitClass();
  // The unit of a render unit, with the parameters of the configuration. The render unit
  // must give IPhysicOps; without it the fault is reported and nothing is made.
  static BaseAIUnitClass* Init(TBaseRenderUnit* owner, IPhConfig* config);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  void Free() override;
  void SaveToString(TextStream* stream) override;
  void LoadFromString(TextStream* stream) override;

  // One physics step of dtMs milliseconds.
  virtual void Tick(float dtMs);

  void SetOwnerBRU(TBaseRenderUnit* unit) { ownerBRU_ = unit; }
  TBaseRenderUnit* GetOwnerBRU() override { return ownerBRU_; }
  TBaseRenderUnit* GetOwnerBRU() const { return ownerBRU_; }
  // The render unit is about to let the physics unit go.
  virtual void BeforeDetach() {}
  // Puts the physics unit's matrix into the owner render unit's local matrix.
  virtual void UpdateBRUMatrix();
  // Orientation scaled and moved to the position: the world matrix.
  void UpdateMatrices();
  const D3DMATRIX& GetWorldMatrix() const { return world_->Matrix(); }

  // IPhObjInfo
  MatrixClass* GetOrientationMatrix() override { return orientation_; }
  bool IsForsage() override;
  float GetForsageVelocity() override;
  IPhVector* GetVelocityVector() override;
  IPhVector* GetRotationVector() override;
  void GetPosition(D3DVECTOR& out) override;
  void GetPrevPosition(D3DVECTOR& out) override;
  void GetAxes(D3DVECTOR* forward, D3DVECTOR* side, D3DVECTOR* up) override;
  void GetRollMatrix(D3DMATRIX& out) override;
  int32_t GetPhType() override { return params_.Kind; }
  // A copy of the unit's physics parameters.
  void GetPhysicParams(TShipPhysicParams& out) const override { out = params_; }
  void SetFullRoll(bool on) override;

  // IOwnerPhObj
  void SetMatrix(const D3DMATRIX& m) override;
  void GetBoundingSphere(BoundingSphereStruct& out) override;
  BoundingSphereStruct* GetMainSphere() override { return mainSphere_; }
  void GetPositionD(TDoubleVector3& out) override { out = position_; }
  void GetPrevPositionD(TDoubleVector3& out) override { out = prevPosition_; }
  void SetPosition(const D3DVECTOR& v) override;
  void SetPositionD(const TDoubleVector3& v) override;
  void SetPrevPosition(const D3DVECTOR& v) override;
  void SetPrevPositionD(const TDoubleVector3& v) override { prevPosition_ = v; }
  void SetVelocityAll(const D3DVECTOR& v) override;
  bool IsFollower(IOwnerPhObj* other) override;

  void SetPhysicParams(const TShipPhysicParams& params) { params_ = params; }

  // Controllers.
  bool GetNPCController(INPCController*& out);
  bool GetNPCControllerInterface(TNPCPhysicComponent*& out);
  bool GetPlayerControllerInterface(TPlayerCollisionPhysicComponent*& out);
  void SetEventInterface(IEngineObject* e);
  void SetPlayerControl();
  void SetNPCControl();
  bool IsPlayerControl() const { return playerControl_; }
  TRollComponent* GetRollComponent() const { return roll_; }

  // Ship commands.
  void TurnRight();
  void TurnLeft();
  void RollLeft(float x);
  void RollRight(float x);
  void StopRoll();
  void StrafeLeft();
  void StrafeRight();
  void StrafeStop();
  void OnForsage(float speed);
  void OffForsage(float speed);

  // Speed.
  void SetSpeed(float x);
  void SetSpeedPercent(float p);
  float GetSpeed() const;
  float GetMaxVelocity() const { return params_.MaxVelocity; }
  IPhVector* GetVelocityIntf();
  // Each output may be absent.
  void GetVelocity(D3DVECTOR* value, D3DVECTOR* dir, float* length) const;
  // Velocity in units per second.
  const D3DVECTOR& GetVelocity() const;
  void SetVelocity(const D3DVECTOR& v);
  // The orientation: rotation only.
  const D3DMATRIX& GetOrientation() const { return orientation_->Matrix(); }
  void SetOrientation(const D3DMATRIX& m) { orientation_->SetMatrix(m); }

  // Tuning from the ship's min/max table; percents are clamped to 0..100.
  void SetVersatility(const TMinMaxPhysicPairs& mm, float percent);
  void SetEnginePower(const TMinMaxPhysicPairs& mm, float percentAcceleration, float percentVelocity);

  void SetEnginesAlwaysGlow(bool on) { enginesAlwaysGlow_ = on; }
  void UpdateJetGlow();

  // Where a follower of this unit flies: its formation slot, starting from own position.
  void GetFormationPoint(BaseAIUnitClass* follower, D3DVECTOR& out);
  void GetCollisionPoint(D3DVECTOR& out);

  bool Ticked() const { return ticked_; }

  // For a loop that steps many units in turn: called for the units that follow before the
  // current one's step, `places` (1..3) being how far ahead this unit stands. The farther
  // ahead, the shallower: at 3 only this unit's own lines are asked for, at 2 its parts
  // (through the pointers asked for a step before), at 1 what those parts point to, so
  // that no pointer is read before it is on its way and the waits of several units
  // overlap with the steps before theirs. Only hints; the unit must be alive, which the
  // caller knows only before anything of the current step has run (a step's callbacks
  // may free other units).
  void PrefetchAhead(int places) const;

 protected:
  ~BaseAIUnitClass() override = default;

 private:
  bool InitSteps(TBaseRenderUnit* owner, IPhConfig* config);
  // Starts reading what the step is about to read.
  void PrefetchParts() const;

  TPhVector* velocity_ = nullptr;
  TPhVector* rotation_ = nullptr;
  TDoubleVector3 position_{0, 0, 0};
  TDoubleVector3 prevPosition_{0, 0, 0};
  TBaseRenderUnit* ownerBRU_ = nullptr;
  TShipPhysicParams params_;
  TRollComponent* roll_ = nullptr;
  TNPCPhysicComponent* npc_ = nullptr;
  MatrixClass* orientation_ = nullptr;
  MatrixClass* source_ = nullptr;
  MatrixClass* world_ = nullptr;
  D3DVECTOR scale_{1, 1, 1};
  bool ticked_ = false;
  bool enginesAlwaysGlow_ = false;
  BoundingSphereStruct* mainSphere_ = nullptr;
  float savedSpeed_ = 0.0f;
  TPlayerCollisionPhysicComponent* player_ = nullptr;
  bool playerControl_ = false;
};
