// Where a render unit is: its bounding spheres, how it lies relative to its viewport's
// camera and on the screen, the lights it switches on before drawing, and the key
// animation that moves it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/EngineMath.h"
#include "physics/BaseAIUnit.h"
#include "physics/CameraClass.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/CM_Tree.h"
#include "render/FrameCounter.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Lights.h"
#include "render/RE_RenderObject.h"
#include "scene/BaseRenderUnit.h"
#include "scene/EngineClass.h"
#include "scene/EnvironmentClass.h"
#include "scene/LampClass.h"
#include "scene/LightClass.h"
#include "scene/SimpleKeyAnimation.h"
#include "scene/SunsClass.h"
#include "scene/UpdaterManager.h"

namespace {

constexpr float kDegreesPerRadian = 57.296f;
// Every light a unit adds belongs to groups 2 and 4; removing group 2 takes them all.
constexpr uint16_t kUnitLightGroups = 6;
constexpr uint16_t kUnitLightRemoveGroup = 2;

float ColumnLength(const D3DMATRIX& m, int c) {
  return std::sqrt(m.m[0][c] * m.m[0][c] + m.m[1][c] * m.m[1][c] + m.m[2][c] * m.m[2][c]);
}

D3DVECTOR Translation(const D3DMATRIX& m) { return {m._41, m._42, m._43}; }

D3DVECTOR TransformPoint(const D3DVECTOR& v, const D3DMATRIX& m) {
  return {v.x * m._11 + v.y * m._21 + v.z * m._31 + m._41, v.x * m._12 + v.y * m._22 + v.z * m._32 + m._42,
          v.x * m._13 + v.y * m._23 + v.z * m._33 + m._43};
}

float Distance(const D3DVECTOR& a, const D3DVECTOR& b) {
  return VectorLength({a.x - b.x, a.y - b.y, a.z - b.z});
}

TLightManager* ViewportLights() { return TEngine ? &TEngine->Viewports().GetLightManager() : nullptr; }

// A light placed by the manager is already on the device: a later change of its record
// must be sent again, or the device keeps the manager's default specular colour.
void SetSpecular(TLightManager& lights, D3DLIGHT9* light, const D3DCOLORVALUE& specular) {
  light->Specular = specular;
  if (!d3dd) return;
  for (int i = 0; i < TLightManager::kSlots; ++i)
    if (&lights.Slot(i).light == light) {
      d3dd->SetLight(DWORD(i), light);
      return;
    }
}

}  // namespace

// ---------------------------------------------------------------- bounding spheres

void TBaseRenderUnit::CalcBoundingSphere(D3DVECTOR* localCentre, D3DVECTOR* worldCentre, float* radius) {
  const uint64_t frame = RenderFrameCounter().GetFrame();
  if (sphereFrame_ != frame) {
    if (renderObjects_ && !renderObjects_->empty() && renderObjects_->front()) {
      const TRenderObject& front = *renderObjects_->front();
      // Sphere containers below take their radius from the box in their walk.
      if (std::memcmp(&boxMin_, &front.boxMin, sizeof boxMin_) != 0 ||
          std::memcmp(&boxMax_, &front.boxMax, sizeof boxMax_) != 0)
        UnsettleChildrenWalk();
      boxMin_ = front.boxMin;
      boxMax_ = front.boxMax;
    }
    localCentre_ = {0, 0, 0};
    worldCentre_ = Translation(drawnMatrix_);
    const D3DVECTOR half{(boxMax_.x - boxMin_.x) * 0.5f, (boxMax_.y - boxMin_.y) * 0.5f,
                         (boxMax_.z - boxMin_.z) * 0.5f};
    radius_ = VectorLength(half) * ColumnLength(localMatrix_, 0);
    if (localCentre) *localCentre = localCentre_;
    if (worldCentre) *worldCentre = worldCentre_;
    if (radius) *radius = radius_;
    if (_Is2(BRU2_SPHERES)) TransformSpheres(drawnMatrix_);
    sphereFrame_ = frame;
    return;
  }
  if (localCentre) *localCentre = localCentre_;
  if (worldCentre) *worldCentre = worldCentre_;
  if (radius) *radius = radius_;
}

