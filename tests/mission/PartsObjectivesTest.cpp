// Mission parts in number order, objectives calling back into the scripts, the player's
// statistics, and the counter labels that show game values every tick.
#include <gtest/gtest.h>

#include "core/ObjectIds.h"
#include "game/GameFixture.h"
#include "game/GameParams.h"
#include "game/SmartLists.h"
#include "mission/CounterNodes.h"
#include "mission/GameParts.h"
#include "mission/GameStatistics.h"
#include "mission/Objectives.h"
#include "mission/Player.h"
#include "platform/win/text.h"

namespace {

// The fixture swaps the script functions the engine calls back for recorders, so a test drives the
// game with script commands and then compares the calls that came out as text. Messages shown to
// the user are read from the boxes of sink_.
class PartsTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    // The base set-up has to run first, since the recorders are globals of its Lua machine.
    // Arguments are joined with commas, so an empty last argument still leaves its comma, as in
    // "loadScene(scene_p1,)". table.concat takes strings and numbers only; a callback passing nil
    // or a boolean in the middle would raise a Lua error here.
    LuaMachine->RunCommand(R"lua(
calls = {}
local function spy(name) return function(...) table.insert(calls, name .. '(' .. table.concat({...}, ',') .. ')') end end
for _, n in ipairs({ 'loadScene', 'AddObjectiveReal', 'DoneObjectiveReal', 'FailedObjectiveReal',
                     'ClearObjectivesReal' }) do _G[n] = spy(n) end
)lua");
  }
  void Lua_(const std::string& text) { LuaMachine->RunCommand(text); }
  // Reading empties the record, so a check sees just the calls made since the previous one, and a
  // second read in a row gives empty text.
  std::string Calls() {
    const std::string out = Lua("table.concat(calls, ' ')");
    Lua_("calls = {}");
    return out;
  }
  // With no box shown this gives empty text, so a comparison fails normally instead of reading the
  // back of an empty vector.
  std::string LastBox() { return sink_.boxes.empty() ? std::string() : sink_.boxes.back().text; }
  // The name is pasted between single quotes in Lua source, so it must hold no quote or backslash.
  // The scene id is derived from it: "p1" gets "scene_p1", which later shows up in the recorded
  // loadScene call.
  void Part(const std::string& name, int number) {
    Lua_("engine_AddVar('parts', '" + name + "', '')");
    Lua_("engine_SetVar('parts." + name + ".partNumber', '" + std::to_string(number) + "')");
    Lua_("engine_SetVar('parts." + name + ".sceneId', 'scene_" + name + "')");
  }
  // Plays the next part as the scripts would; its id.
  std::string PlayNext() {
    // nextId is a Lua global because the two commands are separate chunks, and a local would be
    // gone before loadPart reads it. Empty text means there is no next part, and then nothing is
    // loaded.
    Lua_("nextId = engine_Execute('parts', 'getNextPartId')");
    const std::string id = Lua("nextId");
    if (!id.empty()) Lua_("engine_Execute('parts', 'loadPart', nextId)");
    return id;
  }
};

TEST_F(PartsTest, PartsPlayInNumberOrderAndTheLastOneSaysSo) {
  EXPECT_EQ(PlayNext(), "") << "no parts: empty text";
  Part("p3", 3);
  Part("p1", 1);
  Part("p2", 2);
  Part("p1b", 1);  // a tie: the first in the list stays
  EXPECT_EQ(PlayNext(), "p1");
  EXPECT_EQ(Calls(), "loadScene(scene_p1,)");
  EXPECT_EQ(Lua("engine_Execute('parts', 'getCurPartId')"), "p1");
  // After p1 comes p2 and not p1b: p1b shares number 1, so the search for the next part passes it
  // over.
  EXPECT_EQ(PlayNext(), "p2");
  EXPECT_EQ(PlayNext(), "p3");
  // No box up to this point means the one checked below comes from asking for a part after p3.
  EXPECT_TRUE(sink_.boxes.empty());
  EXPECT_EQ(PlayNext(), "");
  EXPECT_EQ(LastBox(), W1251("TGamePartsList.getNextPart error: часть p3 -ПОСЛЕДНЯЯ!!!"));
  // An unknown current part starts from the first.
  Lua_("engine_SetVar('player.curPartId', 'nothing')");
  EXPECT_EQ(PlayNext(), "p1");
  sink_.boxes.clear();
  Lua_("engine_Execute('parts', 'jump')");
  EXPECT_EQ(LastBox(), W1251("TGamePartsList.Execute error: action- \"jump\" не используется"));
  Lua_("engine_Execute('parts', 'loadPart', 'p9')");
  EXPECT_NE(LastBox().find("p9"), std::string::npos) << "a missing part is a fatal lookup";
}

