#pragma once
// The player ship's regimes: effects in its "effects" list under fixed slot names. The
// classes exist so slots can be read, set and saved by class; what each regime does to
// the ship comes with the weapons.
#include <string>

#include "game/ObjectEffects.h"

// {6848F2EB-4870-437F-9B0B-FDF5E373FC6E}
constexpr GUID IID_IPlayerShipRegime = {0x6848F2EB, 0x4870, 0x437F, {0x9B, 0x0B, 0xFD, 0xF5, 0xE3, 0x73, 0xFC, 0x6E}};

class TPlayerShipBaseRegime : public TGameObjectEffect {
  GAME_OBJECT_CLASS(TPlayerShipBaseRegime)
 public:
  TPlayerShipBaseRegime() = default;
  TPlayerShipBaseRegime(const std::string& name, TBaseGameObject* parent) : TGameObjectEffect(name, parent) {}
  // Every shot the player ship fires, and every damage it receives (their damage effects).
  virtual void onShotFunc(TEngineObject* damage);
  virtual void onDamageFunc(TEngineObject* damage);
};

#define VANTREL_PLAYER_REGIME(T)                                                              \
  class T : public TPlayerShipBaseRegime {                                                    \
    GAME_OBJECT_CLASS(T)                                                                      \
   public:                                                                                    \
    T() = default;                                                                            \
    T(const std::string& name, TBaseGameObject* parent) : TPlayerShipBaseRegime(name, parent) {} \
  };

VANTREL_PLAYER_REGIME(TPlayerShipDefenceRegime)
VANTREL_PLAYER_REGIME(TPlayerShipAttackRegime)
VANTREL_PLAYER_REGIME(TPlayerShipHeatRegime)
VANTREL_PLAYER_REGIME(TPlayerShipFreezeRegime)
VANTREL_PLAYER_REGIME(TPlayerShipStabilizationRegime)
VANTREL_PLAYER_REGIME(TPlayerShipStealthRegime)
VANTREL_PLAYER_REGIME(TPlayerShipBerserkRegime)
VANTREL_PLAYER_REGIME(TPlayerShipForsageRegime)
VANTREL_PLAYER_REGIME(TPlayerShipLSFreezeRegime)

#undef VANTREL_PLAYER_REGIME
