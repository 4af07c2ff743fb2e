/*
 * Runs a ship's AI model, a node "ai" under the ship built of links, numbers and named events that
 * scripts can hook, and replaces it when the model link's text changes. Range checks read those
 * links and fire an outcome event, whose handler in the empty model does nothing. Setting the
 * current enemy also updates that enemy's "targeted" list, which the enemy search counts to prefer
 * the least attacked ship. A replacement has a fixed order: remember the anchor, shut down and
 * delete the old model, read the Lua entry, create the class it names, then hand the anchor over.
 */
#include "game/ShipAI.h"

#include <lua.hpp>

#include <climits>
#include <cmath>

#include "core/ClassManager.h"
#include "core/Conversions.h"
#include "core/EngineError.h"
#include "core/EngineMath.h"
#include "core/ObjectIds.h"
#include "core/FastLog.h"
#include "core/LuaMachine.h"
#include "core/ScriptCallbacks.h"
#include "game/Fractions.h"
#include "game/GameLists.h"
#include "game/GameObject.h"
#include "game/GameTasks.h"
#include "game/GlobalObjects.h"
#include "game/LuaMirror.h"
#include "game/ObjectEffects.h"
#include "game/SceneObjects.h"
#include "game/Triggers.h"
#include "physics/BaseAIUnit.h"
#include "physics/NPCPhysicComponent.h"
#include "scene/BaseRenderUnit.h"

namespace {
// The quoted names are what the scripts' "engineType" text is matched against when a model is
// replaced, so changing one here means changing the Lua tables too.
TClassRegistration<TGameAiEvent, TBaseGameObject> regAiEvent("TGameAiEvent");
TClassRegistration<TCurEnemyLink, TBaseGameObject> regCurEnemy("TCurEnemyLink");
TClassRegistration<TGameAiAnchorList, TBaseGameObject> regAnchorList("TGameAiAnchorList");
TClassRegistration<TGameAiEnemies, TBaseGameObject> regEnemies("TGameAiEnemies");
TClassRegistration<TGameAiPatrols, TBaseGameObject> regPatrols("TGameAiPatrols");
TClassRegistration<TGameObjectBaseAIModel, TBaseGameObject> regBaseAI("TGameObjectBaseAIModel");
TClassRegistration<TGameObjectEmptyShipAIModel, TBaseGameObject> regEmptyAI("TGameObjectEmptyShipAIModel");
TClassRegistration<TGameObjectAiModelLink, TBaseGameObject> regAiLink("TGameObjectAiModelLink");

// SOClass values the searches below filter by. SoClassOf gives 0 for anything that is not a scene
// object, which matches neither.
constexpr int32_t kShipClass = 2;
constexpr int32_t kPatrolPointClass = 13;
// What an object without a render unit is away from anything.
constexpr float kNoUnitRange = 1e10f;
// The manoeuvre angles are whole degrees; the cone takes radians.
constexpr float kDegToRad = 3.14159265358979f / 180.0f;

// Accepts null and objects outside the scene, giving nullptr for both, so callers test just the
// result.
TBaseRenderUnit* UnitOf(TEngineObject* obj) {
  auto* scene = dynamic_cast<TBaseGameSceneObject*>(obj);
  return scene ? scene->GetBRU() : nullptr;
}

int32_t SoClassOf(TBaseGameObject* obj) {
  auto* scene = dynamic_cast<TBaseGameSceneObject*>(obj);
  return scene ? scene->SOClass()->value() : 0;
}

TBaseGameObject* FractionOf(TBaseGameObject* obj) {
  auto* ship = dynamic_cast<TGameObject*>(obj);
  return ship ? ship->Fraction()->getValue() : nullptr;
}

}  // namespace

// How `from` regards `to`: an entry in the Attitudes of `from`, named after `to`, wins over the
// general FractionAttitude. The lookup is one-sided, so swapping the arguments can give another
// number.
float AiAttitude(TBaseGameObject* from, TBaseGameObject* to) {
  auto* fraction = dynamic_cast<TFraction*>(from);
  if (fraction && to) {
    if (auto* value = dynamic_cast<TGameObjectSubParam*>(fraction->Attitudes()->findChild(to->Name())))
      return value->value();
  }
  return FractionAttitude(from, to);
}

