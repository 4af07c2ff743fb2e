#pragma once
// The engine's camera: eye position, look direction and up vector, the matrices a
// viewport sets on the device, the side planes of the view, and the mode flags that
// decide how the eye moves by itself each frame (orbit with mouse rotation, inertial
// zoom and sway, free flight, cockpit, chase, spline, cut scene, fixed), with a shake
// that may be laid over most of them.
//
// The direction is a vector of any length (the modes set it as a look-at offset); a
// caller that needs a unit direction normalises it.
#include <cstdint>
#include <string>
#include <vector>

#include "core/EngineMath.h"
#include "platform/d3d/d3d9.h"
#include "platform/d3d/d3dtypes.h"

class TBaseRenderUnit;
class TCockpitComponent;
class TFlyComponent2;
class TSplineMoveComponent;
class TCutSceneComponent;
class TCameraWatch;
struct TCutSceneParams;
struct TSplinePoint;
class ICameraDone;

// Mode flags.
constexpr uint64_t CAM_USER_CONTROL = 1;
constexpr uint64_t CAM_CUTSCENE = 2;
constexpr uint64_t CAM_INERTIAL_ZOOM = 4;
constexpr uint64_t CAM_IDLE_SWAY = 8;
constexpr uint64_t CAM_FIXED = 32;
constexpr uint64_t CAM_QUAKE = 64;
constexpr uint64_t CAM_ALIGN = 128;
constexpr uint64_t CAM_ORBIT = 256;
constexpr uint64_t CAM_FREE_LOOK = 512;
constexpr uint64_t CAM_COCKPIT = 1024;
constexpr uint64_t CAM_SPLINE = 2048;

// What the camera's components read and move.
class ICameraPosition {
 public:
  virtual void GetPos(D3DVECTOR& out) const = 0;
  virtual void GetDir(D3DVECTOR& out) const = 0;
  virtual void GetUp(D3DVECTOR& out) const = 0;
  virtual void GetTarget(D3DVECTOR& out) const = 0;
  virtual void GetVelocity(D3DVECTOR& out) const = 0;
  virtual void SetPos(const D3DVECTOR& v) = 0;
  virtual void SetDir(const D3DVECTOR& v) = 0;
  virtual void SetTarget(const D3DVECTOR& point) = 0;
  virtual void SetUp(const D3DVECTOR& up) = 0;
  virtual float GetDistance() const = 0;
  virtual float GetFOV() const = 0;

 protected:
  ~ICameraPosition() = default;
};

// What the renderer reads (the render units have an ICameraMatrices of their own).
class ICameraViewMatrices {
 public:
  virtual const D3DMATRIX& GetViewMatrix() const = 0;
  virtual const D3DMATRIX& GetProjMatrix() const = 0;
  virtual const D3DMATRIX& GetOrientationMatrix() const = 0;
  virtual const D3DMATRIX& GetInvViewMatrix() const = 0;

 protected:
  ~ICameraViewMatrices() = default;
};

// Called once when a spline or a cut-scene shot has run to its end.
class ICameraDone {
 public:
  virtual void OnCameraDone() = 0;

 protected:
  ~ICameraDone() = default;
};

class CameraClass : public ICameraPosition, public ICameraViewMatrices {
 public:
  // A camera with the default placement (at the origin, looking along +x, up +z), user
  // control and idle sway on.
  CameraClass();
  explicit CameraClass(const std::string& name);
  virtual ~CameraClass();
  CameraClass(const CameraClass&) = delete;
  CameraClass& operator=(const CameraClass&) = delete;

  // Where the pause state comes from (the desktop); none means never paused.
  static void SetPauseSource(bool (*paused)());
  // The rotation velocities of the mouse are one state for all cameras; tests reset it.
  static void ResetSharedRotation();

  // ---- settings ----
  void SetName(const std::string& name) { name_ = name; }
  const std::string& GetName() const { return name_; }
  void SetFOV(float degrees);
  float GetFOV() const override { return fov_; }
  // The aspect ratio of the viewport the camera draws into; an empty one keeps the last.
  void SetViewportSize(uint32_t width, uint32_t height);
  // Width over height (positive; the projection mirrors it).
  float GetAspect() const { return vpHeight_ > 0 ? vpWidth_ / vpHeight_ : 4.0f / 3.0f; }
  void SetUserControl(bool on) { on ? SetFlag(CAM_USER_CONTROL) : ClearFlag(CAM_USER_CONTROL); }
  bool HasFlag(uint64_t mask) const { return (flags_ & mask) != 0; }
  void SetFlag(uint64_t mask) { flags_ |= mask; }
  void ClearFlag(uint64_t mask) { flags_ &= ~mask; }
  uint64_t Flags() const { return flags_; }
  void SetHelperName(const std::string& name) {
    if (name != helperName_) helperName_ = name;
  }
  const std::string& GetHelperName() const { return helperName_; }
  // A zoom value scripts may set; no view computation reads it.
  void SetZoom(float zoom) { zoom_ = zoom; }
  float GetZoom() const { return zoom_; }

