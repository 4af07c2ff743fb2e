/*
 * Decides what a computer-controlled ship does next, turning model events into task sequences,
 * enemy choices and item switching. A scan centres the patrol and enemy lists on the current
 * anchor, fires the enemy search, then queues an attack, patrol or idle sequence by what the links
 * now hold. Handlers hand results to each other through these links, so a link must be written
 * before the event that reads it fires. The distance check chooses among three range events; the
 * heavy variant answers them with its own sequences and the follower with nothing. The advanced
 * variant has its own weapon choice.
 */
#include "game/ShipAIModel.h"

#include "core/ClassManager.h"
#include "core/Statistics.h"
#include "game/GameObject.h"
#include "game/GameTasks.h"
#include "game/GlobalObjects.h"
#include "game/Item.h"
#include "game/ObjectEffects.h"
#include "game/Slots.h"
#include "mission/IniTable.h"
#include "mission/Player.h"
#include "scene/BaseRenderUnit.h"

namespace {
TClassRegistration<TGameObjectShipAIModel, TBaseGameObject> regShipAI("TGameObjectShipAIModel");
TClassRegistration<THeavyShipAiModel, TBaseGameObject> regHeavyAI("THeavyShipAiModel");
TClassRegistration<TGameObjectFollowerAIModel, TBaseGameObject> regFollowerAI("TGameObjectFollowerAIModel");
TClassRegistration<TGameObjectAdvancedAiModel, TBaseGameObject> regAdvancedAI("TGameObjectAdvancedAiModel");

// Item kinds as the item tables write them.
constexpr int32_t kWeaponClass = 1;
constexpr int32_t kNotAGunWeaponType = 3;
constexpr int32_t kRangedBulletType = 1;
// An enemy of this size is fought with ranged items only (advanced model).
constexpr int32_t kLargeEnemySize = 2;

// Nullptr for an empty pointer and for an object outside the scene alike, so callers need one test
// before they measure a range.
TBaseRenderUnit* UnitOf(TEngineObject* obj) {
  auto* scene = dynamic_cast<TBaseGameSceneObject*>(obj);
  return scene ? scene->GetBRU() : nullptr;
}

TBaseGameObject* ObjectOf(TGameObjectFreeLink* link) { return dynamic_cast<TBaseGameObject*>(link->getValue()); }

// "param".<name>.cur of a ship; 0 when the ship has no such value.
float ParamCur(TBaseGameObject* ship, const char* name) {
  auto* params = dynamic_cast<TGameObjectParams*>(ship ? ship->findChild("param") : nullptr);
  TGameObjectParam* p = params ? params->Param(name) : nullptr;
  return p ? p->Cur()->value() : 0.0f;
}
float ParamMax(TBaseGameObject* ship, const char* name) {
  auto* params = dynamic_cast<TGameObjectParams*>(ship ? ship->findChild("param") : nullptr);
  TGameObjectParam* p = params ? params->Param(name) : nullptr;
  return p ? p->Max()->value() : 0.0f;
}

// Without GameConstants the limit is 0, and no further ship then picks the player for being near
// its anchor.
float MaxPlayerAttackers() { return GameConstants ? GameConstants->Field(BalKey::playerShipMaxAttackers) : 0.0f; }

TBaseGameObject* FractionOf(TBaseGameObject* obj) {
  auto* ship = dynamic_cast<TGameObject*>(obj);
  return ship ? ship->Fraction()->getValue() : nullptr;
}

TSmartList* TargetedListOf(TBaseGameObject* obj) {
  return obj ? dynamic_cast<TSmartList*>(obj->findChild("targeted")) : nullptr;
}

// Ships attacking the object; links whose ship has gone do not count.
int AttackerCount(TSmartList* list) {
  int n = 0, cursor = 0;
  TEngineObject* attacker = nullptr;
  // The test on the list makes a missing "targeted" list count as 0. Three entries of which one
  // has lost its ship give 2.
  while (list && list->NextTarget(cursor, attacker))
    if (attacker) ++n;
  return n;
}

// Whether the ship is among the object's attackers already: its entry is named after it.
bool IsAttacking(TSmartList* list, TBaseGameObject* ship) {
  // The name only finds the entry; comparing its value with the ship rejects an entry that is
  // empty or holds another object of the same name.
  auto* entry = dynamic_cast<TGameObjectFreeLink*>(list && ship ? list->findChild(ship->Name()) : nullptr);
  return entry && entry->getValue() == ship;
}

void FireItem(TGameEvent* event) {
  if (event) event->Event();
}

// Every item in the ship's slots, in slot order; empty slots are skipped.
template <class F>
void ForEachItem(TBaseGameObject* ship, F&& f) {
  auto* slots = dynamic_cast<TSlots*>(ship ? ship->findChild("slots") : nullptr);
  if (!slots) return;
  // Indexed: an item's event code may change the slot list.
  const auto& list = slots->Children();
  // The size is read again on each round, so the index stays within a list that shrank meanwhile.
  for (size_t i = 0; i < list.size(); ++i) {
    auto* slot = dynamic_cast<TGameSlot*>(list[i]);
    TGameItem* item = slot ? slot->Item()->Item() : nullptr;
    if (item && !item->IsDeleted()) f(item);
  }
}

// A weapon of the excluded type is no gun: the standard model neither counts it as kinetic or
// energy nor switches it by the enemy's shield.
bool IsGun(TGameItem* item) {
  return item->Class()->value() == kWeaponClass && item->WeaponType()->value() != kNotAGunWeaponType;
}
}  // namespace

