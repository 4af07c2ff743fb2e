/*
 * Each unpaused tick fills a line buffer with the dust streaks in world coordinates. Init sizes
 * the cells and scatters their points; after that a tick moves the current camera state to the
 * previous one, derives the streak length from the two positions, gives the cells their places and
 * rewrites the vertices. RenderSelf only draws what the last update left. UpdateCamera has to run
 * before UpdateCells, which reads both camera states.
 */
#include "scene/DustClass.h"

#include <algorithm>
#include <cmath>

#include "core/Conversions.h"
#include "core/EngineError.h"
#include "core/EngineMath.h"
#include "core/LuaMachine.h"
#include "physics/CameraClass.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/RE_BufferParams.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_DeviceStates.h"
#include "render/RE_ObjManagers.h"
#include "render/RE_RenderObject.h"
#include "scene/BRUTickMan.h"
#include "scene/EnvironmentClass.h"

namespace {

// The wanted cells round the camera's cell, in matching order.
constexpr int32_t kCellOffsets[8][3] = {{0, 0, 0},  {-1, 0, 0},  {0, 0, -1},  {-1, 0, -1},
                                        {0, -1, 0}, {-1, -1, 0}, {0, -1, -1}, {-1, -1, -1}};

float Distance(const D3DVECTOR& a, const D3DVECTOR& b) {
  return VectorLength({a.x - b.x, a.y - b.y, a.z - b.z});
}

// Halves go away from zero: 1.4 gives 1, 0.5 gives 1, -0.5 gives -1.
int32_t Nearest(float v) { return int32_t(std::lround(v)); }

D3DMATRIX Identity() {
  D3DMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

}  // namespace

void DustClass::Init(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Init(parent);
  SetFlags(BRU_DUST | BRU_BLENDED);
  SetName("dust");
  SetStrID("dust");
  // The assignment also empties each cell's points, so it must come before Setup, which fills
  // them. The default coordinates 65535 match no cell near the origin, so a first update there
  // places all eight.
  for (Cell& cell : cells_) cell = Cell{};
  baseColor_ = streakColor_ = 0xFF302020u;
  dustLen_ = 15;
  cameraPos_ = prevCameraPos_ = cameraTarget_ = prevCameraTarget_ = {0, 0, 0};
  decayConstant_ = 4000;
  cameraMatrix_ = prevCameraMatrix_ = Identity();
  lengthDecay_ = 1500;
  environment_ = nullptr;
  Setup(5000, 250.0f, 25.0f);
  void* slot = nullptr;
  if (BRUTickMan) BRUTickMan->AddObject(this, slot);
}

// With 5000, 250 and 25 each of the eight cells gets 625 points, the visible shell has a half
// width of 112.5, and a cell is 500 wide, the diameter of the outer sphere.
void DustClass::Setup(int32_t count, float outer, float inner) {
  pointCount_ = count;
  perCell_ = Nearest(float(count) / 8.0f);
  outer_ = outer;
  inner_ = inner;
  halfWidth_ = (outer - inner) / 2;
  cellSize_ = 2 * outer;
  if (lines_) lines_->Free();
  lines_ = nullptr;
  // Without a device (tools, tests) the dust keeps its cells and counts its streaks only.
  if (d3dd) lines_ = new TRenderObject;
  if (lines_) {
  lines_->SetName("lines");
  lines_->CreateWithGeometry(D3DPOOL_DEFAULT, RS_ZENABLE_OFF | RS_LIGHTING_OFF | RS_ZWRITE_OFF | RS_CLIPPING_ON, 0,
                             RO_LINELIST, 0, count, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY);
  if (ROMaterialClass* m = lines_->GetMaterial(0)) {
    m->SetTechnique(51);
    // Nothing is drawn until UpdateCells has written vertices and set the real count.
    m->SetPrimitiveCount(0);
  }
  if (IRenderStatesInterface* states = lines_->GetRenderStates())
    states->AddBeginState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
  AddRenderObject(lines_);
  }
  const int32_t side = int32_t(cellSize_);
  for (Cell& cell : cells_) {
    // Points are relative to the cell's corner and stay fixed; UpdateCells adds the corner of
    // wherever the cell stands.
    cell.points.resize(size_t(perCell_));
    for (D3DVECTOR& p : cell.points) {
      p.x = float(MathRandomWhole(side));
      p.y = float(MathRandomWhole(side));
      p.z = float(MathRandomWhole(side));
    }
  }
}

void DustClass::DustLoadFromLua(const std::string& meshEntry) {
  const std::string table = "mesh[" + LuaQuote(meshEntry) + "].DustParticles";
  const std::string count = script_GetVar("length(" + table + ")");
  if (count == "0") {
    EngineError("DustClass.DustLoadFromLua: " + table + ", DustParticles must be declared", "mhl");
    return;
  }
  // No table at all: every key keeps its value (read without a Lua error for each).
  if (count.empty()) return;
  const std::string where = "DustClass.DustLoadFromLua: " + GetName() + ", ";
  // A missing key leaves the field at the value it had.
  auto readFloat = [&](const char* key, float& field) {
    const std::string text = script_GetVar(table + "." + key);
    if (!text.empty()) field = float(tesks2f(text, where + key));
  };
  readFloat("DustLen", dustLen_);
  const std::string colour = script_GetVar(table + ".BaseColor");
  // The $ is added here, so the table's text must come without it. The top byte scales every fade:
  // a colour whose top byte is 0 gives black streaks.
  if (!colour.empty()) baseColor_ = D3DCOLOR(tesks2i("$" + colour, where + "BaseColor"));
  readFloat("DecayConstant", decayConstant_);
  readFloat("LenghDecayConstant", lengthDecay_);
}

void DustClass::LinkEnvironment(TEnvironmentClass* environment) {
  environment_ = environment;
  if (environment) Link(environment);
}

void DustClass::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  if (code == EM_SENDER_IS_NO_LONGER_EXISTS && environment_ && SameEngineObject(sender, environment_)) {
    // Cleared before Kill, so that Free does not unlink from an environment that is gone.
    environment_ = nullptr;
    Kill();
  }
  TBaseRenderUnit::Message(sender, code, param);
}

