#pragma once
// The ship's weapon and item slots ("slots"). Firing is the guns' own; until they come a
// slot list holds its entries and starts and stops nothing.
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

// A mounting point for one item, at a helper of its owner's model. Registering it on the
// helper and mounting come with the player's equipment; here it holds its entries.
class TGameSlot : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameSlot)
 public:
  TGameSlot();
  TGameSlot(const std::string& name, TBaseGameObject* parent);
  virtual void onCreatedFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onDestroyedFunc(TEngineObject* eventObj, TEngineObject* eventData);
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
};
