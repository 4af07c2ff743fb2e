#pragma once
// The effect of a rocket-launcher item and the launch definitions it builds from. One use
// of the item launches once: while the item is in use, charged and reloaded, the launcher
// builds one rocket from each definition in "shots", arms it with the definition's damage
// effects scaled by the ship's damage factor, starts it, and ends the use.
#include <string>

#include "game/ObjectEffects.h"

class TGameObjectStringParam;
class TGameObjectIntParam;
class TGameObjectSubParam;
class TGameObjectFreeLink;
class TGameItem;

class TGameObjectLauncherEffect : public TGameObjectEffect {
  GAME_OBJECT_CLASS(TGameObjectLauncherEffect)
 public:
  TGameObjectLauncherEffect();
  TGameObjectLauncherEffect(const std::string& name, TBaseGameObject* parent);

  // The base enabling, then one tick at once (a reloaded item launches when its use starts).
  void onEnableFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  // Runs whether or not the effect is enabled: the item's own state decides.
  void onTickFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  // Builds and starts one rocket per launch definition, from the unit in "curHex".
  virtual void onLaunchFunc(TEngineObject* eventObj, TEngineObject* eventData);

  TGameEvent* OnLaunch() const { return onLaunch_; }
  TBaseGameObjectList* Shots() const { return shots_; }
  TGameObjectFreeLink* CurHex() const { return curHex_; }

 private:
  void Build();
  // One rocket from the definition; false when the definition cannot make one (reported).
  bool Launch(TBaseGameObject* shot, TGameItem* item, TBaseGameObject* ship);

  TGameEvent* onLaunch_ = nullptr;
  TBaseGameObjectList* shots_ = nullptr;
  TGameObjectFreeLink* curHex_ = nullptr;
};

// A launch definition: a prototype the launcher copies into each rocket it builds. The data
// adds "bulletType", the class of the rocket to build, and whatever that class reads.
class TGameObjectLaunchEffect : public TGameObjectEffect {
  GAME_OBJECT_CLASS(TGameObjectLaunchEffect)
 public:
  TGameObjectLaunchEffect();
  TGameObjectLaunchEffect(const std::string& name, TBaseGameObject* parent);

  // The handles of the "endFx" and "startFx" templates, read from the Lua table fx.
  void onCreatedFunc(TEngineObject* eventObj, TEngineObject* eventData) override;

  TGameObjectStringParam* EndFx() const { return endFx_; }
  TGameObjectStringParam* StartFx() const { return startFx_; }
  TGameObjectIntParam* EndFxLink() const { return endFxLink_; }
  TGameObjectIntParam* StartFxLink() const { return startFxLink_; }
  TGameObjectSubParam* Lifetime() const { return lifetime_; }
  TGameObjectStringParam* HelperId() const { return helperId_; }
  TBaseGameObjectList* ShotEffects() const { return effects_; }
  TGameObjectStringParam* SpaceModel() const { return spacemodel_; }

 private:
  void Build();
  int32_t TemplateHandle(const std::string& fxName);

  TGameObjectStringParam* endFx_ = nullptr;
  TGameObjectStringParam* startFx_ = nullptr;
  TGameObjectIntParam* endFxLink_ = nullptr;
  TGameObjectIntParam* startFxLink_ = nullptr;
  TGameObjectSubParam* lifetime_ = nullptr;
  TGameObjectStringParam* helperId_ = nullptr;
  TBaseGameObjectList* effects_ = nullptr;
  TGameObjectStringParam* spacemodel_ = nullptr;
};
