// The ship controller, the player ship's regimes and the SHIP, TARGET and MOUSE services on
// a placed demo ship: throttle and steering as the user's commands set them, every regime
// giving back what it took, and nothing at all without a player ship.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "game/DemoWorldFixture.h"
#include "game/Env.h"
#include "game/GameObject.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"
#include "game/ItemCockpit.h"
#include "game/ObjectEffects.h"
#include "game/WorldHooks.h"
#include "interface/DeskTop.h"
#include "interface/IE_ShipSteering.h"
#include "interface/InterfaceGlobals.h"
#include "interface/iTools.h"
#include "mission/IniTable.h"
#include "mission/Player.h"
#include "mission/PlayerShipRegimes.h"
#include "mission/ShipController.h"
#include "physics/BaseAIUnit.h"
#include "physics/PlayerPhysicComponent.h"

namespace {

std::vector<float> g_quakes;  // seconds of each shake asked for

class ShipControlTest : public DemoWorldTest {
 protected:
  void SetUp() override {
    DemoWorldTest::SetUp();
    ASSERT_NE(GetShipSteeringMaker(), nullptr) << "the controller's maker is installed";
    savedSteering_ = ShipSteering;
    ShipSteering = GetShipSteeringMaker()();
    controller_ = ShipControllerObj();
    ASSERT_NE(controller_, nullptr);
    savedQuake_ = WorldHooks().startQuake;
    g_quakes.clear();
    WorldHooks().startQuake = [](bool, float seconds, float, float) { g_quakes.push_back(seconds); };
  }
  void TearDown() override {
    WorldHooks().startQuake = savedQuake_;
    delete ShipSteering;
    ShipSteering = savedSteering_;
    DemoWorldTest::TearDown();
  }
  // The player's ship, placed, flown by the user, with an engine of max 100 at cur 50.
  TGameObject* Fly() {
    TGameObject* hero = Ship("hero", "demo_fighter");
    hero->SOClass()->setValue(2);  // a ship: its params tick
    Frame(10);
    PlayerObj->SelfShipControl()->setValue(1);
    PlayerObj->setShip(hero);
    Engine(hero)->Max()->setValue(100);
    Engine(hero)->Cur()->setValue(50);
    ExpectNoBoxes();
    return hero;
  }
  static TGameObjectParam* Engine(TGameObject* ship) { return ship->Params()->Param("p_engine"); }
  static BaseAIUnitClass* Bpu(TBaseGameObject* o) {
    return dynamic_cast<BaseAIUnitClass*>(dynamic_cast<TGameObject*>(o)->Ph()->getValue());
  }
  void Serv(const std::string& args) { LuaMachine->RunCommand("engine_Serv(" + args + ")"); }
  void SetBal(const std::string& key, float v) {
    LuaMachine->RunCommand("engine_SetVar('bal." + key + "', " + std::to_string(v) + ")");
  }
  void ExpectNoBoxes() {
    for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
    sink_.boxes.clear();
  }
  static std::string SlotClass(TGameObject* ship, const char* slot) {
    TBaseGameObject* e = ship->Effects()->findChild(slot);
    return e ? e->ClassName() : std::string();
  }

