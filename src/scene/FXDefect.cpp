/*
 * Puts a flat, coloured mark on the surface a hit landed on and fades it out. CreateFromLua fills
 * a template from the script, CreateCopy hands its values to a new mark, and SetFromConfig turns
 * the world-space hit into a local matrix. Tick then runs the colour and the remaining life, and
 * kills the mark at the end. Drawing is left to a shared renderer: RenderInList signs the mark up
 * as a client, and the getters supply its texture, position, colour and matrix.
 */
#include "scene/FXDefect.h"

#include <cmath>
#include <utility>

#include "core/Conversions.h"
#include "core/EngineError.h"
#include "core/EngineMath.h"
#include "core/LuaAdapter.h"
#include "core/LuaMachine.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/RE_ObjManagers.h"
#include "render/RE_TextureManager.h"
#include "scene/CollDetector.h"
#include "scene/FXConfigurator.h"
#include "scene/RenderOps.h"

namespace {

// The id is quoted as a Lua string, so it need not be a valid Lua identifier.
std::string FxKey(const std::string& id, const char* key) { return "fx[" + LuaQuote(id) + "]." + key; }

// Unpacks the A8R8G8B8 layout: 0x80FF0000 gives alpha 128/255, about 0.502, red 1, green and blue
// 0. GetColor packs it back in the same order.
D3DCOLORVALUE ToValue(D3DCOLOR c) {
  return {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f,
          float(c >> 24) / 255.0f};
}

// Clamps first, so an out-of-range channel cannot spill into its neighbours when GetColor shifts
// it. 0.5 becomes 127.5 and rounds to 128.
uint32_t ToByte(float v) {
  const float c = v < 0 ? 0 : v > 1 ? 1 : v;
  return uint32_t(std::lround(c * 255.0f));
}

D3DCOLORVALUE Lerp(const D3DCOLORVALUE& a, const D3DCOLORVALUE& b, float t) {
  return {a.r + t * (b.r - a.r), a.g + t * (b.g - a.g), a.b + t * (b.b - a.b), a.a + t * (b.a - a.a)};
}

}  // namespace

HRESULT FXDefectClass::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_ISpriteRender) {
    *out = static_cast<ISpriteRender*>(this);
    return S_OK;
  }
  if (out && iid == IID_IMaterialType) {
    *out = static_cast<IMaterialType*>(this);
    return S_OK;
  }
  return FXBaseClass::QueryInterface(iid, out);
}

void FXDefectClass::Init(TBaseRenderUnit* parent) {
  FXBaseClass::Init(parent);
  SetFlags(BRU_FX | BRU_BLENDED);
  materialType_ = 4;
}

void FXDefectClass::CreateFromLua(const std::string& id) {
  FXBaseClass::CreateFromLua(id);
  const std::string prefix = "FXDefectClass.CreateFromLua: " + GetName() + ": ";
  textureName_ = script_GetVar(FxKey(id, "texture"));
  SetTexture(textureName_);
  lifeTime_ = lifeLeft_ = float(tesks2f(script_GetVar(FxKey(id, "LifeTime")), prefix + "LifeTime"));
  // SpawnTime and color2 may be missing: no SpawnTime means no spawn phase, and no color2 makes
  // both ends of the blend equal, so the colour stays constant.
  const std::string spawn = script_GetVar(FxKey(id, "SpawnTime"));
  spawnTime_ = spawnLeft_ = spawn.empty() ? 0.0f : float(tesks2f(spawn, prefix + "SpawnTime"));
  size_ = float(tesks2f(script_GetVar(FxKey(id, "size")), prefix + "size"));
  color_ = ToValue(D3DCOLOR(tesks2i("$" + script_GetVar(FxKey(id, "color")), prefix + "color")));
  const std::string color2 = script_GetVar(FxKey(id, "color2"));
  color2_ = color2.empty() ? color_ : ToValue(D3DCOLOR(tesks2i("$" + color2, prefix + "color2")));
}

TBaseRenderUnit* FXDefectClass::CreateCopy(BRUClass cls, TBaseRenderUnit* parent) {
  TBaseRenderUnit* made = FXBaseClass::CreateCopy(cls, parent);
  // The cast guards against `cls` making some other type. Remaining times are copied as they
  // stand, so a copy of a partly aged mark starts equally aged. The current colour is zero until
  // the first unpaused Tick sets it.
  if (auto* copy = dynamic_cast<FXDefectClass*>(made)) {
    copy->textureName_ = textureName_;
    copy->materialType_ = materialType_;
    copy->color_ = color_;
    copy->color2_ = color2_;
    copy->lifeTime_ = lifeTime_;
    copy->lifeLeft_ = lifeLeft_;
    copy->size_ = size_;
    copy->spawnLeft_ = spawnLeft_;
    copy->spawnTime_ = spawnTime_;
    copy->currentColor_ = {};
  }
  return made;
}

