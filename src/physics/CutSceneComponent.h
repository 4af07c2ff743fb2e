#pragma once
// A scripted shot around one or two objects: the eye moves from a start offset to an end
// offset over the animation time, looking at a point that may itself move, and may follow
// a moving ship with inertia. The done event fires once when the time has run out; the
// last shot is then held until the camera leaves cut-scene mode.
#include <cstdint>
#include <vector>

#include "physics/InertVector.h"
#include "physics/PhVector.h"
#include "platform/d3d/d3dtypes.h"

class ICameraPosition;
class ICameraDone;
class TBaseRenderUnit;

// Mode flags of a shot.
constexpr uint64_t CUT_MOVE_DIR = 2;
constexpr uint64_t CUT_MOVE_TO_OBJ = 4;
constexpr uint64_t CUT_LOOK_SECOND = 8;
constexpr uint64_t CUT_LOOK_MIDDLE = 16;
constexpr uint64_t CUT_ORI_INERTIA = 32;
constexpr uint64_t CUT_FAR_OFFSETS = 64;
constexpr uint64_t CUT_MOVE_WITH = 128;
constexpr uint64_t CUT_POS_INERTIA = 256;

// Distances in world units (or radii with the auto bases), angles in degrees.
struct TCutSceneParams {
  TBaseRenderUnit* aim = nullptr;
  D3DVECTOR nearFrom{0, 0, 0};
  D3DVECTOR nearTo{0, 0, 0};
  float nearFromDist = 1.0f;
  float nearToDist = 1.0f;
  float farFrom = 0;
  float farTo = 0;
  D3DVECTOR moveDir{0, 0, 0};
  float angle = 0;
  float animationTime = 0;
  float velocity = 0;
  float screenShare = 0;
  float inertOri = 0;
  float inertPos = 0;
  bool nearBasisAuto = false;
  bool farBasisAuto = false;
  uint64_t flags = 0;
};

class TCutSceneComponent {
 public:
  explicit TCutSceneComponent(ICameraPosition* camera);
  ~TCutSceneComponent();
  TCutSceneComponent(const TCutSceneComponent&) = delete;
  TCutSceneComponent& operator=(const TCutSceneComponent&) = delete;

  void SetCutSceneParams(ICameraDone* done, const std::vector<TBaseRenderUnit*>& units, const TCutSceneParams& p);
  void Tick(float s);

  bool Running() const { return running_; }
  uint64_t Flags() const { return flags_; }
  float ScreenShare() const { return screenShare_; }
  const D3DMATRIX& Frame() const { return frame_; }

 private:
  static void OnTimerEnd(void* self, float overshoot);
  D3DVECTOR EyeBase();
  D3DVECTOR LookPoint(const D3DVECTOR& eyeBase);
  D3DVECTOR Carried(const D3DVECTOR& v) const;
  D3DVECTOR Middle();

  TPhMovePoint* first_ = nullptr;
  TPhMovePoint* second_ = nullptr;
  D3DVECTOR nearFrom_{0, 0, 0}, nearTo_{0, 0, 0}, farFrom_{0, 0, 0}, farDelta_{0, 0, 0};
  D3DMATRIX frame_;
  float screenShare_ = 0;
  TPhTimer timer_;
  TInertVector smoother_;
  float step_ = 0;
  bool running_ = false;
  uint64_t flags_ = 0;
  ICameraPosition* camera_;
  ICameraDone* done_ = nullptr;
  float lagSpeed_ = 0, inertiaRate_ = 0;
};