  TShipController* controller_ = nullptr;
  IShipSteering* savedSteering_ = nullptr;
  void (*savedQuake_)(bool, float, float, float) = nullptr;
};

TEST_F(ShipControlTest, SpeedCommandsSetTheThrottleWithinItsLimits) {
  TGameObject* hero = Fly();
  TGameObjectParam* engine = Engine(hero);
  struct Case {
    const char* args;  // after 'SHIP', 'SPEED'
    float startCur;    // p_engine.cur before (max is 100; the step is 5)
    float cur, target;
    int mode;
  };
  const Case cases[] = {
      {"'up'", 100, 100, 100, 2},     // at the top it stays there
      {"'UP'", 97, 100, 100, 2},
      {"'down'", 6, 2, 2, 2},         // stops at playerShipMinSpeed, not at 1 or 0
      {"'down'", 50, 45, 45, 2},
      {"'set', 0", 50, 0, 0, 2},      // SET ignores the minimum
      {"'set', '33'", 50, 33, 33, 2},
      {"'min'", 50, 5, 33, 1},        // one step; the target stays
      {"'up'", 5, 5, 38, 1},          // outside normal mode only the target moves
      {"'norm'", 5, 38, 38, 2},
      {"'max'", 38, 100, 38, 0},
      {"'down'", 100, 100, 33, 0},
      {"'norm'", 100, 33, 33, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    engine->Cur()->setValue(c.startCur);
    Serv(std::string("'SHIP', 'SPEED', ") + c.args);
    ExpectNoBoxes();
    EXPECT_FLOAT_EQ(engine->Cur()->value(), c.cur);
    EXPECT_FLOAT_EQ(controller_->ThrottleTarget(), c.target);
    EXPECT_EQ(controller_->SpeedMode(), c.mode);
    EXPECT_FLOAT_EQ(controller_->GetThrottle(), c.mode == 2 ? c.cur : c.target);
  }
  // Out of range: refused with the range text, nothing changed.
  Serv("'SHIP', 'SPEED', 'SET', 101");
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text, "TShipController.SetSpeed fault: invalid speed value - 101. Valid range is [0..100]");
  sink_.boxes.clear();
  EXPECT_FLOAT_EQ(engine->Cur()->value(), 33);
  // A manual change ends matching and holds it off.
  PlayerObj->setFlyTarget(hero);
  Serv("'TARGET', 'MATCHSPEED'");
  EXPECT_TRUE(controller_->Matching());
  Serv("'TARGET', 'MATCHTIME', 2500");
  Serv("'SHIP', 'SPEED', 'UP'");
  EXPECT_FALSE(controller_->Matching());
  EXPECT_EQ(controller_->HoldRemaining(), 2500);
  ExpectNoBoxes();
}

TEST_F(ShipControlTest, TheThrottleReachesThePlayerShipsPhysicsOnly) {
  TGameObject* hero = Fly();
  TGameObject* other = Ship("other", "demo_fighter");
  other->SOClass()->setValue(2);
  Frame(10);
  Engine(other)->Max()->setValue(100);
  Engine(other)->Cur()->setValue(10);
  auto limit = [](TGameObject* ship) {
    TShipPhysicParams params;
    Bpu(ship)->GetPhysicParams(params);
    return std::pair{params.Velocity, params.MaxVelocity};
  };
  const auto untouched = limit(other);
  // The fighter's top speed runs from 110 to 180 over the engine's max; cur is the share.
  struct Case {
    const char* args;
    float velocity, maxVelocity;
  };
  const Case cases[] = {
      {nullptr, 90, 180},  // as flown from: 50 of max 100
      {"'UP'", 99, 180},
      {"'SET', 20", 36, 180},
      {"'MAX'", 180, 180},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args ? c.args : "start");
    if (c.args) Serv(std::string("'SHIP', 'SPEED', ") + c.args);
    Frame(10);
    EXPECT_FLOAT_EQ(limit(hero).first, c.velocity);
    EXPECT_FLOAT_EQ(limit(hero).second, c.maxVelocity);
  }
  Engine(hero)->Max()->setValue(0);
  Engine(hero)->Cur()->setValue(0);
  Frame(10);
  EXPECT_FLOAT_EQ(limit(hero).second, 110) << "an engine of no power flies at the least top speed";
  EXPECT_FLOAT_EQ(limit(hero).first, 0);
  EXPECT_EQ(limit(other), untouched) << "another ship keeps the speed its orders give";
  ExpectNoBoxes();
}

