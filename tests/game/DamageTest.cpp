// Damage carried to ships: the kinds' rules on shield, armour and durability, the defence
// factor and the splash around the hit object, damage over time, copies and pools. Ships
// are placed on bare render units by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameFixture.h"
#include "core/ClassManager.h"
#include "core/EngineObject.h"
#include "game/Damage.h"
#include "game/Detectors.h"
#include "game/GameObject.h"
#include "game/GameParams.h"
#include "game/ObjManagers.h"
#include "game/ObjectEffects.h"
#include "scene/BaseRenderUnit.h"

namespace {

// Checks damage effects end to end: a case sets a ship's shield, armour, durability and
// temperature, fires an effect through its enable event with the hit object as event data, and
// reads the four values back. The kind tables run on fresh ships, and the later tests cover damage
// over time, splash around the hit object, copying and pooling. Effects normally live in the hit
// ship's effect list and mark themselves deleted once applied, while their removal waits for a
// later frame. Message boxes caught by the fixture's sink are the error channel, so a test either
// expects none or checks the ones it provoked.
struct Values {
  float shield, armor, durability, temperature;
};

struct KindCase {
  const char* what;
  Values before;
  float damage, shieldDamage, armorDamage, temperatureEnemy;
  Values after;
};

class DamageTest : public GameTest {
 protected:
  // The ships refer to the units made by Unit, so they are destroyed first and the units freed
  // after them. The destroy queue is then processed before the base fixture closes down.
  void TearDown() override {
    DestroyGlobalObjects();
    for (TBaseRenderUnit* u : units_) u->Free();
    EODestroyManager().Process();
    GameTest::TearDown();
  }
  // Gives a unit that is no more than a position and a radius, which is what the splash measures
  // between. The fixture keeps the pointer in units_ and frees it in TearDown, so callers must not
  // free it.
  TBaseRenderUnit* Unit(D3DVECTOR at, float radius) {
    auto* u = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(nullptr);
    u->SetPosition(at);
    u->SmartTransform(nullptr);
    u->SetRadius(radius);
    units_.push_back(u);
    return u;
  }
  // A registered ship (radius 10) at x on the x axis with full defence and the values.
  TGameObject* Ship(const std::string& name, float x = 0, Values v = {0, 0, 1000, 0}) {
    auto* o = new TGameObject(name, GameObjectsList);
    // Class 2 is the one that damage applies to here; the splash test sets 3 on one target and
    // expects it to lose nothing.
    o->SOClass()->setValue(2);
    o->SetBRUHex(Unit({x, 0, 0}, 10));
    o->IsTargeted()->Activate();
    // The factor is a percentage of the damage let through, not of the damage held off: at 100 a
    // hit of 40 costs 40, at 50 it costs 20.
    Set(o, "defencefactor", 100);
    Set(o, "shield", v.shield);
    Set(o, "armor", v.armor);
    Set(o, "durability", v.durability);
    Set(o, "temperature", v.temperature);
    return o;
  }
  static void Set(TGameObject* o, const char* param, float v) { o->Params()->Param(param)->Cur()->setValue(v); }
  static float Get(TGameObject* o, const char* param) { return o->Params()->Param(param)->Cur()->value(); }
  static Values Now(TGameObject* o) {
    return {Get(o, "shield"), Get(o, "armor"), Get(o, "durability"), Get(o, "temperature")};
  }
  // A damage of that registered kind in the list, with the values.
  static TDamageEffect* Make(const std::string& kind, TBaseGameObject* list, float damage, float shieldDamage = 0,
                             float armorDamage = 0, float temperatureEnemy = 0) {
    // The kind is created by name through the class registry, so the tests also prove that it is
    // registered. These checks are EXPECTs because a fatal ASSERT cannot be used in a function
    // that returns a value; a failure yields null instead, which RunKindTable checks for.
    const TClassRef* cls = ClassManager().FindClassSoft(kind);
    EXPECT_NE(cls, nullptr) << kind << " is registered";
    auto* d = cls ? dynamic_cast<TDamageEffect*>(cls->Create("dmg", list)) : nullptr;
    EXPECT_NE(d, nullptr) << kind;
    if (!d) return nullptr;
    d->Damage()->setValue(damage);
    d->ShieldDamage()->setValue(shieldDamage);
    d->ArmorDamage()->setValue(armorDamage);
    d->TemperatureEnemy()->setValue(temperatureEnemy);
    return d;
  }
  // The hit object has to be in the event data before the event fires, since that is where the
  // damage finds it. Null is allowed and stands for a damage that hit nothing.
  static void Enable(TGameObjectEffect* e, TEngineObject* hit) {
    e->OnEnable()->SetEventData(hit);
    e->OnEnable()->Event();
  }
  // Each case on a fresh ship: the damage of that kind enabled with the ship hit.
  void RunKindTable(const char* kind, const std::vector<KindCase>& cases) {
    // Numbers the ships so that the cases of one table do not share a name. The count starts again
    // at s0 with each table.
    int n = 0;
    for (const KindCase& c : cases) {
      SCOPED_TRACE(std::string(kind) + ": " + c.what);
      TGameObject* s = Ship("s" + std::to_string(n++), 0, c.before);
      TDamageEffect* d = Make(kind, s->Effects(), c.damage, c.shieldDamage, c.armorDamage, c.temperatureEnemy);
      ASSERT_NE(d, nullptr);
      Enable(d, s);
      const Values v = Now(s);
      EXPECT_FLOAT_EQ(v.shield, c.after.shield);
      EXPECT_FLOAT_EQ(v.armor, c.after.armor);
      EXPECT_FLOAT_EQ(v.durability, c.after.durability);
      EXPECT_FLOAT_EQ(v.temperature, c.after.temperature);
      // The effect can still be asked after it has deleted itself, because no frame has run since
      // and deleted objects are only cleared away then.
      EXPECT_TRUE(d->IsDeleted()) << "applied once, then gone";
    }
  }
  template <class T>
  static T* FindEffect(TGameObject* ship) {
    // A deleted effect may stay among the children until the next frame, so it is skipped;
    // otherwise an effect that has ended would pass for a running one.
    for (TBaseGameObject* e : ship->Effects()->Children())
      if (auto* t = dynamic_cast<T*>(e); t && !t->IsDeleted()) return t;
    return nullptr;
  }
  // Adds one failure per caught box with its text, so an unexpected error shows its message and
  // not just a count.
  void ExpectNoBoxes() {
    for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
  }
  std::vector<TBaseRenderUnit*> units_;
};


using DamageKinds = DamageTest;

// The three kinds share one rule. Shield above 0 takes the shield damage; once it is at 0 the
// armour is next, and only with the armour at 0 does durability take the plain damage. Nothing
// left over from one layer is passed to the next: 15 shield damage on a shield of 10 costs
// durability 7, the plain damage, and not 7 + 5. Temperature rises in every case that has some.
TEST_F(DamageKinds, TheBaseRuleHitsLayerByLayerWithoutSurplus) {
  const std::vector<KindCase> cases = {
      {"shield takes it all", {20, 30, 100, 5}, 7, 5, 3, 2, {15, 30, 100, 7}},
      {"the last shield goes, armour and durability still hit", {10, 30, 100, 0}, 7, 10, 3, 0, {0, 27, 100, 0}},
      // The shield would go to -5: the parameter keeps it at its lower bound, 0. Armour at
      // 0 is not "above 0", so it is not touched, and durability is hit.
      {"shield 10, 15 shield damage, no armour", {10, 0, 100, 0}, 7, 15, 3, 0, {0, 0, 93, 0}},
      {"no shield: armour only while it lasts", {0, 2, 100, 0}, 7, 5, 3, 0, {0, 0, 93, 0}},
      {"armour left stops durability", {0, 10, 100, 1}, 7, 5, 3, 4, {0, 7, 100, 5}},
  };
  for (const char* kind : {"TDamageEffect", "TDamageRocket", "TDamageDark"})
    RunKindTable(kind, cases);
  ExpectNoBoxes();
}

// Here the plain damage reaches durability whatever the shield does, and the part of the shield
// damage that the shield could not absorb is added. Shield 10 against 15 leaves 5, so durability
// goes 100 - 5 - 5 = 90; with no shield the whole 15 comes through and it ends at 80. Heat depends
// on the shield being at 0 after the hit, so an exact 15 against 15 heats although there is no
// surplus.
TEST_F(DamageKinds, EnergyGoesThroughTheShieldIntoDurability) {
  const std::vector<KindCase> cases = {
      {"shield 10, 15 shield damage, 5 damage", {10, 30, 100, 0}, 5, 15, 9, 4, {0, 30, 90, 4}},
      {"the shield holds: no heat", {20, 30, 100, 0}, 5, 15, 9, 4, {5, 30, 95, 0}},
      {"exactly the shield: no surplus, heat", {15, 30, 100, 1}, 5, 15, 9, 4, {0, 30, 95, 5}},
      {"no shield", {0, 30, 100, 0}, 5, 15, 9, 4, {0, 30, 80, 4}},
  };
  RunKindTable("TDamageEnergy", cases);
  ExpectNoBoxes();
}

// The mirror of the energy rule with armour as the layer: armour 10 against 15 lets 5 through,
// giving 100 - 5 - 5 = 90. The shield is left at 30 throughout, and heat is added even when the
// armour holds.
TEST_F(DamageKinds, KineticGoesThroughTheArmourIntoDurabilityAndAlwaysHeats) {
  const std::vector<KindCase> cases = {
      {"armour 10, 15 armour damage, 5 damage", {30, 10, 100, 0}, 5, 9, 15, 4, {30, 0, 90, 4}},
      {"the armour holds", {30, 20, 100, 0}, 5, 9, 15, 4, {30, 5, 95, 4}},
      {"no armour", {30, 0, 100, 1}, 5, 9, 15, 4, {30, 0, 80, 5}},
  };
  RunKindTable("TDamageKinetic", cases);
  ExpectNoBoxes();
}

TEST_F(DamageKinds, EmpTakesTheShieldOnly) {
  const std::vector<KindCase> cases = {
      {"shield 10, 15 shield damage", {10, 30, 100, 0}, 5, 15, 9, 4, {0, 30, 100, 0}},
      {"shield 20, 15 shield damage", {20, 30, 100, 0}, 5, 15, 9, 4, {5, 30, 100, 0}},
      {"no shield, no heat, no durability", {0, 30, 100, 0}, 5, 15, 9, 4, {0, 30, 100, 0}},
  };
  RunKindTable("TDamageEMP", cases);
  ExpectNoBoxes();
}

// A nano hit has two parts: a direct loss at once, and a TTimingDamage left in the ship's effect
// list that goes on hitting frame by frame. With a time of 0.45 s it is still running after three
// frames (0.3 s) and has ended after five (0.5 s), having taken 5 more. A time of 0 still gives
// one frame's worth, hence 89.
TEST_F(DamageKinds, NanoHitsNowAndThenEverySecondForItsTime) {
  struct Case {
    float shield, time;
    int frames;        // of 100 ms
    float durability;  // after them
    bool stillRunning;
  };
  // 10 now; then 10 a second, a frame's worth (1) per frame of 0.1 s, as plain damage: a
  // shield that is up takes it (with no shield damage, it takes nothing).
  const Case cases[] = {{0, 0, 1, 89, false},    {0, 0.45f, 3, 87, true}, {0, 0.45f, 5, 85, false},
                        {0, 0.45f, 8, 85, false}, {50, 0.45f, 8, 90, false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("shield " + std::to_string(c.shield) + ", time " + std::to_string(c.time) + ", frames " +
                 std::to_string(c.frames));
    TGameObject* s = Ship("nano" + std::to_string(n++), 0, {c.shield, 0, 100, 0});
    TDamageEffect* d = Make("TDamageNano", s->Effects(), 10, 20, 20);
    d->Time()->setValue(c.time);
    Enable(d, s);
    EXPECT_FLOAT_EQ(Get(s, "durability"), 90) << "the direct part ignores the shield";
    auto* timing = FindEffect<TTimingDamage>(s);
    ASSERT_NE(timing, nullptr);
    EXPECT_EQ(timing->Name().rfind("timingDmg", 0), 0u);
    // DmgType holds an index into the class registry, not a name, so it is resolved through At
    // before comparing.
    EXPECT_EQ(ClassManager().At(timing->DmgType()->value()), ClassManager().FindClassSoft("TDamageEffect"));
    EXPECT_FLOAT_EQ(timing->DmgPerSecond()->value(), 10);
    EXPECT_FLOAT_EQ(timing->Time()->value(), c.time);
    for (int i = 0; i < c.frames; ++i) Frame(100);
    EXPECT_NEAR(Get(s, "durability"), c.durability, 1e-3);
    timing = FindEffect<TTimingDamage>(s);
    EXPECT_EQ(timing != nullptr, c.stillRunning);
    if (timing) timing->Delete();
    // An empty frame clears away what has been deleted, including the timing effect deleted just
    // above; only then can the list count as empty.
    Frame(0);
    EXPECT_EQ(s->Effects()->Count(), 0) << "the frames' damages went as they hit";
  }
  ExpectNoBoxes();
}

// The index given is valid but names a class that is not a damage. The effect must end on its
// first frame despite its 10 seconds, and the second frame shows that the report is not repeated.
TEST_F(DamageKinds, ATimingDamageOfNoDamageClassIsRefusedAndEnds) {
  TGameObject* s = Ship("s");
  auto* timing = new TTimingDamage("t", s->Effects());
  timing->DmgType()->setValue(ClassManager().IndexOf(ClassManager().FindClassSoft("TGameObject")));
  timing->Time()->setValue(10);
  timing->OnEnable()->Event();
  Frame(100);
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_NE(sink_.boxes[0].text.find("dmgType"), std::string::npos) << sink_.boxes[0].text;
  EXPECT_EQ(FindEffect<TTimingDamage>(s), nullptr) << "it ended";
  EXPECT_EQ(s->Effects()->Count(), 0) << "nothing made stays behind";
  Frame(100);
  EXPECT_EQ(sink_.boxes.size(), 1u);
}

// Enabling takes 30 from both the current value and the maximum of the engine parameter: 80
// becomes 50 and 100 becomes 70. Each way of ending must restore exactly 80 and 100. A second
// return would leave the maximum at 130, and so would a return for an effect that was never
// enabled and took nothing.
TEST_F(DamageKinds, GravityTakesEnginePowerForItsTimeAndGivesItBackOnce) {
  enum End { kRunsOut, kDeletedEarly, kDisabledThenDeleted, kNeverEnabled };
  const End ends[] = {kRunsOut, kDeletedEarly, kDisabledThenDeleted, kNeverEnabled};
  int n = 0;
  for (End end : ends) {
    SCOPED_TRACE(int(end));
    TGameObject* s = Ship("grav" + std::to_string(n++), 0, {50, 50, 100, 0});
    TGameObjectParam* engine = s->Params()->Param("p_engine");
    engine->Max()->setValue(100);
    engine->Cur()->setValue(80);
    TTimingGravDamage* timing = nullptr;
    if (end == kNeverEnabled) {
      timing = new TTimingGravDamage("g", s->Effects());
      timing->SpeedDmg()->setValue(30);
    } else {
      TDamageEffect* d = Make("TDamageGravity", s->Effects(), 10, 10, 10);
      d->SpeedDamage()->setValue(30);
      d->Time()->setValue(0.25f);
      Enable(d, s);
      EXPECT_EQ(Now(s).durability, 100) << "no direct loss";
      EXPECT_EQ(Now(s).shield, 50);
      for (TBaseGameObject* e : s->Effects()->Children())
        if (auto* t = dynamic_cast<TTimingGravDamage*>(e)) timing = t;
      ASSERT_NE(timing, nullptr);
      EXPECT_EQ(timing->Name().rfind("dmg_dmg", 0), 0u) << timing->Name();
      EXPECT_FLOAT_EQ(engine->Cur()->value(), 50);
      EXPECT_FLOAT_EQ(engine->Max()->value(), 70);
    }
    switch (end) {
      case kRunsOut:
        // The time is 0.25 s, so the effect survives two frames (0.2 s) and ends on the third (0.3
        // s).
        for (int i = 0; i < 2; ++i) Frame(100);
        EXPECT_NE(FindEffect<TTimingGravDamage>(s), nullptr);
        Frame(100);
        EXPECT_EQ(FindEffect<TTimingGravDamage>(s), nullptr);
        break;
      case kDisabledThenDeleted:
        // Disabling already gives the power back, so the deletion that follows must not do it
        // again.
        timing->OnDisable()->Event();
        EXPECT_FLOAT_EQ(engine->Cur()->value(), 80);
        [[fallthrough]];
      case kDeletedEarly:
      case kNeverEnabled:
        timing->Delete();
        break;
    }
    // After running out, a frame has already passed and the effect may have been destroyed, so the
    // pointer is only used where the test deleted it itself.
    if (end != kRunsOut) {
      EXPECT_TRUE(timing->IsDeleted());
    }
    EXPECT_FLOAT_EQ(engine->Cur()->value(), 80);
    EXPECT_FLOAT_EQ(engine->Max()->value(), 100);
    Frame(0);
  }
  ExpectNoBoxes();
}

// The falloff is 1 - (gap / splash)², with the gap measured between the sphere surfaces and not
// below 0. Both radii are 10, so a target stands at 20 + gap. Half way out that is 1 - 0.25 =
// 0.75, and with half defence the loss is 40 * 0.75 * 0.5 = 15.
TEST_F(DamageTest, EachSplashTargetGetsTheConfiguredValuesByItsFalloffAndDefence) {
  // The hit ship at 0 and targets along x; the gap between spheres is what counts.
  struct Target {
    const char* name;
    float gap, defence, indestructable;
    int soClass;
    float expected;  // durability lost
  };
  const float damage = 40, splash = 100;
  const Target targets[] = {
      {"touching", 0, 100, 0, 2, 40},
      {"half way, half defence", 50, 50, 0, 2, 40 * 0.75f * 0.5f},
      {"at the radius", 100, 100, 0, 2, 0},
      // Scaled in place, every target after the one at the radius would get nothing.
      {"after the one at the radius", 60, 100, 0, 2, 40 * 0.64f},
      {"overlapping counts as touching", -15, 100, 0, 2, 40},
      {"beyond the radius", 120, 100, 0, 2, 0},
      {"indestructable", 10, 100, 1, 2, 0},
      {"no ship class", 10, 100, 0, 3, 0},
  };
  TGameObject* hit = Ship("hit", 0);
  // The hit ship's own defence must not leak into the splash: it loses 20 itself while the
  // touching target still loses the configured 40. Its Indestructable of 0.5 does not protect it,
  // unlike the 1 on one of the targets.
  Set(hit, "defencefactor", 50);
  hit->Indestructable()->setValue(0.5f);
  std::vector<TGameObject*> ships;
  for (const Target& t : targets) {
    TGameObject* s = Ship(t.name, 20 + t.gap);
    Set(s, "defencefactor", t.defence);
    s->Indestructable()->setValue(t.indestructable);
    s->SOClass()->setValue(t.soClass);
    ships.push_back(s);
  }
  TGameObject* unplaced = Ship("unplaced", 30);
  // Without a render unit the ship has no position to measure a gap from, so the splash must pass
  // it by.
  unplaced->SetBRUHex(nullptr);

  auto* attacker = Ship("attacker", 5000);
  // The counter sits in the attacker's event, so it counts the hits reported to the initiator, not
  // those on its own hull.
  LuaMachine->RunCommand("damaged = 0");
  attacker->OnDamage()->SetCode("damaged = damaged + 1");
  TDamageEffect* d = Make("TDamageEffect", hit->Effects(), damage, 30, 20);
  d->Splash()->setValue(splash);
  d->InitiatorLink()->setValue(attacker);
  Enable(d, hit);

  EXPECT_FLOAT_EQ(Get(hit, "durability"), 1000 - damage * 0.5f) << "the direct hit by its own defence";
  for (size_t i = 0; i < ships.size(); ++i) {
    SCOPED_TRACE(targets[i].name);
    EXPECT_FLOAT_EQ(Get(ships[i], "durability"), 1000 - targets[i].expected);
  }
  EXPECT_FLOAT_EQ(Get(unplaced, "durability"), 1000);
  EXPECT_FLOAT_EQ(Get(attacker, "durability"), 1000) << "far away";
  // The hit ship and the six that were within the radius (the one at it with nothing).
  EXPECT_EQ(Lua("damaged"), "6");
  EXPECT_TRUE(d->IsDeleted());
  ExpectNoBoxes();
}

// The gap is 50 of 100, so the factor is 0.75: the near shield loses 40 * 0.75 = 30 and the bare
// armour 20 * 0.75 = 15. The second damage leaves the splash unset and so changes the hit ship
// alone.
TEST_F(DamageTest, ShieldAndArmourDamageScaleLikeDamageAndSplashZeroHitsOnlyTheHitObject) {
  TGameObject* hit = Ship("hit", 0, {100, 100, 100, 0});
  TGameObject* near = Ship("near", 20 + 50, {100, 100, 100, 0});
  TGameObject* armoured = Ship("armoured", 20 + 50, {0, 100, 100, 0});
  TDamageEffect* d = Make("TDamageEffect", hit->Effects(), 8, 40, 20);
  d->Splash()->setValue(100);
  Enable(d, hit);
  EXPECT_FLOAT_EQ(Get(hit, "shield"), 60);
  EXPECT_FLOAT_EQ(Get(near, "shield"), 70);
  EXPECT_FLOAT_EQ(Get(armoured, "armor"), 85);

  TDamageEffect* single = Make("TDamageEffect", hit->Effects(), 8, 40, 20);
  Enable(single, hit);
  EXPECT_FLOAT_EQ(Get(hit, "shield"), 20);
  EXPECT_FLOAT_EQ(Get(near, "shield"), 70) << "no splash radius, no splash";
  ExpectNoBoxes();
}

// The hit object has no render unit, so the range measurement fails. The ship nearby would be well
// within the radius, which makes its full durability proof that the splash was given up.
TEST_F(DamageTest, OnlyAShipOfExactlyTheShipClassIsHitDirectly) {
  TGameObject* near = Ship("near", 20);
  // A plain effect list as the hit object: no defence to scale by, nothing to hit.
  auto* other = new TGameObjectEffectList("thing", GameObjectsList);
  TDamageEffect* d = Make("TDamageEffect", other, 10, 0, 0);
  d->Splash()->setValue(100);
  Enable(d, other);
  EXPECT_FLOAT_EQ(d->Damage()->value(), 10) << "not scaled by a defence it has not got";
  EXPECT_FLOAT_EQ(Get(near, "durability"), 1000) << "an unplaced hit object measures no splash";
  ASSERT_EQ(sink_.boxes.size(), 1u) << "the failed measure is reported once";
  EXPECT_EQ(sink_.boxes[0].text, "GetHexRange error: AV");
}

TEST_F(DamageTest, ADamageWithNothingHitIsReportedAndGoesBackToItsPool) {
  ObjManagersManager()->createStandartManagers();
  TDynamicObjManager* pool = ObjManagersManager()->StandardManager("TDamageEffect");
  ASSERT_NE(pool, nullptr);
  auto* d = dynamic_cast<TDamageEffect*>(pool->getObject());
  ASSERT_NE(d, nullptr);
  d->reinit("dmg_", GameObjectsList);
  const int inUse = pool->InUse();
  Enable(d, nullptr);
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text, "w4575yfgtyfr");
  EXPECT_TRUE(d->IsDeleted());
  // Deleting does not return the object by itself; the pool's count drops when the next frame
  // clears it away.
  Frame(0);
  EXPECT_EQ(pool->InUse(), inUse - 1);
}

// Each number is different, so two fields swapped in the copy would show up in the comparison. The
// ninth value is the damaging object, checked apart from the eight floats.
TEST_F(DamageTest, CopiesCarryTheNineValuesOnlyAndFreshCopiesComeFromTheDamagePool) {
  ObjManagersManager()->createStandartManagers();
  TGameObject* s = Ship("s");
  TDamageEffect* from = Make("TDamageNano", s->Effects(), 1, 4, 5);
  from->Splash()->setValue(2);
  from->Time()->setValue(3);
  from->SpeedDamage()->setValue(6);
  from->TemperatureEnemy()->setValue(7);
  from->TemperatureSelf()->setValue(8);
  from->DamagingObject()->setValue(s);
  from->Initiator()->setValue("someone");

  auto* to = dynamic_cast<TDamageEffect*>(from->GetPool()->getObject());
  ASSERT_NE(to, nullptr);
  // The cast above would also accept a derived kind, so the exact type is compared.
  EXPECT_EQ(typeid(*to), typeid(TDamageEffect)) << "any kind's fresh copies are plain damage";
  to->reinit("dmg_", s->Effects());
  from->copyTo(to);
  void* face = nullptr;
  ASSERT_EQ(to->QueryInterface(IID_IGameDamage, &face), S_OK);
  auto* got = static_cast<IGameDamage*>(face);
  EXPECT_EQ(got->GetDamagingObject(), static_cast<TEngineObject*>(s));
  const std::vector<float> values = {got->GetDamage(),       got->GetSplash(),         got->GetTime(),
                                     got->GetShieldDamage(), got->GetArmorDamage(),    got->GetSpeedDamage(),
                                     got->GetTemperatureEnemy(), got->GetTemperatureSelf()};
  EXPECT_EQ(values, (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(to->Initiator()->value(), "") << "nothing else is copied";

  // A pooled one forgets what it hit when it goes, and starts its next life at zero.
  to->Delete();
  EXPECT_EQ(to->DamagingObject()->getValue(), nullptr);
  Frame(0);
  auto* again = dynamic_cast<TDamageEffect*>(from->GetPool()->getObject());
  // The pool must hand out the very same object, or the zeros below would say nothing about what
  // reinit clears.
  ASSERT_EQ(again, to);
  again->reinit("dmg_", s->Effects());
  EXPECT_EQ(again->Damage()->value(), 0);
  EXPECT_EQ(again->TemperatureSelf()->value(), 0);
  EXPECT_FALSE(again->OnTick()->IsActive());

  // Into anything without the damage face nothing is written, and it is said.
  auto* list = new TGameObjectEffectList("notDamage", s);
  from->copyTo(list);
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_NE(sink_.boxes[0].text.find("no damage effect"), std::string::npos);
}

// Damages taken from the pool link themselves to ships, and a link not released would make the
// subscriber lists grow with every hit. Comparing list sizes over 50 further frames of 20 hits
// catches that.
TEST_F(DamageTest, PooledHitsFrameAfterFrameLeaveTheShipsSubscriberListsAsTheyWere) {
  ObjManagersManager()->createStandartManagers();
  TDynamicObjManager* pool = ObjManagersManager()->StandardManager("TDamageEffect");
  // The shields are far too large for these hits to use up, so both ships stay alive and unchanged
  // for the whole run.
  TGameObject* hit = Ship("hit", 0, {1e9f, 0, 1000, 0});
  TGameObject* near = Ship("near", 40, {1e9f, 0, 1000, 0});
  // An ASSERT in here leaves only this lambda, so after a failure the outer loop still goes on to
  // the next frame.
  auto frame = [&] {
    for (int i = 0; i < 20; ++i) {
      auto* d = dynamic_cast<TDamageEffect*>(pool->getObject());
      ASSERT_NE(d, nullptr);
      d->reinit("dmg_", hit->Effects());
      d->ShieldDamage()->setValue(1);
      d->Splash()->setValue(100);
      Enable(d, hit);
    }
    Frame(0);
  };
  // The first round lets the pool and the lists reach their working size; the sizes are taken
  // after it, so that the warm-up does not count as growth.
  frame();
  const size_t hitLinks = hit->Subscribers().size(), nearLinks = near->Subscribers().size();
  for (int i = 0; i < 50; ++i) frame();
  // Every hit links the records to the ships and lets go again.
  EXPECT_LE(hit->Subscribers().size(), hitLinks);
  EXPECT_LE(near->Subscribers().size(), nearLinks);
  ExpectNoBoxes();
}

}  // namespace
