#pragma once
// The motion model of computer-flown objects and the commands they take. The base class
// holds the command state as named bit flags, sums one step's forces, then steers, banks
// and integrates the physics unit that owns it; the NPC controller adds the commands of
// scripts, tasks and AI and reports their completion.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/EngineMath.h"
#include "core/EngineObject.h"
#include "physics/NPCController.h"
#include "platform/d3d/d3dtypes.h"

class IOwnerPhObj;
class TRollComponent;
class TPhMovePoint;
class TBaseRenderUnit;
class TPFObjectsManager;
class TLiveControllers;
struct TShipPhysicParams;

// Command state bits.
constexpr uint64_t PH_STATE_DOMOVETOPOINT = 1;
constexpr uint64_t PH_STATE_STOPINPOINT = 2;
constexpr uint64_t PH_STATE_D0STOP = 4;
constexpr uint64_t PH_STATE_DOFOLLOWTOOBJECT = 8;
constexpr uint64_t PH_STATE_COLLDISABLE = 16;
constexpr uint64_t PH_STATE_PATHFINDERENABLE = 32;
constexpr uint64_t PH_STATE_MOVEPOINTFORCEDISABLED = 64;
constexpr uint64_t PH_STATE_ORIUSEVELOCITYDIR = 128;
constexpr uint64_t PH_STATE_ORIUSEENDDIR = 256;
constexpr uint64_t PH_STATE_HORIZONTALALIGN = 512;
constexpr uint64_t PH_STATE_CONTAINERMOVE = 1024;
constexpr uint64_t PH_STATE_HARDSETPOS = 2048;
constexpr uint64_t PH_STATE_FOLLOWUSERUNDOWN = 4096;
constexpr uint64_t PH_STATE_DONOTDRAWJETS = 8192;
constexpr uint64_t PH_STATE_USEFLUCTUATIONMOVE = 0x4000;
constexpr uint64_t PH_STATE_VELOCITYBRAKE = 0x8000;
constexpr uint64_t PH_STATE_VELOCITYACCELERATE = 0x10000;

// Afterburner flags.
constexpr uint32_t PH_FORSAGE_ON = 1;
constexpr uint32_t PH_FORSAGE_HOLD = 2;
constexpr uint32_t PH_FORSAGE_RAMPDOWN = 4;

constexpr int MAX_FORCES_NUM = 1000;

class BasePhysicUnitClass : public TEngineObject {
 public:
  BasePhysicUnitClass(IOwnerPhObj* owner, TShipPhysicParams* params, TRollComponent* roll);

  void Free() override;
  virtual void OnCommandDone() = 0;
  // Milliseconds.
  virtual void Tick(float dtMs) { DoTick(dtMs); }
  void DoTick(float dtMs);

  bool HasState(uint64_t mask) const { return (states_ & mask) != 0; }
  void SetState(uint64_t mask) { states_ |= mask; }
  void ClearState(uint64_t mask) { states_ &= ~mask; }
  void ClearStates() { states_ = 0; }
  uint64_t States() const { return states_; }
  // Registering a bit twice is fatal.
  void RegisterState(uint64_t bit, const std::string& name);
  const std::vector<std::pair<uint64_t, std::string>>& StateNames() const { return stateNames_; }

  void ForceAdd(const D3DVECTOR& v);
  void ClearForces() {
    forceCount_ = 0;
    forceSum_ = {0, 0, 0};
  }
  void SumForces();
  int ForceCount() const { return forceCount_; }
  const D3DVECTOR& Resultant() const { return resultant_; }

  // Ends the current command; OnCommandDone follows.
  void Stop();
  // The speed limit, never above MaxVelocity.
  void SetSpeedLimit(float x);

  void OnForsage(float speed);
  void OffForsage(float speed);
  bool IsForsage() const { return (forsage_ & PH_FORSAGE_ON) != 0; }
  uint32_t ForsageFlags() const { return forsage_; }
  float GetForsageVelocity() const { return forsageVelocity_; }

  // Period in seconds, angles in degrees.
  void StartFluctuation(float period, float minAngle, float maxAngle, float stopDistance);
  void StopFluctuation() { ClearState(PH_STATE_USEFLUCTUATIONMOVE); }