namespace {
// Gives nullptr for null and for objects without a "targeted" list; callers then skip the
// bookkeeping.
TSmartList* TargetedListOf(TEngineObject* obj) {
  auto* game = dynamic_cast<TBaseGameObject*>(obj);
  return game ? dynamic_cast<TSmartList*>(game->findChild("targeted")) : nullptr;
}

// Ships attacking the object: links whose ship has gone do not count.
int AttackerCount(TEngineObject* obj) {
  TSmartList* list = TargetedListOf(obj);
  if (!list) return 0;
  int n = 0, cursor = 0;
  TEngineObject* attacker = nullptr;
  while (list->NextTarget(cursor, attacker))
    if (attacker) ++n;
  return n;
}

// The model reads its children by address: scripts may not delete them (engine_DelVar
// refuses held nodes), or the next event would reach freed memory.
void HoldChildren(TBaseGameObject* owner) {
  // Marks just the children present at the time of the call, so it belongs at the end of a Build.
  // Nodes added later, such as the fluctuation counter, are not held.
  for (TBaseGameObject* c : owner->Children())
    if (c) c->SetHeldByCode();
}

// The number a patrol point's name carries from its seventh character on.
int32_t PointNumber(TBaseGameObject* point, const std::string& context) {
  // For "point_12" the text from index 6 is "12". A name of six characters or fewer hands an empty
  // text to the conversion instead of reading past its end.
  const std::string& name = point->Name();
  return tesks2i(name.size() > 6 ? std::string_view(name).substr(6) : std::string_view(), context);
}

// ai[name] looked up and measured by the scripts' length(), and the entry's engineType,
// inside a protected call: the scripts' tables may carry metamethods that raise.
// Results: the length as Lua gives it (or nil), the engineType (or nil).
int LookUpAiEntry(lua_State* L) {
  lua_getglobal(L, "ai");
  if (lua_istable(L, -1)) {
    lua_pushvalue(L, 1);
    lua_gettable(L, -2);
  } else {
    // A nil takes the entry's place when "ai" is no table, so the stack has the same shape on both
    // ways and length() gets an argument.
    lua_pushnil(L);
  }
  // The absolute index is kept because the pushes that follow move everything counted from the
  // top.
  const int entry = lua_gettop(L);
  lua_getglobal(L, "length");
  lua_pushvalue(L, entry);
  // An error in length() is not caught here; it unwinds to the lua_pcall in ReadAiEntry.
  lua_call(L, 1, 1);
  if (lua_istable(L, entry))
    lua_getfield(L, entry, "engineType");
  else
    lua_pushnil(L);
  // Lua hands back the top two values, the length and the engineType, and drops the table and
  // entry below them.
  return 2;
}

struct AiEntry {
  bool present = false;  // length() gave something other than 0, nil or nothing
  bool typeIsText = false;
  std::string engineType;
};

// Without a Lua state, or after a Lua error, the result keeps its defaults, which setValue reads
// as a missing entry.
AiEntry ReadAiEntry(const std::string& name) {
  AiEntry out;
  if (!LuaMachine || !LuaMachine->State()) return out;
  lua_State* L = LuaMachine->State();
  const int top = lua_gettop(L);
  lua_pushcfunction(L, LookUpAiEntry);
  lua_pushlstring(L, name.data(), name.size());
  if (lua_pcall(L, 1, 2, 0) != 0) {
    ReportLuaError(L, "TGameObjectAiModelLink.setValue");
  } else {
    // After a successful call the two results sit at top + 1 and top + 2. After a failed one a
    // single message is there instead, which is why they are read in this branch alone.
    const int len = top + 1;
    // The type is tested before converting, since lua_tonumber would also accept numeric text. So
    // the number 0 and the text "0" mean absent, while 3, "" and even false mean present.
    if (lua_type(L, len) == LUA_TNUMBER)
      out.present = lua_tonumber(L, len) != 0;
    else if (lua_type(L, len) == LUA_TSTRING)
      out.present = std::string(lua_tostring(L, len)) != "0";
    else
      out.present = !lua_isnil(L, len) && !lua_isnone(L, len);
    // An engineType that is not text leaves typeIsText false, and setValue then looks for no class
    // at all.
    if (lua_type(L, top + 2) == LUA_TSTRING) {
      out.typeIsText = true;
      out.engineType = lua_tostring(L, top + 2);
    }
  }
  // Restores the caller's stack height, whether two results or one error message were left on it.
  lua_settop(L, top);
  return out;
}
}  // namespace

// --- events and links ---

void TGameAiEvent::Event() {
  // Damage fires these for every ship a hit reaches: no line is built for a log that is
  // not written.
  if (PlainLogsWritten()) WriteLog(GetFullName());
  // The log line comes before the handlers run, so events fired from inside a handler are logged
  // after the one that caused them.
  TGameEvent::Event();
}

// Keeps two sides in step: this link and the "targeted" lists of the old and new enemy, where the
// ship is entered. The ship is found as the parent of the model, so the lists change just while
// the model is attached to one.
void TCurEnemyLink::setValue(TEngineObject* obj) {
  TEngineObject* old = getValue();
  // Setting the same enemy again leaves the lists alone, so the ship is not taken out and entered
  // anew. A null enemy does the removal only.
  if (obj != old) {
    TBaseGameObject* model = Parent();
    auto* ship = model ? model->Parent() : nullptr;
    if (ship) {
      if (TSmartList* list = TargetedListOf(old)) list->RemoveObject(ship);
      if (TSmartList* list = TargetedListOf(obj)) list->AddObject(ship);
    }
  }
  TGameObjectFreeLink::setValue(obj);
}

