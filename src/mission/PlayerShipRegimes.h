#pragma once
// The player ship's regimes: effects in its "effects" list under fixed slot names that
// change the ship's parameters while enabled. Each keeps what it added (the amounts the
// parameters actually moved by), so disabling takes back exactly what enabling gave; the
// regime in "pshipRegime" also sees every shot the ship fires and every damage it takes.
#include <string>

#include "game/ObjectEffects.h"

class TGameObject;
class TGameObjectParam;
class TGameObjectSubParam;

// {6848F2EB-4870-437F-9B0B-FDF5E373FC6E}
constexpr GUID IID_IPlayerShipRegime = {0x6848F2EB, 0x4870, 0x437F, {0x9B, 0x0B, 0xFD, 0xF5, 0xE3, 0x73, 0xFC, 0x6E}};

class IPlayerShipRegime : public virtual IEngineObject {
 public:
  // The damage effect of a shot the ship fires (its damage face), after the ship's factor.
  virtual void onShotFunc(TEngineObject* damage) = 0;
  virtual std::string RegimeClass() const = 0;
  // A damage effect the ship receives, before it applies.
  virtual void onDamageFunc(TEngineObject* damage) = 0;

 protected:
  ~IPlayerShipRegime() = default;
};

// Amounts a regime added to its ship's values, taken back in the order they were added.
class TRegimeAmounts {
 public:
  // Adds `amount` to the value and keeps how far it really moved.
  void Add(TGameObjectSubParam* value, float amount);
  void TakeBackAll();
  // The amount kept for the value (0 when none).
  float Kept(const TGameObjectSubParam* value) const;
  // Takes back what was kept for that value only.
  void TakeBack(TGameObjectSubParam* value);

 private:
  static constexpr int kSlots = 4;
  TGameObjectSubParam* values_[kSlots] = {};
  float amounts_[kSlots] = {};
  int count_ = 0;
};

class TPlayerShipBaseRegime : public TGameObjectEffect, public IPlayerShipRegime {
  GAME_OBJECT_CLASS(TPlayerShipBaseRegime)
 public:
  TPlayerShipBaseRegime() = default;
  TPlayerShipBaseRegime(const std::string& name, TBaseGameObject* parent) : TGameObjectEffect(name, parent) {}

  HRESULT QueryInterface(REFIID iid, void** out) override;
  // Working from the moment it is made: its tick on, then enabled.
  void onCreatedFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  void onShotFunc(TEngineObject* damage) override;
  void onDamageFunc(TEngineObject* damage) override;
  std::string RegimeClass() const override { return ClassName(); }

 protected:
  // The ship whose "effects" hold the regime, and its parameters.
  TGameObject* Ship() const;
  TGameObjectParam* P(const char* name) const;
  static float C(int key);
  TRegimeAmounts amounts_;
};

#define VANTREL_PLAYER_REGIME(T, BODY)                                                      \
  class T : public TPlayerShipBaseRegime {                                                    \
    GAME_OBJECT_CLASS(T)                                                                      \
   public:                                                                                    \
    T() = default;                                                                            \
    T(const std::string& name, TBaseGameObject* parent) : TPlayerShipBaseRegime(name, parent) {} \
    BODY                                                                                      \
  };

#define VANTREL_REGIME_ENABLE_DISABLE                                           \
  void onEnableFunc(TEngineObject* eventObj, TEngineObject* eventData) override; \
  void onDisableFunc(TEngineObject* eventObj, TEngineObject* eventData) override;

VANTREL_PLAYER_REGIME(TPlayerShipDefenceRegime, VANTREL_REGIME_ENABLE_DISABLE
                      void onShotFunc(TEngineObject* damage) override;
                      void onDamageFunc(TEngineObject* damage) override;)
VANTREL_PLAYER_REGIME(TPlayerShipAttackRegime, void onShotFunc(TEngineObject* damage) override;)
VANTREL_PLAYER_REGIME(TPlayerShipHeatRegime, VANTREL_REGIME_ENABLE_DISABLE)
VANTREL_PLAYER_REGIME(TPlayerShipFreezeRegime, VANTREL_REGIME_ENABLE_DISABLE)
VANTREL_PLAYER_REGIME(TPlayerShipStabilizationRegime,
                      void onDisableFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
                      void onTickFunc(TEngineObject* eventObj, TEngineObject* eventData) override;)
VANTREL_PLAYER_REGIME(TPlayerShipStealthRegime, VANTREL_REGIME_ENABLE_DISABLE)
VANTREL_PLAYER_REGIME(TPlayerShipBerserkRegime, VANTREL_REGIME_ENABLE_DISABLE)
VANTREL_PLAYER_REGIME(TPlayerShipForsageRegime, VANTREL_REGIME_ENABLE_DISABLE)
VANTREL_PLAYER_REGIME(TPlayerShipLSFreezeRegime,
                      void onTickFunc(TEngineObject* eventObj, TEngineObject* eventData) override;)

#undef VANTREL_REGIME_ENABLE_DISABLE
#undef VANTREL_PLAYER_REGIME

// The player ship's "pshipRegime" sees the damage of a shot it fires (the gun calls this
// for each damage effect of a shot from an item whose bulletType is 2).
void PlayerRegimeOnShot(TEngineObject* damage);
