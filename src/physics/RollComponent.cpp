/*
 * Banks a unit in proportion to its turn rate while keeping a second frame free of that bank. Each
 * Tick takes the forward axis from the orientation, carries the reference up along with it into
 * rollMatrix_, then moves rollAngle_ by a damped spring and writes the banked frame back. The bank
 * never enters referenceUp_, so it cannot build up there from step to step.
 */
#include "physics/RollComponent.h"

#include <algorithm>
#include <cmath>

#include "physics/BaseAIUnit.h"

namespace {

D3DVECTOR Unit(const D3DVECTOR& v) {
  D3DVECTOR out = v;
  VecNormalize(out);
  return out;
}

D3DVECTOR CrossOf(const D3DVECTOR& a, const D3DVECTOR& b) {
  D3DVECTOR out;
  VectorCross(a, b, out);
  return out;
}

}  // namespace

TRollComponent::TRollComponent(MatrixClass* orientation, TShipPhysicParams* params)
    : rollMatrix_(MatrixClass::Create()), orientation_(orientation), params_(params) {
  (void)secondRate_;
}

HRESULT TRollComponent::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IRollComponent) {
    *out = static_cast<IRollComponent*>(this);
    return S_OK;
  }
  if (out && iid == IID_IRollMatrix) {
    *out = static_cast<IRollMatrix*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

void TRollComponent::Free() {
  if (rollMatrix_) {
    rollMatrix_->Free();
    rollMatrix_ = nullptr;
  }
  TEngineObject::Free();
}

// The reference up and the commanded roll are kept; only the bank's motion starts over.
void TRollComponent::Reset() {
  dt_ = 0.0f;
  rollVelocity_ = 0.0f;
  rollAngle_ = 0.0f;
}

void TRollComponent::RollLeft(float x) { targetInput_ = x == 0.0f ? fullInputRate_ : x * fullInputRate_; }
void TRollComponent::RollRight(float x) { targetInput_ = -(x == 0.0f ? fullInputRate_ : x * fullInputRate_); }

D3DVECTOR TRollComponent::UpdateReference(const D3DVECTOR& d) {
  // Relies on Tick having set dt_ first. At dt 0.1 the input closes a tenth of its gap to the
  // target.
  rollInput_ += (targetInput_ - rollInput_) * dt_;
  // Crossing twice removes the part of the old up that lies along the new forward axis.
  const D3DVECTOR side = Unit(CrossOf(referenceUp_, d));
  const D3DVECTOR u0 = Unit(CrossOf(d, side));
  // The world up seen across the forward axis: where level is.
  const D3DVECTOR level = CrossOf(d, CrossOf(D3DVECTOR{0, 0, 1}, d));
  float turn;
  if (npcMode_) {
    const float g = VecAngleBetween(u0, level);
    const D3DVECTOR across = CrossOf(level, u0);
    float sgn = 0.0f;
    if (across.x != 0.0f || across.y != 0.0f || across.z != 0.0f) {
      const float s = VectorDot(d, Unit(across));
      sgn = s > 0.0f ? 1.0f : (s < 0.0f ? -1.0f : 0.0f);
    }
    // The step is proportional to the angle: 0.5 radians off level at dt 0.02 gives 0.01.
    turn = dt_ * g * sgn;
  } else {
    turn = rollInput_ * dt_;
  }
  D3DVECTOR up;
  VecRotateAroundAxis(u0, d, up, turn);
  referenceUp_ = Unit(up);
  rollMatrix_->SetBasis(d, referenceUp_);
  return referenceUp_;
}

void TRollComponent::Tick(float turnRate, float dt) {
  dt_ = dt;
  const float m = fullRoll_ ? params_->MaxRollAngle : params_->MaxRollAngle / 3.0f;
  D3DVECTOR d;
  orientation_->GetAxes(&d, nullptr, nullptr);
  const D3DVECTOR u0 = UpdateReference(d);
  // Without a turn-rate limit there is no measure of the turn: no bank then.
  float bank = 0.0f;
  if (params_->MaxRotateVelocity != 0.0f) {
    bank = turnRate / params_->MaxRotateVelocity * m;
    if (!std::isfinite(bank)) bank = 0.0f;
    // std::clamp needs its lower bound not above the upper one, hence the absolute values.
    bank = std::clamp(bank, -std::fabs(m), std::fabs(m));
  }
  rollVelocity_ += (bank - rollAngle_) * params_->RollForceMultiply * dt;
  const float a = rollAngle_ + rollVelocity_ * dt;
  const float fading = fullRoll_ ? params_->RollFading : 5.0f;
  rollVelocity_ = (1.0f - fading * dt) * rollVelocity_;
  rollAngle_ = a;
  D3DVECTOR banked;
  VecRotateAroundAxis(u0, d, banked, a);
  D3DMATRIX m4 = orientation_->Matrix();
  TeskMatrixGetBasisForDirVect(d, banked, m4);
  orientation_->SetMatrix(m4);
}