TEST_F(ShipControlTest, MatchingCreepsTowardTheTargetsSpeedAfterTheHold) {
  TGameObject* hero = Fly();
  TGameObject* other = Ship("other", "demo_ship");
  Frame(10);
  ASSERT_NE(Bpu(other), nullptr);
  TGameObjectParam* engine = Engine(hero);
  // Nothing selected: matching stays off.
  controller_->ToggleMatchSpeed();
  EXPECT_FALSE(controller_->Matching());
  PlayerObj->setFlyTarget(other);
  controller_->ToggleMatchSpeed();
  EXPECT_TRUE(controller_->Matching());

  struct Case {
    float own, target;  // physics speeds
    int hold;           // hold remaining before the tick
    float cur;          // p_engine.cur after a 200 ms tick from 50
  };
  const Case cases[] = {
      {40, 41, 0, 50},    // exactly 1 apart: unchanged
      {40, 39, 0, 50},
      {40, 45, 0, 52},    // slower than the target: up by dt / 100
      {45, 40, 0, 48},
      {40, 45, 300, 50},  // held: nothing yet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.own) + " vs " + std::to_string(c.target) + " hold " + std::to_string(c.hold));
    engine->Cur()->setValue(50);
    Bpu(hero)->SetVelocity({c.own, 0, 0});
    Bpu(other)->SetVelocity({0, c.target, 0});
    ASSERT_FLOAT_EQ(Bpu(hero)->GetSpeed(), c.own);
    // SPEED MIN holds matching off without ending it.
    controller_->SetMatchTime(c.hold);
    if (c.hold) controller_->SetMinSpeed();
    engine->Cur()->setValue(50);
    ASSERT_TRUE(controller_->Matching());
    ASSERT_EQ(controller_->HoldRemaining(), c.hold);
    controller_->MatchSpeedTick(200);
    EXPECT_FLOAT_EQ(engine->Cur()->value(), c.cur);
    if (c.hold) {
      EXPECT_EQ(controller_->HoldRemaining(), c.hold - 200);
    }
  }
  // The throttle stays within [playerShipMinSpeed, max].
  controller_->SetMatchTime(0);
  controller_->ToggleMatchSpeed();
  controller_->ToggleMatchSpeed();
  ASSERT_EQ(controller_->HoldRemaining(), 0);
  engine->Cur()->setValue(2.5f);
  Bpu(hero)->SetVelocity({60, 0, 0});
  Bpu(other)->SetVelocity({10, 0, 0});
  controller_->MatchSpeedTick(200);
  EXPECT_FLOAT_EQ(engine->Cur()->value(), 2.0f);
  ExpectNoBoxes();
}

TEST_F(ShipControlTest, TheMouseIsAveragedIntoClampedAxesThatSteerTheShip) {
  struct Step {
    int dx, dy;      // mouse movement before the frame
    float dt;        // the frame's milliseconds
    float x, y;      // the axes after it
  };
  // Sensitivity 1.5, period 1 ms (the defaults); up the screen (dy < 0) steers up (> 0).
  const Step steps[] = {
      {10, -20, 100, 0.15f, 0.3f},
      {1, 1, 1, 0.15f, 0.3f},        // 1 ms is not past the period: gathered
      {0, 0, 1, 0.75f, -0.75f},      // 2 ms of 1 and -1
      {500, 0, 16, 1.0f, 0.0f},      // clamped
      {-500, 500, 16, -1.0f, -1.0f},
      {0, 0, 2, 0.0f, 0.0f},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.dx) + "," + std::to_string(s.dy) + " in " + std::to_string(s.dt));
    controller_->AddMouseDelta(s.dx, s.dy);
    controller_->AverageMouse(s.dt);
    EXPECT_NEAR(controller_->GetSteerX(), s.x, 1e-6f);
    EXPECT_NEAR(controller_->GetSteerY(), s.y, 1e-6f);
  }

  // MOUSE sets the gain and the period; a period of 0 or less is 1 ms (nothing divides by it).
  Serv("'MOUSE', 'SETSENSPARAM', '0.5'");
  EXPECT_FLOAT_EQ(controller_->Sensitivity(), 0.5f);
  Serv("'MOUSE', 'SETSENSPARAM', 'fast'");
  EXPECT_FLOAT_EQ(controller_->Sensitivity(), 0.0f) << "text that is no number reads as 0";
  Serv("'MOUSE', 'SETSENSPARAM', 3");
  for (const char* period : {"0", "-40", "'x'"}) {
    SCOPED_TRACE(period);
    Serv(std::string("'MOUSE', 'SETTIMEPARAM', ") + period);
    EXPECT_EQ(controller_->AveragingPeriod(), 1);
    const float was = controller_->GetSteerX();
    controller_->AddMouseDelta(4, 0);
    controller_->AverageMouse(0);
    EXPECT_EQ(controller_->GetSteerX(), was) << "no time gathered, nothing averaged";
    EXPECT_TRUE(std::isfinite(controller_->GetSteerY()));
    controller_->AverageMouse(100);
    EXPECT_FLOAT_EQ(controller_->GetSteerX(), 0.12f);
  }
  Serv("'MOUSE', 'SETTIMEPARAM', 50.9");
  EXPECT_EQ(controller_->AveragingPeriod(), 50);
  Serv("'MOUSE', 'SETTIMEPARAM', 1");
  ExpectNoBoxes();
  Serv("'MOUSE', 'WHEEL'");
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text.rfind("engine_Serv fault - incorrect command (WHEEL)", 0), 0u);
  sink_.boxes.clear();

  // The game tick hands the axes to the flight model of the ship the user flies.
  TGameObject* hero = Fly();
  controller_->AddMouseDelta(-1, -1);
  controller_->AverageMouse(10);  // 3 x -1 / 10, 3 x 1 / 10
  TEnv env;
  env.OrderToAllSelected_MoveToPoint();
  TPlayerCollisionPhysicComponent* flight = nullptr;
  ASSERT_TRUE(Bpu(hero)->GetPlayerControllerInterface(flight));
  float yaw = 0, pitch = 0;
  flight->GetRotateInput(yaw, pitch);
  EXPECT_FLOAT_EQ(yaw, -0.3f);
  EXPECT_FLOAT_EQ(pitch, 0.3f);
  ExpectNoBoxes();
}

