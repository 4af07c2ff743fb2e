#pragma once
// The guided missile: a pooled scene object launched from a gun's muzzle, steered at its
// target, registered with the target's rocket lock while it flies, and ended by a hit, by
// its lifetime or by its target turning invisible.
#include <string>

#include "game/GameMesh.h"
#include "game/SceneObjects.h"

class TGameObjectIntParam;
class TGameObjectStringParam;
class TGameObjectSubParam;
class TGameMeshLink;
class TGameEvent;
class TonTick;

// {50A0FB76-FAD0-479E-A920-9F08A433BEE5}
constexpr GUID IID_IGameProjectile = {0x50A0FB76, 0xFAD0, 0x479E, {0xA9, 0x20, 0x9F, 0x08, 0xA4, 0x33, 0xBE, 0xE5}};

// What a launcher sets on the projectile it fires.
class IGameProjectile : public virtual IEngineObject {
 public:
  virtual TEngineObject* GetCurTarget() = 0;
  virtual void SetCurTarget(TEngineObject* target) = 0;
  virtual TEngineObject* GetGun() = 0;
  virtual void SetGun(TEngineObject* gun) = 0;
  virtual void SetStartFx(int32_t handle) = 0;
  virtual void SetDefectFx(int32_t handle) = 0;
  virtual void SetShieldFx(int32_t handle) = 0;
  virtual void SetHelperId(const std::string& helper) = 0;
  virtual void SetLifetime(float seconds) = 0;

 protected:
  ~IGameProjectile() = default;
};

class TGameObjectRocket : public TBaseGameSceneObject, public virtual IGameProjectile, public virtual IGameMeshedObject {
  GAME_OBJECT_CLASS(TGameObjectRocket)
 public:
  TGameObjectRocket();
  TGameObjectRocket(const std::string& name, TBaseGameObject* parent);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  TBaseGameObject* GetMesh() override;

  // Its model, its bodies, its course and lock on the target, its launch effect.
  void onCreatedFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  // Once: the lock goes and the rocket deletes itself at the next frame.
  void onDestroyedFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  // eventData: the other object. Hit marks, the burst, the carried damage, the end.
  void onCollisionFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  // An invisible target loses the rocket; the lifetime runs out.
  virtual void onTickFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onDeletedFunc(TEngineObject* eventObj, TEngineObject* eventData);

  void Delete() override;
  void reinit(const std::string& name, TBaseGameObject* parent) override;
  // The locked target going away ends the lock without touching its counts.
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;

  TEngineObject* GetCurTarget() override;
  void SetCurTarget(TEngineObject* target) override;
  TEngineObject* GetGun() override;
  void SetGun(TEngineObject* gun) override;
  void SetStartFx(int32_t handle) override;
  void SetDefectFx(int32_t handle) override;
  void SetShieldFx(int32_t handle) override;
  void SetHelperId(const std::string& helper) override;
  void SetLifetime(float seconds) override;

  // The ship the rocket is registered with now, or nullptr.
  TBaseGameObject* LockedTarget() const { return locked_; }

  TGameObjectIntParam* IsDestroyed() const { return isDestroyed_; }
  TGameEvent* OnDeleted() const { return onDeleted_; }
  TonTick* OnTick() const { return onTick_; }
  TGameObjectIntParam* StartFxLink() const { return startFxLink_; }
  TGameObjectStringParam* MainFx() const { return mainFx_; }
  TGameObjectStringParam* EndFx() const { return endFx_; }
  TGameObjectStringParam* ShieldFx() const { return shieldFx_; }
  TGameObjectIntParam* MainFxLink() const { return mainFxLink_; }
  TGameObjectIntParam* EndFxLink() const { return endFxLink_; }
  TGameObjectIntParam* ShieldFxLink() const { return shieldFxLink_; }
  TGameObjectIntParam* DefectFxLink() const { return defectFxLink_; }
  TGameObjectFreeLink* GunId() const { return gunId_; }
  TGameObjectFreeLink* CurTarget() const { return curTarget_; }
  TGameObjectStringParam* HelperId() const { return helperId_; }
  TGameObjectSubParam* Lifetime() const { return lifetime_; }
  TGameObjectSubParam* Timeleft() const { return timeleft_; }
  TGameObjectStringParam* SpaceModel() const { return spacemodel_; }
  TGameObjectStringParam* SpaceModel2Player() const { return spacemodel2player_; }
  TGameMeshLink* Mesh() const { return mesh_; }

 protected:
  // Enters the rocket (own SOClass 3) or mine (14) in the target ship's lock counts.
  void RegisterLock(TBaseGameObject* target);
  // Takes it out again; nothing when it is not registered.
  void UnregisterLock();

 private:
  void Build();
  // Hit marks on a big hull and the mesh's bursts at the point of the hit.
  void ShowHit(TBaseGameSceneObject* other);

  TGameObjectIntParam* isDestroyed_ = nullptr;
  TGameEvent* onDeleted_ = nullptr;
  TonTick* onTick_ = nullptr;
  TGameObjectIntParam* startFxLink_ = nullptr;
  TGameObjectStringParam* mainFx_ = nullptr;
  TGameObjectStringParam* endFx_ = nullptr;
  TGameObjectStringParam* shieldFx_ = nullptr;
  TGameObjectIntParam* mainFxLink_ = nullptr;
  TGameObjectIntParam* endFxLink_ = nullptr;
  TGameObjectIntParam* shieldFxLink_ = nullptr;
  TGameObjectIntParam* defectFxLink_ = nullptr;
  TGameObjectFreeLink* gunId_ = nullptr;
  TGameObjectFreeLink* curTarget_ = nullptr;
  TGameObjectStringParam* helperId_ = nullptr;
  TGameObjectSubParam* lifetime_ = nullptr;
  TGameObjectSubParam* timeleft_ = nullptr;
  TGameObjectStringParam* spacemodel_ = nullptr;
  TGameObjectStringParam* spacemodel2player_ = nullptr;
  TGameMeshLink* mesh_ = nullptr;
  // The ship whose counts hold this rocket, and the class it counted as (3 or 14).
  TBaseGameObject* locked_ = nullptr;
  int32_t lockedAs_ = 0;
  // The live-rocket statistic counts this life.
  bool counted_ = false;
};
