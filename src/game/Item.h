#pragma once
// Equipment a ship carries: an item lives in "items" and is held by a link in a slot or in a
// cargo list. Linking it into a slot mounts it: it gets a render unit built from its gun
// model, hung under the slot's helper, and takes its energy and mass from the ship; it is
// then enabled (its effects tick) and can be used (its effects act on a target).
#include <cstdint>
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
class TGameObjectFreeLink;
class TBaseRenderUnit;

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

  // The scene object's creation, then the mesh check.
  void onCreatedFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  // Clears the link that holds it (so a mounted item is first taken out), kills its
  // render units, then goes the scene object's way.
  void Delete() override;

  // An empty "mesh" is reported (fatal); false then.
  bool werifyMesh();
  // A render unit of the registered class ("CannonClass", "TurretClass" or "WingClass")
  // loaded from the gun model "mesh"; nullptr after a reported failure. Not attached.
  virtual TBaseRenderUnit* createBru(const std::string& className);
  // The item and every item in its own slots get the ship (nullptr: none).
  virtual void setParentShip(TBaseGameObject* ship);
  // The item is now held by `link` (nullptr: by none): taken out of the slot that held it,
  // mounted when the new link sits in a slot.
  virtual void setLinkPointer(TGameItemLink* link);
  // The "type" of the gun model "mesh" in the Lua table gunmodel; "" without one.
  std::string GunModelType() const;

  // The link that holds the item (in a slot or a cargo list), or none.
  TGameItemLink* LinkPointer() const;
  // The second barrel's unit link, created on demand; nullptr until then.
  TGameObjectFreeLink* Hex2() const;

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
  // The ship whose counter "functionalType" names ("repairedCount", "coolingCount"), moved
  // by `delta`.
  void MoveUseCounter(int delta);
  // Gives the ship the mount took from back what it took.
  void GiveBackMountTake();

  // The link by identifier, so a link freed elsewhere is never reached through link_.
  uint32_t linkId_ = 0;
  // What the last mount took from its ship's "power" and added to its "capacity", and
  // that ship's identifier (0: nothing to give back).
  uint32_t takenFromShip_ = 0;
  float takenPower_ = 0;
  float addedCapacity_ = 0;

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
  // A change of target fires "onUpdate" (old target as event object, new one as event
  // data) before the value is set.
  void setValue(TBaseGameObject* obj) override;
  // The value emptied without "onUpdate" (the item has already left the link).
  void ClearQuietly();
  // The item it holds leaves it first.
  void Delete() override;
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
