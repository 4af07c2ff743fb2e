// Task queues with a recording NPC controller, and the pools the tasks come from.
#include <regex>

#include "GameFixture.h"
#include "core/ClassManager.h"
#include "game/GameTasks.h"
#include "core/LuaMachine.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"
#include "physics/NPCController.h"
#include "scene/BaseRenderUnit.h"

namespace {

// Records the orders the tasks give the owner's physics.
class RecordingNPC : public TEngineObject, public INPCController {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    // The cast matters because the result leaves as a void pointer: the INPCController part of
    // this object lies at another address than its TEngineObject part, and the caller uses the
    // pointer as it is.
    if (out && iid == IID_INPCController) {
      *out = static_cast<INPCController*>(this);
      return S_OK;
    }
    return TEngineObject::QueryInterface(iid, out);
  }
  // The last argument, the event to signal when the order is done, is ignored here and in the
  // other orders, so no order reports itself finished.
  void MoveToObject(TEngineObject* target, IEngineObject*) override {
    orders.push_back(std::string("move to ") + (target ? "unit" : "nil"));
  }
  void MoveToPoint(const D3DVECTOR& p, const D3DVECTOR*, IEngineObject*) override {
    // Coordinates are cut to whole numbers, which keeps the expected text free of float
    // formatting; a point at 0.9 would read as 0.
    orders.push_back("point " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)) + "," +
                     std::to_string(int(p.z)));
  }
  void DoFollowToObject(TEngineObject*, bool, IEngineObject*, int, float) override { orders.push_back("follow"); }
  void DoStop() override { orders.push_back("stop"); }
  // The AI orders have empty bodies: a task that gave one would leave `orders` unchanged.
  void AIMoveToObj(const std::string&, const std::string&, const std::string&, const std::string&, float, float,
                   float, float, float) override {}
  void AddDynamicObstacle(TBaseRenderUnit*) override {}
  void AIMoveToPoint(const D3DVECTOR&, const D3DVECTOR*, const std::string&, float, float) override {}
  void AISetSpeed(float) override {}
  void AIFollowToObj(const std::string&, const std::string&, float, bool, int) override {}
  void AIStop() override {}
  void AISetPosition(double, double, double) override {}
  void AITeleportToPoint(const D3DMATRIX&) override {}
  std::vector<std::string> orders;
};

class TaskQueueTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    CreateStandardManagers();
    ship_ = new TBaseGameObjectList("ship", GameObjectsList);
    // Made with new and held by the fixture, which frees it in TearDown. The ship reaches it
    // through the link named "ph" set up next.
    npc_ = new RecordingNPC;
    (new TGameObjectFreeLink("ph", ship_))->setValue(npc_);
    tasks_ = new TGameObjTaskManager("tasks", ship_);
  }
  void TearDown() override {
    npc_->Free();
    GameTest::TearDown();
  }

  // A task of class T from its standard pool, queued last, acting on the ship.
  template <class T>
  T* Pooled(const char* cls, const std::string& name, TGameObjTaskManager* queue) {
    auto* t = dynamic_cast<T*>(ObjManagersManager()->StandardManager(cls)->getObject());
    EXPECT_NE(t, nullptr) << cls;
    // reinit names the task and makes the queue its parent. Linking it into the running order is
    // left to the caller, through isLastFunc or isFirstFunc.
    t->reinit(name, queue);
    t->SelfObj()->setValue(ship_);
    return t;
  }
  // Made with new, so it belongs to no pool. With `last` false the task is left unlinked, for a
  // test that places it itself.
  TTaskwait* Wait(const std::string& name, bool last = true) {
    auto* t = new TTaskwait(name, tasks_);
    t->SelfObj()->setValue(ship_);
    if (last) t->isLastFunc();
    return t;
  }
  // Walks the Next links from the first task, so it lists the tasks in running order and not the
  // queue's children.
  std::vector<std::string> QueueNames() {
    std::vector<std::string> names;
    // Bounded, so a queue that loops shows as repeated names rather than hanging.
    for (TGameObjTask* t = tasks_->FirstTask(); t && names.size() < 16; t = t->Next()) names.push_back(t->Name());
    return names;
  }
  std::string Running() { return tasks_->CurTaskName(); }

  TBaseGameObjectList* ship_ = nullptr;
  RecordingNPC* npc_ = nullptr;
  TGameObjTaskManager* tasks_ = nullptr;
};

