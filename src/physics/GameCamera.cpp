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
