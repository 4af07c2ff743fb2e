/*
 * Moves one object through space. Each Tick lets either the player flight model or the NPC
 * controller work on the state they share (velocity, rotation, roll, orientation, position and the
 * flight parameters), then rebuilds the world matrix and updates the jets. Tick does not touch the
 * render unit's matrix; UpdateBRUMatrix passes it on. Init binds the unit to its render unit and
 * undoes the binding on failure. Speed commands change a limit, while the actual speed is the
 * length of the velocity vector.
 */
#include "physics/BaseAIUnit.h"

#include <algorithm>
#include <cmath>

#include "core/EngineError.h"
#include "physics/NPCController.h"
#include "physics/NPCPhysicComponent.h"
#include "physics/PhConfig.h"
#include "physics/PhVector.h"
#include "physics/PlayerPhysicComponent.h"
#include "core/PrefetchHint.h"
#include "physics/RollComponent.h"
#include "scene/Nozzles.h"
#include "platform/win/text.h"
#include "scene/BRUInterfaces.h"
#include "scene/BaseRenderUnit.h"
#include "scene/PhysicOps.h"

namespace {

// Positions are kept in doubles because a float near 1,000,000 moves in steps of 0.0625, which
// would swallow the small advance of a single step. Narrow to float only for output, never to
// store a position back.
D3DVECTOR ToFloats(const TDoubleVector3& v) { return {float(v.x), float(v.y), float(v.z)}; }
TDoubleVector3 ToDoubles(const D3DVECTOR& v) { return {v.x, v.y, v.z}; }
double LengthOf(const TDoubleVector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Does not clamp, so callers bring percent into 0..100 first. A pair of 10 and 30 at 25 percent
// gives 15; a pair with min above max simply falls as percent grows.
float Lerp(const TMinMaxPhysicPairs::Pair& pair, float percent) {
  return pair.min + (pair.max - pair.min) * percent / 100.0f;
}

}  // namespace

BaseAIUnitClass::BaseAIUnitClass()
    : velocity_(new TPhVector),
      rotation_(new TPhVector),
      orientation_(MatrixClass::Create()),
      source_(MatrixClass::Create()),
      world_(MatrixClass::Create()) {
  // The parts that depend on others are made here and not in the initializer list: roll_ and npc_
  // are declared before orientation_, so the list would build them while orientation_ is still
  // null. The roll component comes first since both controllers take it.
  roll_ = new TRollComponent(orientation_, &params_);
  player_ = new TPlayerCollisionPhysicComponent(nullptr, &params_, orientation_, rotation_, velocity_, roll_, this);
  npc_ = new TNPCPhysicComponent(this, &params_, roll_);
  npc_->SetActive(true);
}

// InitSteps binds the unit to the render unit before it can fail, so a failure has to undo that,
// or the render unit would keep a pointer to a freed object. The caller gets nullptr.
BaseAIUnitClass* BaseAIUnitClass::Init(TBaseRenderUnit* owner, IPhConfig* config) {
  auto* unit = new BaseAIUnitClass();
  if (unit->InitSteps(owner, config)) return unit;
  if (owner) {
    BaseAIUnitClass* bound = nullptr;
    // Clears the binding only if it still points at this unit, so another unit bound in the
    // meantime stays.
    if (owner->GetBPU(bound) && bound == unit) owner->SetBPU(nullptr);
  }
  unit->SetOwnerBRU(nullptr);
  unit->Free();
  return nullptr;
}

bool BaseAIUnitClass::InitSteps(TBaseRenderUnit* owner, IPhConfig* config) {
  savedSpeed_ = 0.0f;
  ticked_ = false;
  ownerBRU_ = owner;
  if (owner) owner->SetBPU(this);
  // Without a configuration the parameters stay zero, which also makes the kind PH_KIND_OTHER.
  if (config) config->GetData(&params_, sizeof(params_));
  // Only the scale is taken from the render unit's matrix here. Orientation starts as identity and
  // position at the origin; SetMatrix is what gives the unit a real place and heading.
  source_->SetMatrix(owner ? owner->GetLocalMatrix() : world_->Matrix());
  D3DMATRIX identity;
  D3DXMatrixIdentity(&identity);
  orientation_->SetMatrix(identity);
  world_->SetMatrix(identity);
  position_ = prevPosition_ = {0, 0, 0};
  source_->GetScale(scale_);
  UpdateMatrices();
  // Replaces whatever the configuration gave, and stands before ReadRotationParams, the same order
  // as in SetVersatility, which later sets its own value.
  params_.RotateMass = 0.25f;
  void* ops = nullptr;
  if (!owner || owner->QueryInterface(IID_IPhysicOps, &ops) != S_OK || !ops) {
    EngineError("BaseAIUnitClass.Init: c_OwnerBRU.QueryInterface(IID_IPhysicOps, PhysOpsInterface)<>S_OK", "mhl");
    return false;
  }
  IOwnerBRU* collision = nullptr;
  static_cast<IPhysicOps*>(ops)->GetOwnerBRU(collision);
  player_->SetCollisionInfo(collision);
  player_->ReadRotationParams();
  npc_->SetActive(true);
  playerControl_ = false;
  enginesAlwaysGlow_ = false;
  // Only now are the kind and the render unit known that the obstacle lists depend on.
  npc_->RegisterObstacles();
  return true;
}

HRESULT BaseAIUnitClass::QueryInterface(REFIID iid, void** out) {
  // The cast matters: with several bases each interface has its own address inside the object, and
  // a void pointer to the wrong one would call through the wrong table.
  if (out && iid == IID_IOwnerPhObj) {
    *out = static_cast<IOwnerPhObj*>(this);
    return S_OK;
  }
  if (out && iid == IID_IPhObjInfo) {
    *out = static_cast<IPhObjInfo*>(this);
    return S_OK;
  }
  return TSaveDataClass::QueryInterface(iid, out);
}

void BaseAIUnitClass::Free() {
  // Each pointer is cleared before its part is freed, so code reached from that Free finds null
  // and not a half-destroyed part. The controllers go first because they hold pointers to the
  // vectors, the roll component and the orientation.
  auto end = [](auto*& part) {
    if (part) {
      auto* p = part;
      part = nullptr;
      p->Free();
    }
  };
  end(npc_);
  end(player_);
  end(velocity_);
  end(rotation_);
  end(roll_);
  end(orientation_);
  end(source_);
  end(world_);
  TSaveDataClass::Free();
}

void BaseAIUnitClass::SaveToString(TextStream*) {
  EngineError(W1251("BaseAIUnitClass.SaveToString - не реализована"), "mhl");
}

void BaseAIUnitClass::LoadFromString(TextStream*) {
  EngineError(W1251("BaseAIUnitClass.LoadFromString - не риализована"), "mhl");
}

void BaseAIUnitClass::Tick(float dtMs) {
  const int32_t kind = params_.Kind;
  // Such objects never move by physics.
  if (kind == PH_KIND_BIG || kind == PH_KIND_FIELD || kind == PH_KIND_FIELD_NSC) return;
  try {
    PrefetchParts();
    mainSphere_ = ownerBRU_ ? ownerBRU_->GetMainSphere() : nullptr;
    // Stays false if the controller throws, so Ticked() reports a completed step only once the
    // controller has returned.
    ticked_ = false;
    // The two controllers use different units of time: for a 16 ms step the player model gets
    // 0.016 and the NPC controller gets 16.
    if (playerControl_)
      player_->Tick(dtMs / 1000.0f);
    else
      npc_->Tick(dtMs);
    ticked_ = true;
    UpdateMatrices();
    UpdateJetGlow();
  } catch (...) {
    EngineError("BaseAIUnitClass.Tick: AV [1]", "mhl");
  }
}

void BaseAIUnitClass::PrefetchParts() const {
  // In a large fleet a ship's parts are out of cache by its step (the frame's drawing
  // has been through since): each would be waited for in turn as the step reaches it.
  // Asked for all at once, the waits overlap: the parts, then one level down (through
  // pointers read from what is on its way), and the controller's other half.
  PrefetchAhead(2);
  PrefetchAhead(1);
  if (!playerControl_ && npc_) npc_->Prefetch(true);
}

void BaseAIUnitClass::PrefetchAhead(int places) const {
  // Each distance asks for its own level only and does not include the others, so a loop over many
  // units has to call 3, 2 and 1 in turn as a unit comes nearer.
  switch (places) {
    case 3:
      prefetch::Object(this);
      break;
    case 2:
      // A ship's render unit keeps what the step reads (matrices, the main sphere's and
      // the jets' pointers) past the base class's size; reading a little past a smaller
      // unit's end is harmless. The main sphere is the last step's: only a hint.
      prefetch::Object(velocity_);
      prefetch::Object(rotation_);
      prefetch::Object(roll_);
      prefetch::Object(orientation_);
      prefetch::Object(world_);
      prefetch::Object(npc_);
      prefetch::Bytes(ownerBRU_, std::max<size_t>(sizeof(TBaseRenderUnit), 1024));
      prefetch::Bytes(mainSphere_, sizeof(BoundingSphereStruct));
      break;
    case 1:
      if (playerControl_) break;
      // Methods are called on the parts here, so they must exist; the level above only passes
      // their addresses on.
      if (roll_) roll_->Prefetch();
      if (npc_) npc_->Prefetch(false);
      break;
    default:
      break;
  }
}

void BaseAIUnitClass::UpdateMatrices() {
  // Works on a copy: orientation_ must stay a pure rotation, without scale or translation.
  D3DMATRIX m = orientation_->Matrix();
  MatrixScaleColumns(m, scale_);
  // One test covers all three coordinates, since a NaN in any of them makes the whole sum NaN.
  if (std::isnan(LengthOf(position_))) {
    // A step went wrong: back to where the unit was before it.
    position_ = prevPosition_;
    // With both positions unusable, world_ keeps its last matrix.
    if (std::isnan(LengthOf(position_))) return;
  }
  MatrixSetTranslation(m, ToFloats(position_));
  world_->SetMatrix(m);
}

void BaseAIUnitClass::UpdateBRUMatrix() {
  UpdateMatrices();
  if (ownerBRU_) ownerBRU_->SetLocalMatrix(world_->Matrix());
}

// Places the unit outright: the matrix is split into scale, rotation and position, and the
// previous position is set to the new one so that the jump does not look like movement.
void BaseAIUnitClass::SetMatrix(const D3DMATRIX& m) {
  world_->SetMatrix(m);
  source_->SetMatrix(m);
  MatrixGetScale(m, scale_);
  D3DMATRIX o = m;
  // The scale must come out here because UpdateMatrices multiplies it in again; left in, a scale
  // of 2 would become 4.
  MatrixNormalizeColumns(o);
  MatrixClearTranslation(o);
  orientation_->SetMatrix(o);
  D3DVECTOR t;
  MatrixGetTranslation(m, t);
  position_ = prevPosition_ = ToDoubles(t);
  if (ownerBRU_) ownerBRU_->SetInitialMatrix(m);
}

// ------------------------------------------------------------------------- read side

bool BaseAIUnitClass::IsForsage() { return playerControl_ ? player_->IsForsage() : npc_->IsForsage(); }
float BaseAIUnitClass::GetForsageVelocity() {
  return playerControl_ ? player_->GetForsageVelocity() : npc_->GetForsageVelocity();
}
IPhVector* BaseAIUnitClass::GetVelocityVector() { return velocity_; }
IPhVector* BaseAIUnitClass::GetRotationVector() { return rotation_; }
IPhVector* BaseAIUnitClass::GetVelocityIntf() { return velocity_; }
void BaseAIUnitClass::GetPosition(D3DVECTOR& out) { out = ToFloats(position_); }
void BaseAIUnitClass::GetPrevPosition(D3DVECTOR& out) { out = ToFloats(prevPosition_); }
void BaseAIUnitClass::GetAxes(D3DVECTOR* forward, D3DVECTOR* side, D3DVECTOR* up) { roll_->GetAxes(forward, side, up); }
void BaseAIUnitClass::GetRollMatrix(D3DMATRIX& out) { roll_->GetMatrix(out); }
void BaseAIUnitClass::SetFullRoll(bool on) { roll_->SetFullRoll(on); }

void BaseAIUnitClass::GetBoundingSphere(BoundingSphereStruct& out) {
  // Without a render unit or a sphere, out is left as the caller had it. The sphere is asked for
  // afresh, so this also works before the first Tick has filled mainSphere_.
  if (!ownerBRU_) return;
  if (BoundingSphereStruct* sphere = ownerBRU_->GetMainSphere()) out = *sphere;
}

void BaseAIUnitClass::SetPosition(const D3DVECTOR& v) { SetPositionD(ToDoubles(v)); }
// Each call shifts the current position into the previous one, which UpdateMatrices falls back on.
// Two calls in one step therefore leave the intermediate place as the previous position. The world
// matrix follows only at the next UpdateMatrices.
void BaseAIUnitClass::SetPositionD(const TDoubleVector3& v) {
  prevPosition_ = position_;
  position_ = v;
}
void BaseAIUnitClass::SetPrevPosition(const D3DVECTOR& v) { prevPosition_ = ToDoubles(v); }

void BaseAIUnitClass::SetVelocityAll(const D3DVECTOR& v) {
  D3DVECTOR dir = v;
  velocity_->SetDir(dir);
  player_->SetVelocityDir(v);
}

bool BaseAIUnitClass::IsFollower(IOwnerPhObj* other) {
  // A null pointer or another implementation of the interface fails the cast and counts as not
  // following.
  auto* unit = dynamic_cast<BaseAIUnitClass*>(other);
  return unit && unit->npc_ && npc_->IsFollower(unit->npc_);
}

// ------------------------------------------------------------------------- controllers

bool BaseAIUnitClass::GetNPCController(INPCController*& out) {
  out = nullptr;
  void* found = nullptr;
  if (npc_ && npc_->QueryInterface(IID_INPCController, &found) == S_OK && found)
    out = static_cast<INPCController*>(found);
  return out != nullptr;
}

bool BaseAIUnitClass::GetNPCControllerInterface(TNPCPhysicComponent*& out) {
  out = npc_;
  return out != nullptr;
}

bool BaseAIUnitClass::GetPlayerControllerInterface(TPlayerCollisionPhysicComponent*& out) {
  out = player_;
  return out != nullptr;
}

void BaseAIUnitClass::SetEventInterface(IEngineObject* e) { npc_->SetEventInterface(e); }

void BaseAIUnitClass::SetPlayerControl() {
  if (playerControl_) return;
  // The flag must change before SetSpeed, which uses it to choose between the player's limit and
  // the NPC controller. savedSpeed_ starts at 0, so the first takeover begins with a limit of 0.
  playerControl_ = true;
  SetSpeed(savedSpeed_);
  npc_->SetActive(false);
  roll_->SetNPCMode(false);
}

void BaseAIUnitClass::SetNPCControl() {
  if (!playerControl_) return;
  // Remembers the player's limit for the next takeover: left at 80, it returns as 80 unless
  // MaxVelocity has dropped below that. The early return above keeps a repeated call from
  // overwriting it with the NPC's value.
  savedSpeed_ = params_.Velocity;
  playerControl_ = false;
  npc_->SetActive(true);
  roll_->SetNPCMode(true);
}

// ------------------------------------------------------------------------- commands

void BaseAIUnitClass::TurnRight() {
  if (playerControl_) player_->StartTurn(1.0f, 0.0f);
}
void BaseAIUnitClass::TurnLeft() {
  if (playerControl_) player_->StartTurn(-1.0f, 0.0f);
}
void BaseAIUnitClass::RollLeft(float x) { roll_->RollLeft(x); }
void BaseAIUnitClass::RollRight(float x) { roll_->RollRight(x); }
void BaseAIUnitClass::StopRoll() { roll_->StopRoll(); }
// Left is positive here, the opposite of the turn commands, where right is positive.
void BaseAIUnitClass::StrafeLeft() { player_->SetStrafe(1.0f); }
void BaseAIUnitClass::StrafeRight() { player_->SetStrafe(-1.0f); }
void BaseAIUnitClass::StrafeStop() { player_->SetStrafe(0.0f); }
void BaseAIUnitClass::OnForsage(float speed) {
  if (!playerControl_) npc_->OnForsage(speed);
}
void BaseAIUnitClass::OffForsage(float speed) {
  if (!playerControl_) npc_->OffForsage(speed);
}

// ------------------------------------------------------------------------- speed

void BaseAIUnitClass::SetSpeed(float x) {
  // For the player this sets the limit, not the velocity itself: with MaxVelocity 200, a request
  // of 250 becomes 200.
  if (playerControl_)
    params_.Velocity = std::min(x, params_.MaxVelocity);
  else
    npc_->SetSpeed(x);
}

// The sign is dropped and the result capped at full speed: with MaxVelocity 200, -50 gives 100 and
// 150 gives 200.
void BaseAIUnitClass::SetSpeedPercent(float p) {
  SetSpeed(params_.MaxVelocity * std::min(std::fabs(p) / 100.0f, 1.0f));
}

float BaseAIUnitClass::GetSpeed() const { return velocity_->Length(); }

void BaseAIUnitClass::GetVelocity(D3DVECTOR* value, D3DVECTOR* dir, float* length) const {
  if (value) *value = velocity_->Value();
  if (dir) *dir = velocity_->Dir();
  if (length) *length = velocity_->Length();
}

const D3DVECTOR& BaseAIUnitClass::GetVelocity() const { return velocity_->Value(); }
void BaseAIUnitClass::SetVelocity(const D3DVECTOR& v) { velocity_->SetValue(v); }

void BaseAIUnitClass::SetVersatility(const TMinMaxPhysicPairs& mm, float percent) {
  const float x = std::clamp(percent, 0.0f, 100.0f);
  params_.RollForceMultiply = Lerp(mm.rollForceMultiply, x);
  params_.RollFading = Lerp(mm.rollFading, x);
  // The table has degrees, the parameters radians: a pair of 20 and 60 at 50 percent gives 40
  // degrees, about 0.698.
  params_.MaxRollAngle = Lerp(mm.rollAngle, x) / kDegreesPerRadian;
  params_.MaxRotateVelocity = Lerp(mm.rotateVelocity, x) / kDegreesPerRadian;
  params_.RotateMass = Lerp(mm.rotateMass, x);
  // Comes last so that the player model reads the new values and not the old ones.
  player_->ReadRotationParams();
}

void BaseAIUnitClass::SetEnginePower(const TMinMaxPhysicPairs& mm, float percentAcceleration, float percentVelocity) {
  const float a = std::clamp(percentAcceleration, 0.0f, 100.0f);
  const float v = std::clamp(percentVelocity, 0.0f, 100.0f);
  params_.MaxVelocity = Lerp(mm.maxVelocity, v);
  params_.AccelerateTime = Lerp(mm.accelerateTime, a);
  // The limit is only ever lowered here. If MaxVelocity falls from 200 to 120, a limit of 150
  // becomes 120, and it stays 120 when MaxVelocity rises again.
  if (params_.Velocity > params_.MaxVelocity) params_.Velocity = params_.MaxVelocity;
}

void BaseAIUnitClass::UpdateJetGlow() {
  if (!ownerBRU_) return;
  void* found = nullptr;
  if (ownerBRU_->QueryInterface(IID_INozzles, &found) != S_OK || !found) return;
  auto* jets = static_cast<INozzles*>(found);
  const float speed = GetSpeed();
  // Jet power is actual speed as a share of the limit: 50 under a limit of 100 gives 0.5. At a
  // speed of 1 or less, or without a completed step, the idle glow below applies.
  if (speed > 1.0f && ticked_) {
    // A speed limit of 0 has no fraction to show: the jets stay dark.
    const float power = params_.Velocity != 0.0f ? speed / params_.Velocity : 0.0f;
    jets->SetJetsPower(power, 1.0f, 0.1f);
  } else {
    jets->SetJetsPower(enginesAlwaysGlow_ ? 1.0f : 0.0f, 0.1f, 0.1f);
  }
}

void BaseAIUnitClass::GetFormationPoint(BaseAIUnitClass* follower, D3DVECTOR& out) {
  out = ToFloats(position_);
  TNPCPhysicComponent* other = nullptr;
  if (follower) follower->GetNPCControllerInterface(other);
  // The slots live with the NPC controller, also while the player flies this unit.
  if (npc_) npc_->CalcFormationPoint(other, out);
}

void BaseAIUnitClass::GetCollisionPoint(D3DVECTOR& out) {
  // The unit's own position is the answer unless the player flies it and the flight model has a
  // contact point to give.
  out = ToFloats(position_);
  D3DVECTOR contact;
  if (playerControl_ && player_->GetContactPoint(contact)) out = contact;
}
