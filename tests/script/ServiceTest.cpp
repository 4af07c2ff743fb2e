// engine_Serv's dispatcher and its GAME service, and the render switch of the frame.
#include <gtest/gtest.h>

#include <string>

#include "core/Core.h"
#include "core/Timers.h"
#include "interface/DeskTop.h"
#include "interface/iTools.h"
#include "lua/LuaFixture.h"
#include "platform/win/clock.h"
#include "script/EngineHost.h"
#include "startup/RecordingHost.h"

namespace {

// Runs engine_Serv and engine_EnableRender commands through the Lua machine and checks what they
// change: the time factor, the frame time cap, the error boxes and the frame's drawing calls. The
// fixture points the global tools and desktop at its own members for each test and puts the old
// pointers back afterwards. Faults and shutdowns are read from the recording sink, whose events
// are counted by exact text.
class ServiceTest : public LuaTest {
 protected:
  void SetUp() override {
    LuaTest::SetUp();
    TimeFactor = 1;
    savedTools_ = iTools;
    iTools = &tools_;
    savedDeskTop_ = DeskTop;
    DeskTop = &desk_;
  }
  // The globals point into this fixture, so they are restored before its members are destroyed.
  void TearDown() override {
    TimeFactor = 1;
    iTools = savedTools_;
    DeskTop = savedDeskTop_;
    LuaTest::TearDown();
  }
  void Run(const std::string& lua) { LuaMachine->RunCommand(lua); }
  int Count(const std::string& e) {
    int n = 0;
    for (const auto& x : sink_.events)
      if (x == e) ++n;
    return n;
  }

  RecordingSink sink_;
  TiTools tools_;
  TiTools* savedTools_ = nullptr;
  TDeskTop desk_;
  TDeskTop* savedDeskTop_ = nullptr;
};

TEST_F(ServiceTest, GameQuitEndsTheGameThroughItsOrderlyShutdownWithSuccess) {
  {
    // The inner scope destroys the core, so the second quit below runs without one.
    RecordingHost host;
    TCore core(host, {});
    Run("engine_Serv('game', 'quit')");
    EXPECT_EQ(host.endedWith, 0);
  }
  EXPECT_EQ(Count("shutdown"), 0);
  // A Lua machine without a core: the error routine's halt stands in.
  Run("engine_Serv('GAME', 'QUIT')");
  EXPECT_EQ(Count("shutdown"), 1);
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(ServiceTest, GameSpeedGrowsByFourAndNeverDropsBelowOne) {
  // A step down that would land below 1 is refused, not clamped: 5 goes to 1, but 4 stays 4 and 2
  // stays 2.
  struct Case {
    float before;
    const char* command;
    float after;
  } cases[] = {
      {1, "SPEEDUP", 5}, {5, "SPEEDUP", 9}, {9, "SPEEDDOWN", 5}, {5, "SPEEDDOWN", 1},
      {4, "SPEEDDOWN", 4}, {1, "SPEEDDOWN", 1}, {2, "speeddown", 2},
  };
  for (const Case& c : cases) {
    TimeFactor = c.before;
    Run("engine_Serv('GAME', '" + std::string(c.command) + "')");
    EXPECT_FLOAT_EQ(TimeFactor, c.after) << c.before << " " << c.command;
  }
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(ServiceTest, TimeWarpSwitchesTheFrameTimeCap) {
  Run("engine_Serv('GAME', 'TIMEWARPOFF')");
  EXPECT_FALSE(tools_.capOn);
  float ms = 5000;
  tools_.FrameTick(ms);
  EXPECT_FLOAT_EQ(ms, 5000);
  Run("engine_Serv('Game', 'TimeWarpOn')");
  EXPECT_TRUE(tools_.capOn);
}

TEST_F(ServiceTest, FaultsNameServiceCommandAndParameters) {
  // ParamCount includes the service and command words, while Params lists only what follows them:
  // four arguments give "a" and "7".
  struct Case {
    const char* call;
    const char* message;
  } cases[] = {
      {"engine_Serv('nosuch', 'x')", "engine_Serv fault - incorrect service; Service: NOSUCH, Command: X, ParamCount= 2"},
      {"engine_Serv('game', 'fly', 'a', 7)",
       "engine_Serv fault - incorrect command (FLY); Service: GAME, Command: FLY, ParamCount= 4; Params: \"a\";\"7\";"},
      {"engine_Serv()", "engine_Serv fault - incorrect service; Service: , Command: , ParamCount= 0"},
  };
  for (const Case& c : cases) {
    sink_.boxes.clear();
    sink_.events.clear();
    // select('#', ...) counts returned values, so "0" means the call returned nothing at all; a
    // returned nil would count as 1.
    EXPECT_EQ(script_GetVar("select('#', " + std::string(c.call) + ")"), "0");
    ASSERT_EQ(sink_.boxes.size(), 1u) << c.call;
    EXPECT_EQ(sink_.boxes[0].text, c.message);
    EXPECT_EQ(Count("shutdown"), 1) << c.call;
  }
}

// The frame draws the scene, or only clears the viewport while scripts switched it off.
TEST_F(ServiceTest, EnableRenderSwitchesTheFrameToViewportOnlyAndBack) {
  // Forwards SceneOff to a real EngineHost, so the switch set from Lua reaches the core's frame.
  struct FrameHost : RecordingHost {
    EngineHost engine;
    bool SceneOff() override { return engine.SceneOff(); }
  } host;
  std::vector<std::string> trace;
  host.trace = &trace;
  plat::ManualClock clock;
  plat::SetClock(&clock);
  TCore core(host, {});
  // Runs one 16 ms frame and returns the first drawing call traced, with the five characters of
  // "host:" cut off.
  auto drawn = [&] {
    trace.clear();
    clock.AdvanceMs(16);
    core.Frame();
    for (const auto& t : trace)
      if (t == "host:DrawScene" || t == "host:SetViewportOnly") return t.substr(5);
    return std::string("nothing");
  };
  EXPECT_EQ(drawn(), "DrawScene");
  for (const char* off : {"engine_EnableRender(0)", "engine_EnableRender('0')"}) {
    Run(off);
    EXPECT_EQ(drawn(), "SetViewportOnly") << off;
    Run("engine_EnableRender()");
    EXPECT_EQ(drawn(), "DrawScene");
  }
  // Starting from off, the text 'false' switches drawing back on; it does not count as 0.
  Run("engine_EnableRender('0') engine_EnableRender('false')");
  EXPECT_EQ(drawn(), "DrawScene");
  // The clock is a local, so it is uninstalled before it goes out of scope.
  plat::SetClock(nullptr);
  EXPECT_TRUE(sink_.boxes.empty());
}

}  // namespace
