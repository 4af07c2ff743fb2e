/*
 * Flies one unit step by step: a command is held as state bits plus a move point, and each tick
 * turns it into forces, a turn and a roll, then integrates velocity and position. The move step
 * fills the direction and distance that steering reads, the steps add to one force sum, and the
 * integration at the end uses it up. params_->Velocity is the current speed cap, not the speed
 * flown; forsage and slow-down work by moving it. The derived controller starts commands, and a
 * command begins by resetting the one before. It also keeps the leader and follower links, the
 * formation slots and the registration of ships as each other's obstacles.
 */
#include "physics/NPCPhysicComponent.h"

#include <algorithm>
#include <cmath>

#include "core/CoreHelpers.h"
#include "core/EngineError.h"
#include "core/EngineMath.h"
#include "core/VectorOps.h"
#include "physics/BaseAIUnit.h"
#include "physics/PFObjectsManager.h"
#include "physics/PhVector.h"
#include "core/PrefetchHint.h"
#include "physics/RollComponent.h"
#include "platform/win/text.h"
#include "scene/BaseRenderUnit.h"
#include "scene/EngineClass.h"

using namespace vecops;

namespace {

constexpr float kPi = 3.14159265358979f;

// Radians from 0 to pi, with 0 when either vector has no length.
float Angle(const D3DVECTOR& a, const D3DVECTOR& b) {
  const float la = Len(a), lb = Len(b);
  if (la == 0.0f || lb == 0.0f) return 0.0f;
  // Rounding can put the quotient just outside -1..1, where acos gives NaN, hence the clamp.
  return std::acos(std::clamp(Dot(a, b) / (la * lb), -1.0f, 1.0f));
}
// The angle between two vectors, exact for tiny angles too: the heading change of a
// short step is below what the arc cosine of a float resolves.
float SmallAngle(const D3DVECTOR& a, const D3DVECTOR& b) {
  if (IsZero(a) || IsZero(b)) return 0.0f;
  // Both arguments grow with the product of the two lengths, so it cancels and neither vector has
  // to be normalized.
  return std::atan2(Len(Cross(a, b)), Dot(a, b));
}
// v turned about the unit axis by the angle (right-handed).
D3DVECTOR Rotate(const D3DVECTOR& v, const D3DVECTOR& axis, float angle) {
  const D3DVECTOR k = Unit(axis);
  // Without an axis there is nothing to turn about, so v comes back as it was. Callers rely on
  // this when a cross product vanishes.
  if (IsZero(k)) return v;
  const float c = std::cos(angle), s = std::sin(angle);
  // Rodrigues' formula. Turning x about z by 90 degrees has c = 0 and s = 1, which leaves z cross
  // x, that is y.
  return Add(Add(Mul(v, c), Mul(Cross(k, v), s)), Mul(k, Dot(k, v) * (1.0f - c)));
}
// The angle between v and the level plane, up or down.
float PitchOf(const D3DVECTOR& v) {
  const float len = Len(v);
  // Written as a negation so that a NaN length ends here too.
  if (!(len > 0.0f)) return 0.0f;
  // The sign of z is dropped: (3, 0, 4) and (3, 0, -4) both have length 5 and give asin 0.8, about
  // 0.93.
  return std::asin(std::clamp(std::fabs(v.z) / len, 0.0f, 1.0f));
}
// v turned toward its level projection until its pitch is at most maxAngle.
D3DVECTOR LimitPitch(const D3DVECTOR& v, float maxAngle) {
  D3DVECTOR h;
  ProjectOnPlane(v, {1, 0, 0}, {0, 1, 0}, h);
  const float a = Angle(v, h);
  // A vertical v has no level projection to turn toward and is returned unlimited. Otherwise a
  // pitch of 50 degrees under a limit of 30 is turned by -20 and keeps its length.
  if (IsZero(h) || a <= maxAngle) return v;
  // Rotating about h x v moves v away from h; the other way brings it down.
  return Rotate(v, Cross(h, v), maxAngle - a);
}
// NaN and both infinities give 0, so a bad ratio means no progress rather than a full step.
float Clamp01(float t) { return std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 0.0f; }
// Every bit of the kind must lie in the mask, not just one of them: kind 6 fails against mask 4.
// Kind 0 matches nothing.
bool HasKind(int32_t kind, int32_t mask) { return kind != 0 && (kind & mask) == kind; }

// DoTick integrates position for these kinds; a unit of another kind may still be turned there but
// is not moved.
constexpr int32_t kMovedKinds = PH_KIND_MISSILE | PH_KIND_SMALL | PH_KIND_BARGA | PH_KIND_PLAYER | PH_KIND_CONTAINER;
constexpr int32_t kSteeredKinds = PH_KIND_SMALL | PH_KIND_BARGA | PH_KIND_PLAYER;
// Kinds that keep obstacle lists, and those of them that steer around what is listed.
constexpr int32_t kObstacleKinds = PH_KIND_SMALL | PH_KIND_BARGA | PH_KIND_PLAYER | PH_KIND_CONTAINER;
constexpr int32_t kAvoidingKinds = PH_KIND_SMALL | PH_KIND_PLAYER;

void NoAction(void*, float) {}

// Messages between controllers (code 1 is the engine object's own "freed").
constexpr int32_t kMsgFollowerJoins = 4;
// Sent by ResetCommand to all subscribers; a controller that gets it drops the sender from its
// followers and formation.
constexpr int32_t kMsgCommandReset = 5;

// The follow step keeps this distance whatever distance the command was given.
constexpr float kFollowDistance = 150.0f;
// A formation slot of its own for each follower that joins with this type.
constexpr int kFormationSlotted = 2;

float SignOf(float x) { return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f); }

// World radius of the unit's main sphere, read from the render unit so that it holds
// before the unit's first step too.
float MainRadius(IOwnerPhObj* unit) {
  // A missing unit, render unit or sphere counts as radius 0, so callers can add radii without
  // checks.
  TBaseRenderUnit* bru = unit ? unit->GetOwnerBRU() : nullptr;
  BoundingSphereStruct* sphere = bru ? bru->GetMainSphere() : nullptr;
  return sphere ? sphere->WorldRadius : 0.0f;
}

// The constructor registers these one by one, so a bit listed twice would be reported and keep its
// first name.
const struct {
  uint64_t bit;
  const char* name;
} kStateNames[] = {
    {PH_STATE_DOMOVETOPOINT, "DOMOVETOPOINT"},
    {PH_STATE_STOPINPOINT, "STOPINPOINT"},
    {PH_STATE_D0STOP, "D0STOP"},
    {PH_STATE_DOFOLLOWTOOBJECT, "DOFOLLOWTOOBJECT"},
    {PH_STATE_COLLDISABLE, "COLLDISABLE"},
    {PH_STATE_PATHFINDERENABLE, "PATHFINDERENABLE"},
    {PH_STATE_MOVEPOINTFORCEDISABLED, "STATE_MOVEPOINTFORCEDISABLED"},
    {PH_STATE_ORIUSEVELOCITYDIR, "STATE_ORIUSEVELOCITYDIR"},
    {PH_STATE_ORIUSEENDDIR, "ORIUSEENDDIR"},
    {PH_STATE_HORIZONTALALIGN, "HORIZONTALALIGN"},
    {PH_STATE_CONTAINERMOVE, "CONTAINERMOVE"},
    {PH_STATE_HARDSETPOS, "HARDSETPOS"},
    {PH_STATE_FOLLOWUSERUNDOWN, "FOLLOWUSERUNDOWN"},
    {PH_STATE_DONOTDRAWJETS, "DONOTDRAWJETS"},
    {PH_STATE_USEFLUCTUATIONMOVE, "USEFLUCTUATIONMOVE"},
    {PH_STATE_VELOCITYBRAKE, "VELOCITYBRAKE"},
    {PH_STATE_VELOCITYACCELERATE, "VELOCITYACCELERATE"},
};

}  // namespace

