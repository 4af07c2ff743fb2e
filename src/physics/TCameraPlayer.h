#pragma once
// "cameraPlayer": the list of recorded camera tracks.
#include "game/BaseGameObject.h"

class TCameraPlayer : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TCameraPlayer)
 public:
  TCameraPlayer() = default;
  TCameraPlayer(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {}
};
