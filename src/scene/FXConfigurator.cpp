/*
 * Answers a spawned effect's questions about where it starts, what it flies at and which hit it
 * marks. The caller fills a configurator through one of its SetData calls, SetOwner names the
 * effect, and the effect then pulls what it needs through QueryInterface. The position queries do
 * more than cast: they create a dynamic position for the effect, and for bursts they may add a
 * helper unit too. They go through GetOwner, so SetOwner has to come first. Units and hit info are
 * borrowed plain pointers and must stay alive until the effect has asked.
 */
#include "scene/FXConfigurator.h"

#include <typeinfo>

#include "core/EngineError.h"
#include "core/EngineMath.h"
#include "platform/d3dx/d3dxmath.h"
#include "scene/BaseRenderUnit.h"
#include "scene/CollDetector.h"
#include "scene/DynamicPosition.h"
#include "scene/FXBase.h"
#include "scene/EngineClass.h"
#include "scene/FXBurst.h"
#include "scene/TurretClass.h"

HRESULT FXConfigBase::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IFXConfigBase) {
    *out = static_cast<IFXConfigBase*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

void FXConfigBase::Free() {
  owner_ = nullptr;
  TEngineObject::Free();
}

TEngineObject* FXConfigBase::GetOwner() {
  if (!owner_) EngineError("FXConfigBase.GetOwner: Owner = nil: use set owner", "mhl");
  return owner_;
}

// ---------------------------------------------------------------- configurators


namespace {

// What made a configurator: the one configurator source.
constexpr intptr_t kConfiguratorData = 1;

// A position the effect owns, on the unit (or its helper of that name).
HRESULT AnswerPosition(IEngineObject* owner, const std::string& helperName, TBaseRenderUnit* unit, void** out) {
  // On failure `out` is left untouched, so callers must go by the result code. On success it holds
  // an IDynamicTargetPosition pointer and must be cast back from void* to that type.
  if (!owner) return E_NOINTERFACE;
  DynamicPositionClass* position = DynamicPositionClass::Create(owner, helperName, unit);
  if (!position) return E_NOINTERFACE;
  *out = static_cast<IDynamicTargetPosition*>(position);
  return S_OK;
}

// Reads the flag at the moment of the query, so the burst must have it set by then. An owner that
// is no FXBurstClass counts as attached.
bool BurstNotAttached(TEngineObject* owner) {
  auto* burst = dynamic_cast<FXBurstClass*>(owner);
  return burst && burst->NotAttached();
}

// A helper made for one effect goes when the effect goes.
TBaseRenderUnit* HelperForEffect(TBaseRenderUnit* host, const char* name, const D3DVECTOR& at, TEngineObject* effect) {
  TBaseRenderUnit* helper = host->AddHelper(name, at);
  if (auto* unit = dynamic_cast<TBaseRenderUnit*>(effect)) helper->AttachKiller(unit);
  return helper;
}

// Covers both a null unit and a unit without a root; the message tells them apart by "nil" or the
// unit's debug name. If EngineError returns, the null root makes the later initiator query answer
// E_NOINTERFACE.
TBaseRenderUnit* RootOf(TBaseRenderUnit* unit, const char* context) {
  TBaseRenderUnit* root = unit ? unit->GetRoot() : nullptr;
  if (!root)
    EngineError(std::string(context) + ":  = nil: no root for " + (unit ? unit->GetDebugName() : std::string("nil")),
                "mhl");
  return root;
}

}  // namespace

HRESULT FXConfigBulletClass::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IFXConfigBullet) {
    *out = static_cast<IFXConfigBullet*>(this);
    return S_OK;
  }
  // Each such query builds a new position, so the effect should ask once and keep the answer.
  if (out && iid == IID_IFXInitiator) return AnswerPosition(GetOwner(), helperName_, shooter_, out);
  if (out && iid == IID_IFXTarget) return AnswerPosition(GetOwner(), "", target_, out);
  return FXConfigBase::QueryInterface(iid, out);
}

void FXConfigBulletClass::Free() {
  shooter_ = target_ = nullptr;
  FXConfigBase::Free();
}

// The bullet goes under the engine's own unit and not under the shooter, so the shooter's
// transform does not carry it along.
TBaseRenderUnit* FXConfigBulletClass::GetParent() { return TEngine; }

void FXConfigBulletClass::SetData(TBaseRenderUnit* shooter, const std::string& helperName, IFXConfigBullet*& out,
                                  TBaseRenderUnit* target) {
  // The barrel replaces the turret before any query, so the helper name is then looked for on the
  // barrel. The typeid test matches TurretClass exactly and not classes derived from it; without a
  // "burel" child the turret itself stays the shooter.
  shooter_ = shooter;
  // A turret fires from its barrel.
  if (shooter && typeid(*static_cast<TEngineObject*>(shooter)) == typeid(TurretClass))
    if (TBaseRenderUnit* barrel = shooter->FindChild("burel")) shooter_ = barrel;
  helperName_ = helperName;
  target_ = target;
  out = this;
}

