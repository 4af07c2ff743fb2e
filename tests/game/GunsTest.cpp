// Guns fire one projectile per barrel whenever their item is charged and reloaded; shot
// definitions say what the projectile is, how long it waits and what damage it carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "GameFixture.h"
#include "core/EngineMath.h"
#include "core/ObjectIds.h"
#include "core/Statistics.h"
#include "game/Bullet.h"
#include "game/GameObject.h"
#include "game/GameParams.h"
#include "game/Guns.h"
#include "game/Item.h"
#include "game/ObjectEffects.h"
#include "game/Rocket.h"
#include "game/Triggers.h"
#include "game/TurretAIModel.h"
#include "mission/GameStatistics.h"
#include "mission/Player.h"
#include "physics/BaseAIUnit.h"
#include "platform/win/text.h"
#include "scene/BaseRenderUnit.h"
#include "scene/EngineClass.h"

namespace {

// Draws whole numbers as told and records each range asked for.
class ScriptedRandom : public IMathRandom {
 public:
  double Real() override { return 0.5; }
  int32_t Whole(int32_t n) override {
    asked.push_back(n);
    return n > 0 ? std::min(next, n - 1) : 0;
  }
  std::vector<int32_t> asked;
  int32_t next = 0;
};

class GunsTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    ObjManagersManager()->createStandartManagers();
    TEngine = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
    for (const char* m : {"general_missile", "missile"}) new TGameMesh(m, FindGameObject("mesh"));
    // Template handles as the fx table gives them; one name that would break out of a
    // Lua string if it were spliced into an expression.
    LuaMachine->RunCommand(
        "fx = { shot = { hex = 11 }, burst = { hex = 12 }, muzzle = { hex = 13 }, mark = { hex = 14 }, "
        "[\"odd'] name\"] = { hex = 15 } }");
    LuaMachine->RunCommand("engine_PhCommand = function() end");
  }
  void TearDown() override {
    SetMathRandom(nullptr);
    DestroyGlobalObjects();
    DestroyObjManagersManager();
    TEngine->Free();
    TEngine = nullptr;
    for (TBaseRenderUnit* u : units_) u->Free();
    EODestroyManager().Process();
    GameTest::TearDown();
  }

  TBaseRenderUnit* Unit(D3DVECTOR at, float radius = 10) {
    auto* u = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(nullptr);
    u->SetPosition(at);
    u->SmartTransform(nullptr);
    u->SetRadius(radius);
    units_.push_back(u);
    return u;
  }
  TGameObject* Ship(const std::string& name, float x) {
    auto* o = new TGameObject(name, GameObjectsList);
    o->SOClass()->setValue(2);
    o->SetBRUHex(Unit({x, 0, 0}));
    o->Params()->Param("damagefactor")->Cur()->setValue(100);
    o->Params()->Param("defencefactor")->Cur()->setValue(100);
    o->Params()->Param("durability")->Cur()->setValue(1000);
    return o;
  }

  struct Rig {
    TGameObject* ship;
    TGameItem* item;
    TGameObjectGunEffect* gun;
    TGameObjectShotEffect* shot;
    TDamageEffect* damage;
  };
  // A ship at the origin with a gun item (charge 10, −1 a shot; reloaded) whose gun
  // fires bullets with one damage prototype; the definitions are created at the next
  // frame.
  Rig MakeRig(const char* bulletType = "TGameObjectBullet", const std::string& gunClass = "TGameObjectGunEffect") {
    Rig r{};
    r.ship = Ship("shooter", 0);
    r.item = new TGameItem("gun_item", ItemsList);
    r.item->Mesh()->setValue("test_gun");
    r.item->ParentShip()->setValue(r.ship);
    r.item->SetBRUHex(Unit({0, 0, 5}, 1));
    r.item->Charge()->Max()->setValue(100);
    r.item->Charge()->Cur()->setValue(10);
    r.item->Charge()->Speed()->setValue(-1);
    r.item->Reloading()->Max()->setValue(1);
    r.item->Reloading()->Cur()->setValue(1);
    r.item->BulletType()->setValue(2);
    r.item->Range()->setValue(1234);
    r.gun = gunClass == "TGameObjectTurretEffect" ? new TGameObjectTurretEffect("gun", r.item->Effects())
                                                  : new TGameObjectGunEffect("gun", r.item->Effects());
    r.shot = AddShot(r.gun, "shot", bulletType);
    r.damage = new TDamageEffect("dmg", r.shot->ShotEffects());
    r.damage->SetDamage(10);
    r.damage->SetShieldDamage(4);
    r.damage->SetArmorDamage(2);
    r.damage->SetTemperatureSelf(3);
    Frame(0);
    return r;
  }
  TGameObjectShotEffect* AddShot(TGameObjectGunEffect* gun, const char* name, const char* bulletType) {
    auto* shot = new TGameObjectShotEffect(name, gun->Shots());
    shot->MainFx()->setValue("shot");
    shot->EndFx()->setValue("burst");
    shot->StartFx()->setValue("muzzle");
    shot->DefectFx()->setValue("mark");
    shot->HelperId()->setValue("muzzle");
    shot->Lifetime()->setValue(2);
    shot->BulletType()->setValue(bulletType);
    return shot;
  }
  // Enabling fires at once when charged and reloaded.
  void Fire(Rig& r, TEngineObject* target) {
    r.gun->OnEnable()->SetEventData(target);
    r.gun->OnEnable()->Event();
  }

  // Every live projectile of the class, oldest identifier first: the ones a gun fired got
  // their identifiers when they were named.
  template <class T>
  std::vector<T*> Live() {
    auto* probe = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(nullptr);
    const uint32_t top = probe->ObjectId();
    probe->Free();
    std::vector<T*> found;
    for (uint32_t id = 1; id < top; ++id)
      if (auto* p = FindById<T>(id); p && !p->IsDeleted()) found.push_back(p);
    return found;
  }
  // Live helpers of that name (named <name>_<id>) anywhere below the root.
  static int Helpers(TBaseRenderUnit* unit, const std::string& name) {
    int n = 0;
    if (const auto* children = unit->Children())
      for (TBaseRenderUnit* c : *children) {
        if (!c || c->_Is(BRU_KILLED)) continue;
        if (c->GetName().rfind(name + "_", 0) == 0) ++n;
        n += Helpers(c, name);
      }
    return n;
  }
  int RootHelpers(const char* name) { return Helpers(TEngine, name); }
  void ExpectNoBoxes() {
    for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
  }

  std::vector<TBaseRenderUnit*> units_;
};

