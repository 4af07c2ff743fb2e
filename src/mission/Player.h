#pragma once
// "player": the player's ship, selection, mission state and profile actions.
#include <string>

#include "game/BaseGameObject.h"

class TPlayer : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TPlayer)
 public:
  TPlayer() = default;
  TPlayer(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {}

  // Loads the profile named by ini.defPlayerProfile (start-up, after "new.cfg").
  void loadDefaultProfile();
  // Makes the profile current and loads its settings into "playerSettings"; a name that
  // is not a listed profile loads "default" instead.
  void loadProfile(const std::string& name);
};
