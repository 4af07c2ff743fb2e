/*
 * Turns a list of points into segments and plays them on the camera as time is fed in. Load sorts
 * each segment by how the eye moves and how the look is found, works out its time and puts the
 * camera at the first point, but leaves the flight stopped until Resume. Step spends its time on
 * the current segment and carries the rest into the next. EnterSegment has to run at each change
 * of segment, since it sets the speed and fills the one sample table that Move reads for curves.
 */
#include "physics/CameraSpline.h"

#include <algorithm>
#include <cmath>

#include "core/EngineMath.h"
#include "core/VectorOps.h"
#include "physics/CameraClass.h"
#include "physics/CameraWatch.h"
#include "scene/BaseRenderUnit.h"

using namespace vecops;

namespace {

constexpr D3DVECTOR kX{1, 0, 0};

D3DVECTOR Hermite(const TSplineSegment& a, const TSplineSegment& b, float t) {
  D3DVECTOR out;
  D3DXVec3Hermite(&out, &a.position, &a.tangent, &b.position, &b.tangent, t);
  return out;
}

}  // namespace

// At least two samples, since Build divides by n - 1.
TSpline::TSpline(int samples) : samples_(size_t(std::max(samples, 2))) {}

void TSpline::Build(const TSplineSegment& a, const TSplineSegment& b) {
  const size_t n = samples_.size();
  samples_[0].position = a.position;
  samples_[0].arc = 0;
  for (size_t i = 1; i < n; ++i) {
    samples_[i].position = Hermite(a, b, float(i) / float(n - 1));
    samples_[i - 1].step = Sub(samples_[i].position, samples_[i - 1].position);
    samples_[i].arc = samples_[i - 1].arc + Len(samples_[i - 1].step);
  }
  samples_[n - 1].step = b.tangent;
  // Lookup searches forward from current_, so an index left from the last curve would skip the
  // start of this one.
  current_ = 0;
}

// Takes distances that do not go back between two Builds, as the search resumes where it last
// ended. With arcs 0, 10 and 30, d = 15 falls in the second chord and gives a quarter of its step.
D3DVECTOR TSpline::Lookup(float d) {
  const int n = int(samples_.size());
  for (int j = current_; j <= n - 2; ++j) {
    const Sample &s = samples_[size_t(j)], &next = samples_[size_t(j) + 1];
    // The half-open test also passes over chords of no length, so the divisor is above zero.
    if (s.arc <= d && next.arc > d) {
      current_ = j;
      return Add(s.position, Mul(s.step, (d - s.arc) / (next.arc - s.arc)));
    }
  }
  // Past the table's end the eye stays at the last sample; the segment's length comes from 100
  // chords, so the two sums can differ a little.
  return samples_.back().position;
}

float TSpline::CurveLength(const TSplineSegment& a, const TSplineSegment& b) {
  float length = 0;
  D3DVECTOR prev = a.position;
  for (int k = 1; k <= 100; ++k) {
    const D3DVECTOR p = Hermite(a, b, float(k) / 100.0f);
    length += Len(Sub(p, prev));
    prev = p;
  }
  return length;
}

TSplineMoveComponent::TSplineMoveComponent(ICameraPosition* camera, int samples)
    : camera_(camera), spline_(samples) {}

TSplineMoveComponent::~TSplineMoveComponent() {
  if (watch_) watch_->Free();
}

void TSplineMoveComponent::OnLost(void* self, TEngineObject* gone) {
  // A look-at object that goes away: the view turns between the points' directions instead.
  for (TSplineSegment& s : static_cast<TSplineMoveComponent*>(self)->segments_)
    if (s.lookAt && s.lookAt->GetSelf() == gone) {
      s.lookAt = nullptr;
      s.kind = (s.kind & ~SPL_LOOK_AT) | SPL_TURN;
    }
}

