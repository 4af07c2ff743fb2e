#pragma once

#include <string>

#include "game/ShipAI.h"

class TonTick;

// The model that aims and fires one turret. It lives as "ai" under the turret's gun effect
// rather than under a ship, and unlike the ship models it runs every tick.
class TGameObjectTurretAIModel : public TGameObjectBaseAIModel {
  GAME_OBJECT_CLASS(TGameObjectTurretAIModel)
 public:
  TGameObjectTurretAIModel();
  TGameObjectTurretAIModel(const std::string& name, TBaseGameObject* parent);

  void onInitFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onShutdownFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  virtual void onTickFunc(TEngineObject* eventObj, TEngineObject* eventData);

  TGameObjectFreeLink* PrevBestEnemy() const { return prevBestEnemy_; }
  TGameObjectFreeLink* BestEnemy() const { return bestEnemy_; }
  TonTick* OnTick() const { return onTick_; }

 private:
  void Build();
  TGameObjectFreeLink* prevBestEnemy_ = nullptr;
  TGameObjectFreeLink* bestEnemy_ = nullptr;
  TonTick* onTick_ = nullptr;
};
