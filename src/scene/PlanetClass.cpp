/*
 * Builds planets from game and Lua data and draws them in a space shrunk by kScale, with the eye,
 * the matrices and the lights all divided alike. Build creates the body's AtmosphereClass and adds
 * one child PlanetClass for each atmosphere layer that names a geometry; a layer is either a plain
 * shell or a halo bent to fit the silhouette. In a frame, Tick turns the phase, SmartTransform
 * places the unit and faces halos to the camera, and RenderSelf culls, lights and draws with the
 * matrices left by SmartTransform. The geometry decides the radius, so the sphere is worked out
 * after the render objects are added.
 */
#include "scene/PlanetClass.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "core/Conversions.h"
#include "core/EngineError.h"
#include "core/EngineMath.h"
#include "core/FastLog.h"
#include "core/LuaMachine.h"
#include "core/ObjectIds.h"
#include "core/Paths.h"
#include "physics/CameraClass.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/CM_Tree.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_DeviceStates.h"
#include "render/RE_LOD.h"
#include "render/RE_Lights.h"
#include "render/RE_Materials.h"
#include "render/RE_ObjManagers.h"
#include "render/RE_RenderObject.h"
#include "scene/EngineClass.h"
#include "scene/EnvironmentClass.h"
#include "scene/LampClass.h"
#include "scene/LightClass.h"
#include "scene/SunsClass.h"
#include "scene/Viewports.h"

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
constexpr uint16_t kPlanetLightGroups = 6;
constexpr uint16_t kPlanetLightRemoveGroup = 2;

// Null until SetPlanetObjectReader is called; Build treats a null reader like a missing parameter
// and fails.
PlanetObjectReader g_reader = nullptr;

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return text;
}

// Lua paths are built from names of models and objects: each goes in as a quoted string.
std::string SpaceModelPath(const std::string& spaceModel) { return "spacemodel[" + LuaQuote(spaceModel) + "]"; }

// For a rotation with uniform scale, the length of a column is that scale: a planet scaled by 3
// gives 3. With unequal scales it would match no single axis.
float ColumnLength(const D3DMATRIX& m, int c) {
  return std::sqrt(m.m[0][c] * m.m[0][c] + m.m[1][c] * m.m[1][c] + m.m[2][c] * m.m[2][c]);
}

D3DVECTOR Translation(const D3DMATRIX& m) { return {m._41, m._42, m._43}; }

float Distance(const D3DVECTOR& a, const D3DVECTOR& b) {
  return VectorLength({a.x - b.x, a.y - b.y, a.z - b.z});
}

// Null when there is no engine, so callers must test it.
TLightManager* ViewportLights() { return TEngine ? &TEngine->Viewports().GetLightManager() : nullptr; }

void SetEmissive(TRenderObject* ro, const D3DCOLORVALUE& emissive) {
  // Only the first material is changed, and an object without one is passed over.
  if (ROMaterialClass* m = ro->GetMaterial(0))
    if (D3DMATERIAL9* record = m->GetD3DMaterialAddress()) record->Emissive = emissive;
}

// Each vertex normal := the direction from the centre to the vertex.
void RadialNormals(TRenderObject* ro, const D3DVECTOR& centre) {
  IVertexBuffer* vb = ro->GetVB();
  if (!vb) return;
  void* data = nullptr;
  if (FAILED(vb->Lock(data, 0, 0, 0)) || !data) return;
  const DWORD stride = vb->GetStride();
  const bool hasNormal = (vb->GetFVF() & D3DFVF_NORMAL) != 0;
  auto* bytes = static_cast<uint8_t*>(data);
  // Floats 3 to 5 are taken as the normal, directly after the position, so a buffer without
  // normals is locked and unlocked with nothing written.
  for (UINT i = 0; hasNormal && i < vb->GetCount(); ++i) {
    auto* v = reinterpret_cast<float*>(bytes + size_t(i) * stride);
    D3DVECTOR n{v[0] - centre.x, v[1] - centre.y, v[2] - centre.z};
    VecNormalize(n);
    v[3] = n.x;
    v[4] = n.y;
    v[5] = n.z;
  }
  vb->Unlock();
}

}  // namespace

