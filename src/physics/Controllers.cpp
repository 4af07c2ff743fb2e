/*
 * Moves the player's ship on by one time step: its rotation, speed, course, strafe, position and
 * nose, with contacts and the afterburner around them. TPlayerCollisionPhysicComponent::Tick takes
 * velocity and rotation from the owner's vectors, answers a contact, runs the base Tick, lets the
 * afterburner set the speed and writes both back. Two jets get the same input: one turns the
 * ship's axes, the other the course. The parts share one TShipPhysicParams, one orientation matrix
 * and one roll component, and each works on what the one before it left, so their order in Tick
 * counts.
 */
#include <algorithm>
#include <cmath>

#include "core/EngineError.h"
#include "core/EngineMath.h"
#include "core/LuaAdapter.h"
#include "core/VectorOps.h"
#include "game/GameEvents.h"
#include "physics/BaseAIUnit.h"
#include "physics/PhVector.h"
#include "physics/PlayerPhysicComponent.h"
#include "physics/RollComponent.h"
#include "scene/BaseRenderUnit.h"

using namespace vecops;

namespace {

constexpr float kHalfPi = 1.5707963f;
constexpr float kPiF = 3.14159265f;

// v turned about `axis` by `angle` radians, right-handed (Rodrigues); a zero axis turns nothing.
D3DVECTOR RotateAbout(const D3DVECTOR& v, const D3DVECTOR& axis, float angle) {
  const float len = Len(axis);
  if (!(len > 0.0f) || !std::isfinite(len) || angle == 0.0f) return v;
  const D3DVECTOR k = Mul(axis, 1.0f / len);
  const float c = std::cos(angle), s = std::sin(angle);
  return Add(Add(Mul(v, c), Mul(Cross(k, v), s)), Mul(k, Dot(k, v) * (1.0f - c)));
}

// How much of the way to its target a value goes in dt with time constant tau: the same
// course at any step length, where the plain dt / tau would overshoot at long steps.
float Approach(float dt, float tau) {
  if (!(tau > 0.0f)) return 1.0f;
  // With dt equal to tau this gives about 0.63; two steps of half that size give 0.39 each and
  // close the same 0.63 in all.
  return 1.0f - std::exp(-dt / tau);
}

float AngleBetween(const D3DVECTOR& a, const D3DVECTOR& b) {
  const float la = Len(a), lb = Len(b);
  if (!(la > 0.0f) || !(lb > 0.0f)) return 0.0f;
  // Rounding can push the cosine just past 1, where acos gives NaN.
  return std::acos(std::clamp(Dot(a, b) / (la * lb), -1.0f, 1.0f));
}

}  // namespace

// ---------------------------------------------------------------- speed and afterburner

void TPhVelocityAbs::Tick(float dt) {
  const float target = params_->Velocity;
  const float gap = target - speed;
  // A ramp time of zero or less reaches the limit at once rather than dividing by it.
  if (!(params_->AccelerateTime > 0.0f)) {
    speed = std::max(target, 0.0f);
    return;
  }
  const float sign = gap > 0 ? 1.0f : (gap < 0 ? -1.0f : 0.0f);
  // AccelerateTime is the time from rest to MaxVelocity: with 100 and 4 the rate is 25 a second, a
  // step of 0.1 adds 2.5, and a gap of 2 closes at once.
  acceleration_ = params_->MaxVelocity / params_->AccelerateTime * sign;
  if (std::fabs(acceleration_ * dt) <= std::fabs(gap))
    speed += acceleration_ * dt;
  else
    speed = target;
  // Written this way round so that NaN becomes 0 too.
  if (!(speed >= 0.0f)) speed = 0.0f;
}

void TPhVelocity::SetDirection(const D3DVECTOR& v) {
  // The old course stays, so a ship brought to rest still has one. One NaN or infinity makes the
  // sum non-finite.
  if (IsZero(v) || !std::isfinite(v.x + v.y + v.z)) return;
  direction_ = Unit(v);
  Rebuild();
}

void TPhVelocity::SetSpeed(float x) {
  speed_.speed = x > 0.0f ? x : 0.0f;
  Rebuild();
}

void TPhVelocity::SetVector(const D3DVECTOR& v) {
  SetDirection(v);
  SetSpeed(Len(v));
}

void TPhVelocity::Tick(float dt) {
  speed_.Tick(dt);
  Rebuild();
}

void TPhVelocity::Rebuild() { value_ = Mul(direction_, speed_.speed); }

