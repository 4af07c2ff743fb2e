// A ship's answers to damage, destruction, collisions and its final boom, by who attacks,
// the sides' attitude and how indestructable the ship is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameFixture.h"
#include "game/Detectors.h"
#include "game/GameObject.h"
#include "game/GameParams.h"
#include "game/ObjectEffects.h"
#include "game/ObjectFx.h"
#include "game/WorldHooks.h"
#include "mission/GameStatistics.h"
#include "mission/IniTable.h"
#include "mission/Player.h"

namespace {

// The tests build ships by hand under "obj", give an event its data, fire it, and read the answer
// from the ship's parameters, the player's statistics, a Lua counter or the recorded quakes. SetUp
// makes the two sides, the recording hook and the player's ship anew for each test. The player
// side's attitude to "other" is set through Lua, and together with the attacker it decides many of
// the outcomes. Event data has to be set before the event is fired, because the handlers work on
// it.
struct Quake {
  float seconds, amplitude, frequency;
};
// At namespace scope because the hook that fills it captures nothing. It outlives a test, so SetUp
// empties it.
std::vector<Quake> g_quakes;

class ShipRulesTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    g_quakes.clear();
    // Keeps seconds, amplitude and frequency in call order; the leading bool is dropped.
    WorldHooks().startQuake = [](bool, float s, float a, float f) { g_quakes.push_back({s, a, f}); };
    // The sides come first: the attitude below is set on a path inside "player", and the ships
    // name their side by text.
    for (const char* f : {"player", "other"}) LuaMachine->RunCommand(std::string("engine_AddVar('fractions', '") + f + "', 'TFraction')");
    LuaMachine->RunCommand("engine_SetVar('fractions.player.attitudes.player', '100')");
    // A Lua spy on the mission's end.
    LuaMachine->RunCommand("failed = 0 ingame = { MissionFailed = function(n) failed = failed + n end }");
    player_ = Ship("hero", "player");
    PlayerObj->Ship()->setValue(player_);
  }
  void TearDown() override {
    // Puts default hooks back, so that a later test does not go on writing to g_quakes.
    WorldHooks() = TWorldHooks{};
    GameTest::TearDown();
  }
  // Max is 100 for durability and armor, so values read as percent, and a ship restored to full
  // shows 100.
  TGameObject* Ship(const std::string& name, const std::string& fraction) {
    auto* o = new TGameObject(name, FindGameObject("obj"));
    o->Fraction()->stringUpdate(fraction);
    for (const char* p : {"durability", "armor"}) o->Params()->Param(p)->Max()->setValue(100);
    return o;
  }
  // Sets only how the player's side regards "other", not the reverse. The number travels as text,
  // 49.5 as '49.500000', so halves arrive exactly.
  void SetAttitude(float a) {
    LuaMachine->RunCommand("engine_SetVar('fractions.player.attitudes.other', '" + std::to_string(a) + "')");
  }
  // A damage record from `attacker` handed to the ship's "onDamaged", filled as the damage
  // effect fills it: "damagingObject" the ship hit, the initiator the attacker.
  void Damage(TGameObject* ship, TGameObject* attacker, float amount) {
    // The record is created among the effects of the ship that is hit, not those of the attacker.
    auto* record = new TDamageEffect("hit", ship->Effects());
    record->Damage()->setValue(amount);
    record->DamagingObject()->setValue(ship);
    record->InitiatorLink()->setValue(attacker);
    ship->OnDamaged()->SetEventData(record);
    ship->OnDamaged()->Event();
  }
  TGameObject* player_ = nullptr;
};

