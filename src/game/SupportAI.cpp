/*
 * Picks work for ships that tend their friends. A scan hands the current anchor to the patrol and
 * enemy lists, fires the ally search by name, and reads the answer back from the "curAlly" link to
 * queue a tending, patrol or idle sequence. When the search finds no friend even near the ship
 * itself, suicide_ is set and the regen scan queues nothing but the suicide sequence until
 * onInitFunc clears it. The core model reuses these decisions and adds a healing event, whose
 * first run records each friend's factors so that shutdown can undo the boost before the blasts.
 */
#include "game/SupportAI.h"

#include "core/ClassManager.h"
#include "core/ObjectIds.h"
#include "game/Fractions.h"
#include "game/GameObject.h"
#include "game/GameLists.h"
#include "game/GlobalObjects.h"
#include "game/ObjectEffects.h"
#include "game/SmartLists.h"
#include "mission/Player.h"
#include "scene/BaseRenderUnit.h"

namespace {
TClassRegistration<TGameObjectRegenAIModel, TBaseGameObject> regRegenAI("TGameObjectRegenAIModel");
TClassRegistration<TGameObjectCoreAIModel, TBaseGameObject> regCoreAI("TGameObjectCoreAIModel");

// The ally searches pass over objects of another SOClass. SoClassOf gives 0 for something that is
// no scene object, so that fails the test as well.
constexpr int32_t kShipClass = 2;
// Friends are looked for, healed and strengthened below this centre distance.
constexpr int32_t kFriendRange = 10000;
// One constant serves both ways: healing multiplies by it, and shutdown divides by it when a value
// has changed in between.
constexpr float kStrength = 1.2f;
// The order fixes the slots in Strengthening: factor k keeps its maximum at 2 * k and its current
// value at 2 * k + 1, so "defencefactor" uses 2 and 3.
const char* const kFactorNames[2] = {"damagefactor", "defencefactor"};

TBaseRenderUnit* UnitOf(TEngineObject* obj) {
  auto* scene = dynamic_cast<TBaseGameSceneObject*>(obj);
  return scene ? scene->GetBRU() : nullptr;
}

TBaseGameObject* FractionOf(TBaseGameObject* obj) {
  auto* ship = dynamic_cast<TGameObject*>(obj);
  return ship ? ship->Fraction()->getValue() : nullptr;
}

TGameObjectParam* ParamOf(TBaseGameObject* ship, const char* name) {
  auto* params = dynamic_cast<TGameObjectParams*>(ship ? ship->findChild("param") : nullptr);
  return params ? params->Param(name) : nullptr;
}

// The gap up to the maximum: 300 of 500 gives 200. A ship without the parameter counts as lacking
// nothing.
float Lack(TBaseGameObject* ship, const char* name) {
  TGameObjectParam* p = ParamOf(ship, name);
  return p ? p->Max()->value() - p->Cur()->value() : 0.0f;
}

const std::string& AiModelName(TBaseGameObject* ship) {
  static const std::string none;
  auto* name = dynamic_cast<TGameObjectStringParam*>(ship ? ship->findChild("ai_model") : nullptr);
  return name ? name->value() : none;
}

// The model must not be null, which is not tested here as it is in FireEvent. A child of another
// class gives nullptr.
TGameObjectFreeLink* LinkOf(TBaseGameObject* model, const char* name) {
  return dynamic_cast<TGameObjectFreeLink*>(model->findChild(name));
}

// The event is looked up by name among the owner's children; when either is missing, nothing
// happens.
void FireEvent(TBaseGameObject* owner, const char* name) {
  if (auto* e = dynamic_cast<TGameEvent*>(owner ? owner->findChild(name) : nullptr)) e->Event();
}

// A damage record under the ship, applied at once: negative values repair.
void Blast(TBaseGameObject* ship, float splash, float damage, float shieldDamage, float armorDamage) {
  // Several records can hang under one ship, as FinalExplosion makes three in a row, so each gets
  // a name of its own. The values must be in place before the event fires.
  auto* record = new TDamageEffect("dmgIzm_", ship);
  record->MakeNameUnique();
  record->Splash()->setValue(splash);
  record->Damage()->setValue(damage);
  record->ShieldDamage()->setValue(shieldDamage);
  record->ArmorDamage()->setValue(armorDamage);
  record->OnEnable()->SetEventData(ship);
  record->OnEnable()->Event();
}

int32_t SoClassOf(TBaseGameObject* obj) {
  auto* scene = dynamic_cast<TBaseGameSceneObject*>(obj);
  return scene ? scene->SOClass()->value() : 0;
}

// Ships targeting the object whose link still holds one.
int TargetedCount(TBaseGameObject* obj) {
  // A null object or one without the list counts as 0, which searshBestEnemyFunc reads as nobody
  // attacking it.
  auto* list = dynamic_cast<TSmartList*>(obj ? obj->findChild("targeted") : nullptr);
  int n = 0, cursor = 0;
  TEngineObject* attacker = nullptr;
  while (list && list->NextTarget(cursor, attacker))
    if (attacker) ++n;
  return n;
}
}  // namespace

