#pragma once
// The ship controller: the user's speed commands become the player ship's engine throttle
// ("param"."p_engine": cur is the speed in percent its physics unit is given, max the
// highest such percent), and the mouse movement, averaged over a short period, becomes the
// ship's steering. One object for the whole run, made with the interface globals; its mode
// and throttle target outlive ship changes. Without a player ship the commands do nothing.
#include <cstdint>

#include "interface/IE_ShipSteering.h"

class TShipController : public IShipSteering {
 public:
  enum Mode : int32_t { kMaxSpeed = 0, kMinSpeed = 1, kNormal = 2 };

  // Manual speed: a step is p_engine.max / 20.
  void SpeedUp();
  void SpeedDown();
  void SetMinSpeed();
  void SetMaxSpeed();
  void SetNormSpeed();
  // n percent of p_engine.max (0..100; anything else is refused).
  void SetSpeed(int32_t n);
  // attack -> defence -> base -> attack.
  void TurnRegime();
  void ToggleMatchSpeed();
  void SetMatchTime(int32_t ms);
  void SetSensParam(float x);
  // The averaging period; at least 1 ms.
  void SetTimeParam(int32_t ms);

  void AddMouseDelta(int dx, int dy) override;
  void AverageMouse(float dtMs) override;
  float GetSteerX() const override { return steerX_; }
  float GetSteerY() const override { return steerY_; }
  // Hands the averaged axes to the player ship's flight model.
  void ApplySteering();
  // Each frame while matching is shown: after the hold, the throttle creeps toward the
  // selected object's speed by dt / 100 percent.
  void MatchSpeedTick(float dtMs);
  // p_engine.cur in normal mode, else the throttle target.
  float GetThrottle() const;

  int32_t SpeedMode() const { return mode_; }
  float ThrottleTarget() const { return throttleTarget_; }
  bool Matching() const { return matching_; }
  int32_t HoldTime() const { return holdTime_; }
  int32_t HoldRemaining() const { return holdRemaining_; }
  int32_t AveragingPeriod() const { return period_; }
  float Sensitivity() const { return sensitivity_; }

 private:
  void ManualChange();

  int32_t accumulatedTime_ = 0;
  int32_t period_ = 1;
  float throttleTarget_ = 1.0f;
  int32_t mode_ = kNormal;
  float sensitivity_ = 1.5f;
  bool matching_ = false;
  int32_t dy_ = 0, dx_ = 0;
  float steerY_ = 0, steerX_ = 0;
  int32_t holdTime_ = 10000;
  int32_t holdRemaining_ = 0;
};

// The controller made by InitInterfaceGlobals, or nullptr before it.
TShipController* ShipControllerObj();