TEST_F(ShipControlTest, ShipSpeedAndRegimeCommandsWithoutAPlayerShipDoNothing) {
  // The menu: no ship. Valid words change nothing and report nothing.
  for (const char* args : {"'SHIP', 'SPEED', 'UP'", "'SHIP', 'SPEED', 'down'", "'SHIP', 'SPEED', 'MIN'",
                           "'SHIP', 'SPEED', 'MAX'", "'SHIP', 'SPEED', 'NORM'", "'SHIP', 'SPEED', 'SET', 50",
                           "'SHIP', 'SPEED', 'SET', 101", "'SHIP', 'FORCING', 'ON'", "'SHIP', 'FORCING', 'off'",
                           "'SHIP', 'MODE', 'TURN'", "'SHIP', 'MODE', 'ATTACK'", "'SHIP', 'MODE', 'HEAT'",
                           "'TARGET', 'MATCHSPEED'"}) {
    SCOPED_TRACE(args);
    Serv(args);
    ExpectNoBoxes();
  }
  EXPECT_EQ(controller_->SpeedMode(), TShipController::kNormal);
  EXPECT_FLOAT_EQ(controller_->ThrottleTarget(), 1.0f);
  EXPECT_FALSE(controller_->Matching());
  // A ship that is no game object with params: the same.
  Ship("bare", "", "");
  PlayerObj->Ship()->setValue(FindGameObjectSoft("obj.bare"));
  controller_->SpeedUp();
  controller_->TurnRegime();
  controller_->ApplySteering();
  controller_->MatchSpeedTick(100);
  ExpectNoBoxes();
}

