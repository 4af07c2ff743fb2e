/*
 * Shows a flash where a shot meets a ship's ellipsoid shield. A template is filled from the Lua
 * tables with animated parts and intensity keys, and copies share those keys. SetFromDescStruct
 * turns the shooter into a line, CalcMatrixFromCrossLine fits the flash to the shield where that
 * line meets it, and a glow and sounds are attached to a helper. From then on Tick takes the
 * brightness from the phase of the playing parts and lets the flash die when none is left. A
 * global count follows the flashes between Init and Free, without the templates.
 */
#include "scene/FXShield.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "core/Conversions.h"
#include "core/EngineError.h"
#include "core/EngineMath.h"
#include "core/FastLog.h"
#include "core/LuaAdapter.h"
#include "core/LuaMachine.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/CM_Tree.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_DeviceStates.h"
#include "render/RE_RenderObject.h"
#include "scene/AnimatedObjClass.h"
#include "scene/Cannon.h"
#include "scene/EllipsoidShield.h"
#include "scene/EngineClass.h"
#include "scene/FXBullet.h"
#include "scene/FXLaser.h"
#include "scene/GameOps.h"
#include "scene/ShipClass.h"

namespace {

// Raised and lowered only together with a unit's counted_ flag, so a repeated Init or Free cannot
// count a unit twice.
int32_t g_liveShields = 0;

// Animated parts a flash model may name ("fx1", "fx2", ...).
constexpr int32_t kMaxFlashParts = 64;
// Build flags of the flash's parts.
constexpr uint64_t kFlashPartBuildFlags = 104;

std::string FxKey(const std::string& id, const char* key) { return "fx[" + LuaQuote(id) + "]." + key; }

// Transforms a point, not a direction: the translation of the matrix takes part.
D3DVECTOR Through(const D3DVECTOR& p, const D3DMATRIX& m) {
  D3DVECTOR out;
  D3DXVec3TransformCoord(&out, &p, &m);
  return out;
}

// For a matrix of scale and rotation with row vectors, the length of a row is the scale along that
// axis.
float RowLength(const D3DMATRIX& m, int r) {
  return std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2]);
}

// A key of an entry of the Lua "mesh" table; empty when the table or entry is missing.
std::string MeshEntryText(const std::string& entry, const char* key) {
  const std::string quoted = LuaQuote(entry);
  if (script_GetVar("type(mesh)") != "table" || script_GetVar("type(mesh[" + quoted + "])") != "table") return {};
  return script_GetVar("mesh[" + quoted + "]." + key);
}

bool IsShip(const TBaseRenderUnit* unit) { return unit && unit->IsClassType(&TBaseRenderUnit::CreateOfClass<ShipClass>); }

}  // namespace

// Finds the first pair of neighbouring keys that encloses t and interpolates between them. Keys
// are in percent and t runs from 0 to 1: with keys 20 at intensity 1 and 100 at intensity 0, t =
// 0.6 gives 1 + 0.4 * (0 - 1) / 0.8 = 0.5. Keys must be in rising order. With fewer than two keys,
// or t outside their range, found stays false and the 0 returned is no intensity.
float ShieldIntensityAt(const std::vector<ShieldIntensityKey>& keys, float t, bool& found) {
  found = false;
  // Written as i + 1 < size because size - 1 would wrap around on an empty list.
  for (size_t i = 0; i + 1 < keys.size(); ++i) {
    const float t0 = keys[i].percents / 100, t1 = keys[i + 1].percents / 100;
    if (t0 <= t && t <= t1) {
      found = true;
      const float i0 = keys[i].intensity, i1 = keys[i + 1].intensity;
      // Two keys at the same place make a step, not a division by zero.
      if (t1 == t0) return i1;
      return i0 + (t - t0) * (i1 - i0) / (t1 - t0);
    }
  }
  return 0;
}

int32_t FXShieldClass::LiveCount() { return g_liveShields; }

