/*
 * Places and turns the camera for a scripted shot. SetCutSceneParams turns the parameters into
 * offsets, a starting frame_ and a running timer, and Tick then uses them. Each tick finds the eye
 * base and the look point, brings frame_ up to date from them, advances the timer and sends
 * position, view and up to the camera. The offsets are kept in the axes of frame_, whose rows 0
 * and 2 serve as forward and up, so they swing with the objects. Some modes build the new frame_
 * from the last one, so it must survive between ticks.
 */
#include "physics/CutSceneComponent.h"

#include <cmath>

#include "core/CoreHelpers.h"
#include "core/EngineError.h"
#include "core/EngineMath.h"
#include "core/VectorOps.h"
#include "physics/CameraClass.h"
#include "scene/BaseRenderUnit.h"

using namespace vecops;

namespace {

// Rebuilds the axes of m and then puts the old translation back, so turning a frame does not move
// it.
void Basis(D3DMATRIX& m, const D3DVECTOR& dir, const D3DVECTOR& up) {
  D3DVECTOR t;
  MatrixGetTranslation(m, t);
  TeskMatrixGetBasisForDirVect(dir, up, m);
  MatrixSetTranslation(m, t);
}

D3DVECTOR Axis(const D3DMATRIX& m, int row) { return {m.m[row][0], m.m[row][1], m.m[row][2]}; }

}  // namespace

TCutSceneComponent::TCutSceneComponent(ICameraPosition* camera)
    : timer_(&TCutSceneComponent::OnTimerEnd, this),
      camera_(camera) {
  D3DXMatrixIdentity(&frame_);
}

TCutSceneComponent::~TCutSceneComponent() {
  if (first_) first_->Free();
  if (second_) second_->Free();
}

// done_ is cleared before the call, so a shot started from inside OnCameraDone keeps its own done
// object and the old one is not told twice.
void TCutSceneComponent::OnTimerEnd(void* self, float) {
  auto* c = static_cast<TCutSceneComponent*>(self);
  c->running_ = false;
  ICameraDone* done = c->done_;
  c->done_ = nullptr;
  if (done) done->OnCameraDone();
}

D3DVECTOR TCutSceneComponent::Carried(const D3DVECTOR& v) const {
  D3DVECTOR out;
  VecTransform(out, v, frame_);
  return out;
}

D3DVECTOR TCutSceneComponent::Middle() {
  D3DVECTOR a, b;
  first_->GetPoint(a);
  second_->GetPoint(b);
  return Mul(Add(a, b), 0.5f);
}

