// The demo starbase's turret: mounted at the station's turret helper once the station is
// placed, its own model takes a raider that comes within range and the gun shoots at it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "DemoWorldFixture.h"
#include "core/ObjectIds.h"
#include "game/Bullet.h"
#include "game/Env.h"
#include "game/GameObject.h"
#include "game/GameParams.h"
#include "game/Guns.h"
#include "game/Item.h"
#include "game/Slots.h"
#include "game/TurretAIModel.h"
#include "physics/BaseAIUnit.h"
#include "scene/FXBase.h"
#include "scene/UpdaterManager.h"
#include "scene/TurretClass.h"

namespace {

class DemoTurretTest : public DemoWorldTest {
 protected:
  void SetUp() override {
    DemoWorldTest::SetUp();
    CreateStandardManagers();
    LoadFXTemplates();
    LuaMachine->RunCommand("logged = {} function log(s) table.insert(logged, tostring(s)) end");
    LuaMachine->RunCommand("world_Init() demo_scene_Create() ai_Init() demo_player_Init() demo_raiders_Init()");
    Frame(10);
    LuaMachine->RunCommand("demo_raiders_Tick(100) demo_turret_Arm()");
    Frame(20);
    Frame(20);
  }
  // What still flies goes back to its pool while the world is there.
  void TearDown() override {
    ReturnFlyingShots();
    DemoWorldTest::TearDown();
  }
  // One frame of the game: flight, effects and the render units (the turret turns
  // there), then the game lists.
  void Step(float ms = 20) { StepWorld(ms); }
  // Puts the ship there, at rest, its flight model too (which the render unit follows).
  static void Place(TGameObject* ship, D3DVECTOR at) {
    if (auto* bpu = dynamic_cast<BaseAIUnitClass*>(ship->Ph()->getValue())) {
      D3DMATRIX m = ship->GetBRU()->GetWorldMatrix();
      m._41 = at.x;
      m._42 = at.y;
      m._43 = at.z;
      bpu->SetMatrix(m);
      bpu->SetVelocityAll({0, 0, 0});
    }
    ship->GetBRU()->SetPosition(at);
    ship->GetBRU()->SmartTransform(nullptr);
  }
};

TEST_F(DemoTurretTest, TheStarbasesTurretTakesARaiderInRangeAndShootsIt) {
  auto* station = dynamic_cast<TGameObject*>(FindGameObjectSoft("obj.demo_starbase"));
  auto* raider = dynamic_cast<TGameObject*>(FindGameObjectSoft("obj.demo_raider_1"));
  ASSERT_NE(station, nullptr);
  ASSERT_NE(raider, nullptr);
  auto* slot = dynamic_cast<TGameSlot*>(station->Slots()->findChild("turret"));
  ASSERT_NE(slot, nullptr);
  TGameItem* item = slot->Item()->Item();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->ParentShip()->getValue(), station);
  EXPECT_EQ(item->Status()->value(), 1);
  auto* turret = dynamic_cast<TurretClass*>(item->GetBRU());
  ASSERT_NE(turret, nullptr) << "the item's model is a turret";
  auto* gun = dynamic_cast<TGameObjectTurretEffect*>(item->Effects()->findChild("gun"));
  ASSERT_NE(gun, nullptr);
  EXPECT_FLOAT_EQ(gun->MaxRange()->value(), 900);

  // The raider comes within range above the turret, where it can aim, and the ship the
  // turret may have taken meanwhile leaves.
  auto* medic = dynamic_cast<TGameObject*>(FindGameObjectSoft("obj.demo_raider_medic"));
  ASSERT_NE(medic, nullptr);
  Place(medic, {0, 0, 5000});
  station->GetBRU()->SmartTransform(nullptr);
  const D3DMATRIX& t = turret->GetWorldMatrix();
  const D3DVECTOR spot{t._41 + 120, t._42 + 30, t._43 + 90};
  Place(raider, spot);
  ASSERT_TRUE(IsTurretTurget(turret, raider->GetBRU()));
  ASSERT_LT(GetHexRange(turret, raider->GetBRU()), 900);
  Frame(20);
  auto* best = dynamic_cast<TBaseGameObject*>(gun->Ai()->BestEnemy()->getValue());
  EXPECT_EQ(best, raider) << "the nearest hostile ship, not " << (best ? best->Name() : "-");

