#pragma once

#include <string>

#include "game/ShipAI.h"

class TonTick;
class TGameItem;
class TurretClass;
class TBaseRenderUnit;

// The model that aims and fires one turret. It lives as "ai" under the turret's gun effect
// rather than under a ship, and unlike the ship models it runs every tick.
class TGameObjectTurretAIModel : public TGameObjectBaseAIModel {
  GAME_OBJECT_CLASS(TGameObjectTurretAIModel)
 public:
  TGameObjectTurretAIModel();
  TGameObjectTurretAIModel(const std::string& name, TBaseGameObject* parent);

  void onInitFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onShutdownFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  // Surface distance from the turret to the object.
  float getRangeToObj(TBaseGameObject* object) override;
  // The ship that carries the turret item.
  TBaseGameObject* getObj() override;
  // Chooses the target (only while turrets are enabled) and aims at it; the turret fires
  // once each time it comes onto it.
  virtual void onTickFunc(TEngineObject* eventObj, TEngineObject* eventData);
  // One shot of the gun at the target, the item in use around it.
  void Fire();

  // The gun effect the model lives under and the item that effect belongs to.
  TBaseGameObject* GunEffect() const { return Parent(); }
  TGameItem* TurretItem() const;

  TGameObjectFreeLink* PrevBestEnemy() const { return prevBestEnemy_; }
  TGameObjectFreeLink* BestEnemy() const { return bestEnemy_; }
  TonTick* OnTick() const { return onTick_; }

 private:
  void Build();
  void ChooseTarget(TGameItem* item, TurretClass* turret);
  // Whether the ship (of that fraction) may aim at the object: a visible hostile ship with a unit within
  // `limit` of the turret and its limits; `range` is its distance.
  bool Candidate(TBaseGameObject* ownFraction, TBaseGameObject* object, TurretClass* turret, float limit, float& range);
  TGameObjectFreeLink* prevBestEnemy_ = nullptr;
  TGameObjectFreeLink* bestEnemy_ = nullptr;
  TonTick* onTick_ = nullptr;
};
