// The system globals (logs, the scripts' own error, the counter) and the actions of the
// game-system object reached through engine_Execute.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "game/GameFixture.h"
#include "game/PlanetSystem.h"
#include "physics/CameraClass.h"
#include "platform/d3dx/d3dxmath.h"
#include "platform/win/clock.h"
#include "platform/win/text.h"
#include "render/CM_File.h"
#include "render/CM_Tree.h"
#include "scene/DustClass.h"
#include "scene/EnvironmentClass.h"

namespace {

// Drives the script globals by running Lua snippets through LuaMachine and checks what they leave
// behind: Lua variables, engine log lines, the boxes and events recorded in sink_, and the state
// of the dust. The dust tests first write a small scene to the test directory and have a script
// build a planet system from it, which the teardown unregisters and frees again. Boxes and events
// pile up in sink_ over a test, so loops that expect a new report for each case clear both lists
// before the call.
class SystemGlobals : public GameTest {
 protected:
  void TearDown() override {
    if (WEPlanetSystemClass* system = GetPlanetSystem()) {
      // Unregistered first, so GetPlanetSystem() no longer hands the system out while Free() runs.
      SetPlanetSystem(nullptr);
      system->Free();
    }
    EODestroyManager().Process();
    CMTreeManager.Clear();
    // A test's ManualClock lives on its own stack and is already gone here, so the pointer to it
    // must not stay installed for the base teardown.
    plat::SetClock(nullptr);
    GameTest::TearDown();
  }
  std::string LastBox() { return sink_.boxes.empty() ? std::string("(none)") : sink_.boxes.back().text; }
  // Looks through every event since the last clear, so a loop over cases has to empty sink_.events
  // or an earlier shutdown would count for a later case.
  bool ShutDown() {
    for (const auto& e : sink_.events)
      if (e == "shutdown") return true;
    return false;
  }

