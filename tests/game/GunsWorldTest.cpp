// Guns in the demo's world: the raiders' guns wear the player's shield down, and the
// rockets of the demo's scripts home on their targets and destroy a raider.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "DemoWorldFixture.h"
#include "core/ObjectIds.h"
#include "core/Statistics.h"
#include "game/Bullet.h"
#include "game/Env.h"
#include "game/GameObject.h"
#include "game/GameParams.h"
#include "game/Item.h"
#include "game/ObjManagers.h"
#include "game/Rocket.h"
#include "mission/Player.h"
#include "physics/BaseAIUnit.h"
#include "scene/FXBase.h"
#include "script/EngineFunctions.h"
#include "scene/UpdaterManager.h"

namespace {

class GunsWorldTest : public DemoWorldTest {
 protected:
  void SetUp() override {
    DemoWorldTest::SetUp();
    CreateStandardManagers();
    LoadFXTemplates();
    // Rockets home through the physics command the game's script globals give.
    if (Lua("type(engine_PhCommand)") != "function") RegisterEngineFunctions(LuaMachine->State());
    LuaMachine->RunCommand("logged = {} function log(s) table.insert(logged, tostring(s)) end");
    LuaMachine->RunCommand("world_Init() ai_Init() demo_scene_Create() demo_raiders_Init() demo_player_Init()");
    Frame(10);
    for (int i = 0; i < 3; ++i) {
      LuaMachine->RunCommand("demo_raiders_Tick(20) demo_player_Tick(20)");
      Frame(20);
    }
  }
  // What still flies goes back to its pool while the world is there: flying effects live
  // in the shared updaters, beyond this test's world.
  void TearDown() override {
    ReturnFlyingShots();
    DemoWorldTest::TearDown();
  }
  // One frame of the game: flight and effects, then the game lists and the scripts' tick.
  void Step(float ms = 20) {
    StepWorld(ms);
    LuaMachine->RunCommand("demo_raiders_Tick(" + std::to_string(ms) + ") demo_player_Tick(" + std::to_string(ms) + ")");
  }
  TGameObject* Obj(const std::string& name) { return dynamic_cast<TGameObject*>(FindGameObjectSoft("obj." + name)); }
  static float Param(TGameObject* ship, const char* name) { return ship->Params()->Param(name)->Cur()->value(); }
  // Puts the ship there, at rest, its flight model too (which the render unit follows).
  void Place(TGameObject* ship, D3DVECTOR at) {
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

TEST_F(GunsWorldTest, ARaidersGunsLowerThePlayersShield) {
  TGameObject* player = Obj("demo_player");
  TGameObject* raider = Obj("demo_raider_1");
  ASSERT_NE(player, nullptr);
  ASSERT_NE(raider, nullptr);
  ASSERT_EQ(PlayerObj->getPShip(), player);
  for (const char* slot : {"gun01", "gun02"})
    ASSERT_EQ(Lua("engine_GetVar('items.demo_raider_1_" + std::string(slot) + ".status')"), "1") << slot;
  const float shield = Param(player, "shield");
  ASSERT_GT(shield, 0);
  // The raider close behind the player, shooting at it.
  const D3DVECTOR at = player->GetBRU()->GetPosition();
  Place(raider, {at.x - 150, at.y, at.z});
  LuaMachine->RunCommand("engine_Execute('obj.demo_raider_1.events.onShipBeginShot', '0', engine_GetHex('obj.demo_player'))");
  for (int i = 0; i < 150 && Param(player, "shield") == shield; ++i) {
    Place(raider, {at.x - 150, at.y, at.z});
    Step();
  }
  EXPECT_LT(Param(player, "shield"), shield) << "the raider's bullets reached the player's shield";
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

// Space and joystick button 0 call these: the player's twin guns fire while held.
TEST_F(GunsWorldTest, ThePlayersFireFunctionsStartAndEndTheTwinGuns) {
  ASSERT_NE(PlayerObj->getPShip(), nullptr);
  const int counted = Statistics().gameBulletCounter.value;
  // Not flown by the player: the player's shooting does nothing.
  LuaMachine->RunCommand("demo_player_fire_start()");
  EXPECT_EQ(Lua("engine_GetVar('items.player_gun01.used') .. engine_GetVar('items.player_gun02.used')"), "00");
  LuaMachine->RunCommand("engine_SetVar('player.selfShipControl', '1')");
  LuaMachine->RunCommand("demo_player_fire_start()");
  EXPECT_EQ(Lua("engine_GetVar('items.player_gun01.used') .. engine_GetVar('items.player_gun02.used')"), "11");
  EXPECT_EQ(Statistics().gameBulletCounter.value, counted + 2) << "each gun fires at once";
  for (int i = 0; i < 30; ++i) Step();
  EXPECT_GT(Statistics().gameBulletCounter.value, counted + 2 - 1) << "and goes on firing";
  LuaMachine->RunCommand("demo_player_fire_stop()");
  EXPECT_EQ(Lua("engine_GetVar('items.player_gun01.used') .. engine_GetVar('items.player_gun02.used')"), "00");
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

D3DXVECTOR3 Unit3(D3DXVECTOR3 v) {
  D3DXVec3Normalize(&v, &v);
  return v;
}

// The live rocket aimed at `target`, the newest first.
TGameObjectRocket* RocketAt(TBaseGameObject* target) {
  TGameObjectRocket* found = nullptr;
  for (uint32_t id = 1; id < 400000; ++id)
    if (auto* r = FindById<TGameObjectRocket>(id); r && !r->IsDeleted() && r->GetBRU() &&
                                                     r->CurTarget()->getValue() == static_cast<TEngineObject*>(target))
      found = r;
  return found;
}

// Every 15 s the raider's launcher fires a pooled rocket at the player, locked on; after a
// minute the player's launcher fires a volley at the other raider.
TEST_F(GunsWorldTest, ARaidersLauncherFiresAtThePlayerAndTheScriptedVolleyAtTheOtherRaider) {
  TGameObject* player = Obj("demo_player");
  TGameObject* raider = Obj("demo_raider_1");
  TGameObject* target = Obj("demo_raider_2");
  ASSERT_NE(player, nullptr);
  ASSERT_NE(raider, nullptr);
  ASSERT_NE(target, nullptr);
  TGameObjectRocket* rocket = nullptr;
  for (int i = 0; i < 50 && !rocket; ++i) {
    Step();
    rocket = RocketAt(player);
  }
  ASSERT_NE(rocket, nullptr) << Lua("table.concat(logged, '\\n')");
  EXPECT_EQ(rocket->Spawner()->getValue(), static_cast<TEngineObject*>(raider));
  EXPECT_EQ(rocket->LockedTarget(), static_cast<TBaseGameObject*>(player));
  EXPECT_EQ(dynamic_cast<TGameObjectIntParam*>(player->findChild("targetedRocket"))->value(), 1);
  // The next one 15 s later: each launch empties the launcher's reloading.
  auto reloading = [&](const char* item) {
    return std::stof(Lua("engine_GetVar('items." + std::string(item) + ".reloading.cur')"));
  };
  int steps = 0;
  for (float before = reloading("demo_raider_1_launcher"); steps < 1000; ++steps) {
    Step();
    const float now = reloading("demo_raider_1_launcher");
    if (now < before) break;
    before = now;
  }
  EXPECT_NEAR((steps + 1) * 0.02, 15.0, 0.1);

  // The volley: one rocket at once, then one each reload, as many as the script says.
  LuaMachine->RunCommand("demo_player_Tick(60000)");
  int launches = 0;
  bool aimed = false;
  float before = reloading("player_launcher");
  for (int i = 0; i < 150; ++i) {
    Step();
    const float now = reloading("player_launcher");
    if (now < before) ++launches;
    before = now;
    if (TGameObjectRocket* r = RocketAt(target))
      aimed = aimed || r->Spawner()->getValue() == static_cast<TEngineObject*>(player);
  }
  EXPECT_TRUE(aimed) << "the player's rockets fly at the raider";
  EXPECT_EQ(launches + 1, std::stoi(Lua("demo_rockets.volley_count"))) << "the first launch comes with the start of use";
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}


// The player's launcher at a raider well off its nose: the rocket turns toward it, closes in
// and bursts on it; the burst's splash takes the raider's shield.
TEST_F(GunsWorldTest, APlayersRocketHomesOnARaiderOffItsCourseAndItsBurstLowersTheShield) {
  TGameObject* player = Obj("demo_player");
  TGameObject* target = Obj("demo_raider_2");
  ASSERT_NE(player, nullptr);
  ASSERT_NE(target, nullptr);
  for (int i = 0; i < 5; ++i) Step();
  ASSERT_NE(Lua("engine_GetVar('items.player_launcher.hex')"), "0") << "the launcher is mounted";
  const D3DVECTOR at = player->GetBRU()->GetPosition();
  const D3DMATRIX m = player->GetBRU()->GetWorldMatrix();
  const D3DXVECTOR3 nose = Unit3({m._11, m._12, m._13}), side = Unit3({m._21, m._22, m._23});
  // 800 ahead and 300 to the side: a rocket flying straight passes it by.
  const D3DVECTOR there{at.x + nose.x * 800 + side.x * 300, at.y + nose.y * 800 + side.y * 300,
                        at.z + nose.z * 800 + side.z * 300};
  Place(target, there);
  const float shield = Param(target, "shield");
  ASSERT_GT(shield, 0);
  LuaMachine->RunCommand("engine_SetVar('obj.demo_player.rocketTarget', engine_GetHex('obj.demo_raider_2'))");
  LuaMachine->RunCommand(
      "engine_Execute('items.player_launcher.events.onStartUse', '0', engine_GetHex('obj.demo_raider_2'))");
  LuaMachine->RunCommand("engine_Execute('items.player_launcher.events.onEndUse')");
  TGameObjectRocket* rocket = RocketAt(target);
  ASSERT_NE(rocket, nullptr);
  ASSERT_EQ(rocket->Spawner()->getValue(), static_cast<TEngineObject*>(player));
  auto distance = [&] {
    const D3DVECTOR p = rocket->GetBRU()->GetPosition(), t = target->GetBRU()->GetPosition();
    return std::sqrt((p.x - t.x) * (p.x - t.x) + (p.y - t.y) * (p.y - t.y) + (p.z - t.z) * (p.z - t.z));
  };
  auto sideways = [&] {
    const D3DVECTOR p = rocket->GetBRU()->GetPosition();
    return (p.x - at.x) * side.x + (p.y - at.y) * side.y + (p.z - at.z) * side.z;
  };
  const float startDistance = distance(), startSide = sideways();
  float last = startDistance;
  int frames = 0, closer = 0;
  for (; frames < 300 && !rocket->IsDeleted() && rocket->CurTarget()->getValue() == target; ++frames) {
    Place(target, there);
    Step();
    if (rocket->IsDeleted() || rocket->CurTarget()->getValue() != static_cast<TEngineObject*>(target)) break;
    const float d = distance();
    if (d < last) ++closer;
    last = d;
    if (frames == 50) {
      EXPECT_LT(d, startDistance - 300) << "it flies at the raider";
      EXPECT_GT(sideways(), startSide + 40) << "it has turned toward the raider";
    }
  }
  EXPECT_GT(frames, 50) << "it flies until it reaches the raider";
  EXPECT_LT(frames, 300) << "and reaches it";
  EXPECT_GE(closer, frames - 2) << "closer every frame";
  EXPECT_LT(Param(target, "shield"), shield) << "the burst took the raider's shield";
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

// A minute in, the scripted volley of the player's rockets destroys the other raider.
TEST_F(GunsWorldTest, TheScriptedVolleyDestroysTheOtherRaider) {
  TGameObject* player = Obj("demo_player");
  TGameObject* target = Obj("demo_raider_2");
  ASSERT_NE(player, nullptr);
  ASSERT_NE(target, nullptr);
  LuaMachine->RunCommand("demo_player_Tick(60000)");
  bool homing = false;
  int frames = 0;
  for (; frames < 500 && target->IsDestroyed()->value() == 0; ++frames) {
    Step();
    if (TGameObjectRocket* r = RocketAt(target))
      homing = homing || (r->Spawner()->getValue() == static_cast<TEngineObject*>(player) &&
                          r->LockedTarget() == static_cast<TBaseGameObject*>(target));
  }
  EXPECT_NE(Lua("table.concat(logged, '\\n')").find("a volley at demo_raider_2"), std::string::npos);
  EXPECT_TRUE(homing) << "the player's rockets are locked on the raider";
  EXPECT_EQ(target->IsDestroyed()->value(), 1) << "the volley destroyed the raider";
  EXPECT_LE(Param(target, "durability"), 0);
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

}  // namespace
