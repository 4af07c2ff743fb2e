/*
 * Moves the engine's camera once a frame and turns its pose into view and projection matrices.
 * Update picks one motion mode from the flags; the mode writes pos_ and dir_, and UpdateDerived
 * then makes target_, velocity_, the near plane and the frustum from them. CalcMatrices is a
 * separate step that the owner calls when the matrices are needed. Orbiting works on angles and a
 * distance around lookAt_, which CalcPosByLAParams turns into a pose. The velocities of mouse
 * rotation and mouse zoom are file-wide, so a drag begun on one camera carries over to another.
 */
#include "physics/CameraClass.h"

#include <algorithm>
#include <cmath>

#include "core/Conversions.h"
#include "core/Core.h"
#include "core/CoreHelpers.h"
#include "core/EngineError.h"
#include "core/FastLog.h"
#include "core/VarList.h"
#include "core/VectorOps.h"
#include "physics/BaseAIUnit.h"
#include "physics/CameraSpline.h"
#include "physics/CameraViewComponents.h"
#include "physics/CameraWatch.h"
#include "physics/CutSceneComponent.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/RE_D3DRoutine.h"
#include "scene/BaseRenderUnit.h"

using namespace vecops;

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831853f;
constexpr float kNear = 3.0f;
constexpr float kFar = 150000.0f;
constexpr float kMaxSubStepMs = 30.0f;

// The mouse's rotation velocities and zoom velocity: one state for every camera.
float g_rotX = 0, g_rotY = 0, g_mouseZoom = 0;
bool (*g_paused)() = nullptr;

bool IsNan(const D3DVECTOR& v) { return std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z); }

// A phase kept in 0..2 pi.
float WrapPhase(float p) {
  // One subtraction is enough while a step adds less than a full turn. A quake of frequency 6 in a
  // 100 ms frame adds 0.6 of a turn.
  if (p > kTwoPi) p -= kTwoPi;
  if (p < 0) p = kTwoPi - p;
  return p;
}

// The variable is looked up anew at each call, so a changed setting acts at once. A missing
// variable or a failed conversion gives 1, whatever ToFloat left in s.
float Sensitivity() {
  float s = 1.0f;
  if (!VarsSp().Exists("sensitivity") || !VarsSp().Get("sensitivity").ToFloat(s)) s = 1.0f;
  return s;
}

float ScreenW() { return SetupConfig.Width > 0 ? float(SetupConfig.Width) : 1024.0f; }
float ScreenH() { return SetupConfig.Height > 0 ? float(SetupConfig.Height) : 768.0f; }

// A look-at matrix that survives a zero direction or an up vector along it.
void SafeLookAt(D3DMATRIX& out, const D3DVECTOR& from, const D3DVECTOR& at, const D3DVECTOR& up) {
  const D3DVECTOR d = Sub(at, from);
  // The matrix is left as it was, so the caller must have put something usable in it beforehand.
  if (IsZero(d) || IsNan(d)) return;
  D3DVECTOR u = up;
  // The length of the cross product is the sine of the angle between the two, so near 0 they are
  // parallel. The substitute is +z unless the view itself runs close to z, in which case +y is
  // used.
  if (Len(Cross(Unit(d), Unit(u))) < 1e-6f) u = std::fabs(Unit(d).z) < 0.9f ? D3DVECTOR{0, 0, 1} : D3DVECTOR{0, 1, 0};
  D3DXMatrixLookAtLH(&out, &from, &at, &u);
}

}  // namespace

void CameraClass::SetPauseSource(bool (*paused)()) { g_paused = paused; }
void CameraClass::ResetSharedRotation() { g_rotX = g_rotY = g_mouseZoom = 0; }
float CameraClass::MouseZoomVelocity() { return g_mouseZoom; }
void CameraClass::SharedRotation(float& sideways, float& vertical) {
  sideways = g_rotX;
  vertical = g_rotY;
}

CameraClass::CameraClass() { Init(); }
CameraClass::CameraClass(const std::string& name) : name_(name) { Init(); }