BoundingSphereStruct* TBaseRenderUnit::GetMainSphere() {
  if (mainSphere_) return mainSphere_.get();
  // Kept before the bounding sphere is computed: that computation transforms the main
  // sphere of a unit with spheres and must find this one.
  mainSphere_ = std::make_unique<BoundingSphereStruct>();
  BoundingSphereStruct& s = *mainSphere_;
  s.Name = s.Name2 = name_;
  s.CollisionRadius = 0;
  // The box first, so that centre and radius come from the same box.
  CalcBoundingSphere(nullptr, nullptr, nullptr);
  s.Centre = {(boxMin_.x + boxMax_.x) * 0.5f, (boxMin_.y + boxMax_.y) * 0.5f, (boxMin_.z + boxMax_.z) * 0.5f};
  s.Radius = Distance(boxMax_, s.Centre);
  TransformSphere(s, drawnMatrix_);
  return mainSphere_.get();
}

void TBaseRenderUnit::AddBoundingSphere(const D3DVECTOR& centre, float radius, float collisionRadius) {
  if (!extraSpheres_) extraSpheres_ = std::make_shared<std::vector<BoundingSphereStruct>>();
  BoundingSphereStruct s;
  s.Centre = centre;
  s.Radius = radius;
  s.CollisionRadius = collisionRadius;
  extraSpheres_->push_back(std::move(s));
}

void TBaseRenderUnit::AddBoundingSpheresFromCM(CMTreeClass* tree) {
  if (!tree) return;
  for (const CMShapeRecord& shape : tree->Shapes()) AddBoundingSphere(shape.center, shape.radius, 0);
}

std::vector<BoundingSphereStruct>* TBaseRenderUnit::GetBoundingSpheres() {
  CalcBoundingSphere(nullptr, nullptr, nullptr);
  return extraSpheres_.get();
}

void TBaseRenderUnit::TransformSphere(BoundingSphereStruct& sphere, const D3DMATRIX& m) {
  sphere.WorldCentre = TransformPoint(sphere.Centre, m);
  const float scale = std::max({ColumnLength(m, 0), ColumnLength(m, 1), ColumnLength(m, 2)});
  sphere.WorldRadius = sphere.Radius * scale;
  if (physicsUnit_ && sphere.CollisionRadius == 0) {
    TShipPhysicParams params;
    physicsUnit_->GetPhysicParams(params);
    sphere.CollisionRadius = sphere.WorldRadius * params.CollDist;
  }
}

void TBaseRenderUnit::TransformSpheres(const D3DMATRIX& m) {
  TransformSphere(*GetMainSphere(), m);
  if (extraSpheres_)
    for (BoundingSphereStruct& s : *extraSpheres_) TransformSphere(s, m);
}

bool TBaseRenderUnit::IsSectionIntersect(const D3DVECTOR& a, const D3DVECTOR& b) {
  const BoundingSphereStruct* main = GetMainSphere();
  if (!SegmentHitsSphere(a, b, main->WorldCentre, main->WorldRadius)) return false;
  if (!extraSpheres_ || extraSpheres_->empty()) return true;
  for (const BoundingSphereStruct& s : *extraSpheres_)
    if (SegmentHitsSphere(a, b, s.WorldCentre, s.WorldRadius)) return true;
  return false;
}

// ---------------------------------------------------------------- camera relations

float TBaseRenderUnit::GetDistanceToCamera() {
  CameraClass* camera = GetCamera();
  if (!camera) return 0;
  D3DVECTOR eye;
  camera->GetPos(eye);
  return Distance(eye, GetPosition());
}

