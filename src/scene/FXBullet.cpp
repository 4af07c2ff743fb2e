/*
 * Reads bullet effects from Lua, launches copies of them, moves them and draws them as
 * camera-facing streaks. The object filled by CreateFromLua serves as a template: CreateCopy
 * shares its frames and hit-burst list but clones the particle, which holds the motion of one
 * bullet. SetFromConfig aims the copy and adds it to the updater manager, and from then on _Tick
 * steps the particle, asks the detector for a hit and spawns the bursts. RenderSelf takes
 * position, direction, size and colour from the particle and draws through the one shared streak
 * object.
 */
#include "scene/FXBullet.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Conversions.h"
#include "core/CoreHelpers.h"
#include "core/EngineError.h"
#include "core/EngineMath.h"
#include "core/LuaAdapter.h"
#include "core/LuaMachine.h"
#include "game/GameEvents.h"
#include "platform/d3dx/d3dxmath.h"
#include "platform/win/paths.h"
#include "render/RE_BufferParams.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_ObjManagers.h"
#include "render/RE_RenderObject.h"
#include "render/RE_TextureManager.h"
#include "scene/CollDetector.h"
#include "scene/DynamicPosition.h"
#include "scene/EngineClass.h"
#include "scene/FXConfigurator.h"
#include "scene/FXSpawn.h"
#include "scene/GameOps.h"
#include "scene/ShipsOps.h"
#include "scene/UpdaterManager.h"

namespace {

// Quads the shared streak object holds.
constexpr int32_t kStreakQuads = 1000;
// Hit effects a bullet entry may list.
constexpr int32_t kMaxHitBursts = 16;
// Half the narrowest streak: one seen end-on is still 10 units wide.
constexpr float kMinHalfWidth = 5.0f;

TRenderObject* g_streak = nullptr;

std::string FxKey(const std::string& id, const char* key) { return "fx[" + LuaQuote(id) + "]." + key; }

bool PoorFXIsOne() { return IniParamText("poorfx") == "1"; }

// Corners come in the order 0, 1, 2, 2, 3, 0, which AddQuad has to match. The first texture
// coordinate runs across the streak and the second along it.
const VertexPosColorTex2 kStreakTemplate[6] = {
    {-1, 1, 0, 0xFFFFFFFF, 0, 0, 0, 0}, {1, 1, 0, 0xFFFFFFFF, 1, 0, 0, 0},  {1, -1, 0, 0xFFFFFFFF, 1, 1, 0, 0},
    {1, -1, 0, 0xFFFFFFFF, 1, 1, 0, 0}, {-1, -1, 0, 0xFFFFFFFF, 0, 1, 0, 0}, {-1, 1, 0, 0xFFFFFFFF, 0, 0, 0, 0}};

// Fills the whole vertex buffer with the template and leaves the primitive count at zero. AddQuad
// later writes only positions and colours, so without this fill the texture coordinates would
// never be set.
void MakeStreak(ITeskTexture* texture) {
  auto* ro = new TRenderObject();
  ro->CreateWithGeometry(D3DPOOL_SYSTEMMEM, 0x10029, 0, RO_QUADLIST, 0, kStreakQuads, D3DUSAGE_DYNAMIC);
  ro->SetName("");
  ROMaterialClass* group = ro->GetMaterial(0);
  if (group) {
    group->SetTechnique(60);
    group->SetTwoSided();
    group->SetStageTexture(0, texture);
    const int32_t quads = group->GetPrimitiveCount() / 2;
    void* data = nullptr;
    if (quads > 0 && SUCCEEDED(ro->LockVB(data, 0, UINT(quads) * 6, 0)) && data) {
      auto* v = static_cast<VertexPosColorTex2*>(data);
      for (int32_t q = 0; q < quads; ++q) std::memcpy(v + q * 6, kStreakTemplate, sizeof kStreakTemplate);
      ro->UnlockVB();
    }
    group->SetPrimitiveCount(0);
  }
  g_streak = ro;
}

// Point through a row-vector matrix.
D3DVECTOR Through(const D3DVECTOR& p, const D3DMATRIX& m) {
  D3DVECTOR out;
  D3DXVec3TransformCoord(&out, &p, &m);
  return out;
}

}  // namespace