void CameraClass::Init() {
  D3DXMatrixIdentity(&orientation_);
  D3DXMatrixIdentity(&view_);
  D3DXMatrixIdentity(&proj_);
  D3DXMatrixIdentity(&invView_);
  D3DXMatrixIdentity(&viewProj_);
  vpWidth_ = ScreenW();
  vpHeight_ = ScreenH();
  flags_ = CAM_USER_CONTROL | CAM_IDLE_SWAY;
  cutScene_ = new TCutSceneComponent(this);
  // The angles are in radians here, like yaw_ and pitch_; DegToRad converts them once.
  const TCockpitLookLimits limits{DegToRad(30), DegToRad(30), DegToRad(30), DegToRad(10), 4.0f};
  cockpit_ = new TCockpitComponent(this, limits);
  // When the component reports its loss the flag goes too, so Update falls through to the other
  // modes.
  cockpit_->SetLostAction([](void* self) { static_cast<CameraClass*>(self)->ClearFlag(CAM_COCKPIT); }, this);
  spline_ = new TSplineMoveComponent(this, 100);
  align_ = new TFlyComponent2(this);
  align_->Stop();
  // The quake's phases get their random start when a quake is reset.
  UpdateDerived();
}

CameraClass::~CameraClass() {
  delete align_;
  delete spline_;
  delete cockpit_;
  delete cutScene_;
  // The watch is made by the first AddObjBRU, so a camera that never had an object has none. It is
  // ended through Free, not deleted like the components.
  if (watch_) watch_->Free();
}

bool CameraClass::Paused() const { return g_paused && g_paused(); }

// ---- settings ----

void CameraClass::SetFOV(float degrees) {
  fov_ = degrees;
  // The new angle reaches the device at once instead of waiting for the next frame's matrices.
  CalcMatrices(d3dd, false, nullptr, kFar, kNear, nullptr);
}

void CameraClass::SetViewportSize(uint32_t width, uint32_t height) {
  if (!width || !height) return;
  vpWidth_ = float(width);
  vpHeight_ = float(height);
}

void CameraClass::SetTarget(const D3DVECTOR& point) {
  target_ = point;
  // The near plane and frustum are not rebuilt here; UpdateDerived does that on the next frame.
  dir_ = Sub(point, pos_);
}

void CameraClass::SetDir(const D3DVECTOR& v) {
  dir_ = v;
  // In free look the angles are the source and FreeLookTick rebuilds dir_ from them, so a
  // direction set without them would be lost on the next frame. A direction of almost no length
  // has no angles and leaves them alone.
  if (HasFlag(CAM_FREE_LOOK) && Len(v) > 0.0001f) {
    // The free-look angles follow the new direction: yaw about +z, pitch from +z.
    CalcSphericAngles(v, &yaw_, &pitch_);
    if (yaw_ > kPi) yaw_ -= kTwoPi;
  }
  UpdateDerived();
}

void CameraClass::SetPosAndTarget(const D3DVECTOR& pos, const D3DVECTOR& target) {
  // Update may still move the pose in this mode; the stored copies let CalcMatrices put it back
  // before drawing. The mode lasts until a caller clears CAM_FIXED.
  SetFlag(CAM_FIXED);
  fixedPos_ = pos;
  fixedTarget_ = target;
  pos_ = pos;
  target_ = target;
  dir_ = Sub(target, pos);
}

// ---- matrices ----

void CameraClass::CalcMatrices(IDirect3DDevice9* device, bool eyeAtOrigin, const D3DVECTOR* eye, float farPlane,
                               float nearPlane, const D3DVECTOR* dir) {
  if (HasFlag(CAM_FIXED)) {
    pos_ = fixedPos_;
    target_ = fixedTarget_;
    dir_ = Sub(target_, pos_);
  }
  D3DVECTOR from = pos_, at = target_;
  if (eye) {
    from = *eye;
    at = Add(from, dir ? *dir : dir_);
  } else if (eyeAtOrigin) {
    from = {0, 0, 0};
    at = Unit(dir_);
  }
  // With a zero direction view_ keeps its last value, and the matrices below are then made from
  // that one.
  SafeLookAt(view_, from, at, up_);
  // The screen's x is mirrored: a negative aspect.
  D3DXMatrixPerspectiveFovLH(&proj_, fov_ * kPi / 180.0f, -GetAspect(), nearPlane, farPlane);
  D3DXMatrixMultiply(&viewProj_, &view_, &proj_);
  if (!D3DXMatrixInverse(&invView_, nullptr, &view_)) D3DXMatrixIdentity(&invView_);
  orientation_ = invView_;
  // Without the translation row the inverse view is the camera's rotation alone.
  orientation_._41 = orientation_._42 = orientation_._43 = 0;
  // The matrices are complete by now, so a call without a device still refreshes what the getters
  // return.
  if (!device) return;
  device->SetTransform(D3DTS_VIEW, &view_);
  device->SetTransform(D3DTS_PROJECTION, &proj_);
}

