/*
 * Supplies time through a single replaceable clock pointer. The Windows-named functions at the end
 * forward to whatever Clock() returns, so a clock given to SetClock takes effect on their next
 * call. Until then a SystemClock built on the steady clock answers. Local time goes another way:
 * the wall clock is shifted by the zone's offset and CalendarTime splits the result into fields.
 */
#include "platform/win/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace plat {
namespace {

class SystemClock : public IClock {
 public:
  // Nanoseconds, matching the frequency below. The steady clock does not jump when the system's
  // time is set.
  int64_t Counter() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  int64_t CounterFrequency() override { return 1000000000; }
  uint32_t TickCount() override {
    // The cast keeps the low 32 bits, so the tick wraps after about 49.7 days.
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
  }
  void Sleep(uint32_t ms) override {
    if (ms == 0)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  void SleepUs(int64_t us) override {
    if (us > 0) std::this_thread::sleep_for(std::chrono::microseconds(us));
  }
};

SystemClock g_system;
std::atomic<IClock*> g_clock{&g_system};

}  // namespace

SYSTEMTIME IClock::LocalTime() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  // The time zone's offset from UTC (daylight saving included) moves the instant onto the
  // local calendar.
  const int64_t us = duration_cast<microseconds>(now.time_since_epoch()).count() + int64_t(local.tm_gmtoff) * 1000000;
  return CalendarTime(us);
}

SYSTEMTIME CalendarTime(int64_t microseconds) {
  using namespace std::chrono;
  const sys_time<std::chrono::microseconds> t{std::chrono::microseconds(microseconds)};
  // Rounds towards the past, so times before 1970 work too: -1 gives 1969-12-31 23:59:59.999.
  const auto day = floor<days>(t);
  const year_month_day date{day};
  const hh_mm_ss<std::chrono::microseconds> clock{t - day};
  SYSTEMTIME out{};
  out.wYear = uint16_t(int(date.year()));
  out.wMonth = uint16_t(unsigned(date.month()));
  out.wDay = uint16_t(unsigned(date.day()));
  out.wDayOfWeek = uint16_t(weekday(day).c_encoding());
  out.wHour = uint16_t(clock.hours().count());
  out.wMinute = uint16_t(clock.minutes().count());
  out.wSecond = uint16_t(clock.seconds().count());
  out.wMilliseconds = uint16_t(duration_cast<milliseconds>(clock.subseconds()).count());
  return out;
}

IClock& Clock() { return *g_clock.load(std::memory_order_acquire); }
// The release pairs with the acquire in Clock(), so a thread that sees the new pointer also sees
// the clock fully built.
void SetClock(IClock* clock) { g_clock.store(clock ? clock : &g_system, std::memory_order_release); }

}  // namespace plat

bool QueryPerformanceCounter(int64_t* value) {
  *value = plat::Clock().Counter();
  return true;
}
bool QueryPerformanceFrequency(int64_t* value) {
  *value = plat::Clock().CounterFrequency();
  return true;
}
uint32_t GetTickCount() { return plat::Clock().TickCount(); }
void Sleep(uint32_t ms) { plat::Clock().Sleep(ms); }
void GetLocalTime(SYSTEMTIME* time) {
  if (time) *time = plat::Clock().LocalTime();
}