// --- anchor lists ---

TGameAiAnchorList::TGameAiAnchorList() { Build(); }
TGameAiAnchorList::TGameAiAnchorList(const std::string& name, TBaseGameObject* parent)
    : TGameObjectMemory(name, parent) {
  Build();
}

void TGameAiAnchorList::Build() {
  mainAnchor_ = new TGameObjectFreeLink("mainAnchor", this);
  maxRange_ = new TGameObjectSubParam("maxRange", this);
  HoldChildren(this);
}

// The list sits under the model and the model under the ship. The result is nullptr while either
// step is missing, as for a model just created without a parent.
TBaseGameObject* TGameAiAnchorList::getShip() const {
  TBaseGameObject* model = Parent();
  return model ? model->Parent() : nullptr;
}

void TGameAiAnchorList::setMainAnchor(TEngineObject* object, float range) {
  maxRange_->setValue(range);
  mainAnchor_->setValue(object);
}

// Picks the hostile, visible ship near the main anchor that has the fewest attackers. With counts
// 3, 1 and 1 it returns the first of the two ones, because only a smaller count replaces the best
// so far. It gives nullptr when nobody qualifies.
TBaseGameObject* TGameAiEnemies::getBestEnemy() {
  TBaseRenderUnit* anchorUnit = UnitOf(MainAnchor()->getValue());
  if (!MainAnchor()->getValue() || !TargetedObjects) return nullptr;
  TBaseGameObject* ship = getShip();
  TBaseGameObject* ownFraction = FractionOf(ship);
  TBaseGameObject* best = nullptr;
  int bestCount = 99999;
  for (TBaseGameObject* entry : TargetedObjects->Children()) {
    // The children of TargetedObjects are events; the candidate is the object the event is about,
    // not the entry itself.
    auto* event = dynamic_cast<TGameEvent*>(entry);
    auto* obj = dynamic_cast<TGameObject*>(event ? event->GetEventObj() : nullptr);
    if (!obj || obj == ship) continue;
    TBaseRenderUnit* unit = obj->GetBRU();
    if (!unit || obj->SOClass()->value() != kShipClass || obj->Invisible()->IsInvisible() == 1) continue;
    // An anchor without a unit measures nothing: no candidate is near it.
    if (!anchorUnit || float(GetCenterRange(unit, anchorUnit)) > MaxRange()->value()) continue;
    // Below 50 is an enemy. Together with the rounded test in SendMessageToAllies this leaves a
    // neutral band: 50.2 is neither attacked here nor called as an ally there.
    if (AiAttitude(ownFraction, obj->Fraction()->getValue()) >= 50.0f) continue;
    const int count = AttackerCount(obj);
    if (count < bestCount) {
      bestCount = count;
      best = obj;
    }
  }
  return best;
}

// Finds the patrol point with the lowest number above the current one, within maxRange of the main
// anchor. With points 1, 2 and 5 in range, 2 leads to 5 and 5 leads to nullptr. There is no
// wrap-around here: passing nullptr starts again from the lowest positive number.
TBaseGameObject* TGameAiPatrols::getNextAnchor(TBaseGameObject* current) {
  TBaseRenderUnit* anchorUnit = UnitOf(MainAnchor()->getValue());
  if (!anchorUnit || !GameObjectsList) return nullptr;
  const int32_t currentNumber =
      current ? PointNumber(current, "TGameAiPatrols.getNextAnchor error: " + current->GetFullName()) : 0;
  TBaseGameObject* ship = getShip();
  TBaseGameObject* best = nullptr;
  int32_t bound = 999999999;
  for (TBaseGameObject* obj : GameObjectsList->Children()) {
    if (!obj || obj == ship) continue;
    TBaseRenderUnit* unit = UnitOf(obj);
    if (!unit || SoClassOf(obj) != kPatrolPointClass) continue;
    if (float(GetCenterRange(unit, anchorUnit)) > MaxRange()->value()) continue;
    const int32_t n = PointNumber(obj, "TGameAiPatrols.getNextAnchor error");
    // The bound shrinks to each better number found, so one pass is enough and the order of the
    // list does not matter, except that the first of two equal numbers wins.
    if (n > currentNumber && n < bound) {
      bound = n;
      best = obj;
    }
  }
  return best;
}

// --- the base model ---

TGameObjectBaseAIModel::TGameObjectBaseAIModel() { Build(); }
TGameObjectBaseAIModel::TGameObjectBaseAIModel(const std::string& name, TBaseGameObject* parent)
    : TGameEventList(name, parent) {
  Build();
}

