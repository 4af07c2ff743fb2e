// Rockets on ships placed by hand: the model by target, the course order, the lock counts
// of the target, the ends (lifetime, invisible target, hit, deletion), what a hit carries,
// and a rocket's next life from its pool.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameFixture.h"
#include "core/ClassManager.h"
#include "core/Statistics.h"
#include "game/DestroyFx.h"
#include "game/Detectors.h"
#include "game/GameMesh.h"
#include "game/GameObject.h"
#include "game/GameParams.h"
#include "game/ObjManagers.h"
#include "game/ObjectEffects.h"
#include "game/ObjectFx.h"
#include "game/Rocket.h"
#include "game/SmartLists.h"
#include "mission/GameStatistics.h"
#include "mission/Player.h"
#include "platform/win/text.h"
#include "scene/BaseRenderUnit.h"

namespace {

// Fires rockets from their object pool at hand-placed ships and follows them through creation,
// flight, end and reuse. Fire prepares a pooled rocket and lets an empty frame create it. Collide
// raises the collision event directly, so no physics is needed, and a Lua spy records the course
// orders. Deletion takes effect at a later frame, which is why tests run Frame(0) before looking
// at the pool or taking the rocket again. The render units made for the ships belong to the
// fixture and are freed after the game objects that use them.
class RocketTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    // The pool is one of the standard managers, so they are created before it is looked up.
    ObjManagersManager()->createStandartManagers();
    pool_ = ObjManagersManager()->StandardManager("TGameObjectRocket");
    ASSERT_NE(pool_, nullptr);
    for (const char* m : {"general_missile", "missile", "missile_p"}) new TGameMesh(m, FindGameObject("mesh"));
    // A spy in place of the physics command: its arguments, as the rocket gave them.
    LuaMachine->RunCommand("phcalls = {} engine_PhCommand = function(...) table.insert(phcalls, arg) end");
  }
  void TearDown() override {
    // The order matters: the game objects go first because they refer to the render units, then
    // the managers, then the units. The destroy queue is worked off last, before the base class
    // takes the rest down.
    DestroyGlobalObjects();
    DestroyObjManagersManager();
    for (TBaseRenderUnit* u : units_) u->Free();
    EODestroyManager().Process();
    GameTest::TearDown();
  }
  TBaseRenderUnit* Unit(D3DVECTOR at, float radius) {
    auto* u = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(nullptr);
    u->SetPosition(at);
    // Brings the unit's transform up to date with the position just set, without waiting for a
    // frame.
    u->SmartTransform(nullptr);
    u->SetRadius(radius);
    units_.push_back(u);
    return u;
  }
  // A ship (radius 10) at x on the x axis, full defence, 1000 durability; `soClass` 2 is a
  // ship that rockets lock on.
  TGameObject* Ship(const std::string& name, float x = 0, int soClass = 2) {
    auto* o = new TGameObject(name, GameObjectsList);
    o->SOClass()->setValue(soClass);
    o->SetBRUHex(Unit({x, 0, 0}, 10));
    // Only class 2 gets an active IsTargeted event; the unlocked cases below rely on the other
    // classes going without it.
    if (soClass == 2) o->IsTargeted()->Activate();
    o->Params()->Param("defencefactor")->Cur()->setValue(100);
    o->Params()->Param("durability")->Cur()->setValue(1000);
    return o;
  }
  // A pooled rocket fired by `spawner` at `target`, created at the next frame.
  TGameObjectRocket* Fire(TBaseGameObject* target, TBaseGameObject* spawner, float lifetime = 10) {
    auto* r = dynamic_cast<TGameObjectRocket*>(pool_->getObject());
    EXPECT_NE(r, nullptr);
    // A fatal assertion cannot be used in a function that returns a value, so a failed cast is
    // recorded above and passed on as null.
    if (!r) return nullptr;
    // Everything from here to SetLifetime has to come before the frame, because creation reads it.
    // Frame(0) then creates the rocket without using up any of its lifetime. The lifetime is in
    // seconds, whereas Frame takes milliseconds.
    r->reinit("bullet_", GameObjectsList);
    r->MakeNameUnique();
    r->SetCurTarget(target);
    r->Spawner()->setValue(spawner);
    r->SetLifetime(lifetime);
    Frame(0);
    return r;
  }
  static int32_t Count(TGameObject* ship, const char* name) {
    return dynamic_cast<TGameObjectIntParam*>(ship->findChild(name))->value();
  }
  static int Links(TGameObject* ship) { return ship->findChild("targetedRocketList")->Count(); }
  static float Durability(TGameObject* ship) { return ship->Params()->Param("durability")->Cur()->value(); }
  void Collide(TGameObjectRocket* r, TEngineObject* other) {
    r->OnCollision()->SetEventData(other);
    r->OnCollision()->Event();
  }
  void ExpectNoBoxes() {
    for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
  }
  // Borrowed from the managers, which TearDown destroys; the fixture does not free it.
  TDynamicObjManager* pool_ = nullptr;
  std::vector<TBaseRenderUnit*> units_;
};

