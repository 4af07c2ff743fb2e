/*
 * Implements the vector, target and timer objects that the physics shares. Every change to a
 * vector ends in SetValue, which keeps the value, length, direction and previous value in
 * agreement; the Out variants only compute. The two target objects hold pointers to things that
 * may end first, so both listen for the message that a sender no longer exists and drop the
 * pointer then. The move point and the timer report their end through a plain function pointer,
 * called as their last act.
 */
#include "physics/PhVector.h"

#include <algorithm>
#include <cmath>

#include "core/EngineError.h"
#include "core/EngineMath.h"
#include "physics/BaseAIUnit.h"
#include "scene/BaseRenderUnit.h"
#include "scene/DynamicPosition.h"

// ---------------------------------------------------------------------------------------
// TPhVector

HRESULT TPhVector::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IPhVector) {
    *out = static_cast<IPhVector*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

// A nil vector object reads as zero: AddI then keeps the value, SetValueI clears it and SetDirI
// does nothing. The result is a copy, so a vector may be given itself as the argument.
D3DVECTOR TPhVector::ValueOf(IPhVector* i) {
  D3DVECTOR v{0, 0, 0};
  if (i) i->GetValue(v);
  return v;
}

void TPhVector::GetNegValue(D3DVECTOR& out) { out = {-value_.x, -value_.y, -value_.z}; }

// The old value and length must be saved before they are overwritten. Each call is one step of
// history, so setting the same value twice makes the previous value equal to the current one. (3,
// 0, 4) gives length 5 and direction (0.6, 0, 0.8); a length too short for a direction is still
// stored as it is.
void TPhVector::SetValue(const D3DVECTOR& v) {
  prevValue_ = value_;
  prevLength_ = length_;
  value_ = v;
  length_ = VectorLength(value_);
  if (length_ > kPhVectorMinLength)
    VectorScale(value_, dir_, 1.0f / length_);
  else
    dir_ = {0, 0, 0};
}

// Without a usable direction neither v nor this vector changes, and no history step is made. With
// value (0, 0, 5) and v (0, 2, 0), v becomes (0, 1, 0) and the value (0, 5, 0). A vector of length
// 0 stays zero and does not remember the direction.
void TPhVector::SetDir(D3DVECTOR& v) {
  const float len = VectorLength(v);
  if (!(len > kPhVectorMinLength)) return;
  VectorScale(v, v, 1.0f / len);
  D3DVECTOR turned;
  VectorScale(v, turned, length_);
  SetValue(turned);
}

void TPhVector::SetValueI(IPhVector* i) { SetValue(ValueOf(i)); }
void TPhVector::SetDirI(IPhVector* i) {
  D3DVECTOR v = ValueOf(i);
  SetDir(v);
}

// Works from the stored direction, so a vector without one becomes zero whatever s is. A negative
// s turns it round: direction (0, 1, 0) with -3 gives (0, -3, 0), and the stored length is 3.
void TPhVector::SetLength(float s) {
  D3DVECTOR v;
  VectorScale(dir_, v, s);
  SetValue(v);
}

// The result goes to the caller's out and is then stored from there; Sub, Cross, Scale and Rotate
// follow the same pattern.
void TPhVector::Add(const D3DVECTOR& v, D3DVECTOR& out) {
  SumOut(v, out);
  SetValue(out);
}
void TPhVector::Sub(const D3DVECTOR& v, D3DVECTOR& out) {
  DiffOut(v, out);
  SetValue(out);
}
void TPhVector::Cross(const D3DVECTOR& v, D3DVECTOR& out) {
  CrossOut(v, out);
  SetValue(out);
}
void TPhVector::AddI(IPhVector* i, D3DVECTOR& out) { Add(ValueOf(i), out); }
void TPhVector::SubI(IPhVector* i, D3DVECTOR& out) { Sub(ValueOf(i), out); }
void TPhVector::CrossI(IPhVector* i, D3DVECTOR& out) { Cross(ValueOf(i), out); }
void TPhVector::Scale(D3DVECTOR& out, float s) {
  ScaleOut(out, s);
  SetValue(out);
}
void TPhVector::Rotate(const D3DVECTOR& axis, D3DVECTOR& out, float angle) {
  RotateOut(axis, out, angle);
  SetValue(out);
}
void TPhVector::RotateI(IPhVector* axis, D3DVECTOR& out, float angle) { Rotate(ValueOf(axis), out, angle); }

void TPhVector::SumOut(const D3DVECTOR& v, D3DVECTOR& out) { VectorAdd(value_, v, out); }
void TPhVector::DiffOut(const D3DVECTOR& v, D3DVECTOR& out) { VectorSub(value_, v, out); }
void TPhVector::CrossOut(const D3DVECTOR& v, D3DVECTOR& out) { VectorCross(value_, v, out); }
float TPhVector::Dot(const D3DVECTOR& v) { return VectorDot(value_, v); }
void TPhVector::SumOutI(IPhVector* i, D3DVECTOR& out) { SumOut(ValueOf(i), out); }
void TPhVector::DiffOutI(IPhVector* i, D3DVECTOR& out) { DiffOut(ValueOf(i), out); }
void TPhVector::CrossOutI(IPhVector* i, D3DVECTOR& out) { CrossOut(ValueOf(i), out); }
float TPhVector::DotI(IPhVector* i) { return Dot(ValueOf(i)); }
void TPhVector::ScaleOut(D3DVECTOR& out, float s) { VectorScale(value_, out, s); }

// Rounding can push the cosine of parallel vectors just past 1, where acos gives NaN; the clamp
// prevents that. The angle is in radians, from 0 to pi.
float TPhVector::AngleTo(const D3DVECTOR& v) { return std::acos(std::clamp(CosAngleTo(v), -1.0f, 1.0f)); }
float TPhVector::CosAngleTo(const D3DVECTOR& v) { return VecCosAngle(value_, v); }
void TPhVector::RotateOut(const D3DVECTOR& axis, D3DVECTOR& out, float angle) {
  VecRotateAroundAxis(value_, axis, out, angle);
}
float TPhVector::AngleToI(IPhVector* i) { return AngleTo(ValueOf(i)); }
float TPhVector::CosAngleToI(IPhVector* i) { return CosAngleTo(ValueOf(i)); }
void TPhVector::RotateOutI(IPhVector* axis, D3DVECTOR& out, float angle) { RotateOut(ValueOf(axis), out, angle); }

// The argument is the member that SetValue rewrites, which works because value_ is copied from it
// first. A vector without a direction becomes zero.
void TPhVector::Normalize() { SetValue(dir_); }
void TPhVector::Negate() { SetValue({-value_.x, -value_.y, -value_.z}); }

// ---------------------------------------------------------------------------------------
// TPhMovePoint

TPhMovePoint::TPhMovePoint(BaseAIUnitClass* owner, TPhAction lost, void* lostData)
    : lost_(lost), lostData_(lostData), owner_(owner) {}

TPhMovePoint* TPhMovePoint::Create() {
  EngineError("TPhMovePoint.Create();", "mhl");
  return nullptr;
}

void TPhMovePoint::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  try {
    // Compared through GetSelf because the sender arrives as an interface pointer, which need not
    // equal the unit's own address. It is settled before target_ is cleared, since both later
    // steps depend on it.
    const bool lost = code == EM_SENDER_IS_NO_LONGER_EXISTS && target_ && sender && sender->GetSelf() == target_;
    // The point keeps the position last read from the unit.
    if (lost) target_ = nullptr;
    TEngineObject::Message(sender, code, param);
    // Last: the action may end this move point's owner, and with it the move point.
    if (lost && lost_) lost_(lostData_, 0.0f);
  } catch (...) {
    EngineError("TPhMovePoint.Message AV", "mhl");
  }
}