// ---------------------------------------------------------------------------------------
// BasePhysicUnitClass

BasePhysicUnitClass::BasePhysicUnitClass(IOwnerPhObj* owner, TShipPhysicParams* params, TRollComponent* roll)
    : owner_(owner), params_(params), roll_(roll) {
  // The cast gives null when the owner is not a BaseAIUnitClass, and Init then receives that null.
  movePoint_ = TPhMovePoint::Init(dynamic_cast<BaseAIUnitClass*>(owner), &NoAction, nullptr);
  obstacles_ = TPFObjectsManager::Create(owner, params, 2.0f);
  stateNames_.reserve(sizeof(kStateNames) / sizeof(kStateNames[0]));
  for (const auto& s : kStateNames) RegisterState(s.bit, s.name);
}

void BasePhysicUnitClass::Free() {
  if (movePoint_) {
    // The member is cleared before the object is freed, so code reached from that call finds no
    // move point instead of a dying one. The obstacle manager is treated the same way.
    TPhMovePoint* p = movePoint_;
    movePoint_ = nullptr;
    p->Free();
  }
  if (obstacles_) {
    TPFObjectsManager* o = obstacles_;
    obstacles_ = nullptr;
    o->Free();
  }
  event_ = nullptr;
  TEngineObject::Free();
}

// Meant for two passes: false hints at the objects held here, true goes one level further down
// through the obstacle manager.
void BasePhysicUnitClass::Prefetch(bool deeper) const {
  if (deeper) {
    if (obstacles_) obstacles_->Prefetch(true);
    return;
  }
  prefetch::Object(movePoint_);
  if (obstacles_) obstacles_->Prefetch(false);
}

void BasePhysicUnitClass::RegisterState(uint64_t bit, const std::string& name) {
  for (const auto& s : stateNames_) {
    if (s.first == bit) {
      EngineError(W1251("BasePhysicUnitClass.RegisterState: такой флаг уже зарегистрирован: ") + std::to_string(bit),
                  "mhl");
      return;
    }
  }
  stateNames_.emplace_back(bit, name);
}

void BasePhysicUnitClass::ForceAdd(const D3DVECTOR& v) {
  if (forceCount_ > MAX_FORCES_NUM) {
    EngineError("BasePhysicUnitClass.ForceAdd: ForceNum>MAX_FORCES_NUM", "mhl");
    return;
  }
  // A NaN or infinite force is dropped uncounted; added to the sum it would spoil the whole step.
  if (!std::isfinite(Len(v))) return;
  forceSum_ = {forceSum_.x + v.x, forceSum_.y + v.y, forceSum_.z + v.z};
  ++forceCount_;
}

// Forces are kept as a running sum, so this just fixes the total that Integrate reads. Anything
// added later in the step has no effect on it.
void BasePhysicUnitClass::SumForces() {
  resultant_ = forceSum_;
}

// Ends the command but leaves the velocity alone, so the unit coasts. The handler is told last: if
// it starts a new command from there, the states it sets are not wiped.
void BasePhysicUnitClass::Stop() {
  ClearForces();
  ClearStates();
  OnCommandDone();
}

// The upper bound is MaxVelocity. Forsage has to go beyond that, which is why it writes
// params_->Velocity directly.
void BasePhysicUnitClass::SetSpeedLimit(float x) { params_->Velocity = std::min(x, params_->MaxVelocity); }

// The force that would bring the unit from rest to its speed cap in AccelerateTime. Mass 10, cap
// 200 and time 4 give 500, which Integrate divides by the mass again to get 50 per second.
float BasePhysicUnitClass::Thrust() const {
  if (params_->AccelerateTime == 0.0f) return 0.0f;
  const float f = mass_ * params_->Velocity / params_->AccelerateTime;
  return std::isfinite(f) ? f : 0.0f;
}

void BasePhysicUnitClass::OnForsage(float x) {
  // Saved just on entry. Saving again during forsage would store the stretched time and multiply
  // it by 1.5 once more.
  if (!IsForsage()) savedAccelerateTime_ = params_->AccelerateTime;
  if (x <= params_->Velocity) return;
  // Thrust divides by this time, so a time of 4 becomes 6 and the higher cap is approached more
  // gently.
  params_->AccelerateTime = savedAccelerateTime_ * 1.5f;
  forsageVelocity_ = x;
  params_->Velocity = x;
  forsage_ &= ~PH_FORSAGE_RAMPDOWN;
  forsage_ |= PH_FORSAGE_ON | PH_FORSAGE_HOLD;
}

// Starts the ramp-down; ForsageStep carries it out over the following ticks. x is the speed to end
// at, and a value below MaxVelocity means leaving forsage altogether.
void BasePhysicUnitClass::OffForsage(float x) {
  if (!IsForsage()) return;
  forsageEndSpeed_ = x;
  // The ramp starts from the speed really flown. With a cap of 600 and a speed of 450, starting at
  // 600 would delay any slowing until the cap had come down.
  params_->Velocity = owner_->GetVelocityVector()->GetLength();
  forsage_ &= ~PH_FORSAGE_HOLD;
  forsage_ |= PH_FORSAGE_RAMPDOWN;
}

void BasePhysicUnitClass::ForsageStep() {
  if (!(forsage_ & PH_FORSAGE_RAMPDOWN)) return;
  // The cap falls at forsageVelocity_ per AccelerateTime: 600 over 6 seconds in a step of 0.03
  // takes off 3.
  if (params_->AccelerateTime != 0.0f) params_->Velocity -= forsageVelocity_ * dt_ / params_->AccelerateTime;
  const float speed = owner_->GetVelocityVector()->GetLength();
  // An end speed at or above MaxVelocity settles into a slower forsage that is held; a lower one
  // goes back to normal flight.
  if (forsageEndSpeed_ >= params_->MaxVelocity) {
    // A unit already slower than the end speed has nothing left to ramp, so the cap jumps there
    // and the next test ends it.
    if (speed < forsageEndSpeed_) params_->Velocity = forsageEndSpeed_;
    if (params_->Velocity <= forsageEndSpeed_) {
      params_->Velocity = forsageEndSpeed_;
      // MatchLeaderSpeed compares this with the speed it wants. Left at the old value, it would
      // start the ramp again on every step.
      forsageVelocity_ = forsageEndSpeed_;
      forsage_ &= ~PH_FORSAGE_RAMPDOWN;
      forsage_ |= PH_FORSAGE_HOLD;
    }
  } else {
    if (speed < params_->MaxVelocity) params_->Velocity = params_->MaxVelocity;
    if (params_->Velocity <= params_->MaxVelocity) {
      params_->Velocity = params_->MaxVelocity;
      // Undoes the 1.5 factor; the branch above stays in forsage and keeps the longer time.
      params_->AccelerateTime = savedAccelerateTime_;
      forsage_ &= ~(PH_FORSAGE_RAMPDOWN | PH_FORSAGE_ON);
    }
  }
}

void BasePhysicUnitClass::StartSlowDown(float target) {
  slowDownTarget_ = target;
  slowDown_ = true;
}

