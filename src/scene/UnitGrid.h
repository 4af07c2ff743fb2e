#pragma once
// Where the ship-like units of the render engine stand, in a uniform grid of cubic cells,
// so that a unit asks only the cells around it for neighbours (obstacles, collision
// candidates) instead of walking every unit. The grid is rebuilt once a physics step: the
// step loop announces each step (BeginStep) and the first question of the step rebuilds.
// It is also rebuilt when the frame or the render engine changed, when a client marked it
// dirty (a unit registered, a unit freed), and, for units ticked outside the step loop, when
// a client asks a second time since the last rebuild. Between rebuilds units move on; every
// query widens its box by the farthest the fastest unit can have flown since, so that the
// grid only ever answers more than the exact test keeps, never less. The answers come in
// the order of the engine's own walk of its ship-like units, so what the caller computes
// from them is what a full walk computes.
#include <cstdint>
#include <utility>
#include <vector>

#include "core/EngineObject.h"
#include "core/PrefetchHint.h"
#include "platform/d3d/d3dtypes.h"

class TBaseRenderUnit;
class BaseAIUnitClass;

// A map from a pointer to a number with open addressing: no allocation per entry, lookup
// and insertion in constant time. Grows by doubling.
class TPtrIndexMap {
 public:
  // Nullptr when absent.
  const uint64_t* Find(const void* key) const;
  // Starts reading the slot where a Find of the key begins, so that several lookups into
  // a table out of cache wait for memory together rather than one after another.
  void Prefetch(const void* key) const {
    if (!slots_.empty()) prefetch::Line(&slots_[Slot(key)]);
  }
  // False when the key was present (the value is left as it was).
  bool Insert(const void* key, uint64_t value);
  bool Erase(const void* key);
  size_t Size() const { return size_; }
  // Keeps the storage.
  void Clear();

 private:
  size_t Slot(const void* key) const;
  void Grow();
  std::vector<std::pair<const void*, uint64_t>> slots_;
  size_t size_ = 0;
};

class TUnitGrid : public TEngineObject {
 public:
  struct Entry {
    TBaseRenderUnit* unit = nullptr;
    // Where the unit stood at the rebuild: its main sphere's centre (or position), and the
    // box that holds its main sphere and its collision tree's root sphere.
    D3DVECTOR centre{0, 0, 0};
    D3DVECTOR lo{0, 0, 0}, hi{0, 0, 0};
    // The main sphere's world radius at the rebuild, when the unit has a physics unit and
    // a main sphere (hasSphere); its centre is `centre`.
    float radius = 0;
    bool hasSphere = false;
    // Without a finite place: answered to every query, as the walk would test it.
    bool everywhere = false;
    // The unit's physics unit at the rebuild: only a hint of what a reader will touch
    // (readers ask the unit again).
    const void* physics = nullptr;
  };

  // The grid of the current render engine (TEngine).
  static TUnitGrid& Get();

  // Rebuilds when a new step has begun for this client (it asked before since the last
  // rebuild), or for the reasons above. The client keeps `generation` between calls.
  void Refresh(uint64_t& generation);
  // Rebuilds only for the reasons that do not depend on the client.
  void RefreshShared();
  // The next refresh rebuilds.
  void MarkDirty() { dirty_ = true; }
  // A physics step begins: the first refresh of the step rebuilds.
  void BeginStep() { dirty_ = true; }
  // The engine the grid was built for; nullptr when there was none.
  TBaseRenderUnit* Root() const { return root_; }

  // Indices of the entries whose box may meet the box lo..hi (widened by the slack), each
  // once, ascending: the engine walk's order.
  void Query(const D3DVECTOR& lo, const D3DVECTOR& hi, std::vector<uint32_t>& out);
  const Entry& At(uint32_t index) const { return entries_[index]; }
  size_t Count() const { return entries_.size(); }
  // The entry of the unit, or -1.
  int64_t IndexOf(const TBaseRenderUnit* unit) const;
  float CellSize() const { return cell_; }
  float Slack() const { return slack_; }
  uint64_t Generation() const { return generation_; }
  // Changes only when a rebuild gave the units other indices: an index a client looked
  // up holds while this stays the same.
  uint64_t Layout() const { return layout_; }

  // A unit of the grid that is freed leaves it at the next refresh.
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;

 protected:
  TUnitGrid() = default;
  ~TUnitGrid() override = default;

 private:
  void Build();
  void CellRange(const D3DVECTOR& lo, const D3DVECTOR& hi, int32_t (&from)[3], int32_t (&to)[3]) const;
  size_t Bucket(int32_t x, int32_t y, int32_t z) const;

  TBaseRenderUnit* root_ = nullptr;
  uint64_t frame_ = ~0ull;
  uint64_t generation_ = 1;
  uint64_t layout_ = 1;
  bool dirty_ = true;
  float cell_ = 1;
  float slack_ = 0;
  std::vector<TBaseRenderUnit*> walk_, previousWalk_;
  // The tree and the ship-like change count walk_ was taken at.
  TBaseRenderUnit* walkRoot_ = nullptr;
  uint64_t walkEpoch_ = 0;
  // A unit of the grid was freed since the last rebuild.
  bool unitFreed_ = false;
  std::vector<Entry> entries_;
  // What each unit of the walk pointed to at the last rebuild (its physics unit, main
  // sphere, collision tree, velocity): only hints of what the next rebuild will read.
  struct Ahead {
    const TBaseRenderUnit* unit = nullptr;
    const void* parts[4] = {};
  };
  std::vector<Ahead> ahead_;
  TPtrIndexMap index_;
  // Units this grid is linked with, so that their end reaches it.
  TPtrIndexMap linked_;
  // Cells hashed into buckets: bucketStart_[b] .. bucketStart_[b + 1] in items_. An item
  // names its cell, so that a query passes over the other cells of its bucket without
  // reading their entries.
  struct Item {
    int32_t cell[3];
    // The entry, and kMultiCell when it covers more than one cell.
    uint32_t entry;
    // The entry's box, so that a query tests it without reading the entry.
    D3DVECTOR lo, hi;
  };
  static constexpr uint32_t kMultiCell = 0x80000000u;
  std::vector<uint32_t> bucketStart_;
  std::vector<Item> items_;
  // The cells each entry covers; placed false when it is answered to every query.
  struct CellBox {
    int32_t from[3], to[3];
    bool placed;
  };
  std::vector<CellBox> ranges_;
  // Entries spanning too many cells: answered to every query.
  std::vector<uint32_t> oversize_;
  // Query stamps per entry, to answer each entry once.
  std::vector<uint32_t> stamp_;
  uint32_t queryStamp_ = 0;
};