TEST_F(ShipControlTest, ShipCommandsChangeRegimesAndUnknownWordsAreNamed) {
  TGameObject* hero = Fly();
  struct Case {
    const char* args;
    const char* slot;
    const char* regime;
  };
  const Case cases[] = {
      {"'MODE', 'turn'", "pshipRegime", "TPlayerShipAttackRegime"},
      {"'MODE', 'TURN'", "pshipRegime", "TPlayerShipDefenceRegime"},
      {"'MODE', 'TURN'", "pshipRegime", "TPlayerShipBaseRegime"},
      {"'MODE', 'defend'", "pshipRegime", "TPlayerShipDefenceRegime"},
      {"'MODE', 'NORMAL'", "pshipRegime", "TPlayerShipBaseRegime"},
      {"'MODE', 'HEAT'", "pshipRegime2", "TPlayerShipHeatRegime"},
      {"'MODE', 'freeze'", "pshipRegime2", "TPlayerShipFreezeRegime"},
      {"'MODE', 'NOHEATNOFREEZE'", "pshipRegime2", "TPlayerShipStabilizationRegime"},
      {"'FORCING', 'on'", "pshipRegimeForsage", "TPlayerShipForsageRegime"},
      {"'FORCING', 'OFF'", "pshipRegimeForsage", "TPlayerShipBaseRegime"},
  };
  PlayerObj->getPShipRegime2();
  PlayerObj->getPShipRegimeForsage();
  PlayerObj->getPShipRegimeAuto();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Serv(std::string("'SHIP', ") + c.args);
    Frame(10);
    ExpectNoBoxes();
    EXPECT_EQ(SlotClass(hero, c.slot), c.regime);
  }

  struct Fault {
    const char* args;
    const char* text;
  };
  const Fault faults[] = {
      {"'SHIP', 'MODE', 'x'",
       "engine_Serv fault - incorrect param (X); Service: SHIP, Command: MODE, ParamCount= 3; Params: \"X\";"},
      {"'ship', 'speed', 'fast'",
       "engine_Serv fault - incorrect parameter (FAST); Service: SHIP, Command: SPEED, ParamCount= 3; Params: "
       "\"FAST\";"},
      {"'SHIP', 'FORCING', 'maybe', 2",
       "engine_Serv fault - incorrect parameter; Service: SHIP, Command: FORCING, ParamCount= 4; Params: "
       "\"MAYBE\";\"2\";"},
      {"'SHIP', 'WARP'", "engine_Serv fault - incorrect command (WARP); Service: SHIP, Command: WARP, ParamCount= 2"},
      {"'SHIP', 'SPEED', 'SET', 'half'",
       "engine_Serv fault - critical error; Service: SHIP, Command: SPEED, ParamCount= 4; Params: \"SET\";\"half\";"},
      {"'TARGET', 'MATCHTIME', '1.5'",
       "engine_Serv fault - critical error; Service: TARGET, Command: MATCHTIME, ParamCount= 3; Params: \"1.5\";"},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.args);
    sink_.boxes.clear();
    Serv(f.args);
    ASSERT_EQ(sink_.boxes.size(), 1u);
    EXPECT_EQ(sink_.boxes[0].text, f.text);
    EXPECT_NE(std::find(sink_.events.begin(), sink_.events.end(), "shutdown"), sink_.events.end());
    sink_.events.clear();
  }
  sink_.boxes.clear();
}

// A snapshot of every value a regime may touch.
std::map<std::string, float> Values(TGameObject* ship) {
  std::map<std::string, float> out;
  for (TBaseGameObject* child : ship->Params()->Children()) {
    auto* p = dynamic_cast<TGameObjectParam*>(child);
    if (!p) continue;
    out[p->Name() + ".cur"] = p->Cur()->value();
    out[p->Name() + ".max"] = p->Max()->value();
    out[p->Name() + ".min"] = p->Min()->value();
    out[p->Name() + ".speed"] = p->Speed()->value();
  }
  out["weapon_speed_factor"] = dynamic_cast<TGameObjectSubParam*>(ship->findChild("weapon_speed_factor"))->value();
  out["invisible"] = float(ship->Invisible()->Active()->value());
  return out;
}

