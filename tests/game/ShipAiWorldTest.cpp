// The ship AI's moves on placed demo ships: the fluctuation move on the ship's own NPC
// controller, and new manoeuvre points round its target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "DemoWorldFixture.h"
#include "core/EngineMath.h"
#include "game/ShipAI.h"
#include "game/Triggers.h"
#include "physics/BaseAIUnit.h"
#include "physics/NPCPhysicComponent.h"

namespace {

// Both tests drive a ship's AI model, its "ai" child, by firing its named events and reading the
// result elsewhere: on the ship's physics controller, among the model's children, or in its point
// link. The ships are placed first and one short frame is run before a unit or controller is asked
// for. After that, one test moves time on in 100 ms frames, while the other fires its events with
// no frame between them.
class ShipAiWorldTest : public DemoWorldTest {
 protected:
  static TGameObjectEmptyShipAIModel* Model(TBaseGameObject* ship) {
    return dynamic_cast<TGameObjectEmptyShipAIModel*>(ship->findChild("ai"));
  }
  static void Fire(TBaseGameObject* model, const char* event) { dynamic_cast<TGameEvent*>(model->Get(event))->Event(); }
  // Null when the ship's "ph" value is not a BaseAIUnitClass; npc starts as null, so the caller
  // can test the result.
  static TNPCPhysicComponent* Npc(TGameObject* o) {
    auto* bpu = dynamic_cast<BaseAIUnitClass*>(o->Ph()->getValue());
    TNPCPhysicComponent* npc = nullptr;
    if (bpu) bpu->GetNPCControllerInterface(npc);
    return npc;
  }
  // Each name match adds 1 as a bool; null children are skipped.
  int Counters(TBaseGameObject* model) {
    int n = 0;
    for (TBaseGameObject* c : model->Children()) n += c && c->Name() == "fluctuationCounter";
    return n;
  }
};

TEST_F(ShipAiWorldTest, FluctuationRunsFiveSecondsOnOneCounter) {
  TGameObject* ship = Ship("raider", "demo_fighter");
  Frame(10);
  TNPCPhysicComponent* npc = Npc(ship);
  ASSERT_NE(npc, nullptr);
  TGameObjectEmptyShipAIModel* m = Model(ship);
  Fire(m, "enableFluctuationMove");
  Fire(m, "enableFluctuationMove");
  EXPECT_TRUE(npc->HasState(PH_STATE_USEFLUCTUATIONMOVE));
  EXPECT_EQ(Counters(m), 1) << "one counter for two enables";
  for (int i = 0; i < 48; ++i) Frame(100);
  EXPECT_TRUE(npc->HasState(PH_STATE_USEFLUCTUATIONMOVE)) << "still on at 4.8 s";
  // 48 frames of 100 ms reach 4.8 s and these four reach 5.2 s, so the limit is checked with 0.2 s
  // to spare on both sides.
  for (int i = 0; i < 4; ++i) Frame(100);
  EXPECT_FALSE(npc->HasState(PH_STATE_USEFLUCTUATIONMOVE)) << "off after 5 s";
  EXPECT_EQ(Counters(m), 0);
  // The next enable makes a new counter.
  Fire(m, "enableFluctuationMove");
  EXPECT_EQ(Counters(m), 1);
  // Must come before the bare ship below, whose report lands in the same sink on purpose.
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;

  // A ship without physics has no controller: the report, and nothing else.
  TGameObject* bare = Ship("bare", "", "");
  Fire(Model(bare), "enableFluctuationMove");
  ASSERT_FALSE(sink_.boxes.empty());
  EXPECT_EQ(sink_.boxes.back().text, "TGameObjectEmptyShipAIModel.enableFluctuationMoveFunc error: TNPCPhysicComponent=nil");
  EXPECT_EQ(Counters(Model(bare)), 0);
}

TEST_F(ShipAiWorldTest, ANewManoeuvrePointLiesFarBeyondTheTargetInsideTheAngleCone) {
  SeedMathRandom(4321);
  TGameObject* ship = Ship("raider", "demo_fighter");
  TGameObject* target = Ship("target", "demo_ship");
  Frame(10);
  ASSERT_NE(ship->GetBRU(), nullptr);
  ASSERT_NE(target->GetBRU(), nullptr);
  target->GetBRU()->SetPosition({3000, 0, 0});
  target->GetBRU()->SmartTransform(nullptr);
  TGameObjectEmptyShipAIModel* m = Model(ship);
  auto* point = m->Get("curManeurPoint");

  // Without a default object the old point goes and no new one comes.
  Fire(m, "newRndPoint");
  EXPECT_EQ(point->stringValue(), "0");

  m->DefCurObj()->setValue(target);
  // Read once for all eight rounds: no frame runs in the loop, so neither ship moves.
  const D3DVECTOR s = ship->GetBRU()->GetPosition(), t = target->GetBRU()->GetPosition();
  TBaseGameObject* previous = nullptr;
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    Fire(m, "newRndPoint");
    auto* trigger = dynamic_cast<TGameDinamicTrigger*>(dynamic_cast<TGameObjectFreeLink*>(point)->getValue());
    ASSERT_NE(trigger, nullptr);
    EXPECT_EQ(trigger->Name().rfind("ap_", 0), 0u) << trigger->Name();
    if (previous) {
      EXPECT_TRUE(previous->IsDeleted()) << "the old point is deleted";
    }
    previous = trigger;
    ASSERT_NE(trigger->GetBRU(), nullptr);
    const D3DVECTOR p = trigger->GetBRU()->GetPosition();
    const double dx = p.x - t.x, dy = p.y - t.y, dz = p.z - t.z;
    const double away = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Measured from the target, not from the ship; the give of 5 covers rounding in float
    // coordinates of this size.
    EXPECT_NEAR(away, 900000, 5);
    const double ax = t.x - s.x, ay = t.y - s.y, az = t.z - s.z;
    // The dot product over both lengths. Rounding can push it slightly past 1, where acos gives
    // NaN, hence the clamp below.
    const double cosA = (dx * ax + dy * ay + dz * az) / (away * std::sqrt(ax * ax + ay * ay + az * az));
    const double deg = std::acos(std::clamp(cosA, -1.0, 1.0)) * 180.0 / M_PI;
    // 0 degrees would be straight on past the target. The lower bound keeps the middle of the cone
    // empty, and both bounds leave a tenth of a degree for rounding.
    EXPECT_GE(deg, 19.9);
    EXPECT_LT(deg, 59.1);
  }
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

}  // namespace
