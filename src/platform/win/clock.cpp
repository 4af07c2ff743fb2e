#include "platform/win/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace plat {
namespace {

class SystemClock : public IClock {
 public:
  int64_t Counter() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  int64_t CounterFrequency() override { return 1000000000; }
  uint32_t TickCount() override {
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

IClock& Clock() { return *g_clock.load(std::memory_order_acquire); }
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
