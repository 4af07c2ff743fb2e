/*
 * Shows model parts as an effect that follows a unit for a limited time. CreateFromLua builds the
 * parts as child units of the template, and SetFromDescStruct ties an effect to its unit through a
 * position object held in source_. Tick counts the life down and calls the virtual UpdatePosition,
 * where the plain and the directed kind differ: one takes over the place of its source, the other
 * also turns towards the player's ship. That ship comes from a function set from outside, so it
 * has to be connected before a directed mesh is started.
 */
#include "scene/FXMesh.h"

#include <cmath>

#include "core/Conversions.h"
#include "core/EngineError.h"
#include "core/EngineMath.h"
#include "core/LuaAdapter.h"
#include "core/LuaMachine.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/CM_Tree.h"
#include "render/RE_ObjManagers.h"
#include "scene/DynamicPosition.h"
#include "scene/EngineClass.h"
#include "scene/MultiroleBRU.h"

namespace {

// Sub-objects one mesh effect builds at most: the list comes from data.
constexpr int kMaxSubObjects = 64;

std::string FxKey(const std::string& id, const char* key) { return "fx[" + LuaQuote(id) + "]." + key; }

PlayerShipUnitSource g_playerShip = nullptr;

}  // namespace

// Only the function is stored, and it is asked anew at each call of PlayerShipUnit, so a change of
// ship needs no second call here. A null source is allowed and gives a null unit.
void SetPlayerShipUnitSource(PlayerShipUnitSource source) { g_playerShip = source; }
TBaseRenderUnit* PlayerShipUnit() { return g_playerShip ? g_playerShip() : nullptr; }

// ---------------------------------------------------------------- mesh

void FXMeshClass::Init(TBaseRenderUnit* parent) {
  FXBaseClass::Init(parent);
  D3DXMatrixIdentity(&matrix_);
  // Life stays 0 until CreateFromLua or CreateCopy sets it; an unpaused tick before that would
  // kill the effect.
  lifeTime_ = lifeLeft_ = 0;
  source_ = nullptr;
}

void FXMeshClass::Free() {
  source_ = nullptr;
  FXBaseClass::Free();
}

void FXMeshClass::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  // An effect whose source object has ended has nothing left to follow, so it is killed. The
  // pointer is cleared first, which makes UpdatePosition return at once if a tick still comes.
  if (code == EM_SENDER_IS_NO_LONGER_EXISTS && source_ && SameEngineObject(sender, source_)) {
    source_ = nullptr;
    Kill();
  }
  FXBaseClass::Message(sender, code, param);
}

void FXMeshClass::CreateFromLua(const std::string& id) {
  FXBaseClass::CreateFromLua(id);
  lifeTime_ = lifeLeft_ =
      float(tesks2f(script_GetVar(FxKey(id, "LifeTime")), "FXMeshClass.CreateFromLua: " + GetName() + ": LifeTime"));
  const std::string meshName = script_GetVar(FxKey(id, "meshname"));
  if (meshName.empty()) {
    // Without a mesh name the effect is reported and left without parts, but its life is already
    // set.
    EngineError("fx[\"" + id + "\"].meshname = \"\"", "mhl");
    return;
  }
  LuaAdapterClass& adapter = LuaAdapter();
  // The entry is looked up afresh: one found by an earlier load may have been deleted and
  // made again since (the adapter would keep its old identifier for the same name).
  adapter.SetMesh("");
  adapter.SetMesh(meshName);
  std::string path, name;
  adapter.GetMeshPath(0, path);
  adapter.GetMeshName(0, name);
  // An entry that is not there leaves the effect without parts; it still loads.
  if (name.empty()) {
    FXLog("FXMeshClass.CreateFromLua: " + GetName() + ": no mesh entry \"" + meshName + "\" (key meshname)");
    return;
  }
  CMTreeClass* tree = CMTreeManager.GetCMTree(path + "/" + name);
  if (!tree) return;  // the loader has reported it
  int index = 0;
  std::string object;
  adapter.FirstSubObject(index);
  // The count is tested before NextSubObject is called, so after 64 steps the list is not read
  // further. Names for which no unit could be built use up a step as well.
  for (int n = 0; n < kMaxSubObjects && adapter.NextSubObject(index, object); ++n) {
    MultiroleBRUClass* unit = CreateSubObject(this, object, tree, 184);
    if (!unit) continue;
    AddChild(unit);
    unit->SetVisible(true);
  }
}

TBaseRenderUnit* FXMeshClass::CreateCopy(BRUClass cls, TBaseRenderUnit* parent) {
  TBaseRenderUnit* made = FXBaseClass::CreateCopy(cls, parent);
  // The source is not copied: a position object belongs to the effect it was created for, and the
  // copy gets its own in SetFromDescStruct.
  if (auto* copy = dynamic_cast<FXMeshClass*>(made)) {
    copy->matrix_ = matrix_;
    copy->lifeTime_ = lifeTime_;
    copy->lifeLeft_ = lifeLeft_;
  }
  return made;
}

void FXMeshClass::SpawnOwnSounds() {
  FXDescrStruct record;
  // The sounds are carried by the source, so source_ must be set before this is called.
  record.SoundCarrier = source_;
  if (TEngine) SpawnSounds(TEngine, &record);
}

