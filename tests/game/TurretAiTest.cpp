// A turret's own model on a turret item mounted on a placed ship: the target it chooses
// and keeps, and the one shot it fires each time the turret comes onto it. The gun is a
// plain effect whose tick (where a gun shoots) is counted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DemoWorldFixture.h"
#include "game/GameParams.h"
#include "game/Item.h"
#include "game/ObjectEffects.h"
#include "game/Slots.h"
#include "game/TurretAIModel.h"
#include "scene/TurretClass.h"

namespace {

// A gun that counts its ticks, each of which is one shot, and what they were aimed at.
class CountingGun : public TGameObjectEffect {
 public:
  CountingGun(const std::string& name, TBaseGameObject* parent) : TGameObjectEffect(name, parent) {}
  void onTickFunc(TEngineObject*, TEngineObject*) override {
    auto* target = dynamic_cast<TGameObjectFreeLink*>(findChild("curTarget"));
    targets.push_back(dynamic_cast<TBaseGameObject*>(target->getValue()));
    enabled.push_back(Enabled());
  }
  std::vector<TBaseGameObject*> targets;
  std::vector<bool> enabled;
};

class TurretAiTest : public DemoWorldTest {
 protected:
  void SetUp() override {
    DemoWorldTest::SetUp();
    LuaMachine->RunCommand(R"(
      engine_SetVar('ini.poorfx', '1')
      engine_SetVar('ini.turretsEnabled', '1')
      gunmodel.test_turret.type = 'turret'
      engine_AddVar('fractions', 'blue', 'TFraction')
      engine_AddVar('fractions', 'red', 'TFraction')
      engine_SetVar('fractions.blue.attitudes.red', '0')
      engine_AddVar('items', 'tur', 'TGameItem')
      engine_SetVar('items.tur.mesh', 'test_turret')
      engine_SetVar('items.tur.class', '1')
    )");
  }
  void Mount(TGameObject* base) {
    LuaMachine->RunCommand(R"(
      engine_AddVar('obj.base.slots', 'top')
      engine_SetVar('obj.base.slots.top.helper', 'slot_left')
      engine_SetVar('obj.base.slots.top.class', 'turret')
      engine_SetVar('obj.base.slots.top.itemType', '1')
      engine_SetVar('obj.base.slots.top.item', 'tur')
    )");
    Frame(20);
    item_ = dynamic_cast<TGameItem*>(FindGameObjectSoft("items.tur"));
    ASSERT_NE(item_, nullptr);
    turret_ = dynamic_cast<TurretClass*>(item_->GetBRU());
    ASSERT_NE(turret_, nullptr);
    ASSERT_EQ(item_->ParentShip()->getValue(), base);
    ASSERT_EQ(item_->Status()->value(), 1);
    shot_ = new CountingGun("gun", item_->Effects());
    gun_ = shot_;
    auto* range = new TGameObjectSubParam("maxRange", gun_);
    range->setValue(1000);
    new TGameObjectFreeLink("curTarget", gun_);
    model_ = new TGameObjectTurretAIModel("ai", gun_);
    model_->OnInit()->Event();
  }
  TGameObject* Placed(const std::string& name, const char* fraction) {
    TGameObject* o = Ship(name, "demo_ship");
    o->SOClass()->setValue(2);
    o->Fraction()->stringUpdate(fraction);
    return o;
  }
  // Puts the ship where the turret can aim at it, `range` from the turret's unit, in one
  // of a few directions (`way`).
  void PutAt(TGameObject* o, float range, int way) {
    const D3DMATRIX& t = turret_->GetWorldMatrix();
    const float dirs[][3] = {{0.8f, 0, 0.6f}, {0.6f, 0, 0.8f}, {-0.6f, 0, 0.8f}, {0, 0.6f, 0.8f}, {0, -0.6f, 0.8f}};
    // Along the turret's own axes, above its mount plane.
    const float* d = dirs[way];
    float x = range + 20;
    for (int i = 0; i < 8; ++i) {
      const D3DVECTOR p{t._41 + x * (d[0] * t._11 + d[1] * t._21 + d[2] * t._31),
                        t._42 + x * (d[0] * t._12 + d[1] * t._22 + d[2] * t._32),
                        t._43 + x * (d[0] * t._13 + d[1] * t._23 + d[2] * t._33)};
      o->GetBRU()->SetPosition(p);
      o->GetBRU()->SmartTransform(nullptr);
      const float got = float(GetHexRange(turret_, o->GetBRU()));
      if (got == range) break;
      x += range - got;
    }
    ASSERT_EQ(float(GetHexRange(turret_, o->GetBRU())), range) << o->Name();
    ASSERT_TRUE(IsTurretTurget(turret_, o->GetBRU())) << o->Name() << " must be within the turret's limits";
  }
  TBaseGameObject* Best() { return dynamic_cast<TBaseGameObject*>(model_->BestEnemy()->getValue()); }
  std::string BestName() { return Best() ? Best()->Name() : "-"; }