// Charge counts in whole shots; reloading must be exactly full; the ship's weapon speed
// sets how fast it refills.
TEST_F(GunsTest, ChargeReloadingAndWeaponSpeedDecideEachShot) {
  struct Case {
    float charge, reloadCur, speedFactor;
    int shots;
    float chargeAfter, reloadAfter, reloadSpeed;
  };
  const Case cases[] = {
      {0.4f, 1, 100, 0, 0.4f, 1, 1},    // rounds to 0: no ammunition
      {0.6f, 1, 100, 1, 0, 0, 1},       // rounds to 1: a shot, then round(0.6 − 1)
      {5, 0.999f, 100, 0, 5, 0.999f, 1},  // still reloading
      {5, 1, 50, 1, 4, 0, 0.5f},        // half the weapon speed: half the refill
      {5, 1, 0, 1, 4, 0, 0},            // none: reloading stops
  };
  const int counted = Statistics().gameBulletCounter.value;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "charge " << c.charge << " reload " << c.reloadCur << " factor " << c.speedFactor);
    Rig r = MakeRig();
    TGameObject* target = Ship("target", 500);
    r.item->Charge()->Cur()->setValue(c.charge);
    r.item->Reloading()->Cur()->setValue(c.reloadCur);
    r.ship->findChild("weapon_speed_factor")->stringUpdate(std::to_string(c.speedFactor));
    const size_t before = Live<TGameObjectBullet>().size();
    Fire(r, target);
    EXPECT_EQ(Live<TGameObjectBullet>().size() - before, size_t(c.shots));
    EXPECT_FLOAT_EQ(r.item->Charge()->Cur()->value(), c.chargeAfter);
    EXPECT_FLOAT_EQ(r.item->Reloading()->Cur()->value(), c.reloadAfter);
    EXPECT_FLOAT_EQ(r.item->Reloading()->Speed()->value(), c.reloadSpeed);
    ExpectNoBoxes();
    for (TGameObjectBullet* b : Live<TGameObjectBullet>()) b->Delete();
    r.item->Delete();
    r.ship->Delete();
    target->Delete();
    Frame(0);
  }
  EXPECT_EQ(Statistics().gameBulletCounter.value, counted);
}

