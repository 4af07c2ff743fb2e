#pragma once
// The in-flight screen's warning and state lights ("IndicatorArray"): 35 child controls
// shown and hidden by number or name, some going out by themselves after a time.
#include <array>
#include <string>

#include "interface/IE_NodeLink.h"
#include "interface/IE_RectNodes.h"

class TSensNode;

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
  // The control name of each light, in the order of the numbers.
  static const char* const kNames[kLightCount];

  // Switching a light whose control is not bound (before INIT, or deleted by a script)
  // does nothing; a number outside 0..34 does nothing either.
  void TurnOn(int no);
  void TurnOff(int no);
  void TurnOnByName(const std::string& name);
  void TurnOffByName(const std::string& name);
  void TurnOffAll();
  void TurnOnAll();
  // Binds the 35 controls by name under the panel; a missing one is reported.
  void BindControls();
  void SetActiveIndicator(const std::string& name);
  // The number of the light of that name, or -1 (reported).
  int StrToIndicatorType(const std::string& name);

  // The light's control, or nullptr when unbound or deleted.
  TSensNode* Control(int no) const;
  // Bound and shown.
  bool IsOn(int no) const;
  int Remaining(int no) const { return Valid(no) ? remaining_[size_t(no)] : 0; }
  int AutoOffTime(int no) const { return Valid(no) ? autoOff_[size_t(no)] : 0; }
  int ActiveIndicator() const { return active_; }
  bool AllOn() const { return allOn_; }
  bool TestMode() const { return test_; }
  int TestIndex() const { return testIndex_; }

  void Tick(int dt) override;
  void ExeMethod(const std::string& name) override;
  bool SetProperty(const std::string& keyword, const std::string& value) override;

 private:
  static bool Valid(int no) { return no >= 0 && no < kLightCount; }
  void Show(int no, bool on);

  std::array<TNodeLink, kLightCount> controls_;
  std::array<int, kLightCount> autoOff_{};
  std::array<int, kLightCount> remaining_{};
  int active_ = 0;
  bool allOn_ = false;
  bool test_ = false;
  int testIndex_ = 0, previousTest_ = kLightCount - 1, testTimer_ = 0;
};
