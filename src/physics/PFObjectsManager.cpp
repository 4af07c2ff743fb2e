#include "physics/PFObjectsManager.h"

#include <algorithm>
#include <cmath>

#include "core/EngineError.h"
#include "core/VectorOps.h"
#include "physics/BaseAIUnit.h"
#include "physics/NPCPhysicComponent.h"
#include "physics/PhVector.h"
#include "core/PrefetchHint.h"
#include "scene/BaseRenderUnit.h"
#include "scene/EngineClass.h"

using namespace vecops;

namespace {

// Margins added to the own radius: to the followed leader, to other ships, to stations.
constexpr float kLeaderMargin = 25.0f;
constexpr float kShipMargin = 150.0f;
constexpr float kStaticMargin = 200.0f;
// Added to both radii: inside this distance a station pushes with full strength.
constexpr float kContactGap = 50.0f;
// The obstacle question's early test uses the ship margin as the widest there is.
static_assert(kShipMargin >= kLeaderMargin);

bool g_useGrid = true;

bool InList(const std::vector<TBaseRenderUnit*>& list, const TBaseRenderUnit* unit) {
  return std::find(list.begin(), list.end(), unit) != list.end();
}

BaseAIUnitClass* PhysicsOf(TBaseRenderUnit* unit) {
  BaseAIUnitClass* bpu = nullptr;
  return unit && unit->GetBPU(bpu) ? bpu : nullptr;
}

TNPCPhysicComponent* ControllerOf(BaseAIUnitClass* bpu) {
  TNPCPhysicComponent* npc = nullptr;
  return bpu && bpu->GetNPCControllerInterface(npc) ? npc : nullptr;
}

// The static list of the last gathering while a manager gathers anew. One for all managers
// (a gathering starts no other), so that its storage is grown once, not once per ship.
std::vector<TBaseRenderUnit*>& PreviousStatic() {
  static std::vector<TBaseRenderUnit*> previous;
  return previous;
}

}  // namespace

TPFObjectsManager::TPFObjectsManager(IOwnerPhObj* owner, TShipPhysicParams* params, float searchFactor)
    : params_(params), owner_(owner), searchFactor_(searchFactor) {
  ReadParams();
}

TPFObjectsManager* TPFObjectsManager::Create(IOwnerPhObj* owner, TShipPhysicParams* params, float searchFactor) {
  return new TPFObjectsManager(owner, params, searchFactor);
}

void TPFObjectsManager::SetUseGrid(bool on) { g_useGrid = on; }
bool TPFObjectsManager::UseGrid() { return g_useGrid; }

void TPFObjectsManager::Prefetch(bool deeper) const {
  if (!deeper) {
    prefetch::Object(this);
    return;
  }
  prefetch::Line(near_.data());
  prefetch::Line(nearUnits_.data());
  prefetch::Line(records_.data());
}

void TPFObjectsManager::ReadParams() {
  searchRadius_ = params_ ? searchFactor_ * params_->MaxVelocity : 0.0f;
  searchRadius2_ = searchRadius_ * searchRadius_;
}

void TPFObjectsManager::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  try {
    if (code == EM_SENDER_IS_NO_LONGER_EXISTS && sender) {
      TEngineObject* self = sender->GetSelf();
      const auto gone = [self](TBaseRenderUnit* u) { return static_cast<TEngineObject*>(u) == self; };
      std::erase_if(static_, gone);
      if (auto* unit = dynamic_cast<TBaseRenderUnit*>(self); unit && dynamicOrder_.Erase(unit)) {
        ownChecked_ = nullptr;
        std::erase(dynamic_, unit);
        std::erase(offGrid_, unit);
      }
    }
    TEngineObject::Message(sender, code, param);
  } catch (...) {
    EngineError("TPFObjectsManager.Message AV", "mhl");
  }
}

void TPFObjectsManager::Free() {
  // The units hear code 1 from the inherited part and let go of the manager.
  static_.clear();
  dynamic_.clear();
  dynamicOrder_.Clear();
  ownChecked_ = nullptr;
  offGrid_.clear();
  records_.clear();
  owner_ = nullptr;
  params_ = nullptr;
  TEngineObject::Free();
}

