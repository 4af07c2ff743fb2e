#pragma once
// Guns: effects of gun items that fire a projectile from each barrel whenever the item is
// charged and reloaded. A shot definition is the prototype of one projectile (its effect
// templates, delay, life time and damage); a turret gun takes its targets from its own AI.
#include <cstdint>
#include <string>

#include "game/ObjectEffects.h"

class TClassRef;
class TGameEvent;
class TGameItem;
class TGameDinamicTrigger;
class TGameObjectTurretAIModel;
class TBaseGameSceneObject;

class TGameObjectShotEffect;

class TGameObjectGunEffect : public TGameObjectEffect {
  GAME_OBJECT_CLASS(TGameObjectGunEffect)
 public:
  TGameObjectGunEffect();
  TGameObjectGunEffect(const std::string& name, TBaseGameObject* parent);

  // eventData: the target. A charged, reloaded gun fires in this very call.
  void onEnableFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onDisableFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  // Reloading speed from the ship, then one shot per barrel when charged and reloaded.
  void onTickFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  // One barrel: a projectile from each shot definition, aimed and armed.
  virtual void onShotFunc(TEngineObject* eventObj, TEngineObject* eventData);

  // The item whose "effects" hold this gun, or nullptr.
  TGameItem* OwnerItem() const;
  float BarrelDelay() const { return barrelDelay_; }

  TGameEvent* OnShot() const { return onShot_; }
  TBaseGameObjectList* Shots() const { return shots_; }
  TGameObjectFreeLink* CurTarget() const { return curTarget_; }
  TGameObjectSubParam* TemperatureBurst() const { return temperatureBurst_; }
  TGameObjectFreeLink* CurHex() const { return curHex_; }
  TGameObjectSubParam* TwoBarrelDelay() const { return twoBarrelDelay_; }
  TGameObjectSubParam* OneBarrelDelay() const { return oneBarrelDelay_; }

 private:
  void Build();
  // Moves the definition's aim helper to the lead point on the current target.
  void PlaceAimPoint(TGameObjectShotEffect* shot);

  float barrelDelay_ = 0;
  TGameEvent* onShot_ = nullptr;
  TBaseGameObjectList* shots_ = nullptr;
  TGameObjectFreeLink* curTarget_ = nullptr;
  TGameObjectSubParam* temperatureBurst_ = nullptr;
  TGameObjectFreeLink* curHex_ = nullptr;
  TGameObjectSubParam* twoBarrelDelay_ = nullptr;
  TGameObjectSubParam* oneBarrelDelay_ = nullptr;
};

// The prototype of one projectile. Its aim point is a helper "targethelper" on the root
// render unit, made with the definition and gone with it.
class TGameObjectShotEffect : public TGameObjectEffect {
  GAME_OBJECT_CLASS(TGameObjectShotEffect)
 public:
  TGameObjectShotEffect();
  TGameObjectShotEffect(const std::string& name, TBaseGameObject* parent);
  ~TGameObjectShotEffect() override;

  // The template handles, the projectile class and the damage prototype count.
  void onCreatedFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void Delete() override;

  // A projectile of the definition's class from its pool, named and filled in; nullptr
  // after a reported failure.
  TBaseGameSceneObject* createBullet();
  // The class "bulletType" names, looked up once (nullptr: not yet, or unknown).
  const TClassRef* ProjectileClass();
  // The aim helper while it lives.
  TBaseRenderUnit* AimHelper() const;

  TGameObjectStringParam* SpaceModel2Player() const { return spacemodel2player_; }
  TGameObjectStringParam* SpaceModel() const { return spacemodel_; }
  TGameObjectStringParam* MainFx() const { return mainFx_; }
  TGameObjectStringParam* EndFx() const { return endFx_; }
  TGameObjectStringParam* ShieldFx() const { return shieldFx_; }
  TGameObjectStringParam* StartFx() const { return startFx_; }
  TGameObjectStringParam* DefectFx() const { return defectFx_; }
  TGameObjectIntParam* MainFxLink() const { return mainFxLink_; }
  TGameObjectIntParam* EndFxLink() const { return endFxLink_; }
  TGameObjectIntParam* StartFxLink() const { return startFxLink_; }
  TGameObjectIntParam* ShieldFxLink() const { return shieldFxLink_; }
  TGameObjectIntParam* DefectFxLink() const { return defectFxLink_; }
  TGameObjectSubParam* Lifetime() const { return lifetime_; }
  TBaseGameObjectList* ShotEffects() const { return effects_; }
  TGameObjectStringParam* HelperId() const { return helperId_; }
  TGameDinamicTrigger* TargetHelper() const { return targetHelper_; }
  TGameObjectSubParam* ShotMinDelay() const { return shotMinDelay_; }
  TGameObjectSubParam* ShotMaxDelay() const { return shotMaxDelay_; }
  TGameObjectStringParam* BulletType() const { return bulletType_; }

 private:
  void Build();
  void KillAimHelper();

  const TClassRef* projectileClass_ = nullptr;
  // The aim helper by identifier: the root may free it first at the engine's end.
  uint32_t aimHelperId_ = 0;
  TGameObjectStringParam* spacemodel2player_ = nullptr;
  TGameObjectStringParam* spacemodel_ = nullptr;
  TGameObjectStringParam* mainFx_ = nullptr;
  TGameObjectStringParam* endFx_ = nullptr;
  TGameObjectStringParam* shieldFx_ = nullptr;
  TGameObjectStringParam* startFx_ = nullptr;
  TGameObjectStringParam* defectFx_ = nullptr;
  TGameObjectIntParam* mainFxLink_ = nullptr;
  TGameObjectIntParam* endFxLink_ = nullptr;
  TGameObjectIntParam* startFxLink_ = nullptr;
  TGameObjectIntParam* shieldFxLink_ = nullptr;
  TGameObjectIntParam* defectFxLink_ = nullptr;
  TGameObjectSubParam* lifetime_ = nullptr;
  TBaseGameObjectList* effects_ = nullptr;
  TGameObjectStringParam* helperId_ = nullptr;
  TGameDinamicTrigger* targetHelper_ = nullptr;
  TGameObjectSubParam* shotMinDelay_ = nullptr;
  TGameObjectSubParam* shotMaxDelay_ = nullptr;
  TGameObjectStringParam* bulletType_ = nullptr;
};

// A gun whose targets and shooting its own AI model decides.
class TGameObjectTurretEffect : public TGameObjectGunEffect {
  GAME_OBJECT_CLASS(TGameObjectTurretEffect)
 public:
  TGameObjectTurretEffect();
  TGameObjectTurretEffect(const std::string& name, TBaseGameObject* parent);

  // The model starts; the range comes from the item.
  void onCreatedFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  // Only the flag: the model chooses the target and when to fire.
  void onEnableFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onDisableFunc(TEngineObject* eventObj, TEngineObject* eventData) override;

  TGameObjectTurretAIModel* Ai() const { return ai_; }
  TGameObjectSubParam* MaxRange() const { return maxRange_; }

 private:
  void Build();
  TGameObjectTurretAIModel* ai_ = nullptr;
  TGameObjectSubParam* maxRange_ = nullptr;
};