void BasePhysicUnitClass::SlowDownStep() {
  if (!slowDown_) return;
  float v = params_->Velocity;
  // The rate is MaxVelocity per AccelerateTime: 200 over 4 seconds in a step of 0.1 lowers the cap
  // by 5.
  if (params_->AccelerateTime != 0.0f) v -= params_->MaxVelocity / params_->AccelerateTime * dt_;
  // Without an accelerate time there is no rate to slow down at: the target holds at once.
  if (v < slowDownTarget_ || params_->AccelerateTime == 0.0f) {
    // The last step would pass the target, so the cap lands on it exactly.
    v = slowDownTarget_;
    slowDown_ = false;
  }
  SetSpeedLimit(v);
}

void BasePhysicUnitClass::StartFluctuation(float period, float minAngle, float maxAngle, float stopDistance) {
  flPeriod_ = period;
  // Angles arrive in degrees and are kept in radians; 57.3 is about 180 / pi.
  flMinAngle_ = minAngle / 57.3f;
  flMaxAngle_ = maxAngle / 57.3f;
  flStopDistance_ = stopDistance;
  // A call while the motion is running changes the ranges but keeps the current tilt and phase, so
  // the course does not jump before the period is over.
  if (HasState(PH_STATE_USEFLUCTUATIONMOVE)) return;
  flTilt_ = flMinAngle_ + (flMaxAngle_ - flMinAngle_) * float(MathRandomReal());
  flPhase_ = 2.0f * kPi * float(MathRandomReal());
  flElapsed_ = 0.0f;
  SetState(PH_STATE_USEFLUCTUATIONMOVE);
}

void BasePhysicUnitClass::FluctuationStep() {
  // Close to the target the wobble ends, and the last stretch is flown straight.
  if (distance_ < flStopDistance_) StopFluctuation();
  if (!HasState(PH_STATE_USEFLUCTUATIONMOVE)) {
    // Steering and thrust read moveVec_ and moveDir_, so these must be filled even when there is
    // no fluctuation.
    moveVec_ = toTarget_;
    moveDir_ = toTargetDir_;
    return;
  }
  flElapsed_ += dt_;
  // A new tilt and side are drawn once per period; in between, the offset from the target
  // direction is constant.
  if (flElapsed_ > flPeriod_) {
    flTilt_ = flMinAngle_ + (flMaxAngle_ - flMinAngle_) * float(MathRandomReal());
    flPhase_ = 2.0f * kPi * float(MathRandomReal());
    flElapsed_ = 0.0f;
  }
  if (flPhase_ > 2.0f * kPi) flPhase_ = 0.0f;
  // A level axis across the target direction. If the target is straight up or down it is zero, and
  // Rotate then leaves the vectors untilted.
  const D3DVECTOR a = Cross(toTargetDir_, {0, 0, 1});
  // Tilting first and then turning about the target direction puts the result on a cone around it:
  // flTilt_ is the opening, flPhase_ the place on the rim. In the other order the phase turn would
  // do nothing.
  moveVec_ = Rotate(Rotate(toTarget_, a, flTilt_), toTargetDir_, flPhase_);
  moveDir_ = Rotate(Rotate(toTargetDir_, a, flTilt_), toTargetDir_, flPhase_);
}

void BasePhysicUnitClass::SetPlacement(const TDoubleVector3& p) { owner_->SetPositionD(p); }

void BasePhysicUnitClass::SetPlacementMatrix(const D3DMATRIX& m) {
  IPhVector* rotation = owner_->GetRotationVector();
  // The old turn and roll must not carry on from the new placement.
  rotation->SetValue({0, 0, 0});
  roll_->Reset();
  // A zero time makes the next RollStep pass a zero rate, so the jump in heading is not taken for
  // a very fast turn.
  rollDt_ = 0.0f;
  owner_->GetOrientationMatrix()->SetBasis({1, 0, 0}, {0, 0, 1});
  owner_->SetMatrix(m);
  D3DVECTOR t;
  MatrixGetTranslation(m, t);
  owner_->SetPositionD({t.x, t.y, t.z});
  // The first row is the forward axis, so the velocity points where the nose does after the move.
  D3DVECTOR row{m._11, m._12, m._13};
  owner_->GetVelocityVector()->SetDir(row);
}

// Takes milliseconds and works in seconds. The speed cap is settled first because Thrust and
// Integrate depend on it, MoveStep runs before OrientationStep because that reads moveDir_ and
// distance_, and Integrate comes last to use the collected forces.
void BasePhysicUnitClass::DoTick(float dtMs) {
  ClearState(PH_STATE_ORIUSEVELOCITYDIR);
  // The ramp-down runs on this step's time, not the last one's.
  dt_ = dtMs * 0.001f;
  if (IsForsage()) ForsageStep();
  SlowDownStep();
  // Forces live for one step, so one added between ticks is discarded here.
  ClearForces();
  if (obstacles_ && HasKind(params_->Kind, kObstacleKinds)) {
    D3DVECTOR own;
    owner_->GetPosition(own);
    obstacles_->UpdatePosition(own);
  }
  MoveStep();
  BrakeStep();
  OrientationStep();
  ContainerDrift();
  // A unit without a command does not dodge. Running before Integrate lets a force added during
  // avoidance count in this same step.
  if (obstacles_ && !HasState(PH_STATE_COLLDISABLE) && states_ != 0 && HasKind(params_->Kind, kAvoidingKinds))
    obstacles_->AvoidanceStep(this);
  if (HasKind(params_->Kind, kMovedKinds)) Integrate();
}

void BasePhysicUnitClass::MoveStep() {
  if (!HasState(PH_STATE_DOMOVETOPOINT | PH_STATE_DOFOLLOWTOOBJECT)) return;
  const bool following = HasState(PH_STATE_DOFOLLOWTOOBJECT);
  if (following) {
    // The followed target can no longer be resolved, so the command ends and is reported done.
    if (!movePoint_->GetFollowPoint(targetPoint_)) {
      Stop();
      return;
    }
  } else {
    movePoint_->GetPoint(targetPoint_);
  }
  D3DVECTOR own;
  owner_->GetPosition(own);
  // A NaN target becomes the unit's own position: the distance is then 0 and no push is made
  // toward it.
  if (std::isnan(Len(targetPoint_))) targetPoint_ = own;
  toTarget_ = Sub(targetPoint_, own);
  distance_ = Len(toTarget_);
  // On the target itself there is no direction to compute; the previous one stays, which avoids a
  // division by zero.
  if (distance_ != 0.0f) toTargetDir_ = Mul(toTarget_, 1.0f / distance_);
  // Has to come before any thrust, since this is where moveDir_ is set for the step.
  FluctuationStep();
  if (HasState(PH_STATE_DOMOVETOPOINT) && distance_ != 0.0f) {
    const float f = Thrust();
    // A steered ship pushes no steeper than it may point its nose.
    const D3DVECTOR push =
        HasKind(params_->Kind, kSteeredKinds) ? LimitPitch(moveDir_, params_->MaxPitchAngle) : moveDir_;
    BoundingSphereStruct* sphere = owner_->GetMainSphere();
    const float radius = sphere ? sphere->WorldRadius : 0.0f;
    // Near the target a player ship is pushed straight at it; farther off it is pushed along its
    // nose, so that turning alone sets the course. Radius 50 and PathFinderDist 4 put the border
    // at 200.
    if (params_->Kind == PH_KIND_PLAYER) {
      if (distance_ <= radius * params_->PathFinderDist) {
        ForceAdd(Mul(push, f));
      } else {
        D3DVECTOR forward;
        owner_->GetOrientationMatrix()->GetAxes(&forward, nullptr, nullptr);
        ForceAdd(Mul(Unit(forward), f));
      }
    } else if (params_->Kind == PH_KIND_SMALL) {
      ForceAdd(Mul(push, f));
      // Arrival is within two radii, so 40 for a radius of 20. Stop clears the forces, and the
      // push just added goes with them.
      if (distance_ < 2.0f * radius) Stop();
    } else {
      // There is no arrival test for these kinds; the command lasts until something else ends it.
      ForceAdd(Mul(push, f));
    }
  }
  // The state is asked for again instead of reusing the flag from above, because Stop may have
  // cleared it in the meantime.
  if (HasState(PH_STATE_DOFOLLOWTOOBJECT)) FollowStep();
}

