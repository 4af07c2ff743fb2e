#pragma once
// A direction that follows a target direction with inertia: an angular momentum grows
// toward the target in proportion to sin(half the angle), is capped to a top turn rate
// and fades away; the current direction turns about it.
#include "platform/d3d/d3dtypes.h"

class TInertVector {
 public:
  // gain 80, no speed cap, fading 20, dead angle 180 degrees.
  TInertVector();
  // speedCap 0 means no cap.
  void SetParams(float gain, float speedCap, float fading);
  void SetSpeedCap(float cap) { speedCap_ = cap; }
  void SetFading(float fading) { fading_ = fading; }
  void Reset() { momentum_ = {0, 0, 0}; }
  // out := `current` turned toward `target` for `dt` seconds, keeping the length of
  // `current`. A zero result is reported and `current` is given back.
  void CalcValue(const D3DVECTOR& current, const D3DVECTOR& target, float dt, D3DVECTOR& out);

  const D3DVECTOR& Momentum() const { return momentum_; }
  float Gain() const { return gain_; }
  float SpeedCap() const { return speedCap_; }
  float Fading() const { return fading_; }

 private:
  float gain_ = 80.0f;
  float speedCap_ = 0.0f;
  float fading_ = 20.0f;
  float deadAngle_;
  // Stored with the others; nothing reads it.
  float secondAngle_;
  D3DVECTOR momentum_{0, 0, 0};
};
