#pragma once
// The ship's weapon and item slots ("slots"). Firing is the guns' own; until they come a
// slot list holds its entries and starts and stops nothing.
#include <string>

#include "game/BaseGameObject.h"

class TEngineObject;

class TSlots : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TSlots)
 public:
  TSlots() = default;
  TSlots(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {}
  // Every weapon of the group starts (stops) firing; `data` is the shot's event data.
  virtual void StartFireGroup(int group, TEngineObject* data);
  virtual void StopFireGroup(int group);
};
