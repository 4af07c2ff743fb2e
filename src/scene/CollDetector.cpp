/*
 * Predicts what a moving unit will hit by sweeping a segment along its velocity. The segment is
 * tested against a target's tree of bounding spheres and, for large targets with a mesh, against
 * the triangles of the sphere reached. PrepareStaticContacts stores records of resting units along
 * a longer ray; CheckAmong tries those first, then the units of a given list or of the grid. The
 * record of a hit passes to the caller, which can draw an informator from it, and the remaining
 * stored records are freed. The ignore list, filled at construction, keeps the unit from hitting
 * itself, its parent ship or its shooter.
 */
#include "scene/CollDetector.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/Core.h"
#include "core/EngineError.h"
#include "core/EngineMath.h"
#include "core/VectorOps.h"
#include "physics/BaseAIUnit.h"
#include "platform/d3dx/d3dxmath.h"
#include "scene/BSphere.h"
#include "scene/EngineClass.h"
#include "scene/BaseRenderUnit.h"
#include "scene/DynamicPosition.h"
#include "scene/FXBase.h"
#include "scene/GameOps.h"
#include "scene/MeshGeometry.h"
#include "scene/ShipClass.h"
#include "scene/UnitGrid.h"

using namespace vecops;

namespace {

// Shared by collision records and detectors: both raise it when made and lower it in Free, so
// LiveCount gives their sum.
std::atomic<int32_t> g_live{0};
CollDetectorClass::WorldUnitsSource g_worldUnits;
bool g_useGrid = true;

// The world matrix with its three upper-left columns scaled to unit length.
D3DMATRIX Unscaled(const D3DMATRIX& w) {
  D3DMATRIX m = w;
  for (int c = 0; c < 3; ++c) {
    const float l = std::sqrt(m.m[0][c] * m.m[0][c] + m.m[1][c] * m.m[1][c] + m.m[2][c] * m.m[2][c]);
    // A column of zero length is left as it is rather than divided by zero. The translation row is
    // not touched either way.
    if (l > 0)
      for (int r = 0; r < 3; ++r) m.m[r][c] /= l;
  }
  return m;
}

// Null stands for a missing unit as well as for one without physics, so callers need a single
// test.
BaseAIUnitClass* PhysicsUnit(TBaseRenderUnit* unit) {
  BaseAIUnitClass* bpu = nullptr;
  return unit && unit->GetBPU(bpu) ? bpu : nullptr;
}

float Speed(BaseAIUnitClass* bpu) { return Len(bpu->GetVelocity()); }

int32_t Kind(BaseAIUnitClass* bpu) {
  TShipPhysicParams params;
  bpu->GetPhysicParams(params);
  return params.Kind;
}

BSphereClass* ContainerOf(TBaseRenderUnit* unit) { return unit ? unit->GetBSphereContainer() : nullptr; }

}  // namespace

// ---------------------------------------------------------------- informator

CollisionInformatorClass::CollisionInformatorClass(IEngineObject* carrier, TBaseRenderUnit* other,
                                                   const D3DVECTOR& contact, const D3DVECTOR& normal)
    : ClamClass(carrier), contact_(contact), normal_(normal) {
  // Without a second unit no position is made, and GetTarget then answers null.
  if (!other) {
    EngineError("CollisionInformatorClass.Init: bru2 = nil", "mhl");
    return;
  }
  target_ = DynamicPositionClass::Create(this, "", other);
}

HRESULT CollisionInformatorClass::QueryInterface(REFIID iid, void** out) {
  // The cast matters: with several bases the interface pointer can differ from the object's own
  // address. Other interfaces, and a null out, are left to the base class.
  if (out && iid == IID_IBRUCollisionInfo) {
    *out = static_cast<IBRUCollisionInfo*>(this);
    return S_OK;
  }
  return ClamClass::QueryInterface(iid, out);
}

void CollisionInformatorClass::DropTarget() {
  // The position ends with its owner (this informator); it is only forgotten here.
  target_ = nullptr;
}

void CollisionInformatorClass::Free() {
  DropTarget();
  ClamClass::Free();
}

void CollisionInformatorClass::GetTarget(TBaseRenderUnit*& out) {
  // Cleared first, so the caller reads null when there is no followed position.
  out = nullptr;
  if (target_) target_->GetTarget(out);
}

// ---------------------------------------------------------------- record

int32_t CollDataClass::LiveCount() { return g_live.load(); }

