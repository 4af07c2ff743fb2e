/*
 * Lays points along the path of a followed position and shows them as a flat ribbon or as spawned
 * particles. Tick picks the mode by particleTemplate_: UpdateAlongPath lays evenly spaced points
 * for particles, UpdateEachTick one ribbon point a tick, and both end in AddPoint. RenderSelf
 * turns the ribbon points into segments, then quads, and copies them into the next buffer of a
 * ring. Losing the target only marks the jet as finishing; drawing kills it once fewer than two
 * points remain. Jets are pooled, so the points must be emptied between lives.
 */
#include "scene/FXJet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Conversions.h"
#include "core/CoreHelpers.h"
#include "core/EngineError.h"
#include "core/FastLog.h"
#include "core/LuaAdapter.h"
#include "core/LuaMachine.h"
#include "core/VectorOps.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_DeviceStates.h"
#include "render/RE_Materials.h"
#include "render/RE_RenderObject.h"
#include "scene/BRUMan.h"
#include "scene/DynamicPosition.h"
#include "scene/FXParticle.h"

using namespace vecops;

namespace {

constexpr float kCorners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
constexpr float kTexCoords[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
// Two triangles sharing the diagonal from corner 0 to corner 2. MakeRing adds four per quad, so
// quad 1 uses 4, 5, 6, 6, 7, 4.
constexpr uint16_t kQuadIndices[6] = {0, 1, 2, 2, 3, 0};
constexpr D3DCOLOR kTemplateColour = 0x80808080;
constexpr int32_t kRingSize = 4;
constexpr int32_t kRibbonTechnique = 60;

TBaseRenderUnit* PooledJet(TBaseRenderUnit* parent) { return BRUMan().CreateJet(parent); }

std::string FxKey(const std::string& id, const char* key) { return "fx[" + LuaQuote(id) + "]." + key; }

// The point through the matrix as an affine map: ribbon space has no perspective divide.
D3DVECTOR Through(const D3DVECTOR& p, const D3DMATRIX& m) {
  return {p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41, p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42,
          p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43};
}

// With Direct3D's row vectors the product applies a first and b second, so the order of the
// arguments matters.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
      r.m[i][j] = s;
    }
  return r;
}

void DropMarked(std::vector<JetSegment>& segments) {
  // The survivors keep their order, which BuildSegments relies on: it treats neighbours in the
  // list as neighbours along the ribbon.
  segments.erase(std::remove_if(segments.begin(), segments.end(), [](const JetSegment& s) { return s.drop; }),
                 segments.end());
}

}  // namespace

BRUClass FXJetClass::Class() { return &PooledJet; }

void FXJetClass::Init(TBaseRenderUnit* parent) {
  FXBaseClass::Init(parent);
  spawnSpacing_ = 200.0f;
  lifeTime_ = lifeTimeCopy_ = 100.0f;
  // With a zero base no particle is ever young enough for SpawnParticle, and SetPower scales to
  // zero; SetLifeTime has to give a real base first.
  baseLifeTime_ = 0;
  thickness_ = 10.0f;
  colour_ = 0x80FFFFFF;
  SetFlags(BRU_FX | BRU_BLENDED | BRU_JET);
  spawnedCount_ = 0;
  SetSpawnTimeDelta(0.3f);
  // Reads the interval that SetSpawnTimeDelta has just set, so it must come after that call.
  spawnTimer_ = spawnInterval_;
  SetSortKey(0.99f);
  lastSpawnPos_ = {0, 0, 0};
  source_ = nullptr;
  movedDistance_ = 0;
  points_.clear();
  segments_.clear();
  particleTemplate_ = nullptr;
  particleName_.clear();
  textureName_.clear();
}

void FXJetClass::Free() {
  source_ = nullptr;
  points_.clear();
  segments_.clear();
  if (ring_) {
    ring_->FreeObjects();
    delete ring_;
    ring_ = nullptr;
  }
  FXBaseClass::Free();
}

bool FXJetClass::DiscardBRU() {
  // Read before the calls below, so the answer rests on the state the jet had when it was
  // discarded.
  const bool pooled = PoolSlot() != nullptr;
  // A recycled jet must not draw the last life's ribbon.
  points_.clear();
  // The ring is deliberately not in this list: its buffers stay with the jet, and only Free
  // deletes them.
  segments_.clear();
  source_ = nullptr;
  EndPooledLife();
  const bool release = TBaseRenderUnit::DiscardBRU();
  return pooled ? false : release;
}