void BasePhysicUnitClass::FollowStep() {
  D3DVECTOR targetDir;
  float targetSpeed = 0.0f;
  if (!movePoint_->GetVelocity(nullptr, &targetDir, &targetSpeed)) {
    EngineError("CalcFollowVelocity: TargetBPU = nil", "mhl");
    return;
  }
  // First, because it can change the speed cap that Thrust is computed from below.
  if (HasState(PH_STATE_FOLLOWUSERUNDOWN)) MatchLeaderSpeed();
  // The slot decides the thrust; whatever the move point asked for is dropped.
  ClearForces();
  IPhVector* velocity = owner_->GetVelocityVector();
  D3DVECTOR own;
  owner_->GetPosition(own);
  // How much farther away the unit is than the wanted distance, whatever the side.
  const float q = distance_ - kFollowDistance;
  // Position along the target's course, measured from a point 150 behind it; negative means
  // further back. A unit 230 straight behind has q = 80 and along = -80.
  const float along = Dot(Sub(own, targetPoint_), targetDir) + kFollowDistance;
  const float s = SignOf(along);
  // Between 50 and 100 too far back, the speed is blended between the target's and the unit's own
  // previous one, so it closes up without overshooting. The maximum keeps the length from going
  // negative.
  if (q >= 50.0f && q < 100.0f && s < 0.0f)
    velocity->SetLength(std::max(0.0f, LinearInterp(along, -50.0f, -100.0f, targetSpeed, velocity->GetPrevLength())));
  // Behind or far off, the unit pushes toward the target, but less than 50 out it just coasts.
  // Otherwise it is too far forward and brakes while it flies faster than half the target's speed.
  if (s < 0.0f || q > 100.0f) {
    if (q > 50.0f) ForceAdd(Mul(moveDir_, Thrust()));
  } else {
    const float speed = velocity->GetLength();
    if (speed > targetSpeed / 2.0f) {
      D3DVECTOR dir;
      velocity->GetDir(dir);
      ForceAdd(Mul(dir, -speed / 4.0f));
    }
  }
  D3DVECTOR dir;
  velocity->GetDir(dir);
  // The part of the turn made in this step: 0.03 of 1.5 seconds is 0.02. A zero time turns at
  // once.
  const float t = params_->StaticRotate90Time != 0.0f ? Clamp01(dt_ / params_->StaticRotate90Time) : 1.0f;
  D3DVECTOR turned = Unit(Lerp(dir, moveDir_, t));
  // Steered kinds get their direction set again by SteeringTurn later in the same step.
  velocity->SetDir(turned);
}

// Chooses forsage from the leader's state. It runs on each follow step, so the choice is made anew
// as the gap and the speeds change.
void BasePhysicUnitClass::MatchLeaderSpeed() {
  float leaderSpeed = 0.0f;
  if (!movePoint_->GetVelocity(nullptr, nullptr, &leaderSpeed)) {
    EngineError("BasePhysicUnitClass.CalcFollowVelocity(): not c_PhMovePoint.GetVelocity", "mhl");
    return;
  }
  BaseAIUnitClass* leader = nullptr;
  if (!movePoint_->GetBPU(leader)) {
    EngineError("BasePhysicUnitClass.CalcFollowVelocity() : not c_PhMovePoint.GetBPU", "mhl");
    return;
  }
  TShipPhysicParams lp;
  leader->GetPhysicParams(lp);
  if (leader->IsForsage()) {
    // Twice the leader's cap lets the follower catch up, up to 14000: 5000 gives 10000, while 8000
    // gives 14000.
    OnForsage(std::min(lp.Velocity * 2.0f, 14000.0f));
  } else if (distance_ > 2500.0f) {
    OnForsage(2.0f * std::max(lp.MaxVelocity, params_->MaxVelocity));
  } else if (leaderSpeed < 0.9f * params_->MaxVelocity) {
    OffForsage(0.0f);
  } else {
    // Ten percent above the leader's maximum, 440 for 400, closes a small gap slowly. A faster
    // forsage is ramped down to that speed and held there.
    const float p = lp.MaxVelocity * 1.1f;
    if (!IsForsage())
      OnForsage(p);
    else if (forsageVelocity_ > p)
      OffForsage(p);
  }
}

void BasePhysicUnitClass::BrakeStep() {
  if (!HasState(PH_STATE_D0STOP)) return;
  IPhVector* velocity = owner_->GetVelocityVector();
  const float speed = velocity->GetLength();
  // At a speed of 1 or less the stop counts as complete: the command is reported done and the
  // remainder is removed at once.
  if (std::fabs(speed) <= 1.0f) {
    Stop();
    ClearForces();
    velocity->SetValue({0, 0, 0});
    return;
  }
  D3DVECTOR dir;
  velocity->GetDir(dir);
  D3DVECTOR b = Mul(dir, -Thrust());
  if (speed < Len(b) * dt_) b = Mul(Unit(b), speed);
  ForceAdd(b);
}

// Each kind turns in its own way: missiles bend their velocity, steered ships turn by torque,
// containers tumble, and other kinds drift toward their direction of flight.
void BasePhysicUnitClass::OrientationStep() {
  TBaseRenderUnit* bru = owner_->GetOwnerBRU();
  D3DVECTOR forward{1, 0, 0};
  // The render unit's matrix carries the model's scale.
  if (bru) MatrixGetAxes(bru->GetLocalMatrix(), &forward, nullptr, nullptr);
  forward = Unit(forward);
  const D3DVECTOR up{0, 0, 1};
  IPhVector* velocity = owner_->GetVelocityVector();
  MatrixClass* orientation = owner_->GetOrientationMatrix();
  const float speed = velocity->GetLength();
  D3DVECTOR vdir;
  velocity->GetDir(vdir);
  switch (params_->Kind) {
    case PH_KIND_MISSILE: {
      if (distance_ > 0.001f && speed >= 0.001f) {
        float t = params_->StaticRotate90Time != 0.0f ? dt_ / params_->StaticRotate90Time : 1.0f;
        // Within one second's flight at the speed cap, nearness sets the turn instead of the turn
        // time: at 100 away with a cap of 400 it is 0.75, so the missile homes in harder as it
        // closes.
        if (distance_ < params_->Velocity) t = 1.0f - distance_ / params_->Velocity;
        D3DVECTOR d = Lerp(vdir, moveDir_, Clamp01(t));
        velocity->SetDir(d);
        velocity->GetDir(vdir);
      }
      // At almost no speed the velocity has no usable direction, so the forward from before the
      // step is kept.
      orientation->SetBasis(speed >= 0.001f ? vdir : lastForward_, up);
      break;
    }
    case PH_KIND_SMALL:
    case PH_KIND_BARGA:
    case PH_KIND_PLAYER:
      // RollStep reads this as the heading before the present turn, so it must be set ahead of
      // SteeringTurn.
      lastForward_ = forward;
      SteeringTurn(forward);
      RollStep();
      break;
    case PH_KIND_CONTAINER: {
      D3DVECTOR axis;
      owner_->GetRotationVector()->GetDir(axis);
      // No rotation axis means the container is not tumbling.
      if (IsZero(axis)) break;
      D3DVECTOR x, y, z;
      orientation->GetAxes(&x, &y, &z);
      // All three axes turn by the same angle, which keeps them square to each other.
      // ContainerDrift runs after this, so the rate is the one it left in the previous step.
      const float a = spinRate_ * dt_;
      x = Rotate(x, axis, a);
      y = Rotate(y, axis, a);
      z = Rotate(z, axis, a);
      orientation->SetAxes(&x, &y, &z);
      break;
    }
    default: {
      D3DVECTOR want = vdir;
      if (speed == 0.0f) {
        D3DVECTOR prev;
        velocity->GetPrevValue(prev);
        // A unit at rest levels out along the heading it last flew.
        prev.z = 0.0f;
        want = Unit(prev);
      }
      const D3DVECTOR diff = Sub(want, forward);
      if (IsZero(diff) || IsZero(want)) break;
      // Closes half of the difference per second: a step of 0.1 takes 5 percent. The minimum
      // prevents turning past the wanted direction.
      orientation->SetBasis(Add(forward, Mul(diff, std::min(1.0f, dt_ / 2.0f))), up);
      break;
    }
  }
}