void TPhMovePoint::Free() {
  ClearTarget();
  TEngineObject::Free();
}

// Nil just ends the following. The point then holds the position from the last GetPoint call, not
// the unit's position at this moment.
void TPhMovePoint::SetTarget(TBaseRenderUnit* unit) {
  ClearTarget();
  if (!unit) return;
  target_ = unit;
  Link(unit);
}

// target_ is cleared before the links are cut, so a message that arrives meanwhile matches no
// target and cannot run the lost action. Each direction of the link is checked and removed
// separately.
void TPhMovePoint::ClearTarget() {
  if (!target_) return;
  TBaseRenderUnit* old = target_;
  target_ = nullptr;
  if (IsSubscriber(old)) RemoveSubscriber(old);
  if (old->IsSubscriber(this)) old->RemoveSubscriber(this);
}

bool TPhMovePoint::GetTargetBRU(TBaseRenderUnit*& out) const {
  out = target_;
  return target_ != nullptr;
}

// The target has to go first, or the next GetPoint would overwrite the point with the unit's
// position.
void TPhMovePoint::SetPoint(const D3DVECTOR& v) {
  ClearTarget();
  point_ = v;
}

// Reading also refreshes the stored point, which is what remains once the unit is gone; it is
// therefore as old as the last call here.
void TPhMovePoint::GetPoint(D3DVECTOR& out) {
  if (target_) point_ = target_->GetPosition();
  out = point_;
}

bool TPhMovePoint::GetBPU(BaseAIUnitClass*& out) const {
  out = nullptr;
  return target_ && target_->GetBPU(out) && out;
}

// On false the outputs are left as the caller had them.
bool TPhMovePoint::GetVelocity(D3DVECTOR* value, D3DVECTOR* dir, float* speed) {
  BaseAIUnitClass* bpu = nullptr;
  if (!GetBPU(bpu)) return false;
  bpu->GetVelocity(value, dir, speed);
  return true;
}