void SetPlanetObjectReader(PlanetObjectReader reader) { g_reader = reader; }

// ---------------------------------------------------------------- atmosphere

AtmosphereClass::AtmosphereClass(PlanetClass* owner, const std::string& luaPath, const D3DMATRIX&,
                                 const D3DCOLORVALUE& emissive, int32_t kind, const std::string& geometry,
                                 CMTreeClass* tree)
    : kind_(kind), owner_(owner) {
  lod_ = new TBRULOD();
  // The render objects must be on the owner before CalcBoundingSphere, which measures the last of
  // them.
  BuildLODs(tree, geometry, emissive);
  owner_->CalcBoundingSphere(nullptr, nullptr, nullptr);
  D3DXMatrixIdentity(&rotation_);
  D3DXMatrixIdentity(&orientation_);
  // Missing phase or speed text means 0: the layer starts unturned or stands still.
  const std::string phase = script_GetVar(luaPath + ".phase");
  phase_ = phase.empty() ? 0.0f : float(tesks2f(phase, "atm.SetPhase" + owner_->GetName()));
  const std::string rps = script_GetVar(luaPath + ".rps");
  rps_ = rps.empty() ? 0.0f : float(tesks2f(rps, "atm.SetRPS" + owner_->GetName()));
  // This flag is what makes SmartTransform, RenderSelf and IsOnScreen use the facing matrix for a
  // halo.
  if (kind_ == kHalo) owner_->SetFlags(BRU_ATMOSPHERE);
}

AtmosphereClass::~AtmosphereClass() {
  // The bent copy belongs to this object and is released here; source_ was borrowed from the
  // render object and is just forgotten.
  if (bent_) bent_->ReleaseChunk();
  bent_ = source_ = nullptr;
  if (lod_) lod_->Free();
  lod_ = nullptr;
}

void AtmosphereClass::BuildLODs(CMTreeClass* tree, const std::string& geometry, const D3DCOLORVALUE& emissive) {
  // Without a device (tools, tests) the planet has no geometry to draw.
  if (!tree || !d3dd) return;
  lod_->AddLODList(tree->GetLODList(geometry, kind_ == kHalo ? 768 : 128));
  const D3DVECTOR centre = owner_->GetPosition();
  TRenderObject* ro = nullptr;
  // GetRO ends the loop by returning false; a level that is present but null is skipped.
  for (size_t i = 0; lod_->GetRO(i, ro); ++i) {
    if (!ro) continue;
    IRenderStatesInterface* states = ro->GetRenderStates();
    // Any object with "RING_" in its name, in either case, is drawn unlit. This choice serves
    // shells and halos; the body below has lighting on regardless.
    const uint64_t lighting = Upper(ro->GetName()).find("RING_") != std::string::npos ? RS_LIGHTING_OFF
                                                                                          : RS_LIGHTING_ON;
    if (kind_ == kBody) {
      owner_->AddRenderObject(ro);
      if (states) {
        // Old states are cleared before the begin and end pair is added. The end state puts the
        // specular source back to Direct3D's default, so later objects are not affected.
        states->ClearStates();
        states->AddBeginState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
        states->AddEndState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2);
      }
      SetEmissive(ro, emissive);
      // The body writes depth, which lets it hide what lies behind it.
      if (states) states->SetFlags(RS_ZENABLE_ON | RS_LIGHTING_ON | RS_ZWRITE_ON | RS_CLIPPING_ON, 0);
      continue;
    }
    if (states) states->ClearStates();
    SetEmissive(ro, emissive);
    if (kind_ == kHalo && states) {
      // A halo is drawn from both sides, and the end state brings back the default culling.
      states->AddBeginState(D3DRS_CULLMODE, D3DCULL_NONE);
      states->AddEndState(D3DRS_CULLMODE, D3DCULL_CCW);
    }
    // Shells and halos test depth but do not write it, so these layers do not block each other or
    // anything drawn later.
    if (states) states->SetFlags(RS_ZENABLE_ON | RS_ZWRITE_OFF | RS_CLIPPING_ON | lighting, 0);
    owner_->AddRenderObject(ro);
    if (kind_ == kHalo) {
      // The halo's shape goes to the log once, as it is built.
      if (IVertexBuffer* vb = ro->GetVB()) {
        void* data = nullptr;
        if (SUCCEEDED(vb->Lock(data, 0, 0, D3DLOCK_READONLY)) && data) {
          std::string text;
          for (UINT k = 0; k < vb->GetCount(); ++k) {
            const auto* v = reinterpret_cast<const float*>(static_cast<uint8_t*>(data) + size_t(k) * vb->GetStride());
            text += VectorToStr({v[0], v[1], v[2]});
          }
          vb->Unlock();
          WriteLog(text);
        }
      }
    }
    // The body has left the loop by now, so it keeps the normals from its file; shells and halos
    // get ones pointing away from the centre.
    RadialNormals(ro, centre);
  }
}