void BasePhysicUnitClass::SteeringTurn(const D3DVECTOR& forward) {
  // Without a command the ship keeps its heading and its stored rotation.
  if (states_ == 0) return;
  D3DVECTOR f = forward;
  D3DVECTOR w = moveDir_;
  if (std::isnan(Len(w))) w = f;
  w = LimitPitch(w, params_->MaxPitchAngle);
  if (Len(w) > 1e-5f) w = Unit(w);
  const D3DVECTOR diff = Sub(w, f);
  // Just the part of the difference at right angles to the nose can turn it; the part along it
  // would only stretch the vector.
  D3DVECTOR p = Sub(diff, Mul(f, Dot(diff, f)));
  if (!IsZero(p)) p = Unit(p);
  // The strength follows the sine of half the angle: about 0.71 at 90 degrees off and almost
  // nothing when nearly aligned, so the turn eases in.
  p = Mul(p, std::sin(Angle(w, f) / 2.0f));
  D3DVECTOR torque = Mul(Cross(f, p), params_->RotateForceMultiply);
  if (!IsZero(torque)) {
    // The turn axis keeps its distance from the level plane: no yaw about a tilted axis.
    D3DVECTOR h;
    ProjectOnPlane(torque, {1, 0, 0}, {0, 1, 0}, h);
    // With a pitch limit of 30 degrees the axis must stand at least 60 degrees off the level
    // plane. A torque lying exactly in that plane leaves Rotate without an axis and passes
    // unchanged.
    const float minTilt = kPi / 2.0f - params_->MaxPitchAngle;
    const float a = Angle(torque, h);
    if (!IsZero(h) && a < minTilt) torque = Rotate(torque, Cross(h, torque), minTilt - a);
  }
  IPhVector* rotation = owner_->GetRotationVector();
  D3DVECTOR r;
  rotation->GetValue(r);
  // The rotation vector is an angular velocity carried from step to step, so torque builds a turn
  // up gradually. The cap below limits its rate.
  r = Add(r, Mul(torque, dt_));
  if (Len(r) > params_->MaxRotateVelocity) r = Mul(Unit(r), params_->MaxRotateVelocity);
  f = Add(f, Mul(Cross(r, f), dt_));
  if (IsZero(f)) {
    EngineError("BasePhysicUnitClass.CalcOrientation : v1 = 0", "mhl");
    return;
  }
  // The turn's momentum would carry the nose past the limit: it stops there, and the
  // rotation loses the part that pitches it on. A nose already beyond the limit is
  // brought back by the turn, not at once.
  const float allowed = std::max(params_->MaxPitchAngle, PitchOf(forward));
  if (PitchOf(f) > allowed) {
    f = LimitPitch(f, allowed);
    const D3DVECTOR pitchAxis = Cross(f, {0, 0, 1});
    if (!IsZero(pitchAxis)) {
      const D3DVECTOR k = Unit(pitchAxis);
      r = Sub(r, Mul(k, Dot(r, k)));
    }
  }
  owner_->GetOrientationMatrix()->SetBasis(f, {0, 0, 1});
  // The velocity is turned along with the nose, so a steered ship does not slide sideways.
  owner_->GetVelocityVector()->SetDir(f);
  // Fading is linear in time: a factor of 2 and a step of 0.03 keep 94 percent of the rotation.
  r = Mul(r, 1.0f - params_->RotateFading * dt_);
  rotation->SetValue(r);
}

void BasePhysicUnitClass::RollStep() {
  D3DVECTOR d, s, u;
  roll_->GetAxes(&d, &s, &u);
  const D3DVECTOR a = Cross(lastForward_, d);
  D3DVECTOR projection;
  // Projecting onto the roll's own plane removes the pitch, so climbing or diving does not bank
  // the ship.
  ProjectOnPlane(lastForward_, d, s, projection);
  const float dot = Dot(a, u);
  // The roll's up axis tells a left turn from a right one; the angle alone has no sign.
  const float sign = dot > 0.0f ? 1.0f : (dot < 0.0f ? -1.0f : 0.0f);
  // The change from the roll's forward to last forward came about after the previous
  // roll step, over that step's time: a frame cut into 30 ms and a short rest must not
  // divide a 30 ms turn by the rest or the reverse.
  const float over = rollDt_;
  // A turn of 0.03 over 0.03 seconds is a rate of 1. Before the first roll step, or after a
  // placement by matrix, there is no time to divide by and the rate is 0.
  const float rate = over > 0.0f ? SmallAngle(d, projection) * sign / over : 0.0f;
  roll_->Tick(std::isfinite(rate) ? rate : 0.0f, dt_);
  rollDt_ = dt_;
}

void BasePhysicUnitClass::ContainerDrift() {
  if (params_->Kind != PH_KIND_CONTAINER || !HasState(PH_STATE_CONTAINERMOVE)) return;
  IPhVector* velocity = owner_->GetVelocityVector();
  const float speed = velocity->GetLength();
  if (speed > 1.0f) {
    // Spin and braking both scale with this share of the speed cap, so the tumble dies down
    // together with the drift.
    const float f = params_->Velocity != 0.0f ? speed / params_->Velocity : 0.0f;
    spinRate_ = f * params_->MaxRotateVelocity;
    D3DVECTOR dir;
    velocity->GetDir(dir);
    // The cap cancels out, leaving mass times speed over AccelerateTime. At speed 50 and a time of
    // 5 the container loses 10 per second, and less as it slows.
    if (params_->AccelerateTime != 0.0f)
      ForceAdd(Mul(dir, -f * mass_ * params_->Velocity / params_->AccelerateTime));
  } else {
    // The braking alone would approach zero without reaching it, so the rest is cut off at a speed
    // of 1.
    ClearState(PH_STATE_CONTAINERMOVE);
    velocity->SetLength(0.0f);
  }
}