bool TBaseRenderUnit::GetSphericalCoords(const D3DMATRIX& view, float& cosH, float& sinH, float& yRatio,
                                         float& distance, float* heading, float* elevation) {
  const D3DVECTOR p = TransformPoint(GetPosition(), view);
  distance = VectorLength(p);
  // At the eye itself there is no direction at all.
  yRatio = distance > 0 ? p.y / distance : 0.0f;
  const float e = std::asin(std::clamp(yRatio, -1.0f, 1.0f));
  if (elevation) *elevation = e;
  const float h = std::cos(e) * distance;
  if (h < 0.00001f) {
    cosH = sinH = 0;
    return false;
  }
  cosH = p.z / h;
  sinH = p.x / h;
  if (heading) *heading = AngleFromSinCos(cosH, sinH);
  return true;
}

float TBaseRenderUnit::EstimateScreenSize(const D3DVECTOR& a, const D3DVECTOR& b, float size, float scale) {
  return float(double(scale) * std::fabs(double(size)) / double(Distance(a, b)) * 3.0);
}

void TBaseRenderUnit::FaceCameraMatrix(D3DMATRIX& out) {
  CameraClass* camera = GetCamera();
  if (!camera) {
    D3DXMatrixIdentity(&out);
    return;
  }
  D3DVECTOR eye, up;
  camera->GetPos(eye);
  camera->GetUp(up);
  OrientationLookAt(eye, GetPosition(), up, out);
}

// ---------------------------------------------------------------- screen

const D3DVIEWPORT9* TBaseRenderUnit::GetViewportRecord() const {
  return TEngine ? TEngine->Viewports().GetViewportRecord(viewportID_) : nullptr;
}

bool TBaseRenderUnit::ProjectToScreen(D3DXVECTOR4& clip, D3DVECTOR* screen, D3DMATRIX* projection, D3DMATRIX* view,
                                      CameraClass** cameraOut) {
  CameraClass* camera = GetCamera();
  const D3DVIEWPORT9* vp = GetViewportRecord();
  if (!camera || !vp) return false;
  const D3DMATRIX& v = camera->GetViewMatrix();
  const D3DMATRIX& p = camera->GetProjMatrix();
  const D3DXVECTOR4 origin(worldMatrix_._41, worldMatrix_._42, worldMatrix_._43, worldMatrix_._44);
  D3DXVECTOR4 inView;
  D3DXVec4Transform(&inView, &origin, &v);
  D3DXVec4Transform(&clip, &inView, &p);
  // Relative to the viewport's corner: its X and Y are not added.
  screenPos_ = {(clip.x / clip.w + 1.0f) * float(vp->Width) * 0.5f,
                (1.0f - clip.y / clip.w) * float(vp->Height) * 0.5f, clip.z};
  if (screen) *screen = screenPos_;
  if (projection) *projection = p;
  if (view) *view = v;
  if (cameraOut) *cameraOut = camera;
  return true;
}

namespace {

// The view's horizontal half-angle in degrees. Every unit of a frame asks it with the same
// field of view and aspect, so the last answer is kept.
float HalfWidthDegrees(float fov, float aspect) {
  static float keptFov = 0, keptAspect = 0, kept = 0;
  static bool filled = false;
  const bool same =
      filled && std::memcmp(&fov, &keptFov, sizeof fov) == 0 && std::memcmp(&aspect, &keptAspect, sizeof aspect) == 0;
  if (!same) {
    kept = std::atan(std::tan(fov * 0.5f / kDegreesPerRadian) * aspect) * kDegreesPerRadian;
    keptFov = fov;
    keptAspect = aspect;
    filled = true;
  }
  return kept;
}

}  // namespace

