#include "game/Item.h"

#include "core/ClassManager.h"
#include "game/GameEvents.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"
#include "game/Slots.h"

namespace {
TClassRegistration<TGameItem, TBaseGameObject> regItem("TGameItem");
TClassRegistration<TGameItemLink, TBaseGameObject> regItemLink("TGameItemLink");
}  // namespace

TGameItem::TGameItem() { Build(); }
TGameItem::TGameItem(const std::string& name, TBaseGameObject* parent) : TBaseGameSceneObject(name, parent) {
  Build();
}

void TGameItem::Build() {
  name_ = new TGameObjectStringParam("name", this);
  description_ = new TGameObjectStringParam("description", this);
  masterDes_ = new TGameObjectStringParam("master_des", this);
  mesh_ = new TGameObjectStringParam("mesh", this);
  itemMesh_ = new TGameObjectStringParam("itemmesh", this);
  class_ = new TGameObjectIntParam("class", this);
  weaponType_ = new TGameObjectIntParam("weaponType", this);
  bulletType_ = new TGameObjectIntParam("bulletType", this);
  group_ = new TGameObjectStringParam("group", this);
  functionalType_ = new TGameObjectIntParam("functionalType", this);
  durability_ = new TGameObjectParam("durability", this);
  quanity_ = new TGameObjectParam("quanity", this);
  status_ = new TGameObjectIntParam("status", this);
  used_ = new TGameObjectIntParam("used", this);
  slots_ = new TSlots("slots", this);
  reloading_ = new TGameObjectParam("reloading", this);
  reloading_->Speed()->setValue(1.0f);
  charge_ = new TGameObjectParam("charge", this);
  parentShip_ = new TGameObjectLink("parentShip", this);
  // The item's own events sit in the scene object's list, in this order.
  onInSlot_ = new TGameEvent("onInSlot", Events());
  onInSlot_->SetEventMethod<&TGameItem::onInSlotFunc>(this);
  onOutSlot_ = new TGameEvent("onOutSlot", Events());
  onOutSlot_->SetEventMethod<&TGameItem::onOutSlotFunc>(this);
  onEnable_ = new TGameEvent("onEnable", Events());
  onEnable_->SetEventMethod<&TGameItem::onEnableFunc>(this);
  onDisable_ = new TGameEvent("onDisable", Events());
  onDisable_->SetEventMethod<&TGameItem::onDisableFunc>(this);
  onUse_ = new TGameEvent("onUse", Events());
  onUse_->SetEventMethod<&TGameItem::onUseFunc>(this);
  onStartUse_ = new TGameEvent("onStartUse", Events());
  onStartUse_->SetEventMethod<&TGameItem::onStartUseFunc>(this);
  onEndUse_ = new TGameEvent("onEndUse", Events());
  onEndUse_->SetEventMethod<&TGameItem::onEndUseFunc>(this);
  onLoadItem_ = new TGameEvent("onLoadItem", this);
  onLoadItem_->SetEventMethod<&TGameItem::onLoadItemFunc>(this);
  range_ = new TGameObjectSubParam("range", this);
  minRange_ = new TGameObjectSubParam("minRange", this);
  minRange_->setValue(800);
  energyTake_ = new TGameObjectSubParam("energyTake", this);
  mass_ = new TGameObjectSubParam("mass", this);
  new TGameObjectSubParam("energyGive", this);
  new TGameObjectSubParam("capacityGive", this);
  new TGameObjectSubParam("cost", this);
  (new TGameObjectIntParam("isNew", this))->setValue(1);
  new TGameObjectIntParam("isNpcItem", this);
  new TGameObjectStringParam("shortName", this);
  new TGameObjectIntParam("custom", this);
  new TGameObjectIntParam("minRank", this);
  new TGameObjectStringParam("subgroup", this);
  new TGameObjectIntParam("index", this);
  for (const char* res : {"res1", "res2", "res3", "res4", "res5"}) new TGameObjectIntParam(res, this);
}

// Mounting, enabling and use come with the player's equipment; until then an item's events
// change nothing.
void TGameItem::onStartUseFunc(TEngineObject*, TEngineObject*) {}
void TGameItem::onEndUseFunc(TEngineObject*, TEngineObject*) {}
void TGameItem::onInSlotFunc(TEngineObject*, TEngineObject*) {}
void TGameItem::onOutSlotFunc(TEngineObject*, TEngineObject*) {}
void TGameItem::onEnableFunc(TEngineObject*, TEngineObject*) {}
void TGameItem::onDisableFunc(TEngineObject*, TEngineObject*) {}
void TGameItem::onUseFunc(TEngineObject*, TEngineObject*) {}
void TGameItem::onLoadItemFunc(TEngineObject*, TEngineObject*) {}

TGameItemLink::TGameItemLink() { Build(); }
TGameItemLink::TGameItemLink(const std::string& name, TBaseGameObject* parent)
    : TGameObjectDelayedLinkParam(name, parent) {
  Build();
}

void TGameItemLink::Build() {
  SetTable(ItemsList);
  events_ = new TGameEventList("events", this);
  onCreated_ = new TonCreated("onCreated", events_);
  onCreated_->SetEventMethod<&TGameItemLink::onCreatedFunc>(this);
  onUpdate_ = new TGameEvent("onUpdate", events_);
  onUpdate_->SetEventMethod<&TGameItemLink::onUpdateFunc>(this);
}

TGameItem* TGameItemLink::Item() const { return dynamic_cast<TGameItem*>(getValue()); }

void TGameItemLink::onCreatedFunc(TEngineObject*, TEngineObject*) {}
void TGameItemLink::onUpdateFunc(TEngineObject*, TEngineObject*) {}