void BasePhysicUnitClass::Integrate() {
  IPhVector* velocity = owner_->GetVelocityVector();
  D3DVECTOR v;
  velocity->GetValue(v);
  // A NaN velocity would spread into the position for good; starting again from rest contains it.
  if (std::isnan(Len(v))) v = {0, 0, 0};
  SumForces();
  v = Add(v, Mul(resultant_, dt_ / mass_));
  // The speed cap is enforced here by shortening the vector. A negative cap counts as 0.
  if (Len(v) > params_->Velocity) v = Mul(Unit(v), std::max(params_->Velocity, 0.0f));
  velocity->SetValue(v);
  TDoubleVector3 p;
  owner_->GetPositionD(p);
  // Positions are summed in double, because far from the origin a float would swallow the small
  // move of one step.
  owner_->SetPositionD({p.x + double(v.x) * dt_, p.y + double(v.y) * dt_, p.z + double(v.z) * dt_});
  // A unit at rest keeps its orientation, as there is no direction to align it to.
  if (velocity->GetLength() != 0.0f) {
    MatrixClass* orientation = owner_->GetOrientationMatrix();
    D3DVECTOR forward, up;
    orientation->GetAxes(&forward, nullptr, &up);
    D3DVECTOR dir;
    velocity->GetDir(dir);
    // A steered ship under a command flies no steeper than it may point its nose.
    if (states_ != 0 && HasKind(params_->Kind, kSteeredKinds)) {
      const float allowed = std::max(params_->MaxPitchAngle, PitchOf(forward));
      if (PitchOf(dir) > allowed) {
        dir = Unit(LimitPitch(dir, allowed));
        velocity->SetDir(dir);
      }
    }
    orientation->SetBasis(dir, up);
  }
}

// ---------------------------------------------------------------------------------------
// TNPCPhysicComponent

// The controllers whose ships a new ship registers with, instead of a walk of the scene
// for them. Each engine has the controllers of the ships that were in its tree when they
// registered, in that order: the order its walk meets them, as ships are added to the
// tree when they are made. A freed controller leaves a hole until holes are the majority.
// An engine that ends takes its list with it, so that no unit of its tree is read again.
// Ships that registered outside the current engine's tree may be brought into it later,
// where only a walk finds them: while any of them lives, registration walks.
class TLiveControllers : public TEngineObject {
 public:
  // A controller's liveSlot_ is its index in slots, and a null entry is a hole. Both must be kept
  // in step with the holes count.
  struct List {
    TBaseRenderUnit* engine = nullptr;
    std::vector<TNPCPhysicComponent*> slots;
    size_t holes = 0;
  };
  std::vector<List> lists;
  size_t loose = 0;

  // The pointer is good until lists gains or loses an entry.
  List* Of(TBaseRenderUnit* engine) {
    for (List& l : lists)
      if (l.engine == engine) return &l;
    return nullptr;
  }
  List& Add(TBaseRenderUnit* engine) {
    if (List* l = Of(engine)) return *l;
    // Linked once, when the engine's list is created, so that Message hears of the engine's end.
    Link(engine);
    lists.push_back({engine, {}, 0});
    return lists.back();
  }
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;

 protected:
  ~TLiveControllers() override = default;
};

namespace {

// Never freed: a controller may be freed while statics are torn down.
TLiveControllers& Live() {
  static auto* live = new TLiveControllers;
  return *live;
}

}  // namespace

TNPCPhysicComponent::TNPCPhysicComponent(IOwnerPhObj* owner, TShipPhysicParams* params, TRollComponent* roll)
    : BasePhysicUnitClass(owner, params, roll) {}

// Covers a controller destroyed without Free. Leaving twice does no harm, since the first call
// resets the marks.
TNPCPhysicComponent::~TNPCPhysicComponent() { LeaveLive(); }

void TLiveControllers::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  if (code == EM_SENDER_IS_NO_LONGER_EXISTS && sender) {
    TEngineObject* gone = sender->GetSelf();
    for (size_t i = 0; i < lists.size(); ++i) {
      if (static_cast<TEngineObject*>(lists[i].engine) != gone) continue;
      for (TNPCPhysicComponent* c : lists[i].slots)
        if (c) c->liveSlot_ = -1;
      lists.erase(lists.begin() + std::ptrdiff_t(i));
      break;
    }
  }
  TEngineObject::Message(sender, code, param);
}

void TNPCPhysicComponent::JoinLive(TBaseRenderUnit* self) {
  // Registering again is harmless: a controller holds one slot or one loose count, not both.
  if (liveSlot_ >= 0 || liveLoose_) return;
  TLiveControllers& live = Live();
  if (!TEngine || !self || self->GetRoot() != TEngine) {
    liveLoose_ = true;
    ++live.loose;
    return;
  }
  TLiveControllers::List& list = live.Add(TEngine);
  // TEngine may have changed by the time this controller leaves, so the engine it joined is
  // remembered.
  liveEngine_ = TEngine;
  liveSlot_ = int64_t(list.slots.size());
  list.slots.push_back(this);
}

void TNPCPhysicComponent::LeaveLive() {
  TLiveControllers& live = Live();
  if (liveLoose_) {
    liveLoose_ = false;
    --live.loose;
  }
  if (liveSlot_ < 0) return;
  TLiveControllers::List* list = live.Of(liveEngine_);
  const size_t slot = size_t(liveSlot_);
  liveSlot_ = -1;
  // The slot is given up only if it still holds this controller; otherwise another's entry would
  // be erased.
  if (!list || slot >= list->slots.size() || list->slots[slot] != this) return;
  list->slots[slot] = nullptr;
  // Packing waits until more than half are holes: with 5 slots, 2 holes stay and the third
  // triggers it. That spreads the cost of renumbering over many departures.
  if (++list->holes * 2 <= list->slots.size()) return;
  // Packed in order: the others' slots move, so each is told its new one.
  std::erase(list->slots, nullptr);
  list->holes = 0;
  for (size_t i = 0; i < list->slots.size(); ++i) list->slots[i]->liveSlot_ = int64_t(i);
}

HRESULT TNPCPhysicComponent::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_INPCController) {
    *out = static_cast<INPCController*>(this);
    return S_OK;
  }
  return BasePhysicUnitClass::QueryInterface(iid, out);
}

void TNPCPhysicComponent::OnCommandDone() {
  // With no event object, or one without this interface, the cast gives null and nobody is told.
  if (auto* e = dynamic_cast<IPhCommandEvent*>(EventInterface())) e->OnCommandDone();
}

void TNPCPhysicComponent::Tick(float dtMs) {
  if (!active_) return;
  if (!owner_->GetOwnerBRU()) {
    EngineError("TNPCPhysicComponent.Tick: OwnerBRU=nil - tick was called after obj release", "mhl");
    return;
  }
  const float dt = dtMs * 0.001f;
  // A step longer than a second is skipped, not shortened: after a stall of 1500 ms the unit stays
  // where it was.
  if (dt > 1.0f) return;
  Guarded("TNPCPhysicComponent.Tick: AV", "mhl", [&] {
    // Taken before anything turns, as the fallback heading for a missile with no speed.
    owner_->GetOrientationMatrix()->GetAxes(&lastForward_, nullptr, nullptr);
    DoTick(dtMs);
  });
}

void TNPCPhysicComponent::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  Guarded("TNPCPhysicComponent.Message AV", "mhl", [&] {
    TEngineObject* from = sender ? sender->GetSelf() : nullptr;
    switch (code) {
      case EM_SENDER_IS_NO_LONGER_EXISTS: {
        RemoveFollower(from);
        // Only the loss of the unit this one follows ends its command: a leader whose
        // follower goes keeps flying its own.
        const bool lostLeader = leader_ && from == leader_;
        if (lostLeader) leader_ = nullptr;
        TEngineObject::Message(sender, code, param);
        // Comes after the base class has handled the loss, because the done handler may start a
        // new command right away.
        if (lostLeader && HasState(PH_STATE_DOFOLLOWTOOBJECT)) Stop();
        return;
      }
      case kMsgFollowerJoins:
        if (auto* follower = dynamic_cast<TNPCPhysicComponent*>(from))
          AddFollower(follower, param ? *reinterpret_cast<const int*>(param) : 0);
        break;
      case kMsgCommandReset:
        RemoveFollower(from);
        break;
      default:
        break;
    }
    TEngineObject::Message(sender, code, param);
  });
}