bool TBaseRenderUnit::IsOnScreen() {
  CameraClass* camera = GetCamera();
  if (!camera) return false;
  const D3DMATRIX& view = camera->GetViewMatrix();
  // The unit's direction from the eye, as GetSphericalCoords finds it: the point in view
  // space, its distance and elevation serve all the tests below.
  const D3DVECTOR p = TransformPoint(GetPosition(), view);
  const float distance = VectorLength(p);
  const float yRatio = distance > 0 ? p.y / distance : 0.0f;
  const float elevation = std::asin(std::clamp(yRatio, -1.0f, 1.0f));
  if (std::cos(elevation) * distance < 0.00001f) return false;
  const float fov = camera->GetFOV();
  const float r = std::fabs(std::atan(radius_ / distance)) * kDegreesPerRadian;
  // The field of view is the vertical one: half of it reaches the top and bottom rows.
  // The elevation is never larger than the projected vertical angle, so no unit whose
  // centre is in view is cut.
  const float vertical = fov * 0.5f + r;
  const float b = std::fabs(elevation) * kDegreesPerRadian;
  D3DXVECTOR4 clip;
  const D3DVIEWPORT9* vp = GetViewportRecord();
  if (ProjectToScreen(clip)) {
    screenDepth_ = clip.w > 0 ? 1.0f : clip.w < 0 ? -1.0f : 0.0f;
    if (clip.w < 0) screenPos_.z = -1;
  }
  // Sideways: the angle off the view axis in the horizontal plane of the view against
  // the view's horizontal half-angle; a unit behind the camera is 90 degrees or more off.
  const float aspect = vp && vp->Height ? float(vp->Width) / float(vp->Height) : camera->GetAspect();
  const float halfWidth = HalfWidthDegrees(fov, aspect);
  const float sideways = std::atan2(std::fabs(p.x), p.z) * kDegreesPerRadian;
  if (b < vertical && sideways < halfWidth + r) return true;
  return radius_ > GetDistanceToCamera();
}

void TBaseRenderUnit::UpdateScreenPos() {
  D3DXVECTOR4 clip;
  D3DMATRIX view, projection;
  if (!ProjectToScreen(clip, nullptr, &projection, &view)) return;
  screenPos_.z = 0;
  // The box corners are in unit space: world, view and projection take them to the screen.
  D3DMATRIX wvp;
  D3DXMatrixMultiply(&wvp, &worldMatrix_, &view);
  D3DXMatrixMultiply(&wvp, &wvp, &projection);
  screenDepth_ = ProjectedBoxArea(boxMin_, boxMax_, wvp);
  if (clip.w < 0) {
    screenDepth_ = -screenDepth_;
    screenPos_ = {-screenPos_.x, -screenPos_.y, -screenPos_.z};
  }
}

// ---------------------------------------------------------------- camera matrices

namespace {
bool CameraMatrix(CameraClass* camera, const D3DMATRIX& (CameraClass::*get)() const, D3DMATRIX& out) {
  if (!camera) {
    D3DXMatrixIdentity(&out);
    return false;
  }
  out = (camera->*get)();
  return true;
}
}  // namespace

bool TBaseRenderUnit::GetViewMatrix(D3DMATRIX& out) const {
  return CameraMatrix(GetCamera(), &CameraClass::GetViewMatrix, out);
}
bool TBaseRenderUnit::GetProjMatrix(D3DMATRIX& out) const {
  return CameraMatrix(GetCamera(), &CameraClass::GetProjMatrix, out);
}
bool TBaseRenderUnit::GetOrientationMatrix(D3DMATRIX& out) const {
  return CameraMatrix(GetCamera(), &CameraClass::GetOrientationMatrix, out);
}
bool TBaseRenderUnit::GetInvViewMatrix(D3DMATRIX& out) const {
  return CameraMatrix(GetCamera(), &CameraClass::GetInvViewMatrix, out);
}

// ---------------------------------------------------------------- lights