// ---------------------------------------------------------------- kinetic particle

KineticParticleClass* KineticParticleClass::Clone() const { return new KineticParticleClass(*this); }

// Fraction is taken before the life is reduced, so the first step still sees the full life.
// UpdateSize, UpdateColor and Move read the values set here, so Step has to run first in an
// update.
void KineticParticleClass::Step(float s) {
  StepTime = s;
  Fraction = FXBaseClass::LifeFraction(LifeTotal, LifeLeft);
  LifeLeft -= s;
}

// Goes linearly from StartSize at Fraction 1 to EndSize at Fraction 0. With StartSize 10, EndSize
// 30 and Scale 1, a Fraction of 0.75 gives 10 + 20 * 0.25 = 15.
void KineticParticleClass::UpdateSize() {
  if (StartSize != EndSize)
    Size = (StartSize + (EndSize - StartSize) * (1 - Fraction)) * Scale;
  else
    Size = StartSize;
}

void KineticParticleClass::UpdateColor() {
  if (EndColor == StartColor)
    Color = ScaleColor(Color, ColorAlpha(StartColor) * Fraction);
  else
    Color = LerpColor(StartColor, EndColor, 1 - Fraction);
}

void KineticParticleClass::Move() {
  Position = {Position.x + Velocity.x * StepTime, Position.y + Velocity.y * StepTime,
              Position.z + Velocity.z * StepTime};
}

// ---------------------------------------------------------------- bullet

TRenderObject* FXBulletClass::SharedStreak() { return g_streak; }

void FXBulletClass::FreeSharedStreak() {
  if (g_streak) g_streak->Free();
  g_streak = nullptr;
}

// Velocity can be asked for at any time, collision information only once _Tick has stored a hit
// record.
HRESULT FXBulletClass::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IUnitVelocity) {
    *out = static_cast<IUnitVelocity*>(this);
    return S_OK;
  }
  if (out && iid == IID_IBRUCollisionInfo) {
    *out = nullptr;
    if (!hitRecord_) return E_NOINTERFACE;
    IBRUCollisionInfo* info = hitRecord_->CreateInformator(this);
    if (!info) return E_NOINTERFACE;
    *out = info;
    return S_OK;
  }
  return FXBaseClass::QueryInterface(iid, out);
}

// Drops the initiator or target pointer when the object behind it goes away, so that
// SpawnHitEffect doesn't reach a dead object. The flight isn't affected, since direction and
// velocity were fixed at launch.
void FXBulletClass::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  if (code == EM_DYNAMIC_TARGET_LOST) {
    if (initiator_ && SameEngineObject(sender, initiator_)) initiator_ = nullptr;
    if (targetPosition_ && SameEngineObject(sender, targetPosition_)) targetPosition_ = nullptr;
  }
  if (code == EM_SENDER_IS_NO_LONGER_EXISTS) {
    ClearIntfIfSame(sender, initiator_);
    ClearIntfIfSame(sender, targetPosition_);
  }
  FXBaseClass::Message(sender, code, param);
}

// The hit record belongs to the bullet and is freed with it; the initiator and target are only
// forgotten.
void FXBulletClass::Free() {
  initiator_ = targetPosition_ = nullptr;
  if (hitRecord_) hitRecord_->Free();
  hitRecord_ = nullptr;
  FXBaseClass::Free();
}

void FXBulletClass::Init(TBaseRenderUnit* parent) {
  FXBaseClass::Init(parent);
  SetFlags(BRU_BLENDED | BRU_BILLBOARD);
  particle_ = std::make_unique<KineticParticleClass>();
  // The shared streak is made at the first drawing: templates are loaded before there
  // may be anything to draw with.
  SetColor(0xFFFFFFFF);
  frames_.reset();
  tailLength_ = rndLengthFrom_ = rndLengthTo_ = 1.0f;
  initiator_ = targetPosition_ = nullptr;
  hitRecord_ = nullptr;
  hitBursts_ = std::make_shared<std::vector<BurstData>>();
  GetGameOps();
}

