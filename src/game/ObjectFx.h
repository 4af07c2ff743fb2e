#pragma once
// Visual effects that belong to game objects: FX links name an effect template of the Lua
// table fx, the object and the helper where it shows; starting a link makes an FX object,
// a scene object whose render unit is the spawned effect.
#include <string>

#include "game/SceneObjects.h"

class TGameObjectLink;
class TGameObjectStringParam;
class TGameObjectFreeLink;
class TGameObjectSubParam;
class TonCreated;

class TGameObjectFxLink : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameObjectFxLink)
 public:
  TGameObjectFxLink();
  TGameObjectFxLink(const std::string& name, TBaseGameObject* parent);

  virtual void onCreatedFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void startFx();
  virtual void stopFx();
  // A link that goes takes its running effect with it.
  void Delete() override;

  TGameObjectStringParam* Fx() const { return fx_; }
  TGameObjectLink* ObjId() const { return objId_; }
  TGameObjectStringParam* HelperId() const { return helperId_; }
  TGameObjectFreeLink* FxLink() const { return fxLink_; }
  TonCreated* OnCreated() const { return onCreated_; }
  TGameObjectFreeLink* FxPointer() const { return fxPointer_; }

 private:
  void Build();
  TGameObjectStringParam* fx_ = nullptr;
  TGameObjectLink* objId_ = nullptr;
  TGameObjectStringParam* helperId_ = nullptr;
  TGameObjectFreeLink* fxLink_ = nullptr;
  TonCreated* onCreated_ = nullptr;
  TGameObjectFreeLink* fxPointer_ = nullptr;
};

// A list of FX links switched as a whole (a ship's stealth effects). Nothing is switched
// while "poorfx" is set.
class TGameObjectFxLinkList : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameObjectFxLinkList)
 public:
  TGameObjectFxLinkList() = default;
  TGameObjectFxLinkList(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {}
  // Starts every link not running yet, for the owner of the list.
  void enableAllFx();
  // Stops every running link.
  void DisableAllFx();
  // The state last switched to.
  bool IsEnabled() const { return enabled_; }

 private:
  // Each child must be exactly an FX link: anything else is reported and stops the walk.
  bool CheckChildren(const char* operation);
  bool enabled_ = false;
};

// An effect a ship shows while the value of its "param" entry named by "param" is at or
// below "procent" percent of its maximum (the ship's tick switches it).
class TGameObjectDamageFxLink : public TGameObjectFxLink {
  GAME_OBJECT_CLASS(TGameObjectDamageFxLink)
 public:
  TGameObjectDamageFxLink();
  TGameObjectDamageFxLink(const std::string& name, TBaseGameObject* parent);

  void startFx() override;
  void stopFx() override;
  bool IsOn() const { return on_; }

  TGameObjectSubParam* Procent() const { return procent_; }
  TGameObjectStringParam* Param() const { return param_; }

 private:
  void Build();
  bool on_ = false;
  TGameObjectSubParam* procent_ = nullptr;
  TGameObjectStringParam* param_ = nullptr;
};

class TGameObjectFx : public TBaseGameSceneObject {
  GAME_OBJECT_CLASS(TGameObjectFx)
 public:
  TGameObjectFx();
  TGameObjectFx(const std::string& name, TBaseGameObject* parent);

  // The scene object's creation, then the render unit.
  void onCreatedFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  // An effect that has played out takes its object with it.
  void onDestroyedFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  // Builds the effect's render unit: the template ("fxLink", else the "hex" of the Lua
  // table fx entry named by "fxId") spawned on "hexId" (the unit of "objId" when that
  // resolves) at "helperId".
  virtual void CreateBru();
  // The values of one effect are cleared with it, so a pooled object starts its next
  // life without the last one's template, helper and objects.
  void Delete() override;
  // The end of the spawned unit fires "onDestroyed".
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;

  TGameObjectStringParam* FxId() const { return fxId_; }
  TGameObjectFreeLink* FxLink() const { return fxLink_; }
  TGameObjectStringParam* HelperId() const { return helperId_; }
  TGameObjectLink* ObjId() const { return objId_; }
  TGameObjectFreeLink* HexId() const { return hexId_; }

 protected:
  // Follows the unit that shows the effect: its end fires "onDestroyed".
  void WatchUnit(TBaseRenderUnit* unit);

 private:
  void Build();
  TGameObjectStringParam* fxId_ = nullptr;
  TGameObjectFreeLink* fxLink_ = nullptr;
  TGameObjectStringParam* helperId_ = nullptr;
  TGameObjectLink* objId_ = nullptr;
  TGameObjectFreeLink* hexId_ = nullptr;
  // The spawned unit while it lives (compared, never followed, once it reports its end).
  TEngineObject* spawned_ = nullptr;
};