HRESULT FXShieldClass::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IColorInterface) {
    *out = static_cast<IColorInterface*>(this);
    return S_OK;
  }
  return FXBaseClass::QueryInterface(iid, out);
}

void FXShieldClass::Init(TBaseRenderUnit* parent) {
  FXBaseClass::Init(parent);
  // The flag keeps a second Init without a Free from raising the count again.
  if (!counted_) {
    counted_ = true;
    ++g_liveShields;
  }
  SetName("FX Shield");
  SetFlags(BRU_BLENDED | BRU_FX | BRU_SHIELD);
  hitPoint_ = {};
  keys_.reset();
  glowName_.clear();
  glowTemplate_ = nullptr;
  intensity_ = 0;
}

void FXShieldClass::Free() {
  if (counted_) {
    counted_ = false;
    --g_liveShields;
  }
  // This drops only the unit's own share of the keys; copies that hold the same list keep it
  // alive. The glow template is merely forgotten, since the unit does not own it.
  keys_.reset();
  glowTemplate_ = nullptr;
  FXBaseClass::Free();
}

// The colour half of the interface is not supported: reading reports an error and yields zero, and
// setting reports an error and changes nothing.
D3DCOLORVALUE FXShieldClass::GetColor() {
  EngineError("FXShieldClass.GetColor", "mhl");
  return {};
}

D3DCOLOR FXShieldClass::GetColorDWORD() {
  EngineError("FXShieldClass.GetColorDWORD", "mhl");
  return 0;
}

void FXShieldClass::SetColor(const D3DCOLORVALUE&) { EngineError("FXShieldClass.SetColor", "mhl"); }

// The intensity comes from the keys in Tick, so a value from outside is reported and dropped.
void FXShieldClass::SetIntensity(float) { EngineError("FXShieldClass.SetIntensity", "mhl"); }

// LoadShield runs before the keys are read because it sets the unit's name, which the error texts
// for malformed numbers then carry. The keys go into a new list that replaces the old one, so
// copies holding the earlier list are not changed.
void FXShieldClass::CreateFromLua(const std::string& id) {
  FXBaseClass::CreateFromLua(id);
  LoadShield(script_GetVar(FxKey(id, "mesh")), script_GetVar(FxKey(id, "id")), "fx[" + LuaQuote(id) + "]");
  glowName_ = script_GetVar(FxKey(id, "gloweffect"));
  auto keys = std::make_shared<std::vector<ShieldIntensityKey>>();
  const std::string name = GetName();
  // Only the keys the list holds are read: an index past its end is no key.
  const std::string count = script_GetVar("length(" + FxKey(id, "intensity_keys") + ")");
  // An empty or unreadable length counts as 0, and a long list is cut at kMaxShieldIntensityKeys.
  const int32_t listed = std::min<int32_t>(count.empty() ? 0 : TryTextToInt(count).value_or(0), kMaxShieldIntensityKeys);
  for (int32_t n = 1; n <= listed; ++n) {
    const std::string item = FxKey(id, "intensity_keys") + "[" + std::to_string(n) + "]";
    const std::string percents = script_GetVar(item + ".percents");
    // An entry without percents ends the list, even if further entries follow.
    if (percents.empty()) break;
    ShieldIntensityKey key;
    key.percents = float(tesks2f(percents, "LoadShieldsTable: percents: " + name));
    key.intensity = float(tesks2f(script_GetVar(item + ".intensity"), "LoadShieldsTable: intensity: " + name));
    keys->push_back(key);
  }
  keys_ = std::move(keys);
}

