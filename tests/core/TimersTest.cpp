/*
 * Drives the elapsed-time helpers with a fake clock whose ticks move only when a test moves them.
 * The fixture installs the clock before a test and removes it afterwards; the plain tests at the
 * end run without it.
 */
#include "core/Timers.h"

#include <gtest/gtest.h>

#include "core/FastLog.h"
#include "platform/win/clock.h"

namespace {

// A clock counting at 3 MHz, so a factor taken from another frequency would show.
class ThreeMegaHertzClock : public plat::IClock {
 public:
  int64_t Counter() override { return ticks; }
  int64_t CounterFrequency() override { return 3000000; }
  // 3000 ticks are one millisecond: Sleep(2) adds 6000 ticks, and TickCount grows by 2.
  uint32_t TickCount() override { return uint32_t(ticks / 3000); }
  void Sleep(uint32_t ms) override { ticks += int64_t(ms) * 3000; }
  // Not zero, so a stamp of 5 proves that QueryTimer replaced the test's own 0.
  int64_t ticks = 5;
};

class TimersTest : public ::testing::Test {
 protected:
  void SetUp() override { plat::SetClock(&clock); }
  // The global must let go of the clock before the fixture that owns it is destroyed.
  void TearDown() override { plat::SetClock(nullptr); }
  ThreeMegaHertzClock clock;
};

TEST_F(TimersTest, ElapsedTimesUseTheFrequencyOfTheClockInUse) {
  int64_t stamp = 0;
  QueryTimer(stamp);
  EXPECT_EQ(stamp, 5);
  EXPECT_EQ(GetElapsedMs(stamp), 0.0f);
  clock.ticks += 4500;  // 1.5 ms
  EXPECT_FLOAT_EQ(GetElapsedSec(stamp), 0.0015f);
  EXPECT_FLOAT_EQ(GetElapsedMs(stamp), 1.5f);
  EXPECT_FLOAT_EQ(GetElapsedUs(stamp), 1500.0f);
}

TEST_F(TimersTest, LogElapsedSecWritesNameTabAndDefaultFloatForm) {
  FastLogClass log("timers_test.txt");
  int64_t stamp = 0;
  QueryTimer(stamp);
  clock.ticks += 4500000;  // 1.5 s
  LogElapsedSec("LoadModels", &log, stamp);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"LoadModels_sec\t 1.50000000000000E+0000"}));
}

TEST(Timers, SystemClockElapsedIsSmallAndNotNegative) {
  int64_t stamp = 0;
  QueryTimer(stamp);
  float ms = GetElapsedMs(stamp);
  EXPECT_GE(ms, 0.0f);
  EXPECT_LT(ms, 1000.0f);
}

TEST(Timers, GameSpeedFactorIsTheTimeFactor) {
  EXPECT_EQ(TimeFactor, 1.0f);
  GameSpeedFactor = 2.0f;
  EXPECT_EQ(TimeFactor, 2.0f);
  // The factor is global and would otherwise carry 2 into later tests.
  TimeFactor = 1.0f;
}

}  // namespace
