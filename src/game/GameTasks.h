#pragma once
// The task queue of a game object ("tasks") and its task classes: small timed actions that
// scripts and the AI queue and start. A task does its action when it starts and finishes
// after its "time" in seconds of game time, which starts the next one.
#include <string>

#include "game/GameEvents.h"
#include "game/ObjManagers.h"

class TGameObjTask;
class TTaskwait;

class TGameObjTaskManager : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameObjTaskManager)
 public:
  TGameObjTaskManager();
  TGameObjTaskManager(const std::string& name, TBaseGameObject* parent);
  // Tasks still linked forget the queue: they may end after it.
  ~TGameObjTaskManager() override;

  // Starts the first queued task unless one is running; an empty queue is flushed.
  void StartNext();
  // Empties the queue: every queued task, the running one included, is deleted.
  void Flush();
  // Finishes the running task, if any.
  void StopCurTask();
  // engine_Execute on the queue starts it.
  int Execute(lua_State* L) override;

  TGameObjTask* CurTask() const { return cur_; }
  TGameObjTask* FirstTask() const { return first_; }
  TGameObjTask* LastTask() const { return last_; }
  const std::string& CurTaskName() const { return curTask_->value(); }
  int32_t NewUid() const { return newUid_->value(); }

 private:
  friend class TGameObjTask;
  void Build();
  void CountNewTask() { newUid_->setValue(newUid_->value() + 1); }

  TGameObjTask* cur_ = nullptr;
  TGameObjTask* first_ = nullptr;
  TGameObjTask* last_ = nullptr;
  TGameObjectStringParam* curTask_ = nullptr;
  TGameObjectMethodParam* flush_ = nullptr;
  TGameObjectIntParam* newUid_ = nullptr;
  TGameObjectMethodParam* stopCurTask_ = nullptr;
};

// The base of tasks. A task lives under a task queue; its pooled objects keep their
// children when deleted and reset them when handed out again.
class TGameObjTask : public TBaseGameObjectList, public TPoolable {
  GAME_OBJECT_CLASS(TGameObjTask)
 public:
  TGameObjTask();
  TGameObjTask(const std::string& name, TBaseGameObject* parent);

  // Puts the task right after the first task of its queue (the running task stays first).
  // A task already linked is taken out first, so it is in the queue once.
  virtual void isFirstFunc();
  // Appends the task to its queue, taken out first when it was linked.
  virtual void isLastFunc();
  virtual void start();
  virtual void stop();
  virtual void finish();

  ~TGameObjTask() override;
  void reinit(const std::string& name, TBaseGameObject* parent) override;
  void Delete() override;
  // A task that moves (deleted, or under another parent) leaves the queue it is linked in.
  void setParent(TBaseGameObject* newParent) override;

  TGameObjTask* Next() const { return next_; }
  TGameObjTask* Prev() const { return prev_; }
  // The pool the task came from, or nullptr.
  TDynamicObjManager* Pool() const { return pool_; }
  void SetPool(TDynamicObjManager* pool) override { pool_ = pool; }
  TGameObjectFreeLink* SelfObj() const { return selfObj_; }
  // The game object the task acts on, or nullptr.
  TBaseGameObject* Owner() const;
  // The queue the task sits in; fatal when its parent is none.
  TGameObjTaskManager* Queue();

 protected:
  // Values of the class set back to their defaults for another life in a pool.
  virtual void ResetValues() {}

 private:
  friend class TGameObjTaskManager;
  void Build();
  // Takes the task out of the queue it is linked in (and off the queue's current task,
  // whose name is cleared when asked).
  void Unlink(bool clearCurTaskName = true);
  // Links the task into `q` after `after`, or first when `after` is nullptr.
  void LinkAfter(TGameObjTaskManager* q, TGameObjTask* after);

  TGameObjTaskManager* queue_ = nullptr;  // the queue the task is linked in
  TGameObjTask* next_ = nullptr;
  TGameObjTask* prev_ = nullptr;
  TDynamicObjManager* pool_ = nullptr;
  TGameObjectFreeLink* selfObj_ = nullptr;
  TGameObjectMethodParam* isFirst_ = nullptr;
  TGameObjectMethodParam* isLast_ = nullptr;
};

// A task that waits its "time" after its action; the base of every task class.
class TTaskwait : public TGameObjTask {
  GAME_OBJECT_CLASS(TTaskwait)
 public:
  TTaskwait();
  TTaskwait(const std::string& name, TBaseGameObject* parent);
  void start() override;
  void Delete() override;
  void copyTo(TBaseGameObject* dest) override;
  virtual void onTickFunc(TEngineObject* eventObj, TEngineObject* eventData);