// Delay = a draw in 1/100000 s below (max − min) + the barrel's delay + min; a second
// barrel adds its own delay; a range of no length draws nothing.
TEST_F(GunsTest, TheFiringDelayComesFromTheSharedSourceAndTheBarrel) {
  struct Case {
    float min, max;
    bool secondBarrel;
    std::vector<int32_t> asked;
    std::vector<float> delays;
  };
  const Case cases[] = {
      {0.1f, 0.3f, false, {20000}, {0.1f + 0.07f + 0.00007f}},
      {0.2f, 0.2f, false, {}, {0.2f + 0.07f}},                // no range: no draw
      {0.3f, 0.1f, false, {}, {0.3f + 0.07f}},                // reversed: no draw
      {0.1f, 0.3f, true, {20000, 20000}, {0.17007f, 0.1f + 0.5f + 0.00007f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << (c.secondBarrel ? " two barrels" : ""));
    ScriptedRandom random;
    random.next = 7;
    SetMathRandom(&random);
    Rig r = MakeRig();
    TGameObject* target = Ship("target", 500);
    r.shot->ShotMinDelay()->setValue(c.min);
    r.shot->ShotMaxDelay()->setValue(c.max);
    r.gun->OneBarrelDelay()->setValue(0.07f);
    r.gun->TwoBarrelDelay()->setValue(0.5f);
    if (c.secondBarrel) (new TGameObjectFreeLink("hex2", r.item))->setValue(Unit({2, 0, 5}, 1));
    Fire(r, target);
    std::vector<TGameObjectBullet*> fired = Live<TGameObjectBullet>();
    ASSERT_EQ(fired.size(), c.delays.size());
    EXPECT_EQ(random.asked, c.asked);
    for (size_t i = 0; i < fired.size(); ++i) {
      EXPECT_NEAR(fired[i]->SpawnDelay()->value(), c.delays[i], 1e-6f) << i;
      EXPECT_EQ(fired[i]->GunId()->getValue(),
                i == 0 ? static_cast<TEngineObject*>(r.item->GetBRU()) : r.item->Hex2()->getValue());
    }
    ExpectNoBoxes();
    for (TGameObjectBullet* b : fired) b->Delete();
    r.item->Delete();
    r.ship->Delete();
    target->Delete();
    Frame(0);
    SetMathRandom(nullptr);
  }
}

// The same seed gives the same delays: the gun draws from the one shared source.
TEST_F(GunsTest, TheSameSeedGivesTheSameDelays) {
  Rig r = MakeRig();
  TGameObject* target = Ship("target", 500);
  r.shot->ShotMaxDelay()->setValue(0.5f);
  r.item->Reloading()->Cur()->setValue(0);
  Fire(r, target);
  std::vector<float> runs[2];
  for (auto& run : runs) {
    SeedMathRandom(1234);
    for (int i = 0; i < 5; ++i) {
      r.item->Reloading()->Cur()->setValue(1);
      r.gun->OnTick()->Event();
      for (TGameObjectBullet* b : Live<TGameObjectBullet>()) {
        run.push_back(b->SpawnDelay()->value());
        b->Delete();
      }
    }
    Frame(0);
  }
  ASSERT_EQ(runs[0].size(), 5u);
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_NE(std::count(runs[0].begin(), runs[0].end(), runs[0][0]), 5) << "the delays vary";
}

// Each projectile carries a fresh copy of the damage prototype, scaled by the ship's
// damage factor and named after it; the shot heats the ship.
TEST_F(GunsTest, EachProjectileCarriesAFreshDamageCopyScaledByTheShipsFactor) {
  for (float factor : {100.0f, 50.0f, 0.0f}) {
    SCOPED_TRACE(factor);
    Rig r = MakeRig();
    TGameObject* target = Ship("target", 500);
    r.ship->Params()->Param("damagefactor")->Cur()->setValue(factor);
    const float heat = r.ship->Params()->Param("temperature")->Cur()->value();
    Fire(r, target);
    std::vector<TGameObjectBullet*> fired = Live<TGameObjectBullet>();
    ASSERT_EQ(fired.size(), 1u);
    TGameObjectBullet* b = fired[0];
    ASSERT_EQ(b->Effects()->Count(), 1);
    auto* d = dynamic_cast<TDamageEffect*>(b->Effects()->Children()[0]);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(d, r.damage);
    EXPECT_EQ(d->Name().rfind("dmg_", 0), 0u) << d->Name();
    EXPECT_FLOAT_EQ(d->GetDamage(), 10 * factor / 100);
    EXPECT_FLOAT_EQ(d->GetShieldDamage(), 4 * factor / 100);
    EXPECT_FLOAT_EQ(d->GetArmorDamage(), 2 * factor / 100);
    EXPECT_EQ(d->Initiator()->value(), "shooter");
    EXPECT_EQ(d->InitiatorLink()->getValue(), static_cast<TEngineObject*>(r.ship));
    EXPECT_FLOAT_EQ(r.ship->Params()->Param("temperature")->Cur()->value(), heat + 3);
    EXPECT_FLOAT_EQ(r.damage->GetDamage(), 10) << "the prototype stays as it was";
    // What the definition gives the projectile.
    EXPECT_EQ(b->MainFxLink()->value(), 11);
    EXPECT_EQ(b->StartFxLink()->value(), 13);
    EXPECT_EQ(b->DefectFxLink()->value(), 14);
    EXPECT_EQ(b->HelperId()->value(), "muzzle");
    EXPECT_FLOAT_EQ(b->Lifetime()->value(), 2);
    EXPECT_EQ(b->Spawner()->getValue(), static_cast<TEngineObject*>(r.ship));
    EXPECT_EQ(b->CurTarget()->getValue(), static_cast<TEngineObject*>(r.shot->TargetHelper()));
    EXPECT_EQ(b->Parent(), nullptr);
    EXPECT_EQ(b->Name().rfind("bullet_", 0), 0u);
    ExpectNoBoxes();
    b->Delete();
    r.item->Delete();
    r.ship->Delete();
    target->Delete();
    Frame(0);
  }
}

// The aim helper goes to the lead point on the target, seen from the barrel.
TEST_F(GunsTest, TheAimHelperIsPlacedAtTheTargetsLeadPoint) {
  Rig r = MakeRig();
  TGameObject* target = Ship("target", 0);
  target->GetBRU()->SetPosition({300, 40, -20});
  target->GetBRU()->SmartTransform(nullptr);
  Fire(r, target);
  TBaseRenderUnit* aim = r.shot->AimHelper();
  ASSERT_NE(aim, nullptr);
  EXPECT_EQ(r.shot->TargetHelper()->GetBRU(), aim);
  const D3DMATRIX& m = aim->GetWorldMatrix();
  EXPECT_NEAR(m._41, 300, 1e-3);
  EXPECT_NEAR(m._42, 40, 1e-3);
  EXPECT_NEAR(m._43, -20, 1e-3);
  ExpectNoBoxes();
}

// A gun aims ahead of a moving target: the aim helper stands at the target's position
// plus its velocity times the time a 3000-a-second shot needs to cover the distance, and a
// shot flying straight there at that speed passes the crossing target within its radius.
TEST_F(GunsTest, AShotAtTheLeadPointMeetsACrossingTarget) {
  struct Case {
    D3DVECTOR at, velocity;
  };
  const Case cases[] = {
      {{600, 0, 0}, {0, 0, 0}},        // still: straight at it
      {{600, 0, 0}, {0, 150, 0}},      // crossing slowly
      {{1500, 0, 0}, {0, 0, -400}},    // crossing fast, far
      {{800, 300, 0}, {-200, 200, 0}}, // at an angle, closing
      {{500, -500, 200}, {300, 0, 300}},
  };
  Rig r = MakeRig();
  r.item->Charge()->Cur()->setValue(100);
  const D3DVECTOR barrel = r.item->GetBRU()->GetPosition();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.velocity.x << "," << c.velocity.y << "," << c.velocity.z);
    TGameObject* target = Ship("target" + std::to_string(++n), 0);
    TBaseRenderUnit* unit = target->GetBRU();
    unit->SetPosition(c.at);
    unit->SmartTransform(nullptr);
    auto* physics = new BaseAIUnitClass();
    physics->SetVelocity(c.velocity);
    unit->SetBPU(physics);
    r.item->Reloading()->Cur()->setValue(1);
    r.gun->OnDisable()->Event();
    Fire(r, target);
    TBaseRenderUnit* aim = r.shot->AimHelper();
    ASSERT_NE(aim, nullptr);
    const D3DMATRIX& m = aim->GetWorldMatrix();
    const D3DXVECTOR3 p(c.at.x, c.at.y, c.at.z), v(c.velocity.x, c.velocity.y, c.velocity.z), s(barrel.x, barrel.y, barrel.z);
    const D3DXVECTOR3 toward = p - s;
    const float lead = D3DXVec3Length(&toward) / 3000.0f;
    const D3DXVECTOR3 expected = p + v * lead;
    EXPECT_NEAR(m._41, expected.x, 1e-2);
    EXPECT_NEAR(m._42, expected.y, 1e-2);
    EXPECT_NEAR(m._43, expected.z, 1e-2);
    // The shot flies from the barrel to the aim point at 3000 a second; the target keeps
    // its course. Their nearest approach, in 1 ms steps.
    D3DXVECTOR3 dir(m._41 - s.x, m._42 - s.y, m._43 - s.z);
    D3DXVec3Normalize(&dir, &dir);
    float nearest = 1e30f;
    for (int ms = 0; ms < 2000; ++ms) {
      const float t = ms / 1000.0f;
      const D3DXVECTOR3 gap = (s + dir * 3000.0f * t) - (p + v * t);
      nearest = std::min(nearest, D3DXVec3Length(&gap));
    }
    EXPECT_LT(nearest, unit->GetRadius()) << "the shot passes the target within its radius";
    r.gun->OnDisable()->Event();
    // Only the aim is looked at here: the bullets go before they would launch.
    for (TGameObjectBullet* b : Live<TGameObjectBullet>()) b->Delete();
    // The physics unit was handed in by the test: it goes with the test, not the unit.
    unit->SetBPU(nullptr);
    physics->Free();
    target->Delete();
    Frame(0);
  }
  ExpectNoBoxes();
}