void DustClass::Tick(float dt) {
  // The viewport's camera: the game camera wherever a viewport has none of its own.
  TickWithCamera(dt, GetCamera());
}

void DustClass::SetDustMode(bool on) {
  if (on == dustOn_) return;
  dustOn_ = on;
  // Off: nothing to draw. On again: the first tick takes the camera afresh.
  primitives_ = litStreaks_ = 0;
  streakLength_ = 0;
  if (ROMaterialClass* m = lines_ ? lines_->GetMaterial(0) : nullptr) m->SetPrimitiveCount(0);
  // While the dust is off no tick reaches UpdateCamera and the stored camera goes stale; the flag
  // makes the next tick that has a camera overwrite both states.
  resumed_ = on;
}

void DustClass::TickWithCamera(float dt, const CameraClass* camera) {
  if (!camera || !dustOn_) return;
  UpdateCamera(*camera);
  // After a long frame, or when the dust comes back on, both states are the same: no
  // streaks from a jump.
  if (dt > 100 || resumed_) UpdateCamera(*camera);
  resumed_ = false;
  // The camera's speed times dustLen_: 10 units in 20 ms with a dustLen_ of 15 give 7.5. A zero dt
  // keeps the last length.
  if (dt != 0) streakLength_ = Distance(cameraPos_, prevCameraPos_) / dt * dustLen_;
  // The camera states have already advanced, so the first update after a pause compares two
  // neighbouring ticks and not the whole pause.
  if (RenderPause && RenderPause->IsPaused()) return;
  UpdateCells();
}

void DustClass::UpdateCamera(const CameraClass& camera) {
  prevCameraPos_ = cameraPos_;
  prevCameraTarget_ = cameraTarget_;
  prevCameraMatrix_ = cameraMatrix_;
  camera.GetPos(cameraPos_);
  camera.GetTarget(cameraTarget_);
  camera.GetWorldMatrix(cameraMatrix_);
  // Rounding to the nearest cell corner keeps that corner within half a cell, the outer radius, of
  // the camera. The block reaches a full cell to both sides of it, so it holds the whole outer
  // sphere: at x = 300 the corner is 1 and the block spans 0 to 1000.
  cameraCell_[0] = Nearest(cameraPos_.x / cellSize_);
  cameraCell_[1] = Nearest(cameraPos_.y / cellSize_);
  cameraCell_[2] = Nearest(cameraPos_.z / cellSize_);
}

float DustClass::Fade(float d, float L) const {
  const float m = d - inner_, h = halfWidth_;
  // Rises from 0 at the inner radius to 1 midway and falls back to 0 at the outer one: with radii
  // 25 and 250, a distance of 25 gives 0, 137.5 gives 1 and 250 gives 0. Points therefore do not
  // pop in or out at the limits.
  float f = m <= h ? m / h : (2 * h - m) / h;
  // Long streaks dim by the square: with lengthDecay_ 1500, L = 750 leaves a quarter, and from
  // 1500 on nothing is left.
  const float decay = std::max(0.0f, 1.0f - L / lengthDecay_);
  f *= float((baseColor_ >> 24) & 0xFF) / 255.0f * decay * decay;
  return f;
}