HRESULT FXConfigBurstClass::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IFXConfigBurst) {
    *out = static_cast<IFXConfigBurst*>(this);
    return S_OK;
  }
  if (out && iid == IID_IFXInitiator) {
    TEngineObject* owner = GetOwner();
    if (!owner || !info_ || !root_) return E_NOINTERFACE;
    D3DVECTOR p;
    info_->GetContactPoint(p);
    // Tested before the hit unit is asked for, because a burst left in the world needs only the
    // root and the contact point.
    if (BurstNotAttached(owner)) return AnswerPosition(owner, "", HelperForEffect(root_, "!attached", p, owner), out);
    TBaseRenderUnit* hit = nullptr;
    info_->GetTarget(hit);
    if (!hit) return E_NOINTERFACE;
    // The point in the hit unit's space (its columns at unit length, as helpers are
    // placed), so the burst moves with the unit.
    D3DMATRIX m = hit->GetWorldMatrix();
    // Normalizing must come before the inversion, or the unit's scale would shift the helper. With
    // a unit at (10,0,0) scaled by 2 and a contact at (12,0,0), the local point is (2,0,0); with
    // the scale left in, it would be (1,0,0).
    MatrixNormalizeColumns(m);
    D3DMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &m);
    D3DVECTOR q;
    D3DXVec3TransformCoord(&q, &p, &inverse);
    return AnswerPosition(owner, "", HelperForEffect(hit, "attached", q, owner), out);
  }
  return FXConfigBase::QueryInterface(iid, out);
}

void FXConfigBurstClass::Free() {
  info_ = nullptr;
  FXConfigBase::Free();
}

// Keeps `info` without copying it: the contact point and the hit unit are read from it later, when
// the burst asks for its initiator.
void FXConfigBurstClass::SetDataCollise(TBaseRenderUnit* unit, IBRUCollisionInfo* info, IFXConfigBurst*& out) {
  root_ = RootOf(unit, "FXConfigBurstClass.SetData");
  info_ = info;
  out = this;
}

// `out` is nulled before the error, so the caller is not left holding an old pointer.
void FXConfigBurstClass::SetDataDynamicPos(TBaseRenderUnit*, const std::string&, IFXConfigBurst*& out) {
  out = nullptr;
  EngineError("FXConfigBurstClass.SetDataDynamicPos: not supported", "mhl");
}

HRESULT FXConfigBurstDynamicPosClass::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IFXConfigBurst) {
    *out = static_cast<IFXConfigBurst*>(this);
    return S_OK;
  }
  if (out && iid == IID_IFXInitiator) {
    TEngineObject* owner = GetOwner();
    if (!owner || !unit_ || !root_) return E_NOINTERFACE;
    // The unattached burst gets the unit's position as it is at this moment, fixed under the root.
    // The attached one gets a position tied to the unit itself, and the helper name counts only
    // there.
    if (BurstNotAttached(owner))
      return AnswerPosition(owner, "", HelperForEffect(root_, "!attached", FXCurrentWorldPosition(unit_), owner), out);
    return AnswerPosition(owner, helperName_, unit_, out);
  }
  return FXConfigBase::QueryInterface(iid, out);
}

void FXConfigBurstDynamicPosClass::SetDataCollise(TBaseRenderUnit*, IBRUCollisionInfo*, IFXConfigBurst*& out) {
  out = nullptr;
  EngineError("FXConfigBurstDynamicPosClass.SetDataCollise: not supported", "mhl");
}

// The root is found here and not at query time, since GetParent hands it out as the unit to put
// the burst under.
void FXConfigBurstDynamicPosClass::SetDataDynamicPos(TBaseRenderUnit* unit, const std::string& helperName,
                                                     IFXConfigBurst*& out) {
  unit_ = unit;
  helperName_ = helperName;
  root_ = RootOf(unit, "FXConfigBurstDynamicPosClass.SetData");
  out = this;
}

HRESULT FXConfigDefectClass::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IFXConfigDefect) {
    *out = static_cast<IFXConfigDefect*>(this);
    return S_OK;
  }
  if (out && iid == IID_IBRUCollisionInfo) {
    // A configurator filled without hit info refuses the query, which is how
    // FXDefectClass::SetFromConfig learns that it cannot place the mark.
    if (!info_) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = info_;
    return S_OK;
  }
  return FXConfigBase::QueryInterface(iid, out);
}

void FXConfigDefectClass::Free() {
  info_ = nullptr;
  FXConfigBase::Free();
}

void FXConfigDefectClass::SetData(TBaseRenderUnit* target, IBRUCollisionInfo* info, IFXConfigDefect*& out,
                                  float value) {
  target_ = target;
  value_ = value;
  info_ = info;
  out = this;
}

// Each call makes a fresh object that knows no units yet; its SetData call must come before the
// effect is configured from it.
void FXConfiguratorClass::CreateBulletConfig(IFXConfigBullet*& out) { out = new FXConfigBulletClass(kConfiguratorData); }
void FXConfiguratorClass::CreateBurstConfig(IFXConfigBurst*& out) { out = new FXConfigBurstClass(kConfiguratorData); }
void FXConfiguratorClass::CreateBurstDynamicPosConfig(IFXConfigBurst*& out) {
  out = new FXConfigBurstDynamicPosClass(kConfiguratorData);
}
void FXConfiguratorClass::CreateDefectConfig(IFXConfigDefect*& out) { out = new FXConfigDefectClass(kConfiguratorData); }

FXConfiguratorClass& FXConfigurator() {
  // Built on the first call and kept until the program ends.
  static FXConfiguratorClass configurator;
  return configurator;
}
