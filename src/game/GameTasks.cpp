/*
 * Runs a game object's tasks one at a time from a doubly linked queue. StartNext makes the head
 * current and calls its start(), which starts a timer and gives the order to the owner's AI model,
 * events or physics unit. When the timer runs out, finish() unlinks and deletes the task and calls
 * StartNext again, until an empty queue resets itself. Being a child of the queue does not
 * schedule a task: isFirst or isLast must link it. Pooled tasks live many times, so reinit and
 * ResetValues must bring back every starting value.
 */
#include "game/GameTasks.h"

#include <utility>

#include "core/ClassManager.h"
#include "core/Conversions.h"
#include "core/EngineError.h"
#include "core/LuaMachine.h"
#include "core/ObjectIds.h"
#include "core/ScriptCallbacks.h"
#include "core/Statistics.h"
#include "game/GlobalObjects.h"
#include "game/GameLists.h"
#include "game/SceneObjects.h"
#include "game/ShipAI.h"
#include "physics/BaseAIUnit.h"
#include "physics/NPCController.h"
#include "scene/BaseRenderUnit.h"
#include "platform/win/text.h"

namespace {

TClassRegistration<TGameObjTaskManager, TBaseGameObject> regManager("TGameObjTaskManager");
TClassRegistration<TGameObjTask, TBaseGameObject> regTask("TGameObjTask");
TClassRegistration<TTaskwait, TBaseGameObject> regWait("TTaskwait");
TClassRegistration<TTaskstepToGameObj, TBaseGameObject> regStepToGameObj("TTaskstepToGameObj");
TClassRegistration<TTaskstepToPoint, TBaseGameObject> regStepToPoint("TTaskstepToPoint");
TClassRegistration<TTaskendShooting, TBaseGameObject> regEndShooting("TTaskendShooting");
TClassRegistration<TTaskstop, TBaseGameObject> regStop("TTaskstop");
TClassRegistration<TTaskoneStepToDefAiObj, TBaseGameObject> regOneStep("TTaskoneStepToDefAiObj");
TClassRegistration<TTaskaiEvent, TBaseGameObject> regAiEvent("TTaskaiEvent");
TClassRegistration<TTaskstartShooting, TBaseGameObject> regStartShooting("TTaskstartShooting");
TClassRegistration<TTaskrelinkDefaultAiObject, TBaseGameObject> regRelink("TTaskrelinkDefaultAiObject");
TClassRegistration<TTaskoneShotToDefAiObj, TBaseGameObject> regOneShot("TTaskoneShotToDefAiObj");
TClassRegistration<TTaskuseSequence, TBaseGameObject> regUseSequence("TTaskuseSequence");
TClassRegistration<TTaskoneStepAttackToDefAiObj, TBaseGameObject> regAttack("TTaskoneStepAttackToDefAiObj");
TClassRegistration<TTaskoneStepFollowToDefAiObj, TBaseGameObject> regFollow("TTaskoneStepFollowToDefAiObj");
TClassRegistration<TTasksendMessage, TBaseGameObject> regSendMessage("TTasksendMessage");
TClassRegistration<TTaskstartShotToDefAiObj, TBaseGameObject> regStartShot("TTaskstartShotToDefAiObj");
TClassRegistration<TTasksetAiParam, TBaseGameObject> regSetAiParam("TTasksetAiParam");
TClassRegistration<TTaskteleportToHelper, TBaseGameObject> regTeleport("TTaskteleportToHelper");
TClassRegistration<TTaskSetPShipPhType, TBaseGameObject> regPShip("TTaskSetPShipPhType");
TClassRegistration<TTaskSetNPCPhType, TBaseGameObject> regNPC("TTaskSetNPCPhType");
TClassRegistration<TTaskSetSpeed, TBaseGameObject> regSetSpeed("TTaskSetSpeed");

// Seconds: onTickFunc turns the frame time into seconds before it compares it with "time".
constexpr float kDefaultTime = 0.3f;
constexpr float kStepToPointTime = 0.2f;

// The object a link child holds, free link or link by name.
TEngineObject* LinkTarget(TBaseGameObject* link) {
  // The two link classes share no getValue in a common base, so each is tried in turn. A null
  // pointer or a child that is no link gives nullptr.
  if (auto* free = dynamic_cast<TGameObjectFreeLink*>(link)) return free->getValue();
  if (auto* named = dynamic_cast<TGameObjectLinkParam*>(link)) return named->getValue();
  return nullptr;
}

void SetLinkTarget(TBaseGameObject* link, TEngineObject* target) {
  if (auto* free = dynamic_cast<TGameObjectFreeLink*>(link)) {
    free->setValue(target);
  } else if (auto* named = dynamic_cast<TGameObjectLinkParam*>(link)) {
    // A link by name holds game objects only, so a target of another kind arrives here as null.
    named->setValue(dynamic_cast<TBaseGameObject*>(target));
  }
}

// The render unit of a game object: the object in its "hex" link.
TEngineObject* RenderUnitOf(TEngineObject* object) {
  auto* obj = dynamic_cast<TBaseGameObject*>(object);
  TBaseGameObject* hex = obj ? obj->findChild("hex") : nullptr;
  return hex ? LinkTarget(hex) : nullptr;
}

// Copies the values of the named children into the destination's same-named children.
void CopyValues(TBaseGameObject* from, TBaseGameObject* dest, std::initializer_list<const char*> names) {
  // A null destination, or a name missing on either side, is skipped without a report, so source
  // and destination may be of different classes.
  if (!dest) return;
  for (const char* name : names) {
    TBaseGameObject* s = from->findChild(name);
    TBaseGameObject* d = dest->findChild(name);
    if (!s || !d) continue;
    // The free link class declares no copyTo of its own, so its target is carried over by hand.
    // The other values copy themselves.
    if (dynamic_cast<TGameObjectFreeLink*>(s)) {
      SetLinkTarget(d, LinkTarget(s));
    } else {
      s->copyTo(d);
    }
  }
}

void SetText(TGameObjectStringParam* p, const std::string& v) { p->setValue(v); }

}  // namespace