// --- the regen model ---

TBaseGameObject* TGameObjectRegenAIModel::CurAlly() const {
  auto* link = dynamic_cast<TGameObjectFreeLink*>(const_cast<TGameObjectRegenAIModel*>(this)->findChild("curAlly"));
  return link ? dynamic_cast<TBaseGameObject*>(link->getValue()) : nullptr;
}

bool TGameObjectRegenAIModel::IsFriend(TBaseGameObject* other) const {
  TBaseGameObject* own = FractionOf(const_cast<TGameObjectRegenAIModel*>(this)->getObj());
  TBaseGameObject* theirs = FractionOf(other);
  if (own && theirs && own->Name() == theirs->Name()) return true;
  return AiAttitude(own, theirs) == 100.0f;
}

bool TGameObjectRegenAIModel::SameModel(TBaseGameObject* other) const {
  return AiModelName(other) == AiModelName(const_cast<TGameObjectRegenAIModel*>(this)->getObj());
}

// The blast values are set here and nowhere else: without this step they stay 0 and FinalExplosion
// sends records that do no damage. Clearing suicide_ lets the scans look for allies again.
void TGameObjectRegenAIModel::onInitFunc(TEngineObject*, TEngineObject*) {
  CurManeurPoint()->setValue(nullptr);
  CurAttackTarget()->setValue(nullptr);
  CurPatrolPoint()->setValue(nullptr);
  CurEnemy()->setValue(nullptr);
  damage_ = 55;
  armorDamage_ = 150;
  shieldDamage_ = 1000;
  splash_ = 2000;
  suicide_ = false;
}

void TGameObjectRegenAIModel::FinalExplosion() {
  TBaseGameObject* ship = getObj();
  if (!ship) return;
  for (int i = 0; i < 3; ++i) Blast(ship, splash_, damage_, shieldDamage_, armorDamage_);
}

void TGameObjectRegenAIModel::onShutdownFunc(TEngineObject*, TEngineObject*) { FinalExplosion(); }

void TGameObjectRegenAIModel::ScanFor(const char* move) {
  TEngineObject* anchor = CurAnchor()->getValue();
  const float range = MaxAnchorRange()->value();
  // Both lists get the same anchor and range before any search is fired.
  Patrols()->setMainAnchor(anchor, range);
  Enemies()->setMainAnchor(anchor, range);
  // The search answers through the "curAlly" link, which CurAlly() reads right after.
  FireEvent(this, "searshBestAlly");
  if (CurAlly()) {
    QueueSequence("nt_", move);
  } else if (CurPatrolPoint()->getValue()) {
    QueueSequence("nt_", "patrolProcess");
  } else {
    // A new point is asked for only when none is held. If the link is still empty afterwards, the
    // ship idles.
    FireEvent(this, "searshNewPatrolPoint");
    QueueSequence("nt_", CurPatrolPoint()->getValue() ? "patrolProcess" : "nothing");
  }
}

void TGameObjectRegenAIModel::onScanFunc(TEngineObject*, TEngineObject*) {
  if (suicide_) {
    QueueSequence("nt_", "supportSuicide");
    return;
  }
  ScanFor("newSupportMove");
}

TBaseGameObject* TGameObjectRegenAIModel::NeediestAlly() {
  TBaseRenderUnit* anchor = UnitOf(CurAnchor()->getValue());
  const float range = MaxAnchorRange()->value();
  // Without a placed anchor, or with a range of 0, there is no ally to tend; searshBestAllyFunc
  // then looks around the ship itself before giving up.
  if (!CurAnchor()->getValue() || range == 0 || !anchor || !GameObjectsList) return nullptr;
  TBaseGameObject* own = getObj();
  TBaseGameObject* best = nullptr;
  // Starts below zero so that a friend with nothing to repair, whose need is 0, is still chosen
  // when nobody needs more.
  float bestNeed = -1;
  const auto& objects = static_cast<TBaseGameObject*>(GameObjectsList)->Children();
  for (size_t i = 0; i < objects.size(); ++i) {
    TBaseGameObject* ship = objects[i];
    if (!ship || ship == own || ship->IsDeleted() || SoClassOf(ship) != kShipClass) continue;
    TBaseRenderUnit* unit = UnitOf(ship);
    if (!unit || !(float(GetCenterRange(unit, anchor)) < range)) continue;
    if (!IsFriend(ship) || SameModel(ship)) continue;
    auto* priority = dynamic_cast<TGameObjectIntParam*>(ship->findChild("priority"));
    // Lacking 200 shield and 50 armor at priority 2 weighs 500 and beats 300 durability at
    // priority 1, which weighs 300. Without a "priority" child the need is 0. On a tie the earlier
    // ship in the list stays.
    const float need = (Lack(ship, "shield") + Lack(ship, "armor") + Lack(ship, "durability")) *
                       float(priority ? priority->value() : 0);
    if (need > bestNeed) {
      bestNeed = need;
      best = ship;
    }
  }
  return best;
}