void FXJetClass::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  if (code == EM_DYNAMIC_TARGET_LOST && source_ && SameEngineObject(sender, source_)) {
    source_ = nullptr;
    // The jet is not killed here. The points already laid go on ageing, so the ribbon fades out
    // instead of vanishing at once.
    SetFlags(BRU_JETFINISH);
  }
  FXBaseClass::Message(sender, code, param);
}

void FXJetClass::SetFromDescStruct(const void* record) {
  if (!record) return;
  const auto* d = static_cast<const FXDescrStruct*>(record);
  if (Parent()) SetViewportID(Parent()->GetViewportID());
  source_ = DynamicPositionClass::Create(this, "", d->JetBRU);
  // The first update measures its path from here. Left at the origin, the jet would lay points
  // between the origin and the nozzle, or count the distance as a jump.
  source_->GetPosition(lastSpawnPos_);
}

TBaseRenderUnit* FXJetClass::CreateCopy(BRUClass cls, TBaseRenderUnit* parent) {
  TBaseRenderUnit* made = FXBaseClass::CreateCopy(cls, parent);
  auto* copy = dynamic_cast<FXJetClass*>(made);
  if (!copy) return made;
  copy->SetName(GetName());
  // SetLifeTime sets the base too, so a copy of a jet scaled by SetPower takes the scaled life as
  // its own base. SetSpawnTimeDelta below does the same for the interval.
  copy->SetLifeTime(lifeTime_);
  copy->colour_ = colour_;
  copy->textureName_ = textureName_;
  copy->thickness_ = thickness_;
  copy->SetSpawnTimeDelta(GetSpawnTimeDelta());
  // The name is resolved on the first copy and remembered on this jet, so the particle entry need
  // not exist yet when the jet's own entry is read.
  if (!particleName_.empty() && !particleTemplate_) particleTemplate_ = FindFXTemplate(particleName_, nullptr);
  copy->particleName_ = particleName_;
  copy->particleTemplate_ = particleTemplate_;
  return copy;
}

void FXJetClass::CreateFromLua(const std::string& id) {
  FXBaseClass::CreateFromLua(id);
  const std::string where = "FXJetClass.CreateFromLua: ";
  std::string v = script_GetVar(FxKey(id, "lifetime"));
  if (!v.empty()) SetLifeTime(float(tesks2f(v, "SetLifeTime")));
  v = script_GetVar(FxKey(id, "color"));
  if (!v.empty()) SetColor(D3DCOLOR(tesks2i("$" + v, where + "color")));
  v = script_GetVar(FxKey(id, "texture"));
  if (!v.empty()) SetTexture(v);
  textureName_ = v;
  v = script_GetVar(FxKey(id, "thickness"));
  if (!v.empty()) thickness_ = float(tesks2f(v, where + "Thickness"));
  // Written as a negated comparison so that a NaN thickness is also raised to the minimum.
  if (!(thickness_ >= kMinThickness)) {
    char least[32];
    std::snprintf(least, sizeof least, "%g", double(kMinThickness));
    FXLog(where + "fx[" + LuaQuote(id) + "].thickness " + v + " is below " + least + "; raised to it");
    thickness_ = kMinThickness;
  }
  v = script_GetVar(FxKey(id, "spawntimer_sec"));
  SetSpawnTimeDelta(v.empty() ? 0.3f : float(tesks2f(v, "SetSpawnTimeDelta")));
  v = script_GetVar("length(" + FxKey(id, "particles") + ")");
  // Without a particle entry the name stays empty and the jet draws a ribbon.
  if (v.empty() || v == "0") return;
  if (v != "1") {
    EngineError(where + id + ": particle can be one only", "mhl");
    return;
  }
  particleName_ = script_GetVar(FxKey(id, "particles") + "[1]");
}

void FXJetClass::SetLifeTime(float seconds) { baseLifeTime_ = lifeTime_ = lifeTimeCopy_ = seconds; }

// Scales from the bases, so repeated calls do not compound: a base of 2 s at factor 0.5 gives 1 s,
// and the same call again still gives 1 s. Points already laid keep the life they were given.
void FXJetClass::SetPower(float lifeTimeFactor, float spawnFactor) {
  lifeTime_ = baseLifeTime_ * lifeTimeFactor;
  spawnInterval_ = baseSpawnInterval_ * spawnFactor;
}