void FXBulletClass::SetColor(D3DCOLOR c) {
  if (particle_) particle_->StartColor = particle_->Color = c;
}

// SmartTransform builds the local matrix from the particle's position, so a position set only in
// the base class would be lost at the next transform.
void FXBulletClass::SetPosition(const D3DVECTOR& v) {
  TBaseRenderUnit::SetPosition(v);
  if (particle_) particle_->Position = v;
}

// Loads a numbered texture series. The name needs a dot and a three-character extension. For
// "fire0000.tga" it tries 0000, 0001, 0002 and so on, so a gap in the numbers ends the series. If
// the first file is missing, no frame is added and the bullet keeps its plain texture.
void FXBulletClass::LoadFrames(const std::string& name) {
  if (name.size() < 4 || name[name.size() - 4] != '.') {
    EngineError("length(str)-3]<>\".\": " + name, "mhl");
    return;
  }
  std::string current = name;
  // Frames are counted until a file is missing, and never more than four digits give.
  for (int32_t n = 1; n <= 10000 && plat::FileExists(current); ++n) {
    if (!frames_) frames_ = std::make_shared<std::vector<ITeskTexture*>>();
    ITeskTexture* texture = nullptr;
    if (TextureManager)
      static_cast<ITextureManager*>(TextureManager)->LoadTexture(current, D3DFMT_UNKNOWN, false, texture);
    SetTextureObject(texture);
    frames_->push_back(texture);
    const size_t zeros = name.find("0000");
    // Without four zeros in the name there is no number to advance, so it gives a single frame.
    if (zeros == std::string::npos) break;
    std::string digits = std::to_string(n);
    if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    current = name.substr(0, zeros) + digits + name.substr(zeros + 4);
  }
}

void FXBulletClass::CreateFromLua(const std::string& id) {
  FXBaseClass::CreateFromLua(id);
  const std::string name = GetName();
  const std::string texture = script_GetVar(FxKey(id, "texture"));
  if (!texture.empty()) SetTexture(texture);
  const std::string textures = script_GetVar(FxKey(id, "textures"));
  if (!textures.empty()) LoadFrames(textures);
  const std::string startSize = script_GetVar(FxKey(id, "startsize"));
  if (!startSize.empty()) particle_->StartSize = float(tesks2f(startSize, "LoadBulletsTable: StartSize :" + name));
  particle_->Size = particle_->StartSize;
  const std::string endSize = script_GetVar(FxKey(id, "endsize"));
  if (!endSize.empty()) particle_->EndSize = float(tesks2f(endSize, "LoadBulletsTable: EndSize: " + name));
  auto required = [&](const char* key, const std::string& context) {
    const std::string value = script_GetVar(FxKey(id, key));
    return float(tesks2f(value, context + value + " for " + name));
  };
  speed_ = required("velocity", "FXKineticClass.CreateFromLua: QueueParticleStartVelocity: ");
  particle_->SetLife(required("lifetime", "FXKineticClass.CreateFromLua: lifetime: "));
  tailLength_ = required("len", "FXKineticClass.CreateFromLua: len: ");
  const std::string from = script_GetVar(FxKey(id, "rnd_length_from"));
  if (!from.empty()) rndLengthFrom_ = float(tesks2f(from, "FXKineticClass.CreateFromLua: rnd_length_from: " + from + " for " + name));
  const std::string to = script_GetVar(FxKey(id, "rnd_length_to"));
  if (!to.empty()) rndLengthTo_ = float(tesks2f(to, "FXKineticClass.CreateFromLua: rnd_length_to: " + to + " for " + name));
  const std::string color = script_GetVar(FxKey(id, "color"));
  if (!color.empty()) SetColor(D3DCOLOR(tesks2i("$" + color, "FXKineticClass.CreateFromLua: color: " + color + " for " + name)));
  if (!PoorFX()) {
    const std::string count = script_GetVar("length(" + FxKey(id, "bursts") + ")");
    int32_t n = tesks2i(count, "FXBulletClass.CreateFromLua: script_GetVar(length(fx." + id + ".bursts))");
    if (n > kMaxHitBursts) {
      FXLog("FXBulletClass.CreateFromLua: fx." + id + ".bursts: only the first " + std::to_string(kMaxHitBursts) +
            " of " + std::to_string(n) + " are used");
      n = kMaxHitBursts;
    }
    for (int32_t i = 1; i <= n; ++i) {
      const std::string item = FxKey(id, "bursts") + "[" + std::to_string(i) + "]";
      const std::string burstId = script_GetVar(item + ".id");
      if (burstId.empty()) break;
      const float size = float(tesks2f(script_GetVar(item + ".size"),
                                       "script_GetVar(fx." + id + ".bursts[" + std::to_string(i) + "].size)"));
      // The template pointer stays null until CreateCopy looks it up, so a burst may be defined
      // after the bullet that names it.
      hitBursts_->push_back({burstId, nullptr, size});
    }
  }
  meshName_ = script_GetVar(FxKey(id, "mesh"));
}

