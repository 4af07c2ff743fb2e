#include "scene/RenderList.h"

#include <string>

#include "core/FastLog.h"
#include "render/RE_DeviceStates.h"
#include "scene/BaseRenderUnit.h"
#include "scene/Helpers.h"

const FramePass kFramePasses[4] = {{BRU_LAYER_ENVIRONMENT, BRU_PASS_OPAQUE},
                                   {BRU_LAYER_ENVIRONMENT, BRU_PASS_BLENDED},
                                   {BRU_LAYER_WORLD, BRU_PASS_OPAQUE},
                                   {BRU_LAYER_WORLD, BRU_PASS_BLENDED}};

void RenderListUnitClass::Execute() const {
  switch (code_) {
    case RL_DRAW: unit_->Render(); break;
    case RL_RESTORESTATES: unit_->RestoreRenderStates(); break;
    case RL_SETSTATES: unit_->SetRenderStates(); break;
    default: break;
  }
}

bool RenderListClass::Add(TBaseRenderUnit* unit, int16_t code) {
  if (code == RL_DRAW) {
    if (draws_ >= kMaxDraws) {
      if (!toldFull_) {
        const std::string line = "RenderListClass.Add: more than " + std::to_string(kMaxDraws) +
                                 " units drawn in one pass; the rest of the scene is left out";
        if (FastLogClass* log = EngineLogOrNull()) log->Add(line);
        WriteErrLog(line);
      }
      toldFull_ = true;
      return false;
    }
    ++draws_;
  }
  if (code == RL_VISIT) ++visits_;
  entries_.emplace_back(unit, code);
  return true;
}

void RenderListClass::Append(const RenderListClass& other, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    if (other.entries_[i].Code() == RL_DRAW) ++draws_;
    if (other.entries_[i].Code() == RL_VISIT) ++visits_;
  }
  entries_.insert(entries_.end(), other.entries_.begin() + ptrdiff_t(from), other.entries_.begin() + ptrdiff_t(to));
}

void RenderListClass::Truncate(size_t count) {
  while (entries_.size() > count) {
    if (entries_.back().Code() == RL_DRAW) --draws_;
    if (entries_.back().Code() == RL_VISIT) --visits_;
    entries_.pop_back();
  }
}

namespace {

// A drawn unit's render objects are two fetches beyond the unit (the list, then its array),
// each known only once the one before has come, and the list run meets units in an order
// the caches do not follow: they are asked for a few entries ahead, step by step.
constexpr size_t kUnitAhead = 8, kListAhead = 4, kArrayAhead = 2;

void PrefetchForDraw(const RenderListUnitClass& ahead, size_t step) {
  if (ahead.Code() != RL_DRAW) return;
  const TBaseRenderUnit* unit = ahead.Unit();
  if (step == kUnitAhead) {
    PrefetchUnit(unit);
    return;
  }
  // Its own state lists likewise: the lists' holder, then their entries.
  const auto* states = static_cast<const RenderStateManagerClass*>(unit->RenderStatesIfMade());
  const auto* objects = unit->RenderObjects();
  if (step == kListAhead) {
    if (states) {
      PrefetchLine(reinterpret_cast<const char*>(unit->RenderStatesIfMade()));
      PrefetchLine(reinterpret_cast<const char*>(&states->BeginStates()));
    }
    if (objects) PrefetchLine(reinterpret_cast<const char*>(objects));
    return;
  }
  if (states) {
    if (!states->BeginStates().empty()) PrefetchLine(reinterpret_cast<const char*>(states->BeginStates().data()));
    if (!states->EndStates().empty()) PrefetchLine(reinterpret_cast<const char*>(states->EndStates().data()));
  }
  if (objects && !objects->empty()) PrefetchLine(reinterpret_cast<const char*>(objects->data()));
}

}  // namespace

void RenderListClass::ExecuteAndClear() {
  // By index and by copy: an entry never adds to the list it is executed from, but the
  // walk must not hold a reference into a vector that may still change under it.
  for (size_t i = 0; i < entries_.size(); ++i) {
    const size_t n = entries_.size();
    if (i + kUnitAhead < n) PrefetchForDraw(entries_[i + kUnitAhead], kUnitAhead);
    if (i + kListAhead < n) PrefetchForDraw(entries_[i + kListAhead], kListAhead);
    if (i + kArrayAhead < n) PrefetchForDraw(entries_[i + kArrayAhead], kArrayAhead);
    const RenderListUnitClass entry = entries_[i];
    entry.Execute();
  }
  Clear();
}
