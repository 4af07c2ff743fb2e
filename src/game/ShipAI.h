#pragma once
// The AI model of a ship ("ai"), the name that chooses it ("ai_model"), and what every
// ship model shares: its memory, anchor lists, links, tuning values and events.
//
// A model never ticks. It reacts when one of its events fires (tasks, damage, rockets,
// other models, scripts); each event's handler is the model operation of the same name.
#include <string>

#include "game/GameEvents.h"
#include "game/GameParams.h"
#include "game/SmartLists.h"

class TBaseRenderUnit;
class TGameObjectEmptyShipAIModel;

// An AI event writes its full name to the engine log before it fires, so the decisions of
// a fleet can be followed in the log.
class TGameAiEvent : public TGameEvent {
  GAME_OBJECT_CLASS(TGameAiEvent)
 public:
  TGameAiEvent() = default;
  TGameAiEvent(const std::string& name, TBaseGameObject* parent) : TGameEvent(name, parent) {}
  void Event() override;
};

// The model's current enemy. The enemy's "targeted" list holds one link per ship whose
// current enemy it is, so the list follows every change of this link.
class TCurEnemyLink : public TGameObjectFreeLink {
  GAME_OBJECT_CLASS(TCurEnemyLink)
 public:
  TCurEnemyLink() = default;
  TCurEnemyLink(const std::string& name, TBaseGameObject* parent) : TGameObjectFreeLink(name, parent) {}
  void setValue(TEngineObject* obj) override;
};

// Remembered objects around a main anchor within a range.
class TGameAiAnchorList : public TGameObjectMemory {
  GAME_OBJECT_CLASS(TGameAiAnchorList)
 public:
  TGameAiAnchorList();
  TGameAiAnchorList(const std::string& name, TBaseGameObject* parent);
  // The list's parent's parent: the ship of the model.
  TBaseGameObject* getShip() const;
  void setMainAnchor(TEngineObject* object, float range);
  TGameObjectFreeLink* MainAnchor() const { return mainAnchor_; }
  TGameObjectSubParam* MaxRange() const { return maxRange_; }

 private:
  void Build();
  TGameObjectFreeLink* mainAnchor_ = nullptr;
  TGameObjectSubParam* maxRange_ = nullptr;
};

class TGameAiEnemies : public TGameAiAnchorList {
  GAME_OBJECT_CLASS(TGameAiEnemies)
 public:
  TGameAiEnemies() = default;
  TGameAiEnemies(const std::string& name, TBaseGameObject* parent) : TGameAiAnchorList(name, parent) {}
  // Of the visible hostile ships registered as targets near the main anchor, the one the
  // fewest ships attack; the first found wins a tie. Nullptr when none qualifies.
  TBaseGameObject* getBestEnemy();
};

class TGameAiPatrols : public TGameAiAnchorList {
  GAME_OBJECT_CLASS(TGameAiPatrols)
 public:
  TGameAiPatrols() = default;
  TGameAiPatrols(const std::string& name, TBaseGameObject* parent) : TGameAiAnchorList(name, parent) {}
  // The patrol point ("patrol" and a number, SOClass 13) near the main anchor with the
  // smallest number above the current point's; nullptr when none.
  TBaseGameObject* getNextAnchor(TBaseGameObject* current);
};

// The base of every AI model: its default object, memory and the three events every model
// has. Never mirrored to Lua nor saved: a model is rebuilt from "ai_model".
class TGameObjectBaseAIModel : public TGameEventList {
  GAME_OBJECT_CLASS(TGameObjectBaseAIModel)
 public:
  TGameObjectBaseAIModel();
  TGameObjectBaseAIModel(const std::string& name, TBaseGameObject* parent);

  void WriteMirror(const std::string&, IMirrorWriter&) override {}
  void updateToEngine(const std::string&) override {}

  // 1 to 6 of the model operations.
  virtual void onInitFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onShutdownFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onScanFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void updateMemory(TBaseGameObject* object);
  virtual float getRangeToObj(TBaseGameObject* object);
  virtual TBaseGameObject* getObj();

