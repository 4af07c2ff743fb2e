/*
 * Runs a gate on one clock: Tick moves time_ through opening, a repeating hold and closing, and
 * derives the progress and the frame from it. LoadFromLua loads the model first, because the times
 * it reads are percents of the track length found there, and CreateCopy hands the loaded times and
 * plane on to copies. SetFromDescStruct then places the gate and turns its plane. RenderSelf sets
 * up the device clip plane from that plane, and RestoreRenderStates has to follow it, or later
 * draws would be cut as well.
 */
#include "scene/FXPortal.h"

#include <bit>
#include <cmath>

#include "core/Conversions.h"
#include "core/EngineError.h"
#include "core/LuaAdapter.h"
#include "core/LuaMachine.h"
#include "platform/d3dx/d3dxmath.h"
#include "platform/win/paths.h"
#include "render/CM_Tree.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_DeviceStates.h"
#include "render/RE_RenderObject.h"
#include "scene/FXBase.h"
#include "scene/EngineClass.h"
#include "scene/MultiroleBRU.h"

namespace {

constexpr float kFramesPerSecond = 30.0f;
// Build flags of the portal's glowing parts.
constexpr uint64_t kPortalPartBuildFlags = 120;

std::string FxKey(const std::string& id, const char* key) { return "fx[" + LuaQuote(id) + "]." + key; }

// A number of the entry; an empty or malformed text reads as 0.
float PlainFloat(const std::string& text) {
  const auto value = TryTextToFloat(text);
  return value ? float(*value) : 0.0f;
}

// A key of an entry of the Lua "mesh" table; empty when the table or entry is missing.
std::string MeshEntryText(const std::string& entry, const char* key) {
  const std::string quoted = LuaQuote(entry);
  // Indexing a nil value is an error in Lua, so the outer table is tested before its entry, and
  // both before the key is read.
  if (script_GetVar("type(mesh)") != "table" || script_GetVar("type(mesh[" + quoted + "])") != "table") return {};
  return script_GetVar("mesh[" + quoted + "]." + key);
}

}  // namespace

void FXPortalClass::Init(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Init(parent);
  SetName("FX Portal");
  SetFlags(BRU_PORTAL);
  SetFlags2(BRU2_ROTATEALL | BRU2_DETACHCHILDREN);
  // The clip plane bit is independent of the phase bits: Tick changes phases without touching it.
  state_ = PORTAL_OPENING | PORTAL_CLIPPLANE;
  SetSortKey(10.0f);
  planePoint_ = {0, 0, 0};
  planeNormal_ = {0, 1, 0};
  progress_ = 0;
  frame_ = 0;
  time_ = 0;
  openTime_ = holdTime_ = endTime_ = 0;
  keyCount_ = 0;
  for (float& c : clipPlane_) c = 0;
}

bool FXPortalClass::IsHiddenInPass(int32_t) {
  if (!TEngine || !TEngine->HasEnvironment()) return true;
  return _Is(BRU_KILLED);
}

// LoadFromMesh must come first: it sets endTime_ and default times, which the two percents here
// replace. With a track of 5 seconds, t1 = 20 and t2 = 80 give an opening until 1 second and a
// hold until 4. A missing percent reads as 0 and does not keep the default.
void FXPortalClass::LoadFromLua(const std::string& id) {
  LoadFromMesh(script_GetVar(FxKey(id, "mesh")), id);
  const float t1 = PlainFloat(script_GetVar(FxKey(id, "t1")));
  const float t2 = PlainFloat(script_GetVar(FxKey(id, "t2")));
  openTime_ = t1 * endTime_ * 0.01f;
  holdTime_ = t2 * endTime_ * 0.01f;
}