// The rise rate is measured from zero: a target of 100 over 2 seconds is 50 a second, so a start
// at 60 arrives after 0.8.
void TPhForsageVelocityControl::Start(float target, float riseTime, float fallTime, float endSpeed,
                                      float currentSpeed) {
  speed_ = currentSpeed;
  target_ = target;
  endSpeed_ = endSpeed;
  // A time of zero or less means at once: no division by it.
  riseRate_ = riseTime > 0.0f ? target / riseTime : INFINITY;
  fallRate_ = fallTime > 0.0f ? target / fallTime : INFINITY;
  mode_ = kRising;
}

void TPhForsageVelocityControl::Tick(float dt) {
  if (mode_ == kRising) {
    if (speed_ < target_) speed_ = std::isinf(riseRate_) ? target_ : std::min(speed_ + riseRate_ * dt, target_);
  } else if (mode_ == kFalling) {
    const float next = std::isinf(fallRate_) ? -INFINITY : speed_ - fallRate_ * dt;
    if (next >= endSpeed_) {
      speed_ = next;
    } else {
      // Off before the call, so onEnd_ may start a new ramp. speed_ keeps its last value instead
      // of taking endSpeed_.
      mode_ = kOff;
      if (onEnd_) onEnd_();
    }
  }
}

void TPhTimeForce::Tick(float dt) {
  if (!active_) return;
  elapsed_ += dt;
  if (elapsed_ > limit_) {
    active_ = false;
    vector_ = {0, 0, 0};
  }
}

// ---------------------------------------------------------------- jets and rotation

void TRotateByJetComponent::SetInput(float yaw, float pitch) {
  yaw_ = yaw;
  pitch_ = pitch;
}

void TRotateByJetComponent::Tick(float dt) {
  dt_ = dt;
  // The input is seen across the ship's present axes, so a held input keeps meaning the
  // same turn however the ship lies by now.
  D3DVECTOR d{1, 0, 0}, s{0, 1, 0}, u{0, 0, 1};
  if (roll_) roll_->GetAxes(&d, &s, &u);
  const D3DVECTOR want = Add(Mul(u, yaw_), Mul(s, pitch_));
  const float len = Len(want);
  // Yaw and pitch both at 1 have length 1.41 but turn no harder than one alone. With no input
  // direction_ stays and the target is zero, so w_ dies away.
  intensity_ = std::min(len, 1.0f);
  if (len > 0.0f && std::isfinite(len)) direction_ = Mul(want, 1.0f / len);
  const D3DVECTOR target = Mul(direction_, intensity_ * power_);
  w_ = Add(w_, Mul(Sub(target, w_), Approach(dt, mass_)));
  // Read before its Tick, so the step that runs it out still gets the push.
  w_ = Add(w_, Mul(timed_.Value(), dt));
  timed_.Tick(dt);
}

// Uses the dt_ of the latest Tick, so Tick has to come first.
D3DVECTOR TRotateByJetComponent::Turn(const D3DVECTOR& v) const { return RotateAbout(v, w_, Len(w_) * dt_); }

TPlayerRotateComponent::TPlayerRotateComponent(IRollComponent* roll, MatrixClass* orientation,
                                               TShipPhysicParams* params)
    : roll_(roll),
      orientation_(orientation),
      params_(params),
      jet_(roll, params->MaxRotateVelocity, params->RotateMass) {}

void TPlayerRotateComponent::Tick(float dt) {
  D3DVECTOR u{0, 0, 1};
  roll_->GetAxes(nullptr, nullptr, &u);
  // The turn rate about the up axis as it stood before this step, since the jet ticks further
  // down.
  const float r = -Dot(jet_.AngularVelocity(), u);
  roll_->Tick(r, dt);
  D3DVECTOR x, y, z;
  orientation_->GetAxes(&x, &y, &z);
  jet_.Tick(dt);
  x = jet_.Turn(x);
  y = jet_.Turn(y);
  z = jet_.Turn(z);
  orientation_->SetAxes(&x, &y, &z);
}

bool TPlayerRotate180Control::Start(const D3DVECTOR& forward, float h, float v) {
  if (active_) return false;
  h = std::clamp(h, -1.0f, 1.0f);
  v = std::clamp(v, -1.0f, 1.0f);
  // With no input nothing here would turn the nose, and the control could stay active without end.
  if (h == 0.0f && v == 0.0f) {
    EngineError("TPlayerRotate180Control.CheckIntensity() : (c_HIntensity = 0) and (c_VIntensity = 0)", "mhl");
    return false;
  }
  startForward_ = Unit(forward);
  h_ = h;
  v_ = v;
  active_ = true;
  return true;
}

void TPlayerRotate180Control::Tick(float) {
  if (!active_) return;
  D3DVECTOR f;
  player_->GetForward(f);
  // A cosine of 0.3 is about 73 degrees: the input ends there, and the rotation still in the jets
  // dies away after it.
  if (Dot(Unit(f), startForward_) <= 0.3f) {
    active_ = false;
    if (onEnd_) onEnd_();
    player_->SetRotateInput(0, 0);
  } else {
    player_->SetRotateInput(h_, v_);
  }
}