TEST_F(ShipControlTest, EveryRegimeGivesBackExactlyWhatItTook) {
  TGameObject* hero = Fly();
  for (const auto& [key, v] : std::map<std::string, float>{{"defenceRegimeRegenKoeff", 150},
                                                           {"defenceRegimeOverheatCoeff", 40},
                                                           {"defenceRegimeStartOverheat", 10},
                                                           {"forsageMaxSpeedCoefficient", 1.5f},
                                                           {"forsageAccselerationTime", 2},
                                                           {"forsageDecelerationTime", 1}})
    SetBal(key, v);
  TGameObjectParams* p = hero->Params();
  p->Param("shield")->Max()->setValue(200);
  p->Param("shield")->Cur()->setValue(150);
  p->Param("shield")->Speed()->setValue(3.3f);
  p->Param("temperature")->Speed()->setValue(-1.7f);
  p->Param("temperature")->Cur()->setValue(12);
  p->Param("damagefactor")->Max()->setValue(1.25f);
  p->Param("damagefactor")->Cur()->setValue(1.1f);
  Engine(hero)->Cur()->setValue(70);
  dynamic_cast<TGameObjectSubParam*>(hero->findChild("weapon_speed_factor"))->setValue(0.9f);
  // The params stop ticking so that only the regime moves them.
  for (TBaseGameObject* child : p->Children())
    if (auto* param = dynamic_cast<TGameObjectParam*>(child)) param->OnTick()->Deactivate();

  struct Case {
    const char* regime;
    std::vector<std::string> moved;  // values that differ while enabled
    std::vector<std::string> kept;   // values enabling changes for good
  };
  const Case cases[] = {
      {"TPlayerShipBaseRegime", {}, {}},
      {"TPlayerShipDefenceRegime", {"shield.speed", "temperature.speed"}, {"temperature.cur"}},
      {"TPlayerShipAttackRegime", {}, {}},
      {"TPlayerShipHeatRegime", {"temperature.speed"}, {}},
      {"TPlayerShipFreezeRegime", {"temperature.speed"}, {}},
      {"TPlayerShipStabilizationRegime", {"temperature.speed"}, {}},
      {"TPlayerShipStealthRegime", {"p_engine.max", "p_engine.cur", "weapon_speed_factor", "invisible"}, {}},
      {"TPlayerShipBerserkRegime", {"damagefactor.max", "damagefactor.cur", "shield.speed", "weapon_speed_factor"}, {}},
      {"TPlayerShipForsageRegime", {"temperature.speed"}, {}},
      {"TPlayerShipLSFreezeRegime", {}, {"temperature.cur"}},
  };
  TPlayerCollisionPhysicComponent* flight = nullptr;
  ASSERT_TRUE(Bpu(hero)->GetPlayerControllerInterface(flight));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.regime);
    const std::map<std::string, float> before = Values(hero);
    LuaMachine->RunCommand(std::string("engine_AddVar('obj.hero.effects', 'probe', '") + c.regime + "')");
    auto* regime = dynamic_cast<TPlayerShipBaseRegime*>(hero->Effects()->findChild("probe"));
    ASSERT_NE(regime, nullptr);
    Frame(100);  // created: enabled and ticking
    EXPECT_TRUE(regime->Enabled());
    EXPECT_TRUE(regime->OnTick()->IsActive());
    regime->OnEnable()->Event();  // a second enabling adds nothing more
    std::map<std::string, float> during = Values(hero);
    for (const auto& [key, value] : before) {
      const bool moves = std::find(c.moved.begin(), c.moved.end(), key) != c.moved.end() ||
                         std::find(c.kept.begin(), c.kept.end(), key) != c.kept.end();
      if (moves) EXPECT_NE(during[key], value) << key << " moves while enabled";
      else EXPECT_EQ(during[key], value) << key;
    }
    if (std::string(c.regime) == "TPlayerShipForsageRegime") {
      EXPECT_TRUE(flight->IsForsage());
      EXPECT_FLOAT_EQ(flight->GetForsageVelocity(), 100.0f / 100 * Bpu(hero)->GetMaxVelocity() * 1.5f);
    }
    regime->Delete();
    Frame(100);
    if (std::string(c.regime) == "TPlayerShipForsageRegime") {
      for (int i = 0; i < 100 && flight->IsForsage(); ++i) Bpu(hero)->Tick(30);
      EXPECT_FALSE(flight->IsForsage()) << "the afterburner winds down";
    }
    const std::map<std::string, float> after = Values(hero);
    for (const auto& [key, value] : before) {
      if (std::find(c.kept.begin(), c.kept.end(), key) != c.kept.end()) continue;
      // Given back to the last bits a float addition and subtraction keep.
      EXPECT_NEAR(after.at(key), value, 1e-5f * std::max(1.0f, std::fabs(value))) << key << " is given back";
    }
    // What stays (the defence's start heat, the freeze's cooling) is put back by hand.
    p->Param("temperature")->Cur()->setValue(12);
  }
  ExpectNoBoxes();
}