bool TPFObjectsManager::InDynamic(const TBaseRenderUnit* unit) const { return dynamicOrder_.Find(unit) != nullptr; }

void TPFObjectsManager::LinkUnit(TBaseRenderUnit* unit) {
  // Linked while in either list: called as a unit enters the first of them.
  Link(unit);
}

void TPFObjectsManager::UnlinkUnit(TBaseRenderUnit* unit) {
  // Still listed in the other list: the link serves that one.
  if (InList(static_, unit) || InDynamic(unit)) return;
  if (IsSubscriber(unit)) Unlink(unit);
}

bool TPFObjectsManager::GridReady(bool step) {
  TBaseRenderUnit* own = owner_ ? owner_->GetOwnerBRU() : nullptr;
  if (!g_useGrid || !TEngine || !own || own->GetRoot() != TEngine) return false;
  TUnitGrid& grid = TUnitGrid::Get();
  if (step) grid.Refresh(gridGeneration_);
  else grid.RefreshShared();
  if (grid.Root() != TEngine) return false;
  // The own entry is looked up again only when the grid's units changed.
  if (ownLayout_ != grid.Layout() || ownIndexed_ != own || ownIndex_ < 0) {
    ownIndex_ = grid.IndexOf(own);
    ownLayout_ = grid.Layout();
    ownIndexed_ = own;
  }
  // Placed anew farther than the grid allows for since its rebuild: rebuilt before asking.
  if (const int64_t i = ownIndex_; i >= 0) {
    BoundingSphereStruct* sphere = own->GetMainSphere();
    const D3DVECTOR at = sphere ? sphere->WorldCentre : own->GetPosition();
    const D3DVECTOR d = Sub(at, grid.At(uint32_t(i)).centre);
    if (!(Dot(d, d) <= grid.Slack() * grid.Slack())) {
      grid.MarkDirty();
      grid.RefreshShared();
    }
  }
  return grid.Root() == TEngine;
}

void TPFObjectsManager::UpdatePosition(const D3DVECTOR& position) {
  position_ = position;
  const D3DVECTOR d = Sub(position_, gatherPosition_);
  if (!gathered_ || Dot(d, d) > searchRadius2_) Gather();
}

void TPFObjectsManager::Gather() {
  gatherPosition_ = position_;
  gathered_ = true;
  // A unit gathered again keeps its link: unlinking leaves an empty slot in both
  // subscriber lists until the next notification, so relinking every unit at every
  // gathering would grow the lists of a station that many ships fly past without bound.
  // The units of the last gathering that are not gathered again are let go afterwards.
  std::vector<TBaseRenderUnit*>& previous = PreviousStatic();
  previous.assign(static_.begin(), static_.end());
  static_.clear();
  GatherStatic(previous);
  for (TBaseRenderUnit* unit : previous)
    if (!InList(static_, unit)) UnlinkUnit(unit);
  previous.clear();
  // Grown with the longest static list yet, at the gathering that made it: the next one
  // that copies it finds the room.
  if (previous.capacity() < static_.size()) previous.reserve(static_.capacity());
}

void TPFObjectsManager::GatherStatic(const std::vector<TBaseRenderUnit*>& previous) {
  BoundingSphereStruct* own = owner_ ? owner_->GetMainSphere() : nullptr;
  TBaseRenderUnit* ownUnit = owner_ ? owner_->GetOwnerBRU() : nullptr;
  // The unit flies up to the search radius before it gathers again: whatever it can come
  // within the static margin of by then is taken now, or a station straight ahead that
  // was just out of reach would be noticed only when the unit is already upon it.
  const float reach = (own ? own->WorldRadius : 0.0f) + searchRadius_ + kStaticMargin;
  if (GridReady(false)) {
    // The engine's ship-like units near the gather point, in the order of its walk.
    TUnitGrid& grid = TUnitGrid::Get();
    grid.Query(Sub(gatherPosition_, {reach, reach, reach}), Add(gatherPosition_, {reach, reach, reach}), near_);
    for (uint32_t i : near_) {
      // Killed since the rebuild: the engine's walk no longer lists it.
      TBaseRenderUnit* unit = grid.At(i).unit;
      if (!unit->_Is(BRU_UNDEFINED) && unit != ownUnit) GatherUnit(unit, reach, previous);
    }
    return;
  }
  // Afresh (the engine's per-frame ship cache misses units made after it was built), into
  // storage that is reused.
  if (TEngine) TEngine->CollectWithFlags(BRU_SHIPLIKE, candidates_);
  for (TBaseRenderUnit* unit : candidates_)
    if (unit != ownUnit) GatherUnit(unit, reach, previous);
  candidates_.clear();
}

