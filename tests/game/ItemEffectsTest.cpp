// Equipment effects on a ship: a regenerator's rates while its item is in use and when its
// use ends, a modifier's bonuses given and taken back exactly, a magnet's reach.
#include <gtest/gtest.h>

#include <string>

#include "EquipmentFixture.h"
#include "game/ItemEffects.h"
#include "game/Mines.h"
#include "game/Rocket.h"

namespace {

using ItemEffectsTest = EquipmentTest;

// Each row gets its own ship and item, starts the use, then fires one tick by hand and looks at
// whether the use survived it. A value keeps the use alive only while it has a rate and something
// left to restore: the 2 of cooling at temperature 30 holds the third row's use, while the first
// row ends despite durability 50 of 100, as all its rates are zero.
TEST_F(ItemEffectsTest, ARegeneratorEndsItsUseWhenEverythingItRestoresIsFullOrTheChargeIsSpent) {
  struct Case {
    const char* what;
    float dp, ap, sp, cool;  // the four values
    float durability, temperature, charge;
    bool endsAtOnce;
  };
  const Case cases[] = {
      {"all four values zero", 0, 0, 0, 0, 50, 30, 10, true},
      {"full ship, no cooling", 5, 5, 5, 0, 100, 30, 10, true},
      {"full ship, still hot", 5, 5, 5, 2, 100, 30, 10, false},
      {"damaged ship", 5, 0, 0, 0, 50, 0, 10, false},
      {"charge spent while in use", 5, 0, 0, 0, 50, 0, 0, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TGameObject* ship = Ship("s" + std::to_string(n));
    Set(P(ship, "durability"), c.durability, 100);
    Set(P(ship, "armor"), 100, 100);
    Set(P(ship, "shield"), 100, 100);
    Set(P(ship, "temperature"), c.temperature, 100);
    // The increment sits here, after the ship's name was built from the same number, so ship and
    // item of a row share it and the next row gets fresh names.
    TGameItem* item = Item("repair" + std::to_string(n++), ship);
    auto* regen = new TRegeneratorEffect("regen", item->Effects());
    regen->DPRegen()->setValue(c.dp);
    regen->APRegen()->setValue(c.ap);
    regen->SPRegen()->setValue(c.sp);
    regen->TemperatureDecrease()->setValue(c.cool);
    item->OnEnable()->Event();
    item->OnStartUse()->Event();
    // Without a started use the checks after the tick would prove nothing, so the test stops here.
    ASSERT_EQ(item->Used()->value(), 1);
    EXPECT_TRUE(regen->Enabled());
    EXPECT_FLOAT_EQ(P(ship, "durability")->Speed()->value(), c.dp);
    // Cooling goes in with its sign turned: a decrease of 2 makes the temperature's speed -2.
    EXPECT_FLOAT_EQ(P(ship, "temperature")->Speed()->value(), -c.cool);
    // The charge is set only now because the item has to be in use first; the last row's 0 stands
    // for a charge that ran out midway.
    item->Charge()->Cur()->setValue(c.charge);
    regen->OnTick()->Event();
    EXPECT_EQ(item->Used()->value(), c.endsAtOnce ? 0 : 1);
    EXPECT_EQ(regen->Enabled(), !c.endsAtOnce);
    if (c.endsAtOnce) {
      // The ship's speeds were zero before the use, so 5 added at the start must be 0 again after
      // the end.
      for (const char* p : {"durability", "armor", "shield", "temperature"})
        EXPECT_FLOAT_EQ(P(ship, p)->Speed()->value(), 0) << p << ": the rates went back";
    }
  }
  ExpectNoBoxes();
}

TEST_F(ItemEffectsTest, ARegeneratorTakesBackExactlyWhatItsEnablingAdded) {
  TGameObject* ship = Ship("s");
  // The starting speeds 1, 2 and 3 are neither zero nor alike, so a regenerator that reset a speed
  // to zero, or mixed two up, would show.
  Set(P(ship, "durability"), 50, 100, 1);
  Set(P(ship, "shield"), 50, 100, 2);
  Set(P(ship, "temperature"), 50, 100, 3);
  TGameItem* item = Item("repair", ship, 0);
  auto* regen = new TRegeneratorEffect("regen", item->Effects());
  regen->DPRegen()->setValue(5);
  regen->SPRegen()->setValue(7);
  regen->TemperatureDecrease()->setValue(4);

  // Enabled without charge: nothing is added, so nothing may be taken.
  regen->OnEnable()->Event();
  // The effect counts as enabled although no rate went in, so this flag alone does not tell
  // whether there is anything to take back.
  EXPECT_TRUE(regen->Enabled());
  EXPECT_FALSE(item->Charge()->OnTick()->IsActive());
  regen->OnDisable()->Event();
  EXPECT_FLOAT_EQ(P(ship, "durability")->Speed()->value(), 1);
  EXPECT_FLOAT_EQ(P(ship, "shield")->Speed()->value(), 2);
  EXPECT_FLOAT_EQ(P(ship, "temperature")->Speed()->value(), 3);

  // Charged: the rates go in, the charge runs; values changed in between do not change
  // what comes back.
  item->Charge()->Cur()->setValue(10);
  // The rates are added to the speeds already there: 1 + 5 = 6, 2 + 7 = 9 and 3 - 4 = -1.
  regen->OnEnable()->Event();
  EXPECT_TRUE(item->Charge()->OnTick()->IsActive());
  EXPECT_FLOAT_EQ(P(ship, "durability")->Speed()->value(), 6);
  EXPECT_FLOAT_EQ(P(ship, "shield")->Speed()->value(), 9);
  EXPECT_FLOAT_EQ(P(ship, "temperature")->Speed()->value(), -1);
  regen->OnEnable()->Event();  // already enabled: nothing more
  EXPECT_FLOAT_EQ(P(ship, "durability")->Speed()->value(), 6);
  // Disabling must use the amount added earlier, 5, and give 6 - 5 = 1; reading the new rate would
  // give 6 - 50 = -44.
  regen->DPRegen()->setValue(50);
  regen->OnDisable()->Event();
  // A second subtraction would leave durability's speed at 1 - 5 = -4.
  regen->OnDisable()->Event();  // already disabled: nothing more
  EXPECT_FALSE(item->Charge()->OnTick()->IsActive());
  EXPECT_FLOAT_EQ(P(ship, "durability")->Speed()->value(), 1);
  EXPECT_FLOAT_EQ(P(ship, "shield")->Speed()->value(), 2);
  EXPECT_FLOAT_EQ(P(ship, "temperature")->Speed()->value(), 3);
  ExpectNoBoxes();
}

TEST_F(ItemEffectsTest, AModifierGivesItsBonusesAndTakesBackWhatWentIn) {
  struct Case {
    const char* what;
    float cur, max;            // the ship's durability before
    float addCur, addMax;      // the bonus
    float enabledCur, enabledMax;
  };
  const Case cases[] = {
      {"+20 of +20 on a full ship", 100, 100, 20, 20, 120, 120},
      {"+20 with no room: held at the maximum", 100, 100, 20, 0, 100, 100},
      {"+20 on a damaged ship", 50, 100, 20, 20, 70, 120},
      {"+30 with 10 of room", 90, 100, 30, 0, 100, 100},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TGameObject* ship = Ship("s" + std::to_string(n));
    Set(P(ship, "durability"), c.cur, c.max, 1);
    Set(P(ship, "armor"), 10, 10);
    TGameItem* item = Item("module" + std::to_string(n++), ship);
    auto* mod = new TModificatorEffect("mod", item->Effects());
    // A bonus is a table of differences: its "cur" is not held under its own "max".
    TGameObjectParam* bonus = mod->Param()->Param("durability");
    bonus->Cur()->setValue(c.addCur);
    bonus->Max()->setValue(c.addMax);
    // The ship's own speed is 1, so it reads 3 while the bonus is in and 1 after it is taken back.
    bonus->Speed()->setValue(2);
    item->OnEnable()->Event();
    item->OnStartUse()->Event();
    EXPECT_FLOAT_EQ(P(ship, "durability")->Cur()->value(), c.enabledCur);
    EXPECT_FLOAT_EQ(P(ship, "durability")->Max()->value(), c.enabledMax);
    EXPECT_FLOAT_EQ(P(ship, "durability")->Speed()->value(), 3);
    EXPECT_FLOAT_EQ(P(ship, "armor")->Cur()->value(), 10) << "an entry of zeros changes nothing";
    // Each cycle of use gives back what it took: the ship ends where it started.
    for (int cycle = 0; cycle < 3; ++cycle) {
      // What is taken back is what fitted, not what was offered. In the last row 90 + 30 is held
      // at 100, so 10 went in and 10 comes out; taking 30 would leave 70, and repeated cycles
      // would make the error grow.
      item->OnEndUse()->Event();
      EXPECT_FLOAT_EQ(P(ship, "durability")->Cur()->value(), c.cur);
      EXPECT_FLOAT_EQ(P(ship, "durability")->Max()->value(), c.max);
      EXPECT_FLOAT_EQ(P(ship, "durability")->Speed()->value(), 1);
      // Its tick starts the next use.
      mod->OnTick()->Event();
      EXPECT_EQ(item->Used()->value(), 1);
      EXPECT_FLOAT_EQ(P(ship, "durability")->Cur()->value(), c.enabledCur);
    }
  }
  ExpectNoBoxes();
}

TEST_F(ItemEffectsTest, AModifierOnAnItemWithoutAShipIsAFatalReportNamingIt) {
  TGameItem* item = Item("loose", nullptr);
  auto* mod = new TModificatorEffect("mod", item->Effects());
  // The enabling is fired on the effect itself, not through a use of the item. It must report once
  // and leave the effect disabled.
  mod->OnEnable()->Event();
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text, "TModificatorEffect.onEnableFunc error: lpShip=nil " + mod->GetFullName());
  EXPECT_FALSE(mod->Enabled());
}

TEST_F(ItemEffectsTest, AMagnetDestroysRocketsAndMinesUpToItsRadiusEvenWhenDisabled) {
  constexpr float kSplash = 40;
  TGameObject* ship = Ship("carrier", 0);  // radius 10 at the origin
  // Far outside the reach of the first centre, this ship serves later as the second one.
  TGameObject* other = Ship("other", 500);
  TGameItem* item = Item("magnet", ship);
  auto* magnet = new TMagnitEffect("magnet", item->Effects());
  magnet->SetRadius(kSplash);
  struct Case {
    const char* name;
    int soClass;
    float gap;
    bool destroyed;
  };
  const Case cases[] = {{"at the radius", 3, kSplash, true},      {"a unit beyond", 3, kSplash + 1, false},
                        {"mine inside", 14, 5, true},             {"overlapping", 3, -8, true},
                        {"container", 5, 5, false},               {"ship", 2, 5, false}};
  std::vector<TGameObjectRocket*> rockets;
  for (const Case& c : cases) {
    // The "container" and "ship" rows are rocket objects too, differing only in the class number
    // set below, so it is that number which spares them at a gap of 5.
    TGameObjectRocket* r = c.soClass == 14 ? new TGameObjectMine(c.name, GameObjectsList)
                                           : new TGameObjectRocket(c.name, GameObjectsList);
    r->SOClass()->setValue(c.soClass);
    // Radius 2 on the y axis: the gap to the carrier is y - 12.
    r->SetBRUHex(Unit({0, 12 + c.gap, 0}, 2));
    rockets.push_back(r);
  }
  // It has a class the magnet destroys but is given no render unit here, so the tick must pass it
  // over.
  auto* unplaced = new TGameObjectRocket("unplaced", GameObjectsList);
  unplaced->SOClass()->setValue(3);

  // Before enabling there is no centre: nothing happens.
  magnet->OnTick()->Event();
  for (TGameObjectRocket* r : rockets) EXPECT_EQ(r->IsDestroyed()->value(), 0);

  // The event's data names the centre, so it has to be set before the event fires.
  magnet->OnEnable()->SetEventData(ship);
  magnet->OnEnable()->Event();
  EXPECT_EQ(magnet->DamagingObject()->getValue(), ship);
  EXPECT_TRUE(magnet->OnTick()->IsActive());
  magnet->OnDisable()->Event();
  EXPECT_TRUE(magnet->OnTick()->IsActive()) << "disabling leaves it acting";
  // Reach is measured between surfaces, limit included: y = 52 gives a gap of 40 and is destroyed,
  // y = 53 gives 41 and is spared. The overlapping rocket at y = 4 has a gap of -8 and counts as
  // inside.
  magnet->OnTick()->Event();
  for (size_t i = 0; i < rockets.size(); ++i)
    EXPECT_EQ(rockets[i]->IsDestroyed()->value(), cases[i].destroyed ? 1 : 0) << cases[i].name;
  EXPECT_EQ(unplaced->IsDestroyed()->value(), 0);
  EXPECT_EQ(other->IsDestroyed()->value(), 0);

  // Through the interface: another centre.
  void* face = nullptr;
  ASSERT_EQ(magnet->QueryInterface(IID_IGameMagnet, &face), S_OK);
  static_cast<IGameMagnet*>(face)->SetCenter(other);
  EXPECT_EQ(magnet->DamagingObject()->getValue(), other);
  ExpectNoBoxes();
}

}  // namespace