TEST_F(PartsTest, ObjectivesCallBackAsTheyAreAddedDoneFailedAndCleared) {
  // The quotes and the closing long bracket would end a Lua string early if the text were pasted
  // raw, either on the way in or in the callback. LuaQuote covers the way in, and the recorded
  // call shows that the text also came out whole.
  const std::string tricky = "say \"hi\" ]] end";
  Lua_("engine_Execute('player.objectives', 'add', 'o1', 'First')");
  Lua_("engine_Execute('player.objectives', 'add', 'o1', " + LuaQuote(tricky) + ")");
  Lua_("engine_Execute('player.objectives', 'add', 'o2', '')");
  Lua_("engine_Execute('player.objectives', 'add', 'o3', 'Third')");
  // Four adds give three calls, because o2 has empty text and is stored without a callback. The
  // second add of o1 replaces its text and calls back again, but makes no second entry, hence the
  // count of 3 below.
  EXPECT_EQ(Calls(), "AddObjectiveReal(o1,First) AddObjectiveReal(o1," + tricky + ") AddObjectiveReal(o3,Third)");
  EXPECT_EQ(FindGameObject("player.objectives.o1")->stringValue(), tricky);
  EXPECT_EQ(FindGameObject("player.objectives.o2")->stringValue(), "");
  EXPECT_EQ(FindGameObject("player.objectives")->Count(), 3);
  Lua_("engine_Execute('player.objectives', 'done', 'o1')");
  Lua_("engine_Execute('player.objectives', 'failed', 'o3')");
  EXPECT_EQ(Calls(), "DoneObjectiveReal(o1) FailedObjectiveReal(o3)");
  // No frame runs between finishing the objective and this lookup, so it must be out of reach at
  // once and not only after the deferred clean-up.
  EXPECT_EQ(FindGameObjectSoft("player.objectives.o1"), nullptr);
  EXPECT_TRUE(sink_.boxes.empty());
  Lua_("engine_Execute('player.objectives', 'done', 'o1')");
  EXPECT_FALSE(sink_.boxes.empty()) << "an unknown id is a fatal lookup";
  // The failed lookup stops the action before the callback, so the scripts are not told twice that
  // o1 is done.
  EXPECT_EQ(Calls(), "");
  Lua_("engine_Execute('player.objectives', 'clear')");
  EXPECT_EQ(Calls(), "ClearObjectivesReal()");
  EXPECT_EQ(FindGameObject("player.objectives")->Count(), 0);
  sink_.boxes.clear();
  Lua_("engine_Execute('player.objectives', 'check')");
  EXPECT_EQ(LastBox(), W1251("TGameObjectives.Execute error: action- \"check\" не используется"));
}