void TPFObjectsManager::GatherUnit(TBaseRenderUnit* unit, float reach,
                                   const std::vector<TBaseRenderUnit*>& previous) {
  BaseAIUnitClass* bpu = PhysicsOf(unit);
  if (!bpu) return;
  TShipPhysicParams p;
  bpu->GetPhysicParams(p);
  if (p.Kind == 0 || (p.Kind & PF_STATIC_KINDS) != p.Kind || !p.UseInFindWay) return;
  BoundingSphereStruct* sphere = unit->GetMainSphere();
  if (!sphere) return;
  const D3DVECTOR d = Sub(sphere->WorldCentre, gatherPosition_);
  const float r = reach + sphere->WorldRadius;
  if (r * r > Dot(d, d) && !InList(static_, unit)) {
    static_.push_back(unit);
    if (!InDynamic(unit) && !InList(previous, unit)) LinkUnit(unit);
  }
}

void TPFObjectsManager::AddDynamicObj(TBaseRenderUnit* unit) {
  if (!unit || !unit->GetMainSphere()) {
    EngineError("TPFObjectsManager.AddDynamicObj : pSphere = nil", "mhl");
    return;
  }
  if (!dynamicOrder_.Insert(unit, nextOrder_)) return;
  ++nextOrder_;
  ownChecked_ = nullptr;
  dynamic_.push_back(unit);
  // Found through the grid when it is one of the engine's ship-like units; the others are
  // read every step.
  const bool onGrid = TEngine && unit->_Is(BRU_SHIPLIKE) && unit->GetRoot() == TEngine &&
                      (!gridRoot_ || gridRoot_ == TEngine);
  if (onGrid) gridRoot_ = TEngine;
  else offGrid_.push_back(unit);
  if (!InList(static_, unit)) LinkUnit(unit);
  // The grid may have been built before the unit was made.
  TUnitGrid::Get().MarkDirty();
}

TBaseRenderUnit* TPFObjectsManager::GetStatic(int index) const {
  return index >= 0 && index < StaticCount() ? static_[size_t(index)] : nullptr;
}

TBaseRenderUnit* TPFObjectsManager::GetDynamic(int index) const {
  return index >= 0 && index < DynamicCount() ? dynamic_[size_t(index)] : nullptr;
}

bool TPFObjectsManager::GetStaticSphere(int index, BoundingSphereStruct*& sphere) const {
  TBaseRenderUnit* unit = GetStatic(index);
  sphere = unit ? unit->GetMainSphere() : nullptr;
  return sphere != nullptr;
}

bool TPFObjectsManager::GetDynamicSphere(int index, BoundingSphereStruct*& sphere) const {
  TBaseRenderUnit* unit = GetDynamic(index);
  sphere = unit ? unit->GetMainSphere() : nullptr;
  return sphere != nullptr;
}

void TPFObjectsManager::CollectObstacles(BasePhysicUnitClass* self) {
  records_.clear();
  BoundingSphereStruct* own = owner_ ? owner_->GetMainSphere() : nullptr;
  if (!own || !params_) return;
  const float speed = owner_->GetVelocityVector()->GetLength();
  float strength =
      params_->AccelerateTime != 0.0f ? speed * (self ? self->Mass() : 1.0f) * 6.0f / params_->AccelerateTime : 0.0f;
  if (!std::isfinite(strength)) strength = 0.0f;
  CollectDynamic(dynamic_cast<TNPCPhysicComponent*>(self), own->WorldCentre, own->WorldRadius, strength);
  CollectStatic(own->WorldCentre, own->WorldRadius, strength);
}

