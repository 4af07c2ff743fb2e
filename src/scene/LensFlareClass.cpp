/*
 * Draws a sun's flare as screen-space quads strung along the line from the sun's screen point
 * through the viewport's centre. The flare reads its elements from Lua and keeps them as child
 * units. On each draw it projects its own position to pixels, passes that point to the elements
 * and picks the fade direction from the view angle, the viewport bounds and an occlusion test. The
 * elements' Tick then moves the fade and colour, and their RenderSelf fills and draws the quad at
 * the position last set. The fade direction is thus chosen while drawing but acted on while
 * ticking.
 */
#include "scene/LensFlareClass.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/Conversions.h"
#include "core/EngineError.h"
#include "core/EngineMath.h"
#include "core/LuaMachine.h"
#include "core/ObjectIds.h"
#include "physics/CameraClass.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/CM_Tree.h"
#include "render/RE_BufferParams.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_DeviceStates.h"
#include "render/RE_RenderObject.h"
#include "render/RE_TextureManager.h"
#include "scene/BRUTickMan.h"
#include "scene/EngineClass.h"
#include "scene/EnvironmentClass.h"
#include "scene/SunsClass.h"
#include "scene/Viewports.h"

namespace {

// Rounds each channel to a byte and clamps it before packing, since a value above 255 would spill
// into the channel next to it: 0.3 becomes 77, and 1.2 gives 306, which is cut to 255.
D3DCOLOR ToARGB(const D3DCOLORVALUE& c) {
  auto byte = [](float v) { return D3DCOLOR(std::clamp<long>(std::lround(v * 255.0f), 0, 255)); };
  return (byte(c.a) << 24) | (byte(c.r) << 16) | (byte(c.g) << 8) | byte(c.b);
}

}  // namespace

// ---------------------------------------------------------------- element

void LensClass::Init(TBaseRenderUnit* parent) {
  // An element starts dark (fade 0) and fading in. A quad left from an earlier Init is freed
  // first, so a repeated Init does not leak it.
  TBaseRenderUnit::Init(parent);
  SetFlags(BRU_BLENDED | BRU_LENSFLARE);
  relativePos_ = 0;
  relativeDelta_ = 1.5f;
  sizeFactor_ = 1;
  baseColour_ = {0, 0, 0, 0};
  colour_ = {1, 1, 1, 1};
  fadeDirection_ = -1;
  fadeMax_ = 0.3f;
  fade_ = 0;
  size_ = 600;
  if (quad_) quad_->Free();
  quad_ = nullptr;
  // Without a device (tools, tests) an element places and fades itself but draws nothing.
  if (!d3dd) return;
  // The quad neither tests nor writes depth, so it lies over whatever was drawn before it.
  // "lens.bmp" is the texture until LoadFromLua names another.
  quad_ = new TRenderObject;
  quad_->CreateWithGeometry(D3DPOOL_MANAGED, RS_ZENABLE_OFF | RS_LIGHTING_OFF | RS_ZWRITE_OFF | RS_CLIPPING_ON, 0,
                            RO_SCREENQUADSTRIP, 0, 1, 0);
  if (ROMaterialClass* m = quad_->GetMaterial(0)) {
    m->SetTechnique(60);
    m->SetTwoSided();
  }
  AddRenderObject(quad_);
  SetTexture("lens.bmp");
}

void LensClass::SetBaseColor(D3DCOLOR c) {
  baseColour_ = {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f,
                 float((c >> 24) & 0xFF) / 255.0f};
}

// Does nothing without a quad or a texture manager. When loading yields no texture, the one
// already set stays in place.
void LensClass::SetTexture(const std::string& name) {
  ROMaterialClass* m = quad_ ? quad_->GetMaterial(0) : nullptr;
  if (!m || !TextureManager) return;
  ITeskTexture* texture = nullptr;
  static_cast<ITextureManager*>(TextureManager)->LoadTexture("Fx\\" + name, D3DFMT_UNKNOWN, false, texture);
  if (texture) m->SetStageTexture(0, texture);
}

// Rewrites the four corners in strip order: left bottom, left top, right bottom, right top. The
// two triangles share the edge from left top to right bottom, so a change of this order would
// break the rectangle.
void LensClass::SetQuad(D3DCOLOR colour, float top, float right, float bottom, float left) {
  if (!quad_) return;
  void* data = nullptr;
  if (FAILED(quad_->LockVB(data, 0, 0, 0)) || !data) return;
  auto* v = static_cast<VertexScreenSpec*>(data);
  v[0] = {left, bottom, 0.9f, 1.0f, colour, 0, 0, 0};
  v[1] = {left, top, 0.9f, 1.0f, colour, 0, 0, 1};
  v[2] = {right, bottom, 0.9f, 1.0f, colour, 0, 1, 0};
  v[3] = {right, top, 0.9f, 1.0f, colour, 0, 1, 1};
  quad_->UnlockVB();
}