TEST_F(ShipRulesTest, AFreshShipMirrorsItsChildrenInOrder) {
  TGameObject* o = Ship("fresh", "other");
  std::vector<std::string> names;
  for (TBaseGameObject* c : o->Children()) names.push_back(c->Name());
  // Compared by position: a child added, dropped or moved in the ship's constructor fails the test
  // even if the other names stay the same.
  const std::vector<std::string> expected = {
      "svitch", "hex", "selectable", "SOClass", "radius", "events", "effects", "spawner", "ph", "location",
      "coolingCount", "repairedCount", "isDestroyed", "max_name", "location_hex", "parent_ship_name",
      "helper_name", "position", "spacemodel", "mainClass", "param", "indestructable", "dialog", "name", "mesh",
      "tasks", "fraction", "cargo", "slots", "ai", "ai_model", "rocketTarget", "targeted", "targetedRocketList",
      "targetedRocket", "targetedMines", "priority", "damageFx", "collisionFx", "parent", "icon",
      "enginesAlwaysGlow", "finalBoom", "isTargeted", "size", "invisible", "isDetector", "detectRange",
      "detectorsLink", "halfStealthFx", "fullStealthFx", "weapon_speed_factor"};
  EXPECT_EQ(names, expected);
  std::vector<std::string> events;
  for (TBaseGameObject* c : o->Events()->Children()) events.push_back(c->Name());
  EXPECT_EQ(events, (std::vector<std::string>{"onCreated", "onDestroyed", "onCollision", "onDeleted", "onTick",
                                              "onDamage", "onDamaged", "onShipBeginShot", "onShipEndShot",
                                              "onShipDropAntirocket"}));
  // The + 0 makes Lua read the variable as a number instead of returning its stored text.
  EXPECT_EQ(Lua("engine_GetVar('obj.fresh.weapon_speed_factor') + 0"), "100");
}

TEST_F(ShipRulesTest, AShipWithoutModelGetsNoUnitAndClassTwoStartsTickingAndTargetable) {
  TGameObject* o = Ship("plain", "other");
  // Set before the first frame, since the checks below look at what that frame has made of the
  // class.
  o->SOClass()->setValue(2);
  Frame(10);
  EXPECT_EQ(o->GetBRU(), nullptr);
  EXPECT_TRUE(o->IsTargeted()->IsActive());
  EXPECT_TRUE(o->OnTick()->IsActive());
  EXPECT_FALSE(o->DetectorsLink()->IsActive());
  // The switch acts at once: no frame runs between this update and the check.
  o->findChild("isDetector")->stringUpdate("1");
  EXPECT_TRUE(o->DetectorsLink()->IsActive());
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

TEST_F(ShipRulesTest, DurabilityOutDestroysRestoresOrSparesByAttackerAttitudeAndIndestructable) {
  enum Outcome { kRestored, kDestroyed, kAlive };
  struct Case {
    bool byPlayer;
    float attitude, indestructable;
    Outcome outcome;
  };
  // With indestructable 0 the ship is destroyed whoever hits it. At 0.5 it stays alive with
  // durability 0, and at 1 it is restored to 100. The exception is a blow by the player at
  // attitude 60, which destroys the ship at all three levels; the same attitude changes nothing
  // when another ship attacks.
  const Case cases[] = {
      {true, 20, 0, kDestroyed},   {true, 50, 0, kDestroyed},    {true, 60, 0, kDestroyed},
      {true, 20, 0.5f, kAlive},    {true, 50, 0.5f, kAlive},     {true, 60, 0.5f, kDestroyed},
      {true, 20, 1, kRestored},    {true, 50, 1, kRestored},     {true, 60, 1, kDestroyed},
      {false, 20, 0, kDestroyed},  {false, 60, 0, kDestroyed},   {false, 20, 0.5f, kAlive},
      {false, 60, 0.5f, kAlive},   {false, 20, 1, kRestored},    {false, 60, 1, kRestored},
  };
  TGameObject* ai = Ship("ai", "other");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.byPlayer ? "player" : "other") + " " + std::to_string(c.attitude) + " " +
                 std::to_string(c.indestructable));
    SetAttitude(c.attitude);
    // The running number gives each case a ship of its own name, untouched by the case before.
    TGameObject* ship = Ship("target" + std::to_string(n++), "other");
    ship->Indestructable()->setValue(c.indestructable);
    ship->Params()->Param("durability")->Cur()->setValue(0);  // set before the event
    Damage(ship, c.byPlayer ? player_ : ai, 10);
    EXPECT_EQ(ship->IsDestroyed()->value(), c.outcome == kDestroyed ? 1 : 0);
    // Durability is 0 both for a destroyed ship and for one merely left alive; only the
    // isDestroyed check above tells these two apart.
    EXPECT_EQ(ship->Params()->Param("durability")->Cur()->value(), c.outcome == kRestored ? 100.0f : 0.0f);
  }
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