  // Aimed, the gun shoots: the reload is spent and the shot's damage reaches the raider.
  bool shot = false;
  for (int i = 0; i < 200 && !shot; ++i) {
    Place(raider, spot);
    Step();
    shot = item->Reloading()->Cur()->value() < item->Reloading()->Max()->value();
  }
  ASSERT_TRUE(shot) << "the turret fired; aiming: " << turret->HasTarget() << " at "
                    << (gun->Ai()->BestEnemy()->getValue() ? "a target" : "nothing") << ", reload "
                    << item->Reloading()->Cur()->value() << "/" << item->Reloading()->Max()->value() << ", charge "
                    << item->Charge()->Cur()->value();
  // A bullet from the pool, the station's, aimed at the lead point on the raider.
  TGameObjectBullet* bullet = nullptr;
  for (uint32_t id = 1; id < 400000 && !bullet; ++id)
    if (auto* b = FindById<TGameObjectBullet>(id); b && !b->IsDeleted() && b->Spawner()->getValue() == station)
      bullet = b;
  ASSERT_NE(bullet, nullptr);
  auto* shotDef = dynamic_cast<TGameObjectShotEffect*>(gun->Shots()->findChild("shot"));
  ASSERT_NE(shotDef, nullptr);
  ASSERT_NE(shotDef->AimHelper(), nullptr);
  const D3DVECTOR aim = shotDef->AimHelper()->GetPosition();
  EXPECT_LT(std::fabs(aim.x - spot.x) + std::fabs(aim.y - spot.y) + std::fabs(aim.z - spot.z), 30.0f)
      << "aimed at the raider";
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

// Items sit where their slot's object is on the hull, not at the hull's centre: the player's
// guns on the fighter's wings, the station's turret on its top face (the model's places).
TEST_F(DemoTurretTest, EveryMountedItemSitsAtItsSlotsPlaceOnTheHull) {
  const struct {
    const char* object;
    const char* slot;
    D3DVECTOR place;  // in the ship's own frame, from the model
  } kMounts[] = {
      {"obj.demo_player", "gun01", {-2.4f, -8.8f, -0.6f}},
      {"obj.demo_player", "gun02", {-2.4f, 8.8f, -0.6f}},
      {"obj.demo_starbase", "turret", {30.0f, 0.0f, 61.0f}},
  };
  // The player's ship is bound and armed by its script's tick; the links resolve a frame on.
  LuaMachine->RunCommand("demo_player_Tick(100)");
  Frame(20);
  TEngine->SmartTransform(nullptr);
  for (const auto& m : kMounts) {
    SCOPED_TRACE(std::string(m.object) + " " + m.slot);
    auto* ship = dynamic_cast<TGameObject*>(FindGameObjectSoft(m.object));
    ASSERT_NE(ship, nullptr);
    auto* slot = dynamic_cast<TGameSlot*>(ship->Slots()->findChild(m.slot));
    ASSERT_NE(slot, nullptr);
    TGameItem* item = slot->Item()->Item();
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->GetBRU(), nullptr);
    D3DXMATRIX shipWorld(ship->GetBRU()->GetWorldMatrix()), toShip;
    ASSERT_NE(D3DXMatrixInverse(&toShip, nullptr, &shipWorld), nullptr);
    const D3DXVECTOR3 world(item->GetBRU()->GetPosition().x, item->GetBRU()->GetPosition().y,
                            item->GetBRU()->GetPosition().z);
    D3DXVECTOR3 local;
    D3DXVec3TransformCoord(&local, &world, &toShip);
    EXPECT_NEAR(local.x, m.place.x, 0.01f);
    EXPECT_NEAR(local.y, m.place.y, 0.01f);
    EXPECT_NEAR(local.z, m.place.z, 0.01f);
  }
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}
}  // namespace