// Sets only the direction; Tick moves the fade. Tick subtracts the direction, so −1 raises the
// fade and 1 lowers it.
void LensClass::BeginFading(bool in) {
  if (in) {
    SetFlags(1ull << 29);
    fadeDirection_ = -1;
  } else {
    SetFlags(1ull << 39);
    fadeDirection_ = 1;
  }
}

void LensClass::SetPosition(const D3DVECTOR& p) {
  // The base call comes first because the start point is read back from the local matrix below,
  // not taken from p.
  TBaseRenderUnit::SetPosition(p);
  // The centre of the viewport, in the same pixels as the sun's point.
  D3DVECTOR centre{0, 0, 0};
  if (const D3DVIEWPORT9* vp = GetViewportRecord())
    centre = {float(vp->X) + float(vp->Width) * 0.5f, float(vp->Y) + float(vp->Height) * 0.5f, 0};
  const D3DMATRIX& local = GetLocalMatrix();
  const D3DVECTOR from{local._41, local._42, 0};
  // The factor is 0 at the sun, 1 at the viewport's centre and 2 at the sun's mirror point. With
  // the sun at x = 100, the centre at 400, a relative position of 0.5 and a delta of 1.5, t is 1.5
  // and the element lands at 100 + 300 × 1.5 = 550.
  const float t = 2 * relativePos_ * relativeDelta_;
  const D3DVECTOR q{from.x + (centre.x - from.x) * t, from.y + (centre.y - from.y) * t, 0};
  D3DMATRIX m = local;
  m._41 = q.x;
  m._42 = q.y;
  SetLocalMatrix(m);
  // RenderSelf places the quad by the world matrix, so the moved point has to go there as well as
  // into the local matrix.
  SetWorldPosition(q);
}

void LensClass::Tick(float dt) {
  TBaseRenderUnit::Tick(dt);
  // The colour uses the fade as it was before this step. At fade 0.15 of 0.3, k is 0.5 and a base
  // red of 0.8 shows as 0.4.
  const float k = fade_ / fadeMax_;
  colour_ = {baseColour_.r * k, baseColour_.g * k, baseColour_.b * k, baseColour_.a * k};
  colour_.a = 0.3f;
  // The clamp keeps the fade between 0 and its maximum, however long the tick. A full fade of 0.3
  // takes 300 units of dt, and a reversal midway carries on from the current level without a jump.
  fade_ = std::clamp(fade_ - dt * 0.001f * fadeDirection_, 0.0f, fadeMax_);
}

void LensClass::RenderSelf() {
  const D3DMATRIX& w = GetWorldMatrix();
  // The position is the middle of the quad: x = 550 with size 300 spans 400 to 700. Screen y grows
  // downwards, so the top edge is y − half.
  const float x = w._41, y = w._42, half = size_ / 2;
  SetQuad(ToARGB(colour_), y - half, x + half, y + half, x - half);
  if (colour_.a > 0.00392156862745f && quad_) quad_->Draw();
}

void LensClass::Free() {
  // Clearing the pointer matters because SetQuad, SetTexture and RenderSelf take null as "no quad"
  // and skip it.
  if (quad_) quad_->Free();
  quad_ = nullptr;
  TBaseRenderUnit::Free();
}

// ---------------------------------------------------------------- flare

void LensflareClass::Init(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Init(parent);
  SetName("Lensflare");
  SetFlags(BRU_BLENDED | BRU_LENSFLARE);
  baseSize_ = 600.0f;
  sun_ = nullptr;
  controller_ = this;
  BeginFading(true);
  void* slot = nullptr;
  if (BRUTickMan) BRUTickMan->AddObject(this, slot);
}

// The new element becomes a child, which is how ForEachLens finds it later.
LensClass* LensflareClass::AddLens() {
  auto* lens = TBaseRenderUnit::CreateUnit<LensClass>(this);
  AddChild(lens);
  return lens;
}