bool AtmosphereClass::SelectRO(UINT& primitives, TRenderObject*& ro, const D3DVECTOR& eye, float,
                               const D3DVECTOR& planetPosition, float lodValue) {
  if (kind_ != kHalo) return lod_->SelectRO(primitives, ro, lodValue);
  // The silhouette's angle compares the planet's size with its distance from the eye,
  // both in the scaled space the caller measures the distance in: the world matrix's own
  // scale is a thousand times larger, which would turn every visible halo edge-on.
  const float s = ColumnLength(owner_->GetWorldMatrix(), 0) / PlanetClass::kScale;
  const float d = Distance(planetPosition, eye);
  // With size 1 at distance 2 the angle is asin(0.5), or 30 degrees. The clamp holds it at 90
  // degrees when the eye is closer than the size, where asin has no result.
  const float angle = std::asin(std::clamp(d > 0 ? s / d : 1.0f, -1.0f, 1.0f));
  // A halo ignores the caller's LOD value and asks with a fixed one, because bent_ and source_
  // hold the buffers of one render object.
  if (!lod_->SelectRO(primitives, ro, 100.0f) || !ro) return false;
  // The copy is made on the first draw and then reused. If a copy or a lock fails, the result is
  // still true and the halo is drawn with its unbent buffer.
  if (!bent_) {
    IVertexBuffer* own = ro->GetVB();
    void* copyInterface = nullptr;
    if (!own || own->QueryInterface(IID_IResourceCopy, &copyInterface) != S_OK || !copyInterface) return true;
    IEngineObject* copy = nullptr;
    static_cast<IResourceCopy*>(copyInterface)->CreateCopy(nullptr, copy);
    bent_ = dynamic_cast<IVertexBuffer*>(copy);
    if (!bent_) return true;
    source_ = own;
  }
  void* from = nullptr;
  void* to = nullptr;
  if (FAILED(source_->Lock(from, 0, 0, D3DLOCK_READONLY)) || !from) return true;
  if (FAILED(bent_->Lock(to, 0, 0, D3DLOCK_DISCARD)) || !to) {
    // The source is already locked at this point and must be unlocked before leaving.
    source_->Unlock();
    return true;
  }
  const DWORD stride = source_->GetStride();
  const UINT count = std::min(source_->GetCount(), bent_->GetCount());
  // Bending starts from the untouched source on each draw, so the turns do not add up from frame
  // to frame.
  for (UINT i = 0; i < count; ++i) {
    const auto* a = reinterpret_cast<const float*>(static_cast<uint8_t*>(from) + size_t(i) * stride);
    auto* b = reinterpret_cast<float*>(static_cast<uint8_t*>(to) + size_t(i) * stride);
    std::memcpy(b, a, stride);
    const D3DVECTOR p{a[0], a[1], a[2]};
    D3DVECTOR axis;
    // This axis turns a vertex toward -z: (1, 0, 0) gets the axis (0, 1, 0), and 30 degrees move
    // it to about (0.87, 0, -0.5). A vertex on the z axis has a zero axis and stays where it is.
    VectorCross(p, {0, 0, -1}, axis);
    D3DVECTOR q = p;
    if (VectorLength(axis) > 0) {
      D3DMATRIX turn;
      D3DXMatrixRotationAxis(&turn, &axis, angle);
      D3DXVec3TransformCoord(&q, &p, &turn);
    }
    b[0] = q.x;
    b[1] = q.y;
    b[2] = q.z;
    // A position and a normal take 12 bytes each, so a smaller vertex has no room for a normal.
    if (stride >= 24) {
      D3DVECTOR n = q;
      VecNormalize(n);
      b[3] = n.x;
      b[4] = n.y;
      b[5] = n.z;
    }
  }
  bent_->Unlock();
  source_->Unlock();
  // The render object now points at the bent copy; RestoreVB must follow the draw, because the
  // next call relies on the object's own buffer being back.
  ro->SetVB(bent_);
  return true;
}

