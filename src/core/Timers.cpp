#include "core/Timers.h"

#include "core/Conversions.h"
#include "core/FastLog.h"
#include "platform/win/clock.h"

float TimeFactor = 1.0f;

namespace {

// The factor is read from the clock in use at each call, not once at start: a test (or
// the platform) may put another clock in place, with another frequency.
float Elapsed(int64_t stamp, double unitsPerSecond) {
  plat::IClock& clock = plat::Clock();
  const int64_t frequency = clock.CounterFrequency();
  if (frequency <= 0) return 0.0f;
  return float(double(clock.Counter() - stamp) * (unitsPerSecond / double(frequency)));
}

}  // namespace

void QueryTimer(int64_t& stamp) { stamp = plat::Clock().Counter(); }
float GetElapsedSec(int64_t stamp) { return Elapsed(stamp, 1.0); }
float GetElapsedMs(int64_t stamp) { return Elapsed(stamp, 1000.0); }
float GetElapsedUs(int64_t stamp) { return Elapsed(stamp, 1000000.0); }

void LogElapsedSec(const std::string& text, FastLogClass* log, int64_t stamp) {
  std::string line = text + "_sec\t" + FloatToString3(GetElapsedSec(stamp));
  if (log)
    log->Add(line);
  else
    WriteLog(line);
}
