#pragma once
// Effects that act on game objects, and the lists that hold them.
#include <string>

#include "game/BaseGameObject.h"

// The "effects" list of every scene object.
class TGameObjectEffectList : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameObjectEffectList)
 public:
  TGameObjectEffectList() = default;
  TGameObjectEffectList(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {}
};