void TBaseRenderUnit::SetupLights(uint16_t mask) {
  if (_Is2(BRU2_PARENTLIGHTS) && parent_) parent_->SetupLights(mask);
  TLightManager* lights = ViewportLights();
  if (!lights) return;
  if (lights_) {
    D3DLIGHT9 record;
    for (int32_t i = 0; lights_->GetLight(i, record); ++i)
      if (D3DLIGHT9* l = lights->AddPointLight(kUnitLightGroups, record.Position, 0.0f, 1.0f, record.Diffuse))
        SetSpecular(*lights, l, record.Specular);
  }
  TEnvironmentSet* environment = nullptr;
  if ((mask & 2) && RE_GetEnvironmentSet(environment))
    for (TBaseRenderUnit* unit : environment->SunsList)
      if (auto* sun = dynamic_cast<TSunsClass*>(unit))
        if (D3DLIGHT9* l =
                lights->AddPointLight(kUnitLightGroups, sun->GetPosition(), 0.0f, 1.0f, sun->GetLightColor()))
          SetSpecular(*lights, l, sun->GetColor());
  if ((mask & 4) && children_)
    for (TBaseRenderUnit* child : *children_) {
      auto* lamp = child && child->_Is(BRU_LAMP) ? dynamic_cast<TLampClass*>(child) : nullptr;
      if (!lamp || lamp->GetDynamic() == 0) continue;
      D3DCOLORVALUE colour = ColorValueFromARGB(lamp->GetColor());
      colour.r *= lamp->GetValue();
      colour.g *= lamp->GetValue();
      colour.b *= lamp->GetValue();
      lights->AddPointLight(kUnitLightGroups, lamp->GetPosition(), 0.0f, 1.0f / lamp->GetDynamic(), colour);
    }
}

void TBaseRenderUnit::RemoveUnitLights() {
  if (_Is2(BRU2_KEEPLIGHTS)) return;
  if (TLightManager* lights = ViewportLights()) lights->RemoveLights(kUnitLightRemoveGroup);
}

// ---------------------------------------------------------------- key animation

void TBaseRenderUnit::SetKeyAnimation(IKeyAnimation* animation) {
  if (keyAnimation_ && keyAnimation_ != animation) {
    // The animation held so far stops driving the unit at once and ends with the frame.
    void* updatable = nullptr;
    if (UpdaterManager && keyAnimation_->QueryInterface(IID_IUpdatableInterface, &updatable) == S_OK)
      UpdaterManager->RemoveClient(static_cast<IUpdatableInterface*>(updatable));
    // Its end is the unit's doing: the unit's own end must not release it a second time.
    if (IsSubscriber(keyAnimation_)) Unlink(keyAnimation_);
    keyAnimation_->Release();
  }
  keyAnimation_ = animation;
}

bool TBaseRenderUnit::AttachKeyAnimation(CMTreeClass* tree, const std::string& name) {
  if (!tree) return false;
  const CMAnimationRecord* track = nullptr;
  bool found = true;
  const CMObjectRecord* object = nullptr;
  const CMHelperRecord* helper = nullptr;
  const CMLightRecord* light = nullptr;
  const CMCameraRecord* camera = nullptr;
  if (tree->GetObjectByName(name, object)) {
    if (!object->animation) return false;
    track = &*object->animation;
  } else if (tree->GetHelper(name, helper)) {
    if (!helper->animation) return false;
    track = &*helper->animation;
  } else if (tree->GetLight(name, light)) {
    if (!light->animation) return false;
    track = &*light->animation;
  } else if (tree->GetCamera(name, camera)) {
    if (!camera->animation) return false;
    track = &*camera->animation;
  } else {
    found = tree->GetAnimation(name, track);
  }
  if (!found || !track) {
    SetKeyAnimation(nullptr);
    return false;
  }
  auto* animation = new SimpleKeyAnimationClass(this, name);
  SetKeyAnimation(animation);
  if (animation->SetTrack(track)) return true;
  SetKeyAnimation(nullptr);
  return false;
}