  // A planet system whose environment has its dust.
  DustClass* LoadEnvironmentWithDust() {
    CMSceneClass* scene = CMSceneClass::Create();
    CMGeomObjClass* o = CMGeomObjClass::Create(scene->GetStrings());
    o->SetNames("sky:Demo", "", "");
    o->SetVertices(3);
    // One triangle is enough for a scene: the corners come out as (0,0,0), (1,1,0) and (2,0,0),
    // since only i == 1 gets a height.
    for (int i = 0; i < 3; ++i) o->SetVertex(i, {float(i), float(i == 1), 0}, 0, 0, {0, 0, -1});
    o->SetIndices(3);
    for (int i = 0; i < 3; ++i) o->SetIndex(i, uint32_t(i));
    D3DMATRIX m;
    D3DXMatrixIdentity(&m);
    o->SetMatrix(m);
    scene->AddGeomObj(o);
    std::string error;
    EXPECT_TRUE(scene->SaveToFile(dir_.str() + "/env.cm", &error)) << error;
    scene->Free();
    // Defined before the system is created. The key Demo in mesh is the part after the colon in
    // the object's name, sky:Demo.
    LuaMachine->RunCommand("function length(t) if type(t) == 'table' then return table.getn(t) end end "
                           "mesh = { Demo = {} }");
    LuaMachine->RunCommand("engine_CreatePlanetSystem(" + LuaQuote(dir_.str() + "/env.cm") + ")");
    WEPlanetSystemClass* system = GetPlanetSystem();
    TEnvironmentClass* env = system ? system->GetEnvironment() : nullptr;
    // Null if either the system or its environment did not come up, so callers assert on the
    // result before using it.
    return env ? env->Dust() : nullptr;
  }
};

TEST_F(SystemGlobals, AFastLogLineIsOneLineWithoutStampAndReachesTheFile) {
  // The log may already hold lines from the start of the fixture, so every later count and index
  // is relative to this one.
  const size_t before = EngineLogOrNull()->Lines().size();
  LuaMachine->RunCommand("engine_PrintFastLog('mission 2 loaded: ' .. 7)");
  const auto lines = EngineLogOrNull()->Lines();
  ASSERT_EQ(lines.size(), before + 1);
  EXPECT_EQ(lines.back(), "mission 2 loaded: 7");
  // A number is logged as its text, and a call without arguments still writes a line, an empty
  // one.
  LuaMachine->RunCommand("engine_PrintFastLog(2.5) engine_PrintFastLog()");
  EXPECT_EQ(EngineLogOrNull()->Lines()[before + 1], "2.5");
  EXPECT_EQ(EngineLogOrNull()->Lines()[before + 2], "");
  // The file is read back through a stream of its own, so buffered lines have to be written out
  // first.
  EngineLogOrNull()->Flush();
  std::ifstream file(dir_.str() + "/engine_log.txt", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  // Opened as binary, the file shows its real line ends: each line closes with \r\n, and the empty
  // third line gives the second \r\n in a row.
  EXPECT_NE(text.str().find("mission 2 loaded: 7\r\n2.5\r\n\r\n"), std::string::npos) << text.str();
  // The plain logs are switched off: engine_PrintLog and errLogAdd take the text and go on.
  LuaMachine->RunCommand("engine_PrintLog('plain') engine_Execute('gameSystem', 'errLogAdd', 'err')");
  // Still the three fast lines and no more: neither of the two plain calls added one.
  EXPECT_EQ(EngineLogOrNull()->Lines().size(), before + 3);
  EXPECT_TRUE(sink_.boxes.empty()) << LastBox();
}

TEST_F(SystemGlobals, TheTickCountIsTheRawCounter) {
  plat::ManualClock clock;
  plat::SetClock(&clock);
  LuaMachine->RunCommand("t1 = engine_GetTickCount()");
  clock.AdvanceUs(250000);
  LuaMachine->RunCommand("t2 = engine_GetTickCount()");
  int64_t frequency = 0;
  QueryPerformanceFrequency(&frequency);
  // Lua hands the counts back as text. Only their difference over the frequency is checked: 250000
  // microseconds must come to 0.25 seconds whatever the counter's rate is.
  const double t1 = std::atof(Lua("t1").c_str()), t2 = std::atof(Lua("t2").c_str());
  EXPECT_GT(t2, t1);
  EXPECT_DOUBLE_EQ((t2 - t1) / double(frequency), 0.25);
  EXPECT_EQ(Lua("type(engine_GetTickCount())"), "number");
}

TEST_F(SystemGlobals, TheScriptsOwnErrorStopsTheProgram) {
  struct Case {
    const char* call;
    const char* box;
  } cases[] = {{"engine_Error('no fuel')", "Script ERROR: no fuel"},
               {"engine_Error(42)", "Script ERROR: 42"},
               {"engine_Error()", "Script ERROR: "}};
  for (const Case& c : cases) {
    sink_.boxes.clear();
    sink_.events.clear();
    // A Lua error would abandon the chunk and leave after at nil. Reaching after = 1 shows that
    // the call returned normally although it reported and asked for shutdown.
    LuaMachine->RunCommand(std::string("after = nil ") + c.call + " after = 1");
    EXPECT_EQ(LastBox(), c.box);
    EXPECT_TRUE(ShutDown()) << c.call;
    EXPECT_EQ(Lua("after"), "1") << "no Lua error: " << c.call;
  }
}

TEST_F(SystemGlobals, DustModeIsOnForExactlyOne) {
  DustClass* dust = LoadEnvironmentWithDust();
  ASSERT_NE(dust, nullptr) << LastBox();
  // The cases fit a comparison of the argument's text with "1": Lua writes the number 1.0 as 1,
  // while the strings '1.0' and ' 1' keep their own characters and switch the dust off.
  struct Case {
    const char* value;
    bool on;
  } cases[] = {{"1", true},     {"'true'", false}, {"'1'", true},  {"0", false},
               {"1.0", true},  {"'1.0'", false},  {"' 1'", false}, {"nil", false}};
  for (const Case& c : cases) {
    // Starts from the opposite state, so a call that changed nothing would fail the case.
    dust->SetDustMode(!c.on);
    LuaMachine->RunCommand(std::string("r = engine_Execute('gameSystem', 'setDustMode', ") + c.value + ")");
    EXPECT_EQ(dust->DustOn(), c.on) << c.value;
  }
  EXPECT_TRUE(sink_.boxes.empty()) << LastBox();
  // Without an environment there is no dust to switch, and nothing is reported.
  dust->SetDustMode(true);
  WEPlanetSystemClass* system = GetPlanetSystem();
  SetPlanetSystem(nullptr);
  LuaMachine->RunCommand("engine_Execute('gameSystem', 'setDustMode', 0)");
  EXPECT_TRUE(sink_.boxes.empty()) << LastBox();
  EXPECT_TRUE(dust->DustOn());
  // Registered again so that TearDown finds the system and frees it.
  SetPlanetSystem(system);
}

TEST_F(SystemGlobals, DustSwitchedOffNeitherMovesNorDrawsAndComesBackWithoutAJump) {
  DustClass* dust = LoadEnvironmentWithDust();
  ASSERT_NE(dust, nullptr) << LastBox();
  CameraClass cam;
  cam.SetUp({0, 1, 0});
  cam.SetPosAndTarget({0, 0, 0}, {0, 0, 1});
  dust->TickWithCamera(16, &cam);
  ASSERT_GT(dust->PrimitiveCount(), 0);
  LuaMachine->RunCommand("engine_Execute('gameSystem', 'setDustMode', 0)");
  EXPECT_EQ(dust->PrimitiveCount(), 0);
  // A copy, to compare with after the camera has moved 3000 units.
  const auto cellsBefore = dust->Cells()[0];
  cam.SetPosAndTarget({0, 0, 3000}, {0, 0, 3001});
  dust->TickWithCamera(16, &cam);
  EXPECT_EQ(dust->PrimitiveCount(), 0);
  EXPECT_EQ(dust->Cells()[0].z, cellsBefore.z) << "switched off, the cells stay where they were";
  LuaMachine->RunCommand("engine_Execute('gameSystem', 'setDustMode', 1)");
  // The camera is now 3010 units from where the last tick with dust on saw it. The first tick
  // after switching on must not turn any of that into a streak.
  cam.SetPosAndTarget({0, 0, 3010}, {0, 0, 3011});
  dust->TickWithCamera(16, &cam);
  EXPECT_FLOAT_EQ(dust->StreakLength(), 0.0f) << "no streak from the distance flown while off";
  EXPECT_GT(dust->PrimitiveCount(), 0);
  EXPECT_TRUE(sink_.boxes.empty()) << LastBox();
}

TEST_F(SystemGlobals, ActionsAreComparedExactly) {
  plat::ManualClock clock;
  plat::SetClock(&clock);
  // 400 days and 09:05:07 after the start of 1970; the C locale's formats.
  clock.SetLocalTimeAtStart((int64_t(400) * 86400 + 9 * 3600 + 5 * 60 + 7) * 1000000);
  // The value is copied into a string because setenv may invalidate the pointer getenv returned.
  // The null pointer is kept too, to tell an unset variable from an empty one.
  const char* savedAll = std::getenv("LC_ALL");
  const std::string saved = savedAll ? savedAll : "";
  setenv("LC_ALL", "C", 1);
  SYSTEMTIME start{};
  GetLocalTime(&start);
  // select('#') counts the results, which tells a single value from several; the second call
  // fetches the text itself.
  LuaMachine->RunCommand("n = select('#', engine_Execute('gameSystem', 'getCurDateTime')) "
                         "s = engine_Execute('gameSystem', 'getCurDateTime')");
  if (savedAll) setenv("LC_ALL", saved.c_str(), 1);
  else unsetenv("LC_ALL");
  EXPECT_EQ(Lua("n"), "1");
  char want[64];
  // 400 days from 1 January 1970 is 5 February 1971, so the text wanted is 02/05/71 09:05:07, with
  // a two-digit year.
  std::snprintf(want, sizeof want, "%02u/%02u/%02u %02u:%02u:%02u", start.wMonth, start.wDay, start.wYear % 100,
                start.wHour, start.wMinute, start.wSecond);
  EXPECT_EQ(Lua("s"), want);
  EXPECT_TRUE(sink_.boxes.empty()) << LastBox();

  // The first three differ from real actions only in case, and the last is empty. Each must be
  // reported, stop the program and return nothing.
  for (const char* action : {"GetCurDateTime", "setdustmode", "errlogadd", ""}) {
    sink_.boxes.clear();
    sink_.events.clear();
    LuaMachine->RunCommand(std::string("n = select('#', engine_Execute('gameSystem', '") + action + "', 1))");
    // The box holds Windows-1251 text, so it is converted before it is compared with the UTF-8
    // literal.
    EXPECT_EQ(plat::Cp1251ToUtf8(LastBox()),
              std::string("TGameSystem.Execute error: action ") + action + " не поддерживается ");
    EXPECT_TRUE(ShutDown()) << action;
    EXPECT_EQ(Lua("n"), "0") << action;
  }
}

}  // namespace