void TPhMovePoint::GetTargetAxes(D3DVECTOR& forward, D3DVECTOR& side, D3DVECTOR& up) {
  BaseAIUnitClass* bpu = nullptr;
  if (GetBPU(bpu)) {
    bpu->GetAxes(&forward, &side, &up);
    return;
  }
  forward = {1, 0, 0};
  side = {0, 1, 0};
  up = {0, 0, 1};
}

void TPhMovePoint::GetTargetMatrix(D3DMATRIX& out) {
  BaseAIUnitClass* bpu = nullptr;
  if (GetBPU(bpu)) {
    bpu->GetRollMatrix(out);
    return;
  }
  D3DXMatrixIdentity(&out);
}

// There are three outcomes: true with a formation point from the target's physics unit, false with
// the plain position of a target that has none, and false with out untouched when there is no
// target. HasTarget tells the last two apart.
bool TPhMovePoint::GetFollowPoint(D3DVECTOR& out) {
  if (!target_) return false;
  BaseAIUnitClass* bpu = nullptr;
  if (GetBPU(bpu)) {
    bpu->GetFormationPoint(owner_, out);
    return true;
  }
  out = target_->GetPosition();
  return false;
}

// ---------------------------------------------------------------------------------------
// TPhDynamicTargetObj

HRESULT TPhDynamicTargetObj::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IDynamicTargetObj) {
    *out = static_cast<IDynamicTargetObj*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

// The position was obtained through the wrapper, so it is dropped first. wrapper_ is cleared
// before Free, so a message sent during it finds nothing left to match.
void TPhDynamicTargetObj::Forget() {
  target_ = nullptr;
  if (wrapper_) {
    DynamicTargetBRUClass* old = wrapper_;
    wrapper_ = nullptr;
    old->Free();
  }
}

void TPhDynamicTargetObj::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  if (code == EM_SENDER_IS_NO_LONGER_EXISTS) {
    // The position or its wrapper ended on its own: neither may be used again.
    ClearIntfIfSame(sender, target_);
    if (wrapper_ && sender && sender->GetSelf() == wrapper_) wrapper_ = nullptr;
  }
  TEngineObject::Message(sender, code, param);
}

void TPhDynamicTargetObj::Free() {
  Forget();
  TEngineObject::Free();
}

void TPhDynamicTargetObj::SetTarget(TBaseRenderUnit* unit) {
  Forget();
  wrapper_ = new DynamicTargetBRUClass(this);
  // Both a true result and a non-null position are required. After a failure the wrapper stays
  // held until the next SetTarget or Free ends it.
  if (!wrapper_->GetIDynamicTargetPositionInterface(target_, this, "", unit) || !target_) {
    target_ = nullptr;
    EngineError("TPhDynamicTargetObj.SetTarget : not dtc.GetIDynamicTargetPositionInterface", "mhl");
  }
}

void TPhDynamicTargetObj::GetPos(D3DVECTOR& out) {
  if (!target_) {
    EngineError("TPhDynamicTargetObj.GetPos: c_ITarget = nil", "mhl");
    return;
  }
  target_->GetPosition(out);
}

// A bound target whose unit or physics unit is absent gives nil without an error; only a missing
// binding is reported.
void TPhDynamicTargetObj::GetVelocityVector(IPhVector*& out) {
  out = nullptr;
  if (!target_) {
    EngineError("TPhDynamicTargetObj.GetVelocity: c_ITarget = nil", "mhl");
    return;
  }
  TBaseRenderUnit* unit = nullptr;
  BaseAIUnitClass* bpu = nullptr;
  if (target_->GetTarget(unit) && unit && unit->GetBPU(bpu) && bpu) out = bpu->GetVelocityIntf();
}

void TPhDynamicTargetObj::GetVelocity(D3DVECTOR& out) {
  if (!target_) {
    EngineError("TPhDynamicTargetObj.GetVelocity: c_ITarget = nil", "mhl");
    return;
  }
  target_->GetVelocity(out);
}

// ---------------------------------------------------------------------------------------
// TPhTimer

void TPhTimer::SetLimit(float s) {
  // The sign is ignored, so -2 means 2. The reset also stops the timer, so Start must follow every
  // SetLimit.
  limit_ = std::fabs(s);
  Reset();
}

void TPhTimer::Reset() {
  elapsed_ = 0.0f;
  stopped_ = true;
}

void TPhTimer::Tick(float dt) {
  if (stopped_) return;
  elapsed_ += dt;
  // With limit 2, elapsed 1.9 and a tick of 0.25, the sum 2.15 passes the limit: the overshoot is
  // 0.15 and elapsed is held at 2, so Fraction gives 1. A limit of 0 ends on the first tick after
  // Start.
  if (elapsed_ < limit_) return;
  const float overshoot = elapsed_ - limit_;
  elapsed_ = limit_;
  stopped_ = true;
  // Called after the state is final, so the action may set a new limit and start the timer again
  // without being overwritten. Start alone, without Reset, would end again on the next tick.
  if (end_) end_(endData_, overshoot);
}

void ProjectOnPlane(const D3DVECTOR& v, const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out) {
  ProjectOntoPlane(v, a, b, out);
}