void TCutSceneComponent::SetCutSceneParams(ICameraDone* done, const std::vector<TBaseRenderUnit*>& units,
                                           const TCutSceneParams& p) {
  screenShare_ = 0;
  done_ = done;
  if (units.empty()) {
    EngineError("TCutSceneComponent.SetCutSceneParams : BRUList.Count = 0", "mhl");
    return;
  }
  flags_ = p.flags;
  // Made on first use: a camera may be a static of a program, built before the object table.
  if (!first_) first_ = TPhMovePoint::Init(nullptr, nullptr, nullptr);
  if (!second_) second_ = TPhMovePoint::Init(nullptr, nullptr, nullptr);
  TBaseRenderUnit* main = nullptr;
  // r1 scales the start offset and r2 the end offset. Without nearBasisAuto both become 1:
  // nearFromDist 3 on an object of radius 40 starts 120 units out with it, 3 units out without.
  float r1 = 0, r2 = 0;
  if (flags_ & CUT_MOVE_TO_OBJ) {
    main = units[0];
    r1 = main->GetRadiusSingle();
    if (!p.aim) {
      EngineError("TCutSceneComponent.SetCutSceneParams : Mode = CA_CUTMODE_MOVETOOBJ, but AIMObj = nil", "mhl");
      return;
    }
    r2 = p.aim->GetRadiusSingle();
  } else if (units.size() == 1) {
    main = units[0];
    r1 = r2 = main->GetRadiusSingle();
  } else {
    auto position = [](TBaseRenderUnit* u) { return u->GetPosition(); };
    D3DVECTOR centre;
    CalcBRUGroupCenter(centre, units, position);
    const int nearest = CalcNearestBRU(centre, units, position, &r1);
    main = units[size_t(nearest < 0 ? 0 : nearest)];
    r2 = r1;
  }
  if (!p.nearBasisAuto) r1 = r2 = 1;
  first_->SetTarget(main);
  const float rf = p.farBasisAuto && p.aim ? p.aim->GetRadiusSingle() : 1.0f;
  if (flags_ & CUT_MOVE_WITH)
    second_->SetTarget(main);
  else if (p.aim)
    second_->SetTarget(p.aim);
  else
    second_->ClearTarget();
  D3DXMatrixIdentity(&frame_);
  D3DVECTOR path{0, 0, 0};
  // This shot has no path. nearFrom_ is only a unit direction square to the line between the
  // objects, and Tick works out the distance. An angle of 0 points it along the frame's up, 90
  // sideways.
  if (flags_ & CUT_LOOK_MIDDLE) {
    D3DVECTOR a;
    first_->GetPoint(a);
    const D3DVECTOR q = Unit(Sub(Middle(), a));
    D3DVECTOR f1, s1, u1, f2, s2, u2;
    first_->GetTargetAxes(f1, s1, u1);
    second_->GetTargetAxes(f2, s2, u2);
    D3DVECTOR up = Add(u1, u2);
    up = IsZero(up) ? u1 : Unit(up);
    Basis(frame_, q, up);
    VecRotateAroundAxis({0, 0, 1}, {1, 0, 0}, nearFrom_, DegToRad(p.angle));
    screenShare_ = p.screenShare;
  } else {
    nearFrom_ = Mul(Unit(p.nearFrom), p.nearFromDist * r1);
    nearTo_ = Mul(Unit(p.nearTo), p.nearToDist * r2);
    path = Sub(nearTo_, nearFrom_);
  }
  if (flags_ & (CUT_MOVE_WITH | CUT_LOOK_SECOND)) {
    const float a = DegToRad(p.angle);
    // The look offset is square to the forward axis, as its x is 0. farDelta_ holds the change and
    // not the end: with rf 1, farFrom 10 and farTo 30 give an offset of 20 at t = 0.5.
    const D3DVECTOR f{0, std::cos(a), std::sin(a)};
    farFrom_ = Mul(f, p.farFrom * rf);
    farDelta_ = Sub(Mul(f, p.farTo * rf), farFrom_);
    first_->GetTargetMatrix(frame_);
    // Momentum left from an earlier shot would otherwise turn this one at its start.
    smoother_.Reset();
    smoother_.SetSpeedCap(p.inertOri);
    smoother_.SetFading(p.inertOri / 5);
    // Starting the remembered speed at the present one keeps the eye from jumping on the first
    // tick.
    first_->GetVelocity(nullptr, nullptr, &lagSpeed_);
    inertiaRate_ = 0;
  }
  // Here farDelta_ is reused as a view direction, so this flag does not mix with the modes above,
  // which need it as a look offset.
  if (flags_ & CUT_MOVE_DIR) {
    if (IsZero(p.moveDir)) {
      EngineError("TCutSceneComponent.SetCutSceneParams: ivalid param for move_to_obj mode: Ori = 0", "mhl");
      return;
    }
    farDelta_ = Unit(p.moveDir);
  }
  if (flags_ & CUT_POS_INERTIA) inertiaRate_ = p.inertPos;
  // A velocity keeps the direction of the path but replaces its length: 20 over an animation time
  // of 3 ends 60 units from the start.
  if (p.velocity != 0) nearTo_ = Add(nearFrom_, Mul(Unit(path), p.velocity * p.animationTime));
  timer_.SetLimit(p.animationTime);
  timer_.Start();
  running_ = true;
}

// Call this once per tick and after step_ is set, because with position inertia each call moves
// lagSpeed_ on.
D3DVECTOR TCutSceneComponent::EyeBase() {
  D3DVECTOR e;
  first_->GetPoint(e);
  if (flags_ & CUT_POS_INERTIA) {
    float speed = 0;
    first_->GetVelocity(nullptr, nullptr, &speed);
    D3DVECTOR forward, side, up;
    first_->GetTargetAxes(forward, side, up);
    const float most = inertiaRate_ * step_;
    const float change = speed - lagSpeed_;
    // The remembered speed follows the real one by at most `most` per tick. With speed 50,
    // lagSpeed_ 40 and most 4 it becomes 44, and the eye drops back (44 - 50) * 2 = -12 along
    // forward.
    lagSpeed_ += std::fabs(change) <= most ? change : (change > 0 ? most : -most);
    e = Add(e, Mul(forward, (lagSpeed_ - speed) * 2));
    inertiaRate_ = speed;
  }
  return e;
}