void FXJetClass::Tick(float dtMs) {
  if (IniParamInt(IniKey::nozzlesEnable, 1) == 0) return;
  if (RenderPause && RenderPause->IsPaused()) return;
  FXBaseClass::Tick(dtMs);
  if (particleTemplate_)
    UpdateAlongPath(dtMs);
  else
    UpdateEachTick(dtMs);
}

void FXJetClass::AgePoints(float dtMs) {
  const float alpha = float(colour_ >> 24) / 255.0f;
  for (JetPoint& p : points_) {
    // The colour is worked out before the time is taken off, so it shows the life left at the
    // start of this step. A step of 0 just refreshes the colours.
    p.colour = ScaleColor(colour_, alpha * LifeFraction(p.total, p.left));
    p.left -= dtMs * 0.001f;
  }
  // Looks through the whole list, not just its old end: points laid under different powers can run
  // out of life in a different order from the one they were laid in.
  points_.erase(std::remove_if(points_.begin(), points_.end(), [](const JetPoint& p) { return p.left <= 0; }),
                points_.end());
}

void FXJetClass::UpdateEachTick(float dtMs) {
  D3DVECTOR cur{};
  if (source_) source_->GetPosition(cur);
  // Ageing first frees the places of expired points, so a full ribbon can still take the new one.
  // Without a source cur stays at the origin, but AddPoint then refuses it.
  AgePoints(dtMs);
  AddPoint(cur);
}

void FXJetClass::UpdateAlongPath(float dtMs) {
  D3DVECTOR cur{}, v{};
  if (source_) {
    source_->GetPosition(cur);
    source_->GetVelocity(v);
  }
  AgePoints(dtMs);
  if (!source_) return;
  TBaseRenderUnit* target = nullptr;
  if (source_->GetTarget(target) && target && !target->_Is(BRU_VISIBLE)) return;
  // Half the thickness, so 10 gives a spacing of 5. SetThickness does not clamp, so the minimum is
  // applied again here; it also keeps the divisions below from dividing by zero.
  spawnSpacing_ = std::max(thickness_, kMinThickness) * 0.5f;
  movedDistance_ = Len(Sub(cur, lastSpawnPos_));
  // Short moves add up because lastSpawnPos_ stays put. With a spacing of 5 and a straight 2 units
  // a tick, the distances are 2, 4 and 6; the third tick lays one point at 5 and leaves 1 unit
  // over.
  if (!(movedDistance_ >= spawnSpacing_)) {
    // A source at a non-finite place lays nothing and starts again from where it is next.
    if (!std::isfinite(movedDistance_)) lastSpawnPos_ = cur;
    return;
  }
  const int64_t k = int64_t(movedDistance_ / spawnSpacing_);
  // Restarting from the current place means that emission switched on later, or a source that
  // jumped, does not fill the gap behind it.
  if (!_Is(BRU_JETEMIT) || movedDistance_ >= kJumpDistance) {
    lastSpawnPos_ = cur;
    return;
  }
  int64_t n = std::min<int64_t>(k, kMaxLaidPerUpdate);
  // Particles live on after the update that made them, so the room left under the jet's total
  // counts as well as the cap for one update.
  if (particleTemplate_) n = std::min<int64_t>(n, std::max(0, kMaxLiveParticles - LiveParticles()));
  D3DVECTOR step = Mul(Sub(cur, lastSpawnPos_), spawnSpacing_ / movedDistance_);
  if (n < k) {
    ReportCut(k, n);
    // Catches n = 0 before the division by n below. The path is given up, otherwise it would grow
    // with each update while there is no room.
    if (n == 0) {
      lastSpawnPos_ = cur;
      return;
    }
    // Fewer points, spread over the whole path: the trail keeps its length.
    step = Mul(Sub(cur, lastSpawnPos_), 1.0f / float(n));
  }
  for (int64_t i = 0; i < n; ++i) {
    lastSpawnPos_ = Add(lastSpawnPos_, step);
    AddPoint(lastSpawnPos_);
  }
  // After a cut the path counts as fully covered, and setting cur also removes the rounding of the
  // repeated additions. Without a cut the remainder, shorter than one spacing, carries over to the
  // next update.
  if (n < k) lastSpawnPos_ = cur;
}