TEST_F(RocketTest, ARocketsChildrenComeInOrderAfterTheSceneObjects) {
  auto* r = new TGameObjectRocket("r", GameObjectsList);
  std::vector<std::string> names;
  for (TBaseGameObject* c : r->Children()) names.push_back(c->Name());
  const std::vector<std::string> expected = {
      "svitch", "hex", "selectable", "SOClass", "radius", "events", "effects", "spawner", "ph", "location",
      "isDestroyed", "startFxLink", "mainFx", "endFx", "shieldFx", "mainFxLink", "endFxLink", "shieldFxLink",
      "defectFxLink", "gunId", "curTarget", "helperId", "lifetime", "timeleft", "spacemodel", "spacemodel2player",
      "mesh"};
  // The whole list is compared, so an added, missing or moved child fails the test.
  EXPECT_EQ(names, expected);
  std::vector<std::string> events;
  for (TBaseGameObject* c : r->Events()->Children()) events.push_back(c->Name());
  EXPECT_EQ(events, (std::vector<std::string>{"onCreated", "onDestroyed", "onCollision", "onDeleted", "onTick"}));
  void* face = nullptr;
  EXPECT_EQ(r->QueryInterface(IID_IGameProjectile, &face), S_OK);
  r->Delete();
}

TEST_F(RocketTest, TheModelFollowsTheTargetAndTheCourseOrderCarriesNamesAsTheyAre) {
  TGameObject* player = Ship("hero");
  PlayerObj->Ship()->setValue(player);
  // The temperature range the game gives a player's ship: at 0 of a range of 0 the player's
  // tick would choose stealth, and a rocket drops an invisible target.
  player->Params()->Param("temperature")->Max()->setValue(100);
  player->Params()->Param("temperature")->Min()->setValue(-100);
  // A name that would run as Lua if it were spliced into a statement.
  TGameObject* other = Ship("x', 0) hacked = 1 --");
  // Spliced between single quotes, the name above would close the string and the call, run hacked
  // = 1 and turn the rest of the line into a comment.
  struct Case {
    TGameObject* target;
    const char *model, *modelToPlayer, *expected;
  };
  // A target that is the player's ship takes the second model, and any other target, or none,
  // takes the first. When the chosen one is empty the rocket falls back to general_missile, not to
  // the other name: the player with \"missile\" and \"\" gets general_missile.
  const Case cases[] = {{player, "missile", "missile_p", "missile_p"}, {other, "missile", "missile_p", "missile"},
                        {player, "missile", "", "general_missile"},    {other, "", "missile_p", "general_missile"},
                        {nullptr, "missile", "missile_p", "missile"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target ? c.target->Name() : "no target") + " " + c.model + "/" + c.modelToPlayer);
    // Emptied for each case, so the count below covers this rocket alone.
    LuaMachine->RunCommand("phcalls = {}");
    auto* r = dynamic_cast<TGameObjectRocket*>(pool_->getObject());
    ASSERT_NE(r, nullptr);
    r->reinit("bullet_", GameObjectsList);
    r->SpaceModel()->setValue(c.model);
    r->SpaceModel2Player()->setValue(c.modelToPlayer);
    r->SetCurTarget(c.target);
    Frame(0);
    ASSERT_NE(r->GetMesh(), nullptr);
    EXPECT_EQ(r->GetMesh()->Name(), c.expected);
    EXPECT_EQ(r->SOClass()->value(), 3);
    if (c.target) {
      EXPECT_EQ(Lua("table.getn(phcalls)"), "1");
      // The seven recorded arguments are joined with bars; the third is empty, hence the double
      // bar. The rocket's name is exactly bullet_ because this test does not call MakeNameUnique.
      EXPECT_EQ(Lua("table.concat(phcalls[1], '|')"), "obj.bullet_|approachToObj||" + c.target->Name() + "|0|0|1");
    } else {
      EXPECT_EQ(Lua("table.getn(phcalls)"), "0");
    }
    // The deletion is completed before the next round, which takes a rocket from the pool and uses
    // the same name again.
    r->Delete();
    Frame(0);
  }
  EXPECT_EQ(Lua("hacked"), "");
  ExpectNoBoxes();
}

