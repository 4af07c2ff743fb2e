/*
 * Shows a beam between two units as a flat ribbon that dims with age, and at its start finds what
 * the line strikes and sets effects there. CreateFromLua fills a template from script, CreateCopy
 * makes a beam from it, and SetFromDescStruct ties that beam to its two ends, starts its sounds
 * and casts the ray once. From then on Tick takes life off and works out the colour, while
 * RenderSelf reads the ends again and rebuilds the ribbon. Beams draw through one vertex buffer,
 * g_beam, so a beam must fill and draw it in one go.
 */
#include "scene/FXLaser.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Conversions.h"
#include "core/CoreHelpers.h"
#include "core/EngineError.h"
#include "core/LuaAdapter.h"
#include "core/LuaMachine.h"
#include "game/GameEvents.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/RE_BufferParams.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_DeviceStates.h"
#include "render/RE_RenderObject.h"
#include "scene/BSphere.h"
#include "scene/Cannon.h"
#include "scene/CollDetector.h"
#include "scene/CursorClass.h"
#include "scene/DynamicPosition.h"
#include "scene/EngineClass.h"
#include "scene/FXSpawn.h"
#include "scene/GameOps.h"
#include "scene/Helpers.h"
#include "scene/MeshClass.h"
#include "scene/ShipClass.h"
#include "scene/ShipsOps.h"
#include "scene/TurretClass.h"

namespace {

// Burst entries a beam may list.
constexpr int32_t kMaxBeamBursts = 16;
// How far past its target the beam's hit ray reaches, in beam lengths.
constexpr float kHitRayLengths = 100.0f;

// Made by the first RenderSelf and null again after FreeSharedBeam; it carries nothing of a single
// beam from one draw to the next.
TRenderObject* g_beam = nullptr;

std::string FxKey(const std::string& id, const char* key) { return "fx[" + LuaQuote(id) + "]." + key; }

template <class T>
bool Is(const TBaseRenderUnit* unit) {
  return unit && unit->IsClassType(&TBaseRenderUnit::CreateOfClass<T>);
}

// The barrel of a turret is the mesh child of the turret.
bool IsTurretMesh(const TBaseRenderUnit* unit) { return Is<MeshClass>(unit) && Is<TurretClass>(unit->Parent()); }

// Corner order of two triangles: u runs from the start (0) to the end (1), v across the width.
// BuildRibbon lists its corners in this same order, so a change here needs the same change there.
const float kBeamUV[6][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 1}, {1, 0}, {0, 0}};

// The texture and the vertices set here are only a first filling: RenderSelf puts in its own
// beam's texture and six corners before it draws. If the lock fails the object is kept all the
// same, with its vertices not yet written.
void MakeBeam(ITeskTexture* texture) {
  auto* ro = new TRenderObject();
  ro->CreateWithGeometry(D3DPOOL_SYSTEMMEM, RS_ZENABLE_ON | RS_LIGHTING_OFF | RS_ZWRITE_OFF | RS_CLIPPING_ON | RS_CULL_NONE,
                         RS_CULL_CW, RO_SINGLEQUAD, 0, 1, D3DUSAGE_DYNAMIC);
  ro->SetName("");
  if (ROMaterialClass* group = ro->GetMaterial(0)) {
    group->SetTechnique(60);
    group->SetTwoSided();
    group->SetStageTexture(0, texture);
  }
  void* data = nullptr;
  if (SUCCEEDED(ro->LockVB(data, 0, 6, 0)) && data) {
    auto* v = static_cast<VertexPosColorTex2*>(data);
    for (int i = 0; i < 6; ++i) v[i] = {0, 0, 0, 0x80FFFFFF, kBeamUV[i][0], kBeamUV[i][1], 0, 0};
    ro->UnlockVB();
  }
  g_beam = ro;
}

D3DVECTOR Through(const D3DVECTOR& p, const D3DMATRIX& m) {
  D3DVECTOR out;
  D3DXVec3TransformCoord(&out, &p, &m);
  return out;
}

}  // namespace

TRenderObject* FXLaserClass::SharedBeam() { return g_beam; }

void FXLaserClass::FreeSharedBeam() {
  if (g_beam) g_beam->Free();
  g_beam = nullptr;
}

