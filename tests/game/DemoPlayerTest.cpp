// The demo's own fighter for the player: placed by the world with the demo scene, then bound
// as the player's ship, armed, fitted with a cockpit the C key switches, and the raider
// nearest its start selected.
#include <gtest/gtest.h>

#include <string>

#include "DemoWorldFixture.h"
#include "GameFixture.h"
#include "game/GameObject.h"
#include "game/Item.h"
#include "game/ItemCockpit.h"
#include "game/Slots.h"
#include "mission/Player.h"
#include "scene/BaseRenderUnit.h"
#include "scene/FXBase.h"

namespace {

class DemoPlayerTest : public DemoWorldTest {
 protected:
  void SetUp() override {
    DemoWorldTest::SetUp();
    CreateStandardManagers();
    // The demo ships carry shield effects: the templates are loaded as the game loads them.
    LoadFXTemplates();
    LuaMachine->RunCommand("logged = {} function log(s) table.insert(logged, tostring(s)) end");
  }
  void ExpectNoBoxes() {
    for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
    sink_.boxes.clear();
  }
  static TGameSlot* SlotOf(TGameObject* ship, const char* name) {
    return dynamic_cast<TGameSlot*>(ship->Slots()->findChild(name));
  }
  static TBaseRenderUnit* SlotUnit(TGameSlot* slot) {
    return dynamic_cast<TBaseRenderUnit*>(slot->HelperHex()->getValue());
  }
};

TEST_F(DemoPlayerTest, TheFighterIsBoundArmedFittedWithACockpitAndTheNearestRaiderSelected) {
  LuaMachine->RunCommand("world_Init() demo_scene_Create() demo_player_Init()");
  // Not placed yet: nothing is bound.
  LuaMachine->RunCommand("demo_player_Tick(100)");
  EXPECT_EQ(PlayerObj->getPShip(), nullptr);
  Frame(10);
  LuaMachine->RunCommand("demo_player_Tick(100)");
  // The items' links resolve on the next frames.
  Frame(20);
  ExpectNoBoxes();

  auto* ship = dynamic_cast<TGameObject*>(FindGameObjectSoft("obj.demo_player"));
  ASSERT_NE(ship, nullptr);
  ASSERT_NE(ship->GetBRU(), nullptr) << "placed";
  EXPECT_EQ(ship->Get("SOClass")->stringValue(), "2");
  EXPECT_EQ(ship->Get("fraction")->stringValue(), "player");
  EXPECT_EQ(ship->Get("max_name")->stringValue(), "player_start");
  EXPECT_EQ(PlayerObj->getPShip(), ship);
  EXPECT_EQ(Lua("player.ship"), "demo_player");

  // Two guns, each mounted under its slot's unit on this ship.
  for (const char* name : {"gun01", "gun02"}) {
    SCOPED_TRACE(name);
    TGameSlot* slot = SlotOf(ship, name);
    ASSERT_NE(slot, nullptr);
    TGameItem* gun = slot->Item()->Item();
    ASSERT_NE(gun, nullptr);
    EXPECT_EQ(gun->ParentShip()->getValue(), ship);
    ASSERT_NE(gun->GetBRU(), nullptr);
    EXPECT_EQ(gun->GetBRU()->Parent(), SlotUnit(slot));
  }

  // The cockpit, mounted and hidden; C shows it in place of the hull and back.
  TGameSlot* slot = SlotOf(ship, "cockpit");
  ASSERT_NE(slot, nullptr);
  auto* cockpit = dynamic_cast<TGameItemCockpit*>(slot->Item()->Item());
  ASSERT_NE(cockpit, nullptr);
  EXPECT_EQ(cockpit->ParentShip()->getValue(), ship);
  TBaseRenderUnit* cockpitUnit = cockpit->GetBRU();
  ASSERT_NE(cockpitUnit, nullptr);
  EXPECT_EQ(cockpitUnit->Parent(), SlotUnit(slot));
  EXPECT_FALSE(cockpitUnit->_Is(BRU_VISIBLE));
  LuaMachine->RunCommand("cockpit_Toggle()");
  EXPECT_EQ(PlayerObj->IsCockpitMode()->value(), 1);
  EXPECT_TRUE(cockpitUnit->_Is(BRU_VISIBLE)) << "the cockpit is drawn";
  EXPECT_FALSE(ship->GetBRU()->_Is(BRU_VISIBLE)) << "the hull is not";
  LuaMachine->RunCommand("cockpit_Toggle()");
  EXPECT_EQ(PlayerObj->IsCockpitMode()->value(), 0);
  EXPECT_FALSE(cockpitUnit->_Is(BRU_VISIBLE));
  EXPECT_TRUE(ship->GetBRU()->_Is(BRU_VISIBLE));

  // The second raider starts nearer the player's start than the first.
  EXPECT_EQ(PlayerObj->getSelected(), FindGameObjectSoft("obj.demo_raider_2"));
  EXPECT_EQ(Lua("player.selected"), "demo_raider_2");

  // Later ticks bind nothing again: the same items stay in the slots.
  TGameItem* first = SlotOf(ship, "gun01")->Item()->Item();
  LuaMachine->RunCommand("demo_player_Tick(100) demo_player_Tick(100)");
  EXPECT_EQ(SlotOf(ship, "gun01")->Item()->Item(), first);
  EXPECT_EQ(slot->Item()->Item(), cockpit);
  ExpectNoBoxes();
}

// Without raiders in the scene the binding still completes and says why nothing is selected.
TEST_F(DemoPlayerTest, WithNoRaiderTheShipIsStillBoundAndTheLackIsLogged) {
  LuaMachine->RunCommand("demo_raiders.raiders = {} world_Init() demo_scene_Create() demo_player_Init()");
  Frame(10);
  LuaMachine->RunCommand("demo_player_Tick(100)");
  EXPECT_EQ(PlayerObj->getPShip(), FindGameObjectSoft("obj.demo_player"));
  EXPECT_EQ(PlayerObj->getSelected(), nullptr);
  EXPECT_NE(Lua("table.concat(logged, '|')").find("no raider to select"), std::string::npos);
  ExpectNoBoxes();
}

}  // namespace