TBaseRenderUnit* FXBulletClass::CreateCopy(BRUClass cls, TBaseRenderUnit* parent) {
  TBaseRenderUnit* made = FXBaseClass::CreateCopy(cls, parent);
  auto* copy = dynamic_cast<FXBulletClass*>(made);
  if (!copy) return made;
  copy->frames_ = frames_;
  copy->hitBursts_ = hitBursts_;
  copy->particle_.reset(particle_->Clone());
  copy->speed_ = speed_;
  // Each copy draws its own length. With len 100 and a range of 0.5 to 1.5, a draw of 0.25 gives a
  // factor of 0.75 and a tail of 75. The range isn't passed on, so a copy of the copy keeps that
  // length.
  copy->tailLength_ = (rndLengthFrom_ + float(MathRandomReal()) * (rndLengthTo_ - rndLengthFrom_)) * tailLength_;
  if (!meshTemplate_ && !meshName_.empty()) meshTemplate_ = FindFXTemplate(meshName_, nullptr);
  copy->meshTemplate_ = meshTemplate_;
  // The list is shared, so a template found here reaches the new copy and the earlier ones too.
  for (BurstData& burst : *hitBursts_)
    if (!burst.templ) burst.templ = FindFXTemplate(burst.name, nullptr);
  return copy;
}

