/*
 * Follows a unit, or a named helper of it, and answers where it is and how it moves, even after it
 * has gone. Setup links the position to its owner and its target, then reads the target once to
 * fill the stored values. The end of either arrives through Message: a lost target is passed on to
 * the position's subscribers, while a lost owner ends an effect's position. A physics target point
 * is instead held and freed by DynamicTargetBRUClass.
 */
#include "scene/DynamicPosition.h"

#include "core/EngineError.h"
#include "physics/BaseAIUnit.h"
#include "scene/BaseRenderUnit.h"

namespace {

// Gives nullptr for a null object and for one that is not a render unit.
TBaseRenderUnit* UnitOf(IEngineObject* object) {
  return object ? dynamic_cast<TBaseRenderUnit*>(object->GetSelf()) : nullptr;
}

}  // namespace

// Setup's answer is dropped, so the caller gets an object even when a step failed; a failed helper
// lookup stops before target_ is set.
DynamicPositionClass* DynamicPositionClass::Create(IEngineObject* owner, const std::string& helperName,
                                                   TBaseRenderUnit* unit) {
  auto* position = new DynamicPositionClass(false);
  position->Setup(owner, helperName, unit);
  return position;
}

bool DynamicPositionClass::Setup(IEngineObject* owner, const std::string& helperName, TBaseRenderUnit* unit) {
  // A position owned by a physics target point reports any fault of its set-up in one
  // message; an effect's position names the step that failed.
  if (ownedByTargetPoint_) {
    try {
      return SetupSteps(owner, helperName, unit);
    } catch (...) {
      EngineError("DynamicTargetPositionClass.Init: av", "mhl");
      return false;
    }
  }
  return SetupSteps(owner, helperName, unit);
}

bool DynamicPositionClass::SetupSteps(IEngineObject* owner, const std::string& helperName, TBaseRenderUnit* unit) {
  const bool guarded = !ownedByTargetPoint_;
  // Runs one step; a fault in it is reported with its name.
  auto step = [guarded](const char* fault, auto&& body) -> bool {
    // For a target point the exception passes through to Setup, which reports it.
    if (!guarded) return body();
    try {
      return body();
    } catch (...) {
      EngineError(fault, "mhl");
      return false;
    }
  };
  if (!step("DynamicPositionClass.Init: LINK av", [&] {
        owner_ = owner;
        if (owner_) Link(owner_);
        return true;
      }))
    return false;
  std::string debugName;
  if (guarded && unit &&
      !step("DynamicPositionClass.Init: _bru.GetObjStrInfo: (possible bru does not exit) av", [&] {
        debugName = unit->GetDebugName();
        return true;
      }))
    return false;
  // Without a helper name the unit itself is followed, and it may be null; with a name the unit
  // must exist and have that helper.
  IEngineObject* followed = unit;
  if (!step("DynamicPositionClass.Init: STAGE2 av", [&] {
        helperName_ = helperName;
        if (helperName.empty()) return true;
        if (!unit) {
          EngineError(guarded ? "DynamicPositionClass.Init: bru=nil)" : "DynamicTargetPositionClass.Init: bru=nil)",
                      "mhl");
          return false;
        }
        TBaseRenderUnit* helper = nullptr;
        if (!unit->GetHelper(helperName, helper) || !helper) {
          if (guarded)
            EngineError("DynamicPositionClass.Init: not [" + debugName + "].GetHelper(\"" + helperName + "\",pHelper)",
                        "mhl");
          else
            EngineError("DynamicTargetPositionClass.Init: not bru.GetHelper(\"" + helperName + "\",pHelper)", "mhl");
          return false;
        }
        followed = helper;
        return true;
      }))
    return false;
  return step("DynamicPositionClass.Init: STAGE3 av", [&] {
    target_ = followed;
    if (target_) Link(target_);
    D3DVECTOR v;
    D3DMATRIX m;
    // Called for their side effect: they fill the stored values, so a target that goes before
    // anyone asks still leaves a real position and matrix.
    GetPosition(v);
    GetVelocity(v);
    GetMatrix(m);
    return true;
  });
}

// Neither branch adds a reference. The copy interface is refused for a target point, since
// CreateCopy makes only effect positions.
HRESULT DynamicPositionClass::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IDynamicTargetPosition) {
    *out = static_cast<IDynamicTargetPosition*>(this);
    return S_OK;
  }
  if (out && iid == IID_IResourceCopy && !ownedByTargetPoint_) {
    *out = static_cast<IResourceCopy*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

void DynamicPositionClass::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  if (code == EM_SENDER_IS_NO_LONGER_EXISTS) {
    // The target is cleared before subscribers are told, so one that asks during the notice gets
    // false and the stored position. The two tests are independent because one object can be both
    // target and owner.
    if (ClearIntfIfSame(sender, target_)) NotifyAllSubscribers(EM_DYNAMIC_TARGET_LOST, 0);
    if (!ownedByTargetPoint_ && ClearIntfIfSame(sender, owner_) && !IsReleased()) Release();
  }
  TEngineObject::Message(sender, code, param);
}

void DynamicPositionClass::Free() {
  // A late end message from the owner then no longer matches and cannot cause another release.
  owner_ = nullptr;
  TEngineObject::Free();
}

bool DynamicPositionClass::GetTarget(TBaseRenderUnit*& out) {
  out = UnitOf(target_);
  return out != nullptr;
}

