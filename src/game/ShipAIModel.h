#pragma once
// The standard model of a fighting ship and its variants. Each decision replaces the
// ship's task queue by one sequence of the scripts, named after the manoeuvre; the
// sequence's tasks fly the ship and fire the model's events again.
#include <string>

#include "game/ShipAI.h"

class TGameObjectShipAIModel : public TGameObjectEmptyShipAIModel {
  GAME_OBJECT_CLASS(TGameObjectShipAIModel)
 public:
  TGameObjectShipAIModel();
  TGameObjectShipAIModel(const std::string& name, TBaseGameObject* parent);
  ~TGameObjectShipAIModel() override;

  // The load figures count live fighting models: one less as soon as it is deleted.
  void Delete() override;

  void onInitFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onShutdownFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onScanFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onOutFromCurAnchorFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onInToCurAnchorFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void searshBestEnemyFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void werifyAttackDistanceFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onNormalAttackDistanceFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onSmallAttackDistanceFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onLargeAttackDistanceFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onLostTargetFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void searshNewPatrolPointFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onPatrolInProcessFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onPatrolEndingFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onAttackFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onAttackedFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void activateBestWeaponFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void werifyDPFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void compareParamFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void helpFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void assistFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onRocketLockFunc(TEngineObject* eventObj, TEngineObject* eventData) override;

 private:
  // Set from creation until the counter has been given back.
  bool counted_ = false;
};

// Heavy ships fly heavy manoeuvres.
class THeavyShipAiModel : public TGameObjectShipAIModel {
  GAME_OBJECT_CLASS(THeavyShipAiModel)
 public:
  THeavyShipAiModel() = default;
  THeavyShipAiModel(const std::string& name, TBaseGameObject* parent) : TGameObjectShipAIModel(name, parent) {}
  void onNormalAttackDistanceFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onSmallAttackDistanceFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onLargeAttackDistanceFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
};

// A follower's manoeuvres come from the player's commands: it makes no attack manoeuvres
// of its own and does not look for a new target when it loses one.
class TGameObjectFollowerAIModel : public TGameObjectShipAIModel {
  GAME_OBJECT_CLASS(TGameObjectFollowerAIModel)
 public:
  TGameObjectFollowerAIModel() = default;
  TGameObjectFollowerAIModel(const std::string& name, TBaseGameObject* parent)
      : TGameObjectShipAIModel(name, parent) {}
  void onNormalAttackDistanceFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onSmallAttackDistanceFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onLargeAttackDistanceFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onLostTargetFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
};

// Chooses its equipment by the size of its enemy: against size 2 the ranged items that
// reach it, against anything else every gun.
class TGameObjectAdvancedAiModel : public TGameObjectShipAIModel {
  GAME_OBJECT_CLASS(TGameObjectAdvancedAiModel)
 public:
  TGameObjectAdvancedAiModel() = default;
  TGameObjectAdvancedAiModel(const std::string& name, TBaseGameObject* parent)
      : TGameObjectShipAIModel(name, parent) {}
  void activateBestWeaponFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
};
