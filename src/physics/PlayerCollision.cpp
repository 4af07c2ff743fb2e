/*
 * Finds the first hull triangle of a nearby unit that the owner's oriented box overlaps, once per
 * Check. The box is read anew from the owner first, since both phases measure against its centre,
 * axes and corners. The broad phase then walks the world's units and keeps those whose main sphere
 * and at least one extra sphere touch the box, up to kMaxCandidates. The narrow phase takes these
 * in the same order and stops at the first hit, so the contact need not be the nearest or the
 * deepest. Init has to succeed before Check does anything, because it creates the box.
 */
#include "physics/PlayerCollision.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/EngineError.h"
#include "core/EngineMath.h"
#include "core/VectorOps.h"
#include "scene/BaseRenderUnit.h"
#include "scene/PhysicOps.h"

using namespace vecops;

namespace {

// How many units with bad triangles are remembered; past it nothing more is reported.
constexpr size_t kMaxReportedUnits = 64;

// Projection interval of a triangle on an axis, against the box's projected radius.
bool Separated(const D3DVECTOR& axis, const D3DVECTOR& a, const D3DVECTOR& b, const D3DVECTOR& c, float boxRadius) {
  // The corners come relative to the box's centre, so the box spans -boxRadius to boxRadius here.
  // The axis need not have unit length as long as boxRadius is scaled by that same length.
  // Intervals that merely touch count as overlapping: lo 2 against radius 2 is not separated.
  const float pa = Dot(a, axis), pb = Dot(b, axis), pc = Dot(c, axis);
  const float lo = std::min({pa, pb, pc}), hi = std::max({pa, pb, pc});
  return lo > boxRadius || hi < -boxRadius;
}

// The point of triangle abc nearest to p.
D3DVECTOR ClosestPointOnTriangle(const D3DVECTOR& p, const D3DVECTOR& a, const D3DVECTOR& b, const D3DVECTOR& c) {
  const D3DVECTOR ab = Sub(b, a), ac = Sub(c, a), ap = Sub(p, a);
  const float d1 = Dot(ab, ap), d2 = Dot(ac, ap);
  // The signs of the products d1 to d6 tell which corner, edge or face region p lies over. Corners
  // and edges return early; the weights at the end are for a p over the face.
  if (d1 <= 0 && d2 <= 0) return a;
  const D3DVECTOR bp = Sub(p, b);
  const float d3 = Dot(ab, bp), d4 = Dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return b;
  const float vc = d1 * d4 - d3 * d2;
  // The quotient is how far along ab the foot of p lies. With ab 4 long and p 1 past a, d1 is 4
  // and d3 is -12, so it gives 4 / 16 = 0.25.
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return Add(a, Mul(ab, d1 / (d1 - d3)));
  const D3DVECTOR cp = Sub(p, c);
  const float d5 = Dot(ab, cp), d6 = Dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return c;
  const float vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return Add(a, Mul(ac, d2 / (d2 - d6)));
  const float va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
    return Add(b, Mul(Sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6))));
  const float denom = 1.0f / (va + vb + vc);
  return Add(a, Add(Mul(ab, vb * denom), Mul(ac, vc * denom)));
}

std::string AddressText(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", p);
  return buf;
}

}  // namespace

// ---------------------------------------------------------------- the box

const int TOBBClass::kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                      {6, 7}, {7, 4}, {0, 4}, {7, 3}, {1, 5}, {6, 2}};

void TOBBClass::Update() {
  D3DMATRIX m{};
  D3DVECTOR size{};
  // Without box information the matrix and the size stay zero, and the box shrinks to a point at
  // the world origin.
  if (info_) info_->GetBBox(m, size);
  // The box information gives the box's full size; the box reaches half of it each way
  // from its centre, so the ship collides where its hull is and not twice as far out.
  Set(m, {size.x * 0.5f, size.y * 0.5f, size.z * 0.5f});
}

void TOBBClass::Set(const D3DMATRIX& matrix, const D3DVECTOR& halfExtents) {
  matrix_ = matrix;
  centre_ = {matrix_._41, matrix_._42, matrix_._43};
  // The translation now lives in centre_; clearing it here leaves the rotation alone in matrix_.
  matrix_._41 = matrix_._42 = matrix_._43 = 0;
  half_ = halfExtents;
  radius_ = Len(half_);
  Rebuild();
}

void TOBBClass::Rebuild() {
  const D3DVECTOR x = Mul(Axis(0), half_.x), y = Mul(Axis(1), half_.y), z = Mul(Axis(2), half_.z);
  // Corners 0 to 3 lie on the +y face and 4 to 7 opposite them on the -y face: 0 is (+,+,+), 1 is
  // (-,+,+). kEdges names corners by this order, so the sign tables and the pairs have to change
  // together.
  const float sx[8] = {1, -1, -1, 1, 1, -1, -1, 1};
  const float sy[8] = {1, 1, 1, 1, -1, -1, -1, -1};
  const float sz[8] = {1, 1, -1, -1, 1, 1, -1, -1};
  for (int i = 0; i < 8; ++i) corners_[i] = Add(centre_, Add(Mul(x, sx[i]), Add(Mul(y, sy[i]), Mul(z, sz[i]))));
}