// The return value tells whether the answer is live. A target last read at (10, 0, 5) still gives
// that point after its end, with false. The stored value dates from the last call, not from the
// moment the target went.
bool DynamicPositionClass::GetPosition(D3DVECTOR& out) {
  TBaseRenderUnit* unit = nullptr;
  const bool there = GetTarget(unit);
  if (there) lastPosition_ = unit->GetPosition();
  out = lastPosition_;
  return there;
}

bool DynamicPositionClass::GetMatrix(D3DMATRIX& out) {
  TBaseRenderUnit* unit = nullptr;
  const bool there = GetTarget(unit);
  if (there) lastMatrix_ = unit->GetWorldMatrix();
  out = lastMatrix_;
  return there;
}

// Unlike the position, an old velocity is not kept: without a target or its physics unit the
// answer is zero and false.
bool DynamicPositionClass::GetVelocity(D3DVECTOR& out) {
  TBaseRenderUnit* unit = nullptr;
  BaseAIUnitClass* physics = nullptr;
  const bool answered = GetTarget(unit) && unit->GetBPU(physics) && physics;
  lastVelocity_ = answered ? physics->GetVelocity() : D3DVECTOR{0, 0, 0};
  out = lastVelocity_;
  return answered;
}

// Hands out the physics unit's own interface instead of a copied value, and leaves lastVelocity_
// untouched.
bool DynamicPositionClass::GetVelocityVector(IPhVector*& out) {
  TBaseRenderUnit* unit = nullptr;
  BaseAIUnitClass* physics = nullptr;
  out = (GetTarget(unit) && unit->GetBPU(physics) && physics) ? physics->GetVelocityIntf() : nullptr;
  return out != nullptr;
}

bool DynamicPositionClass::GetDirection(D3DVECTOR& out) {
  TBaseRenderUnit* unit = nullptr;
  BaseAIUnitClass* physics = nullptr;
  if (GetTarget(unit) && unit->GetBPU(physics) && physics) {
    const D3DMATRIX& m = physics->GetOrientation();
    // The third row is the local z axis in world space; an identity orientation gives (0, 0, 1).
    // The fallback below is a valid unit vector, so callers must check the return value to tell
    // them apart.
    out = {m._31, m._32, m._33};
    return true;
  }
  out = {1, 0, 0};
  return false;
}

// Skips Setup because target_ is already the resolved helper. The stored values are copied too, so
// a copy made after the target was lost still answers with the last position. The copy is linked
// to the new owner and ends with it.
void DynamicPositionClass::CreateCopy(IEngineObject* newOwner, IEngineObject*& copy) {
  auto* position = new DynamicPositionClass(false);
  position->owner_ = newOwner;
  if (newOwner) position->Link(newOwner);
  position->target_ = target_;
  if (target_) position->Link(target_);
  position->lastPosition_ = lastPosition_;
  position->lastVelocity_ = lastVelocity_;
  position->lastMatrix_ = lastMatrix_;
  position->helperName_ = helperName_;
  copy = static_cast<IDynamicTargetPosition*>(position);
}

// ---------------------------------------------------------------- physics target points

DynamicTargetPositionClass* DynamicTargetPositionClass::Create(IEngineObject* owner, const std::string& helperName,
                                                               TBaseRenderUnit* unit) {
  auto* position = new DynamicTargetPositionClass();
  position->Setup(owner, helperName, unit);
  return position;
}

HRESULT DynamicTargetPositionClass::QueryInterface(REFIID iid, void** out) {
  return DynamicPositionClass::QueryInterface(iid, out);
}

// The link brings the target object's end to Message.
DynamicTargetBRUClass::DynamicTargetBRUClass(IEngineObject* targetObject) : targetObject_(targetObject) {
  if (targetObject_) Link(targetObject_);
}

bool DynamicTargetBRUClass::GetIDynamicTargetPositionInterface(IDynamicTargetPosition*& out,
                                                               IEngineObject* targetObject,
                                                               const std::string& helperName, TBaseRenderUnit* unit) {
  // Created once and then shared: while the position lives, later calls get the same one and their
  // arguments are ignored. Once it has ended, the next call makes a new one.
  if (!position_) {
    position_ = DynamicTargetPositionClass::Create(targetObject, helperName, unit);
    // Without this link position_ would dangle when the position ends by itself.
    Link(position_);
  }
  out = position_;
  return out != nullptr;
}

void DynamicTargetBRUClass::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  if (code == EM_SENDER_IS_NO_LONGER_EXISTS) {
    if (ClearIntfIfSame(sender, position_)) {
      // The position ended on its own; nothing to free.
    } else if (targetObject_) {
      // Both pointers are empty before the position is freed, so its end message, which comes back
      // into this method, matches neither branch and cannot release the wrapper a second time.
      if (ClearIntfIfSame(sender, targetObject_) && position_) {
        DynamicTargetPositionClass* position = position_;
        position_ = nullptr;
        position->Free();
      }
      if (!IsReleased()) Release();
    }
  }
  TEngineObject::Message(sender, code, param);
}

// If targetObject_ were still set, the end message of the position freed here would reach the
// releasing branch of Message while the wrapper is already being freed.
void DynamicTargetBRUClass::Free() {
  // A retarget frees the wrapper: its position must not stay subscribed to the unit.
  // The position's last message finds nothing left to act on.
  targetObject_ = nullptr;
  if (DynamicTargetPositionClass* position = position_) {
    position_ = nullptr;
    position->Free();
  }
  TEngineObject::Free();
}
