/*
 * Places the camera from a flying ship's axes, speed and rotation each time Step runs on an active
 * view. Start puts the ship and units under a TCameraWatch; Stop drops them, and OnLost clears a
 * vanished ship first so that Stop does not call into it. The cockpit's PositionStep has to run
 * before its LookStep, which reads the direction and up vector back from the camera and turns that
 * direction. Both views keep smoothed values from one step to the next, and Stop sets them to
 * zero.
 */
#include "physics/CameraViewComponents.h"

#include <algorithm>
#include <cmath>

#include "core/EngineMath.h"
#include "core/VectorOps.h"
#include "physics/BaseAIUnit.h"
#include "physics/CameraClass.h"
#include "physics/CameraWatch.h"
#include "physics/PhVector.h"
#include "scene/BaseRenderUnit.h"

using namespace vecops;

namespace {

// One step of a look angle toward its target: never past it.
float Approach(float current, float target, float factor) {
  const float diff = target - current;
  float step = diff * factor;
  // From 0 toward 10 a factor of 1.5 would give a step of 15; it is cut to 10.
  if (std::fabs(step) > std::fabs(diff)) step = diff;
  return current + step;
}

D3DVECTOR VectorOf(IPhVector* v) {
  D3DVECTOR out{0, 0, 0};
  if (v) v->GetValue(out);
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Cockpit

TCockpitComponent::TCockpitComponent(ICameraPosition* camera, const TCockpitLookLimits& limits)
    : camera_(camera), limits_(limits) {}

TCockpitComponent::~TCockpitComponent() {
  Stop();
  if (watch_) watch_->Free();
}

void TCockpitComponent::OnLost(void* self, TEngineObject* gone) {
  auto* c = static_cast<TCockpitComponent*>(self);
  // A ship going away may not be touched any more; a lost eye still gives the ship its
  // full roll back.
  if (c->ship_ && c->ship_->GetSelf() == gone) c->ship_ = nullptr;
  c->Stop();
  if (c->lost_) c->lost_(c->lostOwner_);
}

void TCockpitComponent::Start(IPhObjInfo* ship, TBaseRenderUnit* eyeUnit, TBaseRenderUnit* dirUnit, float lateral,
                              float forward) {
  TCameraWatch::Ensure(watch_, &TCockpitComponent::OnLost, this)->ForgetAll();
  ship_ = ship;
  eyeUnit_ = eyeUnit;
  dirUnit_ = dirUnit;
  lateral_ = lateral;
  forward_ = forward;
  ratio_ = 0;
  active_ = true;
  if (ship_) watch_->Watch(ship_);
  if (eyeUnit_) watch_->Watch(eyeUnit_);
  if (dirUnit_) watch_->Watch(dirUnit_);
  if (ship_) ship_->SetFullRoll(false);
}

void TCockpitComponent::Stop() {
  // Has to come before ship_ is cleared; a second Stop finds null and does nothing to the ship.
  if (ship_) ship_->SetFullRoll(true);
  if (watch_) watch_->ForgetAll();
  ship_ = nullptr;
  eyeUnit_ = dirUnit_ = nullptr;
  lateral_ = forward_ = ratio_ = 0;
  active_ = false;
  pitch_ = targetPitch_ = yaw_ = targetYaw_ = 0;
}

// These set the target only; LookStep moves the angle to it. Up and right are positive. With
// limits_.up at 0.5, k = 0.5 gives 0.25 and k = 3 gives 0.5.
void TCockpitComponent::LookUp(float k) { targetPitch_ = std::clamp(k, 0.0f, 1.0f) * limits_.up; }
void TCockpitComponent::LookDown(float k) { targetPitch_ = -std::clamp(k, 0.0f, 1.0f) * limits_.down; }
void TCockpitComponent::LookLeft(float k) { targetYaw_ = -std::clamp(k, 0.0f, 1.0f) * limits_.left; }
void TCockpitComponent::LookRight(float k) { targetYaw_ = std::clamp(k, 0.0f, 1.0f) * limits_.right; }

void TCockpitComponent::Step(float s) {
  step_ = s;
  if (!active_ || !ship_) return;
  PositionStep();
  LookStep();
}

void TCockpitComponent::PositionStep() {
  TShipPhysicParams params;
  ship_->GetPhysicParams(params);
  const float limit = ship_->IsForsage() ? ship_->GetForsageVelocity() : params.MaxVelocity;
  // The actual speed is held against the one set: 120 with 100 set and a limit of 200 gives r =
  // 0.1, and a ship still below its set speed gives a negative r.
  const D3DVECTOR velocity = VectorOf(ship_->GetVelocityVector());
  // A ship without a top speed or turn rate adds nothing for it (no division by zero).
  const float r = limit != 0 ? (Len(velocity) - params.Velocity) / limit : 0.0f;
  D3DVECTOR F{1, 0, 0}, U{0, 0, 1};
  ship_->GetAxes(&F, nullptr, &U);
  camera_->SetDir(Mul(F, 100));
  F = Unit(F);
  const D3DVECTOR w = VectorOf(ship_->GetRotationVector());
  const float turn = params.MaxRotateVelocity != 0 ? Len(w) / params.MaxRotateVelocity : 0.0f;
  // The cross product points where the nose swings. Its length already holds the turn rate, so
  // with turn as a factor the shift grows with the square of it.
  const D3DVECTOR lateral = Mul(Cross(w, F), lateral_ * turn);
  ratio_ += (r - ratio_) * 2 * step_;
  const D3DVECTOR forward = Mul(F, ratio_ * forward_);
  const D3DVECTOR eye = eyeUnit_ ? eyeUnit_->GetPosition() : D3DVECTOR{0, 0, 0};
  camera_->SetPos(Add(Add(eye, lateral), forward));
  camera_->SetUp(U);
}

void TCockpitComponent::LookStep() {
  D3DVECTOR D, U;
  camera_->GetDir(D);
  camera_->GetUp(U);
  // Taken before the yaw, so the pitch turns about the ship's own side axis however far the look
  // is turned.
  const D3DVECTOR S = Cross(U, D);
  const float factor = step_ * limits_.speed;
  yaw_ = Approach(yaw_, targetYaw_, factor);
  pitch_ = Approach(pitch_, targetPitch_, factor);
  D3DVECTOR turned = D;
  // Yaw comes first and its result goes into the pitch; a zero axis gives no turn.
  if (!IsZero(U)) VecRotateAroundAxis(D, Unit(U), turned, yaw_);
  D = turned;
  if (!IsZero(S)) VecRotateAroundAxis(D, Unit(S), turned, pitch_);
  camera_->SetDir(turned);
}

// ---------------------------------------------------------------------------------------
// Chase (align to the ship's orientation)

TFlyComponent2::TFlyComponent2(ICameraPosition* camera)
    : camera_(camera) {}

TFlyComponent2::~TFlyComponent2() {
  Stop();
  if (watch_) watch_->Free();
}

void TFlyComponent2::OnLost(void* self, TEngineObject* gone) {
  auto* c = static_cast<TFlyComponent2*>(self);
  if (c->ship_ && c->ship_->GetSelf() == gone) c->ship_ = nullptr;
  c->Stop();
}

void TFlyComponent2::Start(IPhObjInfo* ship, TBaseRenderUnit* helper, float lag) {
  TCameraWatch::Ensure(watch_, &TFlyComponent2::OnLost, this)->ForgetAll();
  ship_ = ship;
  helper_ = helper;
  lag_ = lag;
  active_ = true;
  if (ship_) {
    watch_->Watch(ship_);
    ship_->SetFullRoll(true);
  }
  if (helper_) watch_->Watch(helper_);
}

void TFlyComponent2::Stop() {
  if (ship_) ship_->SetFullRoll(true);
  if (watch_) watch_->ForgetAll();
  ship_ = nullptr;
  helper_ = nullptr;
  vertical_ = lateral_ = 0;
  active_ = false;
}

void TFlyComponent2::Step(float s) {
  step_ = s;
  if (!active_ || !ship_) return;
  D3DVECTOR X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};
  ship_->GetAxes(&X, &Y, &Z);
  camera_->SetDir(Mul(X, 100));
  X = Unit(X), Y = Unit(Y), Z = Unit(Z);
  // With a positive lag_ the eye moves against the swing of the nose: a rotation of +1 about Z
  // carries X toward Y, makes a1 = -1 and shifts the eye toward -Y.
  const D3DVECTOR b = Mul(VectorOf(ship_->GetRotationVector()), -1);
  const float a1 = Dot(Z, b), a2 = -Dot(Y, b);
  vertical_ += (a1 - vertical_) * 2 * step_;
  lateral_ += (a2 - lateral_) * 2 * step_;
  // vertical_ runs along Y and lateral_ along Z.
  const D3DVECTOR lag = Mul(Add(Mul(Y, vertical_), Mul(Z, lateral_)), lag_);
  D3DVECTOR p;
  ship_->GetPosition(p);
  // 150 back and 1 forward leave the eye 149 behind the ship and 40 above it, before the lag.
  p = Add(Add(Add(Sub(p, Mul(X, 150)), Mul(Z, 40)), lag), X);
  camera_->SetPos(p);
  camera_->SetUp(Z);
}
