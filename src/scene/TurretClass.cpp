/*
 * Turns a turret and its barrel towards a tracked target at limited speeds and reports once when
 * they point at it. SetTarget stores the target in the tracker; each Tick then runs AimStep, which
 * converts the target's position to yaw and pitch, moves the current angles a step and rebuilds
 * the matrices. Reset, also called when the target is lost or leaves the limits, sends both angles
 * back to zero. Angles are radians throughout; the model data gives degrees. The barrel child must
 * exist before attaching or aiming.
 */
#include "scene/TurretClass.h"

#include <cmath>

#include "core/Conversions.h"
#include "core/CoreHelpers.h"
#include "core/EngineError.h"
#include "core/EngineMath.h"
#include "core/LuaMachine.h"
#include "core/ObjectIds.h"
#include "physics/PhVector.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/CM_Builders.h"
#include "render/CM_Tree.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_ObjManagers.h"
#include "render/RE_RenderObject.h"
#include "scene/Cannon.h"
#include "scene/GameOps.h"
#include "scene/Helpers.h"
#include "scene/MeshClass.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 2.0f * kPi;
// How near the turret must be to its target angles to count as on target.
constexpr float kOnTargetTolerance = 0.01f;
// How near rest ends the return.
constexpr float kRestTolerance = 0.001f;

float Sign(float x) { return x > 0 ? 1.0f : (x < 0 ? -1.0f : 0.0f); }
// Rounding can leave a ratio slightly outside -1 to 1, for which acos returns NaN.
float ClampedAcos(float x) { return std::acos(x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x)); }

// p through the inverse of m; false (p left) when m cannot be inverted.
bool IntoSpaceOf(const D3DMATRIX& m, const D3DVECTOR& p, D3DVECTOR& out) {
  D3DMATRIX inverse;
  if (FAILED(MatrixInvert(inverse, m)) || std::fabs(D3DXMatrixDeterminant(&m)) < 1e-20f) {
    out = p;
    return false;
  }
  D3DXVec3TransformCoord(&out, &p, &inverse);
  return true;
}

bool Paused() { return RenderPause && RenderPause->IsPaused(); }

}  // namespace

void TurretClass::Init(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Init(parent);
  up_ = {0, 1, 0};
  SetFlags(BRU_TURRET | BRU_OPAQUE | BRU_PART);
  SetFlags2(BRU2_PLANETAMBIENT | BRU2_SPHERES);
  ResetLimits();
  identityROs_.reset();
  burel_ = nullptr;
  D3DXMatrixIdentity(&tilt_);
  GetGameOps();
  // The tracker is given this turret as the argument of TargetLost, so it must not outlive the
  // turret; Free ends it first.
  if (!tracker_) tracker_ = TPhMovePoint::Init(nullptr, &TurretClass::TargetLost, this);
}

void TurretClass::ResetLimits() {
  turretRotV_ = DegToRad(50);
  burrelRotV_ = DegToRad(50);
  righTurretAngle_ = DegToRad(180);
  lefTurretAngle_ = DegToRad(-180);
  upBurrelAngle_ = DegToRad(90);
  downBurrelAngle_ = DegToRad(0);
  // With the default limits 180 - (-180) is 360 degrees, the difference from a full turn is 0 and
  // the flag is true. It lets YawStep take the shorter way round.
  fullCircle_ = std::fabs(kTwoPi - (righTurretAngle_ - lefTurretAngle_)) <= 0.05f;
  yaw_ = pitch_ = targetYaw_ = targetPitch_ = 0;
  fired_ = false;
  stepTime_ = 0.02f;
  onTarget_ = nullptr;
  onTargetOwner_ = 0;
  onTargetData_ = nullptr;
  // Makes the first unpaused AimStep without a target place base and barrel at their rest angles.
  returning_ = true;
}

// Radians, not degrees. The tests against these limits include both ends, so left must not exceed
// right nor down exceed up, or no target is accepted.
void TurretClass::SetLimits(float left, float right, float down, float up) {
  lefTurretAngle_ = left;
  righTurretAngle_ = right;
  downBurrelAngle_ = down;
  upBurrelAngle_ = up;
}

void TurretClass::SetSpeeds(float yawSpeed, float pitchSpeed) {
  turretRotV_ = yawSpeed;
  burrelRotV_ = pitchSpeed;
}

void TurretClass::Free() {
  if (TPhMovePoint* tracker = tracker_) {
    // Cleared before the tracker is freed: should that lead to TargetLost, Reset finds no tracker
    // and does not touch it.
    tracker_ = nullptr;
    tracker->Free();
  }
  TBaseRenderUnit::Free();
}