// The first flag of both calls picks primary or secondary, and the second flag of CountHit is true
// for a friend. The three hits are thus primary on a friend, primary on an enemy and secondary on
// an enemy, which leaves secondaryDamageFriendCounter at 0.
TEST_F(PartsTest, StatisticsCountShotsHitsAndKillsByName) {
  TGameStatistics* s = PlayerObj->Statistics();
  s->CountShot(true);
  s->CountShot(false);
  s->CountShot(false);
  s->CountHit(true, true);
  s->CountHit(true, false);
  s->CountHit(false, false);
  struct Case {
    const char* counter;
    int value;
  } cases[] = {{"shotCounter", 3},
               {"primaryShotCounter", 1},
               {"secondaryShotCounter", 2},
               {"primaryDamageCounter", 2},
               {"primaryDamageFriendCounter", 1},
               {"primaryDamageEnemyCounter", 1},
               {"secondaryDamageCounter", 1},
               {"secondaryDamageEnemyCounter", 1},
               {"secondaryDamageFriendCounter", 0}};
  for (const Case& c : cases) EXPECT_EQ(s->Counter(c.counter)->value(), c.value) << c.counter;

  s->AddDestroyedEnemy("raider");
  s->AddDestroyedEnemy("raider");
  s->AddDestroyedEnemy("scout");
  // Three kills make two entries: the second raider raises the count of the first one's entry.
  ASSERT_EQ(s->DestroyedEnemyes()->Count(), 2);
  auto* first = dynamic_cast<TGameStastisticEnemyCounter*>(s->DestroyedEnemyes()->Children()[0]);
  EXPECT_EQ(first->ShipName()->value(), "raider");
  EXPECT_EQ(first->Count()->value(), 2);
  EXPECT_EQ(first->Name(), "c_" + std::to_string(first->ObjectId()));
  // Of two entries with the same name, the last one counts.
  auto* again = new TGameStastisticEnemyCounter("c_", s->DestroyedEnemyes());
  // The new entry starts at zero and takes the third raider, so it reads 1 while the older entry
  // stays at 2.
  again->ShipName()->setValue("raider");
  s->AddDestroyedEnemy("raider");
  EXPECT_EQ(again->Count()->value(), 1);
  EXPECT_EQ(first->Count()->value(), 2);
  // Scripts cannot take the counters away from the code that counts.
  Lua_("engine_DelVar('player.statistics.shotCounter')");
  s->IncShot();
  EXPECT_NE(s->Counter("shotCounter"), nullptr);
}

// ---------------------------------------------------------------- counter labels

class CounterTest : public PartsTest {
 protected:
  // The labels read game objects, so they are released and the destroy manager is run while the
  // game still stands. The base tear-down comes last.
  void TearDown() override {
    for (TSimpleNode* n : nodes_) n->Release();
    EODestroyManager().Process();
    PartsTest::TearDown();
  }
  template <class T>
  T* Make() {
    // The fixture keeps the node and releases it in TearDown, so a test must not release what it
    // gets from here.
    auto* n = new T;
    nodes_.push_back(n);
    return n;
  }
  std::vector<TSimpleNode*> nodes_;
};

TEST_F(CounterTest, FragCounterShowsThreeDigits) {
  auto* frag = Make<TFragCounterNode>();
  EXPECT_FALSE(frag->Enabled());
  EXPECT_TRUE(frag->Ticked());
  TGameObjectIntParam* kills = PlayerObj->Statistics()->Counter("destroyedEnemyCounter");
  // The text is rebuilt in Tick, so the counter is set first. 7 is padded to "007", while 1234
  // keeps its last three digits and reads "234".
  for (auto [n, text] : std::vector<std::pair<int, std::string>>{{0, "000"}, {7, "007"}, {1234, "234"}}) {
    kills->setValue(n);
    frag->Tick(100);
    EXPECT_EQ(frag->GetText(), text) << n;
  }
}