TEST_F(ShipControlTest, RegimesActOnShotsAndDamageAsTheirTablesSay) {
  TGameObject* hero = Fly();
  SetBal("defenceRegimeDamageCoeff", 50);
  SetBal("defenceRegimeWeaponOverheatCoeff", 300);
  TGameObjectParams* p = hero->Params();
  p->Param("shield")->Max()->setValue(100);
  p->Param("shield")->Cur()->setValue(30);
  p->Param("temperature")->Cur()->setValue(0);
  auto* damage = new TDamageEffect("shot", hero);
  auto reset = [&] {
    damage->Damage()->setValue(40);
    damage->ShieldDamage()->setValue(20);
    damage->ArmorDamage()->setValue(10);
    damage->TemperatureSelf()->setValue(4);
  };

  // Defence: half damage received (through the ship's damage hook), hotter guns.
  ASSERT_NE(PlayerObj->getPShipRegime(), nullptr);
  PlayerObj->setPShipRegime("TPlayerShipDefenceRegime");
  Frame(10);
  reset();
  WorldHooks().regimeIncomingDamage(damage);
  EXPECT_FLOAT_EQ(damage->Damage()->value(), 20);
  EXPECT_FLOAT_EQ(damage->ShieldDamage()->value(), 10);
  EXPECT_FLOAT_EQ(damage->ArmorDamage()->value(), 5);
  ASSERT_NE(WorldHooks().regimeOutgoingShot, nullptr);
  const float t0 = p->Param("temperature")->Cur()->value();
  WorldHooks().regimeOutgoingShot(damage);
  EXPECT_FLOAT_EQ(p->Param("temperature")->Cur()->value(), t0 + 4 * 2.0f);

  // Attack: shots 1.5 times as strong, paid from the shield; a shield too small for a
  // shot ends the regime after it and the slot reads as a new base regime.
  PlayerObj->setPShipRegime("TPlayerShipAttackRegime");
  Frame(10);
  reset();
  WorldHooks().regimeOutgoingShot(damage);
  EXPECT_FLOAT_EQ(damage->Damage()->value(), 60);
  EXPECT_FLOAT_EQ(damage->ShieldDamage()->value(), 30);
  EXPECT_FLOAT_EQ(damage->ArmorDamage()->value(), 15);
  EXPECT_FLOAT_EQ(p->Param("shield")->Cur()->value(), 0) << "30 - 40, held at the shield's least";
  Frame(10);
  EXPECT_EQ(SlotClass(hero, "pshipRegime"), "");
  EXPECT_NE(dynamic_cast<TPlayerShipBaseRegime*>(PlayerObj->getPShipRegime()), nullptr);
  EXPECT_EQ(SlotClass(hero, "pshipRegime"), "TPlayerShipBaseRegime");

  // Stabilization pushes toward 0 from either side, and leaves a right push alone.
  TGameObjectParam* t = p->Param("temperature");
  t->OnTick()->Deactivate();
  t->Speed()->setValue(0);
  t->Cur()->setValue(20);
  PlayerObj->getPShipRegime2();
  Frame(10);
  EXPECT_FLOAT_EQ(t->Speed()->value(), -2);
  Frame(10);
  EXPECT_FLOAT_EQ(t->Speed()->value(), -2);
  t->Cur()->setValue(-5);
  Frame(10);
  EXPECT_FLOAT_EQ(t->Speed()->value(), 2);
  PlayerObj->setPShipRegime2("TPlayerShipHeatRegime");
  Frame(10);
  EXPECT_FLOAT_EQ(t->Speed()->value(), 5) << "the push taken back, the heat's force added";
  ExpectNoBoxes();
}

