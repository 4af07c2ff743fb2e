#include "scene/UnitGrid.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/VectorOps.h"
#include "physics/BaseAIUnit.h"
#include "core/PrefetchHint.h"
#include "render/FrameCounter.h"
#include "scene/BSphere.h"
#include "scene/BaseRenderUnit.h"
#include "scene/EngineClass.h"

using namespace vecops;

namespace {

// The margin a ship keeps to other ships, which it adds to its own radius when it asks
// for them every step.
constexpr float kShipReach = 150.0f;
// The longest a unit may fly between two rebuilds at its speed bound: steps are cut to
// 30 ms, and a rebuild comes at most a step and a collision tick late.
constexpr float kRebuildGapSeconds = 0.1f;
// An entry covering more cells than this is answered to every query instead.
constexpr int64_t kMaxCellsPerEntry = 512;
// A query covering more cells than this reads every entry instead.
constexpr int64_t kMaxCellsPerQuery = 4096;
// Cell coordinates are kept inside this range; farther units share the border cells.
constexpr float kMaxCellCoord = float(1 << 20);

uint64_t HashKey(const void* key) {
  uint64_t x = uint64_t(reinterpret_cast<uintptr_t>(key));
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  return x;
}

int32_t CellCoord(float v, float cell) {
  const float c = std::floor(v / cell);
  return int32_t(std::clamp(c, -kMaxCellCoord, kMaxCellCoord));
}

bool Finite(const D3DVECTOR& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

// ---------------------------------------------------------------- pointer map

size_t TPtrIndexMap::Slot(const void* key) const { return size_t(HashKey(key)) & (slots_.size() - 1); }

const uint64_t* TPtrIndexMap::Find(const void* key) const {
  if (slots_.empty() || !key) return nullptr;
  for (size_t i = Slot(key);; i = (i + 1) & (slots_.size() - 1)) {
    if (slots_[i].first == key) return &slots_[i].second;
    if (!slots_[i].first) return nullptr;
  }
}

void TPtrIndexMap::Grow() {
  std::vector<std::pair<const void*, uint64_t>> old;
  old.swap(slots_);
  slots_.assign(std::max<size_t>(16, old.size() * 2), {nullptr, 0});
  size_ = 0;
  for (const auto& [k, v] : old)
    if (k) Insert(k, v);
}

bool TPtrIndexMap::Insert(const void* key, uint64_t value) {
  if (!key) return false;
  if ((size_ + 1) * 2 > slots_.size()) Grow();
  for (size_t i = Slot(key);; i = (i + 1) & (slots_.size() - 1)) {
    if (slots_[i].first == key) return false;
    if (!slots_[i].first) {
      slots_[i] = {key, value};
      ++size_;
      return true;
    }
  }
}

bool TPtrIndexMap::Erase(const void* key) {
  if (slots_.empty() || !key) return false;
  const size_t mask = slots_.size() - 1;
  size_t i = Slot(key);
  for (;; i = (i + 1) & mask) {
    if (!slots_[i].first) return false;
    if (slots_[i].first == key) break;
  }
  // Shifts the following run back so that no lookup stops early at the hole.
  for (size_t j = (i + 1) & mask; slots_[j].first; j = (j + 1) & mask) {
    const size_t home = Slot(slots_[j].first);
    // Moves j into the hole at i when its home is not in (i, j].
    const bool between = i <= j ? (home > i && home <= j) : (home > i || home <= j);
    if (!between) {
      slots_[i] = slots_[j];
      i = j;
    }
  }
  slots_[i] = {nullptr, 0};
  --size_;
  return true;
}

void TPtrIndexMap::Clear() {
  std::fill(slots_.begin(), slots_.end(), std::pair<const void*, uint64_t>{nullptr, 0});
  size_ = 0;
}

// ---------------------------------------------------------------- grid

TUnitGrid& TUnitGrid::Get() {
  // Lives for the whole run: units that outlive an engine still name it as a subscriber.
  static TUnitGrid* grid = new TUnitGrid();
  return *grid;
}

void TUnitGrid::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  if (code == EM_SENDER_IS_NO_LONGER_EXISTS && sender) {
    TEngineObject* self = sender->GetSelf();
    linked_.Erase(self);
    // The entry must not be read again; the walk no longer holds the unit either.
    if (index_.Find(self) || self == root_) {
      dirty_ = true;
      // Another unit may be made where this one was: the next walk links afresh.
      unitFreed_ = true;
    }
    if (self == root_) root_ = nullptr;
  }
  TEngineObject::Message(sender, code, param);
}

void TUnitGrid::RefreshShared() {
  if (dirty_ || root_ != TEngine || frame_ != RenderFrameCounter().GetFrame()) Build();
}

void TUnitGrid::Refresh(uint64_t& generation) {
  if (generation == generation_) Build();
  else RefreshShared();
  generation = generation_;
}

int64_t TUnitGrid::IndexOf(const TBaseRenderUnit* unit) const {
  const uint64_t* i = index_.Find(static_cast<const TEngineObject*>(unit));
  return i ? int64_t(*i) : -1;
}

size_t TUnitGrid::Bucket(int32_t x, int32_t y, int32_t z) const {
  const uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(z) * 83492791u;
  return size_t(h) & (bucketStart_.size() - 2);
}

void TUnitGrid::CellRange(const D3DVECTOR& lo, const D3DVECTOR& hi, int32_t (&from)[3], int32_t (&to)[3]) const {
  from[0] = CellCoord(lo.x, cell_);
  from[1] = CellCoord(lo.y, cell_);
  from[2] = CellCoord(lo.z, cell_);
  to[0] = CellCoord(hi.x, cell_);
  to[1] = CellCoord(hi.y, cell_);
  to[2] = CellCoord(hi.z, cell_);
}

void TUnitGrid::Build() {
  root_ = TEngine;
  frame_ = RenderFrameCounter().GetFrame();
  dirty_ = false;
  ++generation_;
  entries_.clear();
  oversize_.clear();
  // Nothing the engine's walk for ship-like units reaches changed since the last one, and
  // none of them was freed: the walk would find the same units in the same order, so it
  // is not repeated (it reads every node of the tree, most of them parts and effects).
  const uint64_t epoch = TBaseRenderUnit::ShipLikeEpoch();
  bool sameUnits = !unitFreed_ && root_ && root_ == walkRoot_ && epoch == walkEpoch_;
  if (!sameUnits) {
    // The walk of the step before is kept: when the engine's ship-like units are the
    // same, in the same order, and none was freed since, their indices and links still
    // hold.
    previousWalk_.swap(walk_);
    walk_.clear();
    if (root_) {
      root_->ForEach(
          [](TBaseRenderUnit* u, void* data) {
            // Killed units too: they stay obstacles until freed (readers check the flag).
            if (u->_Is(BRU_SHIPLIKE)) static_cast<std::vector<TBaseRenderUnit*>*>(data)->push_back(u);
            return true;
          },
          &walk_);
      if (linked_.Insert(static_cast<TEngineObject*>(root_), 0)) Link(root_);
    }
    sameUnits = !unitFreed_ && walk_ == previousWalk_ && root_ == walkRoot_;
    walkRoot_ = root_;
    walkEpoch_ = epoch;
  }
  unitFreed_ = false;
  if (!sameUnits) {
    index_.Clear();
    ++layout_;
  }
  float speed = 0, shipRadius = 0;
  // In a large fleet most units are out of cache by now: the reads of the unit a few
  // places ahead, and of what it pointed to at the last rebuild, are started before they
  // are needed, so that the misses of several units overlap.
  constexpr size_t kAhead = 6;
  ahead_.resize(walk_.size());
  for (size_t k = 0; k < walk_.size(); ++k) {
    if (k + kAhead < walk_.size()) {
      const TBaseRenderUnit* next = walk_[k + kAhead];
      prefetch::Bytes(next, sizeof(TBaseRenderUnit));
      const Ahead& hint = ahead_[k + kAhead];
      if (hint.unit == next)
        for (const void* p : hint.parts)
          if (p) prefetch::Line(p);
    }
    TBaseRenderUnit* u = walk_[k];
    Entry e;
    e.unit = u;
    // Only units with a physics unit are ever neighbours; their main sphere is made by
    // their own step anyway, so asking for it here changes nothing.
    BaseAIUnitClass* bpu = nullptr;
    const bool physical = u->GetBPU(bpu) && bpu;
    if (physical) e.physics = bpu;
    const auto cover = [&e](const D3DVECTOR& c, float r) {
      e.lo = {std::min(e.lo.x, c.x - r), std::min(e.lo.y, c.y - r), std::min(e.lo.z, c.z - r)};
      e.hi = {std::max(e.hi.x, c.x + r), std::max(e.hi.y, c.y + r), std::max(e.hi.z, c.z + r)};
    };
    float radius = 0;
    if (BoundingSphereStruct* main = physical ? u->GetMainSphere() : nullptr) {
      e.centre = main->WorldCentre;
      radius = main->WorldRadius;
      e.radius = radius;
      e.hasSphere = true;
    } else {
      e.centre = u->GetPosition();
    }
    Ahead& hint = ahead_[k];
    hint.unit = u;
    hint.parts[0] = bpu;
    hint.parts[1] = e.hasSphere ? &u->GetMainSphere()->WorldCentre : nullptr;
    hint.parts[2] = u->GetBSphereContainer();
    hint.parts[3] = physical ? &bpu->GetVelocity() : nullptr;
    e.lo = e.hi = e.centre;
    cover(e.centre, radius);
    if (BSpheresContainerClass* tree = u->GetBSphereContainer()) {
      D3DVECTOR c;
      tree->GetWorldCenter(c);
      const float r = tree->GetWorldRadius();
      cover(c, r);
      radius = std::max(radius, r);
    }
    if (physical) {
      TShipPhysicParams p;
      bpu->GetPhysicParams(p);
      speed = std::max({speed, Len(bpu->GetVelocity()), p.Velocity, p.MaxVelocity});
      if (p.Kind == PH_KIND_SMALL || p.Kind == PH_KIND_PLAYER || p.Kind == PH_KIND_MISSILE)
        shipRadius = std::max(shipRadius, radius);
    }
    // A unit without a finite place is tested by every query, as the walk would.
    e.everywhere = !Finite(e.lo) || !Finite(e.hi);
    if (!sameUnits) {
      if (linked_.Insert(static_cast<TEngineObject*>(u), 0)) Link(u);
      index_.Insert(static_cast<TEngineObject*>(u), entries_.size());
    }
    entries_.push_back(e);
  }
  slack_ = std::isfinite(speed) ? 2.0f * speed * kRebuildGapSeconds + 1.0f : 1.0e30f;
  // About half the box a ship asks about every step: its obstacle question reads three
  // cells along each axis (27 in all; smaller cells mean more of them to read, larger
  // ones more units in them to test), a collision sweep one or two. Twice this size
  // halves the cells an obstacle question reads but makes every collision sweep in a
  // dense fleet test several times the units, for no gain to the fleet's step.
  cell_ = std::max(32.0f, shipRadius + slack_ + kShipReach);
  if (!std::isfinite(cell_)) cell_ = 1.0e30f;
  stamp_.assign(entries_.size(), 0);
  queryStamp_ = 0;

  // Each entry goes into every cell its box meets; cells are hashed into twice as many
  // buckets as there are placements, then sorted into place by bucket (a counting sort
  // into storage kept from the step before).
  ranges_.resize(entries_.size());
  size_t placements = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    CellBox& r = ranges_[i];
    r.placed = false;
    if (!e.everywhere) {
      CellRange(e.lo, e.hi, r.from, r.to);
      const int64_t cells = int64_t(r.to[0] - r.from[0] + 1) * (r.to[1] - r.from[1] + 1) * (r.to[2] - r.from[2] + 1);
      if (cells <= kMaxCellsPerEntry) {
        r.placed = true;
        placements += size_t(cells);
        continue;
      }
    }
    oversize_.push_back(uint32_t(i));
  }
  const size_t buckets = std::bit_ceil(std::max<size_t>(64, placements * 2));
  bucketStart_.assign(buckets + 1, 0);
  const auto forCells = [this](size_t count, auto&& place) {
    for (size_t i = 0; i < count; ++i) {
      const CellBox& r = ranges_[i];
      if (!r.placed) continue;
      for (int32_t x = r.from[0]; x <= r.to[0]; ++x)
        for (int32_t y = r.from[1]; y <= r.to[1]; ++y)
          for (int32_t z = r.from[2]; z <= r.to[2]; ++z) place(Item{{x, y, z}, uint32_t(i), {}, {}});
    }
  };
  forCells(entries_.size(), [this](const Item& item) {
    ++bucketStart_[Bucket(item.cell[0], item.cell[1], item.cell[2]) + 1];
  });
  for (size_t b = 0; b < buckets; ++b) bucketStart_[b + 1] += bucketStart_[b];
  items_.resize(placements);
  // Placed in entry order, so each bucket lists its entries ascending. The bucket starts
  // serve as fill cursors and are moved back afterwards.
  forCells(entries_.size(), [this](const Item& item) {
    Item& placed = items_[bucketStart_[Bucket(item.cell[0], item.cell[1], item.cell[2])]++];
    const CellBox& r = ranges_[item.entry];
    const bool multi = r.from[0] != r.to[0] || r.from[1] != r.to[1] || r.from[2] != r.to[2];
    placed = item;
    placed.entry |= multi ? kMultiCell : 0;
    placed.lo = entries_[item.entry].lo;
    placed.hi = entries_[item.entry].hi;
  });
  for (size_t b = buckets; b > 0; --b) bucketStart_[b] = bucketStart_[b - 1];
  bucketStart_[0] = 0;
}