// Launches the bullet. The direction comes from the positions at this moment, so the target may
// move or vanish later without bending the flight. If the initiator or the target is missing, the
// method returns before AddClient and the bullet isn't set going.
void FXBulletClass::SetFromConfig(IFXConfigBase* config) {
  void* found = nullptr;
  if (!config || config->QueryInterface(IID_IFXInitiator, &found) != S_OK || !found) {
    EngineError("1", "mhl");
    return;
  }
  initiator_ = static_cast<IDynamicTargetPosition*>(found);
  found = nullptr;
  if (config->QueryInterface(IID_IFXTarget, &found) != S_OK || !found) {
    EngineError("2", "mhl");
    return;
  }
  targetPosition_ = static_cast<IDynamicTargetPosition*>(found);
  TBaseRenderUnit* shooter = nullptr;
  initiator_->GetTarget(shooter);
  if (shooter)
    if (IGameInterface* ops = shooter->GetGameOps()) {
      TBaseRenderUnit* ship = nullptr;
      if (ops->GetParentShip(ship) && ship) SetShooter(ship);
    }
  D3DVECTOR from{}, to{}, shooterVelocity{};
  initiator_->GetPosition(from);
  targetPosition_->GetPosition(to);
  initiator_->GetVelocity(shooterVelocity);
  D3DVECTOR d{to.x - from.x, to.y - from.y, to.z - from.z};
  const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // Two ends in the same place give no direction, so the x axis is used and a division by zero is
  // avoided.
  d = len > 1e-6f ? D3DVECTOR{d.x / len, d.y / len, d.z / len} : D3DVECTOR{1, 0, 0};
  // The shooter's speed is added as a magnitude, whichever way it is heading, so the bullet still
  // flies along its aim. A shooter at 30 and a bullet speed of 200 give 230.
  const float speed =
      std::sqrt(shooterVelocity.x * shooterVelocity.x + shooterVelocity.y * shooterVelocity.y +
                shooterVelocity.z * shooterVelocity.z) +
      speed_;
  particle_->Position = from;
  particle_->Direction = d;
  particle_->Velocity = {d.x * speed, d.y * speed, d.z * speed};
  // This comes before the shooter test below, so a bullet whose initiator yields no unit still
  // flies and ages, but gets no prepared contacts and no mesh.
  GetUpdaterManager()->AddClient(this);
  FXDescrStruct record;
  record.SoundCarrier = initiator_;
  if (TEngine) SpawnSounds(TEngine, &record);
  if (!shooter) {
    EngineError("FXBulletClass.SetFromDescStruct: not FInitiator.GetObject(TObject(bru))", "mhl");
    return;
  }
  if (IGameInterface* ops = GetGameOps())
    if (IColliseDetect* detector = ops->GetCollDetector()) {
      static std::vector<TBaseRenderUnit*> ships;
      ships.clear();
      if (TEngine)
        if (IGameInterface* rootOps = TEngine->GetGameOps())
          if (IShipsOps* shipsOps = rootOps->GetShipsOps())
            for (ShipClass* ship : shipsOps->GetShips()) ships.push_back(ship);
      // The detector gets the velocity and the whole life in advance, so both have to be final by
      // this point.
      detector->PrepareStaticContacts(reinterpret_cast<intptr_t>(shooter), particle_->Velocity,
                                      particle_->LifeTotal, ships);
    }
  // The mesh takes the place of the streak: RenderSelf draws no quad when a mesh template is set.
  if (meshTemplate_) {
    FXDescrStruct mesh;
    mesh.MeshTargetBRU = this;
    TBaseRenderUnit* target = nullptr;
    targetPosition_->GetTarget(target);
    mesh.MeshDestBRU = target;
    mesh.MeshAimOnce = 1;
    if (TBaseRenderUnit* made = SpawnCopy(meshTemplate_, &mesh)) made->SetSkipCountTree(1);
  }
}

// Takes milliseconds and hands the particle seconds. Ageing and movement come first, then the hit
// test, then the end of life. While paused nothing changes, not even the age.
void FXBulletClass::_Tick(float dtMs) {
  if (RenderPause && RenderPause->IsPaused()) return;
  if (_Is(BRU_KILLED) || !particle_) return;
  KineticParticleClass& p = *particle_;
  p.Step(dtMs * 0.001f);
  const float f = p.Fraction;
  p.UpdateSize();
  p.UpdateColor();
  // An animated bullet replaces the colour from UpdateColor and picks its frame by age. With five
  // frames and a Fraction of 0.4, 4 * 0.6 = 2.4 rounds to frame 2. The clamp keeps the index valid
  // if the fraction leaves 0..1.
  if (frames_ && !frames_->empty()) {
    p.Color = ScaleColor(p.StartColor, 1 - f);
    frameIndex_ = std::clamp<int32_t>(int32_t(std::nearbyint(float(frames_->size() - 1) * (1 - f))), 0,
                                      int32_t(frames_->size()) - 1);
  }
  p.Move();
  if (EventConditionManagerClass* conditions = EventConditions()) conditions->Process();
  // A bullet hits once; after that it flies on hidden until its owner or its life ends it.
  if (!hitRecord_) {
    IGameInterface* ops = GetGameOps();
    CollDataClass* record = nullptr;
    if (ops && ops->HasCollDetector() && ops->GetCollDetector()->CheckCollision(record) && record) {
      if (hitRecord_) hitRecord_->Free();
      // The bullet takes over the record and keeps it until Free. QueryInterface answers from it,
      // and its presence stops further hit tests.
      hitRecord_ = record;
      if (TBaseRenderUnit* hit = record->GetTargetUnit()) {
        const D3DVECTOR local = record->localContact;
        if (!PoorFX())
          for (BurstData& burst : *hitBursts_) {
            if (!burst.templ) continue;
            // The helper sits on the unit that was hit, at the contact point in that unit's own
            // space, so the burst moves along with it.
            TBaseRenderUnit* helper = hit->AddHelper("coll", local);
            TBaseRenderUnit* spawned = SpawnAt(burst.templ, helper, intptr_t(std::lround(burst.size)));
            // The helper goes with its burst; with none it has nothing to hold.
            if (spawned)
              helper->AttachKiller(spawned);
            else
              helper->Kill();
          }
        SetPosition(record->contact);
        IGameCollisionEvent* own = GetCollisionEvent();
        IGameCollisionEvent* theirs = hit->GetCollisionEvent();
        if (own && theirs) {
          // The event has to be told what was hit before it is fired, and it needs a collision
          // event on both sides.
          own->SetEventData(theirs->GetEventObj());
          own->Event();
        }
      }
      p.Color = 0;
    }
  }
  if (p.LifeLeft <= 0) {
    Kill();
    p.Color = 0;
  }
}