// --- the standard model ---

TGameObjectShipAIModel::TGameObjectShipAIModel() {
  Statistics().IncCounter(Statistics().gameAiCounter);
  // Marks that this object holds one unit of the counter. Delete and the destructor both look at
  // it, so the unit is given back once.
  counted_ = true;
}
TGameObjectShipAIModel::TGameObjectShipAIModel(const std::string& name, TBaseGameObject* parent)
    : TGameObjectEmptyShipAIModel(name, parent) {
  Statistics().IncCounter(Statistics().gameAiCounter);
  counted_ = true;
}

// A model freed without being deleted (the tree torn down) still gives its count back.
TGameObjectShipAIModel::~TGameObjectShipAIModel() {
  if (counted_) Statistics().DecCounter(Statistics().gameAiCounter);
}

void TGameObjectShipAIModel::Delete() {
  if (!IsDeleted() && counted_) {
    Statistics().DecCounter(Statistics().gameAiCounter);
    // Cleared here because the destructor still runs later and would otherwise lower the counter a
    // second time.
    counted_ = false;
  }
  TGameObjectEmptyShipAIModel::Delete();
}

// Starts without any target. Emptying the enemy link also takes the ship off its former enemy's
// "targeted" list. No scan is fired and no task queued, so the ship stays idle until another event
// reaches the model.
void TGameObjectShipAIModel::onInitFunc(TEngineObject*, TEngineObject*) {
  CurManeurPoint()->setValue(nullptr);
  CurAttackTarget()->setValue(nullptr);
  CurPatrolPoint()->setValue(nullptr);
  CurEnemy()->setValue(nullptr);
}

void TGameObjectShipAIModel::onShutdownFunc(TEngineObject*, TEngineObject*) {
  QueueSequence("onShutdown_", "onShutdown");
}

void TGameObjectShipAIModel::onOutFromCurAnchorFunc(TEngineObject*, TEngineObject*) {
  // The flag changes before the sequence starts, so tasks that read it already see the ship as
  // outside.
  InAnchorRange()->setValue(0);
  QueueSequence("goToCurAnchor_", "goToCurAnchor");
}

void TGameObjectShipAIModel::onInToCurAnchorFunc(TEngineObject*, TEngineObject*) {
  InAnchorRange()->setValue(1);
  QueueSequence("onInToCurAnchor_", "onInToCurAnchor");
}

// Answers the distance check when the target is beyond the maximum range. As QueueSequence
// replaces the whole queue, each of the three distance handlers ends the manoeuvre that was
// running.
void TGameObjectShipAIModel::onLargeAttackDistanceFunc(TEngineObject*, TEngineObject*) {
  QueueSequence("newAttackManeur_", "newAttackManeur");
}
void TGameObjectShipAIModel::onNormalAttackDistanceFunc(TEngineObject*, TEngineObject*) {
  QueueSequence("continueAttackManeur_", "continueAttackManeur");
}
void TGameObjectShipAIModel::onSmallAttackDistanceFunc(TEngineObject*, TEngineObject*) {
  QueueSequence("leaveFromObj_", "leaveFromObj");
}