// A gun without a barrel or a target does nothing; a disabled gun does not tick.
TEST_F(GunsTest, NoBarrelNoTargetOrDisabledFiresNothing) {
  Rig r = MakeRig();
  TGameObject* target = Ship("target", 500);
  Fire(r, nullptr);
  EXPECT_TRUE(Live<TGameObjectBullet>().empty()) << "no target";
  r.gun->OnDisable()->Event();
  r.item->Reloading()->Cur()->setValue(1);
  r.gun->OnTick()->Event();
  EXPECT_TRUE(Live<TGameObjectBullet>().empty()) << "disabled";
  EXPECT_EQ(r.gun->CurTarget()->getValue(), nullptr);
  r.item->GetBRU()->Kill();
  r.item->SetBRUHex(nullptr);
  r.item->Reloading()->Cur()->setValue(1);
  Fire(r, target);
  EXPECT_TRUE(Live<TGameObjectBullet>().empty()) << "no barrel";
  ExpectNoBoxes();
}

// Two shot definitions: both projectiles fly, then the gun is reported with the count.
TEST_F(GunsTest, TwoShotDefinitionsFireBothThenAreReported) {
  Rig r = MakeRig();
  AddShot(r.gun, "shot2", "TGameObjectBullet");
  Frame(0);
  TGameObject* target = Ship("target", 500);
  Fire(r, target);
  EXPECT_EQ(Live<TGameObjectBullet>().size(), 2u);
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text, "TGameObjectGunEffect.onShotFunc error: " + r.item->GetFullName() +
                                     W1251(" - прописывать больше одной пульки за выстрел НЕЛЬЗЯ!(для справки ,в этой "
                                           "пушке прописано 2 пулек за выстрел)"));
}

