#pragma once
// Triggers: scene objects whose render unit is a helper, not a model. A fixed trigger
// borrows a helper of a location by name (through the scripts' getHelperHex); a dynamic
// trigger puts a helper of its own where an object was when it was created.
#include <string>

#include "game/SceneObjects.h"

class TGameObjectStringParam;
class TGameObjectFreeLink;

class TGameTrigger : public TBaseGameSceneObject {
  GAME_OBJECT_CLASS(TGameTrigger)
 public:
  TGameTrigger();
  TGameTrigger(const std::string& name, TBaseGameObject* parent);

  void onCreatedFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  // The helper belongs to its location: the trigger lets go of it before it goes.
  void Delete() override;
  void reinit(const std::string& name, TBaseGameObject* parent) override;

  TGameObjectStringParam* MaxName() const { return maxName_; }

 private:
  void Build();
  TGameObjectStringParam* maxName_ = nullptr;
};

class TGameDinamicTrigger : public TBaseGameSceneObject {
  GAME_OBJECT_CLASS(TGameDinamicTrigger)
 public:
  TGameDinamicTrigger();
  TGameDinamicTrigger(const std::string& name, TBaseGameObject* parent);

  // A helper named like the trigger on the root unit, at the target's position then; it
  // does not follow the target. No target, no helper.
  void onCreatedFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void reinit(const std::string& name, TBaseGameObject* parent) override;

  TGameObjectFreeLink* ParentShip() const { return parentShip_; }

 private:
  void Build();
  TGameObjectFreeLink* parentShip_ = nullptr;
};