// Calls fn on the children in order, skipping null entries; a flare without children counts as
// success. The first child that is not an element is reported and ends the walk, so the elements
// before it have already been changed.
template <class Fn>
bool LensflareClass::ForEachLens(const char* operation, Fn fn) {
  const auto* children = Children();
  if (!children) return true;
  for (size_t i = 0; i < children->size(); ++i) {
    TBaseRenderUnit* unit = (*children)[i];
    if (!unit) continue;
    // The flag alone is not enough: a LensflareClass carries BRU_LENSFLARE too, and only the cast
    // tells the two apart.
    auto* lens = unit->_Is(BRU_LENSFLARE) ? dynamic_cast<LensClass*>(unit) : nullptr;
    if (!lens) {
      EngineError(std::string("LensflareClass.") + operation + ": not bru._Is(BRU_LENSFLARE); " + GetName(), "mhl");
      return false;
    }
    fn(*lens);
  }
  return true;
}

void LensflareClass::LoadFromLua(const CMShapeRecord& shape, const std::string& lightName, D3DCOLOR colour) {
  // The light's name comes from the model: it reaches Lua only as a quoted string.
  const std::string entry = "fx[" + LuaQuote(lightName) + "].lens[";
  for (int32_t n = 1; n <= kMaxElements; ++n) {
    const std::string e = entry + std::to_string(n) + "]";
    // The list ends at its first missing element (asked without a Lua error).
    if (script_GetVar("type(((fx[" + LuaQuote(lightName) + "] or {}).lens or {})[" + std::to_string(n) + "])") !=
        "table")
      break;
    // An empty RelativePos ends the list quietly, and the elements read so far are still sized,
    // coloured and placed. An empty RelativeSize or texture is reported and leaves the function
    // before those steps.
    const std::string pos = script_GetVar(e + ".RelativePos");
    if (pos.empty()) break;
    const std::string size = script_GetVar(e + ".RelativeSize");
    if (size.empty()) {
      EngineError("RelativeSize", "mhl");
      return;
    }
    const std::string texture = script_GetVar(e + ".texture");
    if (texture.empty()) {
      EngineError("texture", "mhl");
      return;
    }
    LensClass* lens = AddLens();
    lens->SetRelativePos(float(tesks2f(pos, "1112")));
    lens->SetSizeFactor(float(tesks2f(size, "1113")));
    lens->SetTexture(texture);
    lens->SetName(GetName() + "_" + ObjIdText(this) + ".lensfx_" + ObjIdText(lens));
    lens->SetViewportID(GetViewportID());
  }
  // Sizing waits until the size factors are read: a base size of 600 with a factor of 0.5 gives
  // 300 pixels.
  SetSize();
  SetOnlyBaseColor(colour);
  // Only the three axis rows are scaled by the radius. RenderSelf reads the scale back as the
  // length of the initial matrix's first row.
  D3DMATRIX m = GetLocalMatrix();
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) m.m[row][col] *= shape.radius;
  SetInitialMatrix(m);
  SetPosition(shape.center);
}

void LensflareClass::SetScreenPosition(const D3DVECTOR& p) {
  ForEachLens("SetScreenPosition", [&](LensClass& lens) { lens.SetPosition(p); });
}

void LensflareClass::SetRelativeDelta2(float value) {
  if (Children() && ChildCount() == 0) {
    EngineError("LensflareClass.SetRelativeDelta2: ChildsBRU.Count=0, (there is no element to set , " + GetName(),
                "mhl");
    return;
  }
  ForEachLens("SetRelativeDelta2", [&](LensClass& lens) { lens.SetRelativeDelta(value); });
}

void LensflareClass::SetOnlyBaseColor(D3DCOLOR colour) {
  if (Children() && ChildCount() == 0) {
    EngineError("LensflareClass.SetOnlyBaseColor: ChildsBRU.Count=0, (there is no element to set base color, " +
                    GetName(),
                "mhl");
    return;
  }
  ForEachLens("SetOnlyBaseColor", [&](LensClass& lens) { lens.SetBaseColor(colour); });
}

void LensflareClass::SetSize() {
  ForEachLens("SetSize", [&](LensClass& lens) { lens.ApplySize(baseSize_); });
}

void LensflareClass::BeginFading(bool in) {
  ForEachLens("BeginFading", [&](LensClass& lens) { lens.BeginFading(in); });
}