  TGameItem* item_ = nullptr;
  TurretClass* turret_ = nullptr;
  TGameObjectEffect* gun_ = nullptr;
  CountingGun* shot_ = nullptr;
  TGameObjectTurretAIModel* model_ = nullptr;
};

TEST_F(TurretAiTest, TheTurretTakesTheNearestVisibleHostileKeepsItAndFiresOncePerAim) {
  TGameObject* base = Placed("base", "blue");
  TGameObject* far = Placed("far", "red");
  TGameObject* nearA = Placed("nearA", "red");
  TGameObject* nearB = Placed("nearB", "red");
  TGameObject* friendly = Placed("friendly", "blue");
  TGameObject* hidden = Placed("hidden", "red");
  TGameObject* beyond = Placed("beyond", "red");
  Frame(20);
  ASSERT_NE(base->GetBRU(), nullptr);
  Mount(base);
  base->GetBRU()->SmartTransform(nullptr);
  PutAt(far, 600, 0);
  PutAt(nearA, 300, 1);
  PutAt(nearB, 300, 2);
  PutAt(friendly, 100, 3);
  PutAt(hidden, 100, 4);
  PutAt(beyond, 1001, 0);
  hidden->Invisible()->setValue(1);

  Frame(20);
  EXPECT_EQ(BestName(), "nearB") << "the nearest; of two as near the later";
  EXPECT_EQ(model_->PrevBestEnemy()->getValue(), model_->BestEnemy()->getValue());

  // Aimed: one shot however long it stays on target, at the target, with the gun enabled
  // only for the shot.
  for (int i = 0; i < 200 && shot_->targets.empty(); ++i) turret_->Tick(20);
  for (int i = 0; i < 20; ++i) turret_->Tick(20);
  ASSERT_EQ(shot_->targets.size(), 1u);
  EXPECT_EQ(shot_->targets[0], nearB);
  EXPECT_TRUE(shot_->enabled[0]);
  EXPECT_FALSE(gun_->Enabled());
  EXPECT_EQ(dynamic_cast<TGameObjectFreeLink*>(gun_->findChild("curTarget"))->getValue(), nullptr);
  Frame(20);  // aims again
  for (int i = 0; i < 20; ++i) turret_->Tick(20);
  EXPECT_EQ(shot_->targets.size(), 2u);

  // A kept target stays while valid, even when another comes nearer.
  PutAt(far, 200, 0);
  Frame(20);
  EXPECT_EQ(BestName(), "nearB");
  // Checked again each tick: hidden, it is dropped for the nearest.
  nearB->Invisible()->setValue(1);
  Frame(20);
  EXPECT_EQ(BestName(), "far");

  // With turrets off no new target is chosen, but the one there is stays aimed at.
  LuaMachine->RunCommand("engine_SetVar('ini.turretsEnabled', '0')");
  far->Invisible()->setValue(1);
  Frame(20);
  EXPECT_EQ(BestName(), "far");
  model_->BestEnemy()->setValue(nullptr);
  Frame(20);
  EXPECT_EQ(BestName(), "-");
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

}  // namespace
