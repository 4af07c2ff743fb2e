#pragma once
// The in-flight screen's warning and state lights ("IndicatorArray"): 35 child controls
// shown and hidden by number or name, some going out by themselves after a time.
#include <string>

#include "interface/IE_RectNodes.h"

class TIndicator : public TOpacityNode {
 public:
  // The lights by number; scripts and other displays name them by their control names.
  enum Light : int {
    itApproach, itShieldOff, itShieldOffPermanent, itShieldDismount, itArmorOff, itArmorOffPermanent,
    itArmorDismount, itFire, itCriticalDamageValue, itAutopilot, itMessage, itDefendMode, itAttackMode,
    itHeatMode, itFreezeMode, itNormalizeMode, itStealthMode, itBerserkMode, itIsDetected, itImpact,
    itMissileApproach, itMissileDestroy, itMineField, itCriticalDamage, itRepair, itFreez, itSafety, itOnAim,
    itOnGunning, itNewMission, itMissionComplete, itMissionFailed, itProtectWarning, itFormation,
    itCheckFormation, kLightCount
  };

  void TurnOn(int no);
  void TurnOff(int no);
  void TurnOnByName(const std::string& name);
  void TurnOffByName(const std::string& name);
  void TurnOffAll();
};
