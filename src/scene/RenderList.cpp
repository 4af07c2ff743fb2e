#include "scene/RenderList.h"

#include <string>

#include "core/FastLog.h"
#include "scene/BaseRenderUnit.h"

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

void RenderListClass::ExecuteAndClear() {
  // By index and by copy: an entry never adds to the list it is executed from, but the
  // walk must not hold a reference into a vector that may still change under it.
  for (size_t i = 0; i < entries_.size(); ++i) {
    const RenderListUnitClass entry = entries_[i];
    entry.Execute();
  }
  Clear();
}
