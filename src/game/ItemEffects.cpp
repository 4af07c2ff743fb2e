/*
 * Changes a ship's parameters while an item's effect is enabled, and destroys rockets and mines
 * around a centre object. The regenerator and the modifier climb from the effect to its item and
 * on to the ship, change entries of the ship's "param" table and record what they added together
 * with the ship's identifier. Disabling reads that record back, subtracts it and clears it, so
 * enabling and disabling must come in pairs; the Enabled() guards see to that. The magnet keeps no
 * such record: it scans the global object list on its tick.
 */
#include "game/ItemEffects.h"

#include "core/ClassManager.h"
#include "core/EngineError.h"
#include "core/ObjectIds.h"
#include "game/GameEvents.h"
#include "game/GameLists.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"
#include "game/Item.h"
#include "game/SceneObjects.h"
#include "scene/BaseRenderUnit.h"

namespace {
TClassRegistration<TRegeneratorEffect, TBaseGameObject> regRegenerator("TRegeneratorEffect");
TClassRegistration<TModificatorEffect, TBaseGameObject> regModificator("TModificatorEffect");
TClassRegistration<TMagnitEffect, TBaseGameObject> regMagnit("TMagnitEffect");

constexpr int32_t kRocketClass = 3;
constexpr int32_t kMineClass = 14;

// Gives nullptr when the ship, its "param" table or the entry is missing, or when the entry is of
// another class; callers then skip that parameter.
TGameObjectParam* ShipParam(TBaseGameObject* ship, const std::string& name) {
  TBaseGameObject* params = ship ? ship->findChild("param") : nullptr;
  return params ? dynamic_cast<TGameObjectParam*>(params->findChild(name)) : nullptr;
}

TBaseGameObject* ItemShip(TGameItem* item) { return item ? item->ParentShip()->getValue() : nullptr; }

// The ship an effect changed, if it still lives.
TBaseGameObject* LiveShip(uint32_t id) { return id ? FindById<TBaseGameObject>(id) : nullptr; }

// Adds `by` to the value and says how much of it went in after the value's own clamps.
float AddClamped(TGameObjectSubParam* value, float by) {
  // The value is read back after setting: if it stands at 90 and is limited to 100, adding 30
  // returns 10, and only 10 is later taken away.
  const float before = value->value();
  value->setValue(before + by);
  return value->value() - before;
}

// The regeneration rates, in the order the effect keeps them: the three repair rates add,
// the temperature rate is lowered.
constexpr const char* kRegenTargets[4] = {"durability", "armor", "shield", "temperature"};
// Shares its index with kRegenTargets, the local rates arrays and applied_, so all four must keep
// the same order.
constexpr float kRegenSign[4] = {1, 1, 1, -1};
}  // namespace

// The item is two levels up: the effect's parent is the list, and the list's parent is the item.
// An effect placed elsewhere gives nullptr.
TGameItem* OwningItem(TBaseGameObject* effect) {
  TBaseGameObject* list = effect ? effect->Parent() : nullptr;
  return dynamic_cast<TGameItem*>(list ? list->Parent() : nullptr);
}

// --- regenerator ---

TRegeneratorEffect::TRegeneratorEffect() { Build(); }
TRegeneratorEffect::TRegeneratorEffect(const std::string& name, TBaseGameObject* parent)
    : TGameObjectEffect(name, parent) {
  Build();
}

void TRegeneratorEffect::Build() {
  dpRegen_ = new TGameObjectSubParam("DPRegen", this);
  apRegen_ = new TGameObjectSubParam("APRegen", this);
  spRegen_ = new TGameObjectSubParam("SPRegen", this);
  temperatureDecrease_ = new TGameObjectSubParam("temperatureDecrease", this);
}

void TRegeneratorEffect::onEnableFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  if (Enabled()) return;
  TGameItem* item = OwningItem(this);
  TBaseGameObject* ship = ItemShip(item);
  if (item && item->Charge()->Cur()->value() > 0) {
    item->Charge()->OnTick()->Activate();
    // The rates are copied when added, so a later change of the effect's own values cannot upset
    // what GiveBack subtracts.
    const float rates[4] = {dpRegen_->value(), apRegen_->value(), spRegen_->value(), temperatureDecrease_->value()};
    if (ship) {
      for (int i = 0; i < 4; ++i) {
        TGameObjectParam* p = ShipParam(ship, kRegenTargets[i]);
        // A parameter the ship lacks is recorded as 0, so nothing is taken back for it. For
        // temperature the sign turns a rate of 5 into a speed change of -5.
        applied_[i] = p ? rates[i] : 0;
        if (p) p->Speed()->setValue(p->Speed()->value() + kRegenSign[i] * applied_[i]);
      }
      // An identifier is kept instead of a pointer, because the ship may be gone by the time the
      // effect is disabled.
      appliedShip_ = ship->ObjectId();
    }
  }
  TGameObjectEffect::onEnableFunc(eventObj, eventData);
}

