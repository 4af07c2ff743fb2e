/*
 * Shows and hides a fixed set of lights, each a child control found by name and held through a
 * link, so a control that is gone simply reads as absent. INIT binds the controls, and until then
 * switching does nothing. Turning a light on loads its countdown from its auto-off time; Tick runs
 * the countdowns down and hides the lights that reach zero. Script properties pick the active
 * light and its time, and script methods act on that light, on all lights or on the test cycle.
 */
#include "mission/HudIndicator.h"

#include <algorithm>
#include <exception>

#include "core/ClassManager.h"
#include "interface/IE_Nodes.h"
#include "interface/IE_PropertyText.h"
#include "interface/iTools.h"

namespace {
TClassRegistration<TIndicator> regIndicator("TIndicator");
constexpr int kTestStepMs = 500;
}  // namespace

const char* const TIndicator::kNames[kLightCount] = {
    "itApproach",        "itShieldOff",       "itShieldOffPermanent", "itShieldDismount",
    "itArmorOff",        "itArmorOffPermanent", "itArmorDismount",    "itFire",
    "itCriticalDamageValue", "itAutopilot",   "itMessage",            "itDefendMode",
    "itAttackMode",      "itHeatMode",        "itFreezeMode",         "itNormalizeMode",
    "itStealthMode",     "itBerserkMode",     "itIsDetected",         "itImpact",
    "itMissileApproach", "itMissileDestroy",  "itMineField",          "itCriticalDamage",
    "itRepair",          "itFreez",           "itSafety",             "itOnAim",
    "itOnGunning",       "itNewMission",      "itMissionComplete",    "itMissionFailed",
    "itProtectWarning",  "itFormation",       "itCheckFormation",
};

TSensNode* TIndicator::Control(int no) const { return Valid(no) ? controls_[size_t(no)].As<TSensNode>() : nullptr; }

bool TIndicator::IsOn(int no) const {
  TSensNode* c = Control(no);
  return c && c->Visible();
}

// Touches the control only on a real change and leaves the countdown alone; TurnOn and TurnOff
// keep that in step themselves.
void TIndicator::Show(int no, bool on) {
  if (TSensNode* c = Control(no); c && c->Visible() != on) c->SetVisible(on);
}

void TIndicator::TurnOn(int no) {
  if (!Control(no)) return;
  Show(no, true);
  // Restarts the full countdown even when the light is already on. An auto-off time of 0 gives a
  // countdown Tick skips, so the light stays on until it is switched off.
  remaining_[size_t(no)] = autoOff_[size_t(no)];
}

void TIndicator::TurnOff(int no) {
  if (!Control(no)) return;
  Show(no, false);
  remaining_[size_t(no)] = 0;
}

void TIndicator::TurnOnByName(const std::string& name) { TurnOn(StrToIndicatorType(name)); }
void TIndicator::TurnOffByName(const std::string& name) { TurnOff(StrToIndicatorType(name)); }

void TIndicator::TurnOffAll() {
  allOn_ = false;
  for (int i = 0; i < kLightCount; ++i) TurnOff(i);
}

void TIndicator::TurnOnAll() {
  // TurnOn still loads the countdowns, but Tick returns early while this flag is set, so none runs
  // until TurnOffAll clears it.
  allOn_ = true;
  for (int i = 0; i < kLightCount; ++i) TurnOn(i);
}

void TIndicator::BindControls() {
  for (int i = 0; i < kLightCount; ++i) {
    int failed = 0;
    TSimpleNode* hit = nullptr;
    // Only below the panel, never the panel itself.
    for (int c = 0; c < ChildCount() && !hit; ++c) hit = GetChild(c)->ChildByName(kNames[i], false, failed);
    if (!hit) InterfaceError(std::string("TIndicator.BindControls fault: control not found - ") + kNames[i] + " in " + Name(), 1);
    // A miss or a control of another type stores null, so running INIT again also drops an old
    // binding.
    controls_[size_t(i)].Set(dynamic_cast<TSensNode*>(hit));
  }
}

int TIndicator::StrToIndicatorType(const std::string& name) {
  for (int i = 0; i < kLightCount; ++i) {
    TSensNode* c = Control(i);
    if (c && c->Name() == name) return i;
  }
  // The lights' own names answer even while unbound (before INIT), so that switching
  // them then quietly does nothing.
  for (int i = 0; i < kLightCount; ++i)
    if (!Control(i) && name == kNames[i]) return i;
  InterfaceError("TIndicator.StrToIndicatorType fault: control - " + Name() + ", value - " + name, 2);
  return -1;
}

void TIndicator::SetActiveIndicator(const std::string& name) {
  const int no = StrToIndicatorType(name);
  // An unknown name keeps the former choice, so active_ stays a valid index, which AUTOOFFTIME
  // relies on.
  if (no >= 0) active_ = no;
}

void TIndicator::Tick(int dt) {
  TOpacityNode::Tick(dt);
  // All on holds every light and countdown as it is.
  if (allOn_) return;
  if (test_) {
    testTimer_ += dt;
    // The test is strict: with ticks of 100 ms the sum 500 does not pass and 600 does, and the
    // surplus is dropped.
    if (testTimer_ > kTestStepMs) {
      testTimer_ = 0;
      TurnOn(testIndex_);
      TurnOff(previousTest_);
      previousTest_ = testIndex_;
      testIndex_ = testIndex_ >= kLightCount - 1 ? 0 : testIndex_ + 1;
    }
  }
  for (int i = 0; i < kLightCount; ++i) {
    int& left = remaining_[size_t(i)];
    if (left <= 0) continue;
    // Clamping makes the end exact: 30 left and a dt of 50 give 0, not -20, so the test below
    // catches it once.
    left = std::max(left - dt, 0);
    if (left == 0) Show(i, false);
  }
}

void TIndicator::ExeMethod(const std::string& name) {
  if (name == "INIT") BindControls();
  else if (name == "TURNON") TurnOn(active_);
  else if (name == "TURNOFF") TurnOff(active_);
  else if (name == "TURNONALL") TurnOnAll();
  else if (name == "TURNOFFALL") TurnOffAll();
  else if (name == "TESTON") test_ = true, testIndex_ = 0;
  else if (name == "TESTOFF") test_ = false;
  else TOpacityNode::ExeMethod(name);
}

bool TIndicator::SetProperty(const std::string& keyword, const std::string& value) {
  try {
    if (keyword == "ACTIVEINDICATOR") SetActiveIndicator(value);
    else if (keyword == "AUTOOFFTIME") autoOff_[size_t(active_)] = NodeIntValue(value);
    else return TOpacityNode::SetProperty(keyword, value);
  } catch (const std::exception&) {
    NodePropertyFault("TIndicator.SetProperty fault: control - ", Name(), keyword, value);
    return false;
  }
  return true;
}
