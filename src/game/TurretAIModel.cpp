/*
 * Runs a turret as a loop of choosing, aiming and firing. The init handler switches the tick on
 * and the shutdown handler switches it off; in between, a tick keeps or replaces bestEnemy_ and
 * gives its unit to the turret together with a callback. The tick itself does not shoot: the
 * turret calls back once it is aimed, and Fire then reads bestEnemy_ again, so that link joins the
 * two halves. The item and the gun are found through the parents at each use and not kept.
 */
#include "game/TurretAIModel.h"

#include "core/ClassManager.h"
#include "core/EngineError.h"
#include "game/GameEvents.h"
#include "game/GameLists.h"
#include "game/GameObject.h"
#include "game/GlobalObjects.h"
#include "game/Item.h"
#include "game/ObjectEffects.h"
#include "mission/IniTable.h"
#include "scene/TurretClass.h"

namespace {
TClassRegistration<TGameObjectTurretAIModel, TBaseGameObject> regTurretAI("TGameObjectTurretAIModel");
}

TGameObjectTurretAIModel::TGameObjectTurretAIModel() { Build(); }
TGameObjectTurretAIModel::TGameObjectTurretAIModel(const std::string& name, TBaseGameObject* parent)
    : TGameObjectBaseAIModel(name, parent) {
  Build();
}

void TGameObjectTurretAIModel::Build() {
  prevBestEnemy_ = new TGameObjectFreeLink("prevBestEnemy", this);
  bestEnemy_ = new TGameObjectFreeLink("bestEnemy", this);
  onTick_ = new TonTick("onTick", this);
  onTick_->SetEventObj(this);
  onTick_->SetEventMethod<&TGameObjectTurretAIModel::onTickFunc>(this);
  for (TBaseGameObject* c : Children())
    if (c) c->SetHeldByCode();
}

// A turret joins the ticked list only while its model runs.
void TGameObjectTurretAIModel::onInitFunc(TEngineObject*, TEngineObject*) { onTick_->Activate(); }
void TGameObjectTurretAIModel::onShutdownFunc(TEngineObject*, TEngineObject*) { onTick_->Deactivate(); }

namespace {
constexpr int32_t kShipClass = 2;

TBaseRenderUnit* UnitOf(TEngineObject* obj) {
  auto* scene = dynamic_cast<TBaseGameSceneObject*>(obj);
  return scene ? scene->GetBRU() : nullptr;
}

TBaseGameObject* FractionOf(TBaseGameObject* obj) {
  auto* ship = dynamic_cast<TGameObject*>(obj);
  return ship ? ship->Fraction()->getValue() : nullptr;
}

bool IsInvisible(TBaseGameObject* obj) {
  auto* ship = dynamic_cast<TGameObject*>(obj);
  return ship && ship->Invisible()->IsInvisible() == 1;
}

// Called by the turret when it has turned onto its target; the model is looked up by the
// turret, so one that has ended is never called.
void OnAimed(TIdentified* owner, void*) {
  if (auto* model = dynamic_cast<TGameObjectTurretAIModel*>(owner); model && !model->IsDeleted()) model->Fire();
}
}  // namespace

// Climbs from the gun effect to the nearest item above it, so other nodes may stand between them.
// Null when the model hangs under no item, which callers have to check.
TGameItem* TGameObjectTurretAIModel::TurretItem() const {
  for (TBaseGameObject* p = Parent(); p; p = p->Parent())
    if (auto* item = dynamic_cast<TGameItem*>(p)) return item;
  return nullptr;
}

TBaseGameObject* TGameObjectTurretAIModel::getObj() {
  TGameItem* item = TurretItem();
  return item ? item->ParentShip()->getValue() : nullptr;
}

float TGameObjectTurretAIModel::getRangeToObj(TBaseGameObject* object) {
  TBaseRenderUnit* theirs = UnitOf(object);
  // The base check reports an object without a unit.
  if (!theirs) return TGameObjectBaseAIModel::getRangeToObj(object);
  TGameItem* item = TurretItem();
  TBaseRenderUnit* own = item ? item->GetBRU() : nullptr;
  if (!own) {
    EngineError("TGameObjectTurretAIModel.getRangeToObj error: " + GetFullName() + " _main.hex=nil", "mhl");
    return TGameObjectBaseAIModel::getRangeToObj(object);
  }
  return float(GetHexRange(own, theirs));
}