// What a shot definition reads when it is created, and what it refuses.
TEST_F(GunsTest, AShotDefinitionResolvesItsTemplatesByQuotedNamesAndRefusesWhatItCannotFly) {
  struct Case {
    const char* mainFx;
    const char* defectFx;
    const char* bulletType;
    int extraDamage;
    int32_t mainLink, defectLink;
    std::vector<std::string> reports;
  };
  const std::string missing = W1251(" не существует");
  const Case cases[] = {
      {"odd'] name", "", "TGameObjectBullet", 0, 15, 0, {}},
      {"shot", "nowhere", "TGameObjectBullet", 0, 11, 0, {"nowhere"}},
      {"shot", "", "TGameObjectBullet", 1, 11, 0, {"два эффекта"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mainFx + std::string("/") + c.defectFx);
    sink_.boxes.clear();
    auto* gun = new TGameObjectGunEffect("g", GameObjectsList);
    TGameObjectShotEffect* shot = AddShot(gun, "s", c.bulletType);
    shot->MainFx()->setValue(c.mainFx);
    shot->DefectFx()->setValue(c.defectFx);
    for (int i = 0; i <= c.extraDamage; ++i) new TDamageEffect("d" + std::to_string(i), shot->ShotEffects());
    Frame(0);
    EXPECT_EQ(shot->MainFxLink()->value(), c.mainLink);
    EXPECT_EQ(shot->DefectFxLink()->value(), c.defectLink);
    EXPECT_EQ(shot->StartFxLink()->value(), 13);
    EXPECT_EQ(Lua("tostring(hacked)"), "nil");
    ASSERT_EQ(sink_.boxes.size(), c.reports.size());
    for (size_t i = 0; i < c.reports.size(); ++i)
      EXPECT_NE(sink_.boxes[i].text.find(W1251(c.reports[i])), std::string::npos) << sink_.boxes[i].text;
    if (!c.reports.empty() && std::string(c.defectFx) == "nowhere") {
      const std::string context = W1251("TGameObjectShotEffect.onCreatedFunc error: (") + shot->GetFullName() +
                                  W1251(") визуального эффекта nowhere") + missing;
      EXPECT_NE(sink_.boxes[0].text.find(context), std::string::npos) << sink_.boxes[0].text;
    }
    gun->Delete();
    Frame(0);
  }
  // A class that is no projectile is refused when it would be fired.
  sink_.boxes.clear();
  Rig r = MakeRig("TGameTrigger");
  TGameObject* target = Ship("target", 500);
  Fire(r, target);
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text, "TGameObjectShotEffect.createBullet error: " + r.shot->GetFullName() +
                                     W1251(" элемент класса TGameTrigger не может использоваться, как пуля"));
}

