#pragma once
// The list of screen viewports 3D content is drawn into; a render unit names its entry by
// index (its ViewportID) and takes its camera from there. Entries are never removed, so
// an index stays valid for the list's life.
#include <cstdint>
#include <vector>

#include "platform/d3d/d3d9.h"
#include "render/RE_Lights.h"

class CameraClass;

// The game's camera, which the physics side makes; the scene reaches it through this
// source so that it does not depend on the side above it. nullptr until one is set.
using GameCameraSource = CameraClass* (*)();
void SetGameCameraSource(GameCameraSource source);
CameraClass* RE_GetGameCamera();

// Far and near planes of every viewport's projection.
constexpr float kViewportFarPlane = 150000.0f;
constexpr float kViewportNearPlane = 3.0f;

class TViewportClass {
 public:
  TViewportClass();

  int32_t AddViewport(const D3DVIEWPORT9* record, CameraClass* camera);
  // Makes the entry current on the device: its record, and its camera's matrices and
  // aspect. An entry without a camera takes the game camera for the next call.
  void SetViewport(int32_t index);
  void SetViewportRecord(int32_t index, const D3DVIEWPORT9& record);
  // The rectangle in interface units of a 1024 x 768 screen.
  void SetViewportRect(int32_t index, float left, float top, float width, float height);
  void SetCamera(int32_t index, CameraClass* camera) {
    if (Valid(index)) entries_[size_t(index)].camera = camera;
  }
  // nullptr for an index that names no entry.
  CameraClass* GetCamera(int32_t index) const { return Valid(index) ? entries_[size_t(index)].camera : nullptr; }
  CameraClass* GetCurrentCamera() const { return currentCamera_; }
  const D3DVIEWPORT9* GetViewportRecord(int32_t index) const {
    return Valid(index) ? &entries_[size_t(index)].record : nullptr;
  }
  void GetViewportRecordCopy(int32_t index, D3DVIEWPORT9& out) const {
    if (Valid(index)) out = entries_[size_t(index)].record;
  }
  TLightManager& GetLightManager() { return lights_; }
  int32_t Current() const { return current_; }
  size_t Count() const { return entries_.size(); }

  void ClearTarget(D3DCOLOR colour);
  void ClearZBuffer(float value);

 private:
  struct Entry {
    D3DVIEWPORT9 record;
    CameraClass* camera;
  };
  bool Valid(int32_t index) const { return index >= 0 && size_t(index) < entries_.size(); }
  std::vector<Entry> entries_;
  int32_t current_ = -1;
  TLightManager lights_;
  CameraClass* currentCamera_ = nullptr;
};
