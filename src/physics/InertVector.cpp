/*
 * Turns one direction toward another through a stored momentum, whose direction is the turning
 * axis and whose length is the turn rate. CalcValue adds to it, caps it, turns by it and then
 * fades it, so one instance serves one moving direction, with one call per step and Reset before a
 * new motion.
 */
#include "physics/InertVector.h"

#include <algorithm>
#include <cmath>

#include "core/CoreHelpers.h"
#include "core/EngineError.h"
#include "core/EngineMath.h"
#include "core/VectorOps.h"

using namespace vecops;

TInertVector::TInertVector() : deadAngle_(DegToRad(180.0f)), secondAngle_(DegToRad(90.0f)) { (void)secondAngle_; }

void TInertVector::SetParams(float gain, float speedCap, float fading) {
  gain_ = gain;
  speedCap_ = speedCap;
  fading_ = fading;
}

void TInertVector::CalcValue(const D3DVECTOR& current, const D3DVECTOR& target, float dt, D3DVECTOR& out) {
  const float n = Len(current);
  const D3DVECTOR c = Unit(current), t = Unit(target);
  D3DVECTOR axis = Cross(c, t);
  if (!IsZero(axis)) axis = Unit(axis);
  const float a = std::acos(std::clamp(Dot(c, t), -1.0f, 1.0f));
  // With 60 degrees to go, gain 80 and dt 0.01 the momentum grows by 0.5 * 80 * 0.01 = 0.4.
  const float k = a < deadAngle_ ? std::sin(a / 2) : 0.0f;
  momentum_ = Add(momentum_, Mul(axis, k * gain_ * dt));
  const float m = Len(momentum_);
  if (speedCap_ > 0 && m > speedCap_) momentum_ = Mul(momentum_, speedCap_ / m);
  D3DVECTOR turned = c;
  const float rate = Len(momentum_);
  // VecRotateAroundAxis turns the other way about the axis: the negative angle goes toward t.
  if (rate > 0) VecRotateAroundAxis(c, Unit(momentum_), turned, -rate * dt);
  out = Mul(Unit(turned), n);
  // A zero `current` also ends here. `out` is already overwritten, so it must not be the same
  // object as `current`.
  if (IsZero(out) || !std::isfinite(out.x + out.y + out.z)) {
    EngineError("TInertVector.CalcValue : result = 0", "mhl");
    out = current;
  }
  momentum_ = Mul(momentum_, 1.0f - dt * fading_);
}