bool TurretClass::HasTarget() const { return tracker_ && tracker_->HasTarget(); }

// A static bridge from the tracker's callback. The turret drops the target and returns to rest
// without telling the owner.
void TurretClass::TargetLost(void* turret, float) { static_cast<TurretClass*>(turret)->Reset(); }

// The list is made on first use, so a turret without such objects skips that part of RenderSelf.
// They are drawn with an identity world matrix, so their vertices must already be in world
// coordinates.
void TurretClass::AddIdentityRO(TRenderObject* ro) {
  if (!identityROs_) identityROs_ = std::make_unique<std::vector<TRenderObject*>>();
  identityROs_->push_back(ro);
}

void TurretClass::LoadFromFile(const std::string& gunId) {
  const std::string file = gunparts::GunModelFile(gunId, "TurretClass.LoadFromFile");
  // Without a file or model the method leaves the turret with no barrel, and its limits and speeds
  // stay as they were.
  if (file.empty()) return;
  CMTreeClass* model = CMTreeManager.GetCMTree(file);
  if (!model) return;
  if (TRenderObject* ro = model->CreateRO("base", false, CMB_SPECULAR)) {
    gunparts::AddSpecularStates(ro);
    AddRenderObject(ro);
  }
  AddBoundingSpheresFromCM(model);
  AddHelpersFromCM(model);
  gunparts::KeepHelperOffsets(this);
  burel_ = CreateUnit<MeshClass>(this);
  burel_->SetFlags(BRU_PART);
  AddChild(burel_);
  burel_->LoadFromCMFile(file, "burel", "burel");
  burel_->AddROFromCM(file, "cannon");
  // Degrees per second and degrees in the data; each only when given.
  const std::string params = gunparts::GunModelEntry(gunId) + ".physic_params.";
  struct Setting {
    const char* key;
    float* field;
  } settings[] = {{"TurretRotV", &turretRotV_},           {"BurrelRotV", &burrelRotV_},
                  {"RighTurretAngle", &righTurretAngle_}, {"LefTurretAngle", &lefTurretAngle_},
                  {"UpBurrelAngle", &upBurrelAngle_},     {"DownBurrelAngle", &downBurrelAngle_}};
  // An absent value keeps the field's present setting. A text of "45" is stored as about 0.785
  // radians.
  for (const Setting& s : settings) {
    const std::string text = script_GetVar(params + s.key);
    if (!text.empty())
      *s.field = DegToRad(float(tesks2f(text, "TurretClass.LoadFromFile: gunmodel " + gunId + " " + s.key)));
  }
}

void TurretClass::OnAttach(TBaseRenderUnit* parent) {
  TBaseRenderUnit::OnAttach(parent);
  // Looked up by name, so the barrel must already be a child when the turret is attached.
  TBaseRenderUnit* barrel = FindChild("burel");
  if (!barrel) {
    EngineError("TurretClass.OnAttach: not FindChildBRU(burel)", "mhl");
    return;
  }
  gunparts::ScaleWeaponHelpers(barrel, Parent());
}

// Measures p from the rest pose, not from the present turn, so the angles do not shift as the
// turret moves. Yaw is taken about the turret's z axis, pitch from the barrel's own origin. In
// rest space (3, 4, 0) has yaw acos(3 / 5), about 53 degrees; from the barrel (3, 4, 5) has pitch
// 45 degrees.
void TurretClass::GetObjSphericalCoord(const D3DVECTOR& p, D3DVECTOR* local, TurretSphericalCoord& c) {
  if (!burel_) {
    EngineError("TurretClass.GetObjSphericalCoord: ChildBurrel = nil", "mhl");
    return;
  }
  D3DMATRIX m;
  if (Parent())
    D3DXMatrixMultiply(&m, &GetInitialMatrix(), &Parent()->GetWorldMatrix());
  else
    m = GetInitialMatrix();
  D3DVECTOR v;
  IntoSpaceOf(m, p, v);
  c.distance = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  const float flat = std::sqrt(v.x * v.x + v.y * v.y);
  // A point on the z axis has no heading: it counts as straight ahead.
  c.yaw = flat > 0 ? ClampedAcos(v.x / flat) * Sign(v.y) : 0.0f;
  D3DMATRIX m2;
  D3DXMatrixMultiply(&m2, &burel_->GetInitialMatrix(), &m);
  D3DVECTOR w;
  IntoSpaceOf(m2, p, w);
  if (local) *local = w;
  const float length = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
  // Replaces the distance from the turret's origin with that from the barrel, which is what
  // callers receive.
  c.distance = length;
  c.pitch = length <= 0.0001f ? 0.0f : ClampedAcos(std::sqrt(w.x * w.x + w.y * w.y) / length) * Sign(w.z);
}

