// The decisions of the fighting ship models on placed demo ships: which sequence each
// event queues (its id and task name prefix) and the enemy it chooses, the checks that
// only fire events (damage, strength, weapons), and the models' bookkeeping.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <typeinfo>
#include <string>
#include <vector>

#include "DemoWorldFixture.h"
#include "core/ObjectIds.h"
#include "core/Statistics.h"
#include "game/GameParams.h"
#include "game/GameTasks.h"
#include "game/Item.h"
#include "game/ShipAIModel.h"
#include "game/Slots.h"
#include "game/SmartLists.h"
#include "mission/IniTable.h"
#include "mission/Player.h"

namespace {

// Drives the ship models through their events in a live demo world and reads back what they did. A
// test places ships, runs a frame so that they have render units, names a model in ai_model and
// sets the links the decision reads. It then fires one event and looks at the ship's task queue,
// the model's links or the Lua table log, to which event code appends. Message boxes collect in
// the fixture's sink, and a test fails on each one it did not expect.
class ShipAiDecisionsTest : public DemoWorldTest {
 protected:
  // The base fixture has to run first, because the steps here need LuaMachine and the object tree.
  // Names are looked up softly before they are added, so an object the demo world already has is
  // kept and not added twice.
  void SetUp() override {
    DemoWorldTest::SetUp();
    for (const char* f : {"blue", "red", "grey"})
      if (!FindGameObjectSoft(std::string("fractions.") + f))
        LuaMachine->RunCommand(std::string("engine_AddVar('fractions', '") + f + "', 'TFraction')");
    // Attitudes have a direction, and only blue's are set because the deciding ship is blue in
    // each test. The scan rows below show that 0 makes an enemy and 50 does not.
    SetAttitude("blue", "red", "0");
    SetAttitude("blue", "grey", "50");
    SetAttitude("blue", "blue", "100");
    // Maps the short names written into ai_model to engine classes, so that "heavy" makes a
    // THeavyShipAiModel. The log table must exist before event code appends to it.
    LuaMachine->RunCommand(
        "ai = { dummy = { engineType = 'TGameObjectEmptyShipAIModel' },"
        "       fighter = { engineType = 'TGameObjectShipAIModel' },"
        "       heavy = { engineType = 'THeavyShipAiModel' },"
        "       follower = { engineType = 'TGameObjectFollowerAIModel' },"
        "       advanced = { engineType = 'TGameObjectAdvancedAiModel' } } "
        "function setAi(o, m) end log = {}");
    // The scripts' sequences, empty: what they fly is not the model's business.
    for (const char* id : {"onShutdown", "goToCurAnchor", "onInToCurAnchor", "newAttackManeur", "continueAttackManeur",
                           "leaveFromObj", "newAttackManeur_heavy", "continueAttackManeur_heavy", "leaveFromObj_heavy",
                           "patrolProcess", "nothing"})
      if (!FindGameObjectSoft(std::string("sequences.") + id))
        LuaMachine->RunCommand(std::string("engine_AddVar('sequences', '") + id + "', 'TBaseGameObjectList')");
  }
  void TearDown() override {
    // The player's link to a test ship is emptied before the base fixture takes the world down, so
    // the player does not hold on to a ship while the world goes.
    if (PlayerObj) PlayerObj->Ship()->setValue(nullptr);
    DemoWorldTest::TearDown();
  }
  void SetAttitude(const char* from, const char* to, const std::string& a) {
    LuaMachine->RunCommand(std::string("engine_SetVar('fractions.") + from + ".attitudes." + to + "', '" + a + "')");
  }
  // A placed demo fighter of the side, a ship (SOClass 2) unless told otherwise.
  TGameObject* Placed(const std::string& name, const char* fraction, int soClass = 2) {
    TGameObject* o = Ship(name, "demo_fighter");
    o->SOClass()->setValue(soClass);
    o->Fraction()->stringUpdate(fraction);
    return o;
  }
  // Needs a ship that has its render unit, which is why the tests run a frame between placing
  // ships and moving them. Height stays 0, so distances can be worked out in the plane.
  static void Move(TGameObject* o, float x, float y = 0) {
    o->GetBRU()->SetPosition({x, y, 0});
    o->GetBRU()->SmartTransform(nullptr);
  }
  // The model hangs under the ship as "ai" and is replaced when ai_model names another one. Fetch
  // it again after such a change, because a pointer kept from before refers to the old model.
  static TGameObjectEmptyShipAIModel* Model(TBaseGameObject* ship) {
    return dynamic_cast<TGameObjectEmptyShipAIModel*>(ship->findChild("ai"));
  }
  static void Fire(TBaseGameObject* model, const std::string& event) {
    dynamic_cast<TGameEvent*>(model->Get(event))->Event();
  }
  // Moves `target` along x (from the ship at the origin) until the model measures `range`.
  static void PlaceAt(TGameObjectEmptyShipAIModel* m, TGameObject* target, float range) {
    // The model measures between surfaces, not centres, so the first try usually reads short. Each
    // round adds the error to x: if 2500 were asked for and 2460 measured, x would go from 2500 to
    // 2540.
    float x = range;
    for (int i = 0; i < 6; ++i) {
      Move(target, x);
      const float d = m->getRangeToObj(target);
      // Exact comparison works because the fighting models round the range down to whole units.
      // The wanted range must therefore be a whole number too; 1000.5 would never match and would
      // end in the failure below.
      if (d == range) return;
      x += range - d;
    }
    // FAIL leaves only this helper. The calling test goes on with the target at the wrong
    // distance, so the failures that follow may come from here.
    FAIL() << "cannot place the target at " << range;
  }
  // "id prefix" of the sequence task the ship's queue runs now; "" when none.
  static std::string Queued(TGameObject* ship) {
    auto* queue = dynamic_cast<TGameObjTaskManager*>(ship->findChild("tasks"));
    auto* task = dynamic_cast<TTaskuseSequence*>(queue ? queue->CurTask() : nullptr);
    if (!task) return "";
    // A queued task's name is expected to end in its own object id, which keeps names unique but
    // differs from run to run. Cutting it off leaves the stable part: with an id text of 12,
    // "nt_12" becomes "nt_". A name without that ending is marked, so the comparison with the
    // expected text fails.
    const std::string suffix = ObjIdText(task);
    std::string prefix = task->Name();
    if (prefix.size() >= suffix.size() && prefix.compare(prefix.size() - suffix.size(), suffix.size(), suffix) == 0)
      prefix.resize(prefix.size() - suffix.size());
    else
      prefix = "(not unique) " + prefix;
    return task->Get("sequenceId")->stringValue() + " " + prefix;
  }
  static void Flush(TGameObject* ship) { dynamic_cast<TGameObjTaskManager*>(ship->findChild("tasks"))->Flush(); }
  static std::string NameOf(TEngineObject* o) {
    auto* g = dynamic_cast<TBaseGameObject*>(o);
    return g ? g->Name() : "-";
  }
  // Hands over the boxes gathered so far and empties the sink. A box is therefore reported once,
  // against the step that caused it, and a second call returns only newer ones.
  std::vector<std::string> Boxes() {
    std::vector<std::string> t;
    for (const auto& b : sink_.boxes) t.push_back(b.text);
    sink_.boxes.clear();
    return t;
  }
};

// The world every scenario starts from: the hunter (side blue) anchored at its station,
// the player ship (red) and a decoy (red) near it, two patrol points, no links set.
struct Scene {
  TGameObject* station = nullptr;
  TGameObject* hunter = nullptr;
  TGameObject* pilot = nullptr;
  TGameObject* decoy = nullptr;
  TGameObject* patrol1 = nullptr;
  TGameObject* patrol2 = nullptr;
  TGameObject* bare = nullptr;  // no render unit
  TGameObjectEmptyShipAIModel* m = nullptr;
};

TEST_F(ShipAiDecisionsTest, EachDecisionQueuesItsSequenceAndTheScanChoosesItsEnemyInOrder) {
  Scene s;
  s.station = Placed("station", "blue", 7);
  s.hunter = Placed("hunter", "blue");
  s.pilot = Placed("pilot", "red");
  s.decoy = Placed("decoy", "red");
  s.patrol1 = Placed("patrol1", "blue", 13);
  s.patrol2 = Placed("patrol2", "blue", 13);
  s.bare = Ship("bare", "", "");
  Frame(10);
  // The positions give the numbers the rows rely on, centre to centre. The hunter is 424 from its
  // station. Pilot and decoy are both 1500 from the hunter, which makes the tie, but 1825 and 1237
  // from the station. The patrol points are 1237 and 1825 from it.
  Move(s.station, -300, 300);
  Move(s.hunter, 0, 0);
  Move(s.pilot, 1500, 0);
  Move(s.decoy, 0, 1500);
  Move(s.patrol1, -1500, 0);
  Move(s.patrol2, 0, -1500);
  for (TGameObject* o : {s.station, s.hunter, s.pilot, s.decoy, s.patrol1, s.patrol2}) ASSERT_NE(o->GetBRU(), nullptr);
  auto* maxAttackers = GameConstants->findChild("playerShipMaxAttackers");

  // Wings stay in this list for the whole test, even the one a row deletes. Reset asks such a wing
  // IsDeleted, so no frame may run between the rows: a frame frees deleted objects.
  std::vector<TGameObject*> wings;
  // A second ship whose current enemy is the player.
  auto wing = [&] {
    TGameObject* w = Placed("wing" + std::to_string(wings.size()), "blue");
    w->findChild("ai_model")->stringUpdate("fighter");
    // Setting curEnemy is what makes the wing count as an attacker of the player. It needs neither
    // a scan nor a position for that.
    Model(w)->CurEnemy()->setValue(s.pilot);
    wings.push_back(w);
    return w;
  };
  // The hunter's model of that name, reset to the starting state.
  auto reset = [&](const char* model) {
    // The model is rebuilt only when the name changes, so consecutive fighter rows share one model
    // object. Whatever a row may alter on it, or in the world, has to be put back here, or it
    // leaks into the next row.
    if (s.hunter->findChild("ai_model")->stringValue() != model) s.hunter->findChild("ai_model")->stringUpdate(model);
    s.m = Model(s.hunter);
    ASSERT_NE(s.m, nullptr);
    for (TGameObjectFreeLink* l : {s.m->HelpEnemy(), s.m->AssistEnemy(), s.m->AttackEnemy(), s.m->CurAttackTarget(),
                                   s.m->CurPatrolPoint()})
      l->setValue(nullptr);
    s.m->CurEnemy()->setValue(nullptr);
    s.m->CurAnchor()->setValue(s.station);
    s.m->MaxAnchorRange()->setValue(5000);
    s.m->InAnchorRange()->setValue(0);
    s.m->NearAttackedObj()->setValue(0);
    PlayerObj->Ship()->setValue(s.pilot);
    s.pilot->Invisible()->setValue(0);
    SetAttitude("blue", "red", "0");
    maxAttackers->stringUpdate("1");
    // Takes earlier wings off the player again. Without this, each row that calls wing would leave
    // one more attacker, and the player would count as full in rows that need it free.
    for (TGameObject* w : wings)
      if (!w->IsDeleted()) Model(w)->CurEnemy()->setValue(nullptr);
    Move(s.decoy, 0, 1500);
    Flush(s.hunter);
  };

  // One row is one decision: reset to the model, arrange the world, fire the event, then compare
  // the queue and the enemy.
  struct Case {
    const char* what;
    const char* model;
    std::function<void()> arrange;
    const char* event;
    // The prefix tells which path queued the sequence. A scan queues under "nt_", while the
    // distance checks use the sequence's own name, so "newAttackManeur nt_" and "newAttackManeur
    // newAttackManeur_" are different decisions with the same manoeuvre.
    const char* queued;  // "id prefix", "" for nothing
    const char* enemy;   // curEnemy afterwards, "-" for none
  };
  // The rows capture s by reference because s.m is still null while the table is built. Each
  // arrange reads the model that reset has just fetched.
  const Case cases[] = {
      // Scan: the player first, then help, assist, attack, then the best of the rest.
      {"hostile player near the anchor", "fighter", [] {}, "onScan", "newAttackManeur nt_", "pilot"},
      {"invisible player: the best other enemy", "fighter", [&] { s.pilot->Invisible()->setValue(1); }, "onScan",
       "newAttackManeur nt_", "decoy"},
      {"attitude 50 is not hostile: patrol", "fighter", [&] { SetAttitude("blue", "red", "50"); }, "onScan",
       "patrolProcess nt_", "-"},
      {"no enemy and no patrol point in range: nothing", "fighter",
       [&] {
         SetAttitude("blue", "red", "50");
         // With a range of 100 around the station even the nearer patrol point, 1237 away, is out
         // of bounds.
         s.m->MaxAnchorRange()->setValue(100);
       },
       "onScan", "nothing nt_", "-"},
      {"a patrol point set already: patrol on", "fighter",
       [&] {
         SetAttitude("blue", "red", "50");
         s.m->CurPatrolPoint()->setValue(s.patrol2);
       },
       "onScan", "patrolProcess nt_", "-"},
      {"player beyond the anchor range: help before assist and attack", "fighter",
       [&] {
         // Brings the decoy to 360 from the station while the pilot stays at 1825, so a range of
         // 1000 lies between them. Assist and attack both name the pilot, so the decoy can only
         // come from the help link.
         Move(s.decoy, 0, 500);
         s.m->MaxAnchorRange()->setValue(1000);
         s.m->AttackEnemy()->setValue(s.pilot);
         s.m->AssistEnemy()->setValue(s.pilot);
         s.m->HelpEnemy()->setValue(s.decoy);
       },
       "onScan", "newAttackManeur nt_", "decoy"},
      {"player beyond the anchor range: assist before attack", "fighter",
       [&] {
         s.m->MaxAnchorRange()->setValue(1000);
         s.m->AttackEnemy()->setValue(s.pilot);
         s.m->AssistEnemy()->setValue(s.decoy);
       },
       "onScan", "newAttackManeur nt_", "decoy"},
      {"one attacker is all the player takes: the second falls back to its links", "fighter",
       [&] {
         // The wing uses up the single place around the player, so the hunter would be the second
         // attacker and is refused.
         wing();
         s.m->AttackEnemy()->setValue(s.decoy);
       },
       "onScan", "newAttackManeur nt_", "decoy"},
      {"the player full, no links: the enemy with fewer attackers", "fighter", [&] { wing(); }, "onScan",
       "newAttackManeur nt_", "decoy"},
      {"the first attacker deleted: the second chooses the player", "fighter",
       [&] {
         // Deleting the wing must free its place at once, since no frame runs before the scan. The
         // hunter also gives up the decoy it was fighting, because the player comes first.
         TGameObject* w = wing();
         s.m->CurEnemy()->setValue(s.decoy);
         w->Delete();
       },
       "onScan", "newAttackManeur nt_", "pilot"},
      {"two attackers allowed", "fighter",
       [&] {
         wing();
         maxAttackers->stringUpdate("2");
         // The help link is bait: with a limit of 2 and one wing the player still has a place, so
         // the scan must not get as far as the link.
         s.m->HelpEnemy()->setValue(s.decoy);
       },
       "onScan", "newAttackManeur nt_", "pilot"},
      {"attacking the player already: nothing changes, the links stay", "fighter",
       [&] {
         // The small range and the help link would each turn a fresh scan away from the player. An
         // attack on the player that is already under way outlasts both.
         s.m->CurEnemy()->setValue(s.pilot);
         s.m->MaxAnchorRange()->setValue(100);
         s.m->HelpEnemy()->setValue(s.decoy);
       },
       "onScan", "newAttackManeur nt_", "pilot"},
      {"an anchor without a unit: nothing changes, the links stay", "fighter",
       [&] {
         s.m->CurAnchor()->setValue(s.bare);
         s.m->HelpEnemy()->setValue(s.decoy);
       },
       "onScan", "nothing nt_", "-"},
      {"no player ship: the best enemy, the first on a tie", "fighter",
       [&] { PlayerObj->Ship()->setValue(nullptr); }, "onScan", "newAttackManeur nt_", "pilot"},
      // Anchor.
      {"out of the anchor range", "fighter", [&] { s.m->MaxAnchorRange()->setValue(10); }, "werifyAnchorDistance",
       "goToCurAnchor goToCurAnchor_", "-"},
      {"back inside the anchor range", "fighter", [] {}, "werifyAnchorDistance", "onInToCurAnchor onInToCurAnchor_",
       "-"},
      // Attack distance (defaults 1000 and 2500), the withdrawal latch.
      {"beyond the maximum", "fighter", [&] { s.m->CurAttackTarget()->setValue(s.decoy); PlaceAt(s.m, s.decoy, 2501); },
       "werifyAttackDistance", "newAttackManeur newAttackManeur_", "-"},
      {"exactly the maximum is not large", "fighter",
       [&] { s.m->CurAttackTarget()->setValue(s.decoy); PlaceAt(s.m, s.decoy, 2500); }, "werifyAttackDistance",
       "continueAttackManeur continueAttackManeur_", "-"},
      {"exactly the minimum is small", "fighter",
       [&] { s.m->CurAttackTarget()->setValue(s.decoy); PlaceAt(s.m, s.decoy, 1000); }, "werifyAttackDistance",
       "leaveFromObj leaveFromObj_", "-"},
      {"after a small distance 1500 still withdraws", "fighter",
       [&] {
         s.m->CurAttackTarget()->setValue(s.decoy);
         // At 900, below the minimum of 1000, the first event sets nearAttackedObj. The second
         // measurement, 1500, lies between the two bounds and would mean "continue" on its own;
         // the latch turns it into another withdrawal.
         PlaceAt(s.m, s.decoy, 900);
         Fire(s.m, "werifyAttackDistance");
         PlaceAt(s.m, s.decoy, 1500);
       },
       "werifyAttackDistance", "leaveFromObj leaveFromObj_", "-"},
      {"beyond the maximum the withdrawal ends", "fighter",
       [&] {
         s.m->CurAttackTarget()->setValue(s.decoy);
         // The latch is set by hand to start in a withdrawal. Firing at 2600, above the maximum of
         // 2500, clears it, so the same 1500 now continues the attack.
         s.m->NearAttackedObj()->setValue(1);
         PlaceAt(s.m, s.decoy, 2600);
         Fire(s.m, "werifyAttackDistance");
         PlaceAt(s.m, s.decoy, 1500);
       },
       "werifyAttackDistance", "continueAttackManeur continueAttackManeur_", "-"},
      {"no target: lost, the queue emptied and a new scan", "fighter", [] {}, "werifyAttackDistance",
       "newAttackManeur nt_", "pilot"},
      // Patrols.
      {"no patrol point: the next one", "fighter", [&] { SetAttitude("blue", "red", "50"); }, "werifyPatrolRange",
       "patrolProcess nt_", "-"},
      {"patrol in process scans", "fighter", [] {}, "onPatrolInProcess", "newAttackManeur nt_", "pilot"},
      {"shutdown", "fighter", [] {}, "onShutdown", "onShutdown onShutdown_", "-"},
      // Heavy ships: heavy manoeuvres, the same prefixes.
      {"heavy: large", "heavy", [&] { s.m->CurAttackTarget()->setValue(s.decoy); PlaceAt(s.m, s.decoy, 3000); },
       "werifyAttackDistance", "newAttackManeur_heavy newAttackManeur_", "-"},
      {"heavy: normal", "heavy", [&] { s.m->CurAttackTarget()->setValue(s.decoy); PlaceAt(s.m, s.decoy, 2000); },
       "werifyAttackDistance", "continueAttackManeur_heavy continueAttackManeur_", "-"},
      {"heavy: small", "heavy", [&] { s.m->CurAttackTarget()->setValue(s.decoy); PlaceAt(s.m, s.decoy, 500); },
       "werifyAttackDistance", "leaveFromObj_heavy leaveFromObj_", "-"},
      {"heavy: the scan is the standard one", "heavy", [] {}, "onScan", "newAttackManeur nt_", "pilot"},
      // Followers make no attack manoeuvres and do not rescan when they lose the target.
      {"follower: large", "follower",
       [&] { s.m->CurAttackTarget()->setValue(s.decoy); PlaceAt(s.m, s.decoy, 3000); }, "werifyAttackDistance", "",
       "-"},
      {"follower: normal", "follower",
       [&] { s.m->CurAttackTarget()->setValue(s.decoy); PlaceAt(s.m, s.decoy, 2000); }, "werifyAttackDistance", "",
       "-"},
      {"follower: small", "follower",
       [&] { s.m->CurAttackTarget()->setValue(s.decoy); PlaceAt(s.m, s.decoy, 500); }, "werifyAttackDistance", "",
       "-"},
      {"follower: no target", "follower", [] {}, "werifyAttackDistance", "", "-"},
      {"follower: the anchor still counts", "follower", [&] { s.m->MaxAnchorRange()->setValue(10); },
       "werifyAnchorDistance", "goToCurAnchor goToCurAnchor_", "-"},
      {"advanced: the standard decisions", "advanced",
       [&] { s.m->CurAttackTarget()->setValue(s.decoy); PlaceAt(s.m, s.decoy, 2000); }, "werifyAttackDistance",
       "continueAttackManeur continueAttackManeur_", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset(c.model);
    c.arrange();
    // Some rows fire events while arranging, and those queue sequences too. Emptying the queue
    // again leaves only what the tested event adds.
    Flush(s.hunter);
    Fire(s.m, c.event);
    EXPECT_EQ(Queued(s.hunter), c.queued);
    EXPECT_EQ(NameOf(s.m->CurEnemy()->getValue()), c.enemy);
    for (const std::string& box : Boxes()) ADD_FAILURE() << box;
  }

  // What the rows above leave for the next decisions: the withdrawal latch, the anchor
  // band flag, the links a stop leaves alone and the ones a choice uses up.
  reset("fighter");
  // At exactly 1000 the latch goes on and at 2501 it goes off. The rows above see it only through
  // the sequence chosen, here the field itself is read.
  s.m->CurAttackTarget()->setValue(s.decoy);
  PlaceAt(s.m, s.decoy, 1000);
  Fire(s.m, "werifyAttackDistance");
  EXPECT_EQ(s.m->NearAttackedObj()->value(), 1);
  PlaceAt(s.m, s.decoy, 2501);
  Fire(s.m, "werifyAttackDistance");
  EXPECT_EQ(s.m->NearAttackedObj()->value(), 0);
  // The flag starts at 1 so that leaving the range shows as a change. The station is 424 away,
  // outside 10 and inside 5000, which gives 0 and then 1.
  s.m->InAnchorRange()->setValue(1);
  s.m->MaxAnchorRange()->setValue(10);
  Fire(s.m, "werifyAnchorDistance");
  EXPECT_EQ(s.m->InAnchorRange()->value(), 0);
  s.m->MaxAnchorRange()->setValue(5000);
  Fire(s.m, "werifyAnchorDistance");
  EXPECT_EQ(s.m->InAnchorRange()->value(), 1);

  reset("fighter");
  s.m->CurAnchor()->setValue(s.bare);
  s.m->HelpEnemy()->setValue(s.decoy);
  Fire(s.m, "onScan");
  EXPECT_EQ(s.m->HelpEnemy()->getValue(), s.decoy) << "a stop keeps the link";
  s.m->CurAnchor()->setValue(s.station);
  // The player would be chosen before the help link is looked at. Hiding it lets the scan reach
  // the link and consume it.
  s.pilot->Invisible()->setValue(1);
  Fire(s.m, "onScan");
  EXPECT_EQ(s.m->HelpEnemy()->getValue(), nullptr) << "a chosen link is used up";
  EXPECT_EQ(s.m->CurAttackTarget()->getValue(), s.decoy);
  auto* targeted = dynamic_cast<TSmartList*>(s.decoy->findChild("targeted"));
  ASSERT_NE(targeted, nullptr);
  EXPECT_NE(targeted->findChild("hunter"), nullptr) << "the decoy counts the hunter among its attackers";
  // The patrol walk goes round: patrol1, patrol2, then the scan starts it again.
  reset("fighter");
  // Without an enemy nothing interrupts the patrol, and reset has emptied curPatrolPoint, so the
  // first event starts the round from the beginning.
  SetAttitude("blue", "red", "50");
  std::vector<std::string> walk;
  for (int i = 0; i < 3; ++i) {
    Fire(s.m, "onPatrolEnding");
    walk.push_back(NameOf(s.m->CurPatrolPoint()->getValue()) + " " + Queued(s.hunter));
  }
  EXPECT_EQ(walk, (std::vector<std::string>{"patrol1 patrolProcess nt_", "patrol2 patrolProcess nt_",
                                            "patrol1 patrolProcess nt_"}));
  for (const std::string& box : Boxes()) ADD_FAILURE() << box;
}

TEST_F(ShipAiDecisionsTest, LinksAndMessagesSetTheTargetsTheNextScanUses) {
  TGameObject* hunter = Placed("hunter", "blue");
  TGameObject* pilot = Placed("pilot", "red");
  TGameObject* other = Placed("other", "red");
  Frame(10);
  // Only hunter and pilot get a model name. The third ship is left without one on purpose, for the
  // check that such an enemy is not told.
  hunter->findChild("ai_model")->stringUpdate("fighter");
  pilot->findChild("ai_model")->stringUpdate("fighter");
  PlayerObj->Ship()->setValue(pilot);
  TGameObjectEmptyShipAIModel* m = Model(hunter);
  TGameObjectEmptyShipAIModel* theirs = Model(pilot);

  // onAttack tells the enemy's model who attacks; only the player ship becomes its
  // attack link.
  m->CurEnemy()->setValue(pilot);
  auto* onAttack = dynamic_cast<TGameEvent*>(m->Get("onAttack"));
  // The attacker travels as the object of onAttack and arrives as the data of the enemy's
  // onAttacked. The third ship is not the player's, so the message arrives but no attack link is
  // set.
  onAttack->SetEventObj(other);
  onAttack->Event();
  EXPECT_EQ(dynamic_cast<TGameEvent*>(theirs->Get("onAttacked"))->GetEventData(), other);
  EXPECT_EQ(theirs->AttackEnemy()->getValue(), nullptr);
  // The pilot is named as its own attacker only because it is the player's ship, the one case in
  // which attackEnemy is filled.
  onAttack->SetEventObj(pilot);
  onAttack->Event();
  EXPECT_EQ(theirs->AttackEnemy()->getValue(), pilot);
  // An enemy without a model name is not told.
  m->CurEnemy()->setValue(other);
  onAttack->Event();
  EXPECT_EQ(dynamic_cast<TGameEvent*>(Model(other)->Get("onAttacked"))->GetEventData(), nullptr);

  // help and assist take the event's data; a rocket lock forgets the rocket; onInit clears
  // the targets.
  for (const char* e : {"help", "assist"}) {
    auto* ev = dynamic_cast<TGameEvent*>(m->Get(e));
    ev->SetEventData(other);
    ev->Event();
  }
  EXPECT_EQ(m->HelpEnemy()->getValue(), other);
  EXPECT_EQ(m->AssistEnemy()->getValue(), other);
  m->CurAttackRocket()->setValue(other);
  Fire(m, "onRocketLock");
  EXPECT_EQ(m->CurAttackRocket()->getValue(), nullptr);
  m->CurAttackTarget()->setValue(other);
  m->CurPatrolPoint()->setValue(other);
  m->CurManeurPoint()->setValue(other);
  Fire(m, "onInit");
  for (TGameObjectFreeLink* l : {m->CurAttackTarget(), m->CurPatrolPoint(), m->CurManeurPoint()})
    EXPECT_EQ(l->getValue(), nullptr) << l->Name();
  // curEnemy still held the third ship from the step above. Clearing it must also take the hunter
  // out of that ship's targeted list, or the ship would go on counting an attacker it no longer
  // has.
  EXPECT_EQ(m->CurEnemy()->getValue(), nullptr);
  EXPECT_EQ(dynamic_cast<TSmartList*>(other->findChild("targeted"))->findChild("hunter"), nullptr);
  for (const std::string& box : Boxes()) ADD_FAILURE() << box;
}

TEST_F(ShipAiDecisionsTest, DamageAndStrengthChecksFireAtTheirBounds) {
  TGameObject* hunter = Placed("hunter", "blue");
  TGameObject* target = Placed("target", "red");
  Frame(10);
  hunter->findChild("ai_model")->stringUpdate("fighter");
  TGameObjectEmptyShipAIModel* m = Model(hunter);
  // Each event writes its own name into log, so an empty log means that neither fired and a joined
  // text shows which did and how often.
  for (const char* e : {"onSmallDP", "onImLooser"})
    dynamic_cast<TGameEvent*>(m->Get(e))->SetCode(std::string("log[table.getn(log)+1]='") + e + "'");
  auto set = [](TGameObject* o, const char* param, float cur, float max = 1000) {
    TGameObjectParam* p = o->Params()->Param(param);
    p->Max()->setValue(max);
    p->Cur()->setValue(cur);
  };
  // Starts from an empty log on each call, so the returned text belongs to this one event.
  auto fired = [&](const char* event) {
    LuaMachine->RunCommand("log = {}");
    Fire(m, event);
    return Lua("table.concat(log, ',')");
  };
  struct Dp {
    float cur, max;
    const char* fired;
  };
  // The bound is a share of the maximum and includes its edge: 25 of 100 and 250 of 1000 fire,
  // 25.5 of 100 does not. Zero durability still counts as small.
  const Dp dps[] = {{25, 100, "onSmallDP"}, {25.5f, 100, ""}, {0, 100, "onSmallDP"}, {250, 1000, "onSmallDP"}};
  for (const Dp& c : dps) {
    set(hunter, "durability", c.cur, c.max);
    EXPECT_EQ(fired("werifyDP"), c.fired) << c.cur << " of " << c.max;
  }
  EXPECT_EQ(fired("compareParam"), "") << "no default object";
  m->DefCurObj()->setValue(target);
  // Only the sums matter, not which parameter holds the points. Own 50+30+20 is 100; against
  // 100+50+50 = 200 nothing fires, against 201 it does. The enemy must have more than twice the
  // strength, exactly twice is not enough.
  struct Strength {
    float own[3], theirs[3];
    const char* fired;
  };
  // durability, armor, shield
  const Strength strengths[] = {
      {{50, 30, 20}, {100, 50, 50}, ""},
      {{50, 30, 20}, {100, 50, 51}, "onImLooser"},
      {{100, 0, 0}, {0, 0, 201}, "onImLooser"},
      {{0, 0, 100}, {200, 0, 0}, ""},
  };
  for (const Strength& c : strengths) {
    const char* names[] = {"durability", "armor", "shield"};
    for (int i = 0; i < 3; ++i) {
      set(hunter, names[i], c.own[i]);
      set(target, names[i], c.theirs[i]);
    }
    EXPECT_EQ(fired("compareParam"), c.fired) << c.theirs[0] + c.theirs[1] + c.theirs[2];
  }
  for (const std::string& box : Boxes()) ADD_FAILURE() << box;
}

TEST_F(ShipAiDecisionsTest, WeaponsAreSwitchedByTheEnemysShieldDistanceAndSize) {
  TGameObject* hunter = Placed("hunter", "blue");
  TGameObject* enemy = Placed("enemy", "red");
  TGameObject* bare = Ship("bare", "", "");
  Frame(10);
  Move(hunter, 0);
  // What the weapon choice reads from an item. In the rows below, bulletType 1 marks the item
  // judged by minRange and range, while group sorts the guns into kinetic and energy.
  struct ItemSpec {
    const char* name;
    int cls, weaponType, bulletType;
    const char* group;
    float minRange, range;
  };
  auto equip = [&](const std::vector<ItemSpec>& items) {
    // Only the slots are removed. The items live under "items" and are reused by the next row, so
    // their fields are written anew each time.
    for (TBaseGameObject* slot : hunter->Slots()->Children())
      if (slot) slot->Delete();
    int n = 0;
    // Mounting enables each item, which its event code logs: kept apart from the checks.
    LuaMachine->RunCommand("log = {}");
    for (const ItemSpec& i : items) {
      const std::string path = std::string("items.") + i.name;
      if (!FindGameObjectSoft(path))
        LuaMachine->RunCommand(std::string("engine_AddVar('items', '") + i.name + "', 'TGameItem')");
      auto* item = dynamic_cast<TGameItem*>(FindGameObject(path));
      // Real equipment: the demo's gun model, mounted at a wing slot that takes any gun.
      item->Mesh()->setValue("demo_gun");
      item->Class()->setValue(i.cls);
      item->WeaponType()->setValue(i.weaponType);
      item->BulletType()->setValue(i.bulletType);
      item->Group()->setValue(i.group);
      item->MinRange()->setValue(i.minRange);
      item->Range()->setValue(i.range);
      item->OnEnable()->SetCode(std::string("log[table.getn(log)+1]='+") + i.name + "'");
      item->OnDisable()->SetCode(std::string("log[table.getn(log)+1]='-") + i.name + "'");
      const std::string slot = "s" + std::to_string(n++);
      const std::string at = "obj.hunter.slots." + slot;
      // Slots are numbered from s0 in item order, and the expected logs list the items in that
      // order. The counter has already moved on when the helper is picked, so s0 sees 1 and takes
      // slot_left, s1 sees 2 and takes slot_right.
      LuaMachine->RunCommand("engine_AddVar('obj.hunter.slots', '" + slot + "')");
      LuaMachine->RunCommand("engine_SetVar('" + at + ".helper', '" + (n % 2 ? "slot_left" : "slot_right") + "')");
      LuaMachine->RunCommand("engine_SetVar('" + at + ".class', 'doubleGun')");
      // The slot repeats the item's own class and weaponType, so each kind of item, the mine and
      // the generator included, gets a slot described to match it.
      LuaMachine->RunCommand("engine_SetVar('" + at + ".itemType', " + std::to_string(i.cls) + ")");
      LuaMachine->RunCommand("engine_SetVar('" + at + ".weaponType', " + std::to_string(i.weaponType) + ")");
      LuaMachine->RunCommand("engine_SetVar('" + at + ".item', '" + i.name + "')");
    }
    // An empty slot is skipped.
    LuaMachine->RunCommand("engine_AddVar('obj.hunter.slots', 'empty')");
    Frame(10);
  };
  const ItemSpec kinetic{"kin", 1, 0, 0, "kinetic", 0, 0};
  const ItemSpec energy{"ene", 1, 0, 0, "energy", 0, 0};
  // In the kinetic group, yet the fighter does not switch it off against a shield: an item with a
  // reach follows the distance alone, here on from 800 to 3000.
  const ItemSpec launcher{"rkt", 1, 0, 1, "kinetic", 800, 3000};
  const ItemSpec mine{"mine", 1, 3, 0, "energy", 0, 0};  // weaponType 3: no gun
  const ItemSpec shieldGen{"gen", 2, 0, 0, "", 0, 0};

  struct Case {
    const char* what;
    const char* model;
    std::vector<ItemSpec> items;
    float shield, distance;
    int size;
    const char* fired;
  };
  // A minus or plus stands for a disable or enable event, and an item missing from the text was
  // left alone. The fighter never touches the mine or the generator, while the advanced model
  // switches each item it carries. At size 1 that turns the launcher off although 2000 is within
  // its reach.
  const Case cases[] = {
      {"shielded: energy on, kinetic off", "fighter", {kinetic, energy, launcher, mine, shieldGen}, 100, 2000, 0,
       "-kin,+ene,+rkt"},
      {"bare: kinetic on, energy off", "fighter", {kinetic, energy, mine}, 0, 2000, 0, "+kin,-ene"},
      {"only kinetic kept against a shield (a mine is no energy gun)", "fighter", {kinetic, mine}, 100, 2000, 0, ""},
      {"only energy kept against a bare hull", "fighter", {energy}, 0, 2000, 0, ""},
      {"ranged at its minimum", "fighter", {launcher}, 0, 800, 0, "+rkt"},
      {"ranged below its minimum", "fighter", {launcher}, 0, 799, 0, "-rkt"},
      {"ranged at its reach", "fighter", {launcher}, 0, 3000, 0, "+rkt"},
      {"ranged beyond its reach", "fighter", {launcher}, 0, 3001, 0, "-rkt"},
      {"advanced, size 2: ranged items that reach", "advanced", {kinetic, energy, launcher, shieldGen}, 100, 2000, 2,
       "-kin,-ene,+rkt,-gen"},
      {"advanced, size 2 out of reach", "advanced", {kinetic, launcher}, 0, 3500, 2, "-kin,-rkt"},
      {"advanced, other sizes: every gun", "advanced", {kinetic, energy, launcher, mine, shieldGen}, 100, 2000, 1,
       "+kin,+ene,-rkt,+mine,-gen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (hunter->findChild("ai_model")->stringValue() != c.model) hunter->findChild("ai_model")->stringUpdate(c.model);
    TGameObjectEmptyShipAIModel* m = Model(hunter);
    m->CurEnemy()->setValue(enemy);
    equip(c.items);
    // The maximum is fixed at 1000 while the rows use 100 or 0 as the current shield, so the
    // choice depends on whether any shield is left and not on a full one.
    enemy->Params()->Param("shield")->Max()->setValue(1000);
    enemy->Params()->Param("shield")->Cur()->setValue(c.shield);
    enemy->findChild("size")->stringUpdate(std::to_string(c.size));
    // Done after equip, whose frames have run by then, so the range is measured with the new items
    // mounted. The bounds are tested one unit apart: 799 and 800, 3000 and 3001.
    PlaceAt(m, enemy, c.distance);
    LuaMachine->RunCommand("log = {}");
    Fire(m, "activateBestWeapon");
    EXPECT_EQ(Lua("table.concat(log, ',')"), c.fired);
    // Without an enemy, or one not placed in space, nothing is switched.
    LuaMachine->RunCommand("log = {}");
    m->CurEnemy()->setValue(nullptr);
    Fire(m, "activateBestWeapon");
    m->CurEnemy()->setValue(bare);
    Fire(m, "activateBestWeapon");
    EXPECT_EQ(Lua("table.concat(log, ',')"), "");
  }
  for (const std::string& box : Boxes()) ADD_FAILURE() << box;
}

TEST_F(ShipAiDecisionsTest, FightingModelsAreMadeByNameAndCountedWhileTheyLive) {
  TGameObject* ship = Placed("hunter", "blue");
  TGameObject* other = Placed("other", "red");
  TGameObject* bare = Ship("bare", "", "");
  Frame(10);
  // The odd coordinates make a whole distance unlikely by chance, so the rounding check further
  // down means something.
  Move(other, 3333.5f, 77);
  TStatisticCounter& counter = Statistics().gameAiCounter;
  // Other models may be counted already, so the checks compare with this starting value and not
  // with zero.
  const int before = counter.value;
  struct Made {
    const char* name;
    std::function<bool(TBaseGameObject*)> is;
    int counted;
  };
  // The fighter and dummy rows compare typeid because a cast also accepts derived classes. The
  // other models all derive from the dummy's class, so a cast to it would pass for each of them.
  const Made made[] = {
      {"fighter", [](TBaseGameObject* m) { return typeid(*m) == typeid(TGameObjectShipAIModel); }, 1},
      {"heavy", [](TBaseGameObject* m) { return dynamic_cast<THeavyShipAiModel*>(m) != nullptr; }, 1},
      {"follower", [](TBaseGameObject* m) { return dynamic_cast<TGameObjectFollowerAIModel*>(m) != nullptr; }, 1},
      {"advanced", [](TBaseGameObject* m) { return dynamic_cast<TGameObjectAdvancedAiModel*>(m) != nullptr; }, 1},
      {"dummy", [](TBaseGameObject* m) { return typeid(*m) == typeid(TGameObjectEmptyShipAIModel); }, 0},
  };
  for (const Made& c : made) {
    SCOPED_TRACE(c.name);
    ship->findChild("ai_model")->stringUpdate(c.name);
    TBaseGameObject* m = ship->findChild("ai");
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(c.is(m));
    // Each row replaces the model of the row before. From fighter to heavy the sum stays at before
    // + 1, one given back and one taken; the dummy takes none, so the last row returns to before.
    EXPECT_EQ(counter.value, before + c.counted) << "the replaced model gave its count back, the new one took one";
  }
  ship->findChild("ai_model")->stringUpdate("heavy");
  EXPECT_EQ(counter.value, before + 1);
  // The fighting models measure the surface distance in whole units; what is not placed
  // in space is out of reach.
  auto* m = Model(ship);
  EXPECT_FLOAT_EQ(m->getRangeToObj(other), std::floor(m->getRangeToObj(other)));
  EXPECT_GT(m->getRangeToObj(other), 0);
  EXPECT_EQ(m->getRangeToObj(bare), 1e10f);
  EXPECT_EQ(m->getRangeToObj(nullptr), 1e10f);
  // The counter goes down as the model is deleted, before the frame frees it.
  ship->Delete();
  EXPECT_EQ(counter.value, before);
  // Deleting has already given the count back. The frame that frees the model must not give it
  // back a second time.
  Frame(10);
  EXPECT_EQ(counter.value, before);
  // A model never attached to a ship counts until it is freed.
  {
    auto* lone = new TGameObjectShipAIModel("lone", nullptr);
    EXPECT_EQ(counter.value, before + 1);
    lone->Delete();
    EXPECT_EQ(counter.value, before);
  }
  for (const std::string& box : Boxes()) ADD_FAILURE() << box;
}

TEST_F(ShipAiDecisionsTest, ScriptsCannotDeleteWhatTheModelReadsByAddress) {
  TGameObject* hunter = Placed("hunter", "blue");
  TGameObject* decoy = Placed("decoy", "red");
  Frame(10);
  hunter->findChild("ai_model")->stringUpdate("fighter");
  TGameObjectEmptyShipAIModel* m = Model(hunter);
  // Direct children, events, parameters and the nested enemies.mainAnchor are all tried, since
  // each kind must refuse deletion.
  for (const char* child : {"curEnemy", "curAttackTarget", "werifyAttackDistance", "onLargeAttackDistance",
                            "maxAttackRange", "nearAttackedObj", "enemies", "enemies.mainAnchor", "onScan"}) {
    LuaMachine->RunCommand(std::string("engine_DelVar('obj.hunter.ai.") + child + "')");
    EXPECT_NE(FindGameObjectSoft(std::string("obj.hunter.ai.") + child), nullptr) << child;
    const auto boxes = Boxes();
    // Exactly one box per refused deletion. This has to be an assertion, because the next line
    // reads boxes[0].
    ASSERT_EQ(boxes.size(), 1u) << child;
    EXPECT_NE(boxes[0].find("cannot be deleted"), std::string::npos) << boxes[0];
  }
  // A deletion would take effect by the end of a frame at the latest. After this one the model has
  // to decide as before, and 3000, beyond the maximum of 2500, queues a new attack.
  Frame(10);
  m->CurAttackTarget()->setValue(decoy);
  PlaceAt(m, decoy, 3000);
  Fire(m, "werifyAttackDistance");
  EXPECT_EQ(Queued(hunter), "newAttackManeur newAttackManeur_");
  // The model as a whole may go; the ship is left without one.
  LuaMachine->RunCommand("engine_DelVar('obj.hunter.ai')");
  EXPECT_EQ(hunter->findChild("ai"), nullptr);
  EXPECT_TRUE(Boxes().empty());
}

}  // namespace
