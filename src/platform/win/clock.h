#pragma once
// The one clock of the program: a high-resolution counter, a millisecond tick and sleep.
// Tests put a clock of their own in place of the system's.
#include <cstdint>

// A calendar date and time of day, as the local clock shows it.
struct SYSTEMTIME {
  uint16_t wYear;
  uint16_t wMonth;  // 1..12
  uint16_t wDayOfWeek;  // 0 Sunday .. 6 Saturday
  uint16_t wDay;  // 1..31
  uint16_t wHour;
  uint16_t wMinute;
  uint16_t wSecond;
  uint16_t wMilliseconds;
};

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
  // The wall-clock date and time in the user's time zone (names of files a person keeps).
  virtual SYSTEMTIME LocalTime();
};

// The fields of a calendar time given as microseconds since 1970-01-01 00:00 of the same
// time zone (whole days and the time of day; the day of the week follows from the date).
SYSTEMTIME CalendarTime(int64_t microseconds);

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
  // The local time shown while the counter is at 0 (microseconds since 1970-01-01 00:00);
  // it moves on with the counter.
  void SetLocalTimeAtStart(int64_t microsecondsSince1970) { localAtStartUs_ = microsecondsSince1970; }
  SYSTEMTIME LocalTime() override { return CalendarTime(localAtStartUs_ + us_); }

 private:
  int64_t us_ = 0;
  int64_t localAtStartUs_ = 0;
};

}  // namespace plat

// Windows-shaped entry points, so engine code reads like its design.
bool QueryPerformanceCounter(int64_t* value);
bool QueryPerformanceFrequency(int64_t* value);
uint32_t GetTickCount();
void Sleep(uint32_t ms);
void GetLocalTime(SYSTEMTIME* time);