void TPFObjectsManager::CollectDynamic(TNPCPhysicComponent* self, const D3DVECTOR& centre, float radius,
                                       float strength) {
  TNPCPhysicComponent* leader = self ? self->FollowedLeader() : nullptr;
  const bool grid = !dynamic_.empty() && (!gridRoot_ || gridRoot_ == TEngine) && GridReady(true);
  if (!grid) {
    for (TBaseRenderUnit* unit : dynamic_) CollectDynamicUnit(unit, self, leader, centre, radius, strength);
    return;
  }
  // The listed units near enough to count, in list order.
  const float reach = radius + std::max(kShipMargin, kLeaderMargin);
  TUnitGrid& cells = TUnitGrid::Get();
  cells.Query(Sub(centre, {reach, reach, reach}), Add(centre, {reach, reach, reach}), near_);
  nearUnits_.clear();
  // The own unit is always near itself, and almost never in its own list.
  TBaseRenderUnit* own = owner_ ? owner_->GetOwnerBRU() : nullptr;
  if (ownChecked_ != own) {
    ownListed_ = InDynamic(own);
    ownChecked_ = own;
  }
  // A unit whose main sphere stood, at the rebuild, farther than any margin from here
  // (plus how far it may have flown since) fails the main-sphere test below: passed over
  // without reading the unit or the list.
  // The survivors' list slots, units and physics units are mostly out of cache in a large
  // fleet: their reads are started for all of them before the first is waited for.
  const float beyond = reach + cells.Slack() + 1.0f;
  size_t kept = 0;
  for (uint32_t i : near_) {
    const TUnitGrid::Entry& e = cells.At(i);
    if (e.hasSphere) {
      const D3DVECTOR d = Sub(centre, e.centre);
      const float r = e.radius + beyond;
      if (Dot(d, d) >= r * r) continue;
    }
    if (e.unit == own && !ownListed_) continue;
    prefetch::Line(e.unit);
    near_[kept++] = i;
  }
  near_.resize(kept);
  // Most of what the box above keeps is farther from the main sphere, where it stands
  // now, than the widest margin: the test of each unit below fails for it whatever the
  // unit is to this one, so it is passed over before its list slot and its physics unit
  // are read. A unit that had its main sphere at the rebuild has it still (only the
  // unit's end takes it, and the grid hears of that).
  kept = 0;
  for (uint32_t i : near_) {
    const TUnitGrid::Entry& e = cells.At(i);
    if (e.hasSphere) {
      const BoundingSphereStruct* main = e.unit->GetMainSphere();
      if (main && !(Len(Sub(centre, main->WorldCentre)) < main->WorldRadius + (radius + kShipMargin))) continue;
    }
    dynamicOrder_.Prefetch(e.unit);
    if (e.physics) prefetch::Line(e.physics);
    near_[kept++] = i;
  }
  near_.resize(kept);
  for (uint32_t i : near_) {
    TBaseRenderUnit* unit = cells.At(i).unit;
    if (const uint64_t* order = dynamicOrder_.Find(unit)) nearUnits_.emplace_back(*order, unit);
  }
  for (TBaseRenderUnit* unit : offGrid_)
    if (const uint64_t* order = dynamicOrder_.Find(unit)) nearUnits_.emplace_back(*order, unit);
  std::sort(nearUnits_.begin(), nearUnits_.end());
  for (const auto& [order, unit] : nearUnits_) CollectDynamicUnit(unit, self, leader, centre, radius, strength);
}