  TGameObjectFreeLink* DefCurObj() const { return defCurObj_; }
  TGameObjectMemory* Memory() const { return memory_; }
  TGameAiEvent* OnInit() const { return onInit_; }
  TGameAiEvent* OnShutdown() const { return onShutdown_; }
  TGameAiEvent* OnScan() const { return onScan_; }

  // Replaces the ship's task queue by one sequence task (prefix for its name, the id of the
  // sequence in "sequences") and starts it.
  void QueueSequence(const std::string& prefix, const std::string& sequenceId);

 protected:
  // An event child bound to a model operation.
  template <auto Method, class T>
  TGameAiEvent* NewEvent(const char* name, T* owner) {
    auto* e = new TGameAiEvent(name, this);
    e->template SetEventMethod<Method>(owner);
    return e;
  }

 private:
  void Build();
  TGameObjectFreeLink* defCurObj_ = nullptr;
  TGameObjectMemory* memory_ = nullptr;
  TGameAiEvent* onInit_ = nullptr;
  TGameAiEvent* onShutdown_ = nullptr;
  TGameAiEvent* onScan_ = nullptr;
};

// The model every ship starts with: the full schema of links, values and events that the
// ship models share, with no decisions of its own.
class TGameObjectEmptyShipAIModel : public TGameObjectBaseAIModel {
  GAME_OBJECT_CLASS(TGameObjectEmptyShipAIModel)
 public:
  TGameObjectEmptyShipAIModel();
  TGameObjectEmptyShipAIModel(const std::string& name, TBaseGameObject* parent);

  // A deleted model stops counting as an attacker of its enemy.
  void Delete() override;

  void onInitFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onShutdownFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  float getRangeToObj(TBaseGameObject* object) override;

  // 7 to 35 of the model operations.
  virtual void onOutFromCurAnchorFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onInToCurAnchorFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void werifyAnchorDistanceFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void searshBestEnemyFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void searshBestAllyFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void newRndPointFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void werifyAttackDistanceFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onNormalAttackDistanceFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onSmallAttackDistanceFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onLargeAttackDistanceFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onLostTargetFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void searshNewPatrolPointFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void werifyPatrolRangeFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onPatrolInProcessFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onPatrolEndingFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onAttackFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onAttackedFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void activateBestWeaponFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void werifyDPFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onSmallDPFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void compareParamFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onImLooserFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void enableFluctuationMoveFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void disableFluctuationMoveFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onDamageFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onDamagedFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void helpFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void assistFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onRocketLockFunc(TEngineObject* eventObj, TEngineObject* eventData);

  TGameAiEnemies* Enemies() const { return enemies_; }
  TGameAiPatrols* Patrols() const { return patrols_; }
  TGameObjectFreeLink* CurPatrolPoint() const { return curPatrolPoint_; }
  TCurEnemyLink* CurEnemy() const { return curEnemy_; }
  TGameObjectFreeLink* CurAnchor() const { return curAnchor_; }
  TGameObjectSubParam* MaxAnchorRange() const { return maxAnchorRange_; }
  TGameObjectSubParam* InAnchorRange() const { return inAnchorRange_; }
  TGameObjectSubParam* MessRadius() const { return messRadius_; }
  TGameAiEvent* OnDamage() const { return onDamage_; }
  TGameAiEvent* OnDamaged() const { return onDamaged_; }
  TGameObjectFreeLink* HelpEnemy() const { return helpEnemy_; }
  TGameObjectFreeLink* AssistEnemy() const { return assistEnemy_; }
  TGameObjectFreeLink* AttackEnemy() const { return attackEnemy_; }
  TGameObjectFreeLink* CurAttackTarget() const { return curAttackTarget_; }
  TGameObjectFreeLink* CurManeurPoint() const { return curManeurPoint_; }
  TGameObjectFreeLink* CurAttackRocket() const { return curAttackRocket_; }
  TGameObjectSubParam* MaxAttackRange() const { return maxAttackRange_; }
  TGameObjectSubParam* MinAttackRange() const { return minAttackRange_; }
  TGameObjectIntParam* NearAttackedObj() const { return nearAttackedObj_; }