// Tests the straight section from the camera to the flare, first against planet bodies, then
// against ships that are not killed. The collected lists belong to this method and are released on
// every return. Without a camera or an environment the answer is false and no ship is tested.
bool LensflareClass::IsOccluded() {
  CameraClass* camera = GetCamera();
  if (!camera) return false;
  D3DVECTOR eye;
  camera->GetPos(eye);
  const D3DVECTOR at = GetPosition();
  TBaseRenderUnit* environment = nullptr;
  if (!RE_GetEnvironment(environment)) return false;
  std::unique_ptr<std::vector<TBaseRenderUnit*>> planets(environment->CollectWithFlags(BRU_PLANET));
  if (planets)
    for (TBaseRenderUnit* planet : *planets)
      // Bodies only: an atmosphere layer (blended) lets the light through.
      if (planet && !planet->_Is(BRU_BLENDED) && planet->IsSectionIntersect(eye, at)) return true;
  TBaseRenderUnit* root = TEngine ? static_cast<TBaseRenderUnit*>(TEngine) : GetRoot();
  if (!root) return false;
  std::unique_ptr<std::vector<TBaseRenderUnit*>> ships(root->CollectWithFlags(BRU_SHIPLIKE));
  if (ships)
    for (TBaseRenderUnit* ship : *ships)
      if (ship && ship != this && !ship->_Is(BRU_KILLED) && ship->IsSectionIntersect(eye, at)) return true;
  return false;
}

void LensflareClass::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  // The flare does not outlive its sun: the pointer is dropped before Kill so that nothing can
  // follow it afterwards. The message goes on to the base class in either case.
  if (code == EM_SENDER_IS_NO_LONGER_EXISTS && sun_ && SameEngineObject(sender, sun_)) {
    sun_ = nullptr;
    Kill();
  }
  TBaseRenderUnit::Message(sender, code, param);
}

void LensflareClass::RenderSelf() {
  if (d3dd) d3dd->SetTransform(D3DTS_WORLD, &GetWorldMatrix());
  CameraClass* camera = GetCamera();
  const D3DVIEWPORT9* vp = GetViewportRecord();
  if (camera && vp) {
    camera->CalcMatrices(d3dd, false, nullptr, kViewportFarPlane, kViewportNearPlane, nullptr);
    D3DMATRIX wvp;
    D3DXMatrixMultiply(&wvp, &GetWorldMatrix(), &camera->GetViewMatrix());
    D3DXMatrixMultiply(&wvp, &wvp, &camera->GetProjMatrix());
    // The flare's origin goes through world, view and projection. Dividing by w gives −1 to 1
    // across the viewport, so 0.5 on both axes in an 800 × 600 viewport at 0, 0 becomes pixel
    // (600, 150).
    const D3DXVECTOR4 origin(0, 0, 0, 1);
    D3DXVECTOR4 clip;
    D3DXVec4Transform(&clip, &origin, &wvp);
    // Viewport pixels, as the elements are drawn: the sun's own point on any screen size.
    const float sx = float(vp->X) + (clip.x / clip.w + 1) * float(vp->Width) * 0.5f;
    const float sy = float(vp->Y) + (1 - clip.y / clip.w) * float(vp->Height) * 0.5f;
    D3DVECTOR eye, dir;
    camera->GetPos(eye);
    camera->GetDir(dir);
    VecNormalize(dir);  // the camera's direction has any length
    const D3DVECTOR at = GetPosition();
    // c is 1 when the flare lies straight ahead and 0 or less when it is beside or behind the
    // camera. The sign is needed because a point behind the camera can still project to a pixel
    // inside the viewport.
    const float c = VecCosAngle({at.x - eye.x, at.y - eye.y, at.z - eye.z}, dir);
    if (LensflareClass* controller = controller_) {
      controller->SetScreenPosition({sx, sy, 0});
      const D3DMATRIX& initial = GetInitialMatrix();
      const float scale = std::sqrt(initial._11 * initial._11 + initial._12 * initial._12 + initial._13 * initial._13);
      const float distance = VectorLength({at.x - eye.x, at.y - eye.y, at.z - eye.z});
      const float m = distance > 0 ? scale * std::fabs(camera->GetProjMatrix()._11) / distance * 3 : 0;
      if (m > 0) controller->SetSize();
      bool visible = c > 0;
      if (visible) {
        controller->SetVisible(true);
        // Straight ahead the delta is 1.5, and towards the side it nears 3, which spreads the
        // elements further along the line. It takes effect at the next SetScreenPosition.
        controller->SetRelativeDelta2(3 - 1.5f * c);
        // The left and top edges count as inside, the right and bottom ones do not. IsOccluded
        // stands last so that its walk over planets and ships is made only for a point on screen.
        visible = float(vp->X) <= sx && sx < float(vp->X) + float(vp->Width) && float(vp->Y) <= sy &&
                  sy < float(vp->Y) + float(vp->Height) && !IsOccluded();
      }
      controller->BeginFading(visible);
    }
  }
  SetRenderStates();
}
