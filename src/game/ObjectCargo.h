#pragma once
// The ship's cargo hold ("cargo"): a list of item entries. Loading, unloading and the hold's
// capacity come with the items.
#include <string>

#include "game/BaseGameObject.h"

class TGameObjectCargo : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameObjectCargo)
 public:
  TGameObjectCargo();
  TGameObjectCargo(const std::string& name, TBaseGameObject* parent);
};