void TUnitGrid::Query(const D3DVECTOR& qlo, const D3DVECTOR& qhi, std::vector<uint32_t>& out) {
  out.clear();
  const D3DVECTOR lo = Sub(qlo, {slack_, slack_, slack_});
  const D3DVECTOR hi = Add(qhi, {slack_, slack_, slack_});
  const auto overlaps = [&](const D3DVECTOR& elo, const D3DVECTOR& ehi) {
    return ehi.x >= lo.x && elo.x <= hi.x && ehi.y >= lo.y && elo.y <= hi.y && ehi.z >= lo.z && elo.z <= hi.z;
  };
  const auto meets = [&](const Entry& e) { return e.everywhere || overlaps(e.lo, e.hi); };
  int32_t from[3], to[3];
  CellRange(lo, hi, from, to);
  const int64_t cells = int64_t(to[0] - from[0] + 1) * (to[1] - from[1] + 1) * (to[2] - from[2] + 1);
  if (!Finite(lo) || !Finite(hi) || cells > kMaxCellsPerQuery || cells <= 0) {
    // A box too large to read cell by cell (or not a box): every entry.
    for (size_t i = 0; i < entries_.size(); ++i) out.push_back(uint32_t(i));
    return;
  }
  if (++queryStamp_ == 0) {
    std::fill(stamp_.begin(), stamp_.end(), 0);
    queryStamp_ = 1;
  }
  // The usual question (a ship's neighbours, 27 cells) reads cells whose buckets lie far
  // apart: in a large fleet each is a wait for memory. The buckets' bounds are asked for
  // all at once, then the first items of each, before any is read.
  constexpr int64_t kStagedCells = 64;
  if (cells <= kStagedCells) {
    size_t buckets[kStagedCells];
    size_t n = 0;
    for (int32_t x = from[0]; x <= to[0]; ++x)
      for (int32_t y = from[1]; y <= to[1]; ++y)
        for (int32_t z = from[2]; z <= to[2]; ++z) {
          buckets[n] = Bucket(x, y, z);
          prefetch::Line(&bucketStart_[buckets[n]]);
          ++n;
        }
    for (size_t j = 0; j < n; ++j)
      if (const uint32_t k = bucketStart_[buckets[j]]; k < items_.size()) prefetch::Line(&items_[k]);
  }
  for (int32_t x = from[0]; x <= to[0]; ++x)
    for (int32_t y = from[1]; y <= to[1]; ++y)
      for (int32_t z = from[2]; z <= to[2]; ++z) {
        const size_t b = Bucket(x, y, z);
        for (uint32_t k = bucketStart_[b]; k < bucketStart_[b + 1]; ++k) {
          const Item& item = items_[k];
          if (item.cell[0] != x || item.cell[1] != y || item.cell[2] != z) continue;
          // Placed entries have a finite box: the item's copy of it decides.
          if (!overlaps(item.lo, item.hi)) continue;
          const uint32_t i = item.entry & ~kMultiCell;
          // An entry of one cell is met once; one of several cells may be met again.
          if (item.entry & kMultiCell) {
            if (stamp_[i] == queryStamp_) continue;
            stamp_[i] = queryStamp_;
          }
          out.push_back(i);
        }
      }
  for (uint32_t i : oversize_)
    if (stamp_[i] != queryStamp_ && meets(entries_[i])) {
      stamp_[i] = queryStamp_;
      out.push_back(i);
    }
  std::sort(out.begin(), out.end());
}