void TGameObjectBaseAIModel::Build() {
  defCurObj_ = new TGameObjectFreeLink("defCurObj", this);
  memory_ = new TGameObjectMemory("memory", this);
  onInit_ = NewEvent<&TGameObjectBaseAIModel::onInitFunc>("onInit", this);
  onShutdown_ = NewEvent<&TGameObjectBaseAIModel::onShutdownFunc>("onShutdown", this);
  onScan_ = NewEvent<&TGameObjectBaseAIModel::onScanFunc>("onScan", this);
  HoldChildren(this);
}

// The base model is only a base: a model made of it has no start or end of its own.
void TGameObjectBaseAIModel::onInitFunc(TEngineObject*, TEngineObject*) {
  ReportMissingOperation("TGameObjectBaseAIModel.onInitFunc");
}
void TGameObjectBaseAIModel::onShutdownFunc(TEngineObject*, TEngineObject*) {
  ReportMissingOperation("TGameObjectBaseAIModel.onShutdownFunc");
}

void TGameObjectBaseAIModel::onScanFunc(TEngineObject*, TEngineObject*) {
  // The memory is rebuilt from nothing at each scan, so ships that have gone since the last one do
  // not linger in it.
  memory_->DeleteChildren();
  memory_->Pack();
  if (!GameObjectsList) return;
  // Indexed walk: a script run by an event could add objects, and the vector may move.
  const auto& objects = GameObjectsList->Children();
  for (size_t i = 0; i < objects.size(); ++i)
    if (TBaseGameObject* obj = objects[i]) updateMemory(obj);
}

void TGameObjectBaseAIModel::updateMemory(TBaseGameObject* object) {
  if (!object || object == getObj() || SoClassOf(object) != kShipClass || !UnitOf(object)) return;
  // Nodes are found by the object's name. A ship already remembered gets just a fresh range; its
  // link is set once, when the node is made.
  auto* node = dynamic_cast<TGameObjectMemoryNode*>(memory_->findChild(object->Name()));
  if (!node) {
    node = new TGameObjectMemoryNode(object->Name(), memory_);
    node->Obj()->setValue(object);
  }
  node->Range()->setValue(getRangeToObj(object));
}

// A missing unit on the object is reported, a missing one on the ship is not. Both give 1e10, so a
// caller comparing with a maximum range sees the object as too far away.
float TGameObjectBaseAIModel::getRangeToObj(TBaseGameObject* object) {
  TBaseRenderUnit* theirs = UnitOf(object);
  if (!theirs) {
    EngineError("TGameObjectTurretAIModel.getRangeToObj [" + GetFullName() + "] error : " +
                    (object ? object->GetFullName() : std::string("nil")) + " - _obj.hex=nil",
                "mhl");
    return kNoUnitRange;
  }
  TBaseRenderUnit* own = UnitOf(getObj());
  return own ? float(GetHexRange(own, theirs)) : kNoUnitRange;
}

TBaseGameObject* TGameObjectBaseAIModel::getObj() { return Parent(); }

// Replaces whatever the ship's task queue holds with one sequence. A ship without a "tasks"
// manager is left as it is.
void TGameObjectBaseAIModel::QueueSequence(const std::string& prefix, const std::string& sequenceId) {
  TBaseGameObject* ship = getObj();
  auto* queue = dynamic_cast<TGameObjTaskManager*>(ship ? ship->findChild("tasks") : nullptr);
  if (!queue) return;
  // The queue is emptied before the new task is created under it; the other way round the flush
  // would reach the new task as well.
  queue->Flush();
  auto* task = new TTaskuseSequence(prefix, queue);
  task->MakeNameUnique();
  task->Get("sequenceId")->stringUpdate(sequenceId);
  task->SelfObj()->setValue(ship);
  task->isFirstFunc();
  // Started last, when the task already has its unique name, its sequence id and its ship.
  queue->StartNext();
}

// --- the empty ship model ---

TGameObjectEmptyShipAIModel::TGameObjectEmptyShipAIModel() { Build(); }
TGameObjectEmptyShipAIModel::TGameObjectEmptyShipAIModel(const std::string& name, TBaseGameObject* parent)
    : TGameObjectBaseAIModel(name, parent) {
  Build();
}