void TGameObjectShipAIModel::onLostTargetFunc(TEngineObject*, TEngineObject*) {
  TBaseGameObject* ship = getObj();
  // The flush must come before the scan: the scan queues the next sequence, which a later flush
  // would throw away. A ship without a task queue still scans.
  if (auto* queue = dynamic_cast<TGameObjTaskManager*>(ship ? ship->findChild("tasks") : nullptr)) queue->Flush();
  OnScan()->Event();
}

void TGameObjectShipAIModel::searshNewPatrolPointFunc(TEngineObject*, TEngineObject*) {
  // Looks in the list as the last scan anchored it. With points 1 to 3, point 2 leads to 3, and
  // after 3 the link becomes empty.
  CurPatrolPoint()->setValue(Patrols()->getNextAnchor(ObjectOf(CurPatrolPoint())));
}

void TGameObjectShipAIModel::onPatrolInProcessFunc(TEngineObject*, TEngineObject*) { OnScan()->Event(); }

void TGameObjectShipAIModel::onPatrolEndingFunc(TEngineObject*, TEngineObject*) {
  // Moves on before scanning, because a scan keeps a patrol point that is still set. If the last
  // point was reached the link is empty, and the scan searches once more from no point.
  searshNewPatrolPoint_->Event();
  OnScan()->Event();
}

void TGameObjectShipAIModel::onScanFunc(TEngineObject*, TEngineObject*) {
  TEngineObject* anchor = CurAnchor()->getValue();
  const float range = MaxAnchorRange()->value();
  // Both lists need the present anchor and range before the searches below read them.
  Patrols()->setMainAnchor(anchor, range);
  Enemies()->setMainAnchor(anchor, range);
  searshBestEnemy_->Event();
  // The search has already written the enemy link by now. An enemy goes before a patrol, a patrol
  // under way before a new point, and "nothing" is queued when all of these fail.
  if (CurEnemy()->getValue()) {
    QueueSequence("nt_", "newAttackManeur");
  } else if (CurPatrolPoint()->getValue()) {
    QueueSequence("nt_", "patrolProcess");
  } else {
    searshNewPatrolPoint_->Event();
    QueueSequence("nt_", CurPatrolPoint()->getValue() ? "patrolProcess" : "nothing");
  }
}

// Tries the player first, then requests from other events, then the enemy list. An invisible
// player is passed over even by a ship that attacks it already.
void TGameObjectShipAIModel::searshBestEnemyFunc(TEngineObject*, TEngineObject*) {
  TBaseGameObject* ship = getObj();
  auto* player = dynamic_cast<TGameObject*>(PlayerObj ? PlayerObj->getPShip() : nullptr);
  if (player && !player->IsDeleted() && player != ship && player->Invisible()->IsInvisible() != 1) {
    TSmartList* attackers = TargetedListOf(player);
    // Already one of the player's attackers: keep to it.
    if (IsAttacking(attackers, ship)) return;
    auto* anchor = ObjectOf(CurAnchor());
    // The limit applies to newcomers only, since present attackers returned above. With a limit of
    // 3, a ship joins while 2 attack (2 < 3) and goes on to the other choices when 3 do.
    if (anchor && float(AttackerCount(attackers)) < MaxPlayerAttackers()) {
      TBaseRenderUnit* anchorUnit = UnitOf(anchor);
      if (!anchorUnit) return;
      TBaseRenderUnit* playerUnit = player->GetBRU();
      // A player ship not placed in space is near no anchor.
      if (playerUnit && float(GetCenterRange(playerUnit, anchorUnit)) <= MaxAnchorRange()->value() &&
          AiAttitude(FractionOf(ship), player->Fraction()->getValue()) < 50.0f) {
        // Reached only when the attitude towards the player's fraction is below 50; exactly 50 is
        // no enemy. Setting the enemy link enters this ship in the player's list, so the next ship
        // to search counts one attacker more.
        CurAttackTarget()->setValue(player);
        CurEnemy()->setValue(player);
        return;
      }
    }
  }
  for (TGameObjectFreeLink* link : {HelpEnemy(), AssistEnemy(), AttackEnemy()}) {
    if (TEngineObject* target = link->getValue()) {
      CurAttackTarget()->setValue(target);
      CurEnemy()->setValue(target);
      // A request is used once. The first filled link wins, and the others keep their targets for
      // later searches.
      link->setValue(nullptr);
      return;
    }
  }
  TBaseGameObject* best = Enemies()->getBestEnemy();
  // When nothing qualifies both links are emptied, which is how the scan learns that there is no
  // enemy.
  CurAttackTarget()->setValue(best);
  CurEnemy()->setValue(best);
}