TEST_F(RocketTest, LockCountsRiseOnceAndFallOnceHoweverTheRocketEnds) {
  enum End { kLifetime, kInvisibleTarget, kDeleted, kHit, kTargetGone };
  struct Case {
    const char* what;
    End end;
    int targetClass;  // 2 locks, anything else does not
  };
  const Case cases[] = {{"lifetime", kLifetime, 2},         {"invisible target", kInvisibleTarget, 2},
                        {"deleted", kDeleted, 2},           {"hit", kHit, 2},
                        {"target gone", kTargetGone, 2},    {"invisible unlocked target", kInvisibleTarget, 0},
                        {"unlocked, lifetime", kLifetime, 0}};
  // Far from the targets at x = 0, so the shooter plays no part in how the rocket ends.
  TGameObject* shooter = Ship("shooter", 5000);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TGameObject* target = Ship("target" + std::to_string(n++), 0, c.targetClass);
    LuaMachine->RunCommand("locks = 0");
    static_cast<TGameObjectStringParam*>(target->findChild("ai_model"))->setValue("demo");
    dynamic_cast<TGameEvent*>(target->findChild("ai")->findChild("onRocketLock"))->SetCode("locks = locks + 1");
    // Taken before firing, so the counter is compared with its own starting value and not with
    // zero.
    const int live = Statistics().gameRocketCounter.value;
    TGameObjectRocket* r = Fire(target, shooter, 0.15f);
    ASSERT_NE(r, nullptr);
    const int locked = c.targetClass == 2 ? 1 : 0;
    EXPECT_EQ(Count(target, "targetedRocket"), locked);
    EXPECT_EQ(Links(target), locked);
    EXPECT_EQ(Lua("locks"), std::to_string(locked)) << "the target's AI hears of the lock";
    EXPECT_EQ(Statistics().gameRocketCounter.value, live + 1);
    switch (c.end) {
      case kLifetime:
        // With a lifetime of 0.15 s the rocket survives the first 100 ms, is destroyed in the
        // second frame and is deleted in the third.
        for (int i = 0; i < 3; ++i) Frame(100);
        break;
      case kInvisibleTarget:
        target->Invisible()->setValue(1);
        // One frame is only 0.1 s, less than the lifetime, so the invisible target and not the
        // clock ends the rocket.
        Frame(100);
        EXPECT_TRUE(r->IsDeleted()) << "deleted without being destroyed";
        break;
      case kDeleted:
        r->Delete();
        break;
      case kHit:
        // Both contacts arrive before any frame. The second finds the rocket already destroyed and
        // must not lower the lock count again.
        Collide(r, target);
        Collide(r, target);  // a late second contact
        Frame(100);
        break;
      case kTargetGone:
        // The target is gone before the rocket is deleted, so the rocket's own clean-up has to
        // manage without it.
        target->Delete();
        Frame(0);
        r->Delete();
        break;
    }
    Frame(0);
    EXPECT_EQ(pool_->InUse(), 0) << "the rocket went back to its pool";
    EXPECT_EQ(Statistics().gameRocketCounter.value, live);
    // The target has been freed in this case, so its counts can no longer be read.
    if (c.end == kTargetGone) continue;
    EXPECT_EQ(Count(target, "targetedRocket"), 0);
    EXPECT_EQ(Links(target), 0);
    target->Delete();
    Frame(0);
  }
  ExpectNoBoxes();
}

