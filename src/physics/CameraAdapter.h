#pragma once
// Lets an animated model drive a camera: two invisible units under the model's unit follow
// the model's eye and target cameras, and once an update the camera stands at the first
// looking at the second.
#include <string>

#include "render/RE_Updaters.h"

class CameraClass;
class CMTreeClass;
class TBaseRenderUnit;

class CameraAdapterClass : public TEngineObject, public IUpdatableInterface {
 public:
  CameraAdapterClass() = default;

  HRESULT QueryInterface(REFIID iid, void** out) override;
  // Takes the camera out of user control and idle sway, makes the eye and target units
  // under the carrier and registers with the updater manager. No carrier is fatal.
  void Init(CameraClass* camera, TBaseRenderUnit* carrier);
  // Plays the model's tracks of the two cameras on the units; a camera without a track
  // places its unit once at the model camera (the eye also gives its field of view).
  void AttachAnimators(CMTreeClass* tree, const std::string& eyeName, const std::string& targetName);
  // The camera to the eye unit, looking at the target unit.
  void Update();

  void _Tick(float) override { Update(); }
  void _AfterTick() override {}
  TEngineObject* _GetSelf() override { return this; }

  // The units leaving (their carrier ended) are forgotten.
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;
  void Free() override;

  TBaseRenderUnit* EyeUnit() const { return eye_; }
  TBaseRenderUnit* TargetUnit() const { return target_; }
  CameraClass* Camera() const { return camera_; }

 protected:
  ~CameraAdapterClass() override = default;

 private:
  CameraClass* camera_ = nullptr;
  TBaseRenderUnit* eye_ = nullptr;
  TBaseRenderUnit* target_ = nullptr;
  TBaseRenderUnit* carrier_ = nullptr;
};