void FXShieldClass::LoadShield(const std::string& meshName, const std::string& unitName, const std::string& luaPath) {
  SetName(unitName);
  const std::string name = MeshEntryText(meshName, "name");
  if (name.empty()) {
    // A flash without its model shows nothing; the data is told of it.
    FXLog("FXShieldClass.LoadShield: " + unitName + ": no mesh entry \"" + meshName + "\"");
    return;
  }
  const std::string path = MeshEntryText(name, "path");
  // Parts are render objects, which need the device; without one (a tool, a headless
  // start) there is nothing they could draw, and nothing is built.
  if (!d3dd) return;
  CMTreeClass* model = CMTreeManager.GetCMTree(path + "/" + name + ".cm");
  if (!model) return;
  AddHelpersFromCM(model);
  // Whatever non-empty text the key gives switches looping on; its content is not looked at.
  const bool loop = !script_GetVar(luaPath + ".loopanimation").empty();
  // The first missing number ends the search, so parts must be numbered from fx1 without gaps.
  for (int32_t k = 1; k <= kMaxFlashParts; ++k) {
    const std::string objectName = "fx" + std::to_string(k);
    const CMObjectRecord* object = nullptr;
    if (!model->GetObjectByName(objectName, object) || !object) break;
    auto* part = CreateUnit<AnimatedObjClass>(this);
    part->Load(name, objectName, kFlashPartBuildFlags);
    // A flash played once ends with its parts; one that loops lives as long as its ship.
    part->SetState(loop ? ANIM_LOOP : ANIM_KILLATEND);
    part->SetFlags(BRU_BLENDED);
    TRenderObject* ro = nullptr;
    part->GetFirstRO(ro);
    if (ro)
      if (IRenderStatesInterface* states = ro->GetRenderStates()) {
        // These states make fixed-function lighting take diffuse and specular colour from the
        // material instead of the vertices. The end states point both sources back at the vertex
        // colours, so that the choice does not leak into other objects.
        states->AddBeginState(D3DRS_COLORVERTEX, 1);
        states->AddBeginState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
        states->AddBeginState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
        states->AddEndState(D3DRS_COLORVERTEX, 0);
        states->AddEndState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
        states->AddEndState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2);
      }
    part->Play(0);
    part->SetVisible(true);
    AddChild(part);
  }
}

TBaseRenderUnit* FXShieldClass::CreateCopy(BRUClass cls, TBaseRenderUnit* parent) {
  TBaseRenderUnit* made = FXBaseClass::CreateCopy(cls, parent);
  if (auto* copy = dynamic_cast<FXShieldClass*>(made)) {
    // The pointer is copied, not the list, so keys must not be edited in place once copies exist.
    // The hit point and the intensity belong to a single flash and are not passed on.
    copy->keys_ = keys_;
    copy->glowName_ = glowName_;
    copy->glowTemplate_ = glowTemplate_;
  }
  return made;
}

// The glow is looked up by name on first use, so it need not exist when this template loads. The
// result is also stored in the template, from which later copies inherit it without a search. A
// failed search leaves null and is tried again by the next flash.
void FXShieldClass::LinkTemplates() {
  if (glowName_.empty() || glowTemplate_) return;
  glowTemplate_ = FindFXTemplate(glowName_, nullptr);
  if (auto* templ = dynamic_cast<FXShieldClass*>(GetTemplate())) templ->glowTemplate_ = glowTemplate_;
}