void AtmosphereClass::RestoreVB(TRenderObject* ro) {
  if (kind_ == kHalo && ro && source_) ro->SetVB(source_);
}

void AtmosphereClass::Rotate(float dt) {
  // An rps of 1 makes a full turn over 1000 units of dt. With rps 0.5 and dt 20 the phase grows by
  // about 0.063 radians.
  phase_ += rps_ * dt * kTwoPi * 0.001f;
  // One correction brings the phase back into range as long as a single step is less than a full
  // turn.
  if (phase_ > kTwoPi)
    phase_ -= kTwoPi;
  else if (phase_ < 0)
    phase_ += kTwoPi;
  D3DXMatrixRotationX(&rotation_, phase_);
}

// ---------------------------------------------------------------- planet

void PlanetClass::Init(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Init(parent);
  SetFlags(BRU_PLANET);
  SetFlags2(BRU2_PLANETAMBIENT | BRU2_SPHERES);
  D3DXMatrixIdentity(&facing_);
  // Creates the sphere now, since IsOnScreen reads the field directly and treats a missing sphere
  // as visible.
  GetMainSphere();
}

bool PlanetClass::Build(CMTreeClass& environmentTree, const std::string& luaName, TEnvironmentClass* environment) {
  if (!environment) {
    EngineError("PlanetClass.Build: RE_GetEnvironmentSet(pEnvSet)", "mhl");
    return false;
  }
  // Stored early because BuildAtmosphereLayer reads it and gives up without it.
  environment_ = environment;
  SetFlags(BRU_OPAQUE);
  std::string objectName, spaceModel;
  if (!g_reader || !g_reader(luaName, "max_name", objectName)) {
    EngineError("PlanetClass.Build: no game object or parameter \"max_name\": obj." + luaName, "mhl");
    return false;
  }
  const CMObjectRecord* object = nullptr;
  if (!environmentTree.GetObjectByName(objectName, object) || !object) {
    EngineError("PlanetClass.Build: not _cmtree.GetGeomobject(_objName,pgeomobj), " + objectName, "mhl");
    return false;
  }
  SetName("Planet_" + ObjIdText(this));
  // Model files keep an object's place beside its matrix, whose translation they leave
  // empty: the planet stands at that place.
  D3DMATRIX placed = object->matrix;
  if (placed._41 == 0 && placed._42 == 0 && placed._43 == 0) MatrixSetTranslation(placed, object->position);
  SetInitialMatrix(placed);
  SetSortKey(0.2f);
  objectName_ = objectName;
  luaName_ = luaName;
  if (!g_reader(luaName, "spacemodel", spaceModel)) {
    EngineError("PlanetClass.Build: no game object or parameter \"spacemodel\": obj." + luaName, "mhl");
    return false;
  }
  const std::string model = SpaceModelPath(spaceModel);
  const std::string mesh = script_GetVar(model + ".mesh");
  const std::string entry = "mesh[" + LuaQuote(mesh) + "]";
  const std::string name = script_GetVar(entry + ".name");
  const std::string path = script_GetVar(entry + ".path");
  std::string skyMesh;
  environment->GetSkyLuaMeshName(skyMesh);
  if (IFogOperationsInterface* fog = GetFogOps()) fog->FogLoadFromLua(skyMesh, "GlobalFog");
  spaceTree_ = CMTreeManager.GetCMTree(DataPath + path + "/" + name + ".cm");
  // A tree that can't be had ends the build without a message from here; the other failures in
  // this method report one.
  if (!spaceTree_) return false;
  const std::string base = script_GetVar(model + ".base_geomobject");
  if (base.empty()) {
    EngineError("PlanetClass.Build: no base object for: " + mesh, "mhl");
    return false;
  }
  atmosphere_ = std::make_unique<AtmosphereClass>(this, model, placed, environment->Settings().EmissiveColour,
                                                   AtmosphereClass::kBody, base, spaceTree_);
  // The sphere dates from Init, before the planet had its place, so the centre is set anew. The
  // radius is the one the atmosphere's constructor caused to be measured.
  BoundingSphereStruct* sphere = GetMainSphere();
  sphere->Centre = Translation(placed);
  sphere->Radius = GetRadius();
  const int32_t layers = tesks2i(script_GetVar("length(" + model + ".atmosphere)"), "err0x7823473");
  // Lua lists count from 1, hence the inclusive bound. A layer without a geometry name gives null
  // and is passed over.
  for (int32_t i = 1; i <= layers; ++i)
    if (PlanetClass* layer = BuildAtmosphereLayer(spaceModel, i, placed)) AddChild(layer);
  return true;
}