  // ---- position and orientation ----
  void GetPos(D3DVECTOR& out) const override { out = pos_; }
  void SetPos(const D3DVECTOR& v) override {
    pos_ = v;
    target_ = {v.x + dir_.x, v.y + dir_.y, v.z + dir_.z};
  }
  void GetTarget(D3DVECTOR& out) const override { out = target_; }
  // Aims the camera at a point without moving it: the direction becomes the offset.
  void SetTarget(const D3DVECTOR& point) override;
  void GetDir(D3DVECTOR& out) const override { out = dir_; }
  void SetDir(const D3DVECTOR& v) override;
  void GetUp(D3DVECTOR& out) const override { out = up_; }
  void SetUp(const D3DVECTOR& up) override { up_ = up; }
  void GetVelocity(D3DVECTOR& out) const override { out = velocity_; }
  float GetDistance() const override { return distance_; }

  // ---- matrices ----
  const D3DMATRIX& GetViewMatrix() const override { return view_; }
  const D3DMATRIX& GetProjMatrix() const override { return proj_; }
  const D3DMATRIX& GetOrientationMatrix() const override { return orientation_; }
  const D3DMATRIX& GetInvViewMatrix() const override { return invView_; }
  // View times projection, made with them: every drawn unit's box test reads it.
  const D3DMATRIX& GetViewProjMatrix() const { return viewProj_; }
  void SetOrientationMatrix(const D3DMATRIX& m) { orientation_ = m; }
  // Builds view, inverse view, orientation and the mirrored left-handed projection and
  // hands view and projection to `device` (when there is one). With an eye the view
  // looks from it along `dir` (the camera direction when none); without one from the
  // origin along the camera direction when `eyeAtOrigin`, otherwise from the camera
  // position at its target. The fixed mode puts its stored position and target back first.
  void CalcMatrices(IDirect3DDevice9* device, bool eyeAtOrigin, const D3DVECTOR* eye, float farPlane,
                    float nearPlane, const D3DVECTOR* dir);
  // The view for `eye` looking along `dir` (up +z) and the camera's projection with near
  // 3 and far 150000; the device is not touched. `cameraMatrix`, when given, receives
  // view x projection.
  void CalcViewProjMatrices(D3DMATRIX& view, D3DMATRIX& proj, const D3DVECTOR& dir, const D3DVECTOR* eye,
                            D3DMATRIX* cameraMatrix) const;
  // Rows: forward, left (world up x forward), up, position. Built on the world +z.
  void GetWorldMatrix(D3DMATRIX& out) const;
  const FrustumClass& GetFrustum();
  const PlaneClass& GetNearPlane() const { return nearPlane_; }

  // ---- watched objects ----
  void AddObjBRU(TBaseRenderUnit* unit);
  void RemoveObjBRU(TBaseRenderUnit* unit);
  const std::vector<TBaseRenderUnit*>& ObjsBRUList() const { return objs_; }

  // ---- modes ----
  void SetObject(TBaseRenderUnit* unit);
  void LookAtObject(TBaseRenderUnit* unit);
  void SetLookDistance(float percent) { lookDistance_ = objRadius_ * percent / 100.0f; }
  void SetDistanceLimits(float minPercent, float maxPercent);
  float GetMinDist() const { return objRadius_ * minFactor_; }
  float GetMaxDist() const { return objRadius_ * maxFactor_; }
  void StartOrbit(TBaseRenderUnit* unit, float fov, float minPercent, float maxPercent);
  void StopOrbit();
  void Zoom(float amount);
  void MouseMove(int dx, int dy, int weightMs);
  void MouseButtons(bool zoom, bool rotate);
  void SetFreeLookMode();
  void ResetFreeLookMode() { ClearFlag(CAM_FREE_LOOK); }
  void SetFreeLookVelocity(const D3DVECTOR& v) { freeLookVelocity_ = v; }
  void SetFreeLookRotVelocity(float radiansPerSecond) { freeLookRoll_ = radiansPerSecond; }
  void SetCockpitMode(TBaseRenderUnit* unit, TBaseRenderUnit* eyeUnit, TBaseRenderUnit* dirUnit, float lateral,
                      float forward);
  void ResetCockpitMode();
  void CockpitLookUp(float k);
  void CockpitLookDown(float k);
  void CockpitLookLeft(float k);
  void CockpitLookRight(float k);
  void CockpitLookReset();
  void StartAlignToObjOri();
  void StopAlign();
  void StartSpline() { SetFlag(CAM_SPLINE); }
  void StopSpline();
  void PlaySpline(const std::vector<TSplinePoint>& points, ICameraDone* callback);
  void ResumeSpline();
  void ResetSpline();
  void StartCutScene(ICameraDone* done, const std::vector<TBaseRenderUnit*>& units, const TCutSceneParams& params);
  void StopCutScene() { ClearFlag(CAM_CUTSCENE); }
  void SetPosAndTarget(const D3DVECTOR& pos, const D3DVECTOR& target);
  void StartQuake(bool fade, float seconds, float amplitude, float frequency);
  void StopQuake();

