#include "physics/GameCamera.h"

#include "core/VarList.h"
#include "physics/CameraClass.h"

TGameCamera* GameCamera = nullptr;

void TGameCamera::CreateCamera() {
  created = true;
  if (camera) return;
  camera = new CameraClass;
  camera->SetName("generic");
  float fov = 0;
  // A field of view of zero or less would make no projection at all: the camera keeps
  // its own then.
  if (VarsSp().Exists("cam.fov") && VarsSp().Get("cam.fov").ToFloat(fov) && fov > 0) camera->SetFOV(fov);
}

void TGameCamera::MouseMove(int dx, int dy) {
  (void)dx;
  (void)dy;
}

void TGameCamera::MouseButtons(bool zoom, bool rotate) {
  (void)zoom;
  (void)rotate;
}

void TGameCamera::Zoom(float amount) { (void)amount; }

void TGameCamera::SetFOV(float degrees) {
  if (camera) camera->SetFOV(degrees);
}

float TGameCamera::GetFOV() const { return camera ? camera->GetFOV() : 0.0f; }

void TGameCamera::StartQuake(bool fade, float seconds, float amplitude, float frequency) {
  if (camera) camera->StartQuake(fade, seconds, amplitude, frequency);
}

void TGameCamera::StopQuake() {
  if (camera) camera->StopQuake();
}
