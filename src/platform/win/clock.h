#pragma once
// The one clock of the program: a high-resolution counter, a millisecond tick and sleep.
// Tests put a clock of their own in place of the system's.
#include <cstdint>

namespace plat {

class IClock {
 public:
  virtual ~IClock() = default;
  // Counter ticks since an arbitrary start; CounterFrequency() ticks a second.
  virtual int64_t Counter() = 0;
  virtual int64_t CounterFrequency() = 0;
  // Milliseconds since an arbitrary start (wraps like a 32-bit tick count).
  virtual uint32_t TickCount() = 0;
  virtual void Sleep(uint32_t ms) = 0;
  // A sleep finer than a millisecond; clocks without one round up to whole milliseconds.
  virtual void SleepUs(int64_t us) {
    if (us > 0) Sleep(uint32_t((us + 999) / 1000));
  }
};

IClock& Clock();
// Replaces the clock (nullptr restores the system's). Not owned.
void SetClock(IClock* clock);

// A clock that moves only when told: for tests of frame and tick timing.
class ManualClock : public IClock {
 public:
  int64_t Counter() override { return us_; }
  int64_t CounterFrequency() override { return 1000000; }
  uint32_t TickCount() override { return uint32_t(us_ / 1000); }
  void Sleep(uint32_t ms) override { us_ += int64_t(ms) * 1000; }
  void SleepUs(int64_t us) override {
    if (us > 0) us_ += us;
  }
  void AdvanceMs(double ms) { us_ += int64_t(ms * 1000.0); }
  void AdvanceUs(int64_t us) { us_ += us; }

 private:
  int64_t us_ = 0;
};

}  // namespace plat

// Windows-shaped entry points, so engine code reads like its design.
bool QueryPerformanceCounter(int64_t* value);
bool QueryPerformanceFrequency(int64_t* value);
uint32_t GetTickCount();
void Sleep(uint32_t ms);