void TRegeneratorEffect::GiveBack() {
  // Only what this enabling added, and only to the ship it went to: an enabling without
  // charge added nothing and takes nothing back.
  TBaseGameObject* ship = LiveShip(appliedShip_);
  // With the ship gone the loop only clears the record. Once cleared, a second call changes
  // nothing.
  for (int i = 0; i < 4; ++i) {
    TGameObjectParam* p = ship ? ShipParam(ship, kRegenTargets[i]) : nullptr;
    if (p) p->Speed()->setValue(p->Speed()->value() - kRegenSign[i] * applied_[i]);
    applied_[i] = 0;
  }
  appliedShip_ = 0;
}

void TRegeneratorEffect::onDisableFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  if (!Enabled()) return;
  if (TGameItem* item = OwningItem(this)) item->Charge()->OnTick()->Deactivate();
  GiveBack();
  TGameObjectEffect::onDisableFunc(eventObj, eventData);
}

void TRegeneratorEffect::onTickFunc(TEngineObject*, TEngineObject*) {
  if (!Enabled() || IsDeleted()) return;
  TGameItem* item = OwningItem(this);
  if (!item) return;
  // Written as a negation so that zero, a negative charge and NaN all end the use.
  if (!(item->Charge()->Cur()->value() > 0)) {
    // Ends the use of the whole item instead of disabling only this effect.
    item->OnEndUse()->Event();
    return;
  }
  TBaseGameObject* ship = ItemShip(item);
  const float rates[4] = {dpRegen_->value(), apRegen_->value(), spRegen_->value(), temperatureDecrease_->value()};
  // Counts the rates in use and those with nothing left to restore. With rates 5, 0, 3, 0, wanted
  // is 2 and the use ends when durability and shield are both at their maximum. With all rates
  // zero both counts are 0 and the use ends on this tick.
  int wanted = 0, done = 0;
  for (int i = 0; i < 4; ++i) {
    if (rates[i] == 0) continue;
    ++wanted;
    TGameObjectParam* p = ShipParam(ship, kRegenTargets[i]);
    // A missing parameter stays wanted and is never done, so in that case only a spent charge ends
    // the use here.
    if (!p) continue;
    const float cur = p->Cur()->value();
    // The first three are restored at their maximum, temperature at zero.
    if (i < 3 ? cur == p->Max()->value() : cur == 0) ++done;
  }
  if (wanted == done) item->OnEndUse()->Event();
}

// --- modifier ---

TModificatorEffect::TModificatorEffect() { Build(); }
TModificatorEffect::TModificatorEffect(const std::string& name, TBaseGameObject* parent)
    : TGameObjectEffect(name, parent) {
  Build();
}

void TModificatorEffect::Build() { param_ = new TGameObjectParams("param", this); }

void TModificatorEffect::onEnableFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  if (Enabled()) return;
  TBaseGameObject* ship = ItemShip(OwningItem(this));
  if (!ship) {
    EngineError("TModificatorEffect.onEnableFunc error: lpShip=nil " + GetFullName(), "mhl");
    // Leaves before the base handler, so nothing is recorded and the base enabling is not run.
    return;
  }
  applied_.clear();
  const std::vector<TBaseGameObject*>& entries = param_->Children();
  for (size_t i = 0; i < entries.size(); ++i) {
    auto* bonus = dynamic_cast<TGameObjectParam*>(entries[i]);
    TGameObjectParam* target = bonus ? ShipParam(ship, bonus->Name()) : nullptr;
    // Entries that are no parameters, or that have no namesake on the ship, are passed over and
    // leave no record.
    if (!target) continue;
    // "max" first, so that a raised "cur" fits under it; each records what went in.
    Applied a;
    a.name = bonus->Name();
    // With the ship at 100 of 100 and a bonus of 50 to both, this order gives 150 of 150; "cur"
    // first would be cut at 100 and recorded as 0.
    a.max = AddClamped(target->Max(), bonus->Max()->value());
    a.cur = AddClamped(target->Cur(), bonus->Cur()->value());
    a.speed = AddClamped(target->Speed(), bonus->Speed()->value());
    applied_.push_back(std::move(a));
  }
  appliedShip_ = ship->ObjectId();
  TGameObjectEffect::onEnableFunc(eventObj, eventData);
}