  // One frame of `dtMs` milliseconds.
  void Update(float dtMs);

  // ---- state the tests and the game camera read ----
  float GetYaw() const { return yaw_; }
  float GetPitch() const { return pitch_; }
  void SetAngles(float yaw, float pitch) { yaw_ = yaw, pitch_ = pitch; }
  float GetZoomVelocity() const { return zoomVelocity_; }
  void SetDistance(float d) { distance_ = d; }
  float GetQuakeAmplitude() const { return quakeAmp_; }
  float GetObjRadius() const { return objRadius_; }
  const D3DVECTOR& GetLookAtPoint() const { return lookAt_; }
  TCockpitComponent* Cockpit() const { return cockpit_; }
  TFlyComponent2* Align() const { return align_; }
  TSplineMoveComponent* Spline() const { return spline_; }
  TCutSceneComponent* CutScene() const { return cutScene_; }
  // The last quake offset laid over the target (for tests).
  const D3DVECTOR& LastQuakeOffset() const { return quakeOffset_; }
  static float MouseZoomVelocity();
  static void SharedRotation(float& sideways, float& vertical);

  // Hooks for tests: the length of each sub-step of the last frame for each stepped part.
  struct StepLog {
    float steps[16];
    int count = 0;
    void Add(float s) {
      if (count < 16) steps[count++] = s;
    }
  };
  StepLog lastSubSteps;

 private:
  void Init();
  void ResetQuake();
  void CalcPosByLAParams(const D3DVECTOR& lookAt, float pitch, float yaw, float distance, D3DVECTOR& pos,
                         D3DVECTOR& dir);
  void ClampAngles();
  void UpdateDerived();
  void OrbitTick(float ms);
  void RotateTick(float ms);
  void InertialZoomTick(float ms);
  void IdleSwayTick(float ms);
  void FreeLookTick(float s);
  void QuakeTick(float s);
  void AlignTick(float s);
  float ZoomSpeedFactor(float d, float maxD, float minD);
  float DistanceSpeedFactor() const;
  bool Paused() const;
  void OnWatchedGone(TBaseRenderUnit* unit);
  // Runs `step` in sub-steps of at most 30 ms (`ms` true: the step takes milliseconds).
  template <class Step>
  void SubSteps(float dtMs, bool ms, Step&& step);

  std::string name_;
  uint64_t flags_ = 0;
  float pendingX_ = 0, pendingY_ = 0;
  bool zoomDrag_ = false, rotateDrag_ = false;
  D3DMATRIX orientation_, view_, invView_, proj_, viewProj_;
  float minFactor_ = 1.0f, maxFactor_ = 10.0f;
  float objRadius_ = 10.0f;
  float yaw_ = 1.5707964f, pitch_ = 1.5707964f;
  float distance_ = 650.0f;
  D3DVECTOR lookAt_{0, 0, 0};
  float lookDistance_ = 0.0f;
  float zoomVelocity_ = 0.0f;
  float swayA_ = 0, swayB_ = 0;
  float swayFreq_ = 0.1f, swayAmp_ = 0.0001f;
  std::vector<TBaseRenderUnit*> objs_;
  TCameraWatch* watch_ = nullptr;
  D3DVECTOR fixedTarget_{0, 0, 0}, fixedPos_{0, 0, 0};
  float fov_ = 75.0f;
  float vpWidth_ = 1024.0f, vpHeight_ = 768.0f;
  PlaneClass nearPlane_;
  FrustumClass frustum_;
  std::string helperName_ = "cam_from2";
  float maxPitch_ = 3.14f, minPitch_ = 0.01f;
  float quakeAmp_ = 0, quakeBaseAmp_ = 1, quakeFreq_ = 6;
  float quakePhase_[3] = {0, 0, 0};
  float quakeTime_ = 0, quakeElapsed_ = 0;
  bool quakeFade_ = false;
  D3DVECTOR quakeOffset_{0, 0, 0};
  D3DVECTOR pos_{0, 0, 0}, prevPos_{0, 0, 0}, target_{1, 0, 0}, dir_{1, 0, 0}, up_{0, 0, 1}, velocity_{0, 0, 0};
  TCutSceneComponent* cutScene_ = nullptr;
  TCockpitComponent* cockpit_ = nullptr;
  TSplineMoveComponent* spline_ = nullptr;
  TFlyComponent2* align_ = nullptr;
  float orbitFov_ = 70.0f;
  float timeStep_ = 0.0f;
  D3DVECTOR freeLookVelocity_{0, 0, 0};
  float freeLookRoll_ = 0.0f;
  float zoom_ = 0.0f;
};
