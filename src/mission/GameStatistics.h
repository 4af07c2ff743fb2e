#pragma once
// The player's "statistics": shots, hits and kills of the player ship for the summary at
// the end of a mission.
#include <string>

#include "game/GameParams.h"

class TGameStatistics : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameStatistics)
 public:
  TGameStatistics();
  TGameStatistics(const std::string& name, TBaseGameObject* parent);

  void IncShot();
  void IncDamageEnemy();
  void IncDamageFriend();
  void IncDestroyedEnemy();
  // One more kill of a ship of that name (entries "c_<id>" with "name" and "counter").
  void AddDestroyedEnemy(const std::string& shipName);

  TGameObjectIntParam* Counter(const std::string& name);
  TBaseGameObjectList* DestroyedEnemyes() const { return destroyedEnemyes_; }

 private:
  void Build();
  TBaseGameObjectList* destroyedEnemyes_ = nullptr;
};

class TGameStastisticEnemyCounter : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameStastisticEnemyCounter)
 public:
  TGameStastisticEnemyCounter();
  TGameStastisticEnemyCounter(const std::string& name, TBaseGameObject* parent);
  TGameObjectStringParam* ShipName() const { return name_; }
  TGameObjectIntParam* Count() const { return counter_; }

 private:
  void Build();
  TGameObjectStringParam* name_ = nullptr;
  TGameObjectIntParam* counter_ = nullptr;
};