void TModificatorEffect::GiveBack() {
  TBaseGameObject* ship = LiveShip(appliedShip_);
  for (const Applied& a : applied_) {
    // Looked up again by name, so a parameter that has since left the ship's table is skipped.
    TGameObjectParam* target = ship ? ShipParam(ship, a.name) : nullptr;
    if (!target) continue;
    target->Max()->setValue(target->Max()->value() - a.max);
    target->Cur()->setValue(target->Cur()->value() - a.cur);
    target->Speed()->setValue(target->Speed()->value() - a.speed);
  }
  applied_.clear();
  appliedShip_ = 0;
}

void TModificatorEffect::onDisableFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  if (!Enabled()) return;
  GiveBack();
  TGameObjectEffect::onDisableFunc(eventObj, eventData);
}

void TModificatorEffect::onTickFunc(TEngineObject*, TEngineObject*) {
  if (IsDeleted()) return;
  // Sent on each tick whatever Enabled() says; a repeated enabling is stopped by the guard in
  // onEnableFunc, so bonuses do not pile up.
  if (TGameItem* item = OwningItem(this)) item->OnStartUse()->Event();
}

// --- magnet ---

TMagnitEffect::TMagnitEffect() { Build(); }
TMagnitEffect::TMagnitEffect(const std::string& name, TBaseGameObject* parent) : TGameObjectEffect(name, parent) {
  Build();
}

void TMagnitEffect::Build() {
  splash_ = new TGameObjectSubParam("splash", this);
  damagingObject_ = new TGameObjectFreeLink("damagingObject", this);
}

HRESULT TMagnitEffect::QueryInterface(REFIID iid, void** out) {
  // The pointer must be that of the IGameMagnet part, because the receiver gets a bare void* and
  // can only cast it back to the interface it asked for.
  if (out && iid == IID_IGameMagnet) {
    *out = static_cast<IGameMagnet*>(this);
    return S_OK;
  }
  return TGameObjectEffect::QueryInterface(iid, out);
}

// Enabling overwrites the centre with its eventData, so a centre set here lasts only if it is set
// after enabling. Both setters write what the tick reads, so they act from the next tick.
void TMagnitEffect::SetCenter(TEngineObject* center) { damagingObject_->setValue(center); }
void TMagnitEffect::SetRadius(float radius) { splash_->setValue(radius); }

void TMagnitEffect::onEnableFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  TGameObjectEffect::onEnableFunc(eventObj, eventData);
  damagingObject_->setValue(eventData);
  OnTick()->Activate();
}

void TMagnitEffect::onTickFunc(TEngineObject*, TEngineObject*) {
  if (IsDeleted() || !GameObjectsList) return;
  auto* center = dynamic_cast<TBaseGameSceneObject*>(damagingObject_->getValue());
  TBaseRenderUnit* centerUnit = center ? center->GetBRU() : nullptr;
  // Without a centre that has a render unit there is nothing to measure from; the tick passes and
  // the next one tries again.
  if (!centerUnit) return;
  const float splash = splash_->value();
  // Destroying an object can add to "obj": walked by index, its length read each time.
  const std::vector<TBaseGameObject*>& objects = static_cast<TBaseGameObject*>(GameObjectsList)->Children();
  // A destruction handler may delete the magnet itself, hence the test on every step.
  for (size_t i = 0; i < objects.size() && !IsDeleted(); ++i) {
    auto* o = dynamic_cast<TBaseGameSceneObject*>(objects[i]);
    // The centre is spared, so a rocket or mine can be the centre without destroying itself.
    if (!o || o == center || o->IsDeleted()) continue;
    const int32_t cls = o->SOClass()->value();
    if (cls != kRocketClass && cls != kMineClass) continue;
    TBaseRenderUnit* unit = o->GetBRU();
    if (!unit) continue;
    // The edge counts as inside: with a splash of 30, a range of 30 is destroyed and 30.5 is not.
    if (float(GetHexRange(centerUnit, unit)) > splash) continue;
    o->OnDestroyed()->Event();
  }
}