TEST_F(TaskQueueTest, TasksRunTheirDefaultThreeTenthsOfASecondInTurn) {
  Wait("a");
  Wait("b");
  EXPECT_EQ(Running(), "");  // nothing starts a queue by itself
  tasks_->Execute(nullptr);
  EXPECT_EQ(Running(), "a");
  // 0.2 s is short of the 0.3 s a task lasts, so `a` is still running.
  Frame(200);
  EXPECT_EQ(Running(), "a");
  Frame(200);  // a reaches 0.4 s and hands over; b starts
  EXPECT_EQ(Running(), "b");
  EXPECT_EQ(QueueNames(), (std::vector<std::string>{"b"}));
  // `b` needs two frames of its own: it is still running after this one and ends with the next.
  Frame(200);
  EXPECT_EQ(Running(), "b");
  Frame(200);
  EXPECT_EQ(Running(), "");
  EXPECT_EQ(tasks_->CurTask(), nullptr);
  EXPECT_EQ(tasks_->FirstTask(), nullptr);
  EXPECT_EQ(tasks_->NewUid(), 2);
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(TaskQueueTest, IsFirstPutsTheTaskRightAfterTheRunningOne) {
  Wait("a");
  Wait("b");
  tasks_->Execute(nullptr);
  // Left unlinked by Wait, so that isFirstFunc alone decides its place.
  Wait("c", false)->isFirstFunc();
  EXPECT_EQ(QueueNames(), (std::vector<std::string>{"a", "c", "b"}));
  // One long frame ends `a` but does not run on into `c`, which has only just started.
  Frame(400);
  EXPECT_EQ(Running(), "c");
  // Into an empty queue it is first and last.
  auto* other = new TGameObjTaskManager("other", ship_);
  // Built without Wait, which would put the task into the fixture's own queue.
  auto* lone = new TTaskwait("lone", other);
  lone->isFirstFunc();
  EXPECT_EQ(other->FirstTask(), lone);
  EXPECT_EQ(other->LastTask(), lone);
}

TEST_F(TaskQueueTest, ATaskLinkedAgainIsInTheQueueOnce) {
  TTaskwait* a = Wait("a");
  a->isLastFunc();  // once more: it was its own next, and the queue restarted it deleted
  EXPECT_EQ(QueueNames(), (std::vector<std::string>{"a"}));
  EXPECT_EQ(a->Next(), nullptr);
  TTaskwait* b = Wait("b");
  // Moves `a` from the head to the tail, so the queue's first task has to change to `b`.
  a->isLastFunc();
  EXPECT_EQ(QueueNames(), (std::vector<std::string>{"b", "a"}));
  a->isFirstFunc();  // right after the first
  EXPECT_EQ(QueueNames(), (std::vector<std::string>{"b", "a"}));
  // Now the head moves behind the only other task, and both ends of the queue change.
  b->isLastFunc();
  EXPECT_EQ(QueueNames(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(tasks_->LastTask(), b);
  tasks_->Execute(nullptr);
  // Two tasks of two 200 ms frames each. A task linked twice would still be running after the
  // fourth.
  for (int i = 0; i < 4; ++i) Frame(200);
  EXPECT_EQ(Running(), "");
  EXPECT_EQ(tasks_->FirstTask(), nullptr);
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(TaskQueueTest, ATaskThatLeavesItsQueueTakesItselfOut) {
  // Deleted while queued, deleted while running, or moved under another parent: the queue
  // never keeps a link to it (under ASan the next start read the freed task).
  auto* elsewhere = new TBaseGameObjectList("elsewhere", ship_);
  TTaskwait* a = Wait("a");
  TTaskwait* b = Wait("b");
  TTaskwait* c = Wait("c");
  TTaskwait* d = Wait("d");
  // `b` is taken from the middle, so `a` has to be joined to `c`.
  b->Delete();
  // `d` was the last task, so the queue's end has to step back to `c`.
  d->setParent(elsewhere);
  EXPECT_EQ(QueueNames(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(tasks_->LastTask(), c);
  Frame(16);  // the deleted task is freed
  tasks_->Execute(nullptr);
  EXPECT_EQ(Running(), "a");
  // Deleting the running task leaves the queue idle. `c` does not start by itself; it waits for
  // the next Execute.
  a->Delete();
  EXPECT_EQ(tasks_->CurTask(), nullptr);
  EXPECT_EQ(Running(), "");
  Frame(16);
  tasks_->Execute(nullptr);
  EXPECT_EQ(Running(), "c");
  Frame(400);
  EXPECT_EQ(Running(), "");
  EXPECT_EQ(tasks_->FirstTask(), nullptr);
  // A pooled task goes back to its pool unlinked, and comes out again unlinked.
  auto* p = Pooled<TTaskwait>("TTaskwait", "p", tasks_);
  p->isLastFunc();
  p->Delete();
  EXPECT_EQ(tasks_->FirstTask(), nullptr);
  Frame(16);
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(TaskQueueTest, FlushDeletesTheRunningAndQueuedTasksAndTheyReturnToTheirPools) {
  TDynamicObjManager* pool = ObjManagersManager()->StandardManager("TTaskwait");
  // The flush is tried on a running queue and on one that was never started.
  for (bool running : {true, false}) {
    auto* a = Pooled<TTaskwait>("TTaskwait", "a", tasks_);
    auto* b = Pooled<TTaskwait>("TTaskwait", "b", tasks_);
    auto* c = Pooled<TTaskwait>("TTaskwait", "c", tasks_);
    for (TTaskwait* t : {a, b, c}) t->isLastFunc();
    if (running) tasks_->Execute(nullptr);
    // Also shows in the second round that the first gave its three tasks back.
    EXPECT_EQ(pool->InUse(), 3);
    tasks_->Flush();
    EXPECT_EQ(Running(), "") << running;
    EXPECT_EQ(tasks_->FirstTask(), nullptr);
    for (TTaskwait* t : {a, b, c}) {
      EXPECT_TRUE(t->IsDeleted()) << running;
      EXPECT_EQ(t->Parent(), nullptr) << running;
      // A deleted task must not go on receiving ticks.
      EXPECT_FALSE(t->OnTick()->IsActive());
    }
    // A deleted task goes back to its pool during a frame, so the count is read after one.
    Frame(16);
    EXPECT_EQ(pool->InUse(), 0) << running;
  }
  EXPECT_EQ(tasks_->Count(), 4);  // only the queue's own values are left
}

TEST_F(TaskQueueTest, SequenceCopiesRunInTemplateOrderAfterTheSequenceTask) {
  // A sequence is itself a task queue, kept under TaskSequences and found by its name. With its
  // three templates it counts seven children, the other four being the queue's own values.
  auto* seq = new TGameObjTaskManager("patrol", TaskSequences);
  auto* p1 = Pooled<TTaskstepToPoint>("TTaskstepToPoint", "first", seq);
  // Only x is set. y and z stay at 0, so the copy's order must read "point 1,0,0".
  p1->findChild("x")->stringUpdate("1");
  p1->findChild("time")->stringUpdate("0.5");
  Pooled<TTaskstop>("TTaskstop", "second", seq);
  auto* p3 = Pooled<TTaskstepToPoint>("TTaskstepToPoint", "third", seq);
  p3->findChild("z")->stringUpdate("3");

  auto* use = Pooled<TTaskuseSequence>("TTaskuseSequence", "use", tasks_);
  use->findChild("sequenceId")->stringUpdate("patrol");
  use->isLastFunc();
  Wait("after");
  tasks_->Execute(nullptr);

  std::vector<std::string> names = QueueNames();
  // The copies are linked in as soon as the sequence task starts: `use`, three copies and `after`
  // make five. The assert guards the indexing below.
  ASSERT_EQ(names.size(), 5u);
  EXPECT_EQ(names[0], "use");
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(std::regex_match(names[size_t(i)], std::regex("seq_[0-9]+"))) << names[size_t(i)];
  EXPECT_EQ(names[4], "after");
  EXPECT_TRUE(npc_->orders.empty());  // the sequence task runs its own time first

  std::vector<std::string> running;
  // Forty frames of 100 ms bound the loop at 4 s, so a queue that never empties fails the checks
  // instead of hanging. The frames are shorter than a task's 0.3 s, so no task can start and end
  // unseen between two looks.
  for (int i = 0; i < 40 && !Running().empty(); ++i) {
    if (running.empty() || running.back() != Running()) running.push_back(Running());
    Frame(100);
  }
  // The order proves the copies ran in template order, and the numbers that each copy took its own
  // template's values.
  EXPECT_EQ(npc_->orders, (std::vector<std::string>{"point 1,0,0", "stop", "point 0,0,3"}));
  ASSERT_EQ(running.size(), 5u);
  EXPECT_EQ(running.back(), "after");
  // The copies took their templates' values; the templates stay as they were.
  EXPECT_EQ(seq->Count(), 7);
  // The text is read only when the check fails, so an empty list is never indexed.
  EXPECT_TRUE(sink_.boxes.empty()) << sink_.boxes[0].text;
}

TEST_F(TaskQueueTest, ATemplateNotFromAPoolIsASequenceFault) {
  auto* seq = new TGameObjTaskManager("bad", TaskSequences);
  // Made with new and not taken from a pool, which is what the sequence task cannot copy.
  new TTaskwait("plain", seq);
  auto* use = Pooled<TTaskuseSequence>("TTaskuseSequence", "use", tasks_);
  use->findChild("sequenceId")->stringUpdate("bad");
  use->isLastFunc();
  tasks_->Execute(nullptr);
  // An assert, because the next line reads the first box.
  ASSERT_FALSE(sink_.boxes.empty());
  // The message is built from the sequence task's name, the template's class and name, and the
  // sequence's name.
  EXPECT_EQ(sink_.boxes[0].text, "seq_use_TTaskwait_plain_bad_");
}

TEST_F(TaskQueueTest, StepToGameObjWithoutTargetOnlyWaits) {
  auto* t = Pooled<TTaskstepToGameObj>("TTaskstepToGameObj", "go", tasks_);
  t->isLastFunc();
  tasks_->Execute(nullptr);
  // No target was set, so starting the task gives the physics no order; it then lasts 0.3 s like a
  // plain wait.
  EXPECT_TRUE(npc_->orders.empty());
  Frame(200);
  EXPECT_EQ(Running(), "go");
  Frame(200);
  EXPECT_EQ(Running(), "");
}

// --- pools ---

TEST_F(TaskQueueTest, StandardPoolsInTheirOrderAndSizes) {
  // Pairs in a vector rather than a map, because each pool's position is checked as well as its
  // size.
  const std::vector<std::pair<std::string, int>> expected = {
      {"TGameObjectBullet", 100},            {"TGameObjectRocket", 50},             {"TGameObjectFx", 150},                {"TGameObjectDestroyFx", 150},
      {"TDamageEffect", 150},                {"TTaskteleportToHelper", 100},        {"TTaskstartShotToDefAiObj", 100},
      {"TTaskoneStepAttackToDefAiObj", 100}, {"TTaskoneStepFollowToDefAiObj", 100},
      {"TTaskuseSequence", 150},             {"TTaskoneShotToDefAiObj", 100},
      {"TTaskrelinkDefaultAiObject", 100},   {"TTaskstartShooting", 100},
      {"TTaskaiEvent", 100},                 {"TTaskoneStepToDefAiObj", 100},
      {"TTaskwait", 100},                    {"TTaskstop", 100},
      {"TTaskendShooting", 100},             {"TTaskstepToPoint", 100},
      {"TTaskstepToGameObj", 100},           {"TTasksendMessage", 100},
      {"TTasksetAiParam", 500},              {"TTaskSetPShipPhType", 100},
      {"TTaskSetNPCPhType", 100},            {"TTaskSetSpeed", 100}};
  TObjManagersManager* goman = ObjManagersManager();
  // The sizes must agree before the loop indexes the manager by the expected list.
  ASSERT_EQ(goman->Count(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(goman->At(i)->Class()->Name(), expected[i].first);
    EXPECT_EQ(goman->At(i)->Limit(), expected[i].second) << expected[i].first;
  }
}

TEST_F(TaskQueueTest, AnObjectHandedOutIsUnnamedUntilReinitAndThePoolGrowsByFiveHundred) {
  TDynamicObjManager* pool = ObjManagersManager()->StandardManager("TTaskwait");
  TBaseGameObject* obj = pool->getObject();
  EXPECT_EQ(obj->Name(), "");
  // The object takes up a slot in the pool from here on, yet counts as deleted until reinit gives
  // it a name and a parent.
  EXPECT_TRUE(obj->IsDeleted());
  EXPECT_EQ(obj->Parent(), nullptr);
  obj->reinit("w", tasks_);
  EXPECT_EQ(obj->Name(), "w");
  EXPECT_FALSE(obj->IsDeleted());
  // 98 more, so 99 are out and one slot of the 100 is still free.
  for (int i = 1; i < 99; ++i) pool->getObject();
  EXPECT_EQ(pool->Limit(), 100);
  // The limit grows when the last free slot is taken, not when the request after it comes: the
  // 100th object already brings it to 600.
  pool->getObject();  // every slot in use: the list grows by 500
  EXPECT_EQ(pool->Limit(), 600);
  TBaseGameObject* extra = pool->getObject();  // the 101st is handed out as usual
  ASSERT_NE(extra, nullptr);
  EXPECT_TRUE(extra->IsDeleted());
  EXPECT_EQ(pool->InUse(), 101);
  EXPECT_EQ(pool->ListName(), "TTaskwait_m");
}

TEST_F(TaskQueueTest, APooledTaskComesBackWithItsChildrenResetAndItsIdentity) {
  auto* t = Pooled<TTaskaiEvent>("TTaskaiEvent", "ev", tasks_);
  // The tick, the child and the id are noted before the delete, to be compared with what the pool
  // hands out next.
  TonTick* tick = t->OnTick();
  TBaseGameObject* eventId = t->findChild("eventId");
  const uint32_t id = t->ObjectId();
  eventId->stringUpdate("onAttack");
  // These values differ from the defaults, so a reset that missed one of them would show.
  t->Time()->setValue(2);
  t->TimeLeft()->setValue(1);
  t->Delete();
  // Without this frame the task would not be back in its pool when the next one is asked for.
  Frame(16);
  // Handed out again: the same object and children, the values back to their defaults.
  auto* again = Pooled<TTaskaiEvent>("TTaskaiEvent", "ev2", tasks_);
  EXPECT_EQ(again, t);
  EXPECT_EQ(again->ObjectId(), id);
  EXPECT_EQ(again->OnTick(), tick);
  EXPECT_EQ(again->findChild("eventId"), eventId);
  EXPECT_EQ(eventId->stringValue(), "");
  EXPECT_FLOAT_EQ(again->Time()->value(), 0.3f);
  EXPECT_FLOAT_EQ(again->TimeLeft()->value(), 0);
  // The tick has to point at its task again after the reset, or the task would come back without
  // its time running.
  EXPECT_EQ(tick->GetEventObj(), again);
}

TEST_F(TaskQueueTest, ClassesWithoutAPooledResetAreRefusedAndScriptPoolsStartSmall) {
  TObjManagersManager* goman = ObjManagersManager();
  // The count before the refused call. It must not change then, and later it is the index of the
  // first pool added.
  const size_t before = goman->Count();
  EXPECT_EQ(goman->GetManager(ClassManager().FindClass("TGameObjectParam"), 10), nullptr);
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_NE(sink_.boxes[0].text.find("TGameObjectParam cannot be pooled"), std::string::npos);
  EXPECT_EQ(goman->Count(), before);
  // A poolable class named by a script and not in the standard table.
  TBaseGameObject* obj = goman->GetObject(ClassManager().FindClass("TGameObjTask"));
  ASSERT_NE(obj, nullptr);
  // The new pool was appended behind the standard ones, so it sits at the old count.
  EXPECT_EQ(goman->At(before)->Limit(), 100);
}

}  // namespace

// --- teleport ---

TEST_F(TaskQueueTest, TeleportAsksTheScriptToMoveTheOwnerToTheLocationsHelper) {
  // scene.sys.locations.dock.hex names the location's model, which has the helper "pad".
  auto* model = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(nullptr);
  // The helper is a unit of its own, and its object id is what the script must be given.
  TBaseRenderUnit* pad = model->AddUHelper("pad", {1, 2, 3}, 0);
  ASSERT_NE(pad, nullptr);
  TBaseGameObject* scene = GlobalObjects()->findChild("scene");
  ASSERT_NE(scene, nullptr);
  // Built from the inside out: each new list is the parent of the next, giving
  // scene.sys.locations.dock.
  auto* dock = new TBaseGameObjectList("dock", new TBaseGameObjectList("locations", new TBaseGameObjectList("sys", scene)));
  (new TGameObjectStringParam("hex", dock))->setValue(std::to_string(model->ObjectId()));
  // An existing player is used as it is, so the names are not added twice.
  TBaseGameObject* player = GlobalObjects()->findChild("player");
  if (!player) player = new TBaseGameObjectList("player", GlobalObjects());
  TBaseGameObject* subsystem = player->findChild("subsystem");
  if (!subsystem) subsystem = new TGameObjectStringParam("subsystem", player);
  // Names the part of the scene in which the location is looked up.
  subsystem->stringUpdate("sys");
  // Stands in for the engine's command and keeps its four arguments as one text. Joining a nil
  // would be a Lua error, so an argument with nothing to say has to arrive as an empty string.
  LuaMachine->RunCommand("function engine_PhCommand(a, b, c, d) seen = a .. '|' .. b .. '|' .. c .. '|' .. d end");

  struct Case {
    const char* helper;
    // A helper the model does not have is still sent to the script, with id 0.
    std::string want;
  } cases[] = {{"pad", "ship|teleport||" + std::to_string(pad->ObjectId())}, {"nowhere", "ship|teleport||0"}};
  for (const Case& c : cases) {
    // Cleared so that the second case cannot pass on the text the first one left.
    LuaMachine->RunCommand("seen = nil");
    auto* t = Pooled<TTaskteleportToHelper>("TTaskteleportToHelper", "jump", tasks_);
    t->findChild("helperId")->stringUpdate(c.helper);
    t->findChild("locationId")->stringUpdate("dock");
    t->isLastFunc();
    tasks_->Execute(nullptr);
    // Read before any frame: the command goes out when the task starts, not when its time is up.
    EXPECT_EQ(script_GetVar("seen"), c.want) << c.helper;
    // 0.4 s ends the task, so the next case starts on an empty queue.
    Frame(400);
  }
  // The model was created without a parent, so the test has to discard and free it itself.
  model->TBaseRenderUnit::DiscardBRU();
  model->Free();
}