// The quoted names are the ones scripts and Get() use. Where the result of NewEvent or link is not
// stored, the node still lives as a child and is reached by name.
void TGameObjectEmptyShipAIModel::Build() {
  using M = TGameObjectEmptyShipAIModel;
  auto link = [this](const char* name) { return new TGameObjectFreeLink(name, this); };
  auto real = [this](const char* name, float v) {
    auto* p = new TGameObjectSubParam(name, this);
    p->setValue(v);
    return p;
  };
  auto whole = [this](const char* name, int32_t v) {
    auto* p = new TGameObjectIntParam(name, this);
    p->setValue(v);
    return p;
  };
  enemies_ = new TGameAiEnemies("enemies", this);
  patrols_ = new TGameAiPatrols("patrols", this);
  curPatrolPoint_ = link("curPatrolPoint");
  searshNewPatrolPoint_ = NewEvent<&M::searshNewPatrolPointFunc>("searshNewPatrolPoint", this);
  NewEvent<&M::werifyPatrolRangeFunc>("werifyPatrolRange", this);
  onPatrolInProcess_ = NewEvent<&M::onPatrolInProcessFunc>("onPatrolInProcess", this);
  onPatrolEnding_ = NewEvent<&M::onPatrolEndingFunc>("onPatrolEnding", this);
  assistEnemy_ = link("assistEnemy");
  helpEnemy_ = link("helpEnemy");
  attackEnemy_ = link("attackEnemy");
  // Unlike the plain links around it, this one has its own class, because a change of enemy must
  // also change the "targeted" lists.
  curEnemy_ = new TCurEnemyLink("curEnemy", this);
  link("curAlly");
  curAnchor_ = link("curAnchor");
  maxAnchorRange_ = real("maxAnchorRange", 0);
  inAnchorRange_ = real("inAnchorRange", 0);
  minManeurAngle_ = whole("minManeurAngle", 20);
  maxManeurAngle_ = whole("maxManeurAngle", 60);
  NewEvent<&M::newRndPointFunc>("newRndPoint", this);
  curManeurPoint_ = link("curManeurPoint");
  curAttackTarget_ = link("curAttackTarget");
  maxAttackRange_ = real("maxAttackRange", 2500);
  minAttackRange_ = real("minAttackRange", 1000);
  NewEvent<&M::werifyAttackDistanceFunc>("werifyAttackDistance", this);
  onNormalAttackDistance_ = NewEvent<&M::onNormalAttackDistanceFunc>("onNormalAttackDistance", this);
  onSmallAttackDistance_ = NewEvent<&M::onSmallAttackDistanceFunc>("onSmallAttackDistance", this);
  onLargeAttackDistance_ = NewEvent<&M::onLargeAttackDistanceFunc>("onLargeAttackDistance", this);
  onLostTarget_ = NewEvent<&M::onLostTargetFunc>("onLostTarget", this);
  nearAttackedObj_ = whole("nearAttackedObj", 0);
  searshBestEnemy_ = NewEvent<&M::searshBestEnemyFunc>("searshBestEnemy", this);
  NewEvent<&M::searshBestAllyFunc>("searshBestAlly", this);
  onOutFromCurAnchor_ = NewEvent<&M::onOutFromCurAnchorFunc>("onOutFromCurAnchor", this);
  onInToCurAnchor_ = NewEvent<&M::onInToCurAnchorFunc>("onInToCurAnchor", this);
  NewEvent<&M::werifyAnchorDistanceFunc>("werifyAnchorDistance", this);
  NewEvent<&M::onAttackFunc>("onAttack", this);
  NewEvent<&M::onAttackedFunc>("onAttacked", this);
  NewEvent<&M::activateBestWeaponFunc>("activateBestWeapon", this);
  messRadius_ = real("messRadius", 2000);
  NewEvent<&M::helpFunc>("help", this);
  NewEvent<&M::assistFunc>("assist", this);
  NewEvent<&M::werifyDPFunc>("werifyDP", this);
  onSmallDP_ = NewEvent<&M::onSmallDPFunc>("onSmallDP", this);
  NewEvent<&M::compareParamFunc>("compareParam", this);
  onImLooser_ = NewEvent<&M::onImLooserFunc>("onImLooser", this);
  NewEvent<&M::onRocketLockFunc>("onRocketLock", this);
  curAttackRocket_ = link("curAttackRocket");
  NewEvent<&M::enableFluctuationMoveFunc>("enableFluctuationMove", this);
  disableFluctuationMove_ = NewEvent<&M::disableFluctuationMoveFunc>("disableFluctuationMove", this);
  onDamage_ = NewEvent<&M::onDamageFunc>("onDamage", this);
  onDamaged_ = NewEvent<&M::onDamagedFunc>("onDamaged", this);
  // The base Build has held its own children already; this call is for the ones added above.
  HoldChildren(this);
}

void TGameObjectEmptyShipAIModel::Delete() {
  if (IsDeleted()) return;
  // The enemy's "targeted" list must not keep counting a model that is gone, or a target
  // limited to a few attackers would stay "full" for good.
  curEnemy_->setValue(nullptr);
  // Comes after the enemy link is cleared, since that step finds the ship through the model's
  // parent and needs the model still attached.
  TGameObjectBaseAIModel::Delete();
}

// Surface distance between the ship and the object; without either unit, out of reach.
float TGameObjectEmptyShipAIModel::getRangeToObj(TBaseGameObject* object) {
  TBaseRenderUnit* own = UnitOf(getObj());
  TBaseRenderUnit* theirs = UnitOf(object);
  if (!own || !theirs) return kNoUnitRange;
  return float(GetHexRange(own, theirs));
}

