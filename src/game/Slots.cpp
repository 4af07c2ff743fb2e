#include "game/Slots.h"

#include "core/ClassManager.h"
#include "game/GameEvents.h"
#include "game/GameParams.h"
#include "game/Item.h"

namespace {
TClassRegistration<TSlots, TBaseGameObject> regSlots("TSlots");
TClassRegistration<TGameSlot, TBaseGameObject> regSlot("TGameSlot");
}  // namespace

TGameSlot::TGameSlot() { Build(); }
TGameSlot::TGameSlot(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {
  Build();
}

void TGameSlot::Build() {
  events_ = new TGameEventList("events", this);
  onCreated_ = new TonCreated("onCreated", events_);
  onCreated_->SetEventMethod<&TGameSlot::onCreatedFunc>(this);
  onDestroyed_ = new TonDestroyed("onDestroyed", events_);
  onDestroyed_->SetEventMethod<&TGameSlot::onDestroyedFunc>(this);
  helper_ = new TGameObjectStringParam("helper", this);
  helperHex_ = new TGameObjectFreeLink("helperHex", this);
  class_ = new TGameObjectStringParam("class", this);
  state_ = new TGameObjectStringParam("state", this);
  itemType_ = new TGameObjectIntParam("itemType", this);
  weaponType_ = new TGameObjectIntParam("weaponType", this);
  item_ = new TGameItemLink("item", this);
  mesh_ = new TGameObjectStringParam("mesh", this);
}

void TGameSlot::onCreatedFunc(TEngineObject*, TEngineObject*) {}
void TGameSlot::onDestroyedFunc(TEngineObject*, TEngineObject*) {}

TSlots::TSlots() { SetDefaultChildClass(ClassManager().FindClassSoft("TGameSlot")); }
TSlots::TSlots(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {
  SetDefaultChildClass(ClassManager().FindClassSoft("TGameSlot"));
}

void TSlots::StartFireGroup(int, TEngineObject*) {}
void TSlots::StopFireGroup(int) {}
