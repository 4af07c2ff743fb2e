// Effects on their owners, timers, range effects and the detection pass, on bare render
// units placed by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "GameFixture.h"
#include "core/ClassManager.h"
#include "core/EngineObject.h"
#include "game/Detectors.h"
#include "game/GameObject.h"
#include "game/GameParams.h"
#include "game/ObjManagers.h"
#include "game/ObjectEffects.h"
#include "scene/BaseRenderUnit.h"

namespace {

class ObjectEffectsTest : public GameTest {
 protected:
  void TearDown() override {
    DestroyGlobalObjects();
    for (TBaseRenderUnit* u : units_) u->Free();
    EODestroyManager().Process();
    GameTest::TearDown();
  }
  TBaseRenderUnit* Unit(D3DVECTOR at, float radius) {
    auto* u = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(nullptr);
    u->SetPosition(at);
    u->SmartTransform(nullptr);
    u->SetRadius(radius);
    units_.push_back(u);
    return u;
  }
  // A ship of the side `fraction` (none when empty), placed at `at` with that radius.
  TGameObject* Ship(const std::string& name, D3DVECTOR at, float radius, const std::string& fraction = "") {
    auto* o = new TGameObject(name, GameObjectsList);
    o->SOClass()->setValue(2);
    if (!fraction.empty()) o->Fraction()->stringUpdate(fraction);
    o->SetBRUHex(Unit(at, radius));
    return o;
  }
  std::vector<TBaseRenderUnit*> units_;
};

// Records which handler ran, in order, in a Lua list.
void CodeLogs(TGameEvent* e, const std::string& word) { e->SetCode("log[table.getn(log)+1]='" + word + "'"); }

TEST_F(ObjectEffectsTest, AnEffectsChildrenAndItsMirrorKeepTheirOrder) {
  auto* e = new TGameTimeEffect("t", GameObjectsList);
  std::vector<std::string> names;
  for (TBaseGameObject* c : e->Children()) names.push_back(c->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"events", "initiator", "initiatorLink", "funcLink", "timeMax", "timeCur"}));
  names.clear();
  for (TBaseGameObject* c : e->Events()->Children()) names.push_back(c->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"onEnable", "onDisable", "onTick", "onCreated", "onEndTime"}));
  // The enabled flag is no child and no mirrored value.
  e->updateToScript("m");
  EXPECT_EQ(Lua("tostring(m.enabled)"), "nil");
  EXPECT_EQ(Lua("type(m.events.onTick)"), "table");
  auto* r = new TGameRangeEffect("r", GameObjectsList);
  EXPECT_NE(r->Events()->findChild("outRadiusAll"), nullptr);
  EXPECT_EQ(r->findChild("outRadiusAll"), nullptr);
}

