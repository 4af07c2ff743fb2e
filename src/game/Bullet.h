#pragma once
// One gun projectile: it waits its firing delay, then flies as a spawned bullet effect from
// the gun's muzzle at its aim; what it hits shows a hit mark, and the bullet goes.
#include <string>

#include "game/Rocket.h"
#include "game/SceneObjects.h"

class TGameObjectStringParam;
class TGameObjectIntParam;
class TGameObjectSubParam;
class TGameObjectFreeLink;
class TonTick;
class IGameCollisionEvent;

class TGameObjectBullet : public TBaseGameSceneObject, public virtual IGameProjectile {
  GAME_OBJECT_CLASS(TGameObjectBullet)
 public:
  TGameObjectBullet();
  TGameObjectBullet(const std::string& name, TBaseGameObject* parent);
  // A flying effect that outlives the bullet (a world torn down) reports no hit into it.
  ~TGameObjectBullet() override;

  HRESULT QueryInterface(REFIID iid, void** out) override;

  TEngineObject* GetCurTarget() override;
  void SetCurTarget(TEngineObject* target) override;
  TEngineObject* GetGun() override;
  void SetGun(TEngineObject* gun) override;
  void SetStartFx(int32_t handle) override;
  void SetDefectFx(int32_t handle) override;
  void SetShieldFx(int32_t handle) override;
  void SetHelperId(const std::string& helper) override;
  void SetLifetime(float seconds) override;

  void onCreatedFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onCollisionFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  // Counts the firing delay; launches when it is over.
  virtual void onTickFunc(TEngineObject* eventObj, TEngineObject* eventData);
  // Spawns the flying effect (and the muzzle effect); the flying effect becomes "hex".
  void Launch();

  // A flying effect that ends without a hit takes the bullet with it.
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;
  void Delete() override;
  void reinit(const std::string& name, TBaseGameObject* parent) override;

  TGameObjectStringParam* MainFx() const { return mainFx_; }
  TGameObjectIntParam* StartFxLink() const { return startFxLink_; }
  TGameObjectIntParam* MainFxLink() const { return mainFxLink_; }
  TGameObjectIntParam* ShieldFxLink() const { return shieldFxLink_; }
  TGameObjectIntParam* DefectFxLink() const { return defectFxLink_; }
  TGameObjectFreeLink* GunId() const { return gunId_; }
  TGameObjectFreeLink* CurTarget() const { return curTarget_; }
  TGameObjectStringParam* HelperId() const { return helperId_; }
  TGameObjectSubParam* Lifetime() const { return lifetime_; }
  TonTick* OnTick() const { return onTick_; }
  TGameObjectSubParam* SpawnDelay() const { return spawnDelay_; }
  TGameObjectSubParam* CurDelay() const { return curDelay_; }

 private:
  void Build();

  TGameObjectStringParam* mainFx_ = nullptr;
  TGameObjectIntParam* startFxLink_ = nullptr;
  TGameObjectIntParam* mainFxLink_ = nullptr;
  TGameObjectIntParam* shieldFxLink_ = nullptr;
  TGameObjectIntParam* defectFxLink_ = nullptr;
  TGameObjectFreeLink* gunId_ = nullptr;
  TGameObjectFreeLink* curTarget_ = nullptr;
  TGameObjectStringParam* helperId_ = nullptr;
  TGameObjectSubParam* lifetime_ = nullptr;
  TonTick* onTick_ = nullptr;
  TGameObjectSubParam* spawnDelay_ = nullptr;
  TGameObjectSubParam* curDelay_ = nullptr;
  // The flying effect while it lives (compared, never followed, once it reports its end).
  TEngineObject* flying_ = nullptr;
  // Our collision event as the unit holds it, taken while it lives: the children are gone
  // by the time the destructor runs.
  IGameCollisionEvent* collisionFace_ = nullptr;
  // "gameBulletCounter" holds this life (taken from the pool, not yet deleted).
  bool counted_ = false;
};
