#pragma once
// "gameSystem": the game-system object of the scripts.
#include "game/BaseGameObject.h"

class TGameSystem : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameSystem)
 public:
  TGameSystem() = default;
  TGameSystem(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {}
};