// The aim helper a definition puts on the root goes with the definition.
TEST_F(GunsTest, AShotDefinitionsAimHelperGoesWithIt) {
  Frame(0);
  const int before = RootHelpers("targethelper");
  auto* gun = new TGameObjectGunEffect("g", GameObjectsList);
  std::vector<TGameObjectShotEffect*> shots;
  for (int i = 0; i < 3; ++i) shots.push_back(AddShot(gun, ("s" + std::to_string(i)).c_str(), "TGameObjectBullet"));
  EXPECT_EQ(RootHelpers("targethelper"), before + 3);
  shots[0]->Delete();
  EXPECT_EQ(RootHelpers("targethelper"), before + 2) << "a definition deleted alone";
  gun->Delete();
  EXPECT_EQ(RootHelpers("targethelper"), before) << "the definitions deleted with their gun";
  // A tree freed without deleting (a world torn down, a pool's objects freed) too.
  auto* other = new TGameObjectGunEffect("g2", nullptr);
  AddShot(other, "s", "TGameObjectBullet");
  EXPECT_EQ(RootHelpers("targethelper"), before + 1);
  DestroyGameTree(other);
  EXPECT_EQ(RootHelpers("targethelper"), before) << "freed with its tree";
}

// A rocket definition: a pooled rocket under "obj" that homes on the ship's rocket
// target, or flies at the aim point when the ship has none.
TEST_F(GunsTest, ARocketDefinitionFiresAPooledRocketAtTheShipsRocketTarget) {
  const int rockets = Statistics().gameRocketCounter.value;
  for (bool locked : {true, false}) {
    SCOPED_TRACE(locked);
    Rig r = MakeRig("TGameObjectRocket");
    TGameObject* target = Ship("target", 500);
    r.shot->SpaceModel()->setValue("missile");
    if (locked) dynamic_cast<TGameObjectFreeLink*>(r.ship->findChild("rocketTarget"))->setValue(target);
    // Fired without a scene: the rocket gets no bodies, the rest is the same.
    TEngineClass* engine = std::exchange(TEngine, nullptr);
    Fire(r, target);
    TEngine = engine;
    std::vector<TGameObjectRocket*> fired = Live<TGameObjectRocket>();
    ASSERT_EQ(fired.size(), 1u);
    TGameObjectRocket* rocket = fired[0];
    EXPECT_EQ(rocket->Parent(), static_cast<TBaseGameObject*>(GameObjectsList));
    EXPECT_EQ(rocket->CurTarget()->getValue(),
              locked ? static_cast<TEngineObject*>(target) : static_cast<TEngineObject*>(r.shot->TargetHelper()));
    EXPECT_EQ(rocket->LockedTarget(), locked ? static_cast<TBaseGameObject*>(target) : nullptr);
    EXPECT_EQ(rocket->Effects()->Count(), 1);
    EXPECT_EQ(rocket->GetMesh() ? rocket->GetMesh()->Name() : "", "missile");
    ExpectNoBoxes();
    rocket->Delete();
    r.item->Delete();
    r.ship->Delete();
    target->Delete();
    Frame(0);
  }
  EXPECT_EQ(Statistics().gameRocketCounter.value, rockets);
}