void TPFObjectsManager::CollectDynamicUnit(TBaseRenderUnit* unit, TNPCPhysicComponent* self,
                                           TNPCPhysicComponent* leader, const D3DVECTOR& centre, float radius,
                                           float strength) {
  BaseAIUnitClass* bpu = PhysicsOf(unit);
  if (!bpu) return;
  TNPCPhysicComponent* other = ControllerOf(bpu);
  if (self && other && self->IsFollower(other)) return;
  const bool isLeader = leader && other == leader;
  if (leader && other && !isLeader && leader->IsFollower(other)) return;
  const float margin = radius + (isLeader ? kLeaderMargin : kShipMargin);
  BoundingSphereStruct* main = unit->GetMainSphere();
  if (!main) return;
  if (!(Len(Sub(centre, main->WorldCentre)) < main->WorldRadius + margin)) return;
  const int32_t kind = bpu->GetPhType();
  const auto record = [&](const BoundingSphereStruct& s) {
    TPFObstacleRecord r;
    r.unit = bpu;
    r.offset = Sub(centre, s.WorldCentre);
    r.distance = Len(r.offset);
    r.influence = margin + s.WorldRadius;
    r.contact = radius + s.WorldRadius + kContactGap;
    r.strength = strength;
    r.dynamic = true;
    records_.push_back(r);
  };
  if (kind == PH_KIND_SMALL || kind == PH_KIND_PLAYER) {
    record(*main);
    return;
  }
  if (std::vector<BoundingSphereStruct>* spheres = unit->GetBoundingSpheres())
    for (const BoundingSphereStruct& s : *spheres)
      if (Len(Sub(centre, s.WorldCentre)) <= margin + s.WorldRadius) record(s);
}

void TPFObjectsManager::CollectStatic(const D3DVECTOR& centre, float radius, float strength) {
  const float margin = radius + kStaticMargin;
  for (TBaseRenderUnit* unit : static_) {
    BaseAIUnitClass* bpu = PhysicsOf(unit);
    if (!bpu) continue;
    BoundingSphereStruct* main = unit->GetMainSphere();
    if (!main) continue;
    if (!(Len(Sub(centre, main->WorldCentre)) < main->WorldRadius + margin)) continue;
    TShipPhysicParams p;
    bpu->GetPhysicParams(p);
    const auto record = [&](const BoundingSphereStruct& s, float influenceRadius) {
      TPFObstacleRecord r;
      r.unit = bpu;
      r.offset = Sub(centre, s.WorldCentre);
      r.distance = Len(r.offset);
      r.influence = margin + influenceRadius;
      r.contact = radius + s.WorldRadius + kContactGap;
      r.strength = strength;
      records_.push_back(r);
    };
    std::vector<BoundingSphereStruct>* spheres = unit->GetBoundingSpheres();
    // A station without modelled spheres is its main sphere.
    if (!spheres || spheres->empty()) {
      record(*main, main->WorldRadius);
      continue;
    }
    for (const BoundingSphereStruct& s : *spheres)
      if (Len(Sub(centre, s.WorldCentre)) <= margin + s.WorldRadius) record(s, s.WorldRadius * p.CollDist);
  }
}

void TPFObjectsManager::AddForces(BasePhysicUnitClass* self) const {
  if (!self || !owner_ || records_.empty()) return;
  IPhVector* velocity = owner_->GetVelocityVector();
  D3DVECTOR v;
  velocity->GetValue(v);
  const float speed = Len(v);
  for (const TPFObstacleRecord& r : records_) {
    // Sideways, perpendicular to the velocity; the sign below turns it away from the obstacle.
    D3DVECTOR n = Cross(v, Cross(v, r.offset));
    if (Len(n) <= 1e-6f) {
      // Flying straight at it (or straight away): the offset has no sideways part, and
      // pushing along it would push into the obstacle. Any side will do; level first.
      n = Cross(v, {0, 0, 1});
      if (Len(n) <= 1e-6f) n = Cross(v, {0, 1, 0});
    }
    n = Unit(n);
    float magnitude = 0.0f;
    if (r.dynamic) {
      const float lv = speed, lo = Len(r.offset);
      const float c = lv > 0.0f && lo > 0.0f ? std::clamp(Dot(v, r.offset) / (lv * lo), -1.0f, 1.0f) : 1.0f;
      magnitude = speed * (1.0f - c) / 2.0f * 1.5f;
    } else if (r.distance > r.contact) {
      // Fades from full at contact to nothing at the influence radius; never a pull.
      const float span = r.influence - r.contact;
      magnitude = span > 0.0f ? r.strength * std::clamp((r.influence - r.distance) / span, 0.0f, 1.0f) : 0.0f;
    } else {
      magnitude = r.strength;
    }
    if (magnitude != 0.0f) self->ForceAdd(Mul(n, -magnitude));
  }
}

void TPFObjectsManager::AvoidanceStep(BasePhysicUnitClass* self) {
  CollectObstacles(self);
  AddForces(self);
  records_.clear();
}