void FXPortalClass::LoadFromMesh(const std::string& meshName, const std::string& unitName) {
  SetName(unitName);
  const std::string name = MeshEntryText(meshName, "name");
  if (name.empty()) {
    // A portal without its model shows nothing; the data is told of it.
    FXLog("FXPortalClass.LoadFromMesh: " + unitName + ": no mesh entry \"" + meshName + "\"");
    return;
  }
  // The folder is read from the entry called by the model's name, not from the entry meshName that
  // led to it.
  const std::string stem = MeshEntryText(name, "path") + "/" + name;
  // Parts are render objects, which need the device; without one (a tool, a headless
  // start) there is nothing they could draw, and nothing is built.
  if (!d3dd) return;
  CMTreeClass* model = CMTreeManager.GetCMTree(stem + ".cm");
  if (!model) return;
  AddHelpersFromCM(model);
  // The helpers' world places, with the portal where its model puts it.
  SmartTransform(nullptr);
  D3DVECTOR p1{}, p2{};
  GetWHelper("point01", p1);
  GetWHelper("point02", p2);
  planePoint_ = p1;
  D3DVECTOR n{p2.x - p1.x, p2.y - p1.y, p2.z - p1.z};
  const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  // Helpers that coincide give no direction, so the plane falls back to the Y axis instead of
  // dividing by zero.
  planeNormal_ = len > 0 ? D3DVECTOR{n.x / len, n.y / len, n.z / len} : D3DVECTOR{0, 1, 0};
  CMTreeClass* animation = plat::FileExists(stem + ".cma") ? CMTreeManager.GetCMTree(stem + ".cma") : nullptr;
  if (!animation) animation = model;
  // The trees stay the cache's: other portals draw from the same model.
  SetFlags2(BRU2_SHAREDTREE);
  SetModelTree(animation);
  AttachKeyAnimation(animation, "base");
  AddLampsFromCM(model);
  MultiroleBRUClass* last = nullptr;
  // Part names must run without a gap: a model with fx1, fx2 and fx4 gets two parts, as the search
  // ends at the missing fx3.
  for (int32_t k = 1; k <= kMaxPortalParts; ++k) {
    const std::string objectName = "fx" + std::to_string(k);
    const CMObjectRecord* object = nullptr;
    if (!model->GetObjectByName(objectName, object) || !object) break;
    MultiroleBRUClass* part = CreateSubObject(this, objectName, model, kPortalPartBuildFlags);
    part->ClearFlags(BRU_OPAQUE);
    part->SetFlags(BRU_BLENDED);
    part->SetFlags2(BRU2_NOCLIPPLANES);
    part->AttachKeyAnimation(animation, objectName);
    if (const auto* ros = part->RenderObjects())
      if (!ros->empty() && ros->front())
        if (ROMaterialClass* group = ros->front()->GetMaterial(0)) group->SetTechnique(60);
    part->SetVisible(true);
    AddChild(part);
    last = part;
  }
  if (last) last->SetAmbient(model->GetSceneColor());
  if (!animation->Animations().empty()) {
    if (!animation->SceneInfo()) {
      EngineError("CMAData.PAnimationRoot=nil", "mhl");
      return;
    }
    const CMAnimationRecord& first = animation->Animations().front();
    // The record keeps its first and last frame as raw float bits, hence the bit casts. Frames 0
    // to 150 give (150 - 0) / 30 = 5 seconds.
    endTime_ = (std::bit_cast<float>(first.values[1]) - std::bit_cast<float>(first.values[0])) / kFramesPerSecond;
    keyCount_ = first.keyCount;
  }
  openTime_ = 0.3f * endTime_;
  holdTime_ = 0.7f * endTime_;
}

// With times of 1.5, 3.5 and 5 seconds, the gate opens until 1.5, repeats 1.5 to 3.5, and after a
// close request runs on from 3.5 to 5. The tests stand in phase order and are not exclusive, so
// one long step can pass through several phases in a single call.
void FXPortalClass::Tick(float dtMs) {
  if (!TestState(PORTAL_OPENING | PORTAL_HOLDING | PORTAL_CLOSING)) return;
  time_ += dtMs * 0.001f;
  if (time_ >= openTime_ && TestState(PORTAL_OPENING)) {
    ClearState(PORTAL_OPENING);
    SetState(PORTAL_HOLDING);
  }
  if (time_ >= holdTime_ && TestState(PORTAL_HOLDING)) {
    // A close request is looked at only when the hold reaches its end, so the track runs on into
    // the closing part without a jump.
    if (TestState(PORTAL_CLOSEREQUESTED)) {
      ClearState(PORTAL_HOLDING);
      SetState(PORTAL_CLOSING);
    } else {
      // The hold repeats until scripts ask the portal to close.
      time_ = openTime_;
    }
  }
  if (time_ >= endTime_ && TestState(PORTAL_CLOSING)) {
    SetState(PORTAL_CLOSED);
    ClearState(PORTAL_OPENING | PORTAL_HOLDING | PORTAL_CLOSING);
    // What passed through goes back where it came from before the portal goes.
    ReturnChildren();
    Kill();
    time_ = endTime_;
  }
  if (time_ > endTime_) time_ = endTime_;
  // A portal without a track stands at its start.
  progress_ = endTime_ > 0 ? time_ / endTime_ : 0.0f;
  // Progress 1 has to land on the last key, so it is scaled by one less than the count: 151 keys
  // at progress 0.5 give frame 75. Without keys the frame is 0.
  const float frame = float(keyCount_ > 0 ? keyCount_ - 1 : 0) * progress_;
  frame_ = std::isfinite(frame) ? int32_t(std::nearbyint(frame)) : 0;
}

