// A location of the demo's generated system loaded in the real world: the player's ship
// starts at the location's "mission:start".
#include <gtest/gtest.h>

#include <cmath>

#include "DemoWorldFixture.h"
#include "core/ObjectIds.h"
#include "mission/GameLocation.h"
#include "mission/GameSubsystem.h"
#include "mission/Player.h"
#include "physics/BaseAIUnit.h"

namespace {

// Builds a system with one location through Lua commands and loads that location by hand. The next
// frames then have to run its start script and move the player's ship. The location's render unit
// is looked up by the id parsed from its Hex text. That unit supplies the mission:start helper
// from which the ship's distance is measured.
class SceneWorldTest : public DemoWorldTest {};

TEST_F(SceneWorldTest, TheShipStartsAtTheLocationsMissionStart) {
  LuaMachine->RunCommand(R"lua(
engine_CreatePlanetSystem('data/Env/demo_system.cm')
engine_AddVar('scene', 'sys', '')
engine_AddVar('scene.sys.locations', 'outpost', '')
engine_SetVar('scene.sys.locations.outpost.mesh', 'data/Locations/demo_scene_outpost.cm')
engine_SetVar('scene.sys.locations.outpost.isNormalLocation', '1')
function loc.outpost_npc() end
function loc.outpost_startscript() started = 1 end
)lua");
  TGameObject* hero = Ship("hero", "demo_fighter", "start");
  for (int i = 0; i < 3; ++i) Frame(10);
  ASSERT_NE(hero->GetBRU(), nullptr);
  PlayerObj->setShip(hero);
  PlayerObj->Get("subsystem")->stringUpdate("sys");
  auto* location = dynamic_cast<TGameLocation*>(FindGameObject("scene.sys.locations.outpost"));
  ASSERT_NE(location, nullptr);
  location->LoadFunc();
  ASSERT_NE(location->Hex()->value(), "");
  uint32_t id = 0;
  ASSERT_TRUE(ObjectIds::ParseId(location->Hex()->value(), id));
  TBaseRenderUnit* unit = FindById<TBaseRenderUnit>(id);
  ASSERT_NE(unit, nullptr);
  TBaseRenderUnit* start = nullptr;
  ASSERT_TRUE(unit->GetUHelper("mission:start", start));
  // The fourth row of a D3DMATRIX is its translation, so _41, _42 and _43 are the helper's
  // position in the world.
  const D3DMATRIX& at = start->GetWorldMatrix();
  auto distance = [&] {
    D3DVECTOR p{};
    dynamic_cast<BaseAIUnitClass*>(hero->Ph()->getValue())->GetPosition(p);
    return std::sqrt((p.x - at._41) * (p.x - at._41) + (p.y - at._42) * (p.y - at._42) + (p.z - at._43) * (p.z - at._43));
  };
  // Measured after LoadFunc but before another frame runs. More than 5 here and less than 5 three
  // frames later shows that those frames moved the ship, not that it happened to start at the
  // helper.
  const float before = distance();
  for (int i = 0; i < 3; ++i) Frame(10);
  EXPECT_EQ(Lua("started"), "1") << "the location has started";
  EXPECT_GT(before, 5.0f) << "the ship started elsewhere";
  EXPECT_LT(distance(), 5.0f) << "teleported to mission:start";
  EXPECT_EQ(PlayerObj->SelfShipControl()->value(), 1);
  // The location's fog names an effect this fixture's tables lack; nothing else is reported.
  for (const auto& box : sink_.boxes)
    if (box.text.find("demo_fog") == std::string::npos) ADD_FAILURE() << box.text;
}

}  // namespace