void DustClass::UpdateCells() {
  struct Wanted {
    int32_t x, y, z;
    bool taken;
  } wanted[8];
  for (int i = 0; i < 8; ++i)
    wanted[i] = {cameraCell_[0] + kCellOffsets[i][0], cameraCell_[1] + kCellOffsets[i][1],
                 cameraCell_[2] + kCellOffsets[i][2], false};
  for (Cell& cell : cells_) cell.taken = false;
  // Cells that are still wanted are matched before any is reassigned; otherwise one in view could
  // be moved and its points would jump.
  for (Cell& cell : cells_)
    for (Wanted& w : wanted)
      if (!w.taken && w.x == cell.x && w.y == cell.y && w.z == cell.z) {
        w.taken = cell.taken = true;
        break;
      }
  // The places left over go to the free cells. When the camera's x cell goes from 1 to 2, the four
  // cells at x = 1 stay and the four at x = 0 move to x = 2.
  for (Wanted& w : wanted) {
    if (w.taken) continue;
    for (Cell& cell : cells_)
      if (!cell.taken) {
        cell.x = w.x;
        cell.y = w.y;
        cell.z = w.z;
        w.taken = cell.taken = true;
        break;
      }
  }
  void* data = nullptr;
  // Discarding drops the old contents, so every streak is written again. After a failed lock, or
  // without a device, the loop below still counts.
  if (lines_ && FAILED(lines_->LockVB(data, 0, 0, D3DLOCK_DISCARD))) data = nullptr;
  auto* v = static_cast<VertexPosColorTex2*>(data);
  // Four vertices a point; the buffer holds two a point, and writing stops at its end.
  const size_t capacity = size_t(pointCount_) * 2;
  size_t written = 0;
  litStreaks_ = 0;
  D3DMATRIX inversePrev, through;
  if (!D3DXMatrixInverse(&inversePrev, nullptr, &prevCameraMatrix_)) D3DXMatrixIdentity(&inversePrev);
  // Takes a point into the previous camera's space and out through the current one, which gives
  // the place it would have had if it moved with the camera.
  D3DXMatrixMultiply(&through, &inversePrev, &cameraMatrix_);
  for (const Cell& cell : cells_) {
    const D3DVECTOR origin{float(cell.x) * cellSize_, float(cell.y) * cellSize_, float(cell.z) * cellSize_};
    for (const D3DVECTOR& point : cell.points) {
      // Leaves only this cell, but the later cells stop at their first point for the same reason.
      if (written + 4 > capacity) break;
      const D3DVECTOR p{point.x + origin.x, point.y + origin.y, point.z + origin.z};
      const float d = Distance(p, cameraPos_);
      if (d < inner_ || d > outer_) continue;
      D3DVECTOR q;
      D3DXVec3TransformCoord(&q, &p, &through);
      D3DVECTOR e{p.x - q.x, p.y - q.y, p.z - q.z};
      // L includes the camera's turning and serves only the fade; the drawn length comes from
      // streakLength_. A camera that turns on the spot dims the dust without stretching it.
      const float L = 2 * VectorLength(e);
      VecNormalize(e);
      e = {e.x * streakLength_, e.y * streakLength_, e.z * streakLength_};
      const float f = Fade(d, L);
      auto channel = [&](int shift) {
        // A base channel of 0x20 (32) at a fade of 0.25 becomes 8.
        const long c = std::lround(float((baseColor_ >> shift) & 0xFF) * f);
        return D3DCOLOR(std::clamp<long>(c, 0, 255)) << shift;
      };
      streakColor_ = 0xFF000000u | channel(16) | channel(8) | channel(0);
      if (v) {
        // Two lines meet at the point, where the colour is full, and run out to black ends on
        // either side.
        v[written] = {p.x - e.x, p.y - e.y, p.z - e.z, 0, 0, 0, 0, 0};
        v[written + 1] = {p.x, p.y, p.z, streakColor_, 0, 0, 0, 0};
        v[written + 2] = {p.x + e.x, p.y + e.y, p.z + e.z, 0, 0, 0, 0, 0};
        v[written + 3] = {p.x, p.y, p.z, streakColor_, 0, 0, 0, 0};
      }
      written += 4;
      if (f > 0) ++litStreaks_;
    }
  }
  if (v) lines_->UnlockVB();
  // Two vertices make a line, so each streak counts as two primitives.
  primitives_ = int32_t(written / 2);
  if (ROMaterialClass* m = lines_ ? lines_->GetMaterial(0) : nullptr) m->SetPrimitiveCount(primitives_);
}

int32_t DustClass::PrimitiveCount() const { return primitives_; }

void DustClass::RenderSelf() {
  const D3DMATRIX identity = Identity();
  // The vertices are already in world coordinates.
  if (d3dd) d3dd->SetTransform(D3DTS_WORLD, &identity);
  SetRenderStates();
  if (!_Is(BRU_VISIBLE) || !dustOn_) return;
  if (const auto* objects = RenderObjects())
    for (TRenderObject* ro : *objects)
      if (ro) ro->Draw();
}

void DustClass::Free() {
  if (lines_) lines_->Free();
  lines_ = nullptr;
  if (environment_) {
    Unlink(environment_);
    environment_ = nullptr;
  }
  TBaseRenderUnit::Free();
}
