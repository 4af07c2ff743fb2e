// Game bullets made by scripts: they wait their delay, fly as a bullet effect from the gun
// at the aim, and a hit on a big hull leaves a hit mark and ends the bullet.
#include <gtest/gtest.h>

#include <typeinfo>

#include "DemoWorldFixture.h"
#include "game/Bullet.h"
#include "game/GameParams.h"
#include "scene/FXBase.h"
#include "scene/FXBullet.h"
#include "scene/FXDefect.h"
#include "scene/FXLaser.h"
#include "scene/FXShield.h"
#include "scene/DynamicPosition.h"
#include "scene/UpdaterManager.h"

namespace {

int CountChildrenOf(TBaseRenderUnit* unit, const std::type_info& kind) {
  int n = 0;
  if (const auto* children = unit->Children())
    for (TBaseRenderUnit* c : *children)
      if (c && typeid(*static_cast<TEngineObject*>(c)) == kind) ++n;
  return n;
}

// Hull radius: only hulls above 100 take hit marks; the demo models are far smaller.
class BulletTest : public DemoWorldTest, public ::testing::WithParamInterface<float> {};

TEST_P(BulletTest, AScriptedBulletLaunchesAfterItsDelayAndItsHitOnABigHullLeavesAMark) {
  const float radius = GetParam();
  LoadFXTemplates();
  TGameObject* shooter = Ship("shooter", "demo_ship");
  TGameObject* station = Ship("station", "demo_station");
  Frame(20);
  ASSERT_NE(shooter->GetBRU(), nullptr);
  ASSERT_NE(station->GetBRU(), nullptr);
  station->GetBRU()->SetRadius(radius);
  const D3DVECTOR at = shooter->GetBRU()->GetPosition();
  station->GetBRU()->SetPosition({at.x, at.y, at.z + 400});
  TEngine->SmartTransform(nullptr);

  LuaMachine->RunCommand(R"(
    engine_AddVar('obj', 'b1', 'TGameObjectBullet')
    engine_SetVar('obj.b1.spawner', engine_GetHex('obj.shooter'))
    engine_SetVar('obj.b1.gunId', engine_GetVar('obj.shooter.hex'))
    engine_SetVar('obj.b1.curTarget', engine_GetHex('obj.station'))
    engine_SetVar('obj.b1.mainFxLink', fx.fx_demo_shot.hex)
    engine_SetVar('obj.b1.startFxLink', fx.fx_demo_muzzle.hex)
    engine_SetVar('obj.b1.defectFxLink', fx.fx_demo_mark.hex)
    engine_SetVar('obj.b1.spawnDelay', '0.1')
  )");
  auto* bullet = dynamic_cast<TGameObjectBullet*>(FindGameObjectSoft("obj.b1"));
  ASSERT_NE(bullet, nullptr);
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
  Frame(50);
  Frame(20);
  EXPECT_EQ(bullet->GetBRU(), nullptr) << "still waiting its delay";
  Frame(50);
  auto* flying = dynamic_cast<FXBulletClass*>(bullet->GetBRU());
  ASSERT_NE(flying, nullptr) << "launched as a bullet effect";
  EXPECT_FALSE(bullet->OnTick()->IsActive());

  for (int i = 0; i < 75 && FindGameObjectSoft("obj.b1"); ++i) {
    int32_t steps = 0;
    GetUpdaterManager()->Update(20, &steps);
    TEngine->Tick(20);
    TEngine->SmartTransform(nullptr);
    Frame(20);
  }
  EXPECT_EQ(FindGameObjectSoft("obj.b1"), nullptr) << "the hit ends the bullet";
  EXPECT_EQ(CountChildrenOf(station->GetBRU(), typeid(FXDefectClass)), radius > 100 ? 1 : 0)
      << "a hit mark only on a hull of radius above 100";
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

// A shot at a ship flashes on its shield while the shield holds more than 5% of its
// strength; below that it reaches the hull and leaves a mark.
struct ShieldCase {
  float cur;
  bool flash;
};
class ShieldHitTest : public DemoWorldTest, public ::testing::WithParamInterface<ShieldCase> {};

TEST_P(ShieldHitTest, AShotFlashesOnAHoldingShieldAndMarksTheHullOfAWeakOne) {
  const ShieldCase c = GetParam();
  LoadFXTemplates();
  // What the start does once the templates are there: the fighters' shields flash.
  LuaMachine->RunCommand("demo_shields_Apply()");
  TGameObject* shooter = Ship("shooter", "demo_ship");
  // A fighter flies under its physics: it is placed at a helper of its own, near enough.
  TGameObject* target = Ship("target", "demo_fighter", "wing_1");
  LuaMachine->RunCommand("engine_SetVar('obj.target.SOClass', '2')");
  LuaMachine->RunCommand("engine_SetVar('obj.target.param.shield.max', '100')");
  LuaMachine->RunCommand("engine_SetVar('obj.target.param.shield.cur', '" + std::to_string(c.cur) + "')");
  Frame(20);
  ASSERT_NE(shooter->GetBRU(), nullptr);
  ASSERT_NE(target->GetBRU(), nullptr);
  target->GetBRU()->SetRadius(150);
  TEngine->SmartTransform(nullptr);
  LuaMachine->RunCommand(R"(
    engine_AddVar('obj', 'b1', 'TGameObjectBullet')
    engine_SetVar('obj.b1.spawner', engine_GetHex('obj.shooter'))
    engine_SetVar('obj.b1.gunId', engine_GetVar('obj.shooter.hex'))
    engine_SetVar('obj.b1.curTarget', engine_GetHex('obj.target'))
    engine_SetVar('obj.b1.mainFxLink', fx.fx_demo_shot.hex)
    engine_SetVar('obj.b1.defectFxLink', fx.fx_demo_mark.hex)
  )");
  for (int i = 0; i < 80 && FindGameObjectSoft("obj.b1"); ++i) {
    int32_t steps = 0;
    GetUpdaterManager()->Update(20, &steps);
    TEngine->Tick(20);
    TEngine->SmartTransform(nullptr);
    Frame(20);
  }
  EXPECT_EQ(FindGameObjectSoft("obj.b1"), nullptr) << "the hit ends the bullet";
  EXPECT_EQ(CountChildrenOf(target->GetBRU(), typeid(FXShieldClass)), c.flash ? 1 : 0);
  EXPECT_EQ(CountChildrenOf(target->GetBRU(), typeid(FXDefectClass)), c.flash ? 0 : 1);
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

INSTANTIATE_TEST_SUITE_P(ShieldStrength, ShieldHitTest,
                         ::testing::Values(ShieldCase{100, true}, ShieldCase{5.1f, true}, ShieldCase{5, false}));

// The demo's fire script: two wingmen shoot every two seconds of game time.
TEST_F(DemoWorldTest, TheDemoWingmenFireBulletsEveryTwoSeconds) {
  LoadFXTemplates();
  for (const char* name : {"demo_wing_1", "demo_wing_2", "demo_enemy"}) Ship(name, "demo_ship");
  Frame(20);
  for (int i = 0; i < 19; ++i) LuaMachine->RunCommand("obj_Tick(100)");
  EXPECT_EQ(Lua("engine_IsVar('obj.demo_fire_1')"), "0") << "nothing before two seconds";
  LuaMachine->RunCommand("obj_Tick(100)");
  for (const char* name : {"demo_fire_1", "demo_fire_2"}) {
    auto* bullet = dynamic_cast<TGameObjectBullet*>(FindGameObjectSoft(std::string("obj.") + name));
    ASSERT_NE(bullet, nullptr) << name;
    EXPECT_EQ(bullet->MainFx()->value(), "fx_demo_shot");
    EXPECT_NE(bullet->MainFxLink()->value(), 0);
    EXPECT_NE(bullet->GunId()->getValue(), nullptr);
    EXPECT_NE(bullet->CurTarget()->getValue(), nullptr);
  }
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

// The second wingman's shots start with a beam from its gun to the target.
TEST_F(DemoWorldTest, TheSecondWingmansShotsStartWithABeamFromItsGunToTheTarget) {
  LoadFXTemplates();
  TGameObject* wing2 = nullptr;
  TGameObject* enemy = nullptr;
  for (const char* name : {"demo_wing_1", "demo_wing_2", "demo_enemy"}) {
    TGameObject* ship = Ship(name, "demo_fighter", std::string(name) == "demo_enemy" ? "enemy_spawn" : name + 5);
    if (std::string(name) == "demo_wing_2") wing2 = ship;
    if (std::string(name) == "demo_enemy") enemy = ship;
  }
  Frame(20);
  ASSERT_NE(wing2->GetBRU(), nullptr);
  LuaMachine->RunCommand("obj_Tick(2000)");
  std::vector<FXLaserClass*> beams;
  for (int i = 0; i < 10 && beams.empty(); ++i) {
    int32_t steps = 0;
    GetUpdaterManager()->Update(20, &steps);
    TEngine->Tick(20);
    TEngine->SmartTransform(nullptr);
    Frame(20);
    if (const auto* children = TEngine->Children())
      for (TBaseRenderUnit* c : *children)
        if (auto* beam = dynamic_cast<FXLaserClass*>(c)) beams.push_back(beam);
  }
  ASSERT_EQ(beams.size(), 1u) << "one wingman beams";
  // It starts at the gun's muzzle helper.
  TBaseRenderUnit* muzzle = nullptr;
  ASSERT_TRUE(wing2->GetBRU()->GetHelper("gun02", muzzle));
  EXPECT_EQ(beams[0]->GetFromBRU(), muzzle);
  TBaseRenderUnit* to = nullptr;
  ASSERT_NE(beams[0]->ToPosition(), nullptr);
  beams[0]->ToPosition()->GetTarget(to);
  EXPECT_EQ(to, enemy->GetBRU());
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

INSTANTIATE_TEST_SUITE_P(HullRadius, BulletTest, ::testing::Values(150.0f, 100.0f));

}  // namespace
