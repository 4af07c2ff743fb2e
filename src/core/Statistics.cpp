/*
 * Every change of a counter goes through SetValue, which feeds two period timers, a running sum
 * and a maximum. Tick moves the timers on, and UpdateLoad turns their finished periods and the
 * average value into the load, so changes in an unfinished period do not count yet.
 */
#include "core/Statistics.h"

#include <cmath>

void TStatisticsTimer::Tick(float dtMs) {
  elapsed_ += dtMs;
  // The overshoot is dropped: with 16 ms ticks a 1000 ms period closes at 1008 ms.
  if (elapsed_ >= period_) {
    last = running_;
    totalChanges += running_;
    ++periods;
    running_ = 0;
    elapsed_ = 0;
  }
}

float TStatisticsTimer::AverageChanges() const {
  // No finished period yet: no rate (the figure is read at shutdown, maybe before any).
  return periods == 0 ? 0.0f : float(totalChanges) / float(periods);
}

TStatisticCounter::TStatisticCounter(std::string name, float rw, float vw)
    : valueWeight(vw), rateWeight(rw), name_(std::move(name)) {}

void TStatisticCounter::Inc() {
  ++increments;
  SetValue(value + 1);
}

void TStatisticCounter::Dec() {
  ++decrements;
  SetValue(value - 1);
}

void TStatisticCounter::SetValue(int v) {
  value = v;
  changes1s.AddChanges(1);
  changes10s.AddChanges(1);
  ++changes;
  sum += float(v);
  if (v > maximum) maximum = v;
}

void TStatisticCounter::Tick(float dtMs) {
  changes1s.Tick(dtMs);
  changes10s.Tick(dtMs);
  UpdateLoad();
}

void TStatisticCounter::UpdateLoad() {
  // A counter that never changed has no average (0, not a division by zero).
  average = changes == 0 ? 0 : int(std::lround(sum / float(changes)));
  // Weights 150 and 700, 4 changes per period and average 3 give 4 / 2 * 150 + 3 * 700 = 2400.
  load = changes1s.AverageChanges() / 2.0f * rateWeight + float(average) * valueWeight;
}

TStatictics::TStatictics()
    : counters{&gameAiCounter, &gameSpaceObjCounter, &gameBulletCounter, &gameRocketCounter, &gameTaskCounter} {}

void TStatictics::Summarize() {
  float total = 0;
  for (auto* c : counters) {
    c->UpdateLoad();
    total += c->load;
  }
  (void)total;
}

TStatictics& Statistics() {
  static TStatictics statistics;
  return statistics;
}
