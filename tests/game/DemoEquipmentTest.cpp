// The demo's equipment in the demo world: the player's fighter gets an armour module and a
// magnet, a raider a mine layer and a repair pack; the rack lays a real mine at its muzzle,
// which arms and takes its post there.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "DemoWorldFixture.h"
#include "game/GameObject.h"
#include "game/Item.h"
#include "game/ItemEffects.h"
#include "game/Launchers.h"
#include "game/Mines.h"
#include "game/Slots.h"
#include "game/Triggers.h"
#include "mission/Player.h"
#include "scene/BaseRenderUnit.h"
#include "scene/FXBase.h"

namespace {

class DemoEquipmentTest : public DemoWorldTest {
 protected:
  void SetUp() override {
    DemoWorldTest::SetUp();
    CreateStandardManagers();
    LoadFXTemplates();
    LuaMachine->RunCommand("logged = {} function log(s) table.insert(logged, tostring(s)) end");
    // The raiders' models need the task sequences of the AI scripts.
    LuaMachine->RunCommand("world_Init() demo_scene_Create() ai_Init() demo_player_Init() demo_raiders_Init()");
    Frame(10);
    LuaMachine->RunCommand("demo_player_Tick(100) demo_raiders_Tick(100)");
    // The items' links resolve and mount on the next frames.
    Frame(20);
    Frame(20);
  }
  void ExpectNoBoxes() {
    for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
    sink_.boxes.clear();
  }
  static TGameItem* Mounted(TGameObject* ship, const char* slot) {
    auto* s = dynamic_cast<TGameSlot*>(ship->Slots()->findChild(slot));
    TGameItem* item = s ? s->Item()->Item() : nullptr;
    EXPECT_NE(item, nullptr) << slot;
    if (item) {
      EXPECT_EQ(item->ParentShip()->getValue(), ship) << slot;
      EXPECT_NE(item->GetBRU(), nullptr) << slot << " has its unit";
      EXPECT_EQ(item->Status()->value(), 1) << slot << " is enabled";
    }
    return item;
  }
  static std::vector<TGameObjectMine*> Mines() {
    std::vector<TGameObjectMine*> out;
    for (TBaseGameObject* c : static_cast<TBaseGameObject*>(GameObjectsList)->Children())
      if (auto* m = dynamic_cast<TGameObjectMine*>(c); m && !m->IsDeleted()) out.push_back(m);
    return out;
  }
};

TEST_F(DemoEquipmentTest, ThePlayersArmourHoldsWhileMountedAndItsMagnetCentresOnTheShip) {
  auto* ship = dynamic_cast<TGameObject*>(FindGameObjectSoft("obj.demo_player"));
  ASSERT_NE(ship, nullptr);
  ASSERT_EQ(PlayerObj->getPShip(), ship);
  TGameObjectParam* armor = ship->Params()->Param("armor");
  TGameItem* armour = Mounted(ship, "armour");
  TGameItem* magnetItem = Mounted(ship, "magnet");
  ASSERT_NE(armour, nullptr);
  ASSERT_NE(magnetItem, nullptr);
  // The module's tick started its use once mounted; the bonus came with it and stays.
  Frame(20);
  Frame(20);
  EXPECT_EQ(armour->Used()->value(), 1);
  const float withBonus = armor->Max()->value();
  EXPECT_GE(withBonus, 50);
  LuaMachine->RunCommand("demo_player_Tick(100)");
  auto* magnet = dynamic_cast<TMagnitEffect*>(magnetItem->Effects()->findChild("magnet"));
  ASSERT_NE(magnet, nullptr);
  EXPECT_TRUE(magnet->Enabled());
  EXPECT_EQ(magnet->DamagingObject()->getValue(), ship);
  EXPECT_FLOAT_EQ(magnet->Splash()->value(), 60);
  // Taken out of its slot, the module gives its bonus back.
  dynamic_cast<TGameSlot*>(ship->Slots()->findChild("armour"))->Item()->setValue(nullptr);
  EXPECT_FLOAT_EQ(armor->Max()->value(), withBonus - 50);
  EXPECT_EQ(armour->Used()->value(), 0);
  ExpectNoBoxes();
}

TEST_F(DemoEquipmentTest, ARaidersRackLaysAMineAtItsMuzzleWhichArmsAndTakesItsPostThere) {
  auto* raider = dynamic_cast<TGameObject*>(FindGameObjectSoft("obj.demo_raider_1"));
  ASSERT_NE(raider, nullptr);
  TGameItem* rack = Mounted(raider, "mines");
  ASSERT_NE(Mounted(raider, "repair"), nullptr);
  ASSERT_NE(rack, nullptr);
  auto* launcher = dynamic_cast<TGameObjectLauncherEffect*>(rack->Effects()->findChild("launcher"));
  ASSERT_NE(launcher, nullptr);
  auto* shot = dynamic_cast<TGameObjectLaunchEffect*>(launcher->Shots()->findChild("mine"));
  ASSERT_NE(shot, nullptr);
  EXPECT_GT(shot->StartFxLink()->value(), 0) << "its templates were found";
  EXPECT_GT(shot->EndFxLink()->value(), 0);
  EXPECT_TRUE(Mines().empty()) << "nothing before the rack has reloaded";

  rack->Reloading()->Cur()->setValue(rack->Reloading()->Max()->value());
  LuaMachine->RunCommand("demo_raiders_Tick(100)");
  Frame(20);
  const std::vector<TGameObjectMine*> mines = Mines();
  ASSERT_EQ(mines.size(), 1u);
  TGameObjectMine* mine = mines[0];
  EXPECT_EQ(mine->Spawner()->getValue(), raider);
  ASSERT_NE(mine->Fraction()->getValue(), nullptr);
  EXPECT_EQ(mine->Fraction()->getValue()->Name(), "enemy");
  EXPECT_FLOAT_EQ(mine->Lifetime()->value(), 90);
  EXPECT_EQ(rack->Used()->value(), 0);
  EXPECT_FLOAT_EQ(rack->Charge()->Cur()->value(), 5);
  ASSERT_NE(mine->GetBRU(), nullptr) << "placed by the rack";
  TBaseRenderUnit* muzzle = nullptr;
  rack->GetBRU()->GetHelper("drop_out", muzzle);
  ASSERT_NE(muzzle, nullptr);
  const D3DVECTOR at = mine->GetBRU()->GetPosition(), out = muzzle->GetPosition();
  EXPECT_NEAR(at.x, out.x, 1e-2);
  EXPECT_NEAR(at.y, out.y, 1e-2);
  EXPECT_NEAR(at.z, out.z, 1e-2);

  // Three seconds later it is armed: its post stands where it is.
  for (int i = 0; i < 4 && !mine->StandingHelper()->getValue(); ++i) Frame(1000);
  auto* post = dynamic_cast<TGameDinamicTrigger*>(mine->StandingHelper()->getValue());
  ASSERT_NE(post, nullptr);
  ASSERT_NE(post->GetBRU(), nullptr);
  const D3DVECTOR p = post->GetBRU()->GetPosition(), now = mine->GetBRU()->GetPosition();
  EXPECT_NEAR(p.x, now.x, 1e-2);
  EXPECT_NEAR(p.y, now.y, 1e-2);
  EXPECT_NEAR(p.z, now.z, 1e-2);
  EXPECT_TRUE(mine->OnTick()->IsActive());
  ExpectNoBoxes();
}

}  // namespace
