#pragma once
// "scene": the loaded subsystems and their locations.
#include "game/BaseGameObject.h"

class TGameScene : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameScene)
 public:
  TGameScene() = default;
  TGameScene(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {}
};