void TGameObjectRegenAIModel::searshBestAllyFunc(TEngineObject*, TEngineObject*) {
  TBaseGameObject* ally = NeediestAlly();
  // Stored even when null, so that an ally from an earlier scan does not linger.
  if (TGameObjectFreeLink* link = LinkOf(this, "curAlly")) link->setValue(ally);
  if (ally) return;
  TBaseGameObject* own = getObj();
  // This second look is centred on the ship, not on the anchor: a friend outside the anchor's
  // range but within kFriendRange of the ship leaves it without an ally, yet keeps it from blowing
  // itself up.
  TBaseRenderUnit* ownUnit = UnitOf(own);
  if (ownUnit && GameObjectsList) {
    const auto& objects = static_cast<TBaseGameObject*>(GameObjectsList)->Children();
    for (size_t i = 0; i < objects.size(); ++i) {
      TBaseGameObject* ship = objects[i];
      if (!ship || ship == own || ship->IsDeleted() || SoClassOf(ship) != kShipClass) continue;
      TBaseRenderUnit* unit = UnitOf(ship);
      if (unit && GetCenterRange(unit, ownUnit) < kFriendRange && IsFriend(ship) && !SameModel(ship)) return;
    }
  }
  suicide_ = true;
  QueueSequence("nt_", "supportSuicide");
}

void TGameObjectRegenAIModel::searshBestEnemyFunc(TEngineObject*, TEngineObject*) {
  TBaseGameObject* ship = getObj();
  auto* player = dynamic_cast<TGameObject*>(PlayerObj ? PlayerObj->getPShip() : nullptr);
  TEngineObject* anchor = CurAnchor()->getValue();
  // The player comes first, but just while no ship targets it, it is no farther from this ship
  // than the anchor is, and the own fraction's attitude to it is below 50. With the anchor 3000
  // away, such a player at 2500 is taken and one at 3500 is left to the steps below.
  if (player && !player->IsDeleted() && player != ship && anchor && TargetedCount(player) == 0) {
    TBaseRenderUnit* anchorUnit = UnitOf(anchor);
    if (!anchorUnit) return;
    TBaseRenderUnit* own = UnitOf(ship);
    TBaseRenderUnit* playerUnit = player->GetBRU();
    if (own && playerUnit && GetCenterRange(playerUnit, own) <= GetCenterRange(anchorUnit, own) &&
        AiAttitude(FractionOf(ship), player->Fraction()->getValue()) < 50.0f) {
      CurAttackTarget()->setValue(player);
      CurEnemy()->setValue(player);
      return;
    }
  }
  // The links are tried in this order and emptied once taken, so each stored target is used a
  // single time.
  for (TGameObjectFreeLink* link : {HelpEnemy(), AssistEnemy(), AttackEnemy()}) {
    if (TEngineObject* target = link->getValue()) {
      CurAttackTarget()->setValue(target);
      CurEnemy()->setValue(target);
      link->setValue(nullptr);
      return;
    }
  }
  // A null result clears both links.
  TBaseGameObject* best = Enemies()->getBestEnemy();
  CurAttackTarget()->setValue(best);
  CurEnemy()->setValue(best);
}

// A ship without a model name ignores the lock. One set on suicide still fires the antirocket
// event but does not flee. The rocket stays in its link just while the escape sequence is being
// queued.
void TGameObjectRegenAIModel::onRocketLockFunc(TEngineObject*, TEngineObject* eventData) {
  TBaseGameObject* ship = getObj();
  if (AiModelName(ship).empty()) return;
  if (auto* scene = dynamic_cast<TBaseGameSceneObject*>(ship)) FireEvent(scene->Events(), "onShipDropAntirocket");
  CurAttackRocket()->setValue(eventData);
  if (!suicide_) QueueSequence("runR_", "supportRunFromRocket");
  CurAttackRocket()->setValue(nullptr);
}

void TGameObjectRegenAIModel::onDamagedFunc(TEngineObject*, TEngineObject*) {
  FireEvent(this, "enableFluctuationMove");
}