 protected:
  // Events the decisions fire.
  TGameAiEvent* searshBestEnemy_ = nullptr;
  TGameAiEvent* searshNewPatrolPoint_ = nullptr;
  TGameAiEvent* onLostTarget_ = nullptr;
  TGameAiEvent* onLargeAttackDistance_ = nullptr;
  TGameAiEvent* onNormalAttackDistance_ = nullptr;
  TGameAiEvent* onSmallAttackDistance_ = nullptr;
  TGameAiEvent* onSmallDP_ = nullptr;
  TGameAiEvent* onImLooser_ = nullptr;

 private:
  void Build();
  TGameObjectFreeLink* helpEnemy_ = nullptr;
  TGameObjectFreeLink* assistEnemy_ = nullptr;
  TGameObjectFreeLink* attackEnemy_ = nullptr;
  TGameObjectFreeLink* curAttackTarget_ = nullptr;
  TGameObjectFreeLink* curAttackRocket_ = nullptr;
  TGameObjectSubParam* maxAttackRange_ = nullptr;
  TGameObjectSubParam* minAttackRange_ = nullptr;
  TGameObjectIntParam* nearAttackedObj_ = nullptr;
  TGameAiEnemies* enemies_ = nullptr;
  TGameAiPatrols* patrols_ = nullptr;
  TGameObjectFreeLink* curPatrolPoint_ = nullptr;
  TCurEnemyLink* curEnemy_ = nullptr;
  TGameObjectFreeLink* curAnchor_ = nullptr;
  TGameObjectSubParam* maxAnchorRange_ = nullptr;
  TGameObjectSubParam* inAnchorRange_ = nullptr;
  TGameObjectSubParam* messRadius_ = nullptr;
  TGameAiEvent* onOutFromCurAnchor_ = nullptr;
  TGameAiEvent* onInToCurAnchor_ = nullptr;
  TGameAiEvent* onPatrolInProcess_ = nullptr;
  TGameAiEvent* onPatrolEnding_ = nullptr;
  TGameAiEvent* onDamage_ = nullptr;
  TGameAiEvent* onDamaged_ = nullptr;
  TGameAiEvent* disableFluctuationMove_ = nullptr;
  TGameObjectIntParam* minManeurAngle_ = nullptr;
  TGameObjectIntParam* maxManeurAngle_ = nullptr;
  TGameObjectFreeLink* curManeurPoint_ = nullptr;
  // The timed effect that ends a fluctuation move, by identifier: scripts may delete it.
  uint32_t fluctuationCounterId_ = 0;
};

// The model's name; setting it replaces "ai" by the model the table ai names.
class TGameObjectAiModelLink : public TGameObjectStringParam {
  GAME_OBJECT_CLASS(TGameObjectAiModelLink)
 public:
  TGameObjectAiModelLink() = default;
  TGameObjectAiModelLink(const std::string& name, TBaseGameObject* parent) : TGameObjectStringParam(name, parent) {}
  // Replaces the ship's model: the old one is shut down and deleted (its anchor and anchor
  // range are handed on), the new one is made from the class the entry ai[name] names, and
  // the scripts' setAi(ship path, name) runs. The new model's onInit does not fire here.
  void setValue(const std::string& name);
  void stringUpdate(const std::string& text) override { setValue(text); }
  // Reading the ship back from Lua replaces the model only when the name changed, so a
  // read-back does not restart a running model.
  void updateToEngine(const std::string& luaPath) override;

 private:
  // Set while a replacement runs its scripts (onShutdown, setAi): a name they set then is
  // refused, or the ship would end up with two models.
  bool replacing_ = false;
};

// The attitude of one fraction towards another as FractionAttitude reads it. Attitudes are
// float values: reading the value gives what its text reads as without making the text, so
// a search over many ships makes no strings. Other entries go the general way (and its
// report).
float AiAttitude(TBaseGameObject* from, TBaseGameObject* to);

// Fires the named event on at most two friendly AI ships within the sender's messRadius,
// with the sender's ship as eventObj and its default object as eventData.
void SendMessageToAllies(TGameObjectEmptyShipAIModel* model, const std::string& eventName);
