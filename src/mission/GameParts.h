#pragma once
// "parts": the mission parts.
#include "game/BaseGameObject.h"

class TGamePartsList : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGamePartsList)
 public:
  TGamePartsList() = default;
  TGamePartsList(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {}
};