void FXBulletClass::SmartTransform(const D3DMATRIX* parentWorld) {
  if (particle_) {
    D3DMATRIX m;
    D3DXMatrixIdentity(&m);
    // A direction along the up vector still gets a basis, from a stand-in up vector.
    TeskMatrixGetBasisForDirVect(particle_->Direction, {1, 0, 0}, m);
    m._41 = particle_->Position.x;
    m._42 = particle_->Position.y;
    m._43 = particle_->Position.z;
    SetLocalMatrix(m);
  }
  FXBaseClass::SmartTransform(parentWorld);
}

void FXBulletClass::AddQuad(TRenderObject* object, const D3DMATRIX& view) {
  if (!object || !particle_) return;
  ROMaterialClass* group = object->GetMaterial(0);
  if (!group) return;
  const int32_t used = group->GetPrimitiveCount();
  if (object->elementCount <= used / 3) {
    EngineError("FXBulletClass.AddQuad: _ro.CP_MaxElements<=_ro.PrimitivesCount[1]", "mhl");
    return;
  }
  D3DVECTOR c[4];
  StreakCorners(particle_->Position, particle_->Direction, tailLength_, particle_->Size, view, c);
  // A quad is two primitives and six vertices. With 4 primitives in use the lock below starts at
  // vertex 12, just after the second quad.
  void* data = nullptr;
  // Offsets and sizes in vertices: the quads written so far are three per primitive.
  if (FAILED(object->LockVB(data, UINT(used) * 3, 6, D3DLOCK_NOOVERWRITE)) || !data) return;
  auto* v = static_cast<VertexPosColorTex2*>(data);
  const int order[6] = {0, 1, 2, 2, 3, 0};
  for (int i = 0; i < 6; ++i) {
    v[i].x = c[order[i]].x;
    v[i].y = c[order[i]].y;
    v[i].z = c[order[i]].z;
    v[i].diffuse = particle_->Color;
  }
  object->UnlockVB();
  group->AddPrimitiveCount(2);
}