void CameraClass::CalcViewProjMatrices(D3DMATRIX& view, D3DMATRIX& proj, const D3DVECTOR& dir, const D3DVECTOR* eye,
                                       D3DMATRIX* cameraMatrix) const {
  if (!eye) {
    EngineError("CameraClass.CalcViewProjMatrices: ", "mhl");
    return;
  }
  // SafeLookAt writes nothing for a zero direction; the identity is what the caller gets then.
  D3DXMatrixIdentity(&view);
  SafeLookAt(view, *eye, Add(*eye, dir), {0, 0, 1});
  D3DXMatrixPerspectiveFovLH(&proj, fov_ * kPi / 180.0f, -GetAspect(), kNear, kFar);
  if (cameraMatrix) D3DXMatrixMultiply(cameraMatrix, &view, &proj);
}

void CameraClass::GetWorldMatrix(D3DMATRIX& out) const {
  // For a direction along +x, left is z cross x, which is +y, and up is x cross y, which is +z.
  // The rotation part is then the identity. The camera's own up_ plays no part.
  const D3DVECTOR forward = IsZero(dir_) ? D3DVECTOR{1, 0, 0} : Unit(dir_);
  D3DVECTOR left = Cross({0, 0, 1}, forward);
  // Looking straight up or down: any level left will do.
  if (Len(left) < 1e-6f) left = {0, 1, 0};
  left = Unit(left);
  const D3DVECTOR up = Unit(Cross(forward, left));
  out = {forward.x, forward.y, forward.z, 0, left.x, left.y, left.z, 0, up.x, up.y, up.z, 0, pos_.x, pos_.y, pos_.z, 1};
}

const FrustumClass& CameraClass::GetFrustum() {
  // Built anew on each call because setters such as SetPos do not touch the frustum. A zero
  // direction returns the last one built.
  if (!IsZero(dir_)) frustum_.Build(pos_, dir_, up_, fov_);
  return frustum_;
}

// ---- watched objects ----

void CameraClass::AddObjBRU(TBaseRenderUnit* unit) {
  if (!unit || std::find(objs_.begin(), objs_.end(), unit) != objs_.end()) return;
  objs_.push_back(unit);
  // The watch calls back when a unit goes away, which keeps dead pointers out of objs_.
  TCameraWatch::Ensure(
      watch_,
      [](void* self, TEngineObject* gone) {
        static_cast<CameraClass*>(self)->OnWatchedGone(static_cast<TBaseRenderUnit*>(gone));
      },
      this)
      ->Watch(unit);
}

void CameraClass::RemoveObjBRU(TBaseRenderUnit* unit) {
  auto it = std::find(objs_.begin(), objs_.end(), unit);
  if (it == objs_.end()) return;
  objs_.erase(it);
  if (watch_) watch_->Forget(unit);
}

void CameraClass::OnWatchedGone(TBaseRenderUnit* unit) {
  // Forget is not called here as in RemoveObjBRU, because the notice comes from the watch itself.
  objs_.erase(std::remove(objs_.begin(), objs_.end(), unit), objs_.end());
}

// ---- modes ----

void CameraClass::SetObject(TBaseRenderUnit* unit) {
  while (!objs_.empty()) RemoveObjBRU(objs_.back());
  if (!unit) return;
  AddObjBRU(unit);
  objRadius_ = unit->GetRadius();
}

void CameraClass::LookAtObject(TBaseRenderUnit* unit) {
  if (!unit) return;
  const D3DMATRIX& m = unit->GetWorldMatrix();
  const D3DVECTOR axis{m._11, m._12, m._13};
  const float c = Len(axis) > 0 ? axis.x / Len(axis) : 1.0f;
  // The clamp matters: rounding can push the cosine just past 1, and acos would then return NaN
  // and spoil the position.
  yaw_ = std::acos(std::clamp(c, -1.0f, 1.0f));
  pitch_ = DegToRad(45);
  lookAt_ = unit->GetPosition();
  ClampAngles();
  target_ = lookAt_;
  // SetLookDistance must have run before this; with its start value of 0 the eye would land on the
  // unit itself.
  distance_ = lookDistance_;
  CalcPosByLAParams(lookAt_, pitch_, yaw_, distance_, pos_, dir_);
  // A list that already holds just this unit is kept, which saves dropping and renewing the watch.
  if (objs_.size() != 1 || objs_.front() != unit) {
    while (!objs_.empty()) RemoveObjBRU(objs_.back());
    AddObjBRU(unit);
  }
  UpdateDerived();
}