void TGameObjectEmptyShipAIModel::werifyAnchorDistanceFunc(TEngineObject*, TEngineObject*) {
  auto* anchor = dynamic_cast<TBaseGameObject*>(curAnchor_->getValue());
  // No anchor, or one not placed in space, means no verdict: neither event fires.
  if (!anchor || !UnitOf(anchor)) return;
  const float d = getRangeToObj(anchor);
  // With R = 1000, a distance of 1200 fires the out event at every check and 800 fires it just
  // while inAnchorRange is 0. At 500 the in event fires unless inAnchorRange is 1 already. The
  // handlers of this class are empty, so a derived model or a script has to keep that flag.
  const float r = maxAnchorRange_->value();
  // Between 0.6 R and R the ship keeps what it was doing: the handlers set inAnchorRange.
  if (d > r) {
    onOutFromCurAnchor_->Event();
  } else if (d > 0.6f * r) {
    if (inAnchorRange_->value() == 0) onOutFromCurAnchor_->Event();
  } else if (inAnchorRange_->value() != 1) {
    onInToCurAnchor_->Event();
  }
}

void TGameObjectEmptyShipAIModel::werifyPatrolRangeFunc(TEngineObject*, TEngineObject*) {
  auto* point = dynamic_cast<TBaseGameObject*>(curPatrolPoint_->getValue());
  // Having no patrol point counts as having arrived, so the ending event can lead to the choice of
  // a new one.
  if (!point) {
    onPatrolEnding_->Event();
    return;
  }
  auto* ship = dynamic_cast<TBaseGameSceneObject*>(getObj());
  const float radius = ship ? ship->Radius()->value() : 0.0f;
  // The ship has arrived when the point is within twice its radius: with a radius of 30, a range
  // of 55 ends the leg and 65 continues it. A point without a unit measures 1e10 and so counts as
  // still under way.
  if (2.0f * radius >= getRangeToObj(point))
    onPatrolEnding_->Event();
  else
    onPatrolInProcess_->Event();
}

// The empty model decides nothing; its events' Lua code is what scripts attach.
void TGameObjectEmptyShipAIModel::onInitFunc(TEngineObject*, TEngineObject*) {}
// This empty body matters: the base version reports a missing operation, and setValue fires
// onShutdown at each replacement of a model.
void TGameObjectEmptyShipAIModel::onShutdownFunc(TEngineObject*, TEngineObject*) {}
void TGameObjectEmptyShipAIModel::onOutFromCurAnchorFunc(TEngineObject*, TEngineObject*) {}
void TGameObjectEmptyShipAIModel::onInToCurAnchorFunc(TEngineObject*, TEngineObject*) {}
void TGameObjectEmptyShipAIModel::searshBestEnemyFunc(TEngineObject*, TEngineObject*) {}
void TGameObjectEmptyShipAIModel::searshBestAllyFunc(TEngineObject*, TEngineObject*) {}
void TGameObjectEmptyShipAIModel::werifyAttackDistanceFunc(TEngineObject*, TEngineObject*) {}
void TGameObjectEmptyShipAIModel::onNormalAttackDistanceFunc(TEngineObject*, TEngineObject*) {}
void TGameObjectEmptyShipAIModel::onSmallAttackDistanceFunc(TEngineObject*, TEngineObject*) {}
void TGameObjectEmptyShipAIModel::onLargeAttackDistanceFunc(TEngineObject*, TEngineObject*) {}
void TGameObjectEmptyShipAIModel::onLostTargetFunc(TEngineObject*, TEngineObject*) {}
void TGameObjectEmptyShipAIModel::searshNewPatrolPointFunc(TEngineObject*, TEngineObject*) {}
void TGameObjectEmptyShipAIModel::onPatrolInProcessFunc(TEngineObject*, TEngineObject*) {}
void TGameObjectEmptyShipAIModel::onPatrolEndingFunc(TEngineObject*, TEngineObject*) {}
void TGameObjectEmptyShipAIModel::onAttackFunc(TEngineObject*, TEngineObject*) {}
void TGameObjectEmptyShipAIModel::onAttackedFunc(TEngineObject*, TEngineObject*) {}
void TGameObjectEmptyShipAIModel::activateBestWeaponFunc(TEngineObject*, TEngineObject*) {}
void TGameObjectEmptyShipAIModel::werifyDPFunc(TEngineObject*, TEngineObject*) {}
void TGameObjectEmptyShipAIModel::onSmallDPFunc(TEngineObject*, TEngineObject*) {}
void TGameObjectEmptyShipAIModel::compareParamFunc(TEngineObject*, TEngineObject*) {}
void TGameObjectEmptyShipAIModel::onImLooserFunc(TEngineObject*, TEngineObject*) {}
void TGameObjectEmptyShipAIModel::onDamageFunc(TEngineObject*, TEngineObject*) {}
void TGameObjectEmptyShipAIModel::onDamagedFunc(TEngineObject*, TEngineObject*) {}
void TGameObjectEmptyShipAIModel::helpFunc(TEngineObject*, TEngineObject*) {}
void TGameObjectEmptyShipAIModel::assistFunc(TEngineObject*, TEngineObject*) {}
void TGameObjectEmptyShipAIModel::onRocketLockFunc(TEngineObject*, TEngineObject*) {}

