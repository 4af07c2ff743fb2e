#pragma once
// The weapon and item slots ("slots") of a ship or of an item: each mounts one item at a
// helper of its owner's model. The list starts and ends the use of the items it holds.
#include <string>

#include "game/BaseGameObject.h"

class TEngineObject;
class TGameEventList;
class TonCreated;
class TonDestroyed;
class TGameObjectStringParam;
class TGameObjectIntParam;
class TGameObjectFreeLink;
class TGameItemLink;

// A mounting point for one item, at a helper of its owner's model. It is registered (a slot
// render unit made at the helper) when its first item is linked in, or again at creation
// when it was restored registered.
class TGameSlot : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameSlot)
 public:
  TGameSlot();
  TGameSlot(const std::string& name, TBaseGameObject* parent);
  virtual void onCreatedFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onDestroyedFunc(TEngineObject* eventObj, TEngineObject* eventData);
  // Makes the slot unit at "helper" (and at "helper2" when the slot has one) under the
  // owner's render unit; an item owner is asked to build its unit first. A helper the
  // model lacks is reported (fatal).
  virtual void AttachToHelper();
  // The object whose slot list holds the slot, or nullptr.
  TBaseGameObject* Owner() const;
  // The second helper's slot unit link; nullptr while the slot has none.
  TGameObjectFreeLink* HelperHex2() const;
  TGameEventList* Events() const { return events_; }
  TGameObjectStringParam* Helper() const { return helper_; }
  TGameObjectFreeLink* HelperHex() const { return helperHex_; }
  TGameObjectStringParam* Class() const { return class_; }
  TGameObjectStringParam* State() const { return state_; }
  TGameObjectIntParam* ItemType() const { return itemType_; }
  TGameObjectIntParam* WeaponType() const { return weaponType_; }
  TGameItemLink* Item() const { return item_; }
  TGameObjectStringParam* Mesh() const { return mesh_; }

 private:
  void Build();
  TGameEventList* events_ = nullptr;
  TonCreated* onCreated_ = nullptr;
  TonDestroyed* onDestroyed_ = nullptr;
  TGameObjectStringParam* helper_ = nullptr;
  TGameObjectFreeLink* helperHex_ = nullptr;
  TGameObjectStringParam* class_ = nullptr;
  TGameObjectStringParam* state_ = nullptr;
  TGameObjectIntParam* itemType_ = nullptr;
  TGameObjectIntParam* weaponType_ = nullptr;
  TGameItemLink* item_ = nullptr;
  TGameObjectStringParam* mesh_ = nullptr;
};

class TSlots : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TSlots)
 public:
  TSlots();
  TSlots(const std::string& name, TBaseGameObject* parent);
  // Every weapon of the group starts (stops) firing; `data` is the shot's event data.
  virtual void StartFireGroup(int group, TEngineObject* data);
  virtual void StopFireGroup(int group);
  // Every enabled item of the class in the list (and in the slots of enabled items)
  // starts its use with `data`; a disabled item and all inside it are passed over.
  virtual void StartUseByClass(int itemClass, TEngineObject* data);
  // Every item of the class ends its use, enabled or not, down through its own slots.
  virtual void EndUseByClass(int itemClass, TEngineObject* data);
};