void CameraClass::SetDistanceLimits(float minPercent, float maxPercent) {
  // Limits are factors of the object's radius: 100 and 1000 percent on a radius of 10 give
  // distances from 10 to 100.
  minFactor_ = minPercent / 100.0f;
  maxFactor_ = maxPercent / 100.0f;
  if (maxFactor_ < minFactor_) maxFactor_ = minFactor_;
}

void CameraClass::StartOrbit(TBaseRenderUnit* unit, float fov, float minPercent, float maxPercent) {
  StopQuake();
  // The radius comes first because SetLookDistance multiplies by it, and LookAtObject in turn uses
  // that result. A radius of 20 at 250 percent puts the eye 50 units away.
  if (unit) objRadius_ = unit->GetRadius();
  // Equal limits pin the pitch, so dragging up or down has no lasting effect in orbit.
  maxPitch_ = minPitch_ = DegToRad(65);
  orbitFov_ = fov_;
  fov_ = fov;
  SetDistanceLimits(minPercent, maxPercent);
  SetLookDistance(250);
  LookAtObject(unit);
  up_ = {0, 0, 1};
  ResetFreeLookMode();
  StopAlign();
  SetFlag(CAM_ORBIT);
  // LookAtObject took the yaw from the unit's heading; the orbit starts from 0 instead, so the
  // position has to be worked out again.
  yaw_ = 0;
  pitch_ = maxPitch_;
  CalcPosByLAParams(lookAt_, pitch_, yaw_, distance_, pos_, dir_);
  UpdateDerived();
}

void CameraClass::StopOrbit() {
  // Without this guard a stray call would replace the field of view with an orbitFov_ that belongs
  // to no running orbit.
  if (!HasFlag(CAM_ORBIT)) return;
  maxPitch_ = 3.14f;
  minPitch_ = 0.01f;
  fov_ = orbitFov_;
  SetDistanceLimits(550, 550);
  SetLookDistance(550);
  ClearFlag(CAM_ORBIT);
}

void CameraClass::Zoom(float amount) {
  // A positive amount brings the eye closer. With a range of 100 an amount of 10 adds -10 units
  // per second, and repeated calls add up until InertialZoomTick brakes them.
  zoomVelocity_ -= (GetMaxDist() - GetMinDist()) * amount * 0.01f;
  SetFlag(CAM_INERTIAL_ZOOM);
}

void CameraClass::MouseButtons(bool zoom, bool rotate) {
  if (zoom && rotate) {
    zoomDrag_ = true;
  } else if (rotate) {
    rotateDrag_ = true;
    g_mouseZoom = 0;
  } else if (zoom) {
    zoomDrag_ = false;
  } else {
    rotateDrag_ = false;
    // Movement not yet used is dropped, so the view does not jump after the button is released.
    pendingX_ = pendingY_ = 0;
  }
}

void CameraClass::MouseMove(int dx, int dy, int weightMs) {
  if (!HasFlag(CAM_USER_CONTROL | CAM_FREE_LOOK)) {
    g_mouseZoom = 0;
    return;
  }
  const float sensitivity = Sensitivity();
  const float p = 0.95f - float(weightMs) * 0.001f;
  const bool freeLook = HasFlag(CAM_FREE_LOOK);
  const float minD = GetMinDist(), maxD = GetMaxDist();
  if ((zoomDrag_ && rotateDrag_) || freeLook) {
    float z = float(dy);
    // Close to the inner limit further inward drag is ignored: with a minimum of 10 this begins
    // below 13.
    if (minD * 1.3f > distance_ && z < 0) z = 0;
    g_mouseZoom += z / 20000.0f * sensitivity;
  }
  distance_ += ZoomSpeedFactor(distance_, maxD, minD) * g_mouseZoom * 29000.0f * sensitivity * (ScreenH() / 768.0f);
  distance_ = std::clamp(distance_, minD, std::max(minD, maxD));
  if ((rotateDrag_ && !zoomDrag_) || freeLook) {
    // The movement is stored, not applied; RotateTick turns it into velocity and clears it. A
    // later call before that replaces the value.
    pendingX_ = -float(dx) * 0.0005f;
    pendingY_ = float(dy) * 0.0005f * (freeLook ? -1.0f : 1.0f);
  }
  if (p > 0) g_mouseZoom *= p;
}