void FXLaserClass::Init(TBaseRenderUnit* parent) {
  FXBaseClass::Init(parent);
  lifetime_ = remaining_ = 100.0f;
  thickness_ = 10.0f;
  colour_ = currentColour_ = 0x80FFFFFF;
  SetFlags(BRU_BLENDED | BRU_LASER | BRU_FX);
  // A new list for this object, so that a template's bursts do not run into those of another;
  // CreateCopy later swaps it for the template's list.
  bursts_ = std::make_shared<std::vector<BurstData>>();
  from_ = to_ = nullptr;
  start_ = end_ = {};
  SetTexture("Fx/laser.bmp");
}

void FXLaserClass::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  // A position whose unit went keeps its last place no more: the beam stays where it was.
  if (code == EM_DYNAMIC_TARGET_LOST) {
    if (from_ && SameEngineObject(sender, from_)) from_ = nullptr;
    if (to_ && SameEngineObject(sender, to_)) to_ = nullptr;
  }
  if (code == EM_SENDER_IS_NO_LONGER_EXISTS) {
    ClearIntfIfSame(sender, from_);
    ClearIntfIfSame(sender, to_);
  }
  FXBaseClass::Message(sender, code, param);
}

void FXLaserClass::Free() {
  // Both positions end with their owner, this beam.
  from_ = to_ = nullptr;
  FXBaseClass::Free();
}

TBaseRenderUnit* FXLaserClass::GetFromBRU() const {
  // The answer comes from the live position object, so it turns to nullptr as soon as Message has
  // dropped from_.
  TBaseRenderUnit* unit = nullptr;
  if (from_ && from_->GetTarget(unit)) return unit;
  return nullptr;
}

void FXLaserClass::CreateFromLua(const std::string& id) {
  FXBaseClass::CreateFromLua(id);
  const std::string name = GetName();
  // In this method a script value that comes back empty leaves what Init has set, such as 100
  // seconds of life and a thickness of 10.
  const std::string lifetime = script_GetVar(FxKey(id, "lifetime"));
  if (!lifetime.empty()) SetLifetime(float(tesks2f(lifetime, "FXLaserClass.CreateFromLua: lifetime: " + lifetime + " for " + name)));
  const std::string color = script_GetVar(FxKey(id, "color"));
  if (!color.empty()) colour_ = D3DCOLOR(tesks2i("$" + color, "FXLaserClass.CreateFromLua: color: " + color + " for " + name));
  // Tick is the next place that writes the current colour, so a draw before the first tick would
  // otherwise show the default one.
  currentColour_ = colour_;
  const std::string texture = script_GetVar(FxKey(id, "texture"));
  if (!texture.empty()) SetTexture(texture);
  const std::string thickness = script_GetVar(FxKey(id, "thickness"));
  if (!thickness.empty())
    thickness_ = float(tesks2f(thickness, "FXLaserClass.CreateFromLua: thickness: " + thickness + " for " + name));
  const std::string count = script_GetVar("length(" + FxKey(id, "bursts") + ")");
  // No list counts as length 0. A list of 20 is cut to 16 with a log line, and the loop then reads
  // items 1 to 16, since Lua counts from 1.
  int32_t n = count.empty() ? 0 : tesks2i(count, "length(fx." + id + ".bursts)");
  if (n > kMaxBeamBursts) {
    FXLog("FXLaserClass.CreateFromLua: fx." + id + ".bursts: only the first " + std::to_string(kMaxBeamBursts) + " of " +
          std::to_string(n) + " are used");
    n = kMaxBeamBursts;
  }
  for (int32_t i = 1; i <= n; ++i) {
    const std::string item = FxKey(id, "bursts") + "[" + std::to_string(i) + "]";
    const std::string burstId = script_GetVar(item + ".id");
    // The first item without an id ends the list; later items are not read, even if they have one.
    if (burstId.empty()) break;
    const float size = float(tesks2f(script_GetVar(item + ".size"),
                                     "script_GetVar(fx." + id + ".bursts[" + std::to_string(i) + "].size)"));
    // The template pointer stays null here. CreateCopy looks it up by name, so the burst effect
    // need not be loaded before this one.
    bursts_->push_back({burstId, nullptr, size});
  }
}

