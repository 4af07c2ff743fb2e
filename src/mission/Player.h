#pragma once
// "player": the player's ship, selection, mission state and profile actions.
#include <string>

#include "game/GameParams.h"

class TGameStatistics;

// 1 while the user flies the player ship; setting it hands the ship's physics to the user
// or back to the computer.
class TPlayerSelfShipControl : public TGameObjectIntParam {
  GAME_OBJECT_CLASS(TPlayerSelfShipControl)
 public:
  TPlayerSelfShipControl() = default;
  TPlayerSelfShipControl(const std::string& name, TBaseGameObject* parent) : TGameObjectIntParam(name, parent) {}
  void setValue(int32_t v) override;
};

class TPlayer : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TPlayer)
 public:
  TPlayer();
  TPlayer(const std::string& name, TBaseGameObject* parent);

  // Loads the profile named by ini.defPlayerProfile (start-up, after "new.cfg").
  void loadDefaultProfile();
  // Makes the profile current and loads its settings into "playerSettings"; a name that
  // is not a listed profile loads "default" instead.
  void loadProfile(const std::string& name);

  // The player ship, or nullptr.
  TBaseGameObject* getPShip() const;
  TBaseGameObject* getSelected() const;
  TGameObjectLink* Ship() const { return ship_; }
  TGameObjectLink* Selected() const { return selected_; }
  TPlayerSelfShipControl* SelfShipControl() const { return selfShipControl_; }
  TGameStatistics* Statistics() const { return statistics_; }

 private:
  void Build();
  TGameObjectLink* ship_ = nullptr;
  TGameObjectLink* selected_ = nullptr;
  TPlayerSelfShipControl* selfShipControl_ = nullptr;
  TGameStatistics* statistics_ = nullptr;
};
