#pragma once
// Rockets that do not fly at a target when they are made. A mine arms itself after a
// delay, keeps a post where it armed, chases a hostile ship that comes within its radius
// while the ship stays in range and visible, and otherwise goes back to its post; it
// explodes by the rocket's own rules. A container stops where it is made and enables its
// effects on itself. Both steer through the scripts' physics commands.
#include <string>

#include "game/Rocket.h"

class TFractionLink;
class TGameEvent;
class TGameObjectFreeLink;
class TGameObjectIntParam;
class TGameObjectSubParam;

class TGameObjectMine : public TGameObjectRocket {
  GAME_OBJECT_CLASS(TGameObjectMine)
 public:
  TGameObjectMine();
  TGameObjectMine(const std::string& name, TBaseGameObject* parent);

  // The rocket's creation, then the arming timer, the side and the HUD's announcement.
  void onCreatedFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  // The chase or the search, then the rocket's own tick.
  void onTickFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  // Armed: the post where it stands now, a stop, then ticks and collisions.
  virtual void onReadyFunc(TEngineObject* eventObj, TEngineObject* eventData);
  // Stops, heads back to the post and leaves the target's attacker counts.
  void ReturnToPost();

  TGameObjectSubParam* ActivateRadius() const { return activateRadius_; }
  TGameObjectSubParam* ActivateTime() const { return activateTime_; }
  TGameEvent* OnReady() const { return onReady_; }
  TGameObjectIntParam* EnemyFound() const { return enemyFound_; }
  TGameObjectSubParam* TimeLeft() const { return timeLeft_; }
  TGameObjectFreeLink* StandingHelper() const { return standingHelper_; }
  TFractionLink* Fraction() const { return fraction_; }

 private:
  void Build();
  void GiveUpTarget();
  // The first hostile ship of "obj" within the radius, taken as the target.
  void LookForTarget(TBaseRenderUnit* own);
  void Stop();

  TGameObjectSubParam* activateRadius_ = nullptr;
  TGameObjectSubParam* activateTime_ = nullptr;
  TGameEvent* onReady_ = nullptr;
  TGameObjectIntParam* enemyFound_ = nullptr;
  TGameObjectSubParam* timeLeft_ = nullptr;
  TGameObjectFreeLink* standingHelper_ = nullptr;
  TFractionLink* fraction_ = nullptr;
};

class TGameObjectContainer : public TGameObjectRocket {
  GAME_OBJECT_CLASS(TGameObjectContainer)
 public:
  TGameObjectContainer() = default;
  TGameObjectContainer(const std::string& name, TBaseGameObject* parent) : TGameObjectRocket(name, parent) {}

  // The rocket's creation; then it stops and enables its effects on itself.
  void onCreatedFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
};

// The attitude of one fraction toward another as the side rules read it, without building
// any text on the way (a missing entry is reported as the fractions report it).
float MineAttitude(TBaseGameObject* viewer, TBaseGameObject* other);