// ---------------------------------------------------------------- the flight model

TPlayerPhysicComponent::TPlayerPhysicComponent(TRollComponent* roll, TShipPhysicParams* params,
                                               MatrixClass* orientation, IOwnerPhObj* owner)
    : velocity_(params),
      orientation_(orientation),
      params_(params),
      roll_(roll),
      owner_(owner),
      rotation_(roll, orientation, params),
      velocityJet_(roll, params->MaxRotateVelocity, params->RotateMass),
      turn_(this, [this] { turning_ = false; }) {
  inertia_.SetParams(80.0f, 0.0f, 20.0f);
}

HRESULT TPlayerPhysicComponent::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IPhPlayerPhysicComponent) {
    *out = static_cast<IPhPlayerPhysicComponent*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

void TPlayerPhysicComponent::Free() { TEngineObject::Free(); }

void TPlayerPhysicComponent::SetRotateInput(float yaw, float pitch) {
  rotation_.Jet().SetInput(yaw, pitch);
  velocityJet_.SetInput(yaw, pitch);
}

void TPlayerPhysicComponent::GetForward(D3DVECTOR& out) {
  out = {1, 0, 0};
  if (orientation_) orientation_->GetAxes(&out, nullptr, nullptr);
}

// The jets work from their own power_ and mass_, so changed params reach them by this call.
void TPlayerPhysicComponent::ReadRotationParams() {
  for (TRotateByJetComponent* jet : {&rotation_.Jet(), &velocityJet_}) {
    jet->SetPower(params_->MaxRotateVelocity);
    jet->SetMass(params_->RotateMass);
  }
}

void TPlayerPhysicComponent::Tick(float dt) {
  dt_ = dt;
  if (turning_) turn_.Tick(dt);
  rotation_.Tick(dt);
  velocity_.Tick(dt);
  velocityJet_.Tick(dt);
  // Only the direction is taken from the turned vector. At rest it is zero and SetDirection
  // ignores it, so the course holds.
  velocity_.SetDirection(velocityJet_.Turn(velocity_.Value()));
  StrafeStep();
  PositionStep();
  NoseStep();
}

void TPlayerPhysicComponent::StrafeStep() {
  D3DVECTOR s{0, 1, 0};
  roll_->GetAxes(nullptr, &s, nullptr);
  s = Unit(s);
  strafeValue_ += (strafeInput_ - strafeValue_) * Approach(dt_, 1.0f / 5.0f);
  const float speed = velocity_.Speed();
  strafeVelocity_ = Add(velocity_.Value(), Mul(s, speed * 0.5f * strafeValue_));
  float f = params_->MaxVelocity > 0.0f ? speed / params_->MaxVelocity : 1.0f;
  // At least 0.4, so a slow ship still banks: 20 of 100 gives 0.2 and is raised.
  f = std::clamp(f, 0.4f, 1.0f);
  // The ship banks into the strafe.
  roll_->Tick(f * strafeValue_ * params_->MaxRotateVelocity, dt_);
}

void TPlayerPhysicComponent::PositionStep() {
  D3DVECTOR m = Add(velocity_.Value(), strafeVelocity_);
  if (IsZero(m)) return;
  // Strafing bends the path without making it faster. At speed 100 with strafeValue_ at 1 the sum
  // is 200 ahead and 50 aside, about 14 degrees, yet the step is 100 times dt_.
  m = Mul(Unit(m), velocity_.Speed() * dt_);
  TDoubleVector3 p;
  owner_->GetPositionD(p);
  owner_->SetPositionD({p.x + double(m.x), p.y + double(m.y), p.z + double(m.z)});
}

void TPlayerPhysicComponent::NoseStep() {
  D3DVECTOR forward{1, 0, 0}, up{0, 0, 1};
  orientation_->GetAxes(&forward, nullptr, &up);
  // With no course there is nothing for the nose to follow.
  if (IsZero(velocity_.Value())) return;
  D3DVECTOR out;
  inertia_.CalcValue(forward, velocity_.Value(), dt_, out);
  orientation_->SetBasis(out, up);
}

// ---------------------------------------------------------------- with collision

TPlayerCollisionPhysicComponent::TPlayerCollisionPhysicComponent(IOwnerBRU* collision, TShipPhysicParams* params,
                                                                 MatrixClass* orientation, TPhVector* rotation,
                                                                 TPhVector* velocity, TRollComponent* roll,
                                                                 IOwnerPhObj* owner)
    : TPlayerPhysicComponent(roll, params, orientation, owner),
      ownerVelocity_(velocity),
      ownerRotation_(rotation),
      forsageRamp_([this] { forsage_ = false; }) {
  SetCollisionInfo(collision);
  ReadRotationParams();
}

HRESULT TPlayerCollisionPhysicComponent::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IPlayerPhysicController) {
    *out = static_cast<IPlayerPhysicController*>(this);
    return S_OK;
  }
  return TPlayerPhysicComponent::QueryInterface(iid, out);
}