void FXPortalClass::RenderSelf() {
  SetRenderStates();
  D3DVECTOR p;
  D3DXVec3TransformCoord(&p, &planePoint_, &GetWorldMatrix());
  const D3DVECTOR& n = planeNormal_;
  clipPlane_[0] = n.x;
  clipPlane_[1] = n.y;
  clipPlane_[2] = n.z;
  // The fourth number makes the plane pass through p. With normal (0, 1, 0) and p at height 5 it
  // is -5, and Direct3D keeps points where y - 5 is not negative. The normal is used as stored,
  // without the world matrix.
  clipPlane_[3] = -(n.x * p.x + n.y * p.y + n.z * p.z);
  if (d3dd) {
    d3dd->SetClipPlane(0, clipPlane_);
    if (TestState(PORTAL_CLIPPLANE)) RE_SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
  }
  const auto* children = Children();
  if (!children) return;
  const D3DMATRIX& own = GetLocalMatrix();
  // A child's turn is multiplied by the gate's matrix while its position is kept: the translation
  // is taken out of the child's matrix and put into the copy of the gate's, so the gate's rotation
  // cannot swing the child around. Ships keep their own matrix.
  for (TBaseRenderUnit* child : *children) {
    if (!child || child->_Is(BRU_SHIP)) continue;
    D3DMATRIX turn = child->GetLocalMatrix();
    const D3DVECTOR at{turn._41, turn._42, turn._43};
    turn._41 = turn._42 = turn._43 = 0;
    D3DMATRIX placed = own;
    placed._41 = at.x;
    placed._42 = at.y;
    placed._43 = at.z;
    D3DMATRIX m;
    D3DXMatrixMultiply(&m, &turn, &placed);
    child->SetLocalMatrix(m);
  }
}

void FXPortalClass::RestoreRenderStates() { RE_SetRenderState(D3DRS_CLIPPLANEENABLE, 0); }

void FXPortalClass::SetFromDescStruct(const void* raw) {
  const auto* record = static_cast<const FXDescrStruct*>(raw);
  if (!record) return;
  SetLocalMatrix(record->PortalMatrix);
  SetPosition(record->PortalPosition);
  // The plane faces against the second row of the record's matrix, its Y axis. A row of zero
  // length leaves the earlier normal in place.
  D3DVECTOR n{-record->PortalMatrix._21, -record->PortalMatrix._22, -record->PortalMatrix._23};
  const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  if (len > 0) planeNormal_ = {n.x / len, n.y / len, n.z / len};
}

// The clock restarts at 0 but the phase bits are copied, so the source should still be in its
// opening phase, as a template that was never ticked is.
TBaseRenderUnit* FXPortalClass::CreateCopy(BRUClass cls, TBaseRenderUnit* parent) {
  TBaseRenderUnit* made = TBaseRenderUnit::CreateCopy(cls, parent);
  if (auto* copy = dynamic_cast<FXPortalClass*>(made)) {
    copy->progress_ = progress_;
    copy->frame_ = frame_;
    copy->state_ = state_;
    for (int i = 0; i < 4; ++i) copy->clipPlane_[i] = clipPlane_[i];
    copy->openTime_ = openTime_;
    copy->holdTime_ = holdTime_;
    copy->endTime_ = endTime_;
    copy->keyCount_ = keyCount_;
    copy->planePoint_ = planePoint_;
    copy->planeNormal_ = planeNormal_;
    copy->time_ = 0;
  }
  return made;
}

void RegisterPortalFXTypes() {
  RegisterFXType("portal", [] { return TBaseRenderUnit::CreateOfClass<FXPortalClass>(nullptr); });
}
