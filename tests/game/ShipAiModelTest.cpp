// The ship's AI model: its schema, anchor and patrol checks, the anchor lists' searches,
// the current-enemy bookkeeping, replacing the model by name and messages to allies, on
// ships with render units placed by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameFixture.h"
#include "core/ClassManager.h"
#include "game/GameObject.h"
#include "game/GameParams.h"
#include "game/GameTasks.h"
#include "game/LuaMirror.h"
#include "game/ShipAI.h"
#include "game/SmartLists.h"
#include "scene/BaseRenderUnit.h"

namespace {

// Fixture for ships that stand where a test puts them. Lua holds a small model table and a setAi
// that just records its calls, so the tests see what the engine does by itself. Results come back
// through two channels, the Lua list log and the message boxes of sink_, and TakeLog and Boxes
// empty what they read, so each check sees what happened since the last one.
class ShipAiModelTest : public GameTest {
 protected:
  // The base SetUp comes first because everything after it goes through LuaMachine. Both fractions
  // are added before the attitudes, as the attitude paths run through them. Each direction is set
  // separately: blue to red and red to blue are two values.
  void SetUp() override {
    GameTest::SetUp();
    for (const char* f : {"blue", "red"}) LuaMachine->RunCommand(std::string("engine_AddVar('fractions', '") + f + "', 'TFraction')");
    SetAttitude("blue", "blue", "100");
    SetAttitude("blue", "red", "0");
    SetAttitude("red", "blue", "0");
    SetAttitude("red", "red", "100");
    // The entries cover the ways a name can resolve. dummy and fighter share one class, so
    // switching between them shows a new object without a change of type. base is a model class
    // that Model() does not accept, wrong is a class that is no model, and empty has no
    // engineType. length gives nil for anything but a table.
    LuaMachine->RunCommand(
        "function length(t) if type(t) ~= 'table' then return nil end local n = 0 "
        "for _ in pairs(t) do n = n + 1 end return n end "
        "ai = { dummy = { engineType = 'TGameObjectEmptyShipAIModel' },"
        "       fighter = { engineType = 'TGameObjectEmptyShipAIModel' },"
        "       base = { engineType = 'TGameObjectBaseAIModel' },"
        "       wrong = { engineType = 'TGameObject' },"
        "       empty = {} } "
        "calls = {} function setAi(o, m) calls[table.getn(calls)+1] = o .. '=' .. m end "
        "log = {}");
  }
  // The game objects go before the units they hold, then the destroy manager is processed, and the
  // base fixture closes last, since the steps before it still use the game.
  void TearDown() override {
    DestroyGlobalObjects();
    for (TBaseRenderUnit* u : units_) u->Free();
    EODestroyManager().Process();
    GameTest::TearDown();
  }
  void SetAttitude(const char* from, const char* to, const std::string& a) {
    LuaMachine->RunCommand(std::string("engine_SetVar('fractions.") + from + ".attitudes." + to + "', '" + a + "')");
  }
  // Makes a unit that belongs to the fixture: units_ keeps it for TearDown. SmartTransform follows
  // SetPosition here and in Move, so that the new position is applied before a distance is
  // measured.
  TBaseRenderUnit* Unit(D3DVECTOR at, float radius) {
    auto* u = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(nullptr);
    u->SetPosition(at);
    u->SmartTransform(nullptr);
    u->SetRadius(radius);
    units_.push_back(u);
    return u;
  }
  // A ship of the side `fraction`, placed at `at` with that radius (no unit when radius < 0).
  TGameObject* Ship(const std::string& name, D3DVECTOR at, float radius = 0, const std::string& fraction = "blue",
                    int soClass = 2) {
    // Being a child of GameObjectsList, the ship is reached from Lua as obj.<name>. In these tests
    // stations are made with class 7 and patrol points with class 13.
    auto* o = new TGameObject(name, GameObjectsList);
    o->SOClass()->setValue(soClass);
    o->Fraction()->stringUpdate(fraction);
    // Radius 0 still makes a unit, and the distance to it is then plain centre to centre. With a
    // negative radius GetBRU has nothing to give, so such a ship must not be passed to Move.
    if (radius >= 0) o->SetBRUHex(Unit(at, radius));
    return o;
  }
  static void Move(TGameObject* o, D3DVECTOR to) {
    o->GetBRU()->SetPosition(to);
    o->GetBRU()->SmartTransform(nullptr);
  }
  // Looks the model up anew at each call. Setting ai_model replaces the child, so a pointer taken
  // earlier no longer is the ship's model. The result is null when the model is of another class,
  // as with base.
  static TGameObjectEmptyShipAIModel* Model(TBaseGameObject* ship) {
    return dynamic_cast<TGameObjectEmptyShipAIModel*>(ship->findChild("ai"));
  }
  // Each named event of the model appends its name to the Lua list log when it fires.
  static void Trace(TBaseGameObject* model, std::initializer_list<const char*> events) {
    // SetCode replaces what the event did before, so a traced event only logs. The cast is
    // unchecked: the name has to be an event of the model.
    for (const char* e : events)
      dynamic_cast<TGameEvent*>(model->Get(e))->SetCode(std::string("log[table.getn(log)+1]='") + e + "'");
  }
  // Joins the names in firing order with commas and clears the list. An empty string means that no
  // traced event fired.
  std::string TakeLog() {
    std::string s = Lua("table.concat(log, ',')");
    LuaMachine->RunCommand("log={}");
    return s;
  }
  std::vector<std::string> Boxes() {
    std::vector<std::string> t;
    for (const auto& b : sink_.boxes) t.push_back(b.text);
    sink_.boxes.clear();
    return t;
  }
  // Every unit made through Unit. They are freed in TearDown and not by the ships.
  std::vector<TBaseRenderUnit*> units_;
};

TEST_F(ShipAiModelTest, TheEmptyModelHasItsChildrenInOrderWithDefaultsAndIsNeverMirrored) {
  TGameObject* ship = Ship("s", {0, 0, 0});
  TGameObjectEmptyShipAIModel* m = Model(ship);
  ASSERT_NE(m, nullptr);
  // Names and order are compared as one list, letter for letter, because tests and scripts reach
  // the children by exactly these strings.
  std::vector<std::string> names;
  for (TBaseGameObject* c : m->Children()) names.push_back(c->Name());
  const std::vector<std::string> expected = {
      "defCurObj", "memory", "onInit", "onShutdown", "onScan", "enemies", "patrols", "curPatrolPoint",
      "searshNewPatrolPoint", "werifyPatrolRange", "onPatrolInProcess", "onPatrolEnding", "assistEnemy",
      "helpEnemy", "attackEnemy", "curEnemy", "curAlly", "curAnchor", "maxAnchorRange", "inAnchorRange",
      "minManeurAngle", "maxManeurAngle", "newRndPoint", "curManeurPoint", "curAttackTarget", "maxAttackRange",
      "minAttackRange", "werifyAttackDistance", "onNormalAttackDistance", "onSmallAttackDistance",
      "onLargeAttackDistance", "onLostTarget", "nearAttackedObj", "searshBestEnemy", "searshBestAlly",
      "onOutFromCurAnchor", "onInToCurAnchor", "werifyAnchorDistance", "onAttack", "onAttacked",
      "activateBestWeapon", "messRadius", "help", "assist", "werifyDP", "onSmallDP", "compareParam",
      "onImLooser", "onRocketLock", "curAttackRocket", "enableFluctuationMove", "disableFluctuationMove",
      "onDamage", "onDamaged"};
  EXPECT_EQ(names, expected);
  const std::pair<const char*, const char*> defaults[] = {
      {"maxAnchorRange", "0"}, {"inAnchorRange", "0"},       {"minManeurAngle", "20"}, {"maxManeurAngle", "60"},
      {"maxAttackRange", "2500"}, {"minAttackRange", "1000"}, {"nearAttackedObj", "0"}, {"messRadius", "2000"}};
  // Compared as numbers, so that the way a value is written, such as 20 or 20.0, makes no
  // difference.
  for (const auto& [name, value] : defaults) EXPECT_FLOAT_EQ(std::stof(m->Get(name)->stringValue()), std::stof(value)) << name;
  EXPECT_NE(dynamic_cast<TCurEnemyLink*>(m->Get("curEnemy")), nullptr);
  EXPECT_NE(dynamic_cast<TGameAiEvent*>(m->Get("onScan")), nullptr);
  EXPECT_NE(dynamic_cast<TGameAiEnemies*>(m->Get("enemies")), nullptr);
  // A fresh patrol list holds just its two settings; the points themselves are found by searching.
  std::vector<std::string> anchorChildren;
  for (TBaseGameObject* c : m->Patrols()->Children()) anchorChildren.push_back(c->Name());
  EXPECT_EQ(anchorChildren, (std::vector<std::string>{"mainAnchor", "maxRange"}));
  for (const char* cls : {"TGameObjectBaseAIModel", "TGameObjectEmptyShipAIModel", "TGameAiEvent", "TCurEnemyLink",
                          "TGameAiEnemies", "TGameAiPatrols", "TGameObjectAiModelLink"})
    EXPECT_NE(ClassManager().FindClassSoft(cls), nullptr) << cls;

  // Nothing of the model reaches the Lua mirror; the rest of the ship does.
  TCollectingMirrorWriter out;
  ship->WriteMirror("m", out);
  bool sawModelName = false;
  // The search text ends in a quote and a bracket, so it matches the key \"ai\" alone and not
  // \"ai_model\", which has to be there. sawModelName also keeps the test from passing on an empty
  // mirror.
  for (const std::string& s : out.statements) {
    EXPECT_EQ(s.find("\"ai\"]"), std::string::npos) << s;
    EXPECT_EQ(s.find("maxAnchorRange"), std::string::npos) << s;
    if (s.find("ai_model") != std::string::npos) sawModelName = true;
  }
  EXPECT_TRUE(sawModelName);
  EXPECT_TRUE(Boxes().empty());
}

// What fires depends on the distance and on inAnchorRange. With range 1000 and the flag at 1, the
// ship is out only past 1000: 1001 fires, 1000 is silent. With the flag at 0 it has to come within
// 0.6 * 1000 = 600 to be in: 600 fires onInToCurAnchor, 601 still fires the out event. A ship on
// the border therefore does not flip at every check. Range 0 follows the same rule, with distance
// 0 as in.
TEST_F(ShipAiModelTest, AnchorCheckKeepsABandBetweenSixTenthsAndTheFullRange) {
  // inAnchor is the flag before the check, and fired is the one event expected, or an empty string
  // for silence.
  struct Case {
    float range, distance, inAnchor;
    const char* fired;
  };
  const Case cases[] = {
      {1000, 1001, 1, "onOutFromCurAnchor"}, {1000, 1000, 0, "onOutFromCurAnchor"}, {1000, 1000, 1, ""},
      {1000, 601, 0, "onOutFromCurAnchor"},  {1000, 600, 0, "onInToCurAnchor"},     {1000, 600, 1, ""},
      {1000, 0, 0, "onInToCurAnchor"},       {0, 1, 1, "onOutFromCurAnchor"},       {0, 0, 0, "onInToCurAnchor"},
  };
  TGameObject* ship = Ship("s", {0, 0, 0});
  TGameObject* anchor = Ship("station", {0, 0, 0}, 0, "blue", 7);
  TGameObjectEmptyShipAIModel* m = Model(ship);
  Trace(m, {"onOutFromCurAnchor", "onInToCurAnchor"});
  m->CurAnchor()->setValue(anchor);
  // Range, flag and distance are all written for each case, so no case leans on what an earlier
  // one left. Both units have radius 0, which makes the x offset the distance.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.range) + " " + std::to_string(c.distance) + " " + std::to_string(c.inAnchor));
    m->MaxAnchorRange()->setValue(c.range);
    m->InAnchorRange()->setValue(c.inAnchor);
    Move(anchor, {c.distance, 0, 0});
    dynamic_cast<TGameEvent*>(m->Get("werifyAnchorDistance"))->Event();
    EXPECT_EQ(TakeLog(), c.fired);
  }
  // No anchor, or one without a unit: nothing.
  m->CurAnchor()->setValue(Ship("bare", {0, 0, 0}, -1));
  dynamic_cast<TGameEvent*>(m->Get("werifyAnchorDistance"))->Event();
  EXPECT_EQ(TakeLog(), "");
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(ShipAiModelTest, APatrolPointAtTwiceTheRadiusIsReached) {
  TGameObject* ship = Ship("s", {0, 0, 0}, 10);
  // This Radius value sets the limit, 2 * 50 = 100, and is separate from the unit radius 10 given
  // to Ship. With the point at x = 110 the surface distance is 110 - 10 = 100, which is reached;
  // at 111 it is 101, which is not.
  ship->Radius()->setValue(50);
  TGameObject* point = Ship("patrol1", {0, 0, 0}, 0, "blue", 13);
  TGameObjectEmptyShipAIModel* m = Model(ship);
  Trace(m, {"onPatrolEnding", "onPatrolInProcess"});
  auto check = [&] { dynamic_cast<TGameEvent*>(m->Get("werifyPatrolRange"))->Event(); return TakeLog(); };
  // A missing point counts as reached, so the patrol ends instead of going on towards nothing.
  EXPECT_EQ(check(), "onPatrolEnding") << "no point";
  m->CurPatrolPoint()->setValue(point);
  // The surface distance counts: the ship's unit radius 10 is taken off.
  for (auto [x, fired] : {std::pair{110.0f, "onPatrolEnding"}, {111.0f, "onPatrolInProcess"}, {0.0f, "onPatrolEnding"}}) {
    Move(point, {x, 0, 0});
    EXPECT_EQ(check(), fired) << x;
  }
}

TEST_F(ShipAiModelTest, BestEnemyIsTheVisibleHostileNearTheAnchorWithFewestAttackersFirstOnTies) {
  TGameObject* ship = Ship("hunter", {0, 0, 0});
  TGameObject* station = Ship("station", {0, 0, 0}, 0, "blue", 7);
  // The three candidates stand ever farther away in creation order. When c is chosen later
  // although it is the farthest, the number of attackers has outweighed the distance.
  TGameObject* a = Ship("a", {100, 0, 0}, 0, "red");
  TGameObject* b = Ship("b", {200, 0, 0}, 0, "red");
  TGameObject* c = Ship("c", {300, 0, 0}, 0, "red");
  Ship("friend", {50, 0, 0}, 0, "blue");
  Ship("far", {5000, 0, 0}, 0, "red");
  Ship("hidden", {10, 0, 0}, 0, "red")->Invisible()->setValue(1);
  Frame(16);
  TGameAiEnemies* enemies = Model(ship)->Enemies();
  EXPECT_EQ(enemies->getBestEnemy(), nullptr) << "no main anchor";
  // The range is measured from this anchor: 1000 keeps a, b and c and drops far at 5000. Until an
  // anchor is set the search has no area and gives null.
  enemies->setMainAnchor(station, 1000);
  EXPECT_EQ(enemies->getBestEnemy(), a) << "all at 0 attackers: the first";
  // Two others take a and b as their current enemy; c is left with none.
  Model(Ship("x", {0, 0, 10}))->CurEnemy()->setValue(a);
  Model(Ship("y", {0, 0, 20}))->CurEnemy()->setValue(b);
  EXPECT_EQ(enemies->getBestEnemy(), c);
  // Now a, b and c have one attacker each, so the counts are level and the order of the list
  // decides again.
  Model(Ship("z", {0, 0, 30}))->CurEnemy()->setValue(c);
  EXPECT_EQ(enemies->getBestEnemy(), a) << "a tie again";
  // Attitude 50 is not hostile.
  SetAttitude("blue", "red", "50");
  EXPECT_EQ(enemies->getBestEnemy(), nullptr);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(ShipAiModelTest, CurrentEnemyIsCountedByItsTargetUntilTheModelGoes) {
  TGameObject* player = Ship("player", {0, 0, 0}, 0, "red");
  TGameObject* first = Ship("first", {100, 0, 0});
  TGameObject* second = Ship("second", {200, 0, 0});
  auto* targeted = dynamic_cast<TSmartList*>(player->Get("targeted"));
  // Counts the attackers that still exist. NextTarget can step onto a link whose object is gone
  // and hand back null, and such a link is not counted here, while Count() includes it.
  auto count = [&] {
    int n = 0, cursor = 0;
    TEngineObject* o = nullptr;
    while (targeted->NextTarget(cursor, o)) n += o ? 1 : 0;
    return n;
  };
  Model(first)->CurEnemy()->setValue(player);
  Model(second)->CurEnemy()->setValue(player);
  EXPECT_EQ(count(), 2);
  // A new enemy takes the link off the old one, so the player drops from two attackers to one.
  Model(second)->CurEnemy()->setValue(first);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(targeted->Count(), 1);
  // A replaced model no longer attacks; nor does a deleted ship's.
  first->findChild("ai_model")->stringUpdate("fighter");
  EXPECT_EQ(targeted->Count(), 0) << "the replaced model still counted as an attacker";
  Model(first)->CurEnemy()->setValue(player);
  EXPECT_EQ(targeted->Count(), 1);
  first->Delete();
  EXPECT_EQ(count(), 0) << "the deleted ship still counted as an attacker";
  // The link left behind by the deleted ship is no attacker in the search either.
  ASSERT_EQ(targeted->Count(), 1);
  // The decoy comes after the player in the list and has no attackers. Were the dead link counted,
  // the score would be 1 to 0 and the decoy would win; ignored, it is 0 to 0 and the player, being
  // first, is chosen.
  Ship("decoy", {300, 0, 0}, 0, "red");
  TGameObject* hunter = Ship("hunter", {0, 0, 50});
  Frame(16);
  // The hunter serves as its own main anchor, so the range is measured from where it stands.
  Model(hunter)->Enemies()->setMainAnchor(hunter, 1000);
  EXPECT_EQ(Model(hunter)->Enemies()->getBestEnemy(), player);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(ShipAiModelTest, NextPatrolPointGoesUpByNumberWithinRange) {
  TGameObject* ship = Ship("s", {0, 0, 0});
  TGameObject* station = Ship("station", {0, 0, 0}, 0, "blue", 7);
  TGameObject* p1 = Ship("patrol1", {100, 0, 0}, 0, "blue", 13);
  // patrol3 is made before patrol2 on purpose: a walk by list order would give p1, p3, p2.
  TGameObject* p3 = Ship("patrol3", {0, 100, 0}, 0, "blue", 13);
  TGameObject* p2 = Ship("patrol2", {0, 0, 100}, 0, "blue", 13);
  Ship("patrol0", {9000, 0, 0}, 0, "blue", 13);  // out of range
  TGameAiPatrols* patrols = Model(ship)->Patrols();
  EXPECT_EQ(patrols->getNextAnchor(nullptr), nullptr) << "no main anchor";
  patrols->setMainAnchor(station, 500);
  std::vector<TBaseGameObject*> walk;
  TBaseGameObject* at = nullptr;
  // Each result is fed into the next call. Null asks for the lowest number in range, which is 1
  // because patrol0 lies outside 500, and after the highest number the answer is null again, so
  // the caller has to start over.
  for (int i = 0; i < 4; ++i) walk.push_back(at = patrols->getNextAnchor(at));
  EXPECT_EQ(walk, (std::vector<TBaseGameObject*>{p1, p2, p3, nullptr}));
  EXPECT_TRUE(Boxes().empty());
  // A point whose name carries no number stops with the point named.
  TGameObject* bad = Ship("patrolX", {0, 0, 0}, 0, "blue", 13);
  // The bad name is met here as a candidate, while the call further down passes it as the current
  // point. Both have to stop with the error, and Boxes is read in between to keep their messages
  // apart.
  patrols->getNextAnchor(p1);
  const auto boxes = Boxes();
  ASSERT_FALSE(boxes.empty());
  EXPECT_NE(boxes[0].find("TGameAiPatrols.getNextAnchor error"), std::string::npos) << boxes[0];
  patrols->getNextAnchor(bad);
  const auto again = Boxes();
  ASSERT_FALSE(again.empty());
  EXPECT_NE(again[0].find("TGameAiPatrols.getNextAnchor error: " + bad->GetFullName()), std::string::npos) << again[0];
}

TEST_F(ShipAiModelTest, SettingTheModelNameReplacesTheModelKeepingOnlyItsAnchor) {
  TGameObject* ship = Ship("s", {0, 0, 0});
  TGameObject* station = Ship("station", {0, 0, 0}, 0, "blue", 7);
  TGameObject* other = Ship("other", {100, 0, 0}, 0, "red");
  TGameObjectEmptyShipAIModel* old = Model(ship);
  // Fills the old model with state of both kinds. Anchor and anchor range have to survive the
  // replacement; enemy, default object and memory must not.
  old->CurAnchor()->setValue(station);
  old->MaxAnchorRange()->setValue(3000);
  old->CurEnemy()->setValue(other);
  old->DefCurObj()->setValue(other);
  // Firing onScan leaves one entry in the memory, which gives the later check for 0 something to
  // lose.
  dynamic_cast<TGameEvent*>(old->Get("onScan"))->Event();
  ASSERT_EQ(old->Memory()->Count(), 1);
  old->OnShutdown()->SetCode("log[table.getn(log)+1]='shutdown'");
  old->OnInit()->SetCode("log[table.getn(log)+1]='init'");
  // Taken now because the old model is deleted by the replacement. Children are kept in order, and
  // the new model has to stand in the same slot.
  const int slot = old->SlotIndex();

  LuaMachine->RunCommand("engine_SetVar('obj.s.ai_model', 'fighter')");
  TGameObjectEmptyShipAIModel* m = Model(ship);
  ASSERT_NE(m, nullptr);
  EXPECT_NE(m, old);
  // old is still read after it was replaced, which works because deletion marks the object and
  // leaves its release to the destroy manager.
  EXPECT_TRUE(old->IsDeleted());
  EXPECT_EQ(m->SlotIndex(), slot) << "the new model takes the old one's place";
  // The engine fires onShutdown itself and leaves onInit to the script's setAi, which is a
  // recording stub in this fixture.
  EXPECT_EQ(TakeLog(), "shutdown") << "onInit is not fired";
  EXPECT_EQ(Lua("table.concat(calls, ',')"), "obj.s=fighter");
  EXPECT_EQ(m->CurAnchor()->getValue(), station);
  EXPECT_FLOAT_EQ(m->MaxAnchorRange()->value(), 3000);
  EXPECT_EQ(m->CurEnemy()->getValue(), nullptr);
  EXPECT_EQ(m->DefCurObj()->getValue(), nullptr);
  EXPECT_EQ(m->Memory()->Count(), 0);
  EXPECT_EQ(ship->findChild("ai_model")->stringValue(), "fighter");

  // An empty name is the dummy model; a base model class is a model too.
  ship->findChild("ai_model")->stringUpdate("");
  EXPECT_EQ(ship->findChild("ai_model")->stringValue(), "dummy");
  ship->findChild("ai_model")->stringUpdate("base");
  EXPECT_NE(dynamic_cast<TGameObjectBaseAIModel*>(ship->findChild("ai")), nullptr);
  // The base class is accepted as a model but is not the class Model() casts to, so null is
  // expected here and not a failure of the replacement.
  EXPECT_EQ(Model(ship), nullptr);
  EXPECT_TRUE(Boxes().empty());
  // The base model has no shutdown of its own: replacing it says so, and goes on.
  ship->findChild("ai_model")->stringUpdate("fighter");
  EXPECT_EQ(Boxes(), std::vector<std::string>{"TGameObjectBaseAIModel.onShutdownFunc"});
  EXPECT_NE(Model(ship), nullptr);

  // A missing or empty entry, and a class that is no model, stop with their texts; a name
  // with quotes and brackets is looked up as it is, never run.
  LuaMachine->RunCommand("pwned = 0");
  struct Bad {
    std::string name, text;
  };
  const Bad bad[] = {
      {"nothing", "TGameObjectAiModelLink.setValue error ai[\"nothing\"]== nil\""},
      {"empty", "TGameObjectAiModelLink.setValue error ai[\"empty\"]== nil\""},
      {"fighter) pwned = 1 --", "TGameObjectAiModelLink.setValue error ai[\"fighter) pwned = 1 --\"]== nil\""},
      {"wrong", "TGameObjectAiModelLink.setValue error: ai[\"wrong\"].engineType \"TGameObject\" is no AI model class"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    ship->findChild("ai_model")->stringUpdate(b.name);
    bool found = false;
    // One bad name may raise more than one box, so any of them may carry the text.
    for (const std::string& box : Boxes()) found = found || box.find(b.text) != std::string::npos;
    EXPECT_TRUE(found);
  }
  EXPECT_EQ(Lua("pwned"), "0");
  // Four replacements succeeded: fighter, the empty name as dummy, base and fighter again. The
  // four bad names stop before setAi is called and add nothing.
  EXPECT_EQ(Lua("table.getn(calls)"), "4");
}

TEST_F(ShipAiModelTest, ANameSetWhileTheModelIsBeingReplacedIsRefused) {
  TGameObject* ship = Ship("s", {0, 0, 0});
  // The name is set again from two places inside one replacement: from the old model's onShutdown
  // and from setAi, which runs after it. If either were let through, a second replacement would
  // start in the middle of the first.
  Model(ship)->OnShutdown()->SetCode("engine_SetVar('obj.s.ai_model', 'dummy')");
  LuaMachine->RunCommand("function setAi(o, m) engine_SetVar('obj.s.ai_model', 'dummy') end");
  ship->findChild("ai_model")->stringUpdate("fighter");
  int models = 0;
  // The null check skips empty places among the children. Exactly one model has to remain.
  for (TBaseGameObject* c : ship->Children()) models += c && c->Name() == "ai";
  EXPECT_EQ(models, 1);
  EXPECT_EQ(ship->findChild("ai_model")->stringValue(), "fighter");
  const auto boxes = Boxes();
  // One box for each refused attempt, so the guard still holds while setAi runs. The outer name,
  // fighter, is the one that stays.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NE(boxes[0].find("obj.s.ai_model is being replaced already; \"dummy\" is refused"), std::string::npos) << boxes[0];
}

TEST_F(ShipAiModelTest, AQueuedMessageReachesTwoFriendlyModelsInRange) {
  struct Ally {
    const char* name;
    float x;
    const char* fraction;
    bool named;
  };
  // In list order: hostile, far, unnamed, then three friends of which two are told.
  const Ally allies[] = {{"hostile", 100, "red", true},  {"far", 2500, "blue", true},   {"unnamed", 100, "blue", false},
                         {"near1", 100, "purple", true},  {"near2", 200, "blue", true},  {"near3", 300, "blue", true}};
  LuaMachine->RunCommand("engine_AddVar('fractions', 'purple', 'TFraction')");
  // An attitude does not have to be 100 to make an ally: near1 is of this side and has to get the
  // message at 50.6.
  SetAttitude("blue", "purple", "50.6");
  TGameObject* sender = Ship("sender", {0, 0, 0});
  TGameObject* target = Ship("target", {0, 500, 0}, 0, "red");
  for (const Ally& a : allies) {
    TGameObject* s = Ship(a.name, {a.x, 0, 0}, 0, a.fraction);
    // The name is set before the help code, because setting it replaces the model and code put on
    // the old one would be lost.
    if (a.named) s->findChild("ai_model")->stringUpdate("fighter");
    Model(s)->Get("help")->stringUpdate(std::string("log[table.getn(log)+1]='") + a.name + "'");
  }
  // The sender's default object travels with the message and arrives as the event data checked at
  // the end.
  Model(sender)->DefCurObj()->setValue(target);
  // The task is queued as a child of the sender's task manager. messageId names the event to fire
  // in each receiver, and SelfObj is the ship that speaks. StartNext then runs it at once, so the
  // log can be read without a frame in between.
  auto* task = new TTasksendMessage("msg", sender->findChild("tasks"));
  task->Get("messageId")->stringUpdate("help");
  task->SelfObj()->setValue(sender);
  task->isLastFunc();
  dynamic_cast<TGameObjTaskManager*>(sender->findChild("tasks"))->StartNext();
  EXPECT_EQ(TakeLog(), "near1,near2");
  auto* help = dynamic_cast<TGameEvent*>(Model(FindGameObject("obj.near1"))->Get("help"));
  EXPECT_EQ(help->GetEventObj(), sender);
  EXPECT_EQ(help->GetEventData(), target);
  EXPECT_TRUE(Boxes().empty());
}

}  // namespace