void TGameObjectRegenAIModel::onImLooserFunc(TEngineObject*, TEngineObject*) {}

// --- the core model ---

TGameObjectCoreAIModel::TGameObjectCoreAIModel() { Build(); }
TGameObjectCoreAIModel::TGameObjectCoreAIModel(const std::string& name, TBaseGameObject* parent)
    : TGameObjectRegenAIModel(name, parent) {
  Build();
}

void TGameObjectCoreAIModel::Build() {
  healingSession_ = new TGameEvent("healingSession", this);
  // healingSessionFunc is virtual, so this binding also reaches an override in a derived class.
  healingSession_->SetEventMethod<&TGameObjectCoreAIModel::healingSessionFunc>(this);
  // Read by address: scripts may not delete it.
  healingSession_->SetHeldByCode();
}

// Dropping the records together with the flag lets the next healing session strengthen friends
// afresh.
void TGameObjectCoreAIModel::onInitFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  TGameObjectRegenAIModel::onInitFunc(eventObj, eventData);
  strengthened_ = false;
  strengthenedShips_.clear();
}

void TGameObjectCoreAIModel::onScanFunc(TEngineObject*, TEngineObject*) { ScanFor("newCoreSupportMove"); }

template <class F>
void TGameObjectCoreAIModel::ForEachFriendAround(F&& f) {
  TBaseGameObject* own = getObj();
  TBaseRenderUnit* ownUnit = UnitOf(own);
  if (!ownUnit || !GameObjectsList) return;
  // Indexed: the repairs may run script code that changes the list.
  const auto& objects = static_cast<TBaseGameObject*>(GameObjectsList)->Children();
  for (size_t i = 0; i < objects.size(); ++i) {
    // Wider than the ally search: ships of the same model and of other SOClass values are included
    // too.
    auto* ship = dynamic_cast<TGameObject*>(objects[i]);
    if (!ship || ship == own || ship->IsDeleted()) continue;
    TBaseRenderUnit* unit = ship->GetBRU();
    if (unit && GetCenterRange(unit, ownUnit) < kFriendRange && IsFriend(ship)) f(ship);
  }
}

void TGameObjectCoreAIModel::healingSessionFunc(TEngineObject*, TEngineObject*) {
  ForEachFriendAround([this](TGameObject* ship) {
    if (!strengthened_) {
      Strengthening record;
      record.shipId = ship->ObjectId();
      for (int k = 0; k < 2; ++k) {
        TGameObjectParam* p = ParamOf(ship, kFactorNames[k]);
        if (!p) continue;
        // The maximum first: the current value is clamped to it.
        record.before[2 * k] = p->Max()->value();
        record.before[2 * k + 1] = p->Cur()->value();
        p->Max()->setValue(p->Max()->value() * kStrength);
        p->Cur()->setValue(p->Cur()->value() * kStrength);
        // Read back instead of computed, since the parameter may have clamped it; shutdown
        // compares with exactly this value.
        record.after[2 * k] = p->Max()->value();
        record.after[2 * k + 1] = p->Cur()->value();
      }
      strengthenedShips_.push_back(record);
    }
    Blast(ship, 50, -100, -100, -100);
  });
  // Set after the whole pass, so each friend met in the first session is strengthened and later
  // sessions only repair.
  strengthened_ = true;
}

void TGameObjectCoreAIModel::onShutdownFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  if (strengthened_) {
    ForEachFriendAround([this](TGameObject* ship) {
      const uint32_t id = ship->ObjectId();
      // Matched by id, as no pointer to a ship is kept between the session and the shutdown.
      for (auto it = strengthenedShips_.begin(); it != strengthenedShips_.end(); ++it) {
        if (it->shipId != id) continue;
        for (int k = 0; k < 2; ++k) {
          TGameObjectParam* p = ParamOf(ship, kFactorNames[k]);
          if (!p) continue;
          // The current value first: it is clamped to the maximum.
          const float cur = p->Cur()->value(), max = p->Max()->value();
          // A current value raised from 50 to 60 goes back to exactly 50 if it still reads 60; if
          // something has since made it 90, it becomes 90 / 1.2 = 75, which keeps the other change
          // in proportion.
          p->Cur()->setValue(cur == it->after[2 * k + 1] ? it->before[2 * k + 1] : cur / kStrength);
          p->Max()->setValue(max == it->after[2 * k] ? it->before[2 * k] : max / kStrength);
        }
        // Erasing invalidates the iterator, so the search has to end here.
        strengthenedShips_.erase(it);
        break;
      }
    });
  }
  TGameObjectRegenAIModel::onShutdownFunc(eventObj, eventData);
}