void FXMeshClass::SetFromDescStruct(const void* data) {
  const auto* record = static_cast<const FXDescrStruct*>(data);
  // A record without a target unit leaves the effect where it is, with no source and no sounds.
  if (!record || !record->MeshTargetBRU) return;
  source_ = DynamicPositionClass::Create(this, record->MeshTargetHelper, record->MeshTargetBRU);
  UpdatePosition();
  SpawnOwnSounds();
}

void FXMeshClass::UpdatePosition() {
  if (!source_) return;
  D3DVECTOR p;
  source_->GetPosition(p);
  // Directly under the engine root the effect takes the source's whole matrix, rotation included.
  // Under another parent it takes only the position, keeps its own rotation and is transformed by
  // the parent's world matrix.
  if (IsEngineRoot(Parent())) {
    D3DMATRIX m;
    source_->GetMatrix(m);
    SetLocalMatrix(m);
    TBaseRenderUnit::SmartTransform(nullptr);
  } else {
    SetPosition(p);
    TBaseRenderUnit::SmartTransform(Parent() ? &Parent()->GetWorldMatrix() : nullptr);
  }
}

void FXMeshClass::Tick(float dt) {
  // A pause stops only the ageing; the position is still brought up to date below. dt is in
  // milliseconds, so a tick of 20 takes 0.02 seconds off.
  if (!(RenderPause && RenderPause->IsPaused())) {
    lifeLeft_ -= dt * 0.001f;
    if (lifeLeft_ < 0) Kill();
  }
  UpdatePosition();
  FXBaseClass::Tick(dt);
}

void FXMeshClass::RenderSelf() {
  // No geometry is named here: the visible parts are the child units added in CreateFromLua.
  if (CountDownSkip()) SetRenderStates();
}

// ---------------------------------------------------------------- directed mesh

void FXDirectedMeshClass::Init(TBaseRenderUnit* parent) {
  FXMeshClass::Init(parent);
  destination_ = nullptr;
  aimed_ = false;
}

void FXDirectedMeshClass::Free() {
  destination_ = nullptr;
  FXMeshClass::Free();
}

void FXDirectedMeshClass::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  // Losing the destination only ends the aiming, and UpdatePosition then leaves the matrix alone.
  // Losing the source is left to the base method, which kills the effect.
  if ((code == EM_SENDER_IS_NO_LONGER_EXISTS || code == EM_DYNAMIC_TARGET_LOST) && destination_ &&
      SameEngineObject(sender, destination_))
    destination_ = nullptr;
  FXMeshClass::Message(sender, code, param);
}

void FXDirectedMeshClass::SetFromDescStruct(const void* data) {
  const auto* record = static_cast<const FXDescrStruct*>(data);
  if (!record) return;
  if (record->MeshTargetBRU) {
    // The base version is not called, because it would update the position before the destination
    // exists.
    source_ = DynamicPositionClass::Create(this, record->MeshTargetHelper, record->MeshTargetBRU);
    // It aims at the player's ship whatever unit the record names; without a player
    // ship it does not aim.
    if (record->MeshDestBRU)
      if (TBaseRenderUnit* ship = PlayerShipUnit()) destination_ = DynamicPositionClass::Create(this, "", ship);
    UpdatePosition();
    SpawnOwnSounds();
  }
  if (record->MeshAimOnce != 0) {
    // The mesh is aimed while aimed_ is still false; setting the flag first would skip the turn
    // and freeze the old direction.
    UpdatePosition();
    aimed_ = true;
  }
}

void FXDirectedMeshClass::UpdatePosition() {
  if (!IsEngineRoot(Parent())) {
    // Attached to a unit other than the root, the mesh sits at its parent's origin and does not
    // aim.
    SetPosition({0, 0, 0});
    TBaseRenderUnit::SmartTransform(Parent() ? &Parent()->GetWorldMatrix() : nullptr);
    return;
  }
  // Without a source or a destination the mesh keeps the matrix it has.
  if (!source_ || !destination_) return;
  D3DVECTOR d;
  destination_->GetPosition(d);
  D3DMATRIX m;
  source_->GetMatrix(m);
  if (!aimed_) {
    D3DMATRIX inverse;
    // A matrix that cannot be inverted is replaced by identity, so the direction is then taken
    // from the destination's world coordinates.
    if (!D3DXMatrixInverse(&inverse, nullptr, &m)) D3DXMatrixIdentity(&inverse);
    D3DVECTOR local;
    // The destination is brought into the source's space, because the source's matrix is applied
    // on top afterwards. With an unturned source at (10, 0, 0) and a destination at (10, 0, 5),
    // local is (0, 0, 5).
    D3DXVec3TransformCoord(&local, &d, &inverse);
    D3DMATRIX basis;
    D3DXMatrixIdentity(&basis);
    TeskMatrixGetBasisForDirVect(local, {1, 0, 0}, basis);
    SetLocalMatrix(basis);
  }
  // This runs for an aimed mesh too: its turn relative to the source is fixed, but it goes on
  // moving and turning with the source.
  TBaseRenderUnit::SmartTransform(&m);
}

void RegisterMeshFXTypes() {
  RegisterFXType("mesh", [] { return TBaseRenderUnit::CreateOfClass<FXMeshClass>(nullptr); });
  RegisterFXType("directed_mesh", [] { return TBaseRenderUnit::CreateOfClass<FXDirectedMeshClass>(nullptr); });
}