PlanetClass* PlanetClass::BuildAtmosphereLayer(const std::string& spaceModel, int32_t index,
                                               const D3DMATRIX& objectMatrix) {
  const std::string p = SpaceModelPath(spaceModel) + ".atmosphere[" + std::to_string(index) + "]";
  const std::string geometry = script_GetVar(p + ".geomobject");
  if (geometry.empty()) return nullptr;
  if (!environment_) {
    EngineError("PlanetClass.Build: RE_GetEnvironmentSet(pEnvSet)", "mhl");
    return nullptr;
  }
  auto* layer = TBaseRenderUnit::CreateUnit<PlanetClass>(this);
  layer->environment_ = environment_;
  layer->spaceTree_ = spaceTree_;
  layer->SetFlags(BRU_BLENDED);
  layer->SetFlags2(1ull << 21);
  layer->SetName(GetName() + "__" + ObjIdText(layer));
  D3DMATRIX identity;
  D3DXMatrixIdentity(&identity);
  // With an identity matrix the layer adds no placement of its own; CalcBoundingSphere multiplies
  // in the parent's matrix to get its size.
  layer->SetInitialMatrix(identity);
  // Any non-empty "oreol" text makes the layer a halo; otherwise it is a plain shell.
  const int32_t kind = script_GetVar(p + ".oreol").empty() ? AtmosphereClass::kLayer : AtmosphereClass::kHalo;
  layer->atmosphere_ = std::make_unique<AtmosphereClass>(layer, p, objectMatrix, environment_->Settings().EmissiveColour,
                                                         kind, geometry, spaceTree_);
  return layer;
}

void PlanetClass::GetScaledMatrix(D3DMATRIX& out, const D3DMATRIX& m) const {
  out = m;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) out.m[row][col] /= kScale;
  // The corner must stay 1: if it were divided too, the later division by w would cancel the
  // scaling.
  out._44 = 1.0f;
}