float CameraClass::ZoomSpeedFactor(float d, float maxD, float minD) {
  if (d > 999999999.0f) {
    WriteLog("Camera critical error");
    std::string report = "LADist=" + FloatToString(d) + ", GetMinDist=" + FloatToString(minD) + ", EndDist=" +
                         FloatToString(maxD) + ", ObjsBRUList.Count=" + std::to_string(objs_.size());
    for (TBaseRenderUnit* u : objs_)
      report += ", obj name=" + u->GetName() + ", mat: " + MatrixToStr(u->GetLocalMatrix()) +
                ", CurMat: " + MatrixToStr(u->GetWorldMatrix());
    WriteLog(report);
    EngineError(report, "mhl");
    return 0;
  }
  // An empty range has no middle: no zoom speed (after StopOrbit both limits are equal).
  if (maxD - minD <= 1e-6f) return 0;
  d = std::clamp(d, minD, maxD);
  // A cosine hump over the range: full speed in the middle, fading to almost nothing at both
  // limits. For limits 10 and 110 the result is 0.25 at 60 and about 0.15 at 35. Cutting c at 0
  // keeps pow from a negative base.
  const float c = 0.5f * std::cos((d - (minD + maxD) / 2) * 6.2832f / (maxD - minD)) + 0.5f;
  return std::pow(std::max(c, 0.0f), 0.7f) * 0.25f;
}

float CameraClass::DistanceSpeedFactor() const {
  const float range = GetMaxDist() - GetMinDist();
  if (range <= 1e-6f) return 0;
  const float u = (distance_ - GetMinDist()) / range;
  // Gives 1 in the middle of the range and 0.1 at either end, so an inertial zoom can still leave
  // a limit. Three quarters of the way out it is about 0.94.
  return 1 - 0.9f * std::pow(2 * u - 1, 4.0f);
}

void CameraClass::SetFreeLookMode() {
  StopQuake();
  // Update tests this flag first, so free look wins over the other modes without clearing their
  // flags, and they resume when it is reset.
  SetFlag(CAM_FREE_LOOK);
  freeLookVelocity_ = {0, 0, 0};
}

void CameraClass::SetCockpitMode(TBaseRenderUnit* unit, TBaseRenderUnit* eyeUnit, TBaseRenderUnit* dirUnit,
                                 float lateral, float forward) {
  StopQuake();
  SetFlag(CAM_COCKPIT);
  BaseAIUnitClass* bpu = nullptr;
  if (!unit || !unit->GetBPU(bpu) || !bpu) {
    EngineError("CameraClass.SetCockpitMode : not _obj.GetBPU( bpu)", "mhl");
    // The component was not started, so the flag set above must go or Update would step it.
    ClearFlag(CAM_COCKPIT);
    return;
  }
  cockpit_->Start(bpu, eyeUnit, dirUnit, lateral, forward);
}

void CameraClass::ResetCockpitMode() {
  ClearFlag(CAM_COCKPIT);
  cockpit_->Stop();
}

void CameraClass::CockpitLookUp(float k) { cockpit_->LookUp(k); }
void CameraClass::CockpitLookDown(float k) { cockpit_->LookDown(k); }
void CameraClass::CockpitLookLeft(float k) { cockpit_->LookLeft(k); }
void CameraClass::CockpitLookRight(float k) { cockpit_->LookRight(k); }
void CameraClass::CockpitLookReset() { cockpit_->LookReset(); }

void CameraClass::StartAlignToObjOri() {
  // Stopped before the checks, so an early return below does not leave an earlier flight running.
  align_->Stop();
  SetFlag(CAM_ALIGN);
  if (objs_.empty()) return;
  TBaseRenderUnit* unit = objs_.front();
  TBaseRenderUnit* helper = nullptr;
  // The configured helper is tried first and "cam_from" is the fallback; a unit with neither is
  // not followed.
  if (!unit->GetHelper(helperName_, helper) || !helper) {
    helper = nullptr;
    if (!unit->GetHelper("cam_from", helper) || !helper) return;
  }
  BaseAIUnitClass* bpu = nullptr;
  if (!unit->GetBPU(bpu) || !bpu) {
    EngineError("CameraClass.StartAlignToObjOri : not _obj.GetBPU( bpu)", "mhl");
    return;
  }
  align_->Start(bpu, helper, 25.0f);
}

void CameraClass::StopAlign() {
  ClearFlag(CAM_ALIGN);
  align_->Stop();
}

void CameraClass::StopSpline() {
  if (!HasFlag(CAM_SPLINE)) return;
  spline_->Reset();
  ClearFlag(CAM_SPLINE);
}