void TGameObjectEmptyShipAIModel::newRndPointFunc(TEngineObject*, TEngineObject*) {
  // The old point goes first, even when no new one can be made below, so the link does not keep a
  // point chosen for an earlier target.
  if (auto* old = dynamic_cast<TBaseGameObject*>(curManeurPoint_->getValue())) old->Delete();
  curManeurPoint_->setValue(nullptr);
  auto* target = dynamic_cast<TBaseGameSceneObject*>(DefCurObj()->getValue());
  TBaseRenderUnit* targetUnit = target ? target->GetBRU() : nullptr;
  TBaseRenderUnit* ownUnit = UnitOf(getObj());
  // Without a target placed in space (or a placed ship) there is nothing to turn about.
  if (!targetUnit || !ownUnit || !GameObjectsList) return;
  auto* point = new TGameDinamicTrigger("ap_", GameObjectsList);
  curManeurPoint_->setValue(point);
  point->MakeNameUnique();
  const int32_t lo = minManeurAngle_->value(), hi = maxManeurAngle_->value();
  // With the defaults 20 and 60 this is 20 plus a random whole part drawn for a span of 40. When
  // the maximum is not above the minimum, the minimum is used and no random number is asked for
  // with a zero or negative span.
  const int32_t a = hi > lo ? lo + MathRandomWhole(hi - lo) : lo;
  // If no helper is made, the trigger stays in the link without a render unit, and UnitOf gives
  // nullptr for it.
  if (TBaseRenderUnit* helper = CreateAsmHelper(ownUnit->GetPosition(), targetUnit->GetPosition(), float(a) * kDegToRad, 900000))
    point->SetBRUHex(helper);
}

namespace {
// The NPC controller of the ship's physics unit, or the fatal report.
TNPCPhysicComponent* FluctuationController(TBaseGameObject* ship) {
  auto* scene = dynamic_cast<TBaseGameSceneObject*>(ship);
  auto* unit = dynamic_cast<BaseAIUnitClass*>(scene ? scene->Ph()->getValue() : nullptr);
  TNPCPhysicComponent* npc = nullptr;
  // The order of the tests counts: the unit is checked before it is asked, and the pointer is
  // checked even after a successful answer.
  if (!unit || !unit->GetNPCControllerInterface(npc) || !npc) {
    EngineError("TGameObjectEmptyShipAIModel.enableFluctuationMoveFunc error: TNPCPhysicComponent=nil", "mhl");
    return nullptr;
  }
  return npc;
}
}  // namespace

void TGameObjectEmptyShipAIModel::enableFluctuationMoveFunc(TEngineObject*, TEngineObject*) {
  TNPCPhysicComponent* npc = FluctuationController(getObj());
  if (!npc) return;
  npc->UseFluctuationMove(1.2f, 30, 40, 200);
  // The counter is kept by id and looked up each time, because it can end and be deleted on its
  // own. While one lives, a further call renews the movement but not the countdown, so the first
  // counter still decides when it stops.
  auto* counter = FindById<TGameTimeEffect>(fluctuationCounterId_);
  if (counter && !counter->IsDeleted()) return;
  counter = new TGameTimeEffect("fluctuationCounter", this);
  counter->TimeMax()->setValue(5);
  // The counter is linked to the disable event, which is how the movement ends without the model
  // watching the time.
  counter->FuncLink()->setValue(disableFluctuationMove_);
  fluctuationCounterId_ = counter->ObjectId();
}

void TGameObjectEmptyShipAIModel::disableFluctuationMoveFunc(TEngineObject*, TEngineObject*) {
  TNPCPhysicComponent* npc = FluctuationController(getObj());
  if (!npc) return;
  npc->StopFluctuationMove();
  // Forgetting the id lets the next enable start a fresh counter.
  fluctuationCounterId_ = 0;
}

// --- replacing the model ---