CollDataClass* CollDataClass::Create(TBaseRenderUnit* target, const D3DVECTOR& end, const D3DVECTOR& start,
                                     const D3DVECTOR& normal, const D3DVECTOR* contact) {
  // Tested before anything is allocated or counted, so a refused call leaves the live count
  // unchanged.
  if (!contact) {
    EngineError("CollDataClass.Init: _pvColl = nil", "mhl");
    return nullptr;
  }
  auto* record = new CollDataClass();
  ++g_live;
  record->target_ = DynamicPositionClass::Create(record, "", target);
  record->contact = *contact;
  const float l = Len(normal);
  // The stored normal is the given one reversed and scaled to length 1: (0, 2, 0) becomes (0, -1,
  // 0). One too short to have a usable direction is replaced by the x axis.
  record->normal = l > 1e-5f ? Mul(normal, -1.0f / l) : D3DVECTOR{1, 0, 0};
  record->start = start;
  record->end = end;
  record->distance = Len(Sub(*contact, start));
  record->offset = Sub(start, end);
  return record;
}

void CollDataClass::Free() {
  // The followed position ends with this record (its owner).
  target_ = nullptr;
  --g_live;
  TEngineObject::Free();
}

// The target is followed rather than held directly, so each caller has to be ready for null.
TBaseRenderUnit* CollDataClass::GetTargetUnit() const {
  TBaseRenderUnit* unit = nullptr;
  if (target_ && target_->GetTarget(unit)) return unit;
  return nullptr;
}

IBRUCollisionInfo* CollDataClass::CreateInformator(IEngineObject* carrier) {
  TBaseRenderUnit* other = GetTargetUnit();
  if (!other) {
    EngineError("CollisionInformatorClass.Init: bru2 = nil", "mhl");
    return nullptr;
  }
  return new CollisionInformatorClass(carrier, other, contact, normal);
}

void CollDataClass::ComputeLocalContact() {
  TBaseRenderUnit* other = GetTargetUnit();
  if (!other) return;
  // Scale is removed so that the local contact keeps world lengths. For an unrotated target at
  // (10, 0, 0) with scale 2, a contact at (12, 0, 0) becomes (2, 0, 0), not (1, 0, 0).
  const D3DMATRIX m = Unscaled(other->GetWorldMatrix());
  D3DMATRIX inverse;
  // A matrix without an inverse leaves localContact as it was.
  if (!D3DXMatrixInverse(&inverse, nullptr, &m)) return;
  D3DXVec3TransformCoord(&localContact, &contact, &inverse);
}

// ---------------------------------------------------------------- triangles

bool ColliseDetectorTriangles::IntersectSegment(const D3DVECTOR& o, const D3DVECTOR& d, D3DVECTOR& normal,
                                                D3DVECTOR& point) const {
  if (!positions_ || !indices_) return false;
  float best = 1.0e10f;
  // Three indices make a triangle; one or two left over at the end are ignored.
  for (int32_t k = 0; k + 2 < indexCount_; k += 3) {
    const D3DVECTOR& A = positions_[indices_[k]];
    const D3DVECTOR& B = positions_[indices_[k + 1]];
    const D3DVECTOR& C = positions_[indices_[k + 2]];
    D3DVECTOR n = Cross(Sub(B, A), Sub(C, A));
    const float nl = Len(n);
    // The cross product of a triangle collapsed to a line or a point has almost no length, and
    // normalising it would give a meaningless plane.
    if (nl < 1e-5f) continue;
    n = Mul(n, 1.0f / nl);
    const float nd = Dot(n, d);
    // Only front faces: a segment running along the normal (or in the plane) is no hit.
    if (nd >= 0) continue;
    // The direction is not normalised, so t is a fraction of the segment. For a face in the plane
    // z = 5 with normal (0, 0, -1), a start at the origin and d = (0, 0, 10), t is -5 / -10 = 0.5
    // and X is (0, 0, 5).
    const float t = (Dot(n, A) - Dot(n, o)) / nd;
    if (t < tmin_ || t > tmax_) continue;
    const D3DVECTOR X = Add(o, Mul(d, t));
    const D3DVECTOR corners[3] = {A, B, C};
    bool outside = false;
    for (int e = 0; e < 3 && !outside; ++e) {
      const D3DVECTOR& from = corners[e];
      const D3DVECTOR& to = corners[(e + 1) % 3];
      const D3DVECTOR& opposite = corners[(e + 2) % 3];
      // For each edge a plane is set up through it, at right angles to the face. It is turned so
      // that the opposite corner lies on its negative side, which makes the test independent of
      // the winding. X is outside once it lies on the positive side of one edge; a point exactly
      // on an edge still counts as a hit.
      D3DVECTOR m = Unit(Cross(Sub(to, from), n));
      float w = -Dot(m, from);
      if (Dot(m, opposite) + w > 0) {
        m = Mul(m, -1.0f);
        w = -w;
      }
      if (Dot(m, X) + w > 0) outside = true;
    }
    if (outside) continue;
    const float distance = Len(Sub(X, o));
    // The nearest face wins, and on a tie the earlier one. The outputs are written only here, so a
    // miss leaves them unchanged.
    if (distance < best) {
      best = distance;
      normal = n;
      point = X;
    }
  }
  return best < 1.0e10f;
}