// --- the queue ---

TGameObjTaskManager::TGameObjTaskManager() { Build(); }
TGameObjTaskManager::TGameObjTaskManager(const std::string& name, TBaseGameObject* parent)
    : TBaseGameObjectList(name, parent) {
  Build();
}

void TGameObjTaskManager::Build() {
  // The children hang on this object in the tree. The method params take a plain function pointer,
  // so the lambdas capture nothing and get the queue back through the data pointer.
  curTask_ = new TGameObjectStringParam("curTask", this);
  flush_ = new TGameObjectMethodParam("flush", this);
  flush_->setValue([](void* q) { static_cast<TGameObjTaskManager*>(q)->Flush(); }, this);
  newUid_ = new TGameObjectIntParam("newUid", this);
  stopCurTask_ = new TGameObjectMethodParam("StopCurTask", this);
  stopCurTask_->setValue([](void* q) { static_cast<TGameObjTaskManager*>(q)->StopCurTask(); }, this);
}

TGameObjTaskManager::~TGameObjTaskManager() {
  // The tasks may outlive this destructor body, and their own destructors call Unlink. With queue_
  // cleared, that call returns at once instead of writing to a queue that is gone.
  for (TGameObjTask* t = first_; t;) {
    TGameObjTask* next = t->next_;
    t->queue_ = nullptr;
    t->next_ = t->prev_ = nullptr;
    t = next;
  }
}

void TGameObjTaskManager::StartNext() {
  // A running task is never interrupted. This also makes it harmless to finish a task that is only
  // waiting: the StartNext that follows stops here.
  if (cur_) return;
  if (!first_) {
    Flush();
    return;
  }
  // The task is current before start() runs, so a StartNext reached from inside start() returns at
  // once. The task stays linked as the head while it runs, which is what lets isFirst place others
  // behind it.
  cur_ = first_;
  curTask_->setValue(cur_->Name());
  cur_->start();
}

void TGameObjTaskManager::Flush() {
  TGameObjTask* task = first_;
  // The queue is emptied before the first Delete, so whatever a deletion sets off finds no tasks
  // and no current one. Clearing queue_ on each task below turns the Unlink inside its deletion
  // into a no-op.
  first_ = last_ = nullptr;
  cur_ = nullptr;
  curTask_->setValue("");
  // Every linked task goes, queued or running: a task left only unlinked would stay a
  // child for ever and never return to its pool.
  while (task) {
    // The next pointer is read first because it is cleared two lines on, and the task may not be
    // touched after Delete.
    TGameObjTask* next = task->next_;
    task->queue_ = nullptr;
    task->next_ = task->prev_ = nullptr;
    task->Delete();
    task = next;
  }
}

void TGameObjTaskManager::StopCurTask() {
  // Ends the task early by the same path as its timer, so the next one starts at once. With
  // nothing running it does nothing.
  if (cur_) cur_->finish();
}

