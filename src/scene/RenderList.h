#pragma once
// The per-frame render list: a flat sequence of entries that a pass walk appends (a draw
// entry before a unit's subtree, a restore entry after it) and that is then executed in
// order. The list holds its entries itself and keeps its storage between frames, so a
// steady frame allocates nothing.
#include <cstddef>
#include <cstdint>
#include <vector>

class TBaseRenderUnit;

// What an entry does to its unit.
constexpr int16_t RL_DRAW = 1;
constexpr int16_t RL_RESTORESTATES = 2;
constexpr int16_t RL_SETSTATES = 8;
// Only while a frame's list is being built: the unit's own pass walk runs at this place
// of the pass (units that hand themselves to a renderer, or walk in their own way).
constexpr int16_t RL_VISIT = 16;

class RenderListUnitClass {
 public:
  RenderListUnitClass() = default;
  RenderListUnitClass(TBaseRenderUnit* unit, int16_t code) : code_(code), unit_(unit) {}
  void Set(TBaseRenderUnit* unit, int16_t code) {
    unit_ = unit;
    code_ = code;
  }
  // Draw: the unit's Render; restore: RestoreRenderStates; set: SetRenderStates; any
  // other code nothing.
  void Execute() const;
  int16_t Code() const { return code_; }
  TBaseRenderUnit* Unit() const { return unit_; }

 private:
  int16_t code_ = 0;
  TBaseRenderUnit* unit_ = nullptr;
};

class RenderListClass {
 public:
  // Two entries per drawn unit and pass.
  static constexpr size_t kCapacity = 6000;
  // Draw entries one list takes in a frame: a tree that scripts made larger has its
  // further units left out (and said so), rather than the list growing without bound.
  static constexpr size_t kMaxDraws = size_t(1) << 18;
  RenderListClass() { entries_.reserve(kCapacity); }

  // False (nothing added) when the list holds its most draw entries already. Every other
  // code is always added: a restore follows only a draw that was added.
  bool Add(TBaseRenderUnit* unit, int16_t code);
  // The entries [from, to) of `other`, in order, after this list's own (no entry is
  // refused: `other` kept to its own bound).
  void Append(const RenderListClass& other, size_t from, size_t to);
  // Visit entries added since the list was last emptied.
  size_t Visits() const { return visits_; }
  size_t Count() const { return entries_.size(); }
  const RenderListUnitClass* EntryAt(size_t i) const { return &entries_[i]; }
  size_t Capacity() const { return entries_.capacity(); }
  // Executes every entry in order, then empties the list.
  void ExecuteAndClear();
  // Keeps the first `count` entries.
  void Truncate(size_t count);
  // Empties the list without running it (its storage stays).
  void Clear() {
    entries_.clear();
    draws_ = 0;
    visits_ = 0;
  }

 private:
  std::vector<RenderListUnitClass> entries_;
  size_t draws_ = 0, visits_ = 0;
  bool toldFull_ = false;
};

// The four pass walks of a frame, in the order they run: environment before world,
// opaque before blended.
struct FramePass {
  int16_t layer;
  int32_t pass;
};
extern const FramePass kFramePasses[4];

// One walk of the tree fills the list of every frame pass at once: the walk visits the
// units in the same order for every pass, so each pass's list is the one its own walk
// would have made.
struct FramePassLists {
  RenderListClass pass[4];
  void Clear() {
    for (RenderListClass& list : pass) list.Clear();
  }
};
