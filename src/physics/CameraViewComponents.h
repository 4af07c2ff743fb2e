#pragma once
// Two views of the camera tied to a flying ship: the cockpit (the eye at the cockpit
// helper, lagging a little on turns and speed changes, with a look-around the player
// steers) and the chase view (behind and above the ship, following its axes with a lag).
// Both read the ship through its physics unit and write the camera only through
// ICameraPosition. A ship or helper that goes away stops the view.
#include "platform/d3d/d3dtypes.h"

class ICameraPosition;
class IPhObjInfo;
class TBaseRenderUnit;
class TCameraWatch;
class TEngineObject;

struct TCockpitLookLimits {
  float left, right, up, down;  // radians
  float speed;
};

class TCockpitComponent {
 public:
  TCockpitComponent(ICameraPosition* camera, const TCockpitLookLimits& limits);
  ~TCockpitComponent();
  TCockpitComponent(const TCockpitComponent&) = delete;
  TCockpitComponent& operator=(const TCockpitComponent&) = delete;

  // `lost` runs (with `owner`) when the ship or the eye unit goes away, after the
  // component dropped them.
  void SetLostAction(void (*lost)(void*), void* owner) { lost_ = lost, lostOwner_ = owner; }
  void Start(IPhObjInfo* ship, TBaseRenderUnit* eyeUnit, TBaseRenderUnit* dirUnit, float lateral, float forward);
  void Stop();
  void LookUp(float k);
  void LookDown(float k);
  void LookLeft(float k);
  void LookRight(float k);
  void LookReset() { targetPitch_ = targetYaw_ = 0; }
  void Step(float s);

  bool Active() const { return active_; }
  float LookPitch() const { return pitch_; }
  float LookYaw() const { return yaw_; }
  float TargetPitch() const { return targetPitch_; }
  float TargetYaw() const { return targetYaw_; }
  float SmoothedRatio() const { return ratio_; }

 private:
  static void OnLost(void* self, TEngineObject* gone);
  void PositionStep();
  void LookStep();

  IPhObjInfo* ship_ = nullptr;
  TBaseRenderUnit* eyeUnit_ = nullptr;
  TBaseRenderUnit* dirUnit_ = nullptr;
  ICameraPosition* camera_;
  bool active_ = false;
  float step_ = 0;
  float pitch_ = 0, targetPitch_ = 0, yaw_ = 0, targetYaw_ = 0;
  TCockpitLookLimits limits_;
  float lateral_ = 0, forward_ = 0;
  float ratio_ = 0;
  TCameraWatch* watch_ = nullptr;
  void (*lost_)(void*) = nullptr;
  void* lostOwner_ = nullptr;
};

class TFlyComponent2 {
 public:
  explicit TFlyComponent2(ICameraPosition* camera);
  ~TFlyComponent2();
  TFlyComponent2(const TFlyComponent2&) = delete;
  TFlyComponent2& operator=(const TFlyComponent2&) = delete;

  void Start(IPhObjInfo* ship, TBaseRenderUnit* helper, float lag);
  void Stop();
  void Step(float s);
  bool Active() const { return active_; }

 private:
  static void OnLost(void* self, TEngineObject* gone);

  IPhObjInfo* ship_ = nullptr;
  TBaseRenderUnit* helper_ = nullptr;
  ICameraPosition* camera_;
  bool active_ = false;
  float step_ = 0;
  float lag_ = 0;
  float vertical_ = 0, lateral_ = 0;
  TCameraWatch* watch_ = nullptr;
};
