#pragma once
// The per-frame render list: a flat sequence of entries that a pass walk appends (a draw
// entry before a unit's subtree, a restore entry after it) and that is then executed in
// order. Entries live in pool slots owned by the render engine object, so building the
// list allocates nothing.
#include <cstddef>
#include <cstdint>
#include <vector>

class TBaseRenderUnit;
class ManagedObjectClass;

// What an entry does to its unit.
constexpr int16_t RL_DRAW = 1;
constexpr int16_t RL_RESTORESTATES = 2;
constexpr int16_t RL_SETSTATES = 8;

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
  void Execute();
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
  RenderListClass() { slots_.reserve(kCapacity); }

  void Add(ManagedObjectClass* slot) { slots_.push_back(slot); }
  size_t Count() const { return slots_.size(); }
  ManagedObjectClass* At(size_t i) const { return slots_[i]; }
  RenderListUnitClass* EntryAt(size_t i) const;
  size_t Capacity() const { return slots_.capacity(); }
  // Executes every entry in order, gives each slot back to its pool, then empties the
  // list.
  void ExecuteAndClear();

 private:
  std::vector<ManagedObjectClass*> slots_;
};