void PlanetClass::GetScaledCameraPos(D3DVECTOR& out, const CameraClass& camera) const {
  camera.GetPos(out);
  out = {out.x / kScale, out.y / kScale, out.z / kScale};
}

void PlanetClass::RenderSelf() {
  D3DMATRIX savedView;
  D3DXMatrixIdentity(&savedView);
  // The view is saved because CalcMatrices below works on the device for the shrunken space; both
  // ways out put it back.
  if (d3dd) d3dd->GetTransform(D3DTS_VIEW, &savedView);
  SetRenderStates();
  const D3DMATRIX& world = (_Is(BRU_BILLBOARD) || _Is(BRU_ATMOSPHERE)) ? facing_ : GetWorldMatrix();
  D3DMATRIX s;
  GetScaledMatrix(s, world);
  CameraClass* camera = GetCamera();
  if (!IsOnScreen() || !camera) {
    if (d3dd) d3dd->SetTransform(D3DTS_VIEW, &savedView);
    return;
  }
  D3DVECTOR eye;
  GetScaledCameraPos(eye, *camera);
  // Uses the scaled eye so that the view agrees with the scaled world matrix.
  camera->CalcMatrices(d3dd, false, &eye, kFarPlane, kNearPlane, nullptr);
  SetupLights(2);
  if (atmosphere_) {
    const D3DVECTOR p = Translation(s);
    const float r = GetRadius() / kScale;
    const float d = Distance(p, eye);
    // The planet's apparent size picks the level of detail. Radius over distance 0.1 and a
    // projection factor of 1 give m = 0.3, passed on as 30; an eye exactly at the centre gives 0.
    const float m = d > 0 ? r * std::fabs(camera->GetProjMatrix()._11) / d * 3 : 0;
    D3DMATRIX rotation, drawn;
    atmosphere_->GetRotation(rotation);
    // The layer's own turn comes first, about the model's axis, and the scaled placement second;
    // swapped, the planet would swing around the world's origin.
    D3DXMatrixMultiply(&drawn, &rotation, &s);
    if (d3dd) d3dd->SetTransform(D3DTS_WORLD, &drawn);
    UINT primitives = 0;
    TRenderObject* ro = nullptr;
    if (atmosphere_->SelectRO(primitives, ro, eye, r, p, m * 100) && ro) {
      ro->Draw();
      atmosphere_->RestoreVB(ro);
    }
  }
  // The lights from SetupLights are taken out again after the draw, unless the unit is flagged to
  // keep them.
  if (!_Is2(BRU2_KEEPLIGHTS))
    if (TLightManager* lights = ViewportLights()) lights->RemoveLights(kPlanetLightRemoveGroup);
  if (d3dd) d3dd->SetTransform(D3DTS_VIEW, &savedView);
}

void PlanetClass::SmartTransform(const D3DMATRIX* parentWorld) {
  try {
    TBaseRenderUnit::SmartTransform(parentWorld);
  } catch (const std::exception&) {
    EngineError("TBaseRenderUnit.SmartTransform: " + ClassName() + ", " + GetName(), "mhl");
  }
  if (_Is(BRU_ATMOSPHERE)) {
    // Turned from the unit's place to the camera, with the camera's up vector; the unit
    // keeps its own size.
    const D3DMATRIX& world = GetWorldMatrix();
    facing_ = world;
    if (CameraClass* camera = GetCamera()) {
      D3DVECTOR eye, up;
      camera->GetPos(eye);
      camera->GetUp(up);
      D3DMATRIX orientation;
      OrientationLookAt(Translation(world), eye, up, orientation);
      // The look-at matrix replaces the rotation, so the unit's scale has to be multiplied back
      // in. The translation row keeps the value copied from the world matrix.
      const float scale = ColumnLength(world, 0);
      for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) facing_.m[row][col] = orientation.m[row][col] * scale;
    }
  }
  // Last, because the sphere's world centre is read from the position just computed.
  CalcBoundingSphere(nullptr, nullptr, nullptr);
}