// Places the flash on the shield of the ship, which must be a ShipClass with a shield; otherwise
// the local matrix stays as it was. The result leaves out the ship's own matrix, so it is relative
// to the ship.
void FXShieldClass::CalcMatrixFromCrossLine(TBaseRenderUnit* ship, const D3DVECTOR& a, const D3DVECTOR& b) {
  if (!ship) {
    EngineError("FXShieldClass.CalcMatrixFromCrossLine: _bruCrossed=nil", "mhl");
    return;
  }
  if (!IsShip(ship)) {
    EngineError("FXShieldClass.CalcMatrixFromCrossLine: not _bruCrossed.IsClassType(ShipClass): " + ship->ClassName(),
                "mhl");
    return;
  }
  IGameInterface* ops = ship->GetGameOps();
  IEllipsoidShield* shield = ops ? ops->GetEllipsoidShield() : nullptr;
  if (!shield) return;
  D3DVECTOR hit{};
  shield->Intersect(a, b, hit);
  hitPoint_ = hit;
  D3DMATRIX shieldMatrix, inverseLocal, inverseShield;
  shield->GetMatrix(shieldMatrix);
  D3DVECTOR h = hit;
  // The hit is carried back through the ship's matrix and then the shield's, the reverse of the
  // order in which they apply. The ellipsoid becomes a unit sphere there: on a shield with half
  // axes 10, 5 and 20, the ship-space point (0, 5, 0) becomes (0, 1, 0). A matrix that cannot be
  // inverted is skipped.
  if (SUCCEEDED(MatrixInvert(inverseLocal, ship->GetLocalMatrix()))) h = Through(h, inverseLocal);
  if (SUCCEEDED(MatrixInvert(inverseShield, shieldMatrix))) h = Through(h, inverseShield);
  const float len = std::sqrt(h.x * h.x + h.y * h.y + h.z * h.z);
  // A point at the centre has no direction, so the Z axis stands in and the division by zero is
  // avoided.
  if (len < 1e-7f)
    h = {0, 0, 1};
  else
    h = {h.x / len, h.y / len, h.z / len};
  D3DMATRIX basis;
  D3DXMatrixIdentity(&basis);
  TeskMatrixGetBasisForDirVect(h, {0, 0, 1}, basis);
  D3DMATRIX local;
  // With row vectors the left matrix applies first: the flash is turned on the unit sphere and
  // then stretched with it. In the other order the stretch would be turned away from the shield's
  // axes.
  D3DXMatrixMultiply(&local, &basis, &shieldMatrix);
  SetLocalMatrix(local);
}

// Sets up a flash from the shield's ship and the object that hit it. A missing record or ship, a
// ship still in its waiting interval, or a shooter of unknown kind kills the flash before anything
// is spawned.
void FXShieldClass::SetFromDescStruct(const void* raw) {
  const auto* record = static_cast<const FXDescrStruct*>(raw);
  LinkTemplates();
  FXDescrStruct own;
  TBaseRenderUnit* ship = record ? record->ShieldBRU : nullptr;
  if (!IsShip(ship)) {
    EngineError("FXShieldClass.SetFromDescStruct: not pdesc.ShieldBRU.IsClassType(TShipClass): " +
                    (ship ? ship->GetName() : std::string("nil")),
                "mhl");
    Kill();
    return;
  }
  IGameInterface* ops = ship->GetGameOps();
  if (!ops || !ops->IntervalElapsed()) {
    // A ship shows at most one new flash every quarter of a second.
    Kill();
    SetVisibleTree(false);
    return;
  }
  IEngineObject* spawner = record->ShieldBRUSpawner;
  TEngineObject* self = spawner ? spawner->GetSelf() : nullptr;
  D3DVECTOR start{}, end{};
  if (auto* laser = dynamic_cast<FXLaserClass*>(self)) {
    start = laser->StartPoint();
    end = laser->EndPoint();
  } else if (auto* cannon = dynamic_cast<CannonClass*>(self)) {
    TBaseRenderUnit* found = nullptr;
    // A cannon has no line of its own, so the beam it is firing supplies the two ends.
    if (!TEngine || !TEngine->GetLaserByFromBRU(cannon, found) || !found) {
      EngineError("FXShieldClass.SetFromDescStruct: not TEngine.GetLaserByFromBRU(pdesc.ShieldBRUSpawner,laser)", "mhl");
      Kill();
      return;
    }
    auto* beam = static_cast<FXLaserClass*>(found);
    start = beam->StartPoint();
    end = beam->EndPoint();
  } else if (auto* bullet = dynamic_cast<FXBulletClass*>(self)) {
    const D3DVECTOR at = bullet->GetPosition();
    D3DVECTOR v{};
    bullet->GetVelocity(v);
    // A bullet's line reaches back from its position by one velocity vector: at (0, 0, 100) with
    // velocity (0, 0, 30) it starts at (0, 0, 70).
    start = {at.x - v.x, at.y - v.y, at.z - v.z};
    end = at;
  } else {
    const auto* unit = dynamic_cast<TBaseRenderUnit*>(self);
    EngineError("FXShieldClass.SetFromDescStruct: Undefined type of ShieldBRUSpawner: " +
                    (unit ? unit->GetName() : self ? std::string(typeid(*self).name()) : std::string("nil")),
                "mhl");
    Kill();
    return;
  }
  CalcMatrixFromCrossLine(ship, start, end);
  const D3DVECTOR v = Through({1, 0, 0}, GetLocalMatrix());
  // The helper goes on the X axis, as far out as the local matrix carries the point (1, 0, 0) from
  // the origin. A plain scale of 5 puts it at (5, 0, 0).
  TBaseRenderUnit* helper = AddHelper("glow_helper", {std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 0, 0});
  if (glowTemplate_ && TEngine) {
    // The glow sits at the helper and shines as bright as this flash.
    own.GlowTargetBRU = helper;
    own.GlowColorSource = static_cast<IColorInterface*>(this);
    if (TBaseRenderUnit* glow = TEngine->SpawnCopy(glowTemplate_, &own)) {
      D3DMATRIX shieldMatrix;
      D3DXMatrixIdentity(&shieldMatrix);
      if (IEllipsoidShield* shield = ops->GetEllipsoidShield()) shield->GetMatrix(shieldMatrix);
      const float sx = RowLength(shieldMatrix, 0), sy = RowLength(shieldMatrix, 1), sz = RowLength(shieldMatrix, 2);
      // One scale is made from the three axes, so the glow is not distorted: axes of 10, 10 and 5
      // give the square root of 225, which is 15. Without a shield the identity gives about 1.73.
      const float scale = std::sqrt(sx * sx + sy * sy + sz * sz);
      D3DMATRIX m;
      D3DXMatrixScaling(&m, scale, scale, scale);
      glow->SetLocalMatrix(m);
    }
  }
  if (helper) {
    FXDescrStruct sound;
    sound.SoundTargetBRU = helper;
    SpawnSounds(this, &sound);
  }
}

