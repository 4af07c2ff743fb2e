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
  // A shot of the player ship: the total, and primary (bullet type 2) or secondary.
  void CountShot(bool primary);
  // A hit of a bullet (primary) or a rocket (secondary) of the player ship on a ship,
  // friendly when the player's side likes the ship's side more than 50.
  void CountHit(bool primary, bool friendly);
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