void TNPCPhysicComponent::Free() {
  Guarded("TNPCPhysicComponent.Free: AV - c_FollowersList.Free", "mhl", [&] {
    followers_.clear();
    followers_.shrink_to_fit();
  });
  Guarded("TNPCPhysicComponent.Free: AV - c_FormationList.Free", "mhl", [&] {
    formation_.clear();
    formation_.shrink_to_fit();
  });
  leader_ = nullptr;
  // Before the base class frees the rest, so that a registering ship no longer finds this
  // controller in the list.
  LeaveLive();
  // Linked units hear code 1 from here and drop this one.
  Guarded("TNPCPhysicComponent.Free: AV - inherited Free", "mhl", [&] { BasePhysicUnitClass::Free(); });
}

void TNPCPhysicComponent::AddFollower(TNPCPhysicComponent* follower, int formationType) {
  if (IsFollower(follower)) {
    EngineError(W1251("TNPCPhysicComponent.AddFollower - уже существует"), "mhl");
    return;
  }
  followers_.push_back(follower);
  // The place in this list decides the slot number, so joining order is formation order. Other
  // followers are sent straight behind the leader.
  if (formationType == kFormationSlotted) formation_.push_back(follower);
}

// Works on addresses alone, so it can be called for a unit that is already going away. Those after
// it in the formation move up one slot.
void TNPCPhysicComponent::RemoveFollower(TEngineObject* unit) {
  if (!unit) return;
  std::erase_if(followers_, [unit](TNPCPhysicComponent* c) { return static_cast<TEngineObject*>(c) == unit; });
  std::erase_if(formation_, [unit](TNPCPhysicComponent* c) { return static_cast<TEngineObject*>(c) == unit; });
}

void TNPCPhysicComponent::LeaveLeader() {
  TNPCPhysicComponent* leader = leader_;
  if (!leader) return;
  leader_ = nullptr;
  // Two units following each other share one link: it stays while either still needs it.
  if (leader->leader_ == this) return;
  if (IsSubscriber(leader)) RemoveSubscriber(leader);
  if (leader->IsSubscriber(this)) leader->RemoveSubscriber(this);
}

// Each new command goes through here first. As it clears every state, the command's own states
// have to be set afterwards.
void TNPCPhysicComponent::ResetCommand() {
  // The leader hears it first (and drops this unit from its slots), then the link goes.
  NotifyAllSubscribers(kMsgCommandReset, 0);
  LeaveLeader();
  ClearStates();
  // An end speed of 0 asks for the whole ramp-down, back to MaxVelocity and the saved accelerate
  // time.
  OffForsage(0.0f);
}

// Shifts the point it is given by the follower's offset, in this unit's own axes; the caller
// supplies the starting point.
void TNPCPhysicComponent::CalcFormationPoint(TNPCPhysicComponent* follower, D3DVECTOR& point) {
  D3DVECTOR d, s, u;
  owner_->GetAxes(&d, &s, &u);
  const float r1 = MainRadius(owner_);
  const float r2 = follower ? MainRadius(follower->owner_) : 0.0f;
  const auto slot = follower ? std::find(formation_.begin(), formation_.end(), follower) : formation_.end();
  if (slot == formation_.end()) {
    // No slot: straight behind, clear of both collision spheres.
    const float c1 = r1 * params_->CollDist;
    const float c2 = follower ? r2 * follower->params_->CollDist : 0.0f;
    point = Sub(point, Mul(Unit(d), c1 + c2));
    return;
  }
  const int n = int(slot - formation_.begin()) + 1;
  int k = n / 2;
  // Slots alternate between the sides and move outward: n = 1, 2, 3, 4 gives k = -1, 1, -2, 2.
  if (n % 2 != 0) k = -(k + 1);
  // The first pair gets 0 and the second -1, so each further pair is set one formationStep_.x
  // further along the line.
  const float e = 1.0f - float(std::abs(k));
  // The radii keep the hulls apart and the step spreads the ranks: k = -2 with radii 30 and 20 and
  // a step of 100 gives -50 - 200 = -250.
  const float side = SignOf(float(k)) * (r1 + r2) + float(k) * formationStep_.y;
  point = Add(point, Mul(d, e * formationStep_.x + formationLead_));
  point = Add(point, Mul(s, side));
  point = Add(point, Mul(u, float(k) * formationStep_.z));
}

void TNPCPhysicComponent::MoveToObject(TEngineObject* target, IEngineObject* event) {
  ResetCommand();
  SetState(PH_STATE_DOMOVETOPOINT);
  SetEventInterface(event);
  movePoint_->SetTarget(dynamic_cast<TBaseRenderUnit*>(target));
}

void TNPCPhysicComponent::MoveToPoint(const D3DVECTOR& point, const D3DVECTOR* endDirection, IEngineObject* event) {
  ResetCommand();
  SetState(PH_STATE_DOMOVETOPOINT);
  movePoint_->SetPoint(point);
  movePoint_->SetDirection(endDirection);
  SetEventInterface(event);
}

void TNPCPhysicComponent::DoFollowToObject(TEngineObject* target, bool matchSpeed, IEngineObject* event,
                                           int formationType, float distance) {
  // Done before the checks below, so a refused follow order still ends the previous command.
  ResetCommand();
  auto* unit = dynamic_cast<TBaseRenderUnit*>(target);
  // Named before the liveness check, which reports a nil unit in its own words.
  if (!unit) {
    EngineError("TNPCPhysicComponent.DoFollowToObject: bru = nil", "mhl");
    return;
  }
  TBaseRenderUnit* live = unit;
  if (!TEngine || !TEngine->FindShipBRU(live)) return;
  BaseAIUnitClass* bpu = nullptr;
  if (!unit->GetBPU(bpu) || !bpu) {
    EngineError("TNPCPhysicComponent.DoFollowToObject: bpu=nil: ", "mhl");
    return;
  }
  TNPCPhysicComponent* leader = nullptr;
  if (!bpu->GetNPCControllerInterface(leader) || !leader) {
    EngineError("TNPCPhysicComponent.AIFollowToObj : not bpu.GetNPCControllerInterface( NPCController)", "mhl");
    return;
  }
  if (leader == this) {
    EngineError("TNPCPhysicComponent.DoFollowToObject: a unit cannot follow itself: " + unit->GetStrID(), "mhl");
    return;
  }
  SetState(PH_STATE_DOFOLLOWTOOBJECT);
  if (matchSpeed) SetState(PH_STATE_FOLLOWUSERUNDOWN);
  movePoint_->SetTarget(unit);
  SetFollowDistance(distance);
  // Each hears when the other is freed.
  if (!IsSubscriber(leader)) AddSubscriber(leader);
  if (!leader->IsSubscriber(this)) leader->AddSubscriber(this);
  leader_ = leader;
  SetEventInterface(event);
  // An earlier command may have left a low cap, with which the follower could not keep up.
  SetSpeedLimit(params_->MaxVelocity);
  // Message is a direct call, so the address of this parameter is still valid while the leader
  // reads it.
  leader->Message(this, kMsgFollowerJoins, reinterpret_cast<intptr_t>(&formationType));
}

namespace {
// Null when there is no engine or no ship of that name; the callers then leave the current command
// running.
TBaseRenderUnit* ShipNamed(const std::string& name) {
  TBaseRenderUnit* unit = nullptr;
  if (!TEngine || !TEngine->FindShipByStrID(name, unit)) return nullptr;
  return unit;
}
}  // namespace