int32_t FXJetClass::LiveParticles() const {
  int32_t live = 0;
  // Counted afresh from the children, so particles killed elsewhere need no bookkeeping here.
  if (const std::vector<TBaseRenderUnit*>* children = Children())
    for (TBaseRenderUnit* child : *children)
      if (child && child->_Is(BRU_PARTICLE) && !child->_Is(BRU_KILLED)) ++live;
  return live;
}

void FXJetClass::ReportCut(int64_t wanted, int64_t laid) {
  auto* owner = dynamic_cast<FXJetClass*>(GetTemplate());
  if (!owner) owner = this;
  if (owner->cutReported_) return;
  owner->cutReported_ = true;
  FXLog("FXJetClass: fx[" + LuaQuote(GetName()) + "]: " + std::to_string(laid) + " of " +
           std::to_string(wanted) + " points laid in one update (at most " + std::to_string(kMaxLaidPerUpdate) +
           " an update and " + std::to_string(kMaxLiveParticles) + " particles alive a jet)");
}

// Distance divided by speed: a point 30 units behind a source moving at 60 a second is 0.5 s old.
// Below about 0.01 units a second the division would blow up, so the source counts as resting.
// Callers must have checked source_ first.
float FXJetClass::AgeAt(const D3DVECTOR& p) {
  D3DVECTOR c{}, v{};
  source_->GetPosition(c);
  source_->GetVelocity(v);
  const float v2 = Dot(v, v);
  if (v2 > 0.0001f) return std::sqrt(Dot(Sub(c, p), Sub(c, p)) / v2);
  return lifeTime_;
}

bool FXJetClass::AddPoint(const D3DVECTOR& p) {
  if (points_.size() >= kMaxPoints || !source_) return false;
  // Particles are not entered in points_, so this mode answers false even when one was spawned.
  if (particleTemplate_) {
    SpawnParticle(p);
    return false;
  }
  JetPoint point;
  point.position = p;
  // The ribbon fades in from its newest end.
  point.colour = points_.empty() ? (colour_ & 0x00FFFFFFu) : colour_;
  const float age = AgeAt(p);
  // In each-tick mode p is the source's own place, so a moving source gives age 0 and a full life.
  // A resting one gives an age of lifeTime_, which leaves 0: the next AgePoints removes the point,
  // and points do not pile up on one spot.
  point.left = lifeTime_ - age;
  point.total = lifeTime_;
  ++spawnedCount_;
  points_.push_back(point);
  return true;
}

void FXJetClass::SpawnParticle(const D3DVECTOR& p) {
  if (!source_ || !particleTemplate_) return;
  const float age = AgeAt(p);
  // A point older than the base life would be born dead. Otherwise the age is taken off: a base of
  // 2 s and an age of 0.5 s leave 1.5 s. The negated test also refuses a NaN age.
  if (!(age < baseLifeTime_)) return;
  FXDescrStruct record;
  record.ParticlePosition = p;
  auto* particle = dynamic_cast<FXParticleClass*>(SpawnCopy(particleTemplate_, &record));
  if (!particle) return;
  particle->SetColor(colour_);
  particle->SetEndColor(0);
  particle->SetLife(baseLifeTime_ - age);
  particle->SetSize(spawnSpacing_);
}