void FXShieldClass::Tick(float) {
  if (_Is(BRU_KILLED)) return;
  // Alive only while a part still plays with keys to fade it: the kill is a flag, which
  // the parts below take back.
  Kill();
  const auto* children = Children();
  if (!children) return;
  for (TBaseRenderUnit* child : *children) {
    if (!child || !child->_Is(BRU_ANIMATED) || child->_Is(BRU_KILLED)) continue;
    auto* part = dynamic_cast<AnimatedObjClass*>(child);
    if (!part) continue;
    // Without keys no part can be faded, so the loop ends with the kill still set and the flash
    // goes.
    if (!keys_ || keys_->empty()) break;
    ClearFlags(BRU_KILLED);
    bool found = false;
    const float value = ShieldIntensityAt(*keys_, part->GetPhase(), found);
    // A phase outside the keys keeps the flash alive, since the kill is already taken back, and
    // leaves the last intensity standing.
    if (!found) continue;
    intensity_ = value;
    part->SetIntensity(intensity_);
  }
}

void FXShieldClass::RenderSelf() {
  if (d3dd) d3dd->SetTransform(D3DTS_WORLD, &GetWorldMatrix());
  // Leaving here is balanced, because the lights that RemoveUnitLights takes away are set up only
  // below.
  if (!IsOnScreen()) return;
  SetupLights(2);
  SetRenderStates();
  if (const auto* ros = RenderObjects())
    for (TRenderObject* ro : *ros) {
      if (!ro) continue;
      if (TEngine) TEngine->CountDraw();
      if (_Is(BRU_VISIBLE)) ro->Draw();
    }
  RemoveUnitLights();
}

void RegisterShieldFXTypes() {
  RegisterFXType("shield", []() -> TBaseRenderUnit* {
    auto* unit = TBaseRenderUnit::CreateUnit<FXShieldClass>(nullptr);
    // Templates are not flashes.
    if (unit->counted_) {
      unit->counted_ = false;
      --g_liveShields;
    }
    return unit;
  });
}