bool TurretClass::InLimits(const D3DVECTOR& p) {
  TurretSphericalCoord c;
  GetObjSphericalCoord(p, nullptr, c);
  return lefTurretAngle_ <= c.yaw && c.yaw <= righTurretAngle_ && downBurrelAngle_ <= c.pitch &&
         c.pitch <= upBurrelAngle_;
}

void TurretClass::UpdateTargetAngles() {
  if (!tracker_) return;
  D3DVECTOR p;
  tracker_->GetPos(p);
  TurretSphericalCoord c;
  GetObjSphericalCoord(p, nullptr, c);
  // A position outside the limits leaves the previous target angles in force.
  if (lefTurretAngle_ <= c.yaw && c.yaw <= righTurretAngle_ && downBurrelAngle_ <= c.pitch &&
      c.pitch <= upBurrelAngle_) {
    targetYaw_ = c.yaw;
    targetPitch_ = c.pitch;
  }
}

void TurretClass::YawStep(D3DMATRIX& out) {
  float d = targetYaw_ - yaw_;
  // From 170 to -170 degrees d is -340; with a full circle it becomes +20, so the turret crosses
  // the back and does not swing all the way round.
  if (fullCircle_ && std::fabs(d) > kPi) d = -Sign(d) * (kTwoPi - std::fabs(d));
  // The most it may turn in this tick: 50 degrees a second over 0.02 seconds is 1 degree.
  const float m = turretRotV_ * stepTime_;
  if (std::fabs(d) > m) d = Sign(d) * m;
  yaw_ += d;
  // Brings the angle back into -pi to pi: 181 degrees becomes -179.
  if (std::fabs(yaw_) > kPi) yaw_ = -Sign(yaw_) * (kTwoPi - std::fabs(yaw_));
  D3DXMatrixRotationZ(&out, yaw_);
}

void TurretClass::PitchStep(D3DMATRIX& out) {
  // A positive elevation (towards +z) is a negative turn about y.
  float d = -targetPitch_ - pitch_;
  // pitch_ ends with the opposite sign to targetPitch_: a target 30 degrees up brings it to -30.
  // Code that compares the two must add them.
  const float m = burrelRotV_ * stepTime_;
  if (std::fabs(d) > m) d = Sign(d) * m;
  pitch_ += d;
  D3DXMatrixRotationY(&out, pitch_);
}

// Advances both angles by one step and rebuilds the matrices, so calling it twice in a tick
// doubles the speed.
void TurretClass::TransformTurret() {
  D3DMATRIX rz, ry, local;
  YawStep(rz);
  PitchStep(ry);
  D3DXMatrixMultiply(&local, &GetInitialMatrix(), &rz);
  SetLocalMatrix(local);
  if (!burel_) {
    EngineError("TurretClass.TransformTurret: ChildBurrel = nil", "mhl");
    return;
  }
  // The tilt stands first, so the barrel turns about its own origin before its initial matrix puts
  // it in place; the other order would swing it round the turret's origin.
  D3DXMatrixMultiply(&local, &ry, &burel_->GetInitialMatrix());
  burel_->SetLocalMatrix(local);
  // Kept so that SmartTransform can tilt the helpers again when the turret's world matrix changes
  // between aim steps.
  tilt_ = ry;
  if (HelpersContainerClass* helpers = GetHelpersContainer()) {
    D3DMATRIX tilted;
    D3DXMatrixMultiply(&tilted, &ry, &GetWorldMatrix());
    helpers->SmartTransform(&tilted);
  }
}

void TurretClass::SmartTransform(const D3DMATRIX* parentWorld) {
  // The base call comes first, so the tilt is combined with the world matrix as it stands
  // afterwards.
  TBaseRenderUnit::SmartTransform(parentWorld);
  if (HelpersContainerClass* helpers = GetHelpersContainer()) {
    D3DMATRIX tilted;
    D3DXMatrixMultiply(&tilted, &tilt_, &GetWorldMatrix());
    helpers->SmartTransform(&tilted);
  }
}