void CameraClass::PlaySpline(const std::vector<TSplinePoint>& points, ICameraDone* callback) {
  // StartSpline has to come first. Without its flag the points are ignored and the callback is not
  // handed on.
  if (HasFlag(CAM_SPLINE)) spline_->Load(points, callback);
}

void CameraClass::ResumeSpline() {
  if (HasFlag(CAM_SPLINE)) spline_->Resume();
}

void CameraClass::ResetSpline() {
  if (HasFlag(CAM_SPLINE)) spline_->Reset();
}

void CameraClass::StartCutScene(ICameraDone* done, const std::vector<TBaseRenderUnit*>& units,
                                const TCutSceneParams& params) {
  StopQuake();
  SetFlag(CAM_CUTSCENE);
  cutScene_->SetCutSceneParams(done, units, params);
}

void CameraClass::ResetQuake() {
  quakeAmp_ = quakeBaseAmp_ = quakeFreq_ = quakeTime_ = quakeElapsed_ = 0;
  quakeFade_ = false;
  for (float& p : quakePhase_) p = float(MathRandomReal()) * kTwoPi;
}

void CameraClass::StartQuake(bool fade, float seconds, float amplitude, float frequency) {
  if (seconds == 0) {
    EngineError("CameraClass.StartQuake: _fTime = 0", "mhl");
    return;
  }
  // This zeroes the same fields that are filled below, so it must stay ahead of them.
  ResetQuake();
  SetFlag(CAM_QUAKE);
  quakeBaseAmp_ = quakeAmp_ = amplitude;
  quakeFreq_ = frequency;
  quakeTime_ = seconds;
  quakeFade_ = fade;
}

void CameraClass::StopQuake() {
  ResetQuake();
  ClearFlag(CAM_QUAKE);
}

// ---- the frame ----

void CameraClass::CalcPosByLAParams(const D3DVECTOR& lookAt, float pitch, float yaw, float distance, D3DVECTOR& pos,
                                    D3DVECTOR& dir) {
  // Pitch is measured from +z and yaw around it. At pitch 90 degrees, yaw 0 and distance 100
  // around the origin, the eye is at (100, 0, 0) and the direction is (-100, 0, 0), as long as the
  // distance.
  const D3DVECTOR offset =
      Mul({std::sin(pitch) * std::cos(yaw), std::sin(pitch) * std::sin(yaw), std::cos(pitch)}, distance);
  // Worked out in locals first, so a NaN result is reported while the caller keeps its last good
  // pose.
  const D3DVECTOR p = Add(lookAt, offset), d = Sub(lookAt, p);
  if (IsNan(p)) {
    EngineError("CameraClass.CalcPosByLAParams: IsNAN(_pvPos^)", "mhl");
    return;
  }
  if (IsNan(d)) {
    EngineError("CameraClass.CalcPosByLAParams: IsNAN(_pvDir^)", "mhl");
    return;
  }
  pos = p;
  dir = d;
}

void CameraClass::ClampAngles() {
  // The default limits of 0.01 and 3.14 keep the eye off the poles, where the view would run along
  // the up vector. The inner max keeps the clamp's bounds in order.
  pitch_ = std::clamp(pitch_, minPitch_, std::max(minPitch_, maxPitch_));
  if (yaw_ > kPi) yaw_ -= kTwoPi;
  if (yaw_ < -kPi) yaw_ += kTwoPi;
}

void CameraClass::UpdateDerived() {
  // The first frame may take no time: the velocity is then unchanged, never 0/0.
  if (timeStep_ > 0) velocity_ = Mul(Sub(pos_, prevPos_), 1.0f / timeStep_);
  // The target follows from position and direction, so a mode that shifts target_ must change dir_
  // as well or the shift is lost here.
  target_ = Add(pos_, dir_);
  if (!IsZero(dir_)) {
    nearPlane_.SetPointNormal(pos_, dir_);
    frustum_.Build(pos_, dir_, up_, fov_);
  }
}

// A frame of 70 ms runs as 30, 30 and 10. The last step runs even for a frame of 0 ms, so the step
// must cope with zero time.
template <class Step>
void CameraClass::SubSteps(float dtMs, bool ms, Step&& step) {
  float left = dtMs;
  while (left > kMaxSubStepMs) {
    step(ms ? kMaxSubStepMs : kMaxSubStepMs / 1000.0f);
    left -= kMaxSubStepMs;
  }
  step(ms ? left : left / 1000.0f);
}

