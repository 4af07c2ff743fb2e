/*
 * Sums call counts and elapsed microseconds in named counters and turns them into log lines. The
 * caller keeps the start stamp between Start and Stop, so a counter holds no open interval of its
 * own. DebugOps makes the shared set on its first call and hands out that same set afterwards.
 */
#include "render/RE_DebugOps.h"

#include "core/Conversions.h"
#include "core/FastLog.h"
#include "core/Timers.h"
#include "platform/win/clock.h"
#include "render/FrameCounter.h"

HRESULT PerfomanceCounterClass::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IPerfomanceCounter) {
    *out = static_cast<IPerfomanceCounter*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

void PerfomanceCounterClass::Reset() {
  time_ = 0;
  calls_ = 0;
}

void PerfomanceCounterClass::Start(int64_t& stamp) { QueryPerformanceCounter(&stamp); }

void PerfomanceCounterClass::Stop(int64_t stamp) {
  time_ += GetElapsedUs(stamp);
  ++calls_;
}

std::string PerfomanceCounterClass::DumpLine() const {
  return "  " + name_ + "[" + NumToStr(calls_) + "](" + std::to_string(RenderFrameCounter().GetFrame()) + "):\t" +
         FloatToString(time_);
}

void PerfomanceCounterClass::Dump() {
  // Without an engine log nothing is written; the totals stay as they are either way, since only
  // Reset clears them.
  if (FastLogClass* log = EngineLogOrNull()) log->Add(DumpLine());
}

DebugOpsClass::DebugOpsClass() {
  // The order matters: the getters pick counters by position, so BulletsPC must stay at 0 and
  // SoundsPC at 15. New names belong at the end.
  for (const char* name : {"BulletsPC", "JetsPC", "ParticlesPC", "BurstPC", "ShieldsPC", "GlowPC", "CollisionPC",
                           "Smokes", "Morph", "Animator", "JetsLinesPC", "ShipsPC", "TurretsPC", "DustsPC", "LampsPC",
                           "SoundsPC", "User9PC", "User10PC", "User11PC"})
    counters_.push_back(new PerfomanceCounterClass(name));
}

HRESULT DebugOpsClass::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IDebugOps) {
    *out = static_cast<IDebugOps*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

void DebugOpsClass::Free() {
  // The vector holds plain pointers, so each counter is freed before the list is emptied. The
  // getters index without a check and must not be called after this.
  for (PerfomanceCounterClass* c : counters_) c->Free();
  counters_.clear();
  TEngineObject::Free();
}

DebugOpsClass& DebugOps() {
  static DebugOpsClass* ops = new DebugOpsClass;
  return *ops;
}
