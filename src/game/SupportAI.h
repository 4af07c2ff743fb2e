#pragma once
// Models of repair ships: they seek the friendly ship that most needs repair, flee from
// rockets and blow themselves up when no friend is left; the core variant also heals and
// strengthens every friend around it in a healing session.
#include <cstdint>
#include <string>
#include <vector>

#include "game/ShipAIModel.h"

class TGameObject;

class TGameObjectRegenAIModel : public TGameObjectShipAIModel {
  GAME_OBJECT_CLASS(TGameObjectRegenAIModel)
 public:
  TGameObjectRegenAIModel() = default;
  TGameObjectRegenAIModel(const std::string& name, TBaseGameObject* parent) : TGameObjectShipAIModel(name, parent) {}

  void onInitFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  // The final explosion: three blasts around the ship.
  void onShutdownFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onScanFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void searshBestEnemyFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void searshBestAllyFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onRocketLockFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onDamagedFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onImLooserFunc(TEngineObject* eventObj, TEngineObject* eventData) override;

  bool Suicide() const { return suicide_; }
  // The ally in "curAlly", if any.
  TBaseGameObject* CurAlly() const;
  // Another ship is a friend of the model's ship when its fraction is the same by name or
  // the own fraction's attitude towards it is exactly 100.
  bool IsFriend(TBaseGameObject* other) const;

 protected:
  // Of the friends near the current anchor that are no support ships of the same model,
  // the one that most needs repair (by its "priority"); nullptr when none.
  TBaseGameObject* NeediestAlly();
  // The scan's decisions after the anchors are set; `move` is the sequence that tends the ally.
  void ScanFor(const char* move);
  // Friends of the ship's own "ai_model" name are other support ships.
  bool SameModel(TBaseGameObject* other) const;
  void FinalExplosion();

 private:
  bool suicide_ = false;
  float damage_ = 0, armorDamage_ = 0, shieldDamage_ = 0, splash_ = 0;
};

class TGameObjectCoreAIModel : public TGameObjectRegenAIModel {
  GAME_OBJECT_CLASS(TGameObjectCoreAIModel)
 public:
  TGameObjectCoreAIModel();
  TGameObjectCoreAIModel(const std::string& name, TBaseGameObject* parent);

  void onInitFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onScanFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  // Gives back the strength of the friends it strengthened that are still around, then
  // the final explosion.
  void onShutdownFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  // Repairs every friend around; the first session of a life also strengthens them.
  virtual void healingSessionFunc(TEngineObject* eventObj, TEngineObject* eventData);

  TGameEvent* HealingSession() const { return healingSession_; }
  bool Strengthened() const { return strengthened_; }

 private:
  void Build();
  // What one strengthening changed on one ship: damagefactor and defencefactor, max then
  // cur, before and after. Undoing puts back the value from before when nothing else has
  // changed it since, so a ship ends exactly where it started.
  struct Strengthening {
    uint32_t shipId = 0;
    float before[4] = {};
    float after[4] = {};
  };
  template <class F>
  void ForEachFriendAround(F&& f);
  TGameEvent* healingSession_ = nullptr;
  bool strengthened_ = false;
  std::vector<Strengthening> strengthenedShips_;
};