void CameraClass::Update(float dtMs) {
  timeStep_ = dtMs / 1000.0f;
  // UpdateDerived may run several times in a frame. All those calls measure from this same point,
  // so the last one gives the velocity over the whole frame.
  prevPos_ = pos_;
  lastSubSteps.count = 0;
  const bool paused = Paused();
  // The order of the tests is the priority of the modes. Free look also runs while paused; a
  // paused spline, cockpit or cut scene drops to the last branch, where the orbit can still be
  // turned.
  if (HasFlag(CAM_FREE_LOOK)) {
    FreeLookTick(dtMs / 1000.0f);
    UpdateDerived();
  } else if (HasFlag(CAM_SPLINE) && !paused) {
    spline_->Step(dtMs / 1000.0f);
    UpdateDerived();
  } else if (HasFlag(CAM_COCKPIT) && !paused) {
    SubSteps(dtMs, false, [&](float s) {
      lastSubSteps.Add(s);
      cockpit_->Step(s);
    });
    // The quake shifts target_ and reads the camera's axes, so both must first match the cockpit's
    // new pose.
    UpdateDerived();
    QuakeTick(dtMs / 1000.0f);
    UpdateDerived();
  } else if (HasFlag(CAM_CUTSCENE) && !paused) {
    SubSteps(dtMs, false, [&](float s) {
      lastSubSteps.Add(s);
      cutScene_->Tick(s);
    });
    UpdateDerived();
  } else {
    // Alignment gives way while the user is turning the view; otherwise both would move the eye.
    if ((!rotateDrag_ || zoomDrag_) && !paused)
      SubSteps(dtMs, false, [&](float s) {
        lastSubSteps.Add(s);
        AlignTick(s);
      });
    if (HasFlag(CAM_ORBIT) || (rotateDrag_ && !zoomDrag_))
      SubSteps(dtMs, true, [&](float ms) { OrbitTick(ms); });
    if (!paused) QuakeTick(dtMs / 1000.0f);
    UpdateDerived();
  }
}

void CameraClass::AlignTick(float s) {
  if (!HasFlag(CAM_ALIGN)) return;
  align_->Step(s);
  UpdateDerived();
}

void CameraClass::OrbitTick(float ms) {
  if (objs_.empty()) return;
  // Read again in each sub-step because the distance limits scale with the radius.
  objRadius_ = objs_.front()->GetRadius();
  // Rotation is the part that places the eye. The distance and angles changed by the two calls
  // after it show up at the next RotateTick.
  RotateTick(ms);
  InertialZoomTick(ms);
  IdleSwayTick(ms);
}

void CameraClass::RotateTick(float ms) {
  if (!HasFlag(CAM_USER_CONTROL | CAM_FREE_LOOK)) {
    g_rotX = g_rotY = 0;
    return;
  }
  // The centre follows the object when there is exactly one; otherwise the last point stays.
  if (objs_.size() == 1) lookAt_ = objs_.front()->GetPosition();
  const float s = ms / 1000.0f;
  const float sensitivity = Sensitivity();
  g_rotX += pendingX_ * (s * 80) * sensitivity * (ScreenW() / 1024.0f);
  g_rotY += pendingY_ * (s * 80) * sensitivity * (ScreenH() / 768.0f);
  // The share of velocity kept per step: at 30 ms it is 0.8 - 0.3^5, about 0.798, so a turn dies
  // out within a few steps.
  const float k = 0.8f - std::pow(10 * s, 5.0f);
  yaw_ += g_rotX * 0.25f;
  pitch_ -= g_rotY * 0.25f;
  if (HasFlag(CAM_ORBIT)) yaw_ += 0.00025f;
  ClampAngles();
  // In free look the eye is not tied to lookAt_; FreeLookTick uses the new angles itself.
  if (!HasFlag(CAM_FREE_LOOK)) {
    CalcPosByLAParams(lookAt_, pitch_, yaw_, distance_, pos_, dir_);
    UpdateDerived();
  }
  pendingX_ = pendingY_ = 0;
  if (k > 0) {
    g_rotX *= k;
    g_rotY *= k;
  }
  // The shared zoom velocity is applied and faded in MouseMove alone, so a move of zero keeps a
  // zoom gliding after the mouse has stopped.
  MouseMove(0, 0, int(std::lround(s)));
}