TEST_F(ObjectEffectsTest, EnablingDisablingDeletingAndPools) {
  struct Case {
    const char* what;
    bool enable;
    bool pooled;
  };
  const Case cases[] = {{"deleted enabled, not pooled", true, false},
                        {"deleted never enabled", false, false},
                        {"deleted enabled from a pool", true, true}};
  TDynamicObjManager* pool = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LuaMachine->RunCommand("log={}");
    TGameObjectEffect* e = nullptr;
    if (c.pooled) {
      if (!pool) pool = ObjManagersManager()->GetManager(ClassManager().FindClassSoft("TGameTimeEffect"), 1);
      ASSERT_NE(pool, nullptr);
      e = dynamic_cast<TGameObjectEffect*>(pool->getObject());
      ASSERT_NE(e, nullptr);
      e->reinit("e", GameObjectsList);
    } else {
      e = new TGameObjectEffect("e", GameObjectsList);
    }
    ASSERT_NE(e, nullptr);
    CodeLogs(e->OnDisable(), "disable");
    e->Initiator()->setValue("someone");
    e->InitiatorLink()->setValue(GameObjectsList);
    if (c.enable) e->OnEnable()->Event();
    EXPECT_EQ(e->Enabled(), c.enable);
    e->OnTick()->Activate();
    // Deleting undoes what the effect did: "onDisable" first, and it stops ticking.
    e->Delete();
    EXPECT_EQ(Lua("table.concat(log, ',')"), "disable");
    EXPECT_FALSE(e->Enabled());
    EXPECT_FALSE(e->OnTick()->IsActive());
    Frame(16);
    if (c.pooled) {
      // Its children stay for the next life, which starts disabled and anonymous.
      auto* again = dynamic_cast<TGameObjectEffect*>(pool->getObject());
      ASSERT_EQ(again, e);
      again->reinit("again", GameObjectsList);
      EXPECT_NE(again->Events(), nullptr);
      EXPECT_FALSE(again->Enabled());
      EXPECT_EQ(again->Initiator()->value(), "");
      EXPECT_EQ(again->InitiatorLink()->getValue(), nullptr);
      again->OnDisable()->SetCode("");
      again->Delete();
      Frame(16);
    }
  }
  // The ticks of an effect list touch no enabled flag; a never-activated tick never fires.
  auto* list = new TGameObjectEffectList("effects", GameObjectsList);
  auto* a = new TGameObjectEffect("a", list);
  a->OnEnable()->Event();
  list->StopTicks();
  EXPECT_FALSE(a->OnTick()->IsActive());
  EXPECT_TRUE(a->Enabled());
  list->StartTicks();
  EXPECT_TRUE(a->OnTick()->IsActive());
  EXPECT_TRUE(a->Enabled());
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(ObjectEffectsTest, TimersEndOnTimeFiringTheLinkedEventFirst) {
  auto* owner = new TBaseGameObjectList("owner", GameObjectsList);
  auto* linked = new TGameEvent("linked", owner);
  linked->SetEventMethod([](void*, TEngineObject*, TEngineObject*) {}, nullptr);
  LuaMachine->RunCommand("log={}");
  CodeLogs(linked, "linked");

  // timeMax 0: the first tick after it enabled itself ends it.
  auto* zero = new TGameTimeEffect("zero", owner);
  zero->FuncLink()->setValue(linked);
  CodeLogs(zero->OnEndTime(), "end");
  Frame(16);  // created: enables itself; its tick comes in the same frame's walk
  EXPECT_EQ(Lua("table.concat(log, ',')"), "linked,end");
  EXPECT_EQ(owner->findChild("zero"), nullptr) << "gone";

  // 2 s at 16 ms frames: once, by 2.016 s.
  LuaMachine->RunCommand("log={}");
  auto* two = new TGameTimeEffect("two", owner);
  two->TimeMax()->setValue(2.0f);
  CodeLogs(two->OnEndTime(), "end");
  int frames = 0;
  while (Lua("table.getn(log)") == "0" && frames < 200) {
    Frame(16);
    ++frames;
  }
  EXPECT_GE(frames * 16, 2000);
  EXPECT_LE(frames * 16, 2016);
  for (int i = 0; i < 10; ++i) Frame(16);
  EXPECT_EQ(Lua("table.concat(log, ',')"), "end");

  // Fractions of a millisecond count.
  auto* fine = new TGameTimeEffect("fine", owner);
  fine->TimeMax()->setValue(0.01f);
  Frame(0.5f);
  EXPECT_FLOAT_EQ(fine->TimeCur()->value(), 0.0005f);

  // A deleted owner cancels the timer.
  LuaMachine->RunCommand("log={}");
  auto* other = new TBaseGameObjectList("other", GameObjectsList);
  auto* cancelled = new TGameTimeEffect("c", other);
  cancelled->TimeMax()->setValue(0.05f);
  CodeLogs(cancelled->OnEndTime(), "end");
  Frame(16);
  other->Delete();
  for (int i = 0; i < 10; ++i) Frame(16);
  EXPECT_EQ(Lua("table.getn(log)"), "0");
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(ObjectEffectsTest, ADestroyedShipIsDeletedWhenItsDestroyEffectTimeIsOver) {
  auto* ship = Ship("victim", {0, 0, 0}, 10);
  ship->OnDeleted()->SetCode("deleted_at = frames");
  LuaMachine->RunCommand("frames = 0");
  Frame(16);
  ship->OnDestroyed()->Event();
  auto* deffect = dynamic_cast<TGameTimeEffect*>(ship->Effects()->findChild("deffect"));
  ASSERT_NE(deffect, nullptr);
  deffect->TimeMax()->setValue(0.1f);  // a mesh's destroy effects would give this time
  for (int i = 1; i <= 10; ++i) {
    LuaMachine->RunCommand("frames = " + std::to_string(i));
    Frame(16);
  }
  // 0.1 s at 16 ms frames: the 7th frame reaches it.
  EXPECT_EQ(Lua("tostring(deleted_at)"), "7");
}

TEST_F(ObjectEffectsTest, RangeCountsAndTheUniversalDecision) {
  auto* base = Ship("base", {0, 0, 0}, 50);
  auto* a = Ship("a", {200, 0, 0}, 10);
  auto* b = Ship("b", {0, 400, 0}, 10);
  Frame(16);
  auto make = [&](const char* name, const std::vector<const char*>& second) {
    auto* r = new TGameUniversalRangeEffect(name, GameObjectsList);
    auto* l1 = new TGameObjectRangedLink("base", r->Objs1());
    l1->Obj()->setValue(base);
    for (const char* n : second) {
      auto* l = new TGameObjectRangedLink(n, r->Objs2());
      l->Obj()->setValue(FindGameObject(std::string("obj.") + n));
    }
    r->OnEnable()->Event();
    return r;
  };
  LuaMachine->RunCommand("log={}");
  // Empty "objs2": none in range.
  auto* empty = make("empty", {});
  CodeLogs(empty->OnNoneInRange(), "none");
  Frame(16);
  EXPECT_EQ(Lua("table.concat(log, ',')"), "none");
  EXPECT_EQ(FindGameObjectSoft("obj.empty"), nullptr) << "gone";

  // Only "onAllInRange" coded: one of two near changes nothing; both near fires it.
  LuaMachine->RunCommand("log={}");
  auto* all = make("all", {"a", "b"});
  CodeLogs(all->OnAllInRange(), "all");
  a->GetBRU()->SetPosition({40, 0, 0});
  a->GetBRU()->SmartTransform(nullptr);
  Frame(16);
  EXPECT_EQ(all->InRadiusAll()->value(), 1);
  EXPECT_EQ(all->OutRadiusAll()->value(), 1);
  EXPECT_EQ(Lua("table.getn(log)"), "0");
  EXPECT_EQ(FindGameObjectSoft("obj.all"), all);
  // Radius 0 took the units' radii, and keeps them.
  auto* linkA = dynamic_cast<TGameObjectRangedLink*>(all->Objs2()->findChild("a"));
  EXPECT_FLOAT_EQ(linkA->Radius()->value(), 10);
  a->GetBRU()->SetRadius(1);
  // Gap -0.5 is not near, -1 is.
  struct Gap {
    float x;
    bool near;
  };
  for (const Gap& g : {Gap{60.5f, false}, Gap{60.0f, false}, Gap{59.0f, true}}) {
    SCOPED_TRACE(g.x);
    auto* r = new TGameRangeEffect("plain", GameObjectsList);
    (new TGameObjectRangedLink("base", r->Objs1()))->Obj()->setValue(base);
    auto* l = new TGameObjectRangedLink("b", r->Objs2());
    l->Obj()->setValue(b);
    l->Radius()->setValue(10.5f);
    b->GetBRU()->SetPosition({g.x, 0, 0});
    b->GetBRU()->SmartTransform(nullptr);
    r->OnEnable()->Event();
    Frame(16);
    EXPECT_EQ(r->InRadiusAll()->value(), g.near ? 1 : 0);
    r->Delete();
  }
  // b is near now: all near, the coded event fires and the effect goes.
  Frame(16);
  EXPECT_EQ(Lua("table.concat(log, ',')"), "all");
  EXPECT_EQ(FindGameObjectSoft("obj.all"), nullptr) << "gone";

  // A member whose object was deleted is gone from its list at the next tick.
  auto* watch = new TGameRangeEffect("w", GameObjectsList);
  (new TGameObjectRangedLink("base", watch->Objs1()))->Obj()->setValue(base);
  (new TGameObjectRangedLink("a", watch->Objs2()))->Obj()->setValue(a);
  (new TGameObjectRangedLink("b", watch->Objs2()))->Obj()->setValue(b);
  watch->OnEnable()->Event();
  Frame(16);
  EXPECT_EQ(watch->Objs2()->Count(), 2);
  a->Delete();
  Frame(16);
  EXPECT_EQ(watch->Objs2()->Count(), 1);
  EXPECT_EQ(watch->Objs2()->Children().size(), 1u);
  EXPECT_EQ(watch->InRadiusAll()->value() + watch->OutRadiusAll()->value(), 1);
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(ObjectEffectsTest, RangeMeasuresCutTowardZero) {
  struct Case {
    float x, ra, rb;
    int32_t hex, centre;
  };
  for (const Case& c : {Case{100.9f, 50, 50, 0, 100}, Case{99.5f, 50, 50, 0, 99}, Case{98.9f, 50, 50, -1, 98},
                        Case{300, 10, 20, 270, 300}}) {
    TBaseRenderUnit* a = Unit({0, 0, 0}, c.ra);
    TBaseRenderUnit* b = Unit({c.x, 0, 0}, c.rb);
    EXPECT_EQ(GetHexRange(a, b), c.hex) << c.x;
    EXPECT_EQ(GetCenterRange(a, b), c.centre) << c.x;
  }
  EXPECT_TRUE(sink_.boxes.empty());
  EXPECT_EQ(GetHexRange(nullptr, Unit({0, 0, 0}, 1)), 999999999);
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text, "GetHexRange error: AV");
}

TEST_F(ObjectEffectsTest, DetectorsRevealTargetsOfHostileSidesInReach) {
  for (const char* f : {"red", "blue"}) LuaMachine->RunCommand(std::string("engine_AddVar('fractions', '") + f + "', 'TFraction')");
  auto setAttitude = [&](int a) {
    LuaMachine->RunCommand("engine_SetVar('fractions.blue.attitudes.red', '" + std::to_string(a) + "')");
  };
  auto* big = Ship("big", {0, 0, 0}, 100, "red");
  auto* small = Ship("small", {0, 0, 0}, 10, "red");
  auto* eye = Ship("eye", {0, 0, 0}, 10, "blue");
  big->GetBRU()->SetPosition({400, 0, 0});
  big->GetBRU()->SmartTransform(nullptr);
  small->GetBRU()->SetPosition({0, 400, 0});
  small->GetBRU()->SmartTransform(nullptr);
  eye->DetectRange()->setValue(300);
  for (auto* s : {big, small}) s->Invisible()->setValue(1);
  Frame(16);

  // No detector: all undetected, even after being marked.
  big->Invisible()->Detected()->setValue(1);
  Frame(16);
  EXPECT_EQ(big->Invisible()->Detected()->value(), 0);
  EXPECT_EQ(big->Invisible()->IsInvisible(), 1);

  eye->IsDetector()->setValue(1);
  // Attitude 50: not hostile enough.
  setAttitude(50);
  Frame(16);
  EXPECT_EQ(big->Invisible()->Detected()->value(), 0);
  // Hostile: the big ship's gap (290) is in reach, the small one's (380) is not, at the same
  // centre distance.
  setAttitude(49);
  Frame(16);
  EXPECT_EQ(big->Invisible()->Detected()->value(), 1);
  EXPECT_EQ(big->Invisible()->IsInvisible(), 0);
  EXPECT_EQ(small->Invisible()->Detected()->value(), 0);
  EXPECT_EQ(small->Invisible()->IsInvisible(), 1);
  // Out of reach again: undetected the next frame.
  big->GetBRU()->SetPosition({1000, 0, 0});
  big->GetBRU()->SmartTransform(nullptr);
  Frame(16);
  EXPECT_EQ(big->Invisible()->Detected()->value(), 0);
  EXPECT_EQ(big->Invisible()->IsInvisible(), 1);
  // A registration without a render unit takes no part.
  eye->Hex()->setValue(nullptr);
  big->GetBRU()->SetPosition({400, 0, 0});
  big->GetBRU()->SmartTransform(nullptr);
  Frame(16);
  EXPECT_EQ(big->Invisible()->Detected()->value(), 0);
  EXPECT_TRUE(sink_.boxes.empty());
}

}  // namespace
