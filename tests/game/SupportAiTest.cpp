// The repair ships' models on placed demo ships: the ally they tend, when they give up,
// fleeing rockets, and the core's strengthening and its undoing. What a decision does is
// the sequence it puts on the ship's task queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DemoWorldFixture.h"
#include "core/ObjectIds.h"
#include "game/GameParams.h"
#include "game/GameTasks.h"
#include "game/SupportAI.h"
#include "mission/Player.h"

namespace {

// Ships stand along the x axis, some with a model attached; a test fires a model's events by hand
// and then reads what the model decided. The decision shows in three places: the model's own
// fields, the sequence task running on the ship's queue, and the parameters of the ships around
// it. SetUp has to come first, because the models look up fractions, attitudes and sequences by
// name. Distances, attitudes and priorities are chosen so that each ship is ruled in or out for
// one reason.
class SupportAiTest : public DemoWorldTest {
 protected:
  void SetUp() override {
    DemoWorldTest::SetUp();
    // Added only when the lookup finds none, so a fraction that already exists is not added twice.
    for (const char* f : {"blue", "red", "cyan"})
      if (!FindGameObjectSoft(std::string("fractions.") + f))
        LuaMachine->RunCommand(std::string("engine_AddVar('fractions', '") + f + "', 'TFraction')");
    SetAttitude("blue", "red", "0");
    SetAttitude("blue", "cyan", "100");
    // The keys of `ai` are the model names Placed takes: "regen" and "core" are the two used here.
    // `setAi` is left empty, so a script that calls it changes nothing.
    LuaMachine->RunCommand(
        "ai = { regen = { engineType = 'TGameObjectRegenAIModel' }, core = { engineType = 'TGameObjectCoreAIModel' },"
        "       fighter = { engineType = 'TGameObjectShipAIModel' } } "
        "function setAi(o, m) end");
    // Empty lists are enough: the tests read which sequence id was put on the queue, not what its
    // tasks would do.
    for (const char* id : {"supportSuicide", "newSupportMove", "newCoreSupportMove", "supportRunFromRocket",
                           "patrolProcess", "nothing"})
      if (!FindGameObjectSoft(std::string("sequences.") + id))
        LuaMachine->RunCommand(std::string("engine_AddVar('sequences', '") + id + "', 'TBaseGameObjectList')");
  }
  void SetAttitude(const char* from, const char* to, const std::string& a) {
    LuaMachine->RunCommand(std::string("engine_SetVar('fractions.") + from + ".attitudes." + to + "', '" + a + "')");
  }
  // A placed ship of the side at x, with that model ("" none) and priority 1.
  TGameObject* Placed(const std::string& name, const char* fraction, float x, const char* model = "") {
    TGameObject* o = Ship(name, "demo_fighter");
    o->SOClass()->setValue(2);
    o->Fraction()->stringUpdate(fraction);
    o->findChild("priority")->stringUpdate("1");
    // The frame comes before Move, which reaches through the ship's render unit.
    Frame(10);
    EXPECT_NE(o->GetBRU(), nullptr) << name;
    Move(o, x);
    if (*model) o->findChild("ai_model")->stringUpdate(model);
    return o;
  }
  // With y and z at zero, the distance between two ships is simply the difference of their x.
  static void Move(TGameObject* o, float x) {
    o->GetBRU()->SetPosition({x, 0, 0});
    o->GetBRU()->SmartTransform(nullptr);
  }
  static void Set(TGameObject* o, const std::string& param, float cur, float max) {
    TGameObjectParam* p = o->Params()->Param(param);
    // The maximum goes in first, so the current value is written with its new maximum already in
    // place.
    p->Max()->setValue(max);
    p->Cur()->setValue(cur);
  }
  template <class M = TGameObjectRegenAIModel>
  static M* Model(TBaseGameObject* ship) {
    // Null when the ship has no `ai` child or when its model is of another class, so the tests
    // assert on it before use.
    return dynamic_cast<M*>(ship->findChild("ai"));
  }
  static void Fire(TBaseGameObject* model, const std::string& event, TEngineObject* data = nullptr) {
    auto* e = dynamic_cast<TGameEvent*>(model->Get(event));
    // The data has to be on the event before Event() runs the handlers. Without data the event
    // keeps what it held.
    if (data) e->SetEventData(data);
    e->Event();
  }
  // "id prefix" of the sequence task the ship's queue runs now; "" when none.
  static std::string Queued(TGameObject* ship) {
    auto* queue = dynamic_cast<TGameObjTaskManager*>(ship->findChild("tasks"));
    // One null check below covers a ship without a queue, an idle queue and a running task of
    // another class.
    auto* task = dynamic_cast<TTaskuseSequence*>(queue ? queue->CurTask() : nullptr);
    if (!task) return "";
    std::string prefix = task->Name();
    // A task's name is its prefix followed by its own object id: with id 812, "runR_812" gives
    // "runR_". Ids differ from run to run, so only the prefix can be compared.
    const std::string suffix = ObjIdText(task);
    // The size check keeps the unsigned subtraction from wrapping when the name is shorter than
    // the id.
    if (prefix.size() >= suffix.size()) prefix.resize(prefix.size() - suffix.size());
    return task->Get("sequenceId")->stringValue() + " " + prefix;
  }
  static std::string NameOf(TBaseGameObject* o) { return o ? o->Name() : "-"; }
};

TEST_F(SupportAiTest, TheMedicTendsTheNeediestFriendOfAnotherModel) {
  TGameObject* station = Placed("station", "blue", -200);
  station->SOClass()->setValue(7);  // an anchor, no ship to tend
  TGameObject* medic = Placed("medic", "blue", 0, "regen");
  Placed("fresh", "blue", 300);
  TGameObject* scratched = Placed("scratched", "cyan", 600);
  TGameObject* wreckedMedic = Placed("wreckedMedic", "blue", 900, "regen");
  TGameObject* foe = Placed("foe", "red", 1200);
  TGameObject* far = Placed("far", "blue", 9000);
  auto* m = Model(medic);
  ASSERT_NE(m, nullptr);
  m->CurAnchor()->setValue(station);
  m->MaxAnchorRange()->setValue(5000);
  // Each ship that must not be chosen is needier than `scratched`, which lacks 30 of 100: the
  // other medic lacks 90, the foe 100, and `far` has 1 of 100 durability but lies 9200 from the
  // anchor, beyond the 5000 allowed. A filter that fails shows up as the wrong ally.
  Set(scratched, "armor", 70, 100);
  Set(wreckedMedic, "armor", 10, 100);
  Set(foe, "armor", 0, 100);
  Set(far, "durability", 1, 100);

  struct Case {
    const char* what;
    float scratchedPriority;
    const char* ally;
  };
  const Case cases[] = {
      {"the damaged friend (attitude 100)", 1, "scratched"},
      {"need times priority: an undamaged friend wins over priority 0", 0, "fresh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Through int, so the text is "1" or "0" and not "1.000000".
    scratched->findChild("priority")->stringUpdate(std::to_string(int(c.scratchedPriority)));
    // The same medic scans in both cases, so the second scan also has to replace the ally the
    // first one chose.
    Fire(m, "onScan");
    EXPECT_EQ(NameOf(m->CurAlly()), c.ally);
    EXPECT_EQ(Queued(medic), "newSupportMove nt_");
    EXPECT_FALSE(m->Suicide());
  }
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

TEST_F(SupportAiTest, TwoMedicsAloneBothGiveUpAndARocketLockMakesThemRun) {
  TGameObject* a = Placed("medicA", "blue", 0, "regen");
  TGameObject* b = Placed("medicB", "blue", 400, "regen");
  // 10400 from A and exactly 10000 from B: no friend left around either.
  TGameObject* outside = Placed("outside", "blue", 10400);
  for (TGameObject* ship : {a, b}) {
    SCOPED_TRACE(ship->Name());
    auto* m = Model(ship);
    ASSERT_NE(m, nullptr);
    // Each medic is its own anchor, so the anchor range cannot be what leaves it without an ally.
    m->CurAnchor()->setValue(ship);
    m->MaxAnchorRange()->setValue(5000);

    // Fired before the first scan, while the ship is not yet suicidal. The data is a plain ship
    // and no rocket: the medic runs all the same, and its rocket link stays null.
    Fire(m, "onRocketLock", outside);
    EXPECT_EQ(Queued(ship), "supportRunFromRocket runR_");
    EXPECT_EQ(m->CurAttackRocket()->getValue(), nullptr);

    // The first scan finds no one to tend and turns suicidal; its own last word replaces
    // the suicide, the next scan queues it.
    Fire(m, "onScan");
    EXPECT_TRUE(m->Suicide());
    EXPECT_EQ(Queued(ship), "nothing nt_");
    Fire(m, "onScan");
    EXPECT_EQ(Queued(ship), "supportSuicide nt_");

    // A suicidal ship no longer runs.
    Fire(m, "onRocketLock", outside);
    EXPECT_EQ(Queued(ship), "supportSuicide nt_");
  }
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

TEST_F(SupportAiTest, TheCoreStrengthensOnceAndGivesBackExactlyWhatItGave) {
  TGameObject* core = Placed("core", "blue", 0, "core");
  TGameObject* stays = Placed("stays", "blue", 500);
  TGameObject* leaves = Placed("leaves", "cyan", -700);
  TGameObject* edge = Placed("edge", "blue", 10000);
  TGameObject* late = Placed("late", "blue", 30000);
  auto* m = Model<TGameObjectCoreAIModel>(core);
  ASSERT_NE(m, nullptr);
  // The model is initialised by hand before its first healing session.
  Fire(m, "onInit");
  // Values whose product with 1.2 does not divide back exactly in floats.
  for (TGameObject* o : {stays, leaves, edge, late}) {
    Set(o, "damagefactor", 1.9f, 3.7f);
    Set(o, "defencefactor", 7.3f, 14.1f);
  }
  // The order is maximum then current, damage before defence; `strong` below lists its numbers the
  // same way.
  auto values = [](TGameObject* o) {
    std::vector<float> v;
    for (const char* p : {"damagefactor", "defencefactor"})
      for (TGameObjectSubParam* s : {static_cast<TGameObjectSubParam*>(o->Params()->Param(p)->Max()),
                                     static_cast<TGameObjectSubParam*>(o->Params()->Param(p)->Cur())})
        v.push_back(s->value());
    return v;
  };
  // All four ships were given the same numbers, so one ship's values serve as the start for each.
  const std::vector<float> start = values(stays);
  const std::vector<float> strong = {3.7f * 1.2f, 1.9f * 1.2f, 14.1f * 1.2f, 7.3f * 1.2f};

  Fire(m, "healingSession");
  // A second session must not multiply again: 3.7 becomes 4.44, not 5.328.
  Fire(m, "healingSession");
  for (TGameObject* o : {stays, leaves}) {
    SCOPED_TRACE(o->Name());
    const std::vector<float> now = values(o);
    for (size_t i = 0; i < now.size(); ++i) EXPECT_FLOAT_EQ(now[i], strong[i]) << "x1.2 once, " << i;
  }
  EXPECT_EQ(values(edge), start) << "10000 away is outside";

  // 20000 from the core is beyond its 10000 reach, so the shutdown does not find this ship.
  Move(leaves, -20000);
  Move(late, 800);  // arrives after the strengthening: never strengthened
  Fire(m, "onShutdown");
  // Whole vectors are compared with ==, without the tolerance of EXPECT_FLOAT_EQ, so dividing by
  // 1.2 would not be exact enough to pass.
  EXPECT_EQ(values(stays), start) << "given back exactly";
  EXPECT_EQ(values(late), start) << "a ship it never strengthened keeps its values";
  const std::vector<float> kept = values(leaves);
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_FLOAT_EQ(kept[i], strong[i]) << "out of range keeps it, " << i;
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

}  // namespace
