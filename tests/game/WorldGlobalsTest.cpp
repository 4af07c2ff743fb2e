// Placement templates, locations and their fog, the world globals and the bitmap list on
// the demo's planet system.
#include <gtest/gtest.h>

#include <string>

#include "DemoWorldFixture.h"
#include "game/BitmapList.h"
#include "game/PlanetSystem.h"
#include "scene/FXBase.h"

namespace {

// Places ships, locations, fog and encounter helpers in the demo's planet system through script
// commands, and checks both the resulting positions and the refusals. Ships get their render units
// during a frame, so Frame comes before their matrices or identifiers are used. Refusals arrive as
// message boxes in sink_, which BoxMentions searches by part of the text across all boxes so far,
// not just the latest.
class WorldGlobalsTest : public DemoWorldTest {
 protected:
  bool BoxMentions(const std::string& text) {
    for (const auto& b : sink_.boxes)
      if (b.text.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(WorldGlobalsTest, TemplatesPlaceAtHelpersOrAnotherShipAndAWrongOneIsRefused) {
  TGameObject* leader = Ship("leader", "demo_ship", "start");
  Frame(10);
  ASSERT_NE(leader->GetBRU(), nullptr);
  // _41 is the x part of the position, so the helper start lies at x = -900; later checks use the
  // same number to recognise it.
  EXPECT_NEAR(leader->GetBRU()->GetLocalMatrix()._41, -900.0f, 1e-2f);
  // Case 4: the centre of another ship; a location identifier is not looked at.
  TGameObject* escort = Ship("escort", "demo_ship", "");
  escort->ParentShipName()->setValue("leader");
  escort->LocationHex()->setValue("12345");
  TGameObject* wrong = Ship("wrong", "demo_ship", "start");
  wrong->ParentShipName()->setValue("leader");
  Frame(10);
  ASSERT_NE(escort->GetBRU(), nullptr);
  // The escort named no helper, so it can have the leader's x only by taking it from the leader.
  EXPECT_NEAR(escort->GetBRU()->GetLocalMatrix()._41, -900.0f, 1e-2f);
  ASSERT_EQ(sink_.boxes.size(), 1u);
  // The third ship gives both a helper and a parent ship, which no template allows. It causes the
  // only box, which lists the parameters given.
  EXPECT_EQ(sink_.boxes[0].text, "engine_AddObj: Wrong parameters template: start, , leader, , ");
}

TEST_F(WorldGlobalsTest, ALocationAtAHelperSpawnsItsFogEachTimeAndListsLeaveOutFog) {
  LuaMachine->RunCommand("engine_ReloadFx()");
  LuaMachine->RunCommand("loc = engine_LoadLocation('data/Locations/demo_outpost.cm')");
  // The identifier stays in the Lua global loc for later commands and is read here as decimal text
  // to find the same object from C++.
  const std::string loc = Lua("loc");
  auto* location = FindById<WELocationClass>(uint32_t(std::stoul(loc)));
  ASSERT_NE(location, nullptr);
  LuaMachine->RunCommand("engine_AssignLocationToUHelper(loc, 'station_point')");
  EXPECT_EQ(location->FogList().size(), 1u);
  EXPECT_EQ(location->FogList()[0]->GetTemplate()->GetName(), "demo_fog");
  LuaMachine->RunCommand("engine_AssignLocationToUHelper(loc, 'station_point')");
  EXPECT_EQ(location->FogList().size(), 2u) << "each assignment spawns the fog again";
  // Assigning to a unit instead of a named helper moves the location to start but spawns no fog,
  // so the count stays at 2.
  LuaMachine->RunCommand("engine_AssignLocationToBru(loc, engine_GetUniversalHelperHex('start'))");
  EXPECT_EQ(location->FogList().size(), 2u);
  EXPECT_NEAR(location->GetWorldMatrix()._41, -900.0f, 1e-2f);

  const std::string helpers = Lua("engine_GetPlanetSystemHelpersList()");
  EXPECT_NE(helpers.find("start#"), std::string::npos);
  EXPECT_NE(helpers.find("enemy_spawn#"), std::string::npos);
  EXPECT_EQ(helpers.find("fog_"), std::string::npos);
  const std::string spheres = Lua("engine_GetLocationsBSphereList()");
  // The number is 1500, written with fourteen decimals and a four-digit exponent.
  EXPECT_NE(spheres.find("system_core# 1.50000000000000E+0003#"), std::string::npos) << spheres;
  EXPECT_EQ(spheres.find("fog_"), std::string::npos);
  // A location that is not the system's answers 0.
  EXPECT_EQ(Lua("engine_GetUniversalHelperHex('dock', engine_GetUniversalHelperHex('start'))"), "0");
  EXPECT_NE(Lua("engine_GetUniversalHelperHex('dock', loc)"), "0");
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;

  // Freeing the system kills the fog with its locations.
  TBaseRenderUnit* fog = location->FogList()[0];
  // The fog pointer is taken before this call, while the location and its list can still be asked
  // for it.
  GetPlanetSystem()->Free();
  EXPECT_TRUE(fog->_Is(BRU_KILLED));
}

TEST_F(WorldGlobalsTest, EncounterHelpersAreRefusedForTakenNamesAndUnitsThatAreNoShips) {
  TGameObject* leader = Ship("leader", "demo_ship", "start");
  Frame(10);
  const std::string hex = std::to_string(leader->GetBRU()->ObjectId());
  EXPECT_NE(Lua("engine_AddEncounterHelper(" + hex + ", 'meet', 100)"), "");
  EXPECT_TRUE(sink_.boxes.empty());
  // The first call created meet, so the same arguments now fail on the name alone.
  LuaMachine->RunCommand("engine_AddEncounterHelper(" + hex + ", 'meet', 100)");
  EXPECT_TRUE(BoxMentions("engine_AddEncounterHelper: psys.GetUWHelper(\"meet\"): Helper already exists"));
  // This identifier belongs to an existing unit, but to a helper and not a ship.
  LuaMachine->RunCommand("engine_AddEncounterHelper(engine_GetUniversalHelperHex('start'), 'other', 100)");
  EXPECT_TRUE(BoxMentions("engine_AddEncounterHelper: not TEngine.FindShipBRU(bru)"));
  // The index in the message counts from 0, so 1 is the name, the second argument.
  LuaMachine->RunCommand("engine_AddEncounterHelper(" + hex + ", '', 100)");
  EXPECT_TRUE(BoxMentions("engine_AddEncounterHelper: wrong parameter: \"\"; index: 1"));
}

TEST_F(WorldGlobalsTest, BitmapsLoadTwiceAndAnIndexPastTheEndIsRefused) {
  BitmapList().Clear();
  // The second call checks that clearing an already empty list is harmless.
  BitmapList().Clear();
  LuaMachine->RunCommand("engine_BitMapList('ADD', 'Textures/Fx/lens.bmp')");
  // The same file gets a second entry, giving indices 0 and 1; index 2, equal to the count, is
  // therefore the first one refused.
  LuaMachine->RunCommand("engine_BitMapList('ADD', 'Textures/Fx/lens.bmp')");
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
  ASSERT_EQ(BitmapList().Count(), 2);
  EXPECT_GT(BitmapList().GetBMap(1)->Bitmap().width, 0u);
  EXPECT_EQ(BitmapList().GetBMap(2), nullptr);
  EXPECT_TRUE(BoxMentions("TBitmapList.GetBMap fault - wrong index: 2"));
  LuaMachine->RunCommand("engine_BitMapList('clear')");
  EXPECT_TRUE(BoxMentions("engine_BitMapList fault - unknow command: clear"));
  BitmapList().Clear();
}

}  // namespace
