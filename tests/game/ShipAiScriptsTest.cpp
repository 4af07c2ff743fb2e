// The scripts' side of the ship AI: the model table ai, setAi, the manoeuvre sequences the
// models queue, and the demo's raiders that fly them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DemoWorldFixture.h"
#include "GameFixture.h"
#include "core/ClassManager.h"
#include "core/FastLog.h"
#include "game/GameObject.h"
#include "scene/FXBase.h"
#include "game/GameTasks.h"
#include "game/ObjManagers.h"
#include "game/ShipAI.h"

namespace {

// Every sequence a decision of the ship models queues, by its id.
const char* const kSequenceIds[] = {
    "onShutdown",         "goToCurAnchor",         "onInToCurAnchor",           "newAttackManeur",
    "newAttackManeur_heavy", "continueAttackManeur", "continueAttackManeur_heavy", "leaveFromObj",
    "leaveFromObj_heavy", "patrolProcess",         "nothing"};

// Builds the path from the source directory, so the tests load the real script whatever directory
// they are started in.
std::string ScriptPath(const char* file) { return std::string(VANTREL_SOURCE_DIR) + "/data/Scripts/" + file; }

// Cuts at newlines. Empty text gives no lines, a newline at the end adds no empty last line, and
// empty lines in between are kept: \"a\\n\\nb\" gives three entries, \"a\\n\" gives one.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Adds up the objects in use over the pools whose class name starts with TTask; rfind with
// position 0 is the prefix test. Templates and running copies both count, so tests compare a
// figure from before with one from after to find tasks that were not given back.
int TaskPoolsInUse() {
  int n = 0;
  for (size_t i = 0; i < ObjManagersManager()->Count(); ++i) {
    TDynamicObjManager* pool = ObjManagersManager()->At(i);
    if (pool->Class()->Name().rfind("TTask", 0) == 0) n += pool->InUse();
  }
  return n;
}

// Messages the scripts print are kept in the Lua list printed.
const char* const kCapturePrint = "printed = {} function print(s) table.insert(printed, tostring(s)) end";

// Fixture that loads the real ai.lua into a bare game. What the script says goes through print,
// which is captured, while engine errors land in sink_.boxes; the tests keep the two apart, since
// a modder's mistake should give a printed line and no box.
class ShipAiScriptsTest : public GameTest {
 protected:
  // The order matters: the managers provide the task pools that sequences draw on, and print is
  // replaced before the script loads, so that what it says while loading is caught as well.
  // LuaQuote turns the path into a valid Lua string.
  void SetUp() override {
    GameTest::SetUp();
    CreateStandardManagers();
    LuaMachine->RunCommand(kCapturePrint);
    // The engine measures an entry of ai with the start script's length().
    LuaMachine->RunCommand(
        "function length(t) if type(t) ~= 'table' then return nil end local n = 0 "
        "for _ in pairs(t) do n = n + 1 end return n end");
    LuaMachine->RunCommand("dofile(" + LuaQuote(ScriptPath("ai.lua")) + ")");
  }
  // Gives null when no sequence of that id was built, which some tests expect.
  TGameObjTaskManager* Sequence(const std::string& id) {
    return dynamic_cast<TGameObjTaskManager*>(TaskSequences->findChild(id));
  }
  // Hands over the lines printed since the last call and empties the list. A message that contains
  // a newline comes back as several lines.
  std::vector<std::string> Printed() {
    std::vector<std::string> out = Split(Lua("table.concat(printed, '\\n')"));
    LuaMachine->RunCommand("printed = {}");
    return out;
  }
  // Reads through Printed, so the list is empty afterwards whatever the answer; a second question
  // about the same output would find nothing.
  bool PrintedMentions(const std::string& text) {
    for (const std::string& line : Printed())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(ShipAiScriptsTest, TheScriptLoadsInAFreshGameAndBuildsEverySequenceFromPooledTemplates) {
  for (const char* name : {"dummy", "fighter", "heavy", "follower"})
    EXPECT_EQ(Lua(std::string("type(ai.") + name + ".engineType)"), "string") << name;
  EXPECT_EQ(Lua("ai.dummy.engineType"), "TGameObjectEmptyShipAIModel");

  // The start script's beh_Init (there is none here) builds the sequences first.
  LuaMachine->RunCommand("beh_Init()");
  // The ship supplies a model to check names against: each event or link that a template mentions
  // is looked up in it.
  auto* ship = new TGameObject("s", GameObjectsList);
  TBaseGameObject* model = ship->Get("ai");
  for (const char* id : kSequenceIds) {
    SCOPED_TRACE(id);
    TGameObjTaskManager* seq = Sequence(id);
    ASSERT_NE(seq, nullptr);
    const std::vector<TBaseGameObject*> steps = seq->Children();
    std::vector<TGameObjTask*> templates;
    // A sequence is a task manager and has children of its own besides the steps, so only the
    // tasks among them are taken, in their order.
    for (TBaseGameObject* c : steps)
      if (auto* t = dynamic_cast<TGameObjTask*>(c)) templates.push_back(t);
    ASSERT_FALSE(templates.empty());
    for (TGameObjTask* t : templates) {
      EXPECT_NE(t->Pool(), nullptr) << t->Name() << " is no pooled template";
      // A sequence holds its steps directly and does not refer to another sequence.
      EXPECT_EQ(dynamic_cast<TTaskuseSequence*>(t), nullptr) << t->Name();
      // What the template names in the model exists there, as an event or as a link.
      if (dynamic_cast<TTaskaiEvent*>(t)) {
        // A misspelled eventId would otherwise show up only in flight, when the step fires nothing
        // and the ship stops deciding.
        EXPECT_NE(dynamic_cast<TGameAiEvent*>(model->findChild(t->Get("eventId")->stringValue())), nullptr)
            << t->Name() << " fires " << t->Get("eventId")->stringValue();
      }
      if (dynamic_cast<TTaskrelinkDefaultAiObject*>(t)) {
        EXPECT_NE(dynamic_cast<TGameObjectFreeLink*>(model->findChild(t->Get("aiObjString")->stringValue())), nullptr)
            << t->Name() << " takes " << t->Get("aiObjString")->stringValue();
      }
    }
    // Every sequence has to end with an event, as that is what leads to the next one. Without it
    // the queue would run dry and the ship would stay idle.
    EXPECT_NE(dynamic_cast<TTaskaiEvent*>(templates.back()), nullptr) << "the last step makes the next decision";
  }

  // A ship the world has not placed yet has no flight control: with nothing to do it
  // waits and looks round again, and gives no order that would need one.
  LuaMachine->RunCommand("looked = 0");
  // The counter takes the place of the model's own onScan, so looking round does not queue
  // anything new and the task list can run empty.
  dynamic_cast<TGameEvent*>(model->Get("onScan"))->SetCode("looked = looked + 1");
  auto* tasks = dynamic_cast<TGameObjTaskManager*>(ship->Get("tasks"));
  dynamic_cast<TGameObjectBaseAIModel*>(model)->QueueSequence("nt_", "nothing");
  // Runs until no task is current. The limit of 100 frames turns a sequence that never ends into a
  // failed check instead of a hang.
  for (int i = 0; i < 100 && !tasks->CurTaskName().empty(); ++i) Frame(100);
  EXPECT_EQ(tasks->CurTaskName(), "");
  EXPECT_EQ(Lua("looked"), "1");

  // Built again, each sequence is made anew: no second set of templates, no pool grows.
  const int inUse = TaskPoolsInUse();
  const size_t count = Sequence("newAttackManeur")->Children().size();
  LuaMachine->RunCommand("ai_Init()");
  // Gives the templates dropped by the rebuild a frame to go back to their pools before they are
  // counted.
  Frame(0.1f);
  EXPECT_EQ(TaskPoolsInUse(), inUse);
  EXPECT_EQ(Sequence("newAttackManeur")->Children().size(), count);
  // Each box is reported with its own text, which tells more than a check that the list is empty.
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
  EXPECT_EQ(Printed(), std::vector<std::string>{});
}

TEST_F(ShipAiScriptsTest, SetAiGivesTheModelItsValuesThenFiresOnInitThenOnScan) {
  new TGameObject("s", GameObjectsList);
  LuaMachine->RunCommand("trace = {}");
  // Puts trace code on the present model, looked up at each call because a replacement brings a
  // new one. The code records the event together with maxAttackRange at that moment, which shows
  // whether the values were already set when it fired. Adding 0 turns the text from engine_GetVar
  // into a number.
  auto traceModel = [&] {
    TBaseGameObject* model = FindGameObjectSoft("obj.s.ai");
    for (const char* e : {"onInit", "onScan"}) {
      auto* event = dynamic_cast<TGameEvent*>(model->Get(e));
      event->SetCode(std::string("trace[table.getn(trace)+1] = '") + e +
                     ":' .. (engine_GetVar('obj.s.ai.maxAttackRange') + 0)");
    }
  };
  traceModel();
  LuaMachine->RunCommand("setAi('obj.s', 'fighter')");
  // The expected range is read from the script's own table, so the fighter can be tuned without
  // touching this test. Seeing it already at onInit proves that the values come first.
  const std::string range = Lua("ai.fighter.params.maxAttackRange");
  EXPECT_EQ(Lua("table.concat(trace, ',')"), "onInit:" + range + ",onScan:" + range);

  // The engine calls it when the model is replaced: the new model's events fire, in order
  // (traced by code set on them before setAi runs).
  LuaMachine->RunCommand(
      "baseSetAi = setAi "
      "function setAi(o, m) "
      "  for _, e in ipairs({'onInit', 'onScan'}) do "
      "    engine_SetVar(o .. '.ai.' .. e, 'trace[table.getn(trace)+1] = \"new ' .. e .. '\"') "
      "  end "
      "  baseSetAi(o, m) "
      "end "
      "trace = {}");
  // The trace code cannot be set beforehand, as the new model does not exist until the name
  // changes. The wrapper plants it from inside setAi, when the engine has put the new model in
  // place but its events have not fired yet.
  LuaMachine->RunCommand("engine_SetVar('obj.s.ai_model', 'dummy')");
  EXPECT_EQ(Lua("table.concat(trace, ',')"), "new onInit,new onScan");
  // The plain setAi is put back, because the cases below bring their own trace code.
  LuaMachine->RunCommand("setAi = baseSetAi");

  // What a modder may get wrong is said by name and skipped; the model still starts.
  struct Case {
    const char* call;
    const char* said;
  };
  LuaMachine->RunCommand(
      "ai.odd = { engineType = 'TGameObjectEmptyShipAIModel', params = { noSuchValue = 1, minAttackRange = {} } }"
      " ai.flat = { engineType = 'TGameObjectEmptyShipAIModel', params = 5 }");
  // odd stands here twice because it makes two mistakes and reading the printed lines empties
  // them: each message needs a call of its own.
  const Case cases[] = {
      {"setAi(nil, 'dummy')", "setAi wants a ship path and a model name"},
      {"setAi('obj.nobody', 'dummy')", "obj.nobody has no model"},
      {"setAi('obj.s', 'odd')", "ai.odd.params.noSuchValue"},
      {"setAi('obj.s', 'odd')", "ai.odd.params.minAttackRange is no number"},
      {"setAi('obj.s', 'flat')", "ai.flat.params is no table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    traceModel();
    LuaMachine->RunCommand("trace = {}");
    LuaMachine->RunCommand(c.call);
    EXPECT_TRUE(PrintedMentions(c.said));
    // The closing quote is part of the search, so only calls on obj.s match. The nil path and
    // obj.nobody name no ship with a model and have no events to count.
    if (std::string(c.call).find("obj.s'") != std::string::npos) {
      EXPECT_EQ(Lua("table.getn(trace)"), "2") << "onInit and onScan still fire";
    }
  }
  // odd offers a table for this value. It is skipped, so the model keeps the 1000 it was made
  // with.
  EXPECT_EQ(Lua("engine_GetVar('obj.s.ai.minAttackRange') + 0"), "1000") << "the default stays";
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

TEST_F(ShipAiScriptsTest, SequencesModdersGetWrongAreBuiltWithoutTheWrongStepsAndSaySo) {
  // broken mixes good and bad steps: an unknown class, a wait with an unknown field, a nested
  // sequence, a text in place of a table, an event whose id is a table, and one correct event. The
  // other three are wrong as a whole: a name with a dot, a number in place of a table, and 1000
  // steps.
  LuaMachine->RunCommand(
      "ai_sequences.broken = { { 'TNoSuchTask' }, { 'TTaskwait', time = 2, noSuchValue = 1 },"
      "  { 'TTaskuseSequence', sequenceId = 'broken' }, 'text', { 'TTaskaiEvent', eventId = {} },"
      "  { 'TTaskaiEvent', eventId = 'onScan' } }"
      " ai_sequences['with.dot'] = { { 'TTaskwait' } }"
      " ai_sequences.notATable = 7"
      " ai_sequences.long = {} for i = 1, 1000 do ai_sequences.long[i] = { 'TTaskwait' } end");
  LuaMachine->RunCommand("ai_Init()");
  // Mistakes in the tables are to be found by the script and printed; none may get as far as an
  // engine error box.
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
  // Kept in a list of its own, since reading empties the output and all the messages are searched
  // for in this one batch.
  const std::vector<std::string> printed = Printed();
  for (const char* said :
       {"ai_sequences.broken[1] names no task class: TNoSuchTask", "ai_sequences.broken[2].noSuchValue",
        "ai_sequences.broken[3] names no task class: TTaskuseSequence", "ai_sequences.broken[4] names no task class",
        "ai_sequences.broken[5].eventId is no number or text", "\"with.dot\"", "ai_sequences.notATable is no table",
        "ai_sequences.long has 1000 steps"}) {
    EXPECT_TRUE(std::any_of(printed.begin(), printed.end(),
                            [&](const std::string& l) { return l.find(said) != std::string::npos; }))
        << said;
  }
  ASSERT_NE(Sequence("broken"), nullptr);
  std::vector<std::string> kept;
  for (TBaseGameObject* c : Sequence("broken")->Children())
    if (dynamic_cast<TGameObjTask*>(c)) kept.push_back(c->ClassName());
  // Steps 2, 5 and 6 remain. A wrong field costs only that field and the step stays, while a step
  // without a usable task class is left out whole.
  EXPECT_EQ(kept, (std::vector<std::string>{"TTaskwait", "TTaskaiEvent", "TTaskaiEvent"}));
  // The first step that was kept is called t2: templates are numbered by their place in the table,
  // not by how many were built, so names agree with the numbers in the messages.
  EXPECT_EQ(Lua("engine_GetVar('sequences.broken.t2.time') + 0"), "2");
  // A dot separates the parts of an engine path, so a sequence with one in its name could not be
  // reached by path and is not built.
  EXPECT_EQ(Sequence("with.dot"), nullptr);
  ASSERT_NE(Sequence("long"), nullptr);
  // The children include the manager's own, so the number of steps lies below this bound as well.
  EXPECT_LE(Sequence("long")->Children().size(), 64u) << "a sequence holds a bounded number of steps";
}

// The demo's start script with the demo models: ships with physics fly the sequences.
class ShipAiDemoTest : public DemoWorldTest {
 protected:
  void SetUp() override {
    DemoWorldTest::SetUp();
    CreateStandardManagers();
    // The demo scripts report the raiders' decisions through log. Collecting them in logged lets a
    // test follow which sequence was chosen and when.
    LuaMachine->RunCommand("logged = {} function log(s) table.insert(logged, tostring(s)) end");
  }
  static TGameObjectEmptyShipAIModel* Model(TBaseGameObject* ship) {
    return dynamic_cast<TGameObjectEmptyShipAIModel*>(ship->findChild("ai"));
  }
  // The cast is unchecked: link has to name a link of this model.
  static void Link(TBaseGameObject* model, const char* link, TEngineObject* to) {
    dynamic_cast<TGameObjectFreeLink*>(model->Get(link))->setValue(to);
  }
  // Unlike Printed this leaves the list as it is, so each call returns everything since SetUp and
  // the last entry is the newest.
  std::vector<std::string> Logged() { return Split(Lua("table.concat(logged, '\\n')")); }
};

TEST_F(ShipAiDemoTest, EverySequenceRunsOnAPlacedShipToItsLastEventAndGivesItsTasksBack) {
  LuaMachine->RunCommand("ai_Init()");
  TGameObject* ship = Ship("raider", "demo_fighter");
  TGameObject* target = Ship("target", "demo_ship", "wing_1");
  // The ships get their render units in the course of a frame. Without them the flight steps would
  // have nothing to steer or to aim at.
  Frame(10);
  ASSERT_NE(ship->GetBRU(), nullptr);
  ASSERT_NE(target->GetBRU(), nullptr);
  TGameObjectEmptyShipAIModel* model = Model(ship);
  // One target stands in for anchor, patrol point and attack target, so every sequence finds the
  // object it flies to or from.
  for (const char* link : {"curAnchor", "curPatrolPoint", "curAttackTarget"}) Link(model, link, target);
  LuaMachine->RunCommand("trace = {}");
  // All the model's events only leave a trace from here on. With their real code they would queue
  // the next sequence, and the wait for an empty task list would never end.
  for (TBaseGameObject* c : model->Children())
    if (auto* e = dynamic_cast<TGameAiEvent*>(c)) e->SetCode("trace[table.getn(trace)+1] = '" + c->Name() + "'");
  const int inUse = TaskPoolsInUse();

  auto* tasks = dynamic_cast<TGameObjTaskManager*>(ship->Get("tasks"));
  for (const char* id : kSequenceIds) {
    SCOPED_TRACE(id);
    std::vector<std::string> expected;
    // The expected events are read from the templates themselves, so the test follows the script
    // when a sequence is changed.
    for (TBaseGameObject* c : TaskSequences->Get(id)->Children())
      if (dynamic_cast<TTaskaiEvent*>(c)) expected.push_back(c->Get("eventId")->stringValue());
    LuaMachine->RunCommand("trace = {}");
    model->QueueSequence("test_", id);
    // Ends as soon as the ship has no task, or after 400 frames, in which case the check below
    // fails.
    for (int i = 0; i < 400 && !tasks->CurTaskName().empty(); ++i) Frame(100);
    EXPECT_EQ(tasks->CurTaskName(), "") << "the sequence ran out";
    // The events the sequence fires, in order; the model's own reactions may come between.
    std::vector<std::string> traced = Split(Lua("table.concat(trace, '\\n')"));
    // Looks for the expected events as a subsequence: each search starts behind the last hit.
    // Expected A, B is met by A, X, B but not by B, A, and an event named twice has to fire twice.
    // The ASSERT also keeps the iterator from being moved past the end.
    auto at = traced.begin();
    for (const std::string& e : expected) {
      at = std::find(at, traced.end(), e);
      ASSERT_NE(at, traced.end()) << e << " never fired";
      ++at;
    }
  }
  // The last finished copies get a frame to return before the pools are compared with the figure
  // from the start.
  Frame(10);
  EXPECT_EQ(TaskPoolsInUse(), inUse) << "every copy went back to its pool";
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

TEST_F(ShipAiDemoTest, TheRaidersPatrolByTheStarbaseAndGoForAShipOfTheFleetThatComesNear) {
  const std::string fighterClass = Lua("ai.fighter.engineType");
  if (!ClassManager().FindClassSoft(fighterClass)) GTEST_SKIP() << fighterClass << " is not built into this program";
  // The fleet fires at what it meets, and the hits flash on shields: the effect templates
  // are loaded as the game loads them.
  LoadFXTemplates();
  // The sequences have to exist before the raiders are set up, because their first decision queues
  // one of them, and the raiders in turn need the starbase of the scene as their anchor.
  LuaMachine->RunCommand("world_Init() ai_Init() demo_scene_Create() demo_raiders_Init()");
  Frame(10);
  LuaMachine->RunCommand("demo_raiders_Tick(100)");
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;

  TBaseGameObject* starbase = FindGameObjectSoft("obj.demo_starbase");
  ASSERT_NE(starbase, nullptr);
  for (const char* p : {"patrol1", "patrol2", "patrol3"}) {
    auto* point = dynamic_cast<TBaseGameSceneObject*>(FindGameObjectSoft(std::string("obj.") + p));
    ASSERT_NE(point, nullptr) << p;
    EXPECT_EQ(point->Get("SOClass")->stringValue(), "13") << p;
    // A hex of 0 would mean that the point has no place in the world, and a raider could not fly
    // to it.
    EXPECT_NE(point->Get("hex")->stringValue(), "0") << p << " stands at its helper";
  }
  for (const char* name : {"demo_raider_1", "demo_raider_2"}) {
    SCOPED_TRACE(name);
    auto* raider = dynamic_cast<TGameObject*>(FindGameObjectSoft(std::string("obj.") + name));
    ASSERT_NE(raider, nullptr);
    EXPECT_EQ(raider->Get("SOClass")->stringValue(), "2");
    EXPECT_EQ(raider->Get("fraction")->stringValue(), "enemy");
    EXPECT_EQ(raider->Get("ai_model")->stringValue(), "fighter");
    TGameObjectEmptyShipAIModel* model = Model(raider);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->ClassName(), fighterClass);
    EXPECT_EQ(model->CurAnchor()->getValue(), starbase);
    // Ranges are compared with the scripts' tables and not with numbers written here, so the demo
    // can be tuned freely.
    EXPECT_EQ(model->MaxAnchorRange()->value(), std::stof(Lua("demo_raiders.anchor_range")));
    EXPECT_EQ(std::stof(model->Get("maxAttackRange")->stringValue()),
              std::stof(Lua("ai.fighter.params.maxAttackRange")));
    // The fleet is far off at its start: the raider patrols, from the first point on.
    EXPECT_EQ(model->CurPatrolPoint()->getValue(), FindGameObjectSoft("obj.patrol1"));
  }
  std::vector<std::string> logged = Logged();
  for (const char* line : {"demo raiders: demo_raider_1 patrolProcess", "demo raiders: demo_raider_2 patrolProcess"})
    EXPECT_NE(std::find(logged.begin(), logged.end(), line), logged.end()) << line;

  // The leader comes by the starbase: the next look round finds it.
  auto* leader = dynamic_cast<TGameObject*>(FindGameObjectSoft("obj.demo_leader"));
  ASSERT_NE(leader, nullptr);
  ASSERT_NE(leader->GetBRU(), nullptr);
  // Moves the leader by its render unit, as a flight there would take many frames.
  leader->GetBRU()->SetPosition({150, -260, 0});
  leader->GetBRU()->SmartTransform(nullptr);
  // Fires the look round directly instead of waiting for the raider to finish its patrol step. The
  // enemy and the new sequence are therefore there on the next lines, without a frame between.
  LuaMachine->RunCommand("engine_Execute('obj.demo_raider_1.ai.onScan')");
  EXPECT_EQ(Model(FindGameObjectSoft("obj.demo_raider_1"))->CurEnemy()->getValue(), leader);
  logged = Logged();
  EXPECT_EQ(logged.back(), "demo raiders: demo_raider_1 newAttackManeur");

  // The run's last step looks at the distance, and the next manoeuvre follows from it: the
  // leader stays between the attack ranges, so the attack goes on.
  const std::string next = "demo raiders: demo_raider_1 continueAttackManeur";
  // Frames run until the line turns up, at most 600 of them. The log is read again after each one,
  // and on failure the whole list is printed to show what the raider decided instead.
  for (int i = 0; i < 600 && std::find(logged.begin(), logged.end(), next) == logged.end(); ++i) {
    Frame(100);
    logged = Logged();
  }
  EXPECT_NE(std::find(logged.begin(), logged.end(), next), logged.end()) << ::testing::PrintToString(logged);
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

}  // namespace
