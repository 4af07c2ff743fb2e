// The demo content's start: its start script builds the world's base data at beh_Init,
// and the game's first ticks find it in place through the object globals.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "GameFixture.h"
#include "core/Paths.h"
#include "game/PlanetSystem.h"
#include "scene/EnvironmentClass.h"
#include "interface/DeskTop.h"
#include "interface/InterfaceGlobals.h"
#include "interface/iTools.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_DeviceStates.h"
#include "render/RenderTestSupport.h"

namespace {

TEST_F(GameTest, TheDemoStartBuildsTheWorldBase) {
  // The start also builds the menu screen: the interface is there, as in the game.
  InitInterfaceGlobals();
  DeskTop = new TDeskTop;
  // The effect templates it loads build models (spheres, mesh effects): the game has its
  // device by then.
  d3dd = rendertest::SharedDevice::Get();
  ASSERT_NE(d3dd, nullptr);
  RE_ForgetDeviceObjects();
  LuaMachine->RunCommand("dofile(" + LuaQuote(std::string(VANTREL_SOURCE_DIR) + "/data/Scripts/main.lua") + ")");
  // The start loads the demo planet system from the staged content.
  // The models the content names (the sky's, the planet's) are read from the staged data.
  const std::filesystem::path saved = std::filesystem::current_path();
  const std::string savedData = DataPath;
  std::filesystem::current_path(VANTREL_BIN_DIR);
  DataPath = "data/";
  // The start's scene load puts its loading screen up and asks for a frame at once (the
  // frame itself is the desktop's: here only whether the screen was up when it was asked).
  LuaMachine->RunCommand(
      "framesAsked = {} function FirstTimeInit() table.insert(framesAsked, get_visible('LoadingScreen')) end");
  LuaMachine->RunCommand("beh_Init()");
  EXPECT_EQ(Lua("table.concat(framesAsked, ',')"), "1") << "one frame, asked for with the loading screen up";
  EXPECT_EQ(Lua("get_visible('LoadingScreen')"), "0") << "the loading screen is down once the scene is loaded";
  DataPath = savedData;
  std::filesystem::current_path(saved);
  WEPlanetSystemClass* system = GetPlanetSystem();
  ASSERT_NE(system, nullptr);
  ASSERT_NE(system->GetEnvironment(), nullptr);
  EXPECT_EQ(system->GetEnvironment()->Settings().SkyLuaName, "Demo");
  EXPECT_EQ(system->GetEnvironment()->Settings().SunsList.size(), 1u);
  // The demo planet, its star field and its dust.
  EXPECT_NE(Lua("obj.demo_globe_1.hex"), "");
  EXPECT_NE(system->GetEnvironment()->Dust(), nullptr);
  TEnvironmentSet* settings = nullptr;
  EXPECT_TRUE(RE_GetEnvironmentSet(settings));
  Frame(0.01f);
  LuaMachine->RunCommand("obj_Tick(100)");
  EXPECT_EQ(Lua("gameTime"), "100") << "obj_Tick reached";

  EXPECT_EQ(Lua("engine_GetTable('fractions')"), "{[[player]],[[enemy]],[[neutral]],}");
  EXPECT_EQ(Lua("engine_GetVar('fractions.player.attitudes.enemy') + 0"), "0");
  EXPECT_EQ(Lua("engine_GetVar('fractions.neutral.attitudes.player') + 0"), "60");
  EXPECT_EQ(Lua("engine_GetVar('fractions.enemy.attitudes.enemy') + 0"), "50");

  EXPECT_EQ(Lua("engine_GetVar('spaceobj.ship.mesh')"), "demo_ship");
  EXPECT_EQ(Lua("engine_GetVar('spaceobj.fighter.mesh')"), "demo_ship") << "inherited from ship";
  EXPECT_EQ(Lua("engine_GetVar('spaceobj.fighter.speed')"), "120");
  EXPECT_EQ(Lua("engine_GetVar('spaceobj.fighter.guns')"), "2");
  EXPECT_EQ(Lua("engine_GetVar('spaceobj.station.mesh')"), "demo_station");
  EXPECT_EQ(Lua("engine_GetVar('mesh.demo_ship.path')"), "data/Models");
  EXPECT_EQ(Lua("engine_GetVar('mesh.demo_ship.physic_params.ph_Type')"), "small");
  EXPECT_EQ(Lua("engine_GetVar('mesh.demo_ship.flares.red.max_point_name')"), "lamp_red");
  EXPECT_EQ(Lua("engine_GetVar('mesh.demo_station.BSPhereSubdivide')"), "3");
  EXPECT_EQ(Lua("engine_GetVar('mesh.demo_pulse.path')"), "data/Models");
  EXPECT_EQ(Lua("engine_IsVar('mesh.no_such_model')"), "0");
  uint8_t failed = 0;
  EXPECT_NE(DeskTop->GetChild(failed, "MenuGauge", false), nullptr);
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
  system->Free();
  EXPECT_FALSE(RE_GetEnvironmentSet(settings));
  DeskTop->Release();
  EODestroyManager().Process();
  DeskTop = nullptr;
  delete iTools;
  iTools = nullptr;
  RE_ForgetDeviceObjects();
  d3dd = nullptr;
}

}  // namespace
