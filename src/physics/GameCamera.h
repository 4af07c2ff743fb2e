#pragma once
// The game's one facade over its main camera "generic": input, interface, scripts, the
// cockpit, scene and location code reach the camera through it; it builds cut-scene
// shots from a shot object's keys, and once per tick moves the camera and hands its
// place, orientation and velocity to the sound listener.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d/d3dtypes.h"

class CameraClass;
class ICameraDone;
class TBaseRenderUnit;
struct TSplinePoint;

// The keys of a shot object as the game stores them: an absent key reads as empty or 0.
class ICutSceneKeys {
 public:
  virtual std::string Text(const char* key) = 0;
  virtual float Number(const char* key) = 0;
  virtual D3DVECTOR Vector(const char* key) = 0;
  // The items of a list key.
  virtual void List(const char* key, std::vector<std::string>& out) = 0;
  // The render unit of the game object of that name; the lookup reports a missing name.
  virtual TBaseRenderUnit* Unit(const std::string& objectName) = 0;
  // The shot object's own name, for reports.
  virtual std::string Name() = 0;

 protected:
  ~ICutSceneKeys() = default;
};

class TGameCamera {
 public:
  ~TGameCamera();
  // The game's camera, "generic", with the field of view of the "sp" variable "cam.fov".
  void CreateCamera();
  // Flag 1 switches user control on; nothing else changes.
  void EnableUserControl(uint32_t flags, uint32_t flags2);
  // Moves the camera, then the listener.
  void Tick(float frameMs);

  void MouseMove(int dx, int dy);
  void MouseButtons(bool zoom, bool rotate);
  void Zoom(float amount);
  void SetFOV(float degrees);
  float GetFOV() const;
  void LookAtObject(TBaseRenderUnit* unit, float percent);
  void SetDistanceLimits(float minPercent, float maxPercent);
  void OnObject(TBaseRenderUnit* unit);
  void StartOrbit(TBaseRenderUnit* unit, float fov, float minPercent, float maxPercent);
  void StopOrbit();
  void SetCockpitMode(TBaseRenderUnit* unit, TBaseRenderUnit* eyeUnit, TBaseRenderUnit* dirUnit, float lateral,
                      float forward);
  void ResetCockpitMode();
  void CockpitRotateUp(float k);
  void CockpitRotateDown(float k);
  void CockpitRotateLeft(float k);
  void CockpitRotateRight(float k);
  void CockpitRotateReset();
  void SetFreeLookMode();
  void ResetFreeLookMode();
  void SetFreeLookModeVelocity(const D3DVECTOR& v);
  void SetFreeLookModeRotVelocity(float radiansPerSecond);
  void SetPos(const D3DVECTOR& v);
  void GetPos(D3DVECTOR& out) const;
  void SetDir(const D3DVECTOR& v);
  void GetDir(D3DVECTOR& out) const;
  void SetUp(const D3DVECTOR& v);
  void GetUp(D3DVECTOR& out) const;
  void SetZoom(float zoom);
  // Up to three numbers (an empty text is none); they take no part in the chase view.
  void SetCameraAlign(const std::string (&texts)[3]);
  void StartSpline();
  void StopSpline();
  void PlaySpline(const std::vector<TSplinePoint>& points, ICameraDone* callback);
  void StopSplinePlay();
  void ResumeSpline();
  void StartQuake(bool fade, float seconds, float amplitude, float frequency);
  void StopQuake();
  // Builds the shot from the keys of a shot object and starts it.
  void StartCutScene(ICutSceneKeys& shot, ICameraDone* done);
  void StopCutScene();

  // nullptr until CreateCamera.
  CameraClass* GetCamera() const { return camera; }

  bool created = false;
  bool userControl = false;
  CameraClass* camera = nullptr;
};

extern TGameCamera* GameCamera;
