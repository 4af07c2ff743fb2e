#pragma once
// A camera of a viewport: its orientation (the rotation part of the inverse view), which
// camera-facing units copy, and the list of opaque units it draws, which a unit leaves
// when it is torn down.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/EngineError.h"
#include "core/EngineMath.h"
#include "platform/d3d/d3d9.h"
#include "platform/d3d/d3dtypes.h"
#include "platform/d3dx/d3dxmath.h"

class TBaseRenderUnit;

class CameraClass {
 public:
  CameraClass() {
    D3DXMatrixIdentity(&orientation_);
    D3DXMatrixIdentity(&view_);
    D3DXMatrixIdentity(&proj_);
    D3DXMatrixIdentity(&invView_);
  }

  const D3DMATRIX& GetOrientationMatrix() const { return orientation_; }
  void SetOrientationMatrix(const D3DMATRIX& m) { orientation_ = m; }

  // Moves the camera, keeping its viewing direction.
  void SetPos(const D3DVECTOR& v) {
    D3DVECTOR d;
    GetDir(d);
    pos_ = v;
    target_ = {v.x + d.x, v.y + d.y, v.z + d.z};
  }
  // Turns the camera to look along `v` from where it stands.
  void SetDir(const D3DVECTOR& v) { target_ = {pos_.x + v.x, pos_.y + v.y, pos_.z + v.z}; }

  void AddObjBRU(TBaseRenderUnit* unit) { objsBRUList_.push_back(unit); }
  void RemoveObjBRU(TBaseRenderUnit* unit) {
    objsBRUList_.erase(std::remove(objsBRUList_.begin(), objsBRUList_.end(), unit), objsBRUList_.end());
  }
  const std::vector<TBaseRenderUnit*>& ObjsBRUList() const { return objsBRUList_; }

  // ---- placement and the matrices a viewport sets on the device ----
  void SetName(const std::string& name) { name_ = name; }
  const std::string& GetName() const { return name_; }
  void SetFOV(float degrees) { fov_ = degrees; }
  float GetFOV() const { return fov_; }
  // The aspect ratio of the viewport the camera draws into; an empty one keeps the last.
  void SetViewportSize(uint32_t width, uint32_t height) {
    if (width && height) aspect_ = float(width) / float(height);
  }
  float GetAspect() const { return aspect_; }
  void SetPosAndTarget(const D3DVECTOR& pos, const D3DVECTOR& target) {
    pos_ = pos;
    target_ = target;
  }
  void SetUp(const D3DVECTOR& up) { up_ = up; }
  // Aims the camera at a point without moving it.
  void SetTarget(const D3DVECTOR& point) { target_ = point; }

  // ---- mode flags (user control 1, cut scene 2, zoom 4, sway 8, fixed 32, quake 64,
  // align 128, orbit 256, free look 512, cockpit 1024, spline 2048) ----
  bool HasFlag(uint64_t mask) const { return (flags_ & mask) != 0; }
  void SetFlag(uint64_t mask) { flags_ |= mask; }
  void ClearFlag(uint64_t mask) { flags_ &= ~mask; }

  // Shakes the camera for `seconds`; until the camera moves by itself this only records
  // that a quake runs.
  void StartQuake(bool fade, float seconds, float amplitude, float frequency) {
    (void)fade;
    (void)amplitude;
    (void)frequency;
    if (seconds == 0) {
      EngineError("CameraClass.StartQuake: _fTime = 0", "mhl");
      return;
    }
    SetFlag(64);
  }
  void StopQuake() { ClearFlag(64); }
  void GetPos(D3DVECTOR& out) const { out = pos_; }
  void GetTarget(D3DVECTOR& out) const { out = target_; }
  void GetUp(D3DVECTOR& out) const { out = up_; }
  // The unit viewing direction (along +z when position and target coincide).
  void GetDir(D3DVECTOR& out) const {
    D3DVECTOR d{target_.x - pos_.x, target_.y - pos_.y, target_.z - pos_.z};
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    out = len > 0 ? D3DVECTOR{d.x / len, d.y / len, d.z / len} : D3DVECTOR{0, 0, 1};
  }
  const D3DMATRIX& GetViewMatrix() const { return view_; }
  const D3DMATRIX& GetProjMatrix() const { return proj_; }
  const D3DMATRIX& GetInvViewMatrix() const { return invView_; }