TEST_F(RocketTest, ARocketIsDestroyedOnceAndDeletedAtTheNextTickOfItsEffect) {
  TGameObject* target = Ship("target", 0);
  TGameObjectRocket* r = Fire(target, Ship("shooter", 5000), 0.15f);
  LuaMachine->RunCommand("destroyed = 0");
  r->OnDestroyed()->SetCode("destroyed = destroyed + 1");
  // The lifetime of 0.15 s lies between the first frame, at 0.1 s, and the second, at 0.2 s.
  Frame(100);
  EXPECT_EQ(Lua("destroyed"), "0");
  Frame(100);
  EXPECT_EQ(Lua("destroyed"), "1");
  EXPECT_EQ(r->IsDestroyed()->value(), 1);
  EXPECT_FALSE(r->OnTick()->IsActive());
  EXPECT_FALSE(r->OnCollision()->IsActive());
  // A late contact before it goes: no second destruction (its event's code still runs).
  Collide(r, target);
  EXPECT_EQ(r->Effects()->Count(), 1) << "one \"deffect\"";
  // Destruction and deletion are separate steps: the rocket stays while its effect waits for a
  // tick, and the next frame deletes it.
  EXPECT_FALSE(r->IsDeleted());
  Frame(100);
  EXPECT_TRUE(r->IsDeleted());
  ExpectNoBoxes();
}

TEST_F(RocketTest, AHitCarriesItsDamageToTheShipsAroundItButNotToItsSpawner) {
  TGameObject* player = Ship("hero", 5000);
  PlayerObj->Ship()->setValue(player);
  for (const char* f : {"player", "other"})
    LuaMachine->RunCommand(std::string("engine_AddVar('fractions', '") + f + "', 'TFraction')");
  // The rocket will stand at 0 with radius 10. This ship, also of radius 10, is 20 away, so their
  // surfaces just touch and the gap is 0.
  TGameObject* hit = Ship("hit", 20);
  hit->Fraction()->stringUpdate("other");
  TGameObject* near = Ship("near", 70);
  TGameObject* far = Ship("far", 500);
  TGameObjectRocket* r = Fire(hit, player);
  // The unit is given after creation and fixes the rocket's place and size, from which the
  // distances below follow.
  r->SetBRUHex(Unit({0, 0, 0}, 10));
  auto* damage = new TDamageEffect("dmg", r->Effects());
  damage->Damage()->setValue(40);
  damage->Splash()->setValue(100);

  // Contact with the spawner neither destroys the rocket nor uses up its damage effect, which is
  // still needed for the real hit.
  Collide(r, player);
  EXPECT_EQ(r->IsDestroyed()->value(), 0) << "its own spawner does not stop it";
  EXPECT_FALSE(damage->IsDeleted());

  Collide(r, hit);
  EXPECT_TRUE(damage->IsDeleted());
  // The rocket is the hit object: the ship it hit is reached by the splash, touching it.
  EXPECT_FLOAT_EQ(Durability(hit), 1000 - 40);
  // The gap is 70 - 10 - 10 = 50, half of the splash range of 100. The loss falls with the square
  // of that share: 40 * (1 - 0.25) = 30, which leaves 970. The far ship has a gap of 480 and loses
  // nothing.
  EXPECT_FLOAT_EQ(Durability(near), 1000 - 40 * (1 - 0.25f));
  EXPECT_FLOAT_EQ(Durability(far), 1000);
  EXPECT_FLOAT_EQ(Durability(player), 1000);
  EXPECT_EQ(r->IsDestroyed()->value(), 1);
  TGameStatistics* stats = PlayerObj->Statistics();
  // Two ships lose durability, yet the counter stands at 1. Of the two, only `hit` was given a
  // side.
  EXPECT_EQ(stats->Counter("secondaryDamageCounter")->value(), 1);
  EXPECT_EQ(stats->Counter("secondaryDamageEnemyCounter")->value(), 1);
  EXPECT_EQ(stats->Counter("secondaryDamageFriendCounter")->value(), 0);
  Frame(100);
  EXPECT_TRUE(r->IsDeleted());
  ExpectNoBoxes();
}