void TNPCPhysicComponent::AIMoveToObj(const std::string&, const std::string&, const std::string&,
                                      const std::string& objectName, float, float, float, float, float) {
  // The object's name is the one argument used.
  if (TBaseRenderUnit* unit = ShipNamed(objectName)) MoveToObject(unit, nullptr);
}

void TNPCPhysicComponent::AIMoveToPoint(const D3DVECTOR& point, const D3DVECTOR* endDirection, const std::string&,
                                        float, float) {
  MoveToPoint(point, endDirection, nullptr);
}

void TNPCPhysicComponent::AIFollowToObj(const std::string& objectName, const std::string&, float distance,
                                        bool matchSpeed, int formationType) {
  if (TBaseRenderUnit* unit = ShipNamed(objectName))
    DoFollowToObject(unit, matchSpeed, nullptr, formationType, distance);
}

void TNPCPhysicComponent::AddDynamicObstacle(TBaseRenderUnit* unit) {
  BaseAIUnitClass* bpu = nullptr;
  if (!unit || !unit->GetBPU(bpu) || !bpu || !Obstacles()) return;
  // Units of a kind outside this controller's mask are ignored without a report.
  if (HasKind(bpu->GetPhType(), int32_t(obstacleKindMask_))) Obstacles()->AddDynamicObj(unit);
}

void TNPCPhysicComponent::RegisterObstacles() {
  if (Obstacles()) Obstacles()->ReadParams();
  TBaseRenderUnit* self = owner_->GetOwnerBRU();
  // Whatever its kind: the others test the kind when they register.
  JoinLive(self);
  const int32_t kind = params_->Kind;
  if (!HasKind(kind, kObstacleKinds)) return;
  // The mask decides which kinds AddDynamicObstacle accepts. It must be set before any
  // RegisterWith, which may add obstacles here at once.
  obstacleKindMask_ = kind == PH_KIND_BARGA ? 4 : kind == PH_KIND_CONTAINER ? 86 : 22;
  if (!self || !TEngine) return;
  const TLiveControllers::List* list = Live().Of(TEngine);
  // The short list is used when the grid is on, no loose ship is alive and this engine has a list;
  // otherwise the scene is walked.
  if (!TPFObjectsManager::UseGrid() || Live().loose > 0 || !list) {
    // The engine's ship-like units afresh (ships made earlier in this frame count), a
    // walk of the whole scene; also the reference the live lists are compared with.
    std::vector<TBaseRenderUnit*> ships;
    TEngine->CollectWithFlags(BRU_SHIPLIKE, ships);
    for (TBaseRenderUnit* unit : ships) RegisterWith(self, unit);
    return;
  }
  // The ships of the engine's controllers that its walk would meet: ship-like, defined,
  // still in its tree and still the owner of that controller's physics unit.
  for (size_t i = 0; i < list->slots.size(); ++i) {
    TNPCPhysicComponent* other = list->slots[i];
    // Null entries are holes left by controllers that have gone.
    if (!other || other == this || !other->owner_) continue;
    TBaseRenderUnit* unit = other->owner_->GetOwnerBRU();
    if (!unit || !unit->_Is(BRU_SHIPLIKE) || unit->_Is(BRU_UNDEFINED) || unit->GetRoot() != TEngine) continue;
    RegisterWith(self, unit, other);
  }
}

void TNPCPhysicComponent::RegisterWith(TBaseRenderUnit* self, TBaseRenderUnit* unit, TNPCPhysicComponent* expected) {
  if (unit == self) return;
  BaseAIUnitClass* bpu = nullptr;
  TNPCPhysicComponent* other = nullptr;
  if (!unit->GetBPU(bpu) || !bpu || !HasKind(bpu->GetPhType(), kObstacleKinds)) return;
  if (!bpu->GetNPCControllerInterface(other) || !other || other == this) return;
  // A unit that has since been given another physics unit is met through that one's controller.
  if (expected && other != expected) return;
  // The two directions are separate: each ship's own flag decides whether the other lists it. With
  // the flag on here and off there, the other ship avoids this one but not the reverse.
  if (params_->UseInFindWay) other->AddDynamicObstacle(self);
  TShipPhysicParams p;
  bpu->GetPhysicParams(p);
  if (p.UseInFindWay) AddDynamicObstacle(unit);
}

bool TNPCPhysicComponent::IsFollower(TNPCPhysicComponent* c) const {
  return std::find(followers_.begin(), followers_.end(), c) != followers_.end();
}

TNPCPhysicComponent* TNPCPhysicComponent::FollowedLeader() const {
  // leader_ can outlast the command, since Stop clears the states and not the link, so the state
  // decides.
  return HasState(PH_STATE_DOFOLLOWTOOBJECT) ? leader_ : nullptr;
}

// Brakes to a halt: BrakeStep works on this state until the unit rests, then reports the command
// done.
void TNPCPhysicComponent::DoStop() {
  ResetCommand();
  SetState(PH_STATE_D0STOP);
}

// Ends the command without braking. A container is also set drifting and tumbling until
// ContainerDrift brings it to rest.
void TNPCPhysicComponent::AIStop() {
  ResetCommand();
  if (params_->Kind != PH_KIND_CONTAINER) return;
  SetState(PH_STATE_CONTAINERMOVE);
  IPhVector* velocity = owner_->GetVelocityVector();
  // One that is already moving keeps its course and slows down from there.
  if (velocity->GetLength() >= 1.0f) return;
  D3DVECTOR r{float(MathRandomReal()) - 0.5f, float(MathRandomReal()) - 0.5f, float(MathRandomReal()) - 0.5f};
  // A random vector of zero length has no direction, so straight up stands in for it.
  r = IsZero(r) ? D3DVECTOR{0, 0, 1} : Unit(r);
  owner_->GetRotationVector()->SetValue(r);
  velocity->SetValue(Mul(r, params_->MaxVelocity));
  moveVec_ = moveDir_ = Mul(r, params_->MaxVelocity);
  spinRate_ = params_->MaxRotateVelocity;
}

void TNPCPhysicComponent::SetSpeed(IEngineObject* event, float x) {
  x = std::max(x, 0.0f);
  const float speed = owner_->GetVelocityVector()->GetLength();
  // Slowing is gradual and needs a target no higher than both the cap and the speed. With a cap of
  // 400 and a speed of 300, an order for 100 sets the cap to 300 and ramps down from there.
  if (x <= params_->Velocity && x <= speed) {
    SetEventInterface(event);
    SetSpeedLimit(speed);
    StartSlowDown(x);
  } else {
    // Speeding up just raises the cap; thrust does the rest. It also cancels a braking stop, which
    // would otherwise work against it.
    SetSpeedLimit(x);
    ClearState(PH_STATE_D0STOP);
  }
}

void TNPCPhysicComponent::SetPosition(const TDoubleVector3& p, IEngineObject* event) {
  ResetCommand();
  SetEventInterface(event);
  // Moves the unit without touching its velocity or heading, unlike placement by matrix.
  SetPlacement(p);
}

void TNPCPhysicComponent::SetMatrix(const D3DMATRIX& m, IEngineObject* event) {
  ResetCommand();
  SetEventInterface(event);
  SetPlacementMatrix(m);
}

// While off, Tick returns at once and the unit stands still. Switching off drops the states but
// not the link to a leader, and switching on does not bring the command back.
void TNPCPhysicComponent::SetActive(bool on) {
  active_ = on;
  if (!on) {
    ClearStates();
    forsage_ = 0;
  }
}