int TGameObjTaskManager::Execute(lua_State*) {
  // Executing the queue node from a script sets it going; repeating that while a task runs has no
  // effect. The 0 tells Lua that no results are returned.
  StartNext();
  return 0;
}

// --- the task base ---

TGameObjTask::TGameObjTask() { Build(); }
TGameObjTask::TGameObjTask(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {
  Build();
  // Only a queue that is the direct parent counts the task. The task is not linked yet and will
  // not run until isFirst or isLast is called.
  if (auto* q = dynamic_cast<TGameObjTaskManager*>(parent)) q->CountNewTask();
  Statistics().IncCounter(Statistics().gameTaskCounter);
}

void TGameObjTask::Build() {
  selfObj_ = new TGameObjectFreeLink("selfObj", this);
  isFirst_ = new TGameObjectMethodParam("isFirst", this);
  isFirst_->setValue([](void* t) { static_cast<TGameObjTask*>(t)->isFirstFunc(); }, this);
  isLast_ = new TGameObjectMethodParam("isLast", this);
  isLast_->setValue([](void* t) { static_cast<TGameObjTask*>(t)->isLastFunc(); }, this);
}

// Null while selfObj is empty or holds something that is not a game object, so callers check it.
TBaseGameObject* TGameObjTask::Owner() const { return dynamic_cast<TBaseGameObject*>(selfObj_->getValue()); }

TGameObjTaskManager* TGameObjTask::Queue() {
  if (auto* q = dynamic_cast<TGameObjTaskManager*>(Parent())) return q;
  return getParentByClass<TGameObjTaskManager>();
}

void TGameObjTask::Unlink(bool clearCurTaskName) {
  // Taking queue_ out first makes a second call harmless, so finish, setParent, reinit and the
  // destructor can all call this without asking whether the task is linked.
  TGameObjTaskManager* q = std::exchange(queue_, nullptr);
  if (!q) return;
  if (prev_) prev_->next_ = next_;
  else q->first_ = next_;
  if (next_) next_->prev_ = prev_;
  else q->last_ = prev_;
  next_ = prev_ = nullptr;
  // Clearing the current task is what allows StartNext to go on. The name is left alone when the
  // destructor asks for that, since the string child may already be freed.
  if (q->cur_ == this) {
    q->cur_ = nullptr;
    if (clearCurTaskName) q->curTask_->setValue("");
  }
}

// Expects a task that is in no list, and an "after" that is null or already in q. A null "after"
// makes the task the head; the missing neighbours are replaced by first_ and last_.
void TGameObjTask::LinkAfter(TGameObjTaskManager* q, TGameObjTask* after) {
  queue_ = q;
  prev_ = after;
  next_ = after ? after->next_ : q->first_;
  if (after) after->next_ = this;
  else q->first_ = this;
  if (next_) next_->prev_ = this;
  else q->last_ = this;
}

// Puts the task second, right behind the head, not in front of it, because the head may be
// running. With A running and B, C waiting, isFirst on C gives A, C, B. In an empty queue the task
// becomes the head. Nothing is started here.
void TGameObjTask::isFirstFunc() {
  TGameObjTaskManager* q = Queue();
  if (!q) return;
  Unlink();
  LinkAfter(q, q->first_);
}

void TGameObjTask::isLastFunc() {
  TGameObjTaskManager* q = Queue();
  if (!q) return;
  Unlink();
  LinkAfter(q, q->last_);
}

// Starts no timer, so a plain task stays current until something calls stop or finish on it.
void TGameObjTask::start() {}

void TGameObjTask::stop() { finish(); }

void TGameObjTask::finish() {
  // The queue is fetched before Delete, which can clear the parent it is found through. Unlink
  // must come before StartNext, or cur_ would still be set and the queue would stand still.
  TGameObjTaskManager* q = Queue();
  if (!q) return;
  Unlink();
  Delete();
  q->StartNext();
}

// The queue's own values may have gone before the task (teardown frees children in
// order): only the links are mended here.
TGameObjTask::~TGameObjTask() { Unlink(false); }

void TGameObjTask::setParent(TBaseGameObject* newParent) {
  // Setting the same parent again must not cost the task its place; a move to another parent takes
  // it out of the run order.
  if (newParent != Parent()) Unlink();
  TBaseGameObjectList::setParent(newParent);
}

// Starts a new life for a task from a pool: linked nowhere, with no owner and with default values.
// Callers therefore set selfObj and the task's own values after this call, then link it.
void TGameObjTask::reinit(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::reinit(name, parent);
  Unlink();
  if (auto* q = dynamic_cast<TGameObjTaskManager*>(parent)) q->CountNewTask();
  selfObj_->setValue(nullptr);
  ResetValues();
  Statistics().IncCounter(Statistics().gameTaskCounter);
}

void TGameObjTask::Delete() {
  // The guard keeps the statistics counter in step, since a second Delete would take the same task
  // off twice.
  if (IsDeleted()) return;
  Statistics().DecCounter(Statistics().gameTaskCounter);
  if (!PoolSlot()) {
    TBaseGameObjectList::Delete();
    return;
  }
  // Back to the pool at the "deleted" tick, with its children: they are the same for
  // every life of the object and are reset when it is handed out again.
  SetName("_" + GetFullName());
  // Goes through the override above, so a task that still has a parent also leaves the run order
  // here.
  setParent(nullptr);
  NotifyAllSubscribers(EM_GAME_OBJECT_DELETED, 0);
  SetDeleted(true);
  if (DeletedObjects) DeletedObjects->addChild(this);
}

// --- the wait task, base of every task class ---

TTaskwait::TTaskwait() { Build(); }
TTaskwait::TTaskwait(const std::string& name, TBaseGameObject* parent) : TGameObjTask(name, parent) { Build(); }

void TTaskwait::Build() {
  onTick_ = new TonTick("onTick", this);
  // The tick event calls onTickFunc on this task. ResetValues sets the event object again for each
  // new life.
  onTick_->SetEventMethod<&TTaskwait::onTickFunc>(this);
  onTick_->SetEventObj(this);
  time_ = new TGameObjectSubParam("time", this);
  time_->setValue(kDefaultTime);
  timeLeft_ = new TGameObjectSubParam("timeLeft", this);
}

void TTaskwait::ResetValues() {
  // timeLeft counts up in spite of its name. Left at its old value, it would end a reused task on
  // its first tick.
  timeLeft_->setValue(0);
  time_->setValue(kDefaultTime);
  onTick_->SetEventObj(this);
}

void TTaskwait::StartTimer() { onTick_->Activate(); }

void TTaskwait::start() { StartTimer(); }

void TTaskwait::Delete() {
  if (IsDeleted()) return;
  // The children stay with a pooled task, so its tick has to be switched off here, before the task
  // goes back.
  onTick_->Deactivate();
  TGameObjTask::Delete();
}

// Classes that override this replace the list entirely: a template's "time" reaches its copy only
// where the override names it, as TTaskstepToPoint does.
void TTaskwait::copyTo(TBaseGameObject* dest) { CopyValues(this, dest, {"time", "timeLeft"}); }

void TTaskwait::onTickFunc(TEngineObject*, TEngineObject* eventData) {
  auto* list = dynamic_cast<tTickedObjects*>(eventData);
  const float dt = list ? list->LastDt() : 0.0f;
  // LastDt is scaled by 0.001 to seconds. With the default 0.3 and frames of 40, seven ticks give
  // 0.28 and the eighth gives 0.32, which ends the task. Without a ticking list the frame adds
  // nothing.
  timeLeft_->setValue(timeLeft_->value() + dt * 0.001f);
  // Must stay the last statement, because stop() deletes this task and starts the next one.
  if (timeLeft_->value() >= time_->value()) stop();
}

// --- helpers of the task classes ---

namespace {

// The NPC controller of the owner's physics unit (the unit in its "ph" link), or a fatal
// report naming the task.
INPCController* NPCControllerOf(TGameObjTask* task) {
  TBaseGameObject* owner = task->Owner();
  TBaseGameObject* ph = owner ? owner->findChild("ph") : nullptr;
  TEngineObject* unit = ph ? LinkTarget(ph) : nullptr;
  // A world object's physics unit hands its controller out; it is not the controller.
  INPCController* npc = nullptr;
  // A BaseAIUnitClass is asked for its controller; other objects are asked through QueryInterface.
  // A BaseAIUnitClass that gives none goes straight to the report.
  if (auto* bpu = dynamic_cast<BaseAIUnitClass*>(unit)) {
    if (bpu->GetNPCController(npc) && npc) return npc;
  } else if (void* out = nullptr; unit && unit->QueryInterface(IID_INPCController, &out) == S_OK && out) {
    return static_cast<INPCController*>(out);
  }
  EngineError(task->ClassName() + ".start: " + (owner ? owner->GetFullName() : std::string("(no owner)")) +
                  " has no NPC controller",
              "mhl");
  return nullptr;
}

// The owner's AI model: its child "ai" (fatal when missing).
TBaseGameObject* AiModelOf(TGameObjTask* task) {
  TBaseGameObject* owner = task->Owner();
  if (!owner) {
    EngineError(task->ClassName() + ".start: " + task->GetFullName() + " has no object in selfObj", "mhl");
    return nullptr;
  }
  return owner->Get("ai");
}

// The AI model's default object (its "defCurObj" link), or nullptr.
TEngineObject* DefaultAiObject(TGameObjTask* task) {
  // A missing "ai" is reported through Get, but a missing or empty "defCurObj" only gives null, so
  // an AI without a target is a normal case.
  TBaseGameObject* ai = AiModelOf(task);
  TBaseGameObject* link = ai ? ai->findChild("defCurObj") : nullptr;
  return link ? LinkTarget(link) : nullptr;
}

// An event of the owner, in its "events" list or among its own children (fatal when
// missing).
TGameEvent* OwnerEvent(TBaseGameObject* owner, const std::string& name) {
  TBaseGameObject* events = owner->findChild("events");
  TBaseGameObject* e = events ? events->findChild(name) : nullptr;
  if (!e) e = owner->Get(name);
  return dynamic_cast<TGameEvent*>(e);
}

void BeginShot(TGameObjTask* task, TEngineObject* target) {
  TBaseGameObject* owner = task->Owner();
  if (!owner) return;
  // The target is stored before the event fires, so handlers that read "rocketTarget" already see
  // the new one.
  if (TBaseGameObject* rt = owner->Get("rocketTarget")) SetLinkTarget(rt, target);
  if (TGameEvent* e = OwnerEvent(owner, "onShipBeginShot")) {
    e->SetEventObj(owner);
    e->SetEventData(target);
    e->Event();
  }
}

// A task made (not from a pool) right behind the running one.
template <class T>
T* QueueBehindRunning(TGameObjTask* task, const char* name) {
  // The name is made unique because several such tasks can be children of the same queue. Linking
  // comes last but starts nothing, so callers may still fill in values afterwards.
  auto* t = new T(name, task->Queue());
  t->MakeNameUnique();
  t->SelfObj()->setValue(task->Owner());
  t->isFirstFunc();
  return t;
}

// The physics unit of the task's owner, or none while the owner is not placed.
BaseAIUnitClass* OwnerPhysicsUnit(TGameObjTask* task) {
  auto* owner = dynamic_cast<TBaseGameSceneObject*>(task->Owner());
  return owner ? dynamic_cast<BaseAIUnitClass*>(owner->Ph()->getValue()) : nullptr;
}

}  // namespace

// --- the task classes ---

void TTaskstepToGameObj::Build() { objId_ = new TGameObjectFreeLink("objId", this); }
void TTaskstepToGameObj::ResetValues() {
  TTaskwait::ResetValues();
  objId_->setValue(nullptr);
}
void TTaskstepToGameObj::start() {
  // The timer starts before anything can return, here and in the other start() methods. A task
  // without a target then just waits out its time, and the queue moves on.
  StartTimer();
  if (!objId_->getValue()) return;
  if (INPCController* npc = NPCControllerOf(this)) npc->MoveToObject(RenderUnitOf(objId_->getValue()), nullptr);
}
void TTaskstepToGameObj::copyTo(TBaseGameObject* dest) { CopyValues(this, dest, {"objId"}); }

void TTaskstepToPoint::Build() {
  x_ = new TGameObjectSubParam("x", this);
  y_ = new TGameObjectSubParam("y", this);
  z_ = new TGameObjectSubParam("z", this);
  // Replaces the 0.3 set by the base class with 0.2. ResetValues has to do the same after the base
  // call, which puts 0.3 back.
  Time()->setValue(kStepToPointTime);
}
void TTaskstepToPoint::ResetValues() {
  TTaskwait::ResetValues();
  x_->setValue(0);
  y_->setValue(0);
  z_->setValue(0);
  Time()->setValue(kStepToPointTime);
}
void TTaskstepToPoint::start() {
  StartTimer();
  // The order carries no end direction.
  if (INPCController* npc = NPCControllerOf(this))
    npc->MoveToPoint(D3DVECTOR{x_->value(), y_->value(), z_->value()}, nullptr, nullptr);
}
void TTaskstepToPoint::copyTo(TBaseGameObject* dest) { CopyValues(this, dest, {"x", "y", "z", "time"}); }

void TTaskendShooting::Build() {}
void TTaskendShooting::ResetValues() { TTaskwait::ResetValues(); }
void TTaskendShooting::start() {
  StartTimer();
  // Unlike BeginShot, this fires the event without setting its object or data.
  if (TBaseGameObject* owner = Owner())
    if (TGameEvent* e = OwnerEvent(owner, "onShipEndShot")) e->Event();
}
void TTaskendShooting::copyTo(TBaseGameObject*) {}

void TTaskstop::Build() {}
void TTaskstop::ResetValues() { TTaskwait::ResetValues(); }
void TTaskstop::start() {
  StartTimer();
  if (INPCController* npc = NPCControllerOf(this)) npc->DoStop();
}
void TTaskstop::copyTo(TBaseGameObject*) {}

void TTaskoneStepToDefAiObj::Build() {}
void TTaskoneStepToDefAiObj::ResetValues() { TTaskwait::ResetValues(); }
void TTaskoneStepToDefAiObj::start() {
  StartTimer();
  // The target is looked up first, so an owner with no default object never reaches the fatal
  // report about a missing controller.
  if (TEngineObject* def = DefaultAiObject(this))
    if (INPCController* npc = NPCControllerOf(this)) npc->MoveToObject(RenderUnitOf(def), nullptr);
}
void TTaskoneStepToDefAiObj::copyTo(TBaseGameObject*) {}

void TTaskaiEvent::Build() { eventId_ = new TGameObjectStringParam("eventId", this); }
void TTaskaiEvent::ResetValues() {
  TTaskwait::ResetValues();
  SetText(eventId_, "");
}
void TTaskaiEvent::start() {
  StartTimer();
  // The event is looked up among the AI model's children by the name in eventId. A child that is
  // not an event is ignored.
  if (TBaseGameObject* ai = AiModelOf(this))
    if (auto* e = dynamic_cast<TGameEvent*>(ai->Get(eventId_->value()))) e->Event();
}
void TTaskaiEvent::copyTo(TBaseGameObject* dest) { CopyValues(this, dest, {"eventId"}); }

void TTaskstartShooting::Build() { objId_ = new TGameObjectFreeLink("objId", this); }
void TTaskstartShooting::ResetValues() {
  TTaskwait::ResetValues();
  objId_->setValue(nullptr);
}
void TTaskstartShooting::start() {
  StartTimer();
  if (TEngineObject* target = objId_->getValue()) BeginShot(this, target);
}
void TTaskstartShooting::copyTo(TBaseGameObject* dest) { CopyValues(this, dest, {"objId"}); }

void TTaskrelinkDefaultAiObject::Build() { aiObjString_ = new TGameObjectStringParam("aiObjString", this); }
void TTaskrelinkDefaultAiObject::ResetValues() {
  TTaskwait::ResetValues();
  SetText(aiObjString_, "");
}
void TTaskrelinkDefaultAiObject::start() {
  StartTimer();
  TBaseGameObject* ai = AiModelOf(this);
  if (!ai) return;
  TBaseGameObject* holder = ai->Get(aiObjString_->value());
  TBaseGameObject* def = ai->Get("defCurObj");
  // The target is copied once, so later changes to the holder do not follow. A holder that is
  // empty or no link clears the default object.
  if (holder && def) SetLinkTarget(def, LinkTarget(holder));
}
void TTaskrelinkDefaultAiObject::copyTo(TBaseGameObject* dest) { CopyValues(this, dest, {"aiObjString"}); }

void TTaskoneShotToDefAiObj::Build() {}
void TTaskoneShotToDefAiObj::ResetValues() { TTaskwait::ResetValues(); }
void TTaskoneShotToDefAiObj::start() {
  StartTimer();
  TEngineObject* def = DefaultAiObject(this);
  if (!def) return;
  // Each is put right behind this task: start shooting, then end shooting.
  QueueBehindRunning<TTaskendShooting>(this, "es_");
  auto* ss = QueueBehindRunning<TTaskstartShooting>(this, "ss_");
  if (auto* objId = dynamic_cast<TGameObjectFreeLink*>(ss->findChild("objId"))) objId->setValue(def);
}
void TTaskoneShotToDefAiObj::copyTo(TBaseGameObject*) {}

void TTaskuseSequence::Build() { sequenceId_ = new TGameObjectStringParam("sequenceId", this); }
void TTaskuseSequence::ResetValues() {
  TTaskwait::ResetValues();
  SetText(sequenceId_, "");
}
void TTaskuseSequence::start() {
  StartTimer();
  const std::string& id = sequenceId_->value();
  TBaseGameObject* sequences = TaskSequences;
  TBaseGameObject* sequence = sequences ? sequences->Get(id) : nullptr;
  if (!sequence) return;
  TGameObjTaskManager* queue = Queue();
  // A copy of the child list, so nothing done in the loop can invalidate the iterators.
  const std::vector<TBaseGameObject*> templates = sequence->Children();
  // Last template first: each copy goes right behind this task, so they run in the
  // templates' order.
  for (auto it = templates.rbegin(); it != templates.rend(); ++it) {
    auto* tpl = dynamic_cast<TGameObjTask*>(*it);
    if (!tpl) continue;
    // Built before the try block so that a thrown exception and a plain failure give the same
    // report.
    const std::string fault = "seq_" + Name() + "_" + tpl->ClassName() + "_" + tpl->Name() + "_" + id + "_";
    bool ok = false;
    try {
      TGameObjTask* copy = nullptr;
      // Copies come only from the template's own pool. A template without one, or a task without a
      // queue, leaves ok false and is reported below.
      if (tpl->Pool()) copy = dynamic_cast<TGameObjTask*>(tpl->Pool()->getObject());
      if (copy && queue) {
        // The order matters: reinit resets the values and clears selfObj, so copyTo and the owner
        // must follow it. The template itself stays in its sequence.
        copy->reinit("seq_", queue);
        copy->MakeNameUnique();
        tpl->copyTo(copy);
        copy->SelfObj()->setValue(SelfObj()->getValue());
        copy->isFirstFunc();
        ok = true;
      }
    } catch (...) {
    }
    // The first failure ends the loop, and copies already queued stay there. If the second of
    // three templates fails, the third has been queued and the first is not tried.
    if (!ok) {
      EngineError(fault, "mhl");
      return;
    }
  }
}
void TTaskuseSequence::copyTo(TBaseGameObject* dest) { CopyValues(this, dest, {"sequenceId"}); }

void TTaskoneStepAttackToDefAiObj::Build() {}
void TTaskoneStepAttackToDefAiObj::ResetValues() { TTaskwait::ResetValues(); }
void TTaskoneStepAttackToDefAiObj::start() {
  StartTimer();
  if (TEngineObject* def = DefaultAiObject(this))
    if (INPCController* npc = NPCControllerOf(this)) npc->MoveToObject(RenderUnitOf(def), nullptr);
}
void TTaskoneStepAttackToDefAiObj::copyTo(TBaseGameObject*) {}

void TTaskoneStepFollowToDefAiObj::Build() {}
void TTaskoneStepFollowToDefAiObj::ResetValues() { TTaskwait::ResetValues(); }
void TTaskoneStepFollowToDefAiObj::start() {
  StartTimer();
  if (TEngineObject* def = DefaultAiObject(this))
    if (INPCController* npc = NPCControllerOf(this)) npc->DoFollowToObject(RenderUnitOf(def), true, nullptr, 2, 0);
}
void TTaskoneStepFollowToDefAiObj::copyTo(TBaseGameObject*) {}

void TTasksendMessage::Build() {
  messageId_ = new TGameObjectStringParam("messageId", this);
  objId_ = new TGameObjectFreeLink("objId", this);
}
void TTasksendMessage::ResetValues() {
  TTaskwait::ResetValues();
  SetText(messageId_, "");
  objId_->setValue(nullptr);
}
void TTasksendMessage::start() {
  StartTimer();
  // Only this class of AI model can send to allies; with another the task simply waits.
  if (auto* model = dynamic_cast<TGameObjectEmptyShipAIModel*>(AiModelOf(this)))
    SendMessageToAllies(model, messageId_->value());
}
void TTasksendMessage::copyTo(TBaseGameObject* dest) { CopyValues(this, dest, {"messageId", "objId"}); }

void TTaskstartShotToDefAiObj::Build() {}
void TTaskstartShotToDefAiObj::ResetValues() { TTaskwait::ResetValues(); }
void TTaskstartShotToDefAiObj::start() {
  StartTimer();
  if (TEngineObject* def = DefaultAiObject(this)) BeginShot(this, def);
}
void TTaskstartShotToDefAiObj::copyTo(TBaseGameObject*) {}

void TTasksetAiParam::Build() {
  paramId_ = new TGameObjectStringParam("paramId", this);
  value_ = new TGameObjectStringParam("value", this);
}
void TTasksetAiParam::ResetValues() {
  TTaskwait::ResetValues();
  SetText(paramId_, "");
  SetText(value_, "");
}
void TTasksetAiParam::start() {
  StartTimer();
  if (TBaseGameObject* ai = AiModelOf(this))
    if (TBaseGameObject* p = ai->Get(paramId_->value())) p->stringUpdate(value_->value());
}
void TTasksetAiParam::copyTo(TBaseGameObject* dest) { CopyValues(this, dest, {"paramId", "value"}); }

void TTaskteleportToHelper::Build() {
  helperId_ = new TGameObjectStringParam("helperId", this);
  locationId_ = new TGameObjectStringParam("locationId", this);
}
void TTaskteleportToHelper::ResetValues() {
  TTaskwait::ResetValues();
  SetText(helperId_, "");
  SetText(locationId_, "");
}
void TTaskteleportToHelper::start() {
  StartTimer();
  // scene.<the player's subsystem>.locations.<locationId>.hex names the location's model;
  // its universal helper "helperId" is where the owner goes.
  const std::string context = ClassName() + ".start: ";
  TBaseGameObject* root = GlobalObjects();
  TBaseGameObject* player = root ? root->findChild("player") : nullptr;
  TBaseGameObject* subsystemName = player ? player->findChild("subsystem") : nullptr;
  const std::string subsystem = subsystemName ? subsystemName->stringValue() : std::string();
  const std::string location = locationId_->value();
  TBaseGameObject* at = root ? root->findChild("scene") : nullptr;
  for (const std::string& name : {subsystem, std::string("locations"), location, std::string("hex")})
    at = at ? at->findChild(name) : nullptr;
  if (!at) {
    EngineError(context + "no location scene." + subsystem + ".locations." + location, "m");
    return;
  }
  const int32_t id = tesks2i(at->stringValue(), context + "scene." + subsystem + ".locations." + location + ".hex");
  auto* model = FindById<TBaseRenderUnit>(uint32_t(id));
  TBaseRenderUnit* helper = nullptr;
  // The pointer is cleared again on failure, so nothing GetUHelper may have left in it is used.
  if (!model || !model->GetUHelper(helperId_->value(), helper)) helper = nullptr;
  TBaseGameObject* owner = Owner();
  // The names go to the script as arguments: a quote in either is only text.
  const std::string ownerName = owner ? owner->Name() : std::string();
  // A helper that was not found is passed on as "0", and the script is called all the same.
  const std::string helperText = helper ? std::to_string(helper->ObjectId()) : std::string("0");
  CallScript("engine_PhCommand", {ownerName, "teleport", "", helperText});
}
void TTaskteleportToHelper::copyTo(TBaseGameObject* dest) { CopyValues(this, dest, {"helperId", "locationId"}); }

void TTaskSetPShipPhType::Build() {}
void TTaskSetPShipPhType::ResetValues() { TTaskwait::ResetValues(); }
void TTaskSetPShipPhType::start() {
  StartTimer();
  // An owner not placed yet has no physics unit to hand over.
  if (BaseAIUnitClass* bpu = OwnerPhysicsUnit(this)) bpu->SetPlayerControl();
}
void TTaskSetPShipPhType::copyTo(TBaseGameObject*) {}

void TTaskSetNPCPhType::Build() {}
void TTaskSetNPCPhType::ResetValues() { TTaskwait::ResetValues(); }
void TTaskSetNPCPhType::start() {
  StartTimer();
  if (BaseAIUnitClass* bpu = OwnerPhysicsUnit(this)) bpu->SetNPCControl();
}
void TTaskSetNPCPhType::copyTo(TBaseGameObject*) {}

void TTaskSetSpeed::Build() {}
void TTaskSetSpeed::ResetValues() { TTaskwait::ResetValues(); }
void TTaskSetSpeed::start() {
  StartTimer();
  TBaseGameObject* owner = Owner();
  TBaseGameObject* param = owner ? owner->Get("param") : nullptr;
  auto* engine = param ? dynamic_cast<TGameObjectParam*>(param->Get("p_engine")) : nullptr;
  // Sets the engine power to its maximum. The value goes through the bounds check of "cur", whose
  // upper bound is set by "max", so with a max of 80 "cur" becomes 80.
  if (engine) engine->Cur()->setValue(engine->Max()->value());
}
void TTaskSetSpeed::copyTo(TBaseGameObject*) {}