// Works in passes over neighbouring pairs: directions, smoothing, sides, then edges. Dropped
// segments are removed between passes, so a later pass pairs up the survivors.
void FXJetClass::BuildSegments(const D3DMATRIX& r) {
  segments_.clear();
  for (auto it = points_.rbegin(); it != points_.rend(); ++it) {
    JetSegment s;
    s.position = Through(it->position, r);
    s.colour = it->colour;
    segments_.push_back(s);
  }
  auto pairs = [this](auto&& body) {
    for (size_t i = 0; i + 1 < segments_.size(); ++i) body(segments_[i], segments_[i + 1]);
  };
  pairs([](JetSegment& a, JetSegment& b) {
    // Each segment points to the next older one. The last has no next, so it keeps the direction
    // handed to it by its neighbour.
    a.direction = Sub(b.position, a.position);
    b.direction = a.direction;
    a.drop = Len(a.direction) < 10.0f;
  });
  DropMarked(segments_);
  // Runs in place, so each average already includes the smoothed one before it: lengths 40, 20, 20
  // along one line become 40, 30, 25. This softens bends.
  pairs([](JetSegment& a, JetSegment& b) { b.direction = Mul(Add(a.direction, b.direction), 0.5f); });
  const float thickness = thickness_;
  pairs([thickness](JetSegment& a, JetSegment& b) {
    // (0, 0, -1) × direction
    a.side = {a.direction.y, -a.direction.x, 0};
    const float len = Len(a.side);
    if (len < 0.001f)
      a.drop = true;
    else
      a.side = Mul(a.side, 1.0f / len);
    a.halfWidth = thickness;
    // The last segment never takes the place of a, so it gets its width and side from the one
    // before. The full thickness is applied to both sides, so a thickness of 10 makes the ribbon
    // 20 across.
    b.halfWidth = a.halfWidth;
    b.side = a.side;
    b.drop = a.drop;
  });
  DropMarked(segments_);
  pairs([](JetSegment& a, JetSegment& b) {
    // Where the path turns back, the side can flip. Left and right would then change places and
    // the quad between the two segments would cross over itself.
    if (Dot(a.side, b.side) < 0) b.side = Mul(b.side, -1.0f);
  });
  auto edges = [](JetSegment& s) {
    s.left = Add(s.position, Mul(s.side, s.halfWidth));
    s.right = Sub(s.position, Mul(s.side, s.halfWidth));
  };
  pairs([&](JetSegment& a, JetSegment& b) {
    edges(a);
    edges(b);
  });
  DropMarked(segments_);
}

// Each quad joins two neighbouring segments, so 5 segments give 4 quads and 16 vertices. The
// corner order matches kTexCoords: u runs from the newer segment to the older, v across the
// ribbon. out must have room for four vertices per quad returned.
int32_t FXJetClass::FillRibbon(const std::vector<JetSegment>& segments, int32_t capacity, JetVertex* out) {
  if (segments.size() < 2 || capacity <= 0) return 0;
  const int32_t n = std::min<int32_t>(capacity, int32_t(segments.size()) - 1);
  for (int32_t i = 0; i < n; ++i) {
    const JetSegment& a = segments[size_t(i)];
    const JetSegment& b = segments[size_t(i) + 1];
    const D3DVECTOR* corner[4] = {&a.right, &b.right, &b.left, &a.left};
    const D3DCOLOR colour[4] = {a.colour, b.colour, b.colour, a.colour};
    for (int c = 0; c < 4; ++c)
      out[i * 4 + c] = {corner[c]->x, corner[c]->y, corner[c]->z, colour[c], kTexCoords[c][0], kTexCoords[c][1]};
  }
  return n;
}

void FXJetClass::MakeRing() {
  ring_ = new SwapManagerClass("jet");
  std::vector<JetVertex> quads(size_t(kRibbonQuads) * 4);
  for (int32_t q = 0; q < kRibbonQuads; ++q)
    for (int c = 0; c < 4; ++c)
      quads[size_t(q) * 4 + size_t(c)] = {kCorners[c][0], kCorners[c][1], 0, kTemplateColour, kTexCoords[c][0],
                                          kTexCoords[c][1]};
  for (int i = 0; i < kRingSize; ++i) {
    auto* ro = new TRenderObject();
    ro->CreateWithGeometry(D3DPOOL_DEFAULT, RS_ZENABLE_ON | RS_LIGHTING_OFF | RS_ZWRITE_OFF | RS_CLIPPING_ON, 0,
                           RO_INDEXEDQUADLIST, 0, kRibbonQuads, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY);
    ro->SetName("");
    if (ROMaterialClass* group = ro->GetMaterial(0)) {
      group->SetTechnique(kRibbonTechnique);
      group->SetTwoSided();
      group->SetStageTexture(0, GetTexture());
      if (IIndexBuffer* ib = group->GetIB()) {
        void* data = nullptr;
        if (SUCCEEDED(ib->Lock(data, 0, 0, 0)) && data) {
          // The index pattern is the same for any ribbon, so it is written once here; drawing
          // rewrites only vertices. 300 quads need 1200 vertices and 1800 indices.
          for (UINT q = 0; q < UINT(kRibbonQuads); ++q)
            for (UINT k = 0; k < 6; ++k) ib->SetIndex(data, q * 6 + k, q * 4 + kQuadIndices[k]);
          ib->Unlock();
          ib->CalcMinMax();
        }
      }
      // An object taken from the ring draws nothing until RenderSelf has filled it.
      group->SetPrimitiveCount(0);
    }
    void* data = nullptr;
    if (SUCCEEDED(ro->LockVB(data, 0, UINT(kRibbonQuads) * 4, 0)) && data) {
      std::memcpy(data, quads.data(), quads.size() * sizeof(JetVertex));
      ro->UnlockVB();
    }
    ring_->Add(ro);
  }
}

