#pragma once
// The holder of the game's camera. It exists from the start of the program; its camera
// is made once the main window exists.
#include <cstdint>

class CameraClass;

class TGameCamera {
 public:
  // The game's camera, "generic", with the field of view of the "sp" variable "cam.fov".
  void CreateCamera();
  void EnableUserControl(uint32_t flags, uint32_t flags2) {
    (void)flags2;
    if (flags & 1) userControl = true;
  }
  void Tick(float frameMs) { (void)frameMs; }

  // Requests of input, interface and game code; each goes to the camera once it exists.
  void MouseMove(int dx, int dy);
  void MouseButtons(bool zoom, bool rotate);
  void Zoom(float amount);
  void SetFOV(float degrees);
  float GetFOV() const;
  void StartQuake(bool fade, float seconds, float amplitude, float frequency);
  void StopQuake();
  // nullptr until CreateCamera.
  CameraClass* GetCamera() const { return camera; }

  bool created = false;
  bool userControl = false;
  CameraClass* camera = nullptr;
};

extern TGameCamera* GameCamera;