void TPlayerCollisionPhysicComponent::SetCollisionInfo(IOwnerBRU* collision) {
  collisionInfo_ = collision;
  if (collision) collision_.Init(collision);
}

void TPlayerCollisionPhysicComponent::GetRotateInput(float& yaw, float& pitch) {
  rotation_.Jet().GetInput(yaw, pitch);
}

void TPlayerCollisionPhysicComponent::ForsageOn(float targetSpeed, float riseTime, float fallTime) {
  // The fall ends at MaxVelocity, where the ordinary speed control takes over again.
  forsageRamp_.Start(targetSpeed, riseTime, fallTime, params_->MaxVelocity, velocity_.Speed());
  forsage_ = true;
}

void TPlayerCollisionPhysicComponent::ForsageOff() {
  // forsage_ stays true through the fall; the ramp's callback clears it.
  if (forsage_) forsageRamp_.Fall();
}

void TPlayerCollisionPhysicComponent::Turn180(float h, float v) {
  if (turn_.Active()) return;
  D3DVECTOR forward;
  GetForward(forward);
  if (turn_.Start(forward, h, v)) turning_ = true;
}

bool TPlayerCollisionPhysicComponent::GetContactPoint(D3DVECTOR& out) const {
  if (!hadContact_) return false;
  out = lastContact_;
  return true;
}

void TPlayerCollisionPhysicComponent::Tick(float dt) {
  D3DVECTOR v{0, 0, 0}, w{0, 0, 0};
  if (ownerVelocity_) ownerVelocity_->GetValue(v);
  if (ownerRotation_) ownerRotation_->GetValue(w);
  velocity_.SetVector(v);
  rotation_.Jet().SetAngularVelocity(w);
  CollisionResponse();
  TPlayerPhysicComponent::Tick(dt);
  if (forsage_) {
    forsageRamp_.Tick(dt);
    // The base Tick draws the speed toward params_->Velocity, so the ramp's value goes in after
    // it.
    velocity_.SetSpeed(forsageRamp_.Speed());
  }
  if (ownerVelocity_) ownerVelocity_->SetValue(velocity_.Value());
  if (ownerRotation_) ownerRotation_->SetValue(rotation_.Jet().AngularVelocity());
}

void TPlayerCollisionPhysicComponent::CollisionResponse() {
  hadContact_ = false;
  if (!collisionInfo_ || IniParamInt(IniKey::useCollision, 0) != 1) return;
  collision_.Check();
  if (collision_.HasContact()) {
    D3DVECTOR n;
    collision_.GetNormal(n);
    collision_.GetContactPoint(lastContact_);
    hadContact_ = true;
    const D3DVECTOR vel = velocity_.Value();
    const float a = AngleBetween(vel, n);
    // An angle above 90 degrees to the normal is a course into it. At 135 the course turns by 45
    // and f is 0.5; head on, at 180, the cross product is zero, nothing turns, and f is 0.
    if (a > kHalfPi) {
      // Into the surface: the course is laid along it, and the speed kept by how glancing
      // the blow was (nothing head on, nearly all when grazing).
      velocity_.SetDirection(RotateAbout(vel, Cross(vel, n), a - kHalfPi));
      const float f = (kPiF - a) * 2.0f / kPiF;
      float base = velocity_.Speed();
      // Clearing forsage_ keeps Tick from putting the ramp's speed back over the slowed one. The
      // boost itself is not counted in the base.
      if (forsage_) {
        base = params_->MaxVelocity;
        forsage_ = false;
      }
      velocity_.SetSpeed(f * base);
    }
    TBaseRenderUnit* hit = nullptr;
    collision_.GetContactUnit(hit);
    TBaseRenderUnit* own = owner_ ? owner_->GetOwnerBRU() : nullptr;
    IGameCollisionEvent* ownEvent = own ? own->GetCollisionEvent() : nullptr;
    IGameCollisionEvent* theirs = hit ? hit->GetCollisionEvent() : nullptr;
    // Runs for any contact, even one moving apart; the other's event object must be in place
    // before the event fires.
    if (ownEvent && theirs) {
      ownEvent->SetEventData(theirs->GetEventObj());
      ownEvent->Event();
    }
  }
  // Done with or without a contact, so no candidates carry over to the next step.
  collision_.ClearCandidates();
}