// The player's shots are counted, and the targeted player's incoming bullets.
TEST_F(GunsTest, ThePlayersShotsAndTheBulletsAtThePlayerAreCounted) {
  Rig r = MakeRig();
  TGameObject* target = Ship("target", 500);
  PlayerObj->Ship()->setValue(r.ship);
  Fire(r, target);
  TGameStatistics* stats = PlayerObj->Statistics();
  EXPECT_EQ(stats->Counter("shotCounter")->value(), 1);
  EXPECT_EQ(stats->Counter("primaryShotCounter")->value(), 1);
  EXPECT_EQ(stats->Counter("secondaryShotCounter")->value(), 0);
  EXPECT_EQ(dynamic_cast<TGameObjectIntParam*>(PlayerObj->findChild("targetedBullets"))->value(), 0);
  PlayerObj->Ship()->setValue(target);
  r.item->Reloading()->Cur()->setValue(1);
  r.gun->OnTick()->Event();
  EXPECT_EQ(dynamic_cast<TGameObjectIntParam*>(PlayerObj->findChild("targetedBullets"))->value(), 1);
  EXPECT_EQ(stats->Counter("shotCounter")->value(), 1);
}

// A turret gun starts its AI model when created, takes the item's range and leaves
// targets and firing to the model.
TEST_F(GunsTest, ATurretStartsItsModelAndEnablingOnlySetsTheFlag) {
  Rig r = MakeRig("TGameObjectBullet", "TGameObjectTurretEffect");
  auto* turret = dynamic_cast<TGameObjectTurretEffect*>(r.gun);
  ASSERT_NE(turret, nullptr);
  EXPECT_EQ(turret->Ai()->Name(), "ai");
  EXPECT_TRUE(turret->Ai()->OnTick()->IsActive()) << "onInit switched the model's tick on";
  EXPECT_FLOAT_EQ(turret->MaxRange()->value(), 1234);
  TGameObject* target = Ship("target", 500);
  Fire(r, target);
  EXPECT_TRUE(turret->Enabled());
  EXPECT_EQ(turret->CurTarget()->getValue(), nullptr);
  EXPECT_TRUE(Live<TGameObjectBullet>().empty());
  ExpectNoBoxes();
}

}  // namespace