void TurretClass::AimStep() {
  if (tracker_ && tracker_->HasTarget()) {
    D3DVECTOR p;
    tracker_->GetPos(p);
    // A target that leaves the limits is given up together with its callback; the return to rest
    // starts with the next step.
    if (!InLimits(p)) {
      Reset();
      return;
    }
    UpdateTargetAngles();
    TransformTurret();
    // Both angles must be within 0.01 radians, about 0.6 degrees. The pitch terms are added
    // because their signs are opposite.
    if (std::fabs(targetYaw_ - yaw_) <= kOnTargetTolerance && std::fabs(targetPitch_ + pitch_) <= kOnTargetTolerance &&
        !fired_) {
      // Set before the callback, which may call SetTarget or Reset: those clear the flag for the
      // new target, and setting it afterwards would suppress that target's report.
      fired_ = true;
      // The owner is looked up by its identifier: one that has ended is not called.
      if (onTarget_)
        if (TIdentified* owner = onTargetOwner_ ? ObjectIds::Find(onTargetOwner_) : nullptr)
          onTarget_(owner, onTargetData_);
    }
    return;
  }
  // Reset has zeroed the target angles, so the same step now leads to rest. Once both are within
  // 0.001 radians the matrices are no longer rebuilt.
  if (returning_) {
    TransformTurret();
    if (std::fabs(yaw_) <= kRestTolerance && std::fabs(pitch_) <= kRestTolerance) returning_ = false;
  }
}

void TurretClass::Tick(float dt) {
  // Milliseconds to seconds: 20 becomes 0.02. While the game is paused the step is skipped, so the
  // turret holds its angles.
  stepTime_ = dt * 0.001f;
  TBaseRenderUnit::Tick(dt);
  if (!Paused()) AimStep();
}

void TurretClass::Reset() {
  targetYaw_ = targetPitch_ = 0;
  onTarget_ = nullptr;
  onTargetOwner_ = 0;
  onTargetData_ = nullptr;
  returning_ = true;
  fired_ = false;
  if (tracker_) tracker_->ClearTarget();
}

void TurretClass::SetTarget(TBaseRenderUnit* unit, const TurretTargetCallback& callback) {
  // Runs even when the new unit is refused below, so a null or unreachable unit cancels the old
  // target and sends the turret back to rest.
  Reset();
  if (!unit || !InLimits(unit->GetPosition())) return;
  onTarget_ = callback.method;
  // An identifier is stored, not the pointer, because the owner may end before the turret is on
  // target.
  onTargetOwner_ = callback.owner ? callback.owner->ObjectId() : 0;
  onTargetData_ = callback.data;
  // The tracker must hold the unit before UpdateTargetAngles, which reads the position from it.
  if (tracker_) tracker_->SetTarget(unit);
  UpdateTargetAngles();
}

bool TurretClass::GetBPU(BaseAIUnitClass*& out) const {
  IGameInterface* ops = const_cast<TurretClass*>(this)->GetGameOps();
  if (!ops) {
    EngineError("TurretClass.GetBPU: fGameOps=nil", "mhl");
    return false;
  }
  TBaseRenderUnit* ship = nullptr;
  // The turret answers with its ship's physics unit. The test against this stops the call below
  // from coming straight back here.
  if (!ops->GetParentShip(ship) || !ship || ship == this) return false;
  return ship->GetBPU(out);
}

void TurretClass::RenderSelf() {
  if (!IsOnScreen()) return;
  SetupLights(2);
  SetRenderStates();
  if (d3dd) d3dd->SetTransform(D3DTS_WORLD, &GetWorldMatrix());
  if (_Is(BRU_VISIBLE))
    if (const auto* ros = RenderObjects())
      for (TRenderObject* ro : *ros)
        if (ro) ro->Draw();
  // Drawn even when the turret itself is not visible. The world matrix is saved and restored, so
  // later drawing does not inherit the identity.
  if (identityROs_ && d3dd) {
    D3DMATRIX kept, identity;
    d3dd->GetTransform(D3DTS_WORLD, &kept);
    D3DXMatrixIdentity(&identity);
    d3dd->SetTransform(D3DTS_WORLD, &identity);
    for (TRenderObject* ro : *identityROs_)
      if (ro) ro->Draw();
    d3dd->SetTransform(D3DTS_WORLD, &kept);
  }
  RemoveUnitLights();
}

bool IsTurretTurget(TurretClass* turret, TBaseRenderUnit* unit) {
  if (!turret) {
    EngineError("IsTurretTurget : _turret = nil", "mhl");
    return false;
  }
  // Tests angles only; distance plays no part.
  return unit && turret->InLimits(unit->GetPosition());
}
