#pragma once
// Equipment a ship carries: an item lives in "items" and is held by a link in a slot or in a
// cargo list. Mounting, enabling and use are the player's part of the game; here an item
// has its parameters and its events, so the AI can pick weapons from what a ship carries.
#include <string>

#include "game/GameParams.h"
#include "game/SceneObjects.h"

class TGameObjectStringParam;
class TGameObjectIntParam;
class TGameObjectSubParam;
class TGameObjectParam;
class TGameObjectLink;
class TGameEvent;
class TSlots;
class TGameItemLink;

class TGameItem : public TBaseGameSceneObject {
  GAME_OBJECT_CLASS(TGameItem)
 public:
  TGameItem();
  TGameItem(const std::string& name, TBaseGameObject* parent);

  // Handlers of the item's events, in slot order after the scene object's.
  virtual void onStartUseFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onEndUseFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onInSlotFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onOutSlotFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onEnableFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onDisableFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onUseFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onLoadItemFunc(TEngineObject* eventObj, TEngineObject* eventData);

  // The link that holds the item (in a slot or a cargo list), or none.
  TGameItemLink* LinkPointer() const { return link_; }

  TGameObjectStringParam* NameText() const { return name_; }
  TGameObjectStringParam* Description() const { return description_; }
  TGameObjectStringParam* MasterDes() const { return masterDes_; }
  TGameObjectStringParam* Mesh() const { return mesh_; }
  TGameObjectStringParam* ItemMesh() const { return itemMesh_; }
  TGameObjectIntParam* Class() const { return class_; }
  TGameObjectIntParam* WeaponType() const { return weaponType_; }
  TGameObjectIntParam* BulletType() const { return bulletType_; }
  TGameObjectStringParam* Group() const { return group_; }
  TGameObjectIntParam* FunctionalType() const { return functionalType_; }
  TGameObjectParam* Durability() const { return durability_; }
  TGameObjectParam* Quanity() const { return quanity_; }
  TGameObjectIntParam* Status() const { return status_; }
  TGameObjectIntParam* Used() const { return used_; }
  TSlots* Slots() const { return slots_; }
  TGameObjectParam* Reloading() const { return reloading_; }
  TGameObjectParam* Charge() const { return charge_; }
  TGameObjectLink* ParentShip() const { return parentShip_; }
  TGameEvent* OnInSlot() const { return onInSlot_; }
  TGameEvent* OnOutSlot() const { return onOutSlot_; }
  TGameEvent* OnEnable() const { return onEnable_; }
  TGameEvent* OnDisable() const { return onDisable_; }
  TGameEvent* OnUse() const { return onUse_; }
  TGameEvent* OnStartUse() const { return onStartUse_; }
  TGameEvent* OnEndUse() const { return onEndUse_; }
  TGameEvent* OnLoadItem() const { return onLoadItem_; }
  TGameObjectSubParam* Range() const { return range_; }
  TGameObjectSubParam* MinRange() const { return minRange_; }
  TGameObjectSubParam* EnergyTake() const { return energyTake_; }
  TGameObjectSubParam* Mass() const { return mass_; }

 protected:
  TGameItemLink* link_ = nullptr;

 private:
  void Build();

  TGameObjectStringParam* name_ = nullptr;
  TGameObjectStringParam* description_ = nullptr;
  TGameObjectStringParam* masterDes_ = nullptr;
  TGameObjectStringParam* mesh_ = nullptr;
  TGameObjectStringParam* itemMesh_ = nullptr;
  TGameObjectIntParam* class_ = nullptr;
  TGameObjectIntParam* weaponType_ = nullptr;
  TGameObjectIntParam* bulletType_ = nullptr;
  TGameObjectStringParam* group_ = nullptr;
  TGameObjectIntParam* functionalType_ = nullptr;
  TGameObjectParam* durability_ = nullptr;
  TGameObjectParam* quanity_ = nullptr;
  TGameObjectIntParam* status_ = nullptr;
  TGameObjectIntParam* used_ = nullptr;
  TSlots* slots_ = nullptr;
  TGameObjectParam* reloading_ = nullptr;
  TGameObjectParam* charge_ = nullptr;
  TGameObjectLink* parentShip_ = nullptr;
  TGameEvent* onInSlot_ = nullptr;
  TGameEvent* onOutSlot_ = nullptr;
  TGameEvent* onEnable_ = nullptr;
  TGameEvent* onDisable_ = nullptr;
  TGameEvent* onUse_ = nullptr;
  TGameEvent* onStartUse_ = nullptr;
  TGameEvent* onEndUse_ = nullptr;
  TGameEvent* onLoadItem_ = nullptr;
  TGameObjectSubParam* range_ = nullptr;
  TGameObjectSubParam* minRange_ = nullptr;
  TGameObjectSubParam* energyTake_ = nullptr;
  TGameObjectSubParam* mass_ = nullptr;
};

// A link to an item by name in "items": the "item" of every slot and the entries of cargo.
class TGameItemLink : public TGameObjectDelayedLinkParam {
  GAME_OBJECT_CLASS(TGameItemLink)
 public:
  TGameItemLink();
  TGameItemLink(const std::string& name, TBaseGameObject* parent);
  virtual void onCreatedFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onUpdateFunc(TEngineObject* eventObj, TEngineObject* eventData);
  TGameItem* Item() const;
  TGameEventList* Events() const { return events_; }
  TonCreated* OnCreated() const { return onCreated_; }
  TGameEvent* OnUpdate() const { return onUpdate_; }

 private:
  void Build();
  TGameEventList* events_ = nullptr;
  TonCreated* onCreated_ = nullptr;
  TGameEvent* onUpdate_ = nullptr;
};