TBaseRenderUnit* FXLaserClass::CreateCopy(BRUClass cls, TBaseRenderUnit* parent) {
  TBaseRenderUnit* made = FXBaseClass::CreateCopy(cls, parent);
  auto* copy = dynamic_cast<FXLaserClass*>(made);
  if (!copy) return made;
  copy->SetName(GetName());
  copy->lifetime_ = lifetime_;
  // The copy starts with a full life, whatever is left of the life of the object it is made from.
  copy->remaining_ = lifetime_;
  copy->colour_ = copy->currentColour_ = colour_;
  copy->thickness_ = thickness_;
  // The list is shared, not duplicated, so a template found in the loop below is found for the
  // source and its other copies too. A name that is not found stays null and is looked up again at
  // the next copy.
  copy->bursts_ = bursts_;
  for (BurstData& burst : *bursts_)
    if (!burst.templ) burst.templ = FindFXTemplate(burst.name, nullptr);
  return copy;
}

// Sets up both ends, then sounds, then points, then the ray. A bad unit at either end reports an
// error and returns, so the later steps do not run; from_ may then be set while to_ is not.
void FXLaserClass::SetFromDescStruct(const void* raw) {
  const auto* record = static_cast<const FXDescrStruct*>(raw);
  if (!record) return;
  TBaseRenderUnit* from = record->LaserObjFromBRU;
  TBaseRenderUnit* to = record->LaserObjToBRU;
  try {
    if (from)
      if (IGameInterface* ops = from->GetGameOps()) {
        TBaseRenderUnit* ship = nullptr;
        // When the firing unit belongs to a ship, that ship is recorded as the shooter, not the
        // turret or cannon itself.
        if (ops->GetParentShip(ship) && ship) SetShooter(ship);
      }
    if (Is<ShipClass>(from) || Is<CannonClass>(from) || IsTurretMesh(from)) {
      from_ = DynamicPositionClass::Create(this, record->LaserFromHelper, from);
    } else {
      EngineError("FXLaserClass.SetFromDescStruct FROM, not ship not turret - bad", "mhl");
      return;
    }
  } catch (...) {
    EngineError("FXLaserClass.SetFromDescStruct: AV 1", "mhl");
    return;
  }
  try {
    if (!to) {
      EngineError("FXLaserClass.SetFromDescStruct: LaserObjToBRU = nil: invalid params", "mhl");
      return;
    }
    if (Is<ShipClass>(to) || Is<CannonClass>(to) || Is<CursorClass>(to) || Is<HelperClass>(to) || IsTurretMesh(to)) {
      to_ = DynamicPositionClass::Create(this, "", to);
    } else {
      EngineError("FXLaserClass.SetFromDescStruct TO, not ship not turret - bad", "mhl");
      return;
    }
  } catch (...) {
    EngineError("FXLaserClass.SetFromDescStruct AV: LaserObjToBRU", "mhl");
    return;
  }
  // Sounds have a try block of their own, so a failure in them is reported and the beam still gets
  // its points and its hit test.
  if (from_) try {
      FXDescrStruct sound;
      sound.SoundCarrier = from_;
      if (TEngine) SpawnSounds(TEngine, &sound);
    } catch (...) {
      EngineError("FXLaserClass.SetFromDescStruct AV: SpawnSounds ", "mhl");
    }
  try {
    // The points of the record go in first and RefreshPoints then writes over them from the live
    // positions, so they count only for an end without a position object. HitTest must come last
    // because it builds its ray from the result.
    start_ = record->LaserFrom;
    end_ = record->LaserTo;
    RefreshPoints();
    HitTest();
  } catch (...) {
    EngineError("FXLaserClass.SetFromDescStruct AV: UpdateTarget", "mhl");
  }
}

// An end whose position object is gone keeps its last point, which is how a beam stays in place
// after its shooter or target has vanished.
void FXLaserClass::RefreshPoints() {
  if (from_) from_->GetPosition(start_);
  if (to_) to_->GetPosition(end_);
}