void TSplineMoveComponent::Load(const std::vector<TSplinePoint>& points, ICameraDone* callback) {
  TCameraWatch::Ensure(watch_, &TSplineMoveComponent::OnLost, this)->ForgetAll();
  const size_t n = std::min(points.size(), kMaxSplinePoints);
  segments_.assign(n, TSplineSegment{});
  for (size_t i = 0; i < n; ++i) {
    const TSplinePoint& p = points[i];
    TSplineSegment& s = segments_[i];
    s.position = p.position;
    QuatFromVectors(kX, p.direction, s.dirOri);
    s.up = IsZero(p.up) ? D3DVECTOR{0, 0, 1} : p.up;
    s.time = p.time;
    s.speed = p.speed;
    // A velocity of zero is no speed to divide by: the time becomes 0 and the segment a jump.
    if (p.useVelocity) {
      if (p.speed != 0)
        s.kind |= SPL_BY_SPEED;
      else
        s.time = 0;
    }
    if (i + 1 < n) {
      s.angle = VecAngleBetween(p.direction, points[i + 1].direction);
      s.tangent = Sub(points[i + 1].position, p.position);
      s.length = Len(s.tangent);
    } else if (i > 0) {
      s.tangent = segments_[i - 1].tangent;
    }
    if (p.lookAt) {
      s.kind |= SPL_LOOK_AT;
      s.lookAt = p.lookAt;
      watch_->Watch(p.lookAt);
    } else {
      s.kind |= SPL_TURN;
    }
    if (i + 1 < n) {
      // A segment timed by its speed moves unless it has no length.
      if (s.time == 0 && !(s.kind & SPL_BY_SPEED))
        s.kind |= SPL_JUMP;
      else if (s.length == 0)
        s.kind |= SPL_STAY;
      else if (n > 2 && p.useSpline)
        s.kind |= SPL_HERMITE;
      else
        s.kind |= SPL_LINE;
    }
  }
  // A second pass, because a curve's length needs the tangent of the point after it. A length of
  // 100 at speed 20 gives a time of 5.
  for (size_t i = 0; i + 1 < n; ++i) {
    TSplineSegment& s = segments_[i];
    if (s.kind & SPL_HERMITE) s.length = TSpline::CurveLength(s, segments_[i + 1]);
    if (s.kind & SPL_BY_SPEED) s.time = s.length / s.speed;
  }
  callback_ = callback;
  stopped_ = true;
  index_ = 0;
  time_ = distance_ = 0;
  velocity_ = 0;
  if (n == 0) return;
  EnterSegment();
  const TSplineSegment& first = segments_[0];
  camera_->SetPos(first.position);
  D3DVECTOR dir;
  QuatRotateVector(first.dirOri, kX, dir);
  camera_->SetDir(dir);
  camera_->SetUp(first.up);
}

void TSplineMoveComponent::Reset() {
  callback_ = nullptr;
  index_ = 0;
  time_ = distance_ = 0;
  stopped_ = true;
}

void TSplineMoveComponent::EnterSegment() {
  const TSplineSegment& s = segments_[index_];
  velocity_ = s.time != 0 ? s.length / s.time : 0.0f;
  if ((s.kind & SPL_HERMITE) && index_ + 1 < segments_.size()) spline_.Build(s, segments_[index_ + 1]);
}

// With 1.5 of 2 seconds used, a step of 1 spends 0.5 here and takes 0.5 into the next segment.
void TSplineMoveComponent::Step(float s) {
  if (stopped_ || index_ >= segments_.size()) return;
  float r = s;
  // Each pass either ends inside a segment or moves to the next: at most one per segment.
  for (size_t guard = 0; guard <= segments_.size(); ++guard) {
    const float a = time_ + r;
    const float T = segments_[index_].time;
    if (a < T) {
      time_ = a;
      Move(r);
      Orient();
      return;
    }
    const float left = a - T;
    const float share = r - left;
    time_ += share;
    Move(share);
    Orient();
    // The last point starts no segment: with three points, index 1 is the last to play.
    if (index_ + 2 < segments_.size()) {
      ++index_;
      time_ = distance_ = 0;
      EnterSegment();
      r = left;
      continue;
    }
    // Cleared before the call, so that the callback runs once and may itself load a new list.
    ICameraDone* done = callback_;
    callback_ = nullptr;
    if (done) done->OnCameraDone();
    return;
  }
}

// Step must have advanced time_ first: a line is placed from it, a curve from the distance added
// up here.
void TSplineMoveComponent::Move(float share) {
  const TSplineSegment& s = segments_[index_];
  if (s.kind & SPL_HERMITE) {
    distance_ += velocity_ * share;
    camera_->SetPos(spline_.Lookup(distance_));
  } else if (s.kind & SPL_LINE) {
    const float u = s.time != 0 ? time_ / s.time : 1.0f;
    camera_->SetPos(Add(s.position, Mul(s.tangent, u)));
  } else if (s.kind & SPL_JUMP) {
    if (index_ + 1 < segments_.size()) camera_->SetPos(segments_[index_ + 1].position);
  }
}

void TSplineMoveComponent::Orient() {
  const TSplineSegment& s = segments_[index_];
  if ((s.kind & SPL_TURN) && index_ + 1 < segments_.size()) {
    const float u = s.time != 0 ? std::min(time_ / s.time, 1.0f) : 1.0f;
    D3DXQUATERNION q;
    D3DXQuaternionSlerp(&q, &s.dirOri, &segments_[index_ + 1].dirOri, u);
    D3DVECTOR dir;
    QuatRotateVector(q, kX, dir);
    camera_->SetDir(dir);
  }
  // Needs the eye already moved, so Step calls Move before Orient.
  if ((s.kind & SPL_LOOK_AT) && s.lookAt) {
    D3DVECTOR eye;
    camera_->GetPos(eye);
    camera_->SetDir(Sub(s.lookAt->GetPosition(), eye));
  }
}