bool TOBBClass::SphereOverlaps(const D3DVECTOR& centre, float radius) const {
  const D3DVECTOR d = Sub(centre, centre_);
  const float reach = radius + radius_;
  // The negated comparison also turns away a NaN distance.
  if (!(reach * reach > Dot(d, d))) return false;
  const float e[3] = {half_.x, half_.y, half_.z};
  float excess = 0;
  // Sums the squared distance by which the centre lies beyond the faces, axis by axis. For half
  // extents 10, 2, 2 and a sphere of radius 3 at (12, 5, 0) along the axes, excess is 4 + 9 = 13
  // against 9: no overlap, although the test above let it through.
  for (int i = 0; i < 3; ++i) {
    const float along = Dot(d, Axis(i));
    if (along > e[i])
      excess += (along - e[i]) * (along - e[i]);
    else if (along < -e[i])
      excess += (along + e[i]) * (along + e[i]);
  }
  return radius * radius >= excess;
}

bool TOBBClass::TriangleOverlaps(const D3DVECTOR& a0, const D3DVECTOR& b0, const D3DVECTOR& c0) const {
  const D3DVECTOR a = Sub(a0, centre_), b = Sub(b0, centre_), c = Sub(c0, centre_);
  const D3DVECTOR u[3] = {Axis(0), Axis(1), Axis(2)};
  const float e[3] = {half_.x, half_.y, half_.z};
  auto boxRadius = [&](const D3DVECTOR& axis) {
    return e[0] * std::fabs(Dot(u[0], axis)) + e[1] * std::fabs(Dot(u[1], axis)) + e[2] * std::fabs(Dot(u[2], axis));
  };
  // The box's own axes.
  for (int i = 0; i < 3; ++i)
    if (Separated(u[i], a, b, c, e[i])) return false;
  // The triangle's normal.
  const D3DVECTOR edges[3] = {Sub(b, a), Sub(c, b), Sub(a, c)};
  // The normal keeps its full length; boxRadius(n) grows by the same factor, so the comparison
  // holds.
  const D3DVECTOR n = Cross(edges[0], Sub(c, a));
  if (!IsZero(n) && Separated(n, a, b, c, boxRadius(n))) return false;
  // Box axes crossed with the triangle's edges; an edge parallel to an axis gives no axis.
  for (const D3DVECTOR& u_i : u)
    for (const D3DVECTOR& edge : edges) {
      const D3DVECTOR axis = Cross(u_i, edge);
      // The limit grows with the squared edge length but stays at least 1e-12; an edge 10 long
      // gives 1e-10. Below it the axis is mostly rounding error and could show a gap that is not
      // there.
      if (Dot(axis, axis) <= 1e-12f * std::max(1.0f, Dot(edge, edge))) continue;
      if (Separated(axis, a, b, c, boxRadius(axis))) return false;
    }
  return true;
}

// ---------------------------------------------------------------- the broad phase

TSphereCollision::~TSphereCollision() { delete box_; }

void TSphereCollision::Init(IOwnerBRU* owner) {
  owner_ = owner;
  IOwnerBBInfo* info = nullptr;
  if (owner) owner->GetBBInfo(info);
  if (!info) {
    EngineError("TSphereCollision.Init : c_OwnerBRU.GetBBInterface( OwnerBBInfo) <> S_OK", "mhl");
    return;
  }
  delete box_;
  box_ = new TOBBClass(info);
  candidates_.fill(nullptr);
  candidateCount_ = 0;
  units_.reserve(64);
}

void TSphereCollision::Check() {
  if (!box_) return;
  box_->Update();
  BroadPhase();
}

// The count stays as it was, so entries below CandidateCount can be null until the next broad
// phase.
void TSphereCollision::ClearCandidates() { candidates_.fill(nullptr); }

void TSphereCollision::BroadPhase() {
  candidates_.fill(nullptr);
  candidateCount_ = 0;
  if (!owner_) return;
  // The world's ships without the owner's own unit.
  owner_->GetBRUList(&units_);
  for (TBaseRenderUnit* unit : units_) {
    // The cap takes units in list order, not by distance.
    if (candidateCount_ >= kMaxCandidates) break;
    if (!unit) continue;
    void* out = nullptr;
    if (unit->QueryInterface(IID_IPhysicOps, &out) != S_OK || !out) {
      EngineError("TSphereCollision.CalcIntersection: bru.QueryInterface(IID_IPhysicOps, fPhOps)<>S_OK", "mhl");
      continue;
    }
    auto* ops = static_cast<IPhysicOps*>(out);
    // The extra spheres are brought to this frame's place before the main one is read.
    const std::vector<BoundingSphereStruct>* extra = unit->GetBoundingSpheres();
    const BoundingSphereStruct* main = unit->GetMainSphere();
    if (!box_->SphereOverlaps(main->WorldCentre, main->WorldRadius)) continue;
    // The main sphere only filters; a unit gets in through one of its extra spheres, so one
    // without that list is dropped.
    if (!extra) continue;
    for (const BoundingSphereStruct& s : *extra)
      if (box_->SphereOverlaps(s.WorldCentre, s.WorldRadius)) {
        candidates_[size_t(candidateCount_++)] = ops;
        // One touching sphere is enough, and leaving here keeps the unit from taking a second
        // slot.
        break;
      }
  }
}