bool PlanetClass::IsOnScreen() {
  BoundingSphereStruct* sphere = mainSphere_.get();
  if (!sphere) return true;
  CameraClass* camera = GetCamera();
  if (!camera) return true;
  // CalcBoundingSphere sets the world radius to 1.5 times the planet's radius, so after it R is
  // three radii, a generous margin against culling too early.
  const float R = 2 * sphere->WorldRadius / kScale;
  D3DVECTOR eye, dir;
  GetScaledCameraPos(eye, *camera);
  camera->GetDir(dir);
  // The camera's direction has any length; the scaled eye needs a unit one.
  VecNormalize(dir);
  D3DMATRIX view, proj;
  camera->CalcViewProjMatrices(view, proj, dir, &eye, nullptr);
  D3DMATRIX s;
  GetScaledMatrix(s, (_Is(BRU_ATMOSPHERE) || _Is(BRU_BILLBOARD)) ? facing_ : GetWorldMatrix());
  D3DMATRIX svp;
  D3DXMatrixMultiply(&svp, &s, &view);
  D3DXMatrixMultiply(&svp, &svp, &proj);
  const D3DXVECTOR4 origin(0, 0, 0, 1);
  D3DXVECTOR4 clip;
  D3DXVec4Transform(&clip, &origin, &svp);
  // Clip coordinates from -1 to 1 become virtual pixels with y pointing down: x = 0.5 lands at
  // 0.75 of the width, y = 0.5 at 0.25 of the height.
  planetScreenPos_ = {(clip.x / clip.w + 1) * kVirtualScreenWidth * 0.5f,
                      (1 - clip.y / clip.w) * kVirtualScreenHeight * 0.5f, 0};
  // This sign remains just for a planet behind the camera, where it is -1. The other paths
  // overwrite it with 9999 near the planet, the margin when visible, or -1 off the screen.
  planetScreenDepth_ = clip.w > 0 ? 1.0f : clip.w < 0 ? -1.0f : 0.0f;
  const float d = Distance(Translation(s), eye);
  // An eye within R counts as seeing the planet, even when its centre is behind the camera.
  if (d < R) {
    planetScreenDepth_ = 9999.0f;
    return true;
  }
  if (clip.w < 0) return false;
  const float n = -proj._43 / proj._33;
  // The near distance cancels out, leaving R / d times the projection factor times the screen
  // width: 0.1 and 1.5 give a margin of 0.15 widths.
  const float sizeX = (n * R / d) / (-n / proj._11) * kVirtualScreenWidth;
  const float sizeY = (n * R / d) / (n / proj._22) * kVirtualScreenHeight;
  // Both sizes come out negative (the near distance over a negative term): taken as they
  // are, the margin would shrink the screen and cull a planet whose disc is on it. The
  // disc's size in pixels is their magnitude.
  const float mx = std::fabs(sizeX), my = std::fabs(sizeY);
  planetScreenDepth_ = mx;
  if (-mx <= planetScreenPos_.x && planetScreenPos_.x < kVirtualScreenWidth + mx && -my <= planetScreenPos_.y &&
      planetScreenPos_.y < kVirtualScreenHeight + my)
    return true;
  planetScreenDepth_ = -1.0f;
  return false;
}