TEST_F(ShipControlTest, ZeroConstantsGiveNoShakeAndNoEndlessNumbers) {
  TGameObject* hero = Fly();
  TPlayerCollisionPhysicComponent* flight = nullptr;
  ASSERT_TRUE(Bpu(hero)->GetPlayerControllerInterface(flight));
  // The afterburner with every constant at 0 (the game's defaults; the demo sets its own):
  // no shake of no time, speeds stay numbers.
  for (const char* key : {"forsageMaxSpeedCoefficient", "forsageAccselerationTime", "forsageDecelerationTime",
                          "forsageQuakeTime", "forsageQuakeAmplitude", "forsageQuakeFrequency"})
    SetBal(key, 0);
  PlayerObj->getPShipRegimeForsage();
  Serv("'SHIP', 'FORCING', 'ON'");
  Frame(10);
  EXPECT_TRUE(g_quakes.empty());
  for (int i = 0; i < 5; ++i) Bpu(hero)->Tick(30);
  EXPECT_TRUE(std::isfinite(Bpu(hero)->GetSpeed()));
  Serv("'SHIP', 'FORCING', 'OFF'");
  Frame(10);
  SetBal("forsageQuakeTime", 1.5f);
  Serv("'SHIP', 'FORCING', 'ON'");
  Frame(10);
  EXPECT_EQ(g_quakes, std::vector<float>{1.5f});

  // The low-speed freeze of an engine with no power: no share, the temperature stays a number.
  TGameObjectParam* t = hero->Params()->Param("temperature");
  t->OnTick()->Deactivate();
  t->Cur()->setValue(0);
  Engine(hero)->Max()->setValue(0);
  Engine(hero)->Cur()->setValue(0);
  LuaMachine->RunCommand("engine_AddVar('obj.hero.effects', 'cold', 'TPlayerShipLSFreezeRegime')");
  Frame(10);
  Frame(500);
  EXPECT_TRUE(std::isfinite(t->Cur()->value()));
  EXPECT_LT(t->Cur()->value(), 0.0f) << "t_freeze cools the ship";
  ExpectNoBoxes();
}

TEST_F(ShipControlTest, TheDesktopFeedsTheMouseToTheControllerAndTheCockpitLooks) {
  DeskTop = new TDeskTop;
  DeskTop->SetMode(1);
  DeskTop->MouseMoveEvent(10, -20);
  DeskTop->TickAll(100);
  EXPECT_NEAR(controller_->GetSteerX(), 0.15f, 1e-6f);
  EXPECT_NEAR(controller_->GetSteerY(), 0.3f, 1e-6f);
  // Not averaged while paused or outside the game's modes.
  DeskTop->MouseMoveEvent(-30, 0);
  DeskTop->paused = 1;
  DeskTop->TickAll(100);
  EXPECT_NEAR(controller_->GetSteerX(), 0.15f, 1e-6f);
  DeskTop->paused = 0;
  DeskTop->SetMode(2);
  DeskTop->TickAll(100);
  EXPECT_NEAR(controller_->GetSteerX(), 0.15f, 1e-6f);
  DeskTop->MouseMoveEvent(500, 0);  // outside the game the mouse does not steer
  DeskTop->SetMode(9);
  DeskTop->TickAll(100);
  EXPECT_NEAR(controller_->GetSteerX(), -0.45f, 1e-6f);  // 1.5 x -30 / 100: only averaged time counts
  // Rotate mode: the cockpit view turns by 0.3 x the axes.
  DeskTop->SetMode(1);
  DeskTop->SetRotateMode(true);
  DeskTop->MouseMoveEvent(1, 1);
  EXPECT_NEAR(PlayerObj->Cockpit()->LeftRight(), 0.3f * -0.45f, 1e-6f);
  DeskTop->SetRotateMode(false);
  DeskTop->Release();
  EODestroyManager().Process();
  DeskTop = nullptr;
  ExpectNoBoxes();
}

}  // namespace

namespace {

TEST_F(ShipControlTest, TheInterfaceGlobalsMakeOneControllerForTheRun) {
  delete ShipSteering;
  ShipSteering = nullptr;
  const bool hadTools = iTools != nullptr;
  InitInterfaceGlobals();
  TShipController* made = ShipControllerObj();
  ASSERT_NE(made, nullptr);
  InitInterfaceGlobals();
  EXPECT_EQ(ShipControllerObj(), made) << "a second call keeps it";
  EXPECT_EQ(made->AveragingPeriod(), 1);
  EXPECT_FLOAT_EQ(made->Sensitivity(), 1.5f);
  EXPECT_EQ(made->HoldTime(), 10000);
  EXPECT_EQ(made->SpeedMode(), TShipController::kNormal);
  EXPECT_FLOAT_EQ(made->ThrottleTarget(), 1.0f);
  EXPECT_FALSE(made->Matching());
  if (!hadTools) {
    delete iTools;
    iTools = nullptr;
  }
}

}  // namespace