namespace {

// What a bullet does with what it hits: a ship takes its damage (the effects move over
// and act there), anything else takes none, and its own ship is passed through.
TEST_F(GunsTest, ABulletHandsItsDamageOnlyToAShipItHits) {
  struct Case {
    const char* what;
    int soClass;
    bool isSpawner;
    bool bulletGoes;
    float shieldAfter;
  };
  const Case cases[] = {
      {"a ship", 2, false, true, 100 - 8},
      {"a container", 5, false, true, 100},
      {"its own ship", 2, true, false, 100},
  };
  const int counted = Statistics().gameBulletCounter.value;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r = MakeRig();
    TGameObject* target = Ship("target", 500);
    target->Params()->Param("shield")->Max()->setValue(100);
    target->Params()->Param("shield")->Cur()->setValue(100);
    target->SOClass()->setValue(c.soClass);
    r.damage->SetShieldDamage(8);
    Fire(r, target);
    std::vector<TGameObjectBullet*> fired = Live<TGameObjectBullet>();
    ASSERT_EQ(fired.size(), 1u);
    TGameObjectBullet* b = fired[0];
    EXPECT_EQ(Statistics().gameBulletCounter.value, counted + 1);
    TEngineObject* hit = c.isSpawner ? static_cast<TEngineObject*>(r.ship) : target;
    b->OnCollision()->SetEventData(hit);
    b->OnCollision()->Event();
    EXPECT_EQ(b->IsDeleted(), c.bulletGoes);
    EXPECT_FLOAT_EQ(target->Params()->Param("shield")->Cur()->value(), c.shieldAfter);
    EXPECT_EQ(target->Effects()->Count(), 0) << "the damage acted and went";
    if (!b->IsDeleted()) b->Delete();
    Frame(0);
    EXPECT_EQ(Statistics().gameBulletCounter.value, counted);
    ExpectNoBoxes();
    r.item->Delete();
    r.ship->Delete();
    target->Delete();
    Frame(0);
  }
}

// Every projectile taken from the pool goes back to it, and the count of live bullets
// with it, however many were fired.
TEST_F(GunsTest, FiredBulletsGoBackToTheirPoolAndTheCountToZero) {
  TDynamicObjManager* pool = ObjManagersManager()->StandardManager("TGameObjectBullet");
  ASSERT_NE(pool, nullptr);
  const int inUse = pool->InUse();
  const int counted = Statistics().gameBulletCounter.value;
  Rig r = MakeRig();
  r.item->Charge()->Max()->setValue(1000);
  r.item->Charge()->Cur()->setValue(1000);
  TGameObject* target = Ship("target", 500);
  Fire(r, target);
  for (int i = 0; i < 149; ++i) {
    r.item->Reloading()->Cur()->setValue(1);
    r.gun->OnTick()->Event();
  }
  EXPECT_EQ(Statistics().gameBulletCounter.value, counted + 150);
  EXPECT_EQ(pool->InUse(), inUse + 150) << "the pool grew past its first hundred";
  for (TGameObjectBullet* b : Live<TGameObjectBullet>()) b->Delete();
  Frame(0);
  EXPECT_EQ(Statistics().gameBulletCounter.value, counted);
  EXPECT_EQ(pool->InUse(), inUse);
  ExpectNoBoxes();
}

}  // namespace

namespace {

// A rocket locked on a ship that ends (freed, not deleted) forgets it without asking the
// ending ship to let it go.
TEST_F(GunsTest, ARocketLockedOnAShipThatEndsForgetsItQuietly) {
  auto* ship = new TGameObject("doomed", nullptr);
  ship->SOClass()->setValue(2);
  ship->SetBRUHex(Unit({100, 0, 0}));
  auto* rocket = dynamic_cast<TGameObjectRocket*>(ObjManagersManager()->StandardManager("TGameObjectRocket")->getObject());
  ASSERT_NE(rocket, nullptr);
  rocket->reinit("bullet_", GameObjectsList);
  rocket->SetCurTarget(ship);
  TEngineClass* engine = std::exchange(TEngine, nullptr);
  rocket->OnCreated()->Event();
  TEngine = engine;
  ASSERT_EQ(rocket->LockedTarget(), static_cast<TBaseGameObject*>(ship));
  DestroyGameTree(ship);
  EXPECT_EQ(rocket->LockedTarget(), nullptr);
  ExpectNoBoxes();
  // No frame after this: the freed ship's own ticks are still listed.
  rocket->Delete();
}

}  // namespace