  // Computes the view and the left-handed perspective projection and sets both on the
  // device (nothing is set without one). With an eye the view looks from it along `dir`
  // (the camera direction when none); without one from the origin along the camera
  // direction when `eyeAtOrigin`, otherwise from the camera position at its target.
  void CalcMatrices(IDirect3DDevice9* device, bool eyeAtOrigin, const D3DVECTOR* eye, float farPlane,
                    float nearPlane, const D3DVECTOR* dir) {
    D3DVECTOR from = pos_, at = target_;
    if (eye || eyeAtOrigin) {
      from = eye ? *eye : D3DVECTOR{0, 0, 0};
      D3DVECTOR d;
      if (dir)
        d = *dir;
      else
        GetDir(d);
      at = {from.x + d.x, from.y + d.y, from.z + d.z};
    }
    D3DXMatrixLookAtLH(&view_, &from, &at, &up_);
    D3DXMatrixPerspectiveFovLH(&proj_, fov_ * 3.14159265f / 180.0f, aspect_, nearPlane, farPlane);
    if (!D3DXMatrixInverse(&invView_, nullptr, &view_)) D3DXMatrixIdentity(&invView_);
    orientation_ = invView_;
    orientation_._41 = orientation_._42 = orientation_._43 = 0;
    if (!device) return;
    device->SetTransform(D3DTS_VIEW, &view_);
    device->SetTransform(D3DTS_PROJECTION, &proj_);
  }

  // The view for `eye` looking along `dir` (up +z) and the camera's projection with the
  // scene's far and near planes, for callers that draw with their own eye (planets); the
  // device is not touched. `cameraMatrix`, when given, receives view × projection.
  void CalcViewProjMatrices(D3DMATRIX& view, D3DMATRIX& proj, const D3DVECTOR& dir, const D3DVECTOR* eye,
                            D3DMATRIX* cameraMatrix) const {
    if (!eye) {
      EngineError("CameraClass.CalcViewProjMatrices: ", "mhl");
      return;
    }
    const D3DVECTOR at{eye->x + dir.x, eye->y + dir.y, eye->z + dir.z};
    const D3DVECTOR up{0, 0, 1};
    D3DXMatrixLookAtLH(&view, eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&proj, fov_ * 3.14159265f / 180.0f, aspect_, 3.0f, 150000.0f);
    if (cameraMatrix) D3DXMatrixMultiply(cameraMatrix, &view, &proj);
  }

  // The camera as a placed object: its orientation (x right, y up, z along the view)
  // with its position as translation.
  void GetWorldMatrix(D3DMATRIX& out) const {
    D3DVECTOR z;
    GetDir(z);
    D3DVECTOR x{up_.y * z.z - up_.z * z.y, up_.z * z.x - up_.x * z.z, up_.x * z.y - up_.y * z.x};
    float len = std::sqrt(x.x * x.x + x.y * x.y + x.z * x.z);
    if (len < 1e-6f) {
      // Up along the view: any right-hand side will do, so take one across the x axis.
      const D3DVECTOR alt = std::fabs(z.x) < 0.9f ? D3DVECTOR{1, 0, 0} : D3DVECTOR{0, 1, 0};
      x = {alt.y * z.z - alt.z * z.y, alt.z * z.x - alt.x * z.z, alt.x * z.y - alt.y * z.x};
      len = std::sqrt(x.x * x.x + x.y * x.y + x.z * x.z);
    }
    x = {x.x / len, x.y / len, x.z / len};
    const D3DVECTOR y{z.y * x.z - z.z * x.y, z.z * x.x - z.x * x.z, z.x * x.y - z.y * x.x};
    out = {x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, pos_.x, pos_.y, pos_.z, 1};
  }

  // The side planes of what the camera sees now; built from its position, direction, up
  // vector and field of view each time it is asked, so it never lags a moved camera.
  const FrustumClass& GetFrustum() {
    D3DVECTOR d;
    GetDir(d);
    frustum_.Build(pos_, d, up_, fov_);
    return frustum_;
  }

 private:
  FrustumClass frustum_;
  D3DMATRIX orientation_;
  std::vector<TBaseRenderUnit*> objsBRUList_;
  std::string name_;
  uint64_t flags_ = 1 | 8;
  float fov_ = 60.0f;
  float aspect_ = 4.0f / 3.0f;
  D3DVECTOR pos_{0, 0, -10}, target_{0, 0, 0}, up_{0, 1, 0};
  D3DMATRIX view_, proj_, invView_;
};