TEST_F(ShipRulesTest, KillsByThePlayerCountEnemiesOrFailTheMissionAndASecondDestructionIsInert) {
  struct Case {
    float attitude;
    int kills, failed;
  };
  // 49.5 and 50.5 round to the even 50: neither counts.
  const Case cases[] = {{20, 1, 0}, {49.5f, 0, 0}, {50, 0, 0}, {50.5f, 0, 0}, {60, 0, 1}};
  // The statistics and the Lua counter last through all five cases, so the expected values are
  // running totals: kills stay at 1 after the first case, and failed becomes 1 only at attitude
  // 60.
  TGameStatistics* stats = PlayerObj->Statistics();
  int n = 0, kills = 0, failed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attitude);
    SetAttitude(c.attitude);
    TGameObject* ship = Ship("victim" + std::to_string(n++), "other");
    ship->DisplayName()->setValue("Raider");
    // For destruction the event's data is the killer itself, not a damage record.
    ship->OnDestroyed()->SetEventData(player_);
    ship->OnDestroyed()->Event();
    kills += c.kills;
    failed += c.failed;
    EXPECT_EQ(stats->Counter("destroyedEnemyCounter")->value(), kills);
    // The spy adds the argument it is given, so a total of 1 also shows that MissionFailed was
    // called with 1.
    EXPECT_EQ(Lua("failed"), std::to_string(failed));
    // The timed "deffect" fires "onDeleted" when the destroy effects have played.
    auto* deffect = dynamic_cast<TGameTimeEffect*>(ship->Effects()->findChild("deffect"));
    ASSERT_NE(deffect, nullptr);
    EXPECT_EQ(deffect->FuncLink()->getValue(), ship->OnDeleted());
    EXPECT_EQ(deffect->TimeMax()->value(), 0.0f);
    ship->OnDestroyed()->Event();
    EXPECT_EQ(stats->Counter("destroyedEnemyCounter")->value(), kills) << "a second destruction is inert";
    // Still one child: the second event has not added another timed effect, which would fire
    // "onDeleted" again.
    EXPECT_EQ(ship->Effects()->Count(), 1);
  }
  // All five victims are called "Raider", but only the first counted as a kill, so there is one
  // entry and its count is 1.
  ASSERT_EQ(stats->DestroyedEnemyes()->Count(), 1);
  auto* entry = dynamic_cast<TGameStastisticEnemyCounter*>(stats->DestroyedEnemyes()->Children()[0]);
  EXPECT_EQ(entry->ShipName()->value(), "Raider");
  EXPECT_EQ(entry->Count()->value(), 1);
}

TEST_F(ShipRulesTest, ThePlayerIsTheAttackerOnlyOfTheBlowsItStrikes) {
  // Hit by an enemy, the player's ship counts nothing as the player's own damage; the blows
  // it strikes count by the side of the ship hit.
  SetAttitude(20);
  TGameStatistics* stats = PlayerObj->Statistics();
  // Raised well above the blow of 10, so that the player's ship survives and only the counting is
  // tested.
  player_->Params()->Param("durability")->Max()->setValue(1000);
  player_->Params()->Param("durability")->Cur()->setValue(1000);
  Damage(player_, Ship("raider", "other"), 10);
  EXPECT_EQ(stats->Counter("damageEnemyCounter")->value(), 0);
  EXPECT_EQ(stats->Counter("damageFriendCounter")->value(), 0);
  Damage(Ship("enemy", "other"), player_, 10);
  // The counter goes up by one for the blow, not by its damage of 10.
  EXPECT_EQ(stats->Counter("damageEnemyCounter")->value(), 1);
}