// ---------------------------------------------------------------- detector

void CollDetectorClass::SetWorldUnitsSource(WorldUnitsSource source) { g_worldUnits = std::move(source); }

// Null means that no source is set, which is different from a source giving an empty list.
const std::vector<TBaseRenderUnit*>* CollDetectorClass::WorldUnits() { return g_worldUnits ? g_worldUnits() : nullptr; }

void CollDetectorClass::SetUseGrid(bool on) { g_useGrid = on; }
bool CollDetectorClass::UseGrid() { return g_useGrid; }

CollDetectorClass::CollDetectorClass(TBaseRenderUnit* unit) : unit_(unit) {
  ++g_live;
  // A unit that collides has just been made: the grid may have been built before it.
  TUnitGrid::Get().MarkDirty();
  // The unit lies at the start of its own sweep and would otherwise be found as a hit. A null unit
  // is not added, and CheckAmong later reports no collision for it.
  AddIgnored(unit);
  if (!unit) return;
  TBaseRenderUnit* ship = nullptr;
  if (IGameInterface* ops = unit->GetGameOps())
    if (ops->GetParentShip(ship)) AddIgnored(ship);
  // A unit that names a shooter ignores all of the shooter's opaque units, not just the shooter
  // itself.
  void* found = nullptr;
  if (unit->QueryInterface(IID_IFXShooter, &found) == S_OK && found) {
    TBaseRenderUnit* shooter = nullptr;
    if (static_cast<IFXShooter*>(found)->GetShooter(shooter) && shooter) AddIgnoredUnits(shooter);
  }
}