  void SetEventInterface(IEngineObject* e) { event_ = e; }
  IEngineObject* EventInterface() const { return event_; }

  // What the last step aimed at.
  const D3DVECTOR& MoveDirection() const { return moveDir_; }
  const D3DVECTOR& ToTargetDirection() const { return toTargetDir_; }
  float Distance() const { return distance_; }
  float SpinRate() const { return spinRate_; }
  // Kept with the follow command; the follow step holds its own fixed distance.
  float FollowDistance() const { return followDistance_; }
  TPhMovePoint* MovePoint() const { return movePoint_; }
  // The obstacles this unit steers around.
  TPFObjectsManager* Obstacles() const { return obstacles_; }
  float Mass() const { return mass_; }
  // Starts reading the parts of this controller a step reads: the move point and the
  // obstacle manager, or (`deeper`) what the manager reads.
  void Prefetch(bool deeper) const;

 protected:
  ~BasePhysicUnitClass() override = default;

  void StartSlowDown(float target);
  void SetPlacement(const TDoubleVector3& p);
  void SetPlacementMatrix(const D3DMATRIX& m);

  IOwnerPhObj* owner_;
  TShipPhysicParams* params_;
  TRollComponent* roll_;
  TPhMovePoint* movePoint_ = nullptr;
  uint64_t states_ = 0;
  uint32_t forsage_ = 0;
  float spinRate_ = 0.0f;
  D3DVECTOR lastForward_{1, 0, 0};
  D3DVECTOR targetPoint_{0, 0, 0};
  D3DVECTOR toTarget_{0, 0, 0};
  D3DVECTOR toTargetDir_{0, 0, 0};
  D3DVECTOR moveVec_{0, 0, 0};
  D3DVECTOR moveDir_{0, 0, 0};
  float distance_ = 0.0f;
  float mass_ = 1.0f;
  float dt_ = 0.0f;
  // Seconds of the step whose end the last roll step measured from: the heading change
  // the next roll step sees happened over it, whatever this step's length.
  float rollDt_ = 0.0f;

 private:
  void ForsageStep();
  void SlowDownStep();
  void MoveStep();
  // Keeps a follower on its slot and, when asked, matches the leader's speed.
  void FollowStep();
  void MatchLeaderSpeed();
  void FluctuationStep();
  void BrakeStep();
  void OrientationStep();
  void SteeringTurn(const D3DVECTOR& forward);
  void RollStep();
  void ContainerDrift();
  void Integrate();
  // mass x Velocity / AccelerateTime; 0 without an accelerate time.
  float Thrust() const;

  // The forces are only ever summed, in the order they come: the sum is kept as they
  // come instead of a list of them, which kept a ship's fields kilobytes apart.
  D3DVECTOR forceSum_{0, 0, 0};
  int forceCount_ = 0;
  D3DVECTOR resultant_{0, 0, 0};
  float savedAccelerateTime_ = 0.0f;
  float forsageVelocity_ = 0.0f;
  float followDistance_ = 150.0f;
  float slowDownTarget_ = 0.0f;
  float forsageEndSpeed_ = 0.0f;
  bool slowDown_ = false;
  float flStopDistance_ = 0, flElapsed_ = 0, flPeriod_ = 0, flMinAngle_ = 0, flMaxAngle_ = 0, flTilt_ = 0,
        flPhase_ = 0;
  TPFObjectsManager* obstacles_ = nullptr;
  std::vector<std::pair<uint64_t, std::string>> stateNames_;
  IEngineObject* event_ = nullptr;

 protected:
  void SetFollowDistance(float d) { followDistance_ = d; }
};

class TNPCPhysicComponent : public BasePhysicUnitClass, public INPCController {
 public:
  TNPCPhysicComponent(IOwnerPhObj* owner, TShipPhysicParams* params, TRollComponent* roll);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  // Code 4: a follower joins; 5: a unit reset its command; 1: a linked unit is freed.
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;
  void Free() override;
  void OnCommandDone() override;
  void Tick(float dtMs) override;