void CameraClass::InertialZoomTick(float ms) {
  if (!HasFlag(CAM_INERTIAL_ZOOM) || !HasFlag(CAM_USER_CONTROL)) return;
  float v = zoomVelocity_;
  if (v == 0) {
    ClearFlag(CAM_INERTIAL_ZOOM);
    return;
  }
  const float minD = GetMinDist(), maxD = std::max(GetMinDist(), GetMaxDist());
  // Comparing floats exactly works because the clamp below stores the limit itself.
  if ((v < 0 && distance_ == minD) || (v > 0 && distance_ == maxD)) {
    zoomVelocity_ = 0;
    return;
  }
  const float range = maxD - minD;
  const float most = range * 1.4f;
  if (std::fabs(v) > most) v = v < 0 ? -most : most;
  distance_ = std::clamp(distance_ + DistanceSpeedFactor() * v * ms / 1000.0f, minD, maxD);
  // Braking takes three ranges per second from the speed each second. With a range of 100 and a
  // speed of -140, a 30 ms step leaves -131. A change of sign counts as a stop, so the zoom does
  // not swing back.
  const float next = v - (v < 0 ? -1.0f : 1.0f) * range * 3 * ms / 1000.0f;
  zoomVelocity_ = (next < 0) != (v < 0) || next == 0 ? 0.0f : next;
}

void CameraClass::IdleSwayTick(float ms) {
  if (!HasFlag(CAM_IDLE_SWAY)) return;
  // At 0.1 cycles per second the yaw sways once in ten seconds and the pitch, 2.5 times faster,
  // once in four.
  swayA_ = WrapPhase(swayA_ + swayFreq_ * ms * kTwoPi / 1000.0f);
  swayB_ = WrapPhase(swayB_ + swayFreq_ * ms * kTwoPi / 1000.0f * 2.5f);
  yaw_ += std::sin(swayA_) * swayAmp_ * 0.5f;
  pitch_ += std::sin(swayB_) * swayAmp_ * 0.5f;
}

void CameraClass::FreeLookTick(float s) {
  RotateTick(float(std::lround(s * 1000.0f)));
  dir_ = Mul({std::sin(pitch_) * std::cos(yaw_), std::sin(pitch_) * std::sin(yaw_), std::cos(pitch_)}, 10);
  D3DVECTOR side = Cross(up_, dir_);
  // Looking straight along up_ gives no side vector, so a fixed one stands in.
  side = Unit(IsZero(side) ? D3DVECTOR{0, 1, 0} : side);
  const D3DVECTOR lift = Unit(Cross(dir_, side));
  // The velocity is in the camera's own axes: x forward, y along side, z along lift. Looking along
  // +x with up +z, these are the world's x, y and z.
  pos_ = Add(pos_, Mul(Unit(dir_), freeLookVelocity_.x * s));
  pos_ = Add(pos_, Mul(side, freeLookVelocity_.y * s));
  pos_ = Add(pos_, Mul(lift, freeLookVelocity_.z * s));
  target_ = Add(pos_, dir_);
  up_ = {0, 0, 1};
}

void CameraClass::QuakeTick(float s) {
  // Cleared before the checks, so LastQuakeOffset reads zero when no quake runs.
  quakeOffset_ = {0, 0, 0};
  if (!HasFlag(CAM_QUAKE) || objs_.size() != 1) return;
  quakeElapsed_ += s;
  if (quakeElapsed_ >= quakeTime_) {
    StopQuake();
    return;
  }
  // The fade is linear: an amplitude of 8 over 4 seconds is down to 6 after one second.
  if (quakeFade_) quakeAmp_ = quakeBaseAmp_ * (1 - quakeElapsed_ / quakeTime_);
  quakePhase_[0] = WrapPhase(quakePhase_[0] + quakeFreq_ * s * kTwoPi);
  // The slightly faster sideways phase drifts against the vertical one, so the shake does not keep
  // to a single line.
  quakePhase_[1] = WrapPhase(quakePhase_[1] + quakeFreq_ * s * kTwoPi * 1.1f);
  quakePhase_[2] = WrapPhase(quakePhase_[2] + quakeFreq_ * s * kTwoPi);
  const float a = HasFlag(CAM_COCKPIT) ? quakeAmp_ * 0.5f : quakeAmp_;
  D3DMATRIX world;
  GetWorldMatrix(world);
  // The target moved sideways and up in the camera's own frame.
  const D3DVECTOR left{world._21, world._22, world._23}, up{world._31, world._32, world._33};
  quakeOffset_ = Add(Mul(left, std::sin(quakePhase_[1]) * a), Mul(up, std::sin(quakePhase_[2]) * a));
  target_ = Add(target_, quakeOffset_);
  // The direction takes on the offset too, because UpdateDerived makes the target from it again.
  dir_ = Sub(target_, pos_);
  UpdateDerived();
}
