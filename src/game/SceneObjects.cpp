/*
 * Builds the fixed set of child nodes each scene object carries, binds its three events to virtual
 * handlers, and takes the object through one life or, from a pool, several. A pooled life begins
 * in reinit, which arms "onCreated", and ends in Delete, which empties the nodes but keeps them.
 * The render unit in "hex" ties the rest together: SetBRUHex stores it, GetBRU casts it back,
 * Execute switches its rays and Delete kills it.
 */
#include "game/SceneObjects.h"

#include "game/GameEvents.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"
#include "game/ObjectEffects.h"
#include "core/EngineError.h"
#include "platform/win/text.h"
#include "scene/BaseRenderUnit.h"
#include "scene/GameOps.h"
#include "scene/RayOps.h"
#include "script/ScriptArgs.h"

#include <lua.hpp>

TBaseGameSceneObject::TBaseGameSceneObject() {
  Build();
  // A pooled object is created when it is handed out, not when the pool makes it.
  onCreated_->Deactivate();
}

TBaseGameSceneObject::TBaseGameSceneObject(const std::string& name, TBaseGameObject* parent)
    : TBaseGameObjectList(name, parent) {
  Build();
}

void TBaseGameSceneObject::Build() {
  svitch_ = new TBaseGameObjectList("svitch", this);
  hex_ = new TGameObjectFreeLink("hex", this);
  selectable_ = new TGameObjectIntParam("selectable", this);
  soClass_ = new TGameObjectIntParam("SOClass", this);
  radius_ = new TGameObjectSubParam("radius", this);
  events_ = new TGameEventList("events", this);
  onCreated_ = new TonCreated("onCreated", events_);
  // The bound handler is virtual, so a derived class changes the reaction by overriding it,
  // without binding the event again.
  onCreated_->SetEventMethod<&TBaseGameSceneObject::onCreatedFunc>(this);
  onDestroyed_ = new TGameEvent("onDestroyed", events_);
  onDestroyed_->SetEventMethod<&TBaseGameSceneObject::onDestroyedFunc>(this);
  onCollision_ = new tOnCollision("onCollision", events_);
  onCollision_->SetEventMethod<&TBaseGameSceneObject::onCollisionFunc>(this);
  effects_ = new TGameObjectEffectList("effects", this);
  spawner_ = new TGameObjectFreeLink("spawner", this);
  ph_ = new TGameObjectFreeLink("ph", this);
  location_ = new TGameObjectStringParam("location", this);
}

void TBaseGameSceneObject::onCreatedFunc(TEngineObject*, TEngineObject*) {}
void TBaseGameSceneObject::onDestroyedFunc(TEngineObject*, TEngineObject*) {}
void TBaseGameSceneObject::onCollisionFunc(TEngineObject*, TEngineObject*) {}

void TBaseGameSceneObject::SetBRUHex(TBaseRenderUnit* unit) {
  // "hex" subscribes to the unit, so the object forgets a unit that ends.
  if (unit) radius_->setValue(unit->GetRadius());
  // A null unit is accepted: it clears the link and leaves "radius" at its last value.
  hex_->setValue(unit);
}

int TBaseGameSceneObject::Execute(lua_State* L) {
  const std::string action = ArgText(L, 2);
  const std::string group = ArgText(L, 3);
  if (action != "onRayGroup" && action != "offRayGroup") {
    EngineError(W1251("TBaseGameSceneObject.Execute error:(") + GetFullName() + ") action- \"" + action +
                    W1251("\" не используется"),
                "mhl");
    return 0;
  }
  TBaseRenderUnit* unit = GetBRU();
  void* found = nullptr;
  // A unit that offers no ray controller, or an object not yet placed, is passed over without a
  // report.
  if (unit && unit->QueryInterface(IID_IGameRaysController, &found) == S_OK && found)
    static_cast<IGameRaysController*>(found)->EnableRay(group, action == "onRayGroup");
  return 0;
}

TBaseRenderUnit* TBaseGameSceneObject::GetBRU() const { return dynamic_cast<TBaseRenderUnit*>(hex_->getValue()); }

void TBaseGameSceneObject::reinit(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::reinit(name, parent);
  // The events are pointed back at this object before "onCreated" is armed, so the first event of
  // the new life already carries it.
  onCreated_->SetEventObj(this);
  onDestroyed_->SetEventObj(this);
  onCollision_->SetEventObj(this);
  onCreated_->Activate();
}

void TBaseGameSceneObject::Delete() {
  if (IsDeleted()) return;
  onCreated_->Deactivate();
  onDestroyed_->Deactivate();
  onCollision_->Deactivate();
  if (auto* unit = dynamic_cast<TBaseRenderUnit*>(hex_->getValue())) {
    unit->Kill();
    hex_->setValue(nullptr);
  }
  // By here the events are off and the render unit is gone, which both kinds of object need.
  if (!PoolSlot()) {
    TBaseGameObjectList::Delete();
    return;
  }
  // Back to the pool at the "deleted" tick with its children, set back for the next life.
  SetName("_" + GetFullName());
  setParent(nullptr);
  // Subscribers are told before the fields below are cleared, so "ph", "spawner" and "SOClass"
  // still hold this life's values at that moment.
  NotifyAllSubscribers(EM_GAME_OBJECT_DELETED, 0);
  if (DeletedObjects) DeletedObjects->addChild(this);
  SetDeleted(true);
  hex_->setValue(nullptr);
  spawner_->setValue(nullptr);
  ph_->setValue(nullptr);
  selectable_->setValue(0);
  soClass_->setValue(0);
  radius_->setValue(0.0f);
  location_->setValue("");
  // The two lists lose their contents but stay themselves, because svitch_ and effects_ must
  // remain valid for the next life.
  svitch_->DeleteChildren();
  effects_->DeleteChildren();
}
