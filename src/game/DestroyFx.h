#pragma once
// What a destroyed object leaves behind: delayed explosions and abandoned wrecks, made
// from the entries of its mesh's "destroyFx" list.
#include <string>

#include "game/GameMesh.h"
#include "game/ObjectFx.h"
#include "platform/d3d/d3dtypes.h"

class TGameObjectSubParam;
class TGameObjectIntParam;
class TGameMeshLink;
class TGameEvent;

// An explosion "time" seconds after the object was destroyed.
class TDestroyFxLink : public TGameObjectFxLink {
  GAME_OBJECT_CLASS(TDestroyFxLink)
 public:
  TDestroyFxLink();
  TDestroyFxLink(const std::string& name, TBaseGameObject* parent);

  // Started as a link, the effect shows under "obj" after the entry's delay.
  void startFx() override;

  TGameObjectSubParam* Time() const { return time_; }

 private:
  void Build();
  TGameObjectSubParam* time_ = nullptr;
};

// A wreck with a mesh of its own, placed "time" seconds after the object was destroyed
// and left for "lifetime" seconds. It names no template and is never started as a link.
class TDestroyFxAbandonedLink : public TGameObjectFxLink {
  GAME_OBJECT_CLASS(TDestroyFxAbandonedLink)
 public:
  TDestroyFxAbandonedLink();
  TDestroyFxAbandonedLink(const std::string& name, TBaseGameObject* parent);

  void onCreatedFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void startFx() override;

  TGameMeshLink* Mesh() const { return mesh_; }
  TGameObjectSubParam* Time() const { return time_; }
  TGameObjectSubParam* Lifetime() const { return lifetime_; }

 private:
  void Build();
  TGameMeshLink* mesh_ = nullptr;
  TGameObjectSubParam* time_ = nullptr;
  TGameObjectSubParam* lifetime_ = nullptr;
};

// An effect that shows after its delay; pooled.
class TGameObjectDestroyFx : public TGameObjectFx {
  GAME_OBJECT_CLASS(TGameObjectDestroyFx)
 public:
  TGameObjectDestroyFx();
  TGameObjectDestroyFx(const std::string& name, TBaseGameObject* parent);

  void onCreatedFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  // The end of the delay.
  virtual void onEndTimeFunc(TEngineObject* eventObj, TEngineObject* eventData);
  void reinit(const std::string& name, TBaseGameObject* parent) override;
  // A delay still running goes with the object, or it would fire into the object's next
  // life from the pool.
  void Delete() override;

  TGameObjectSubParam* Time() const { return time_; }
  TGameEvent* OnEndTime() const { return onEndTime_; }

 private:
  void Build();
  TGameObjectSubParam* time_ = nullptr;
  TGameEvent* onEndTime_ = nullptr;
  // The delay timer, by identifier: scripts may delete it.
  uint32_t timerId_ = 0;
};

// A wreck: placed at the end of its delay, it drifts for its lifetime, then plays its own
// mesh's destroy list and goes.
class TAbandonedDestroyFx : public TGameObjectDestroyFx, public virtual IGameMeshedObject {
  GAME_OBJECT_CLASS(TAbandonedDestroyFx)
 public:
  TAbandonedDestroyFx();
  TAbandonedDestroyFx(const std::string& name, TBaseGameObject* parent);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  TBaseGameObject* GetMesh() override;

  // Also keeps where the destroyed object is now, for a wreck whose object has gone when
  // its delay ends.
  void onCreatedFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void CreateBru() override;
  void onEndTimeFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onDestroyedFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  virtual void onDeletedFunc(TEngineObject* eventObj, TEngineObject* eventData);

  TGameMeshLink* Mesh() const { return mesh_; }
  TGameObjectSubParam* Lifetime() const { return lifetime_; }
  TGameEvent* OnDeleted() const { return onDeleted_; }
  TGameObjectIntParam* IsDeletedFlag() const { return isDeleted_; }

 private:
  void Build();
  TGameMeshLink* mesh_ = nullptr;
  TGameObjectSubParam* lifetime_ = nullptr;
  TGameEvent* onDeleted_ = nullptr;
  TGameObjectIntParam* isDeleted_ = nullptr;
  D3DMATRIX createdAt_{};
  bool hasCreatedAt_ = false;
};