  TonTick* OnTick() const { return onTick_; }
  TGameObjectSubParam* Time() const { return time_; }
  TGameObjectSubParam* TimeLeft() const { return timeLeft_; }

 protected:
  void ResetValues() override;
  // The common start: the timer runs.
  void StartTimer();

 private:
  void Build();
  TonTick* onTick_ = nullptr;
  TGameObjectSubParam* time_ = nullptr;
  TGameObjectSubParam* timeLeft_ = nullptr;
};

// Declares a task class: constructors in both forms, start, copyTo and the reset of its own
// values.
#define GAME_TASK_CLASS(T)                                                       \
  GAME_OBJECT_CLASS(T)                                                           \
 public:                                                                         \
  T() { Build(); }                                                               \
  T(const std::string& name, TBaseGameObject* parent) : TTaskwait(name, parent) { \
    Build();                                                                     \
  }                                                                              \
  void start() override;                                                         \
  void copyTo(TBaseGameObject* dest) override;                                   \
                                                                                 \
 protected:                                                                      \
  void ResetValues() override;                                                   \
                                                                                 \
 private:                                                                        \
  void Build();

class TTaskstepToGameObj : public TTaskwait {
  GAME_TASK_CLASS(TTaskstepToGameObj)
  TGameObjectFreeLink* objId_ = nullptr;
};

class TTaskstepToPoint : public TTaskwait {
  GAME_TASK_CLASS(TTaskstepToPoint)
  TGameObjectSubParam* x_ = nullptr;
  TGameObjectSubParam* y_ = nullptr;
  TGameObjectSubParam* z_ = nullptr;
};

class TTaskendShooting : public TTaskwait {
  GAME_TASK_CLASS(TTaskendShooting)
};

class TTaskstop : public TTaskwait {
  GAME_TASK_CLASS(TTaskstop)
};

class TTaskoneStepToDefAiObj : public TTaskwait {
  GAME_TASK_CLASS(TTaskoneStepToDefAiObj)
};

class TTaskaiEvent : public TTaskwait {
  GAME_TASK_CLASS(TTaskaiEvent)
  TGameObjectStringParam* eventId_ = nullptr;
};

class TTaskstartShooting : public TTaskwait {
  GAME_TASK_CLASS(TTaskstartShooting)
  TGameObjectFreeLink* objId_ = nullptr;
};

class TTaskrelinkDefaultAiObject : public TTaskwait {
  GAME_TASK_CLASS(TTaskrelinkDefaultAiObject)
  TGameObjectStringParam* aiObjString_ = nullptr;
};

class TTaskoneShotToDefAiObj : public TTaskwait {
  GAME_TASK_CLASS(TTaskoneShotToDefAiObj)
};

class TTaskuseSequence : public TTaskwait {
  GAME_TASK_CLASS(TTaskuseSequence)
  TGameObjectStringParam* sequenceId_ = nullptr;
};

class TTaskoneStepAttackToDefAiObj : public TTaskwait {
  GAME_TASK_CLASS(TTaskoneStepAttackToDefAiObj)
};

class TTaskoneStepFollowToDefAiObj : public TTaskwait {
  GAME_TASK_CLASS(TTaskoneStepFollowToDefAiObj)
};

class TTasksendMessage : public TTaskwait {
  GAME_TASK_CLASS(TTasksendMessage)
  TGameObjectStringParam* messageId_ = nullptr;
  TGameObjectFreeLink* objId_ = nullptr;
};

class TTaskstartShotToDefAiObj : public TTaskwait {
  GAME_TASK_CLASS(TTaskstartShotToDefAiObj)
};

class TTasksetAiParam : public TTaskwait {
  GAME_TASK_CLASS(TTasksetAiParam)
  TGameObjectStringParam* paramId_ = nullptr;
  TGameObjectStringParam* value_ = nullptr;
};

class TTaskteleportToHelper : public TTaskwait {
  GAME_TASK_CLASS(TTaskteleportToHelper)
  TGameObjectStringParam* helperId_ = nullptr;
  TGameObjectStringParam* locationId_ = nullptr;
};

class TTaskSetPShipPhType : public TTaskwait {
  GAME_TASK_CLASS(TTaskSetPShipPhType)
};

class TTaskSetNPCPhType : public TTaskwait {
  GAME_TASK_CLASS(TTaskSetNPCPhType)
};

class TTaskSetSpeed : public TTaskwait {
  GAME_TASK_CLASS(TTaskSetSpeed)
};
