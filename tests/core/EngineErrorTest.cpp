#include "core/EngineError.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>

#include "core/FastLog.h"
#include "platform/win/text.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"

namespace {

struct FlagCase {
  const char* flags;
  std::vector<std::string> events;
};

TEST(EngineError, FlagLettersDecideBoxDeviceAndHalt) {
  const FlagCase cases[] = {
      {"", {}},
      {"l", {}},
      {"xyz", {}},
      // A box alone keeps the device: the game goes on and draws the next frame.
      {"m", {"box"}},
      {"ml", {"box"}},
      {"h", {"shutdown"}},
      {"mh", {"release", "box", "shutdown"}},
      {"mhl", {"release", "box", "shutdown"}},
      {"lhm", {"release", "box", "shutdown"}},
  };
  for (const auto& c : cases) {
    RecordingSink sink;
    EngineError("TestClass.Op: failed", c.flags);
    EXPECT_EQ(sink.events, c.events) << "flags \"" << c.flags << "\"";
    for (const auto& box : sink.boxes) {
      EXPECT_EQ(box.text, "TestClass.Op: failed");
      EXPECT_EQ(box.caption, "Vantrel: error message");
    }
  }
}

TEST(EngineError, CheckDXResultReportsEveryNonZeroCode) {
  RecordingSink sink;
  CheckDXResult(0, "Zero", "m");
  EXPECT_TRUE(sink.boxes.empty());
  CheckDXResult(1, "Dev.Op: result", "m");  // a success code other than 0 still reports
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text, "Dev.Op: result\rS_FALSE\n(The operation succeeded but returned a non-standard result.)");
  CheckDXResult(HRESULT(0x8876086Cu), "Dev.Draw", "m");
  EXPECT_EQ(sink.boxes[1].text, "Dev.Draw\rD3DERR_INVALIDCALL\n(The method call is invalid.)");
}

TEST(EngineError, UnknownResultCodeStillReportsWithAFallbackText) {
  RecordingSink sink;
  EXPECT_EQ(DXErrorText(HRESULT(0x8899ABCDu)),
            "Unknown result 0x8899abcd\n(Description for 0x8899abcd is not available.)");
  DXResultError("X", HRESULT(0x8899ABCDu), "mhl");
  EXPECT_EQ(sink.events, (std::vector<std::string>{"release", "box", "shutdown"}));
}

TEST(EngineError, ShowDXErrorOnlyShowsABox) {
  RecordingSink sink;
  ShowDXError(0, "nothing");
  EXPECT_TRUE(sink.events.empty());
  ShowDXError(HRESULT(0x88780078u), "Sound.Init");
  EXPECT_EQ(sink.events, (std::vector<std::string>{"box"}));
  EXPECT_EQ(sink.boxes[0].text, "Sound.Init\rDSERR_NODRIVER\n(No sound driver is available for use.)");
}

TEST(EngineError, GuardedStepReportsItsNameAndFlags) {
  RecordingSink sink;
  bool ran = Guarded("TCore.Tick: CreatedObjects.Tick AV", "mhl", [] { throw EngineFault("x"); });
  EXPECT_FALSE(ran);
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text, "TCore.Tick: CreatedObjects.Tick AV");
  EXPECT_TRUE(Guarded("ok", "mhl", [] {}));
  EXPECT_EQ(sink.boxes.size(), 1u);
}

TEST(EngineError, StepScopeNamesTheRunningStepAndRestoresTheOuterOne) {
  EXPECT_EQ(CurrentStepName(), nullptr);
  {
    StepScope outer("TCore.Tick");
    {
      StepScope inner("TCore.Tick: TickPhys");
      EXPECT_STREQ(CurrentStepName(), "TCore.Tick: TickPhys");
    }
    EXPECT_STREQ(CurrentStepName(), "TCore.Tick");
  }
  EXPECT_EQ(CurrentStepName(), nullptr);
}

// A fatal signal keeps the engine log: the handler flushes it with the running step.
TEST(EngineErrorDeathTest, FatalSignalFlushesTheEngineLogWithTheStepName) {
  GTEST_FLAG_SET(death_test_style, "fast");
  TempDir dir;
  EXPECT_DEATH(
      {
        LogsFolder = dir.str();
        CreateEngineLogs();
        InstallCrashHandler();
        EngineLogOrNull()->Add("before the fault");
        StepScope step("TCore.Tick: MakeTicks");
        std::raise(SIGSEGV);
      },
      "Fatal signal SIGSEGV in step: TCore.Tick: MakeTicks");
  std::string text = dir.Read("engine_log.txt");
  EXPECT_EQ(text, "before the fault\r\nFatal signal SIGSEGV in step: TCore.Tick: MakeTicks\r\n");
}

}  // namespace

// Holds a log's lock as a fault inside FastLogClass::Add would.
struct FastLogTestAccess {
  static void Lock(FastLogClass& log) { log.Lock(); }
};

namespace {

// A fault while the engine log's lock is held (inside Add) must still end the process
// by its signal, with the step named on stderr, instead of hanging in the handler.
TEST(EngineErrorDeathTest, AFaultWhileTheLogIsLockedStillEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "fast");
  TempDir dir;
  EXPECT_EXIT(
      {
        LogsFolder = dir.str();
        CreateEngineLogs();
        InstallCrashHandler();
        EngineLogOrNull()->Add("before the fault");
        StepScope step("TCore.Frame: draw");
        FastLogTestAccess::Lock(*EngineLogOrNull());
        std::raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "Fatal signal SIGSEGV in step: TCore.Frame: draw");
}

// The last resort: a hook that never returns is ended by an alarm, by the original signal.
TEST(EngineErrorDeathTest, AHookThatHangsIsEndedByTheOriginalSignal) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        InstallCrashHandler([] {
          for (;;) ::pause();
        });
        std::raise(SIGBUS);
      },
      ::testing::KilledBySignal(SIGBUS), "Fatal signal SIGBUS");
}

}  // namespace