TEST_F(ShipRulesTest, ThePlayerShipTakesHalfTheDamageAndShakesByIt) {
  // Over these values each further 60 of damage adds one second of shaking: 20 gives 1, 80 gives 2
  // and 140 gives 3.
  const float damages[] = {20, 80, 140};
  const float seconds[] = {1, 2, 3};
  // Enough durability to live through the three hits, which now lower it.
  player_->Params()->Param("durability")->Max()->setValue(1000);
  player_->Params()->Param("durability")->Cur()->setValue(1000);
  for (int i = 0; i < 3; ++i) {
    // 100 percent passes the damage on unreduced, so the seconds can be checked against the plain
    // amounts.
    GameConstants->findChild("playerShipDamagedProcent")->stringUpdate("100");
    Damage(player_, Ship("foe" + std::to_string(i), "other"), damages[i]);
    // Exactly one quake for each hit, so back() below belongs to this round.
    ASSERT_EQ(g_quakes.size(), size_t(i + 1));
    EXPECT_FLOAT_EQ(g_quakes.back().seconds, seconds[i]) << damages[i];
    EXPECT_FLOAT_EQ(g_quakes.back().amplitude, 1.0f);
    EXPECT_FLOAT_EQ(g_quakes.back().frequency, 60.0f);
  }
  // At the default 50 %, the record's values are halved before anything uses them.
  GameConstants->findChild("playerShipDamagedProcent")->stringUpdate("50");
  // Built here instead of through Damage() because the test needs the pointer afterwards: the
  // handler changes the record in place, 80 to 40 and 10 to 5. It also needs armor damage, which
  // Damage() does not set.
  auto* record = new TDamageEffect("half", player_->Effects());
  record->Damage()->setValue(80);
  record->ArmorDamage()->setValue(10);
  player_->OnDamaged()->SetEventData(record);
  player_->OnDamaged()->Event();
  EXPECT_FLOAT_EQ(record->Damage()->value(), 40.0f);
  EXPECT_FLOAT_EQ(record->ArmorDamage()->value(), 5.0f);
}

TEST_F(ShipRulesTest, ACollisionOfThePlayerShipShakesHalfASecondAndHeatsIt) {
  // Without the constant's entry the first collision stopped the program.
  TGameObject* rock = Ship("rock", "other");
  // Gives the temperature room to rise; one collision then leaves it at 3.
  player_->Params()->Param("temperature")->Max()->setValue(100);
  player_->OnCollision()->SetEventData(rock);
  player_->OnCollision()->Event();
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
  ASSERT_FALSE(g_quakes.empty());
  EXPECT_FLOAT_EQ(g_quakes.back().seconds, 0.5f);
  EXPECT_FLOAT_EQ(g_quakes.back().amplitude, 1.0f);
  EXPECT_FLOAT_EQ(g_quakes.back().frequency, 120.0f);
  EXPECT_FLOAT_EQ(player_->Params()->Param("temperature")->Cur()->value(), 3.0f);
  // Another ship's collision is none of the player's business.
  g_quakes.clear();
  // The roles are swapped: the player's ship is now only the event's data. What counts is whose
  // onCollision fires, so no quake may start.
  rock->OnCollision()->SetEventData(player_);
  rock->OnCollision()->Event();
  EXPECT_TRUE(g_quakes.empty());
}

TEST_F(ShipRulesTest, DamageEffectsSwitchAtTheirPercentBothWays) {
  TGameObject* ship = Ship("smoker", "other");
  auto* link = new TGameObjectDamageFxLink("smoke", ship->DamageFx());
  // Max is 100, so the durability values below are also percentages.
  link->Procent()->setValue(50);
  link->Param()->setValue("durability");
  TGameObjectParam* durability = ship->Params()->Param("durability");
  struct Step {
    float cur;
    bool on;
  };
  // The limit itself counts as on: 50 switches the effect on and 51 switches it off. The order
  // matters, since 20 to 51 tests switching off a running effect and 51 to 10 tests starting it
  // again.
  for (const Step& s : {Step{80, false}, Step{50, true}, Step{20, true}, Step{51, false}, Step{10, true}}) {
    durability->Cur()->setValue(s.cur);
    // Called directly instead of running a frame, so nothing but the tick can change the effect
    // between steps.
    ship->onTickFunc(ship, nullptr);
    EXPECT_EQ(link->IsOn(), s.on) << s.cur;
    // There is a single link, so the count of running effects is 1 or 0.
    EXPECT_EQ(ship->DamageFxOn(), s.on ? 1 : 0);
  }
  // Mirroring keeps none running.
  ship->updateToScript("mirror");
  EXPECT_FALSE(link->IsOn());
  EXPECT_EQ(ship->DamageFxOn(), 0);
  // A child that is not a damage effect link: the tick has to report it instead of using it as
  // one.
  new TGameObjectStringParam("stray", ship->DamageFx());
  ship->onTickFunc(ship, nullptr);
  // Exactly one box also shows that the ticks and the mirroring before it reported nothing.
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_NE(sink_.boxes[0].text.find("TGameObject.onTickFunc error"), std::string::npos);
}

}  // namespace