void TGameObjectAiModelLink::setValue(const std::string& requested) {
  TBaseGameObject* ship = Parent();
  // Without a ship there is no model to replace, so the text is stored and nothing is built.
  if (!ship) {
    TGameObjectStringParam::setValue(requested);
    return;
  }
  // The scripts run by onShutdown and by setAi can write this same link; a nested replacement
  // would delete or create models in the middle of this one.
  if (replacing_) {
    EngineError("TGameObjectAiModelLink.setValue: " + GetPath() + " is being replaced already; \"" + requested +
                    "\" is refused",
                "m");
    return;
  }
  // The destructor lowers the flag on every way out, including the early returns after an error.
  struct Guard {
    bool& flag;
    explicit Guard(bool& f) : flag(f) { flag = true; }
    ~Guard() { flag = false; }
  } guard(replacing_);
  // The anchor and its range outlive the model. They stay null and 0 when the old model is not of
  // the ship kind or there was none.
  TEngineObject* anchor = nullptr;
  float anchorRange = 0;
  if (auto* old = dynamic_cast<TGameObjectBaseAIModel*>(ship->findChild("ai"))) {
    if (auto* oldShip = dynamic_cast<TGameObjectEmptyShipAIModel*>(old)) {
      anchorRange = oldShip->MaxAnchorRange()->value();
      anchor = oldShip->CurAnchor()->getValue();
    }
    // Fired while the old model still hangs under the ship, so its shutdown code can reach the
    // ship and the links.
    old->OnShutdown()->Event();
    // The shutdown's scripts may have deleted it already.
    if (!old->IsDeleted()) old->Delete();
  }
  const std::string name = requested.empty() ? std::string("dummy") : requested;

  // The old model has gone by now. An error from here on leaves the ship without an "ai" node and
  // the stored name unchanged.
  const AiEntry entry = ReadAiEntry(name);
  if (!entry.present) {
    EngineError("TGameObjectAiModelLink.setValue error ai[\"" + name + "\"]== nil\"", "mhl");
    return;
  }
  const TClassRef* cls = entry.typeIsText ? ClassManager().FindClassSoft(entry.engineType) : nullptr;
  // Created without a parent, so an object that proves to be no AI model never appears under the
  // ship.
  TEngineObject* made = cls && cls->HasNamedConstructor() ? cls->Create("ai", nullptr) : nullptr;
  auto* model = dynamic_cast<TGameObjectBaseAIModel*>(made);
  if (!model) {
    // A class that exists but is no model has still produced an object, which has to be deleted
    // here.
    if (auto* stray = dynamic_cast<TBaseGameObject*>(made)) stray->Delete();
    EngineError("TGameObjectAiModelLink.setValue error: ai[\"" + name + "\"].engineType \"" + entry.engineType +
                    "\" is no AI model class",
                "mhl");
    return;
  }
  model->setParent(ship);
  if (auto* shipModel = dynamic_cast<TGameObjectEmptyShipAIModel*>(model)) {
    shipModel->MaxAnchorRange()->setValue(anchorRange);
    shipModel->CurAnchor()->setValue(anchor);
  }
  // The script is called once the model is attached and has its anchor, so it finds the finished
  // node under the ship's path.
  CallScript("setAi", {ship->GetPath(), name});
  // Stored last and just on success, so the link's text names the model that was really built.
  TGameObjectStringParam::setValue(name);
}

void TGameObjectAiModelLink::updateToEngine(const std::string& luaPath) {
  std::string text;
  if (ReadLuaField(luaPath, text) != LuaFieldState::Value) text.clear();
  // An unchanged name is ignored; otherwise each update from Lua would shut down and rebuild the
  // running model. A field without a readable value counts as an empty name.
  if (text != value()) setValue(text);
}

// --- messages ---

void SendMessageToAllies(TGameObjectEmptyShipAIModel* model, const std::string& eventName) {
  if (!model || !GameObjectsList) return;
  TBaseGameObject* sender = model->getObj();
  TBaseRenderUnit* senderUnit = UnitOf(sender);
  if (!senderUnit) return;
  const float r = model->MessRadius()->value();
  TBaseGameObject* ownFraction = FractionOf(sender);
  // Counts the events really fired, at most two. They go to the first suitable ships in list
  // order, not to the nearest ones.
  int sent = 0;
  const auto& objects = GameObjectsList->Children();
  // Walked by index with the size read anew each round, because the handlers of a fired event may
  // add objects to the list.
  for (size_t i = 0; i < objects.size() && sent < 2; ++i) {
    auto* ship = dynamic_cast<TGameObject*>(objects[i]);
    if (!ship || ship == sender) continue;
    TBaseRenderUnit* unit = ship->GetBRU();
    if (!unit || ship->SOClass()->value() != kShipClass) continue;
    if (float(GetHexRange(unit, senderUnit)) > r) continue;
    // The attitude as scripts write it, rounded: 50.6 is friendly.
    if (std::lround(AiAttitude(ownFraction, ship->Fraction()->getValue())) < 51) continue;
    // Ships without a model name are passed over before their "ai" node is looked for.
    auto* link = dynamic_cast<TGameObjectStringParam*>(ship->findChild("ai_model"));
    if (!link || link->value().empty()) continue;
    // A ship whose last replacement failed has no model to tell.
    TBaseGameObject* ai = ship->findChild("ai");
    auto* event = dynamic_cast<TGameEvent*>(ai ? ai->Get(eventName) : nullptr);
    if (!event) continue;
    // The receiver's event is told who calls and about which object before it fires, since its
    // handlers get both from the event. The object is the sender's defCurObj and may be null.
    event->SetEventObj(sender);
    event->SetEventData(model->DefCurObj()->getValue());
    event->Event();
    ++sent;
  }
}
