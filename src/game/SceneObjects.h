#pragma once
// Game objects with a body in the 3D scene: a render unit in "hex" and, for most, a
// physics unit in "ph". The base of everything that flies or is placed in space.
#include <string>

#include "game/BaseGameObject.h"
#include "game/ObjManagers.h"

class TGameObjectFreeLink;
class TGameObjectIntParam;
class TGameObjectSubParam;
class TGameObjectStringParam;
class TGameEventList;
class TGameEvent;
class TonCreated;
class tOnCollision;
class TGameObjectEffectList;
class TBaseRenderUnit;

class TBaseGameSceneObject : public TBaseGameObjectList, public TPoolable {
  GAME_OBJECT_CLASS(TBaseGameSceneObject)
 public:
  // Pool form: built like the named form, but its "onCreated" waits for reinit.
  TBaseGameSceneObject();
  TBaseGameSceneObject(const std::string& name, TBaseGameObject* parent);

  // Handlers of the three events; nothing here.
  virtual void onCreatedFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onDestroyedFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onCollisionFunc(TEngineObject* eventObj, TEngineObject* eventData);

  // Another life from a pool: the events are about this object again and "onCreated"
  // fires at the next "created" tick.
  void reinit(const std::string& name, TBaseGameObject* parent) override;
  // A pooled object keeps its children (they are reset); any other goes the usual way.
  void Delete() override;
  void SetPool(TDynamicObjManager*) override {}

  TGameEventList* Events() const { return events_; }
  TonCreated* OnCreated() const { return onCreated_; }
  TGameEvent* OnDestroyed() const { return onDestroyed_; }
  tOnCollision* OnCollision() const { return onCollision_; }
  TGameObjectFreeLink* Hex() const { return hex_; }
  TGameObjectFreeLink* Ph() const { return ph_; }
  // "hex" := the unit; a unit also gives "radius" its bounding radius.
  virtual void SetBRUHex(TBaseRenderUnit* unit);
  // The render unit in "hex", or nullptr before the object is placed.
  TBaseRenderUnit* GetBRU() const;
  TGameObjectEffectList* Effects() const { return effects_; }
  TGameObjectIntParam* SOClass() const { return soClass_; }
  TGameObjectIntParam* Selectable() const { return selectable_; }
  TGameObjectSubParam* Radius() const { return radius_; }
  TGameObjectFreeLink* Spawner() const { return spawner_; }
  TGameObjectStringParam* Location() const { return location_; }
  TBaseGameObjectList* Svitch() const { return svitch_; }

  // engine_Execute(path, action, group): "onRayGroup" / "offRayGroup" switch a ray group
  // of the render unit; any other action is refused.
  int Execute(lua_State* L) override;

 private:
  void Build();

  TBaseGameObjectList* svitch_ = nullptr;
  TGameObjectFreeLink* hex_ = nullptr;
  TGameObjectIntParam* selectable_ = nullptr;
  TGameObjectIntParam* soClass_ = nullptr;
  TGameObjectSubParam* radius_ = nullptr;
  TGameEventList* events_ = nullptr;
  TonCreated* onCreated_ = nullptr;
  TGameEvent* onDestroyed_ = nullptr;
  tOnCollision* onCollision_ = nullptr;
  TGameObjectEffectList* effects_ = nullptr;
  TGameObjectFreeLink* spawner_ = nullptr;
  TGameObjectFreeLink* ph_ = nullptr;
  TGameObjectStringParam* location_ = nullptr;
};