// Takes both ends into view space and widens them at right angles to the direction seen there. a
// and b are the view x and y parts of the direction, so a streak seen at a slant gets narrower as
// well as shorter.
void FXBulletClass::StreakCorners(const D3DVECTOR& position, const D3DVECTOR& direction, float tail, float size,
                                  const D3DMATRIX& view, D3DVECTOR out[4]) {
  const D3DVECTOR p0 = Through(position, view);
  const D3DVECTOR end{position.x + direction.x * tail, position.y + direction.y * tail,
                      position.z + direction.z * tail};
  const D3DVECTOR p1 = Through(end, view);
  // Dividing by the tail turns the difference back into a direction. A zero tail gives zero here
  // and ends up in the end-on case below.
  const float inv = tail != 0 ? 1.0f / tail : 0.0f;
  const float a = (p1.x - p0.x) * inv, b = (p1.y - p0.y) * inv;
  float wx = b * size * 0.5f, wy = a * size * 0.5f;
  const float w = std::sqrt(wx * wx + wy * wy);
  // A streak along view x with size 4 has a half width of 2, which is stretched to 5; with size 20
  // it is 10 and stays. The tiny threshold keeps the scaling from dividing by zero.
  if (w < kMinHalfWidth) {
    if (w > 1e-12f) {
      wx = wx / w * kMinHalfWidth;
      wy = wy / w * kMinHalfWidth;
    } else {
      // Seen exactly end-on the streak has no sideways direction of its own.
      wx = kMinHalfWidth;
      wy = 0;
    }
  }
  out[0] = {p0.x + wx, p0.y - wy, p0.z};
  out[1] = {p0.x - wx, p0.y + wy, p0.z};
  out[2] = {p1.x - wx, p1.y + wy, p1.z};
  out[3] = {p1.x + wx, p1.y - wy, p1.z};
}

// Draws a single bullet: its quad goes into the shared object, is drawn, and the count returns to
// zero, so the next bullet finds the object empty.
void FXBulletClass::RenderSelf() {
  SetRenderStates();
  if (meshTemplate_ || !d3dd) return;
  if (!g_streak) MakeStreak(GetTexture());
  D3DMATRIX view;
  d3dd->GetTransform(D3DTS_VIEW, &view);
  ROMaterialClass* group = g_streak->GetMaterial(0);
  if (!group) return;
  ITeskTexture* texture = GetTexture();
  if (frames_ && !frames_->empty()) texture = (*frames_)[size_t(std::clamp<int32_t>(frameIndex_, 0, int32_t(frames_->size()) - 1))];
  group->SetStageTexture(0, texture);
  AddQuad(g_streak, view);
  D3DMATRIX identity;
  D3DXMatrixIdentity(&identity);
  // The corners are already in view space, so world and view must be identity for the draw. The
  // view is put back afterwards, while the world matrix stays identity.
  d3dd->SetTransform(D3DTS_WORLD, &identity);
  d3dd->SetTransform(D3DTS_VIEW, &identity);
  g_streak->Draw();
  group->SetPrimitiveCount(0);
  d3dd->SetTransform(D3DTS_VIEW, &view);
}

// Spawns an effect on the initiator's unit. A null template is skipped, so callers needn't test
// for it. With smoke set, the same unit is also named as the smoke target, so a burst or a smoke
// template finds where to attach.
void FXBulletClass::SpawnHitEffect(TBaseRenderUnit* templ, bool smoke) {
  if (!templ || !TEngine) return;
  FXDescrStruct record;
  TBaseRenderUnit* unit = nullptr;
  if (initiator_) initiator_->GetTarget(unit);
  record.BurstTargetBRU = unit;
  if (smoke) record.SmokeTargetBRU = unit;
  TEngine->SpawnCopy(templ, &record);
}

void FXBulletClass::SetHitFX1(TBaseRenderUnit* templ) { SpawnHitEffect(templ, true); }

void FXBulletClass::SetHitFX2(TBaseRenderUnit* templ) {
  if (!PoorFXIsOne()) SpawnHitEffect(templ, false);
}

void FXBulletClass::SetHitFX3(TBaseRenderUnit* templ) {
  if (!PoorFXIsOne()) SpawnHitEffect(templ, false);
}

// With poorfx at 1 the whole set is dropped, the first effect included, although SetHitFX1 called
// alone would still spawn it.
void FXBulletClass::SetHitFXs(TBaseRenderUnit* t1, TBaseRenderUnit* t2, TBaseRenderUnit* t3) {
  if (PoorFXIsOne()) return;
  SetHitFX1(t1);
  SetHitFX2(t2);
  SetHitFX3(t3);
}

void RegisterBulletFXTypes() {
  RegisterFXType("bullet", [] { return TBaseRenderUnit::CreateOfClass<FXBulletClass>(nullptr); });
}