void TGameObjectShipAIModel::werifyAttackDistanceFunc(TEngineObject*, TEngineObject*) {
  TBaseGameObject* target = ObjectOf(CurAttackTarget());
  if (!target) {
    onLostTarget_->Event();
    return;
  }
  const float d = getRangeToObj(target);
  // Once within the minimum range the ship keeps withdrawing until the target is beyond
  // the maximum range again.
  if (d > MaxAttackRange()->value()) {
    NearAttackedObj()->setValue(0);
    onLargeAttackDistance_->Event();
  } else if (d <= MinAttackRange()->value() || NearAttackedObj()->value() != 0) {
    NearAttackedObj()->setValue(1);
    onSmallAttackDistance_->Event();
  } else {
    onNormalAttackDistance_->Event();
  }
}

void TGameObjectShipAIModel::onAttackFunc(TEngineObject* eventObj, TEngineObject*) {
  auto* enemy = ObjectOf(CurEnemy());
  auto* name = dynamic_cast<TGameObjectStringParam*>(enemy ? enemy->findChild("ai_model") : nullptr);
  if (!name || name->value().empty()) return;
  // An enemy whose last replacement failed has no model to tell.
  TBaseGameObject* model = enemy->findChild("ai");
  auto* attacked = dynamic_cast<TGameEvent*>(model ? model->Get("onAttacked") : nullptr);
  if (!attacked) return;
  // The data must be set before firing: the enemy's onAttackedFunc compares it with the player's
  // ship to learn who attacks.
  attacked->SetEventData(eventObj);
  attacked->Event();
}

void TGameObjectShipAIModel::onAttackedFunc(TEngineObject*, TEngineObject* eventData) {
  TBaseGameObject* player = PlayerObj ? PlayerObj->getPShip() : nullptr;
  // Only the player is remembered, and only as a request that the next enemy search takes up; the
  // present target stays. The test on the player matters, as missing data would equal a missing
  // player and empty the link.
  if (player && eventData == player) AttackEnemy()->setValue(player);
}

// Stores the request without acting on it. A newer one overwrites one not yet taken up by the
// enemy search.
void TGameObjectShipAIModel::helpFunc(TEngineObject*, TEngineObject* eventData) { HelpEnemy()->setValue(eventData); }
void TGameObjectShipAIModel::assistFunc(TEngineObject*, TEngineObject* eventData) {
  AssistEnemy()->setValue(eventData);
}
void TGameObjectShipAIModel::onRocketLockFunc(TEngineObject*, TEngineObject*) { CurAttackRocket()->setValue(nullptr); }

void TGameObjectShipAIModel::werifyDPFunc(TEngineObject*, TEngineObject*) {
  TBaseGameObject* ship = getObj();
  // The limit is inclusive: with a maximum of 400 the event fires at 100 but not at 101.
  if (ParamCur(ship, "durability") <= 0.25f * ParamMax(ship, "durability")) onSmallDP_->Event();
}

void TGameObjectShipAIModel::compareParamFunc(TEngineObject*, TEngineObject*) {
  TBaseGameObject* other = ObjectOf(DefCurObj());
  if (!other) return;
  TBaseGameObject* ship = getObj();
  const float own = ParamCur(ship, "armor") + ParamCur(ship, "durability") + ParamCur(ship, "shield");
  const float theirs = ParamCur(other, "durability") + ParamCur(other, "armor") + ParamCur(other, "shield");
  // Gives up only when the other ship has more than twice the sum: own 100 against 201 fires,
  // against 200 does not. The opponent is the default object, not the current enemy.
  if (2.0f * own < theirs) onImLooser_->Event();
}