void FXJetClass::RenderSelf() {
  if (_Is(BRU_JETFINISH)) {
    if (points_.size() < 2 && !source_) {
      Kill();
      return;
    }
    // With emission off and a step of 0, this call lays no points; it recolours the ribbon and
    // follows the source's place if there still is one.
    ClearFlags(BRU_JETEMIT);
    UpdateAlongPath(0);
  }
  if (points_.size() < 2) return;
  // The ribbon buffers are made on the first drawing; without a device nothing draws.
  if (!d3dd) return;
  if (!ring_) MakeRing();
  if (!ring_) {
    EngineError("FXJetClass.RenderSelf: FXJetROSwap=nil", "mhl");
    return;
  }
  TEngineObject* next = nullptr;
  ring_->GetNextObj(next);
  auto* ro = static_cast<TRenderObject*>(next);
  if (!ro) return;
  ROMaterialClass* group = ro->GetMaterial(0);
  if (!group) return;
  // Set on each drawing because the ring outlives one life of a pooled jet, and the texture may
  // differ from the one it was made with.
  group->SetStageTexture(0, GetTexture());
  group->SetPrimitiveCount(0);
  D3DMATRIX view{}, world{}, projection{};
  // The three device transforms are saved here and put back at the end. Any return added in
  // between would leave later drawing with this jet's matrices.
  d3dd->GetTransform(D3DTS_VIEW, &view);
  d3dd->GetTransform(D3DTS_WORLD, &world);
  d3dd->GetTransform(D3DTS_PROJECTION, &projection);
  D3DMATRIX identity;
  D3DXMatrixIdentity(&identity);
  // The vertices will already contain the world and camera transforms, so the device must not
  // apply them again.
  d3dd->SetTransform(D3DTS_WORLD, &identity);
  d3dd->SetTransform(D3DTS_VIEW, &identity);
  D3DMATRIX camera;
  if (!GetViewMatrix(camera)) camera = view;
  const D3DMATRIX w = Multiply(GetWorldMatrix(), camera);
  D3DMATRIX p0 = projection;
  // Removes the offsets and the perspective term, leaving the projection's scaling; the
  // perspective divide is left to the device.
  p0._41 = p0._42 = p0._43 = p0._34 = 0;
  const D3DMATRIX r = Multiply(w, p0);
  D3DMATRIX flat = projection;
  // The x and y scaling is already in the vertices through p0, so it is taken out of the
  // projection here or it would apply twice.
  flat._11 = flat._22 = 1.0f;
  d3dd->SetTransform(D3DTS_PROJECTION, &flat);
  if (!particleTemplate_) {
    BuildSegments(r);
    std::vector<JetVertex> vertices(size_t(kRibbonQuads) * 4);
    const int32_t quads = FillRibbon(segments_, kRibbonQuads, vertices.data());
    segments_.clear();
    if (quads > 0) {
      void* data = nullptr;
      // The discard flag lets the driver hand out fresh memory instead of waiting for the buffer.
      // The old contents are lost, so all the vertices to be drawn are written.
      if (SUCCEEDED(ro->LockVB(data, 0, UINT(quads) * 4, D3DLOCK_DISCARD)) && data) {
        std::memcpy(data, vertices.data(), size_t(quads) * 4 * sizeof(JetVertex));
        ro->UnlockVB();
        // Two triangles a quad, set only after the copy: if the lock fails the count stays 0 and
        // stale vertices are not drawn. A full ribbon of 50 points gives at most 49 quads, so 98
        // triangles.
        group->SetPrimitiveCount(quads * 2);
      }
    }
    SetRenderStates();
    if (group->GetPrimitiveCount() > 0 && _Is(BRU_VISIBLE)) ro->Draw();
    group->SetPrimitiveCount(0);
  }
  d3dd->SetTransform(D3DTS_VIEW, &view);
  d3dd->SetTransform(D3DTS_WORLD, &world);
  d3dd->SetTransform(D3DTS_PROJECTION, &projection);
}

void RegisterJetFXTypes() {
  // Templates come from the same pool as their copies, but without a parent.
  RegisterFXType("nozzlejet", [] { return BRUMan().CreateJet(nullptr); });
}