void PlanetClass::CalcBoundingSphere(D3DVECTOR* localCentre, D3DVECTOR* worldCentre, float* radius) {
  TBaseRenderUnit::CalcBoundingSphere(localCentre, worldCentre, radius);
  const auto* objects = RenderObjects();
  // Without geometry the base class's result stands and the main sphere is not touched.
  if (!objects || objects->empty() || !objects->back()) return;
  const TRenderObject* last = objects->back();
  D3DMATRIX combined = GetLocalMatrix();
  // The parent's local matrix is included so that a layer, whose own is identity, takes on the
  // planet's scale.
  if (TBaseRenderUnit* parent = Parent()) D3DXMatrixMultiply(&combined, &GetLocalMatrix(), &parent->GetLocalMatrix());
  const float s = ColumnLength(combined, 0);
  // The factor is about 0.433 of the box's width in x: a box 200 wide at scale 1 gives a radius of
  // 86.6 and a world radius of 129.9.
  const float r = (last->boxMax.x - last->boxMin.x) * s * 0.25f * std::sqrt(3.0f);
  SetRadius(r);
  if (radius) *radius = r;
  BoundingSphereStruct* sphere = GetMainSphere();
  sphere->WorldRadius = 1.5f * r;
  sphere->WorldCentre = GetPosition();
}

BoundingSphereStruct* PlanetClass::GetMainSphere() {
  if (mainSphere_) return mainSphere_.get();
  mainSphere_ = std::make_unique<BoundingSphereStruct>();
  const D3DMATRIX& initial = GetInitialMatrix();
  // A provisional radius from the matrix's scale, used until the geometry has been measured.
  mainSphere_->Radius = mainSphere_->CollisionRadius = initial._11;
  mainSphere_->Name = mainSphere_->Name2 = GetName();
  mainSphere_->Centre = Translation(initial);
  return mainSphere_.get();
}

void PlanetClass::SetupLights(uint16_t mask) {
  // The parent adds its lights first, under the same mask, and this unit's own come on top.
  if (_Is2(BRU2_PARENTLIGHTS) && Parent()) Parent()->SetupLights(mask);
  TLightManager* lights = ViewportLights();
  if (!lights) return;
  TEnvironmentSet* settings = environment_ ? &environment_->Settings() : nullptr;
  // Bit 2 of the mask stands for the suns and bit 4 for lamps among the children. RenderSelf
  // passes 2, so lamps join in for callers that ask with bit 4.
  if ((mask & 2) && settings)
    for (TBaseRenderUnit* unit : settings->SunsList)
      if (auto* sun = dynamic_cast<TSunsClass*>(unit)) {
        const D3DVECTOR at = sun->GetPosition();
        // Light positions are divided by kScale like the matrices, or the light would come from
        // the wrong place in the shrunken space.
        lights->AddPointLight(kPlanetLightGroups, {at.x / kScale, at.y / kScale, at.z / kScale}, 0.0f, 1.0f,
                              sun->GetLightColor());
      }
  if ((mask & 4) && Children())
    for (TBaseRenderUnit* child : *Children()) {
      auto* lamp = child && child->_Is(BRU_LAMP) ? dynamic_cast<TLampClass*>(child) : nullptr;
      // A zero dynamic value is skipped because it is the divisor below; a value of 4 passes 0.25.
      if (!lamp || lamp->GetDynamic() == 0) continue;
      D3DCOLORVALUE colour = ColorValueFromARGB(lamp->GetColor());
      colour.r *= lamp->GetValue();
      colour.g *= lamp->GetValue();
      colour.b *= lamp->GetValue();
      const D3DVECTOR at = lamp->GetPosition();
      lights->AddPointLight(kPlanetLightGroups, {at.x / kScale, at.y / kScale, at.z / kScale}, 0.0f,
                            1.0f / lamp->GetDynamic(), colour);
    }
}

void PlanetClass::Tick(float dt) {
  // A paused render freezes the turning; with no pause object the planet keeps turning.
  if (RenderPause && RenderPause->IsPaused()) return;
  if (atmosphere_) atmosphere_->Rotate(dt);
}

void PlanetClass::Free() {
  // The atmosphere and the sphere belong to this unit and are destroyed; the environment and the
  // tree are borrowed and just let go.
  atmosphere_.reset();
  mainSphere_.reset();
  environment_ = nullptr;
  spaceTree_ = nullptr;
  TBaseRenderUnit::Free();
}