// ---------------------------------------------------------------- the narrow phase

void TCollisionComponet::Check() {
  // Cleared before any return, so a step without a box or a hit does not keep the previous
  // contact.
  contactCount_ = 0;
  contactUnit_ = nullptr;
  TSphereCollision::Check();
  if (!box_) return;
  for (int i = 0; i < candidateCount_; ++i)
    if (candidates_[size_t(i)] && CheckCandidate(candidates_[size_t(i)])) return;
}

bool TCollisionComponet::CheckCandidate(IPhysicOps* ops) {
  ICollisionBRU* coll = nullptr;
  ops->GetCollisionBRU(coll);
  IOwnerBRU* owner = nullptr;
  ops->GetOwnerBRU(owner);
  if (!coll) return false;
  TBaseRenderUnit* unit = owner ? owner->GetBRU() : nullptr;
  const D3DVECTOR* pv = nullptr;
  const uint32_t* pi = nullptr;
  int32_t ic = 0;
  coll->GetWorldArrays(pv, pi, ic);
  if (!pv || !pi || ic < 3) return false;
  // A negative count becomes 0 instead of a huge unsigned number, and every index then fails the
  // range check.
  const uint32_t vertexCount = uint32_t(std::max(0, coll->GetWorldVertexCount()));
  const D3DVECTOR boxCentre = box_->Centre();
  const float boxRadius = box_->Radius();
  // An incomplete triple at the end is ignored: 7 indices give triangles at 0 and 3.
  for (int32_t cur = 0; cur + 2 < ic; cur += 3) {
    const uint32_t ia = pi[cur], ib = pi[cur + 1], icc = pi[cur + 2];
    if (ia >= vertexCount || ib >= vertexCount || icc >= vertexCount) {
      // A model's index past its vertices: its triangle is left out.
      ReportBadTriangle(unit, pv, pi, ic, cur);
      continue;
    }
    const D3DVECTOR& a = pv[ia];
    const D3DVECTOR& b = pv[ib];
    const D3DVECTOR& c = pv[icc];
    D3DVECTOR centre;
    float radius = 0;
    TriangleBoundingSphere(radius, centre, a, b, c);
    const D3DVECTOR d = Sub(centre, boxCentre);
    const float reach = radius + boxRadius;
    // Comparing spheres costs far less than the up to thirteen axes of the box test, so distant
    // triangles leave here.
    if (!(reach * reach > Dot(d, d))) continue;
    if (!box_->TriangleOverlaps(a, b, c)) continue;
    TCollisionContact& contact = contacts_[0];
    contact.a = a;
    contact.b = b;
    contact.c = c;
    // The length is twice the triangle's area, and the direction follows the order of a, b, c.
    contact.normal = Cross(Sub(b, a), Sub(c, a));
    bool crossed = false;
    for (const auto& edge : TOBBClass::kEdges) {
      D3DVECTOR point;
      if (SegmentTriangleIntersect(box_->Corner(edge[0]), box_->Corner(edge[1]), a, b, c, point)) {
        contact.point = point;
        crossed = true;
        break;
      }
    }
    // A triangle inside the box crosses no edge: it is touched where it comes nearest the
    // box's centre.
    if (!crossed) contact.point = ClosestPointOnTriangle(boxCentre, a, b, c);
    contactCount_ = 1;
    // This is null when the candidate gave no owner; HasContact still holds then, as it goes by
    // contactCount_.
    contactUnit_ = unit;
    return true;
  }
  return false;
}

void TCollisionComponet::ReportBadTriangle(TBaseRenderUnit* unit, const D3DVECTOR* positions,
                                           const uint32_t* indices, int32_t count, int32_t cur) {
  // A null unit is remembered like any other, so candidates without an owner share a single
  // report.
  if (std::find(reported_.begin(), reported_.end(), unit) != reported_.end()) return;
  if (reported_.size() >= kMaxReportedUnits) return;
  reported_.push_back(unit);
  EngineError("TCollisionComponet.CalcIntersection: AV while read create triangle: pv: " + AddressText(positions) +
                  ", pi: " + AddressText(indices) + ", ic: " + std::to_string(count) + ", cur: " + std::to_string(cur),
              "mhl");
}

// The record in contacts_ outlives its contact, so the count decides whether it is valid. The zero
// vector given without contact has no direction to normalise.
void TCollisionComponet::GetNormal(D3DVECTOR& out) const { out = contactCount_ ? contacts_[0].normal : D3DVECTOR{}; }

void TCollisionComponet::GetContactPoint(D3DVECTOR& out) const {
  out = contactCount_ ? contacts_[0].point : D3DVECTOR{};
}

void TCollisionComponet::GetContactUnit(TBaseRenderUnit*& out) const { out = contactCount_ ? contactUnit_ : nullptr; }