  // INPCController
  void MoveToObject(TEngineObject* target, IEngineObject* event) override;
  void MoveToPoint(const D3DVECTOR& point, const D3DVECTOR* endDirection, IEngineObject* event) override;
  void DoFollowToObject(TEngineObject* target, bool matchSpeed, IEngineObject* event, int formationType,
                        float distance) override;
  void DoStop() override;
  void AIMoveToObj(const std::string& task, const std::string& a2, const std::string& a3,
                   const std::string& objectName, float v5, float v6, float v7, float v8, float v9) override;
  void AddDynamicObstacle(TBaseRenderUnit* unit) override;
  void AIMoveToPoint(const D3DVECTOR& point, const D3DVECTOR* endDirection, const std::string& task, float v1,
                     float v2) override;
  void AISetSpeed(float speed) override { SetSpeed(nullptr, speed); }
  void AIFollowToObj(const std::string& objectName, const std::string& task, float distance, bool matchSpeed,
                     int formationType) override;
  void AISetPosition(double x, double y, double z) override { SetPosition({x, y, z}, nullptr); }
  void AITeleportToPoint(const D3DMATRIX& m) override { SetMatrix(m, nullptr); }

  // Resets the command; a container starts drifting.
  void AIStop() override;
  // Unlike the other commands it keeps the current one.
  void SetSpeed(IEngineObject* event, float x);
  void SetSpeed(float x) { SetSpeed(nullptr, x); }
  void SetPosition(const TDoubleVector3& p, IEngineObject* event);
  void SetMatrix(const D3DMATRIX& m, IEngineObject* event);
  void UseFluctuationMove(float period, float minAngle, float maxAngle, float stopDistance) {
    StartFluctuation(period, minAngle, maxAngle, stopDistance);
  }
  void StopFluctuationMove() { StopFluctuation(); }
  // False clears all states and the afterburner; the speed limit and accelerate time stay.
  void SetActive(bool on);
  bool IsActive() const { return active_; }
  bool IsFollower(TNPCPhysicComponent* c) const;
  // Units following this one, and those of them holding a formation slot, in joining order.
  const std::vector<TNPCPhysicComponent*>& Followers() const { return followers_; }
  const std::vector<TNPCPhysicComponent*>& Formation() const { return formation_; }
  // The controller this one follows while following; nil otherwise.
  TNPCPhysicComponent* FollowedLeader() const;
  // The slot of a follower of this unit; `point` comes in holding this unit's position.
  void CalcFormationPoint(TNPCPhysicComponent* follower, D3DVECTOR& point);

  // Kinds accepted as dynamic obstacles.
  uint64_t ObstacleKindMask() const { return obstacleKindMask_; }
  // The part of construction that needs the owner's parameters and render unit: the
  // obstacle kind mask and the registration with every other NPC ship, both ways.
  void RegisterObstacles();

 protected:
  ~TNPCPhysicComponent() override;

 private:
  void ResetCommand();
  void AddFollower(TNPCPhysicComponent* follower, int formationType);
  void RemoveFollower(TEngineObject* unit);
  // Undoes the link with the leader this unit leaves, unless the leader follows this unit.
  void LeaveLeader();
  // Enters the list of the engine whose tree the ship is in (or counts as outside every
  // engine's), and leaves it.
  void JoinLive(TBaseRenderUnit* self);
  void LeaveLive();
  // Registration with one other ship, both ways, as the walk of the engine's ships does it;
  // with `expected`, only when that is the ship's controller.
  void RegisterWith(TBaseRenderUnit* self, TBaseRenderUnit* unit, TNPCPhysicComponent* expected = nullptr);
  bool active_ = false;
  std::vector<TNPCPhysicComponent*> followers_;
  std::vector<TNPCPhysicComponent*> formation_;
  // Along the leader's forward axis, to the side, upward.
  D3DVECTOR formationStep_{50, 100, 0};
  float formationLead_ = 125;
  // The controller this one is linked to as a follower; kept until the next command, as
  // the link is.
  TNPCPhysicComponent* leader_ = nullptr;
  uint64_t obstacleKindMask_ = 0;
  // This controller's place in its engine's list of live controllers that registration
  // reads; -1 when in none.
  friend class TLiveControllers;
  TBaseRenderUnit* liveEngine_ = nullptr;
  int64_t liveSlot_ = -1;
  // Registered outside the engine's tree.
  bool liveLoose_ = false;
};
