#pragma once
// "scene": the subsystems (TGameSubsystem, what scripts create here by default) and their
// locations.
#include "game/BaseGameObject.h"

class TGameScene : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameScene)
 public:
  TGameScene();
  TGameScene(const std::string& name, TBaseGameObject* parent);
};
