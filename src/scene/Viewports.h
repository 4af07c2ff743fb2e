#pragma once
// The list of screen viewports 3D content is drawn into; a render unit names its entry by
// index (its ViewportID) and takes its camera from there.
#include <cstdint>
#include <vector>

#include "platform/d3d/d3d9.h"
#include "render/RE_Lights.h"

class CameraClass;

class TViewportClass {
 public:
  int32_t AddViewport(const D3DVIEWPORT9* record, CameraClass* camera) {
    entries_.push_back({record ? *record : D3DVIEWPORT9{0, 0, 0, 0, 0.0f, 1.0f}, camera});
    return int32_t(entries_.size()) - 1;
  }
  void SetCamera(int32_t index, CameraClass* camera) {
    if (Valid(index)) entries_[size_t(index)].camera = camera;
  }
  // nullptr for an index that names no entry.
  CameraClass* GetCamera(int32_t index) const { return Valid(index) ? entries_[size_t(index)].camera : nullptr; }
  const D3DVIEWPORT9* GetViewportRecord(int32_t index) const {
    return Valid(index) ? &entries_[size_t(index)].record : nullptr;
  }
  size_t Count() const { return entries_.size(); }
  // The hardware light slots shared by every entry.
  TLightManager& GetLightManager() { return lights_; }

 private:
  struct Entry {
    D3DVIEWPORT9 record;
    CameraClass* camera;
  };
  bool Valid(int32_t index) const { return index >= 0 && size_t(index) < entries_.size(); }
  std::vector<Entry> entries_;
  TLightManager lights_;
};