D3DVECTOR TCutSceneComponent::LookPoint(const D3DVECTOR& e) {
  D3DVECTOR l = e;
  if (flags_ & CUT_LOOK_SECOND)
    second_->GetPoint(l);
  else if (flags_ & CUT_MOVE_WITH)
    l = e;
  else if (flags_ & CUT_LOOK_MIDDLE)
    l = Middle();
  else if (flags_ & CUT_MOVE_TO_OBJ)
    second_->GetPoint(l);  // the aim object: the point this shot moves toward
  return l;
}

void TCutSceneComponent::Tick(float s) {
  step_ = s;
  if (!first_ || !second_) return;
  const D3DVECTOR E = EyeBase();
  const D3DVECTOR L = LookPoint(E);
  if (flags_ & CUT_LOOK_SECOND) {
    Basis(frame_, Unit(Sub(L, E)), {0, 0, 1});
  } else if (flags_ & CUT_MOVE_WITH) {
    // The last forward row goes in and the turned one is stored back, so the lag builds up in
    // frame_. Only forward lags; up is the object's own at once.
    if (flags_ & CUT_ORI_INERTIA) {
      D3DVECTOR forward, side, up, smoothed;
      first_->GetTargetAxes(forward, side, up);
      smoother_.CalcValue(Axis(frame_, 0), forward, s, smoothed);
      Basis(frame_, smoothed, up);
    } else {
      first_->GetTargetMatrix(frame_);
    }
  } else if (flags_ & CUT_MOVE_TO_OBJ) {
    Basis(frame_, Sub(L, E), {0, 0, 1});
  } else if (flags_ & CUT_LOOK_MIDDLE) {
    // The old up is carried along by the same rotation that takes the old forward to the new one.
    // A fixed world up would fail when one object stands right above the other.
    const D3DVECTOR oldForward = Axis(frame_, 0);
    const D3DVECTOR forward = Unit(Sub(L, E));
    D3DXQUATERNION q;
    QuatFromVectors(oldForward, forward, q);
    D3DVECTOR third;
    QuatRotateVector(q, Axis(frame_, 2), third);
    Basis(frame_, forward, third);
  }
  // The timer moves before t is worked out, so that running_ and the fraction belong to this step.
  timer_.Tick(s);
  // After the end the last shot is held at t = 1, also for a shot of no time, whose
  // timer's fraction is 0.
  const float t = running_ ? timer_.Fraction() : 1.0f;
  if (flags_ & (CUT_MOVE_WITH | CUT_LOOK_SECOND | CUT_MOVE_TO_OBJ)) {
    const D3DVECTOR start = Add(E, Carried(nearFrom_)), end = Add(E, Carried(nearTo_));
    camera_->SetPos(Add(start, Mul(Sub(end, start), t)));
  } else if (flags_ & CUT_LOOK_MIDDLE) {
    D3DVECTOR a, b;
    first_->GetPoint(a);
    second_->GetPoint(b);
    // A larger share narrows the angle and moves the eye away. With a field of view of 60 and
    // share 0.25 the angle is 0.5 * 40 = 20 degrees, so objects 100 apart give D = 50 / 0.364,
    // about 137.
    const float tangent = std::tan((1 - 2 * screenShare_) * DegToRad(camera_->GetFOV() * 2 / 3));
    const float D = tangent != 0 ? Len(Sub(b, a)) * 0.5f / tangent : 0.0f;
    camera_->SetPos(Add(Middle(), Mul(Carried(nearFrom_), D)));
  }
  if (flags_ & (CUT_MOVE_WITH | CUT_LOOK_SECOND))
    camera_->SetTarget(Add(L, Carried(Add(farFrom_, Mul(farDelta_, t)))));
  else if (flags_ & CUT_MOVE_DIR)
    camera_->SetDir(Mul(Carried(farDelta_), 100));
  else if (flags_ & CUT_LOOK_MIDDLE)
    camera_->SetTarget(L);
  D3DVECTOR up = Axis(frame_, 2);
  if (flags_ & CUT_LOOK_MIDDLE) {
    D3DVECTOR dir;
    camera_->GetDir(dir);
    // An up parallel to the view leaves the roll undefined. This happens at angle 0, where the eye
    // sits on the frame's up axis and looks back along it, so row 1 steps in.
    if (Len(Cross(dir, up)) <= 0.0001f) up = Axis(frame_, 1);
  }
  camera_->SetUp(up);
}
