#pragma once
// A jump gate: an animated model that opens, holds in a loop until scripts ask it to
// close, closes and goes. While it stands, what is put under it is cut away behind its
// plane by a device clip plane; its own glowing parts are not.
#include <cstdint>
#include <string>

#include "platform/d3d/d3dtypes.h"
#include "scene/BaseRenderUnit.h"

constexpr uint64_t PORTAL_OPENING = 1;
constexpr uint64_t PORTAL_HOLDING = 2;
constexpr uint64_t PORTAL_CLOSING = 4;
constexpr uint64_t PORTAL_CLOSED = 8;
constexpr uint64_t PORTAL_CLOSEREQUESTED = 16;
constexpr uint64_t PORTAL_CLIPPLANE = 32;

// Glowing parts a portal model may name ("fx1", "fx2", ...).
constexpr int32_t kMaxPortalParts = 64;

class FXPortalClass : public TBaseRenderUnit {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<FXPortalClass>; }
  void RenderSelf() override;
  void Init(TBaseRenderUnit* parent) override;
  void SetFromDescStruct(const void* record) override;
  TBaseRenderUnit* CreateCopy(BRUClass cls, TBaseRenderUnit* parent) override;
  void RestoreRenderStates() override;
  void Tick(float dtMs) override;
  // The clip plane must be set around both passes: what stands under the portal may be
  // opaque, its own parts are blended.
  bool IsHiddenInPass(int32_t pass) override;

  // The model of the mesh entry: its plane from the helpers "point01" and "point02", its
  // track and lamps, a glowing part per "fx<k>" object and the times of its track.
  using TBaseRenderUnit::LoadFromMesh;
  void LoadFromMesh(const std::string& meshName, const std::string& unitName);
  // Reads the template's entry of the "fx" table: the model and the open and hold times
  // in percent of the track.
  void LoadFromLua(const std::string& id);

  bool TestState(uint64_t mask) const { return (state_ & mask) != 0; }
  void SetState(uint64_t mask) { state_ |= mask; }
  void ClearState(uint64_t mask) { state_ &= ~mask; }
  uint64_t State() const { return state_; }

  void SetTimes(float openTime, float holdTime, float endTime) {
    openTime_ = openTime;
    holdTime_ = holdTime;
    endTime_ = endTime;
  }
  float OpenTime() const { return openTime_; }
  float HoldTime() const { return holdTime_; }
  float EndTime() const { return endTime_; }
  float Time() const { return time_; }
  float Progress() const { return progress_; }
  int32_t Frame() const { return frame_; }
  const D3DVECTOR& PlanePoint() const { return planePoint_; }
  const D3DVECTOR& PlaneNormal() const { return planeNormal_; }
  void SetPlane(const D3DVECTOR& point, const D3DVECTOR& normal) {
    planePoint_ = point;
    planeNormal_ = normal;
  }
  const float* ClipPlane() const { return clipPlane_; }

 protected:
  friend class TBaseRenderUnit;
  FXPortalClass() = default;

 private:
  float progress_ = 0;
  int32_t frame_ = 0;
  uint64_t state_ = 0;
  D3DVECTOR planePoint_{};
  D3DVECTOR planeNormal_{0, 1, 0};
  float clipPlane_[4] = {};
  float openTime_ = 0, holdTime_ = 0, endTime_ = 0;
  float time_ = 0;
  // Keys of the model's first animation record: the frames the progress runs over.
  int32_t keyCount_ = 0;
};

void RegisterPortalFXTypes();