// Shielded enemies are fought with energy weapons, bare ones with kinetic weapons; a ship
// never switches off the only kind it carries. Ranged items go by the distance.
void TGameObjectShipAIModel::activateBestWeaponFunc(TEngineObject*, TEngineObject*) {
  TBaseGameObject* enemy = ObjectOf(CurEnemy());
  if (!enemy || !UnitOf(enemy)) return;
  const float d = getRangeToObj(enemy);
  const float shield = ParamCur(enemy, "shield");
  TBaseGameObject* ship = getObj();
  // Counted in a pass of its own, because whether a gun may be switched off depends on guns in
  // later slots.
  int kinetic = 0, energy = 0;
  ForEachItem(ship, [&](TGameItem* item) {
    if (!IsGun(item)) return;
    if (item->Group()->value() == "kinetic") ++kinetic;
    if (item->Group()->value() == "energy") ++energy;
  });
  ForEachItem(ship, [&](TGameItem* item) {
    if (item->BulletType()->value() == kRangedBulletType) {
      // Both ends count: an item for 100 to 500 is on at 100 and at 500, and off at 99.
      const bool reaches = item->MinRange()->value() <= d && d <= item->Range()->value();
      FireItem(reaches ? item->OnEnable() : item->OnDisable());
    } else if (IsGun(item) && item->Group()->value() == "kinetic") {
      // Against a shield, a kinetic gun on a ship without energy guns gets no event at all and
      // keeps its state. The energy branch mirrors this for an enemy without a shield.
      if (shield <= 0)
        FireItem(item->OnEnable());
      else if (energy > 0)
        FireItem(item->OnDisable());
    } else if (IsGun(item) && item->Group()->value() == "energy") {
      if (shield > 0)
        FireItem(item->OnEnable());
      else if (kinetic > 0)
        FireItem(item->OnDisable());
    }
  });
}

// --- variants ---

void THeavyShipAiModel::onLargeAttackDistanceFunc(TEngineObject*, TEngineObject*) {
  // Only the sequence differs from the standard model; the prefix of the task name is the same.
  QueueSequence("newAttackManeur_", "newAttackManeur_heavy");
}
void THeavyShipAiModel::onNormalAttackDistanceFunc(TEngineObject*, TEngineObject*) {
  QueueSequence("continueAttackManeur_", "continueAttackManeur_heavy");
}
void THeavyShipAiModel::onSmallAttackDistanceFunc(TEngineObject*, TEngineObject*) {
  QueueSequence("leaveFromObj_", "leaveFromObj_heavy");
}

// With these four empty, neither the distance to the target nor its loss replaces or flushes the
// ship's task queue, and a lost target starts no scan.
void TGameObjectFollowerAIModel::onNormalAttackDistanceFunc(TEngineObject*, TEngineObject*) {}
void TGameObjectFollowerAIModel::onSmallAttackDistanceFunc(TEngineObject*, TEngineObject*) {}
void TGameObjectFollowerAIModel::onLargeAttackDistanceFunc(TEngineObject*, TEngineObject*) {}
void TGameObjectFollowerAIModel::onLostTargetFunc(TEngineObject*, TEngineObject*) {}

void TGameObjectAdvancedAiModel::activateBestWeaponFunc(TEngineObject*, TEngineObject*) {
  TBaseGameObject* enemy = ObjectOf(CurEnemy());
  if (!enemy || !UnitOf(enemy)) return;
  const float d = getRangeToObj(enemy);
  auto* size = dynamic_cast<TGameObjectIntParam*>(enemy->findChild("size"));
  // An enemy without a "size" value counts as not large.
  const bool large = size && size->value() == kLargeEnemySize;
  ForEachItem(getObj(), [&](TGameItem* item) {
    const bool ranged = item->BulletType()->value() == kRangedBulletType;
    // Against a large enemy at 300, a ranged item for 100 to 500 is on and the rest are off;
    // against others, weapons that are not ranged are on at any distance. Each item gets one of
    // the two events, so none keeps its earlier state, unlike in the standard model.
    const bool on = large ? ranged && item->MinRange()->value() <= d && d <= item->Range()->value()
                          : !ranged && item->Class()->value() == kWeaponClass;
    FireItem(on ? item->OnEnable() : item->OnDisable());
  });
}