TEST_F(RocketTest, AWrongEntryInTheMissilesDestroyListIsReportedAndTheRocketStillEnds) {
  // general_missile is the mesh a rocket gets when no model is set, so the rocket fired below uses
  // this list.
  TBaseGameObject* bursts = FindGameObject("mesh.general_missile.destroyFx");
  ASSERT_NE(bursts, nullptr);
  // Made here without a template name: their own creation, which would report that, is
  // not what is looked at.
  (new TDestroyFxLink("burst", bursts))->OnCreated()->Deactivate();  // no collision information here: passed by
  (new TGameObjectFxLink("wrong", bursts))->OnCreated()->Deactivate();
  TGameObject* target = Ship("target", 0);
  TGameObjectRocket* r = Fire(target, Ship("shooter", 5000));
  Collide(r, target);
  // Exactly one box: the TDestroyFxLink entry passes quietly and only the entry of the wrong class
  // is reported.
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text,
            W1251("TGameObjectRocket.onCollisionFunc error: в таблице \"destroyFx\" ракеты ") + r->GetFullName() +
                W1251(" найден обьект класса TGameObjectFxLink , это ОШИБКА .Этот класс не может обрабатываться "
                      "как ФХ!!! "));
  EXPECT_EQ(sink_.boxes[0].caption.empty(), false);
  // The report does not cut the ending short: the rocket is still destroyed and the target's lock
  // count goes back to zero.
  EXPECT_EQ(r->IsDestroyed()->value(), 1);
  EXPECT_EQ(Count(target, "targetedRocket"), 0);
}

TEST_F(RocketTest, AReusedRocketKeepsItsDefectEffectAndModelToThePlayerOnly) {
  TGameObject* target = Ship("target", 0);
  TGameObjectRocket* r = Fire(target, Ship("shooter", 5000));
  // Each field gets a value different from its empty state, so that what is cleared and what is
  // kept can be told apart after reuse.
  r->SetDefectFx(77);
  r->SpaceModel()->setValue("missile");
  r->SpaceModel2Player()->setValue("missile_p");
  r->SetStartFx(5);
  r->SetShieldFx(6);
  r->SetHelperId("weapon");
  r->MainFx()->setValue("m");
  r->Delete();
  Frame(0);
  auto* again = dynamic_cast<TGameObjectRocket*>(pool_->getObject());
  // The pool hands back the same object, which is what makes the checks below a test of leftovers.
  ASSERT_EQ(again, r);
  again->reinit("bullet_", GameObjectsList);
  EXPECT_EQ(again->DefectFxLink()->value(), 77);
  EXPECT_EQ(again->SpaceModel2Player()->value(), "missile_p");
  EXPECT_EQ(again->SpaceModel()->value(), "");
  EXPECT_EQ(again->StartFxLink()->value(), 0);
  EXPECT_EQ(again->ShieldFxLink()->value(), 0);
  EXPECT_EQ(again->HelperId()->value(), "");
  EXPECT_EQ(again->MainFx()->value(), "");
  EXPECT_EQ(again->GetCurTarget(), nullptr);
  EXPECT_EQ(again->GetMesh(), nullptr);
  EXPECT_EQ(again->IsDestroyed()->value(), 0);
  // Fire gave it a lifetime of 10, so the zero shows that this too was reset.
  EXPECT_EQ(again->Lifetime()->value(), 0);
  EXPECT_FALSE(again->OnTick()->IsActive());
  again->Delete();
  Frame(0);
  ExpectNoBoxes();
}

TEST_F(RocketTest, AnFxTemplateNameReachesTheScriptsAsAQuotedKey) {
  LuaMachine->RunCommand("hacked = nil fx = fx or {}");
  // Used unquoted after \"fx.\", this text would be a valid expression: with fx.a missing, Lua
  // would go on to call the function and set `hacked`.
  const std::string name = "a or (function() hacked = 1 end)() or b";
  auto* fx = new TGameObjectFx("sfx_", GameObjectsList);
  fx->FxId()->setValue(name);
  // The creation event is raised by hand, so the template is looked up without running a frame.
  fx->OnCreated()->Event();
  EXPECT_EQ(Lua("hacked"), "");
  ASSERT_EQ(sink_.boxes.size(), 1u);
  // The message repeats the whole name, which shows that it was looked up as one key and not
  // found.
  EXPECT_EQ(sink_.boxes[0].text, "TGameObjectFx.CreateBru error:" + fx->GetFullName() + W1251(" визуального эффекта ") +
                                     "\"" + name + "\"" + W1251("] не существует"));
  EXPECT_EQ(fx->GetBRU(), nullptr);
}

}  // namespace