HRESULT CollDetectorClass::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IColliseDetect) {
    *out = static_cast<IColliseDetect*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

// Frees the records still stored here; one handed to a caller must be taken out of the list
// beforehand, as CheckAmong does.
void CollDetectorClass::FreeContacts() {
  for (CollDataClass* record : contacts_) record->Free();
  contacts_.clear();
}

void CollDetectorClass::Free() {
  FreeContacts();
  ignore_.clear();
  --g_live;
  TEngineObject::Free();
}

void CollDetectorClass::AddIgnored(TBaseRenderUnit* unit) {
  // Null and duplicates are dropped, so callers may add the same unit by several routes.
  if (unit && std::find(ignore_.begin(), ignore_.end(), unit) == ignore_.end()) ignore_.push_back(unit);
}

void CollDetectorClass::AddIgnoredUnits(TBaseRenderUnit* unit) {
  if (!unit) return;
  std::vector<TBaseRenderUnit*>* opaque = unit->CollectWithFlags(BRU_OPAQUE);
  for (TBaseRenderUnit* u : *opaque) AddIgnored(u);
  // The collected list belongs to the caller; the units in it do not.
  delete opaque;
}

std::vector<TBaseRenderUnit*> CollDetectorClass::Candidates(const std::vector<TBaseRenderUnit*>& units,
                                                            int kind) const {
  std::vector<TBaseRenderUnit*> out;
  CollectCandidates(units, kind, out);
  return out;
}

void CollDetectorClass::CollectCandidates(const std::vector<TBaseRenderUnit*>& units, int kind,
                                          std::vector<TBaseRenderUnit*>& out) const {
  // Cleared before the loop reads the input, so out must not be the same vector as units.
  // NearSweep and CheckAmong use separate buffers for this reason.
  out.clear();
  for (TBaseRenderUnit* u : units) {
    BaseAIUnitClass* bpu = PhysicsUnit(u);
    // Units without physics are left out whatever the kind asked for.
    if (!bpu || Kind(bpu) == kPhKindFieldNsc) continue;
    const float speed = Speed(bpu);
    bool take = false;
    // Kind 1 takes resting units, 2 moving ones and 3 both; another value takes none. A speed of
    // exactly kRestingSpeed fits both 1 and 2, so no unit falls between them.
    switch (kind) {
      case 1: take = speed <= kRestingSpeed; break;
      case 2: take = checkAll_ || speed >= kRestingSpeed; break;
      case 3: take = true; break;
      default: break;
    }
    if (take && std::find(ignore_.begin(), ignore_.end(), u) == ignore_.end()) out.push_back(u);
  }
}

const std::vector<TBaseRenderUnit*>& CollDetectorClass::NearSweep(const D3DVECTOR& a, const D3DVECTOR& b) {
  TUnitGrid& grid = TUnitGrid::Get();
  grid.Refresh(gridGeneration_);
  near_.clear();
  // A grid built for another root says nothing about this scene, so the answer is an empty list.
  if (grid.Root() != TEngine) return near_;
  // The grid is asked for the box around the segment: ends (0, 5, 0) and (10, 0, 0) give corners
  // (0, 0, 0) and (10, 5, 0).
  const D3DVECTOR lo{std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
  const D3DVECTOR hi{std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
  grid.Query(lo, hi, nearIndices_);
  // The engine's ship list leaves killed units out (killed since the rebuild too).
  for (uint32_t i : nearIndices_)
    if (!grid.At(i).unit->_Is(BRU_UNDEFINED)) near_.push_back(grid.At(i).unit);
  // The reference is to a member buffer, which the next call overwrites.
  return near_;
}

bool CollDetectorClass::IsSegmentIntersectSphere(BSphereClass* sphere, const D3DVECTOR& a, const D3DVECTOR& b,
                                                 D3DVECTOR& point) {
  D3DVECTOR c;
  sphere->GetWorldCenter(c);
  const float r = sphere->GetWorldRadius();
  const D3DVECTOR d = Sub(b, a);
  const float len = Len(d);
  // A unit that does not move has no segment to test, so it hits nothing here, even when it is
  // already inside the sphere.
  if (len <= 1e-6f) return false;
  // Points from the end back to the start, which lets the last step move from the closest point
  // towards the entry side.
  const D3DVECTOR u = Mul(Sub(a, b), 1.0f / len);
  // A start inside the sphere is its own contact point. The end is tried next, and the line is
  // examined only when both lie outside.
  if (Dot(Sub(a, c), Sub(a, c)) < r * r) {
    point = a;
    return true;
  }
  if (Dot(Sub(b, c), Sub(b, c)) < r * r) {
    point = b;
    return true;
  }
  float t = 0;
  D3DVECTOR q;
  ClosestPointOnLine(a, b, c, t, q);
  // Set before the remaining tests, so point may have changed even when the result is false.
  point = q;
  const float h = Len(Sub(q, c));
  if (h > r) return false;
  const float near = r * 1.4142135623730951f;
  // With both ends at least r times the square root of 2 from the centre and less than a right
  // angle apart as seen from it, the closest point cannot lie between them.
  if (Dot(Sub(a, c), Sub(b, c)) > 0 && Len(Sub(a, c)) >= near && Len(Sub(b, c)) >= near) return false;
  if (t < 0 || t > 1) return false;
  // Steps back by half the chord to where the segment enters. From (0, 0, 0) to (10, 0, 0) with
  // centre (5, 3, 0) and radius 5, h is 3, half the chord is 4, and the entry is (1, 0, 0).
  point = Add(q, Mul(u, std::sqrt(std::max(0.0f, r * r - h * h))));
  return true;
}

bool CollDetectorClass::IsRayIntersectObject(BSphereClass* sphere, const D3DVECTOR& a, BSphereClass*& hit,
                                             D3DVECTOR& normal, D3DVECTOR& point, const D3DVECTOR& b) {
  // The hit may be set before an exception ends the search, so callers should read the outputs
  // only when the result is true.
  hit = nullptr;
  normal = {1, 0, 0};
  float best = 1.0e10f;
  try {
    if (!sphere || !sphere->GetMeshGeometry()) return false;
    D3DVECTOR p;
    if (!IsSegmentIntersectSphere(sphere, a, b, p)) return false;
    D3DVECTOR centre;
    sphere->GetWorldCenter(centre);
    // The sphere itself is the answer until a child proves closer to the shape. Its normal runs
    // from the centre to the contact point.
    hit = sphere;
    point = p;
    normal = Unit(Sub(p, centre));
    BSphereClass* nearest = nullptr;
    D3DVECTOR nearestPoint{};
    int32_t it = 0;
    IBoundingSphere2* child = nullptr;
    sphere->FirstChild(it);
    while (sphere->NextChild(it, child)) {
      auto* c = static_cast<BSphereClass*>(child->GetSelf());
      D3DVECTOR cp;
      if (IsSegmentIntersectSphere(c, a, b, cp)) {
        const float distance = Len(Sub(cp, a));
        // Distance is measured from the start of the segment. If the start lies inside several
        // children, each gives 0 and the first one is kept.
        if (distance < best) {
          best = distance;
          nearest = c;
          nearestPoint = cp;
        }
      }
    }
    if (nearest) {
      D3DVECTOR cc;
      nearest->GetWorldCenter(cc);
      point = nearestPoint;
      normal = Unit(Sub(nearestPoint, cc));
      hit = nearest;
      BSphereClass* deeper = nullptr;
      D3DVECTOR dn, dp;
      // The search goes down through the nearest child alone. If the call fails, for instance
      // because that child has no mesh, the child's own sphere result stands.
      if (IsRayIntersectObject(nearest, a, deeper, dn, dp, b)) {
        hit = deeper;
        normal = dn;
        point = dp;
      }
    }
    return true;
  } catch (...) {
    EngineError("CollDetectorClass.IsRayIntersectObject: AV", "mhl");
  }
  return false;
}

bool CollDetectorClass::CheckCollision(CollDataClass*& out) {
  static const std::vector<TBaseRenderUnit*> none;
  // Without the core (a scene driven on its own) the render engine's last tick is the frame.
  const float frameMs = Core ? Core->GetFrameTime() : TEngine ? TEngine->FrameTime() : 0.0f;
  if (g_useGrid && g_worldUnits && TEngine) return CheckAmong(out, nullptr, frameMs);
  // For CheckAmong a null list means that the grid is to be asked, so a missing source is passed
  // on as an empty list instead.
  const std::vector<TBaseRenderUnit*>* units = WorldUnits();
  return CheckAmong(out, units ? units : &none, frameMs);
}

bool CollDetectorClass::CheckCollisionAmong(CollDataClass*& out, const std::vector<TBaseRenderUnit*>& units,
                                            float frameMs) {
  return CheckAmong(out, &units, frameMs);
}

bool CollDetectorClass::CheckAmong(CollDataClass*& out, const std::vector<TBaseRenderUnit*>* units, float frameMs) {
  out = nullptr;
  if (!unit_) return false;
  const D3DVECTOR a = unit_->GetPosition();
  D3DVECTOR v{};
  if (BaseAIUnitClass* bpu = PhysicsUnit(unit_)) {
    v = bpu->GetVelocity();
  } else {
    // A unit without physics (a bullet) tells its own velocity.
    void* found = nullptr;
    if (unit_->QueryInterface(IID_IUnitVelocity, &found) == S_OK && found) static_cast<IUnitVelocity*>(found)->GetVelocity(v);
  }
  // Velocity is per second and the frame time in milliseconds; the factor 2 makes the segment
  // cover two frames of travel. At 100 units a second and a 20 ms frame the step is 4 units.
  const D3DVECTOR step = Mul(v, frameMs * 0.001f * 2.0f);
  const D3DVECTOR b = Add(a, step);

  CollDataClass* result = nullptr;
  BSphereClass* hit = nullptr;
  D3DVECTOR n, p;
  // Contacts of earlier ticks first: a unit that stays in contact keeps its contact.
  for (CollDataClass* record : contacts_) {
    TBaseRenderUnit* target = record->GetTargetUnit();
    if (!target) continue;
    // A target that lost its tree can no longer be hit; the other contacts still can.
    BSphereClass* container = ContainerOf(target);
    if (!container) continue;
    if (!IsRayIntersectObject(container, a, hit, n, p, b)) continue;
    IMeshGeometry* mesh = hit->GetMeshGeometry();
    // For a small target, or a sphere without a mesh, the sphere hit counts as the contact. A new
    // record is made and the stored one is freed with the rest below.
    if (!mesh || target->GetRadius() < kTriangleTestRadius) {
      result = CollDataClass::Create(target, b, a, n, &p);
      break;
    }
    const D3DVECTOR *positions = nullptr, *normals = nullptr;
    const uint32_t* indices = nullptr;
    int32_t indexCount = 0;
    mesh->GetWorldArrays(positions, normals, indexCount, indices);
    ColliseDetectorTriangles triangles(positions, 1.0f, 0.0f, indexCount, indices, normals);
    D3DVECTOR tn, tp;
    if (triangles.IntersectSegment(a, step, tn, tp)) {
      record->contact = tp;
      record->normal = tn;
      record->offset = step;
      result = record;
      break;
    }
  }
  if (!result) {
    // Unless checkAll_ is set, resting units are passed over here; they are found through the
    // contacts that PrepareStaticContacts stored.
    CollectCandidates(units ? *units : NearSweep(a, b), checkAll_ ? 3 : 2, candidates_);
    // The first candidate hit ends the search, so with several in the way the order of the list
    // decides, not the distance.
    for (TBaseRenderUnit* candidate : candidates_) {
      BSphereClass* container = ContainerOf(candidate);
      if (!container || !IsRayIntersectObject(container, a, hit, n, p, b)) continue;
      IMeshGeometry* mesh = hit->GetMeshGeometry();
      if (!mesh || candidate->GetRadius() < kTriangleTestRadius) {
        result = CollDataClass::Create(candidate, b, a, n, &p);
        break;
      }
      const D3DVECTOR *positions = nullptr, *normals = nullptr;
      const uint32_t* indices = nullptr;
      int32_t indexCount = 0;
      mesh->GetWorldArrays(positions, normals, indexCount, indices);
      ColliseDetectorTriangles triangles(positions, 1.0f, -1.0f, indexCount, indices, normals);
      D3DVECTOR tn, tp;
      if (triangles.IntersectSegment(a, step, tn, tp)) {
        result = CollDataClass::Create(candidate, b, a, tn, &tp);
        break;
      }
      // The sphere was touched but no face was: the next candidate may still be hit.
    }
  }
  // On a miss the stored contacts stay, ready for the next tick.
  if (!result) return false;
  // A result taken from the stored contacts must leave the list before the others are freed, or
  // the caller would receive a freed record. For a newly made one this removes nothing.
  contacts_.erase(std::remove(contacts_.begin(), contacts_.end(), result), contacts_.end());
  FreeContacts();
  result->ComputeLocalContact();
  out = result;
  return true;
}

int32_t CollDetectorClass::PrepareStaticContacts(intptr_t, const D3DVECTOR& direction, float length,
                                                 const std::vector<TBaseRenderUnit*>& candidates) {
  FreeContacts();
  if (!unit_) return 0;
  const D3DVECTOR a = unit_->GetPosition();
  // The direction is multiplied as given, so length is a true distance only for a direction of
  // length 1.
  const D3DVECTOR b = Add(a, Mul(direction, length));
  lastStart_ = a;
  lastEnd_ = b;
  // Only resting units are taken, and the sphere tree alone decides; CheckAmong does the triangle
  // test when it tries the records. The outcome is left in contacts_, not in the return value.
  for (TBaseRenderUnit* candidate : Candidates(candidates, 1)) {
    BSphereClass* container = ContainerOf(candidate);
    BSphereClass* hit = nullptr;
    D3DVECTOR n, p;
    if (container && IsRayIntersectObject(container, a, hit, n, p, b))
      if (CollDataClass* record = CollDataClass::Create(candidate, b, a, n, &p)) contacts_.push_back(record);
  }
  return 0;
}

int32_t CollDetectorClass::CheckCollisionWithStaticObject(TBaseRenderUnit* unit, const D3DVECTOR& direction,
                                                          const std::vector<TBaseRenderUnit*>& candidates,
                                                          float length) {
  TBaseRenderUnit* ship = nullptr;
  IGameInterface* ops = unit ? unit->GetGameOps() : nullptr;
  // A unit without a parent ship is refused before the stored contacts are freed, so they survive
  // this error.
  if (!ops || !ops->GetParentShip(ship)) {
    EngineError("CheckCollisionWithStaticObject: not fgo.GetParentShip(ship)", "mhl");
    return 0;
  }
  FreeContacts();
  if (!unit_) return 0;
  const D3DVECTOR a = unit_->GetPosition();
  const D3DVECTOR b = Add(a, Mul(direction, length));
  std::vector<CollDataClass*> found;
  for (TBaseRenderUnit* candidate : Candidates(candidates, 3)) {
    BSphereClass* container = ContainerOf(candidate);
    BSphereClass* hit = nullptr;
    D3DVECTOR n, p;
    if (container && IsRayIntersectObject(container, a, hit, n, p, b))
      if (CollDataClass* record = CollDataClass::Create(candidate, b, a, n, &p)) found.push_back(record);
  }
  // Found and let go again: nothing is kept.
  for (CollDataClass* record : found) record->Free();
  return 0;
}