// Runs once per beam, from SetFromDescStruct. It picks the nearest ship-like unit on the ray, puts
// the bursts on it and fires the collision event; a beam that later swings over another unit does
// not hit again.
void FXLaserClass::HitTest() {
  TBaseRenderUnit* shooter = GetFromBRU();
  if (!shooter) {
    EngineError("FXLaserClass.SetFromDescStruct: not FInitiator.GetObject(TObject(bru))", "mhl");
    return;
  }
  if (!TEngine) return;
  IGameInterface* rootOps = TEngine->GetGameOps();
  IShipsOps* ships = rootOps ? rootOps->GetShipsOps() : nullptr;
  const BRUList* candidates = ships ? ships->GetShipList(nullptr, BRU_SHIPLIKE) : nullptr;
  if (!candidates) return;
  const D3DVECTOR a = start_;
  // The ray goes on past the target in the same direction: with a.x = 10 and end_.x = 12, b.x is
  // 10 + 2 * 100 = 210. A beam that misses its target can so strike something behind it.
  const D3DVECTOR b{a.x + (end_.x - a.x) * kHitRayLengths, a.y + (end_.y - a.y) * kHitRayLengths,
                    a.z + (end_.z - a.z) * kHitRayLengths};
  // The ray starts inside the shooter's own ship: that ship is never the one hit.
  TBaseRenderUnit* own = shooter;
  if (IGameInterface* ops = shooter->GetGameOps()) {
    TBaseRenderUnit* ship = nullptr;
    if (ops->GetParentShip(ship) && ship) own = ship;
  }
  TBaseRenderUnit* hit = nullptr;
  D3DVECTOR point{}, normal{};
  float best = 0;
  for (TBaseRenderUnit* unit : *candidates) {
    // Passed over are empty and killed entries, the shooter's own ship, units that hold the
    // shooter in their tree, and units that are part of the own ship.
    if (!unit || unit->_Is(BRU_KILLED) || unit == own || unit->HasInTree(shooter) || own->HasInTree(unit)) continue;
    BSphereClass* container = unit->GetBSphereContainer();
    BSphereClass* sphere = nullptr;
    D3DVECTOR n, p;
    if (!container || !CollDetectorClass::IsRayIntersectObject(container, a, sphere, n, p, b)) continue;
    // The squared distance is enough to compare by and needs no root: an offset of (3, 0, 4) gives
    // 25. On a tie the unit listed first stays, because the test below is strict.
    const float d = (p.x - a.x) * (p.x - a.x) + (p.y - a.y) * (p.y - a.y) + (p.z - a.z) * (p.z - a.z);
    if (!hit || d < best) {
      hit = unit;
      point = p;
      normal = n;
      best = d;
    }
  }
  if (!hit) return;
  if (EventConditionManagerClass* conditions = EventConditions()) conditions->Process();
  // The place in the hit unit's own space without its scale, where the bursts sit.
  D3DVECTOR local = point;
  if (CollDataClass* data = CollDataClass::Create(hit, b, a, normal, &point)) {
    data->ComputeLocalContact();
    // The contact is copied out before Free ends the collision data.
    local = data->localContact;
    data->Free();
  }
  // Bursts whose template was not found are skipped. The others get a helper each on the hit unit,
  // so they move along with it.
  for (BurstData& burst : *bursts_) {
    if (!burst.templ) continue;
    TBaseRenderUnit* helper = hit->AddHelper("coll", local);
    if (!helper) continue;
    // The size is handed over as a whole number, halves away from zero: 2.5 becomes 3.
    TBaseRenderUnit* spawned = SpawnAt(burst.templ, helper, intptr_t(std::lround(burst.size)));
    // The helper goes with its burst; with none it has nothing to hold.
    if (spawned)
      helper->AttachKiller(spawned);
    else
      helper->Kill();
  }
  IGameCollisionEvent* event = GetCollisionEvent();
  IGameCollisionEvent* theirs = hit->GetCollisionEvent();
  if (event && theirs) {
    // The hit unit's event object has to be in place before Event runs, since that is what tells
    // the handler who was hit.
    event->SetEventData(theirs->GetEventObj());
    event->Event();
  }
}

D3DCOLOR FXLaserClass::FadedColour(D3DCOLOR colour, float remaining, float lifetime) {
  // The alpha is folded into the factor because the result is opaque. 0x80FFFFFF at half life
  // gives 128/255 * 0.5, so a channel is 255 * 0.251 = 64 and the colour 0xFF404040. A lifetime of
  // 0 gives black instead of a division by zero.
  const float f = float(colour >> 24) / 255.0f * (lifetime != 0 ? remaining / lifetime : 0.0f);
  auto channel = [&](int shift) {
    const float v = float((colour >> shift) & 0xFF) * f;
    // Halves go to the even neighbour.
    return D3DCOLOR(std::clamp(std::nearbyint(v), 0.0f, 255.0f)) << shift;
  };
  return 0xFF000000u | channel(16) | channel(8) | channel(0);
}

