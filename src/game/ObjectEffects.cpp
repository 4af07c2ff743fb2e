#include "game/ObjectEffects.h"

#include <cmath>

#include "core/ClassManager.h"
#include "core/EngineError.h"
#include "game/GameEvents.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"
#include "scene/BaseRenderUnit.h"

namespace {
TClassRegistration<TGameObjectEffectList, TBaseGameObject> regEffectList("TGameObjectEffectList");
TClassRegistration<TGameObjectEffect, TBaseGameObject> regEffect("TGameObjectEffect");
TClassRegistration<TGameTimeEffect, TBaseGameObject> regTimeEffect("TGameTimeEffect");
TClassRegistration<TDamageEffect, TBaseGameObject> regDamageEffect("TDamageEffect");

// The event of that name in the object's "events", fired with the data; nothing when the
// object has no such event.
void FireObjectEvent(TBaseGameObject* object, const char* name, TEngineObject* data) {
  TBaseGameObject* events = object ? object->findChild("events") : nullptr;
  auto* event = dynamic_cast<TGameEvent*>(events ? events->findChild(name) : nullptr);
  if (!event) return;
  event->SetEventData(data);
  event->Event();
}
}  // namespace

TGameObjectEffect::TGameObjectEffect() { Build(); }
TGameObjectEffect::TGameObjectEffect(const std::string& name, TBaseGameObject* parent)
    : TBaseGameObjectList(name, parent) {
  Build();
}

void TGameObjectEffect::Build() {
  events_ = new TGameEventList("events", this);
  onEnable_ = new TGameEvent("onEnable", events_);
  onEnable_->SetEventMethod<&TGameObjectEffect::onEnableFunc>(this);
  onDisable_ = new TGameEvent("onDisable", events_);
  onDisable_->SetEventMethod<&TGameObjectEffect::onDisableFunc>(this);
  onTick_ = new TonTick("onTick", events_);
  onTick_->SetEventMethod<&TGameObjectEffect::onTickFunc>(this);
  initiator_ = new TGameObjectStringParam("initiator", this);
  initiatorLink_ = new TGameObjectFreeLink("initiatorLink", this);
  onCreated_ = new TonCreated("onCreated", events_);
  onCreated_->SetEventMethod<&TGameObjectEffect::onCreatedFunc>(this);
}

void TGameObjectEffect::Delete() {
  if (IsDeleted()) return;
  if (!PoolSlot()) {
    TBaseGameObjectList::Delete();
    return;
  }
  // Back to the pool at the "deleted" tick with its children, reset when handed out again.
  onTick_->Deactivate();
  onCreated_->Deactivate();
  SetName("_" + GetFullName());
  setParent(nullptr);
  NotifyAllSubscribers(EM_GAME_OBJECT_DELETED, 0);
  SetDeleted(true);
  if (DeletedObjects) DeletedObjects->addChild(this);
}

void TGameObjectEffect::reinit(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::reinit(name, parent);
  enabled_ = false;
  initiator_->setValue("");
  initiatorLink_->setValue(nullptr);
  for (TGameEvent* e : {onEnable_, onDisable_, static_cast<TGameEvent*>(onTick_), static_cast<TGameEvent*>(onCreated_)})
    e->SetEventObj(this);
  onCreated_->Activate();
}

void TGameObjectEffect::onCreatedFunc(TEngineObject*, TEngineObject*) {}
void TGameObjectEffect::onEnableFunc(TEngineObject*, TEngineObject*) { enabled_ = true; }
void TGameObjectEffect::onDisableFunc(TEngineObject*, TEngineObject*) { enabled_ = false; }
void TGameObjectEffect::onTickFunc(TEngineObject*, TEngineObject*) {}

TGameTimeEffect::TGameTimeEffect() { Build(); }
TGameTimeEffect::TGameTimeEffect(const std::string& name, TBaseGameObject* parent)
    : TGameObjectEffect(name, parent) {
  Build();
}

void TGameTimeEffect::Build() {
  onEndTime_ = new TGameEvent("onEndTime", Events());
  onEndTime_->SetEventMethod<&TGameTimeEffect::onEndTimeFunc>(this);
  funcLink_ = new TGameObjectFreeLink("funcLink", this);
  timeMax_ = new TGameObjectSubParam("timeMax", this);
  timeCur_ = new TGameObjectSubParam("timeCur", this);
}

void TGameTimeEffect::onEndTimeFunc(TEngineObject*, TEngineObject*) {}

TDamageEffect::TDamageEffect() { Build(); }
TDamageEffect::TDamageEffect(const std::string& name, TBaseGameObject* parent) : TGameObjectEffect(name, parent) {
  Build();
}

void TDamageEffect::Build() {
  splash_ = new TGameObjectSubParam("splash", this);
  time_ = new TGameObjectSubParam("time", this);
  damage_ = new TGameObjectSubParam("damage", this);
  shieldDamage_ = new TGameObjectSubParam("shieldDamage", this);
  armorDamage_ = new TGameObjectSubParam("armorDamage", this);
  speedDamage_ = new TGameObjectSubParam("speedDamage", this);
  temperatureEnemy_ = new TGameObjectSubParam("temperatureEnemy", this);
  temperatureSelf_ = new TGameObjectSubParam("temperatureSelf", this);
  damagingObject_ = new TGameObjectFreeLink("damagingObject", this);
  // A damage record acts once, when it is enabled; it never ticks by itself.
  OnTick()->Deactivate();
}

void TDamageEffect::reinit(const std::string& name, TBaseGameObject* parent) {
  TGameObjectEffect::reinit(name, parent);
  for (TGameObjectSubParam* v : {splash_, time_, damage_, shieldDamage_, armorDamage_, speedDamage_,
                                 temperatureEnemy_, temperatureSelf_})
    v->setValue(0);
  damagingObject_->setValue(nullptr);
  OnTick()->Deactivate();
}

void TDamageEffect::ApplyToShip(TBaseGameObject*) {}

void TDamageEffect::onEnableFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  TGameObjectEffect::onEnableFunc(eventObj, eventData);
  auto* hit = dynamic_cast<TBaseGameObject*>(eventData);
  damagingObject_->setValue(hit);
  if (!hit) {
    EngineError("w4575yfgtyfr", "mhl");
    return;
  }
  // The hit object hears of the record first, then the one who caused it.
  FireObjectEvent(hit, "onDamaged", this);
  FireObjectEvent(dynamic_cast<TBaseGameObject*>(InitiatorLink()->getValue()), "onDamage", this);
  // Applied once: the record goes (its values were read by the handlers above).
  Delete();
}

int32_t GetCenterRange(TBaseRenderUnit* a, TBaseRenderUnit* b) {
  if (!a || !b) return 0;
  const D3DVECTOR pa = a->GetPosition(), pb = b->GetPosition();
  const double dx = double(pa.x) - pb.x, dy = double(pa.y) - pb.y, dz = double(pa.z) - pb.z;
  return int32_t(std::trunc(std::sqrt(dx * dx + dy * dy + dz * dz)));
}

int32_t GetHexRange(TBaseRenderUnit* a, TBaseRenderUnit* b) {
  if (!a || !b) {
    EngineError("GetHexRange error: AV", "mhl");
    return 999999999;
  }
  const D3DVECTOR pa = a->GetPosition(), pb = b->GetPosition();
  const double dx = double(pa.x) - pb.x, dy = double(pa.y) - pb.y, dz = double(pa.z) - pb.z;
  const double gap = std::sqrt(dx * dx + dy * dy + dz * dz) - a->GetRadius() - b->GetRadius();
  return int32_t(std::trunc(gap));
}