// The range is written before the distance, attitude and aiming tests, so it means something to a
// caller only when the result is true.
bool TGameObjectTurretAIModel::Candidate(TBaseGameObject* ownFraction, TBaseGameObject* object, TurretClass* turret,
                                         float limit, float& range) {
  TBaseRenderUnit* unit = UnitOf(object);
  if (!unit || object->IsDeleted() || IsInvisible(object)) return false;
  // The cheap tests first: the turret's limits are the dearest.
  range = float(GetHexRange(turret, unit));
  if (range > limit) return false;
  // Attitude has to be strictly below 50: 49.9 counts as hostile, 50 does not. The negated form
  // also turns down a value that is not a number.
  if (!(AiAttitude(ownFraction, FractionOf(object)) < 50.0f)) return false;
  return IsTurretTurget(turret, unit);
}

void TGameObjectTurretAIModel::ChooseTarget(TGameItem*, TurretClass* turret) {
  TBaseGameObject* ship = getObj();
  auto* gun = GunEffect();
  auto* maxRange = dynamic_cast<TGameObjectSubParam*>(gun ? gun->findChild("maxRange") : nullptr);
  // A gun without maxRange gets a limit of 0, which leaves out every unit farther than that.
  float limit = maxRange ? maxRange->value() : 0.0f;
  if (auto* current = dynamic_cast<TBaseGameObject*>(bestEnemy_->getValue())) {
    float range = 0;
    // A target that still qualifies is kept even when another ship has come nearer; the search
    // below runs only after it is lost.
    if (Candidate(FractionOf(ship), current, turret, limit, range)) return;
  }
  bestEnemy_->setValue(nullptr);
  if (!TargetedObjects) return;
  TBaseGameObject* ownFraction = FractionOf(ship);
  // Indexed: the list may change under script code.
  const auto& entries = TargetedObjects->Children();
  for (size_t i = 0; i < entries.size(); ++i) {
    auto* entry = dynamic_cast<TGameEvent*>(entries[i]);
    auto* other = dynamic_cast<TGameObject*>(entry ? entry->GetEventObj() : nullptr);
    if (!other || other == ship || other->SOClass()->value() != kShipClass) continue;
    // The nearest wins; of equal ones the later entry.
    float d = 0;
    if (!Candidate(ownFraction, other, turret, limit, d)) continue;
    bestEnemy_->setValue(other);
    // Each hit narrows the limit to its own distance. With a maxRange of 500 and ships at 300, 400
    // and 120, the first sets 300, the second fails as 400 > 300, and the third wins with 120.
    limit = d;
  }
}

void TGameObjectTurretAIModel::onTickFunc(TEngineObject*, TEngineObject*) {
  TGameItem* item = TurretItem();
  auto* turret = dynamic_cast<TurretClass*>(item ? item->GetBRU() : nullptr);
  if (!turret || item->Status()->value() != 1) return;
  // With turrets switched off the choice is skipped but the link is left as it is, so a target
  // chosen earlier is still aimed at.
  if (IniParamInt(IniKey::turretsEnabled) == 1) ChooseTarget(item, turret);
  prevBestEnemy_->setValue(bestEnemy_->getValue());
  if (TBaseRenderUnit* target = UnitOf(bestEnemy_->getValue()))
    turret->SetTarget(target, TurretTargetCallback{&OnAimed, this, nullptr});
}

void TGameObjectTurretAIModel::Fire() {
  TGameItem* item = TurretItem();
  if (!item || !getObj()) return;
  // The checks all come before the start event, so a use that is started here also reaches its end
  // event.
  auto* gun = dynamic_cast<TGameObjectEffect*>(GunEffect());
  if (!gun) return;
  item->OnStartUse()->Event();
  auto* target = dynamic_cast<TGameObjectFreeLink*>(gun->findChild("curTarget"));
  if (target) target->setValue(bestEnemy_->getValue());
  gun->OnEnable()->Event();
  // The gun's own tick shoots: it names the barrel the shot leaves from and spends the
  // charge and the reload, which the shot event alone would skip.
  gun->OnTick()->Event();
  if (target) target->setValue(nullptr);
  gun->OnDisable()->Event();
  item->OnEndUse()->Event();
}