void FXLaserClass::Tick(float dtMs) {
  if (RenderPause && RenderPause->IsPaused()) return;
  if (EventConditionManagerClass* conditions = EventConditions()) conditions->Process();
  // dtMs is in milliseconds and the life in seconds: a tick of 16 takes off 0.016. At exactly 0
  // the beam still lives, in black; it is killed only below that.
  remaining_ -= dtMs * 0.001f;
  if (remaining_ >= 0) {
    currentColour_ = FadedColour(colour_, remaining_, lifetime_);
  } else {
    Kill();
    currentColour_ = 0;
  }
}

bool FXLaserClass::BuildRibbon(const D3DVECTOR& s, const D3DVECTOR& e, float thickness, D3DCOLOR colour,
                               VertexPosColorTex2 out[6]) {
  const float dx = e.x - s.x, dy = e.y - s.y;
  const float len = std::sqrt(dx * dx + dy * dy);
  // With equal x and y there is no direction on screen to widen across, even if z differs, and the
  // division below would fail.
  if (len == 0) return false;
  const float nx = dx / len, ny = dy / len;
  // The offset is the screen direction turned by a right angle, half the thickness long. From (0,
  // 0) to (10, 0) with thickness 4 it is (0, -2), so the corners lie at y = -2 and y = 2.
  const D3DVECTOR o{ny * thickness / 2, -nx * thickness / 2, 0};
  const D3DVECTOR corners[6] = {{s.x + o.x, s.y + o.y, s.z}, {s.x - o.x, s.y - o.y, s.z},
                                {e.x - o.x, e.y - o.y, e.z}, {e.x - o.x, e.y - o.y, e.z},
                                {e.x + o.x, e.y + o.y, e.z}, {s.x + o.x, s.y + o.y, s.z}};
  for (int i = 0; i < 6; ++i) {
    out[i].x = corners[i].x;
    out[i].y = corners[i].y;
    out[i].z = corners[i].z;
    out[i].diffuse = colour;
    out[i].u1 = kBeamUV[i][0];
    out[i].v1 = kBeamUV[i][1];
    out[i].u2 = out[i].v2 = 0;
  }
  return true;
}

void FXLaserClass::RenderSelf() {
  if (!d3dd) return;
  if (!g_beam) MakeBeam(GetTexture());
  D3DMATRIX view, world, identity;
  // Both transforms are kept and put back at the end, because the ribbon is already in view space
  // and needs identity for the two. A return added in between would leave the device with identity
  // matrices.
  d3dd->GetTransform(D3DTS_VIEW, &view);
  d3dd->GetTransform(D3DTS_WORLD, &world);
  D3DXMatrixIdentity(&identity);
  d3dd->SetTransform(D3DTS_WORLD, &identity);
  d3dd->SetTransform(D3DTS_VIEW, &identity);
  RefreshPoints();
  // The object may still hold the texture of the beam drawn before this one.
  if (ROMaterialClass* group = g_beam->GetMaterial(0)) group->SetStageTexture(0, GetTexture());
  D3DMATRIX toView;
  // World comes first, then view, as row vectors are multiplied from the left; swapping the two
  // would move the points wrongly.
  D3DXMatrixMultiply(&toView, &GetWorldMatrix(), &view);
  const D3DVECTOR s = Through(start_, toView), e = Through(end_, toView);
  SetRenderStates();
  VertexPosColorTex2 ribbon[6];
  if (BuildRibbon(s, e, thickness_, currentColour_, ribbon)) {
    void* data = nullptr;
    if (SUCCEEDED(g_beam->LockVB(data, 0, 6, 0)) && data) {
      // Draw must follow before another beam writes its own corners into the same six vertices.
      std::memcpy(data, ribbon, sizeof ribbon);
      g_beam->UnlockVB();
      if (_Is(BRU_VISIBLE)) g_beam->Draw();
    }
  }
  d3dd->SetTransform(D3DTS_WORLD, &world);
  d3dd->SetTransform(D3DTS_VIEW, &view);
}

void RegisterLaserFXTypes() {
  // The effect type name "laser" is tied to a maker that creates a beam without a parent.
  RegisterFXType("laser", [] { return TBaseRenderUnit::CreateOfClass<FXLaserClass>(nullptr); });
}