TEST_F(CounterTest, BoundCountersFollowTheirObject) {
  Lua_(R"lua(
engine_AddVar('obj', 'base', 'TBaseGameObjectList')
engine_AddVar('obj.base', 'targeted', 'TSmartList')
engine_AddVar('obj.base', 'params', 'TBaseGameObjectList')
engine_AddVar('obj.base.params', 'hp', 'TGameObjectParam')
engine_AddVar('obj.base.params', 'ammo', 'TGameObjectIntParam')
engine_AddVar('obj', 'a', 'TBaseGameObjectList')
engine_AddVar('obj', 'b', 'TBaseGameObjectList')
)lua");
  TBaseGameObject* base = FindGameObject("obj.base");
  auto* hp = dynamic_cast<TGameObjectParam*>(FindGameObject("obj.base.params.hp"));
  // 100 out of 200 is what gives "50%" further down.
  hp->Max()->setValue(200);
  hp->Cur()->setValue(100);
  dynamic_cast<TGameObjectIntParam*>(FindGameObject("obj.base.params.ammo"))->setValue(-4);
  const std::string id = std::to_string(base->ObjectId());

  auto* distance = Make<TDistanceNode>();
  distance->Tick(100);
  EXPECT_EQ(distance->GetText(), "GameObj=nil");
  // The binding is the object's numeric id written as decimal text, not its path.
  distance->SetProperty("OBJPOINTER", id);
  distance->Tick(100);
  EXPECT_EQ(distance->GetText(), "") << "no player ship: nothing to measure";

  auto* targeted = Make<TTargetedCounterNode>();
  targeted->SetProperty("OBJPOINTER", id);
  auto* list = dynamic_cast<TSmartList*>(FindGameObject("obj.base.targeted"));
  targeted->Tick(100);
  // An empty list shows as empty text, not as "0".
  EXPECT_EQ(targeted->GetText(), "");
  list->AddObject(FindGameObject("obj.a"));
  list->AddObject(FindGameObject("obj.b"));
  targeted->Tick(100);
  EXPECT_EQ(targeted->GetText(), "2");
  Lua_("engine_DelVar('obj.a')");
  Frame(10);
  targeted->Tick(100);
  EXPECT_EQ(targeted->GetText(), "1") << "a link whose object died no longer counts";

  auto* percent = Make<TGamePropertyNode>();
  EXPECT_FALSE(percent->Enabled());
  ASSERT_TRUE(percent->SetProperty("PARAMID", "hp"));
  ASSERT_TRUE(percent->SetProperty("VISUALMODE", "percent"));
  percent->Tick(100);
  EXPECT_EQ(percent->GetText(), "ParamObj=nil");
  ASSERT_TRUE(percent->SetProperty("OBJPOINTER", id));
  percent->Tick(100);
  EXPECT_EQ(percent->GetText(), "50%") << "PARAMID first, found when the object arrives";
  // A maximum of zero must read as "0%" and not divide by it.
  hp->Max()->setValue(0);
  percent->Tick(100);
  EXPECT_EQ(percent->GetText(), "0%");

  struct Case {
    const char* param;
    const char* mode;
    const char* text;
  } cases[] = {{"hp", "DIGIT", "100"}, {"ammo", "DIGIT", "0"}, {"ammo", "PERCENT", "-4%"}, {"fuel", "DIGIT", "ParamObj=nil"}};
  for (const Case& c : cases) {
    auto* node = Make<TGamePropertyNode>();
    ASSERT_TRUE(node->SetProperty("OBJPOINTER", id));
    ASSERT_TRUE(node->SetProperty("VISUALMODE", c.mode));
    ASSERT_TRUE(node->SetProperty("PARAMID", c.param));
    node->Tick(100);
    EXPECT_EQ(node->GetText(), c.text) << c.param << " " << c.mode;
  }
  EXPECT_TRUE(sink_.boxes.empty());
  // Unlike an unknown parameter, an unknown mode or an id that belongs to no object makes
  // SetProperty return false and show a box.
  EXPECT_FALSE(percent->SetProperty("VISUALMODE", "BARS"));
  EXPECT_NE(LastBox().find("TGamePropertyNode.SetProperty fault: control - "), std::string::npos) << LastBox();
  EXPECT_FALSE(percent->SetProperty("OBJPOINTER", "999999"));
  EXPECT_NE(LastBox().find("TGamePropertyNode.SetProperty fault: control - "), std::string::npos) << LastBox();
  // A parameter deleted under the node reads as not found.
  Lua_("engine_DelVar('obj.base.params.hp')");
  Frame(10);
  // The frame has carried out the deletion, so the local pointer is cleared to keep later lines
  // from using it.
  hp = nullptr;
  percent->Tick(100);
  EXPECT_EQ(percent->GetText(), "ParamObj=nil");
}

}  // namespace