void FXDefectClass::SetFromConfig(IFXConfigBase* config) {
  void* found = nullptr;
  if (!config || config->QueryInterface(IID_IBRUCollisionInfo, &found) != S_OK || !found) {
    EngineError("FXDefectClass.SetFromDescStruct: _fConfig.QueryInterface IID_BRUCollisionInfom", "mhl");
    return;
  }
  auto* info = static_cast<IBRUCollisionInfo*>(found);
  // Cleared so that the pointer from the first query cannot be taken for an answer to the second.
  // The value multiplies the size in place (2 with a value of 1.5 gives 3), so a mark should be
  // configured only once.
  found = nullptr;
  if (config->QueryInterface(IID_IFXConfigDefect, &found) == S_OK && found)
    size_ *= static_cast<IFXConfigDefect*>(found)->GetValue();
  TBaseRenderUnit* hit = nullptr;
  info->GetTarget(hit);
  if (!hit) hit = Parent();
  D3DMATRIX world;
  if (hit)
    world = hit->GetWorldMatrix();
  else
    D3DXMatrixIdentity(&world);
  D3DMATRIX inverse;
  // A singular matrix has no inverse; the identity then leaves the point and normal in world
  // space.
  if (!D3DXMatrixInverse(&inverse, nullptr, &world)) D3DXMatrixIdentity(&inverse);
  D3DVECTOR contact, normal, p, n;
  info->GetContactPoint(contact);
  info->GetNormal(normal);
  // The point takes the translation, the normal does not. Scale in the matrix alters the normal's
  // length (a uniform scale of 2 halves it), hence the division by `len`; a near-zero normal falls
  // back to the z axis.
  D3DXVec3TransformCoord(&p, &contact, &inverse);
  D3DXVec3TransformNormal(&n, &normal, &inverse);
  const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  n = len > 1e-12f ? D3DVECTOR{n.x / len, n.y / len, n.z / len} : D3DVECTOR{0, 0, 1};
  D3DMATRIX m;
  D3DXMatrixIdentity(&m);
  TeskMatrixGetBasisForDirVect(n, {1, 0, 0}, m);
  // The mark's third axis is the surface normal: it lies flat on the surface.
  for (int c = 0; c < 4; ++c) std::swap(m.m[0][c], m.m[2][c]);
  SetLocalMatrix(m);
  SetPosition(p);
  // Brings the world matrix up to date at once, so the mark need not wait for the next transform
  // pass.
  TBaseRenderUnit::SmartTransform(Parent() ? &Parent()->GetWorldMatrix() : nullptr);
}

void FXDefectClass::Tick(float dt) {
  if (!(RenderPause && RenderPause->IsPaused())) {
    // Life does not run down during the spawn phase: SpawnTime 0.5 and LifeTime 2 last about 2.5
    // seconds in all. The two phases run the blend in opposite directions. `dt` is in milliseconds
    // and the times are in seconds, so a `dt` of 20 takes off 0.02.
    if (spawnLeft_ > 0) {
      const float t = LifeFraction(spawnTime_, spawnLeft_);
      currentColor_ = Lerp(color_, color2_, t);
      spawnLeft_ -= dt * 0.001f;
    } else {
      const float t = 1 - LifeFraction(lifeTime_, lifeLeft_);
      currentColor_ = Lerp(color_, color2_, t);
      lifeLeft_ -= dt * 0.001f;
    }
    if (lifeLeft_ < 0) Kill();
  }
  TBaseRenderUnit::Tick(dt);
}

void FXDefectClass::SmartTransform(const D3DMATRIX* parentWorld) {
  // Hands the base a local copy, so its work does not depend on the caller's matrix staying
  // unchanged.
  D3DMATRIX parent;
  if (parentWorld) parent = *parentWorld;
  TBaseRenderUnit::SmartTransform(parentWorld ? &parent : nullptr);
}

const D3DMATRIX& FXDefectClass::CalcBillboardMatrix() {
  // Kept in a member because a reference is returned; the next call overwrites it.
  surfaceMatrix_ = GetWorldMatrix();
  MatrixNormalizeColumns(surfaceMatrix_);
  return surfaceMatrix_;
}

// Empty because the renderer that RenderInList finds does the drawing.
void FXDefectClass::RenderSelf() {}

void FXDefectClass::RenderInList(int16_t layer, int32_t pass) {
  if (_Is(BRU_KILLED) || IsHiddenInPass(pass) || layer != GetLayer()) return;
  TBaseRenderUnit* root = GetRoot();
  if (!root) return;
  if (IRenderOps* ops = root->GetRenderOps())
    if (IRendererOps* renderer = ops->GetRenderer(this)) renderer->AddClient(this);
}

void FXDefectClass::GetTexture(IDirect3DBaseTexture9*& texture) {
  texture = nullptr;
  if (ITeskTexture* t = FXBaseClass::GetTexture()) {
    // The texture getter needs an IDirect3DTexture9 reference, which the base-typed parameter
    // cannot bind to, so the result passes through a local.
    IDirect3DTexture9* d = nullptr;
    t->GetTexture(d);
    texture = d;
  }
}

void FXDefectClass::GetPosition(D3DVECTOR& out) {
  // Direct3D matrices keep the translation in the fourth row.
  const D3DMATRIX& w = GetWorldMatrix();
  out = {w._41, w._42, w._43};
}

D3DCOLOR FXDefectClass::GetColor() {
  return (ToByte(currentColor_.a) << 24) | (ToByte(currentColor_.r) << 16) | (ToByte(currentColor_.g) << 8) |
         ToByte(currentColor_.b);
}

void RegisterDefectFXTypes() {
  RegisterFXType("defect", [] { return TBaseRenderUnit::CreateOfClass<FXDefectClass>(nullptr); });
}
