/*
 * Answers game questions about one render unit and hands out its helper objects, most of them
 * built on the first request and then kept in a field. QueryInterface offers this one object under
 * several interfaces but forwards the two ray interfaces to a separate component. Ownership is
 * split: Free releases the ship list, the target helper and the collision detector, while the
 * shield and the ray groups are left to their carriers. Message clears the pointers to the unit,
 * shield or ray groups when one of them reports its end, so a null unit_ is a normal state here.
 */
#include "scene/GameOps.h"

#include "core/EngineError.h"
#include "core/Timers.h"
#include "platform/win/paths.h"
#include "render/CM_Tree.h"
#include "scene/BaseRenderUnit.h"
#include "scene/CollDetector.h"
#include "scene/EllipsoidShield.h"
#include "scene/RayOps.h"
#include "scene/ShipsOps.h"
#include "scene/TargetOps.h"
#include "scene/TurretSlot.h"

GameOpsClass::GameOpsClass(TBaseRenderUnit* unit) : ClamClass(unit), unit_(unit) {}

HRESULT GameOpsClass::QueryInterface(REFIID iid, void** out) {
  // The branches below write through `out`, so a null one goes straight to the base.
  if (!out) return ClamClass::QueryInterface(iid, out);
  if (iid == IID_ICMTreeInfo) {
    *out = static_cast<ICMTreeInfo*>(this);
    return S_OK;
  }
  if (iid == IID_IDefectFXInit) {
    *out = static_cast<IDefectFXInit*>(this);
    return S_OK;
  }
  if (iid == IID_IDefectFX) {
    // The interface exists only while a defect template is set through IDefectFXInit, so the query
    // itself tells a caller whether there is one.
    if (!defectFX_) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = static_cast<IDefectFX*>(this);
    return S_OK;
  }
  if (iid == IID_IGameInterface) {
    *out = static_cast<IGameInterface*>(this);
    return S_OK;
  }
  if (iid == IID_IGameRaysInit) {
    // Only the init interface creates the ray groups. The controller query below fails until
    // somebody has asked for this one.
    if (!rayOps_) rayOps_ = new RayOpsClass(this);
    return rayOps_->QueryInterface(iid, out);
  }
  if (iid == IID_IGameRaysController) {
    if (!rayOps_) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return rayOps_->QueryInterface(iid, out);
  }
  return ClamClass::QueryInterface(iid, out);
}

void GameOpsClass::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  if (code == EM_SENDER_IS_NO_LONGER_EXISTS && sender) {
    if (unit_ && SameEngineObject(sender, unit_)) unit_ = nullptr;
    // The shield and the ray groups are components of their own carriers.
    if (shield_ && SameEngineObject(sender, shield_)) shield_ = nullptr;
    if (rayOps_ && SameEngineObject(sender, rayOps_)) rayOps_ = nullptr;
  }
  ClamClass::Message(sender, code, param);
}

void GameOpsClass::Free() {
  // Each field is emptied before its object is freed, so a call that comes back during that Free
  // no longer finds the dying object.
  if (ShipsOpsClass* ships = shipsOps_) {
    shipsOps_ = nullptr;
    ships->Free();
  }
  if (TargetOpsClass* target = targetOps_) {
    targetOps_ = nullptr;
    target->Free();
  }
  if (CollDetectorClass* detector = collDetector_) {
    collDetector_ = nullptr;
    detector->Free();
  }
  defectFX_ = nullptr;
  rayOps_ = nullptr;
  ClamClass::Free();
}

IShipsOps* GameOpsClass::GetShipsOps() {
  if (!shipsOps_) shipsOps_ = new ShipsOpsClass(unit_);
  return shipsOps_;
}

IEllipsoidShield* GameOpsClass::GetEllipsoidShield() {
  // A shield that has reported its end was cleared by Message, so the next request builds a new
  // one. With no unit the answer is null.
  if (!shield_ && unit_) {
    shield_ = new EllipsoidShieldClass(unit_);
    // Told when it goes with the unit.
    Link(shield_);
  }
  return shield_;
}

IColliseDetect* GameOpsClass::GetCollDetector() {
  if (!collDetector_ && unit_) collDetector_ = new CollDetectorClass(unit_);
  return collDetector_;
}

ITargetOps* GameOpsClass::GetTargetOps() {
  if (!targetOps_) targetOps_ = new TargetOpsClass(unit_);
  return targetOps_;
}

bool GameOpsClass::GetParentShip(TBaseRenderUnit*& ship) {
  ship = nullptr;
  if (!unit_) return false;
  bool found = false;
  try {
    // The unit itself is only the fallback, since a ship above it replaces the answer. A ship
    // under ship A gives A, and a ship with no ship above it gives itself.
    if (unit_->_Is(BRU_SHIP)) {
      ship = unit_;
      found = true;
    }
    for (TBaseRenderUnit* p = unit_->Parent(); p; p = p->Parent())
      if (p->_Is(BRU_SHIP)) {
        ship = p;
        return true;
      }
  } catch (...) {
    EngineError("GameOpsClass.GetParentShip AV: " + unit_->GetDebugName(), "mhl");
  }
  return found;
}

bool GameOpsClass::AttachSlot(const std::string& cmPath, const std::string& slotName, TBaseRenderUnit*& slot) {
  slot = nullptr;
  if (cmPath.empty() || !plat::FileExists(cmPath)) {
    EngineError("GameOpsClass.AttachSlot: (_CMPath=')or(not FileExists(_CMPath)): " + cmPath, "mhl");
    return false;
  }
  return MakeSlot(CMTreeManager.GetCMTree(cmPath), slotName, slot, "GameOpsClass.AttachSlot: ");
}

bool GameOpsClass::AttachSlot2(CMTreeClass* tree, const std::string& slotName, TBaseRenderUnit*& slot) {
  slot = nullptr;
  return MakeSlot(tree, slotName, slot, "GameOpsClass.AttachSlot2: ");
}

bool GameOpsClass::MakeSlot(CMTreeClass* tree, const std::string& slotName, TBaseRenderUnit*& slot,
                            const char* prefix) {
  const CMObjectRecord* object = nullptr;
  // A lost unit, a null tree and an unknown object name all end in the same report. Both callers
  // have already set `slot` to null, so it stays null on failure.
  if (!unit_ || !tree || !tree->GetObjectByName(slotName, object) || !object) {
    EngineError(std::string(prefix) + "pgeomobj=nil; there is not  slot \"" + slotName + "\" in [" +
                    (unit_ ? unit_->ClassName() : std::string("nil")) + "]\"" +
                    (unit_ ? unit_->GetName() : std::string()) + "\"",
                "mhl");
    return false;
  }
  TBaseRenderUnit* made = TBaseRenderUnit::CreateUnit<TurretSlotClass>(unit_);
  unit_->AddChild(made);
  made->SetInitialMatrix(object->matrix);
  // The unit name gets a suffix from the object, so slots made twice for "gun" differ ("gunslot_"
  // plus the hex text), while the string ID stays plain "gun".
  made->SetName(slotName + "slot_" + ObjToHex(made));
  made->SetStrID(slotName);
  slot = made;
  return true;
}

bool GameOpsClass::IntervalElapsed() {
  int64_t now = 0;
  QueryTimer(now);
  // lastTime_ moves only on a true answer, so refused calls don't postpone the next one: calls at
  // 0, 0.1, 0.2 and 0.3 s give true, false, false, true.
  if (answered_ && GetElapsedSec(lastTime_) <= 0.25f) return false;
  answered_ = true;
  lastTime_ = now;
  return true;
}

void GameOpsClass::GetFileName(std::string& out) {
  void* found = nullptr;
  // The tree is asked of the unit through its own QueryInterface, not read from cmTree_. On
  // failure `out` keeps its old text.
  HRESULT hr = unit_ ? unit_->QueryInterface(IID_ICMTreeInfo, &found) : E_NOINTERFACE;
  CheckDXResult(hr, "GameOpsClass.GetFileName: ", "mhl");
  CMTreeClass* tree = (hr == S_OK && found) ? static_cast<ICMTreeInfo*>(found)->GetCMTree() : nullptr;
  if (!tree) {
    EngineError("GameOpsClass.GetFileName: fCMTreeInfo.GetCMTree", "mhl");
    return;
  }
  out = tree->GetFileName();
}

IGameInterface* GameOpsClass::CreateCopy(TBaseRenderUnit* unit) {
  auto* copy = new GameOpsClass(unit);
  // The defect template is not carried over, so the copy refuses IDefectFX until it is given one.
  // Its interval clock also starts fresh.
  if (shield_) {
    copy->shield_ = shield_->CreateCopy(unit);
    copy->Link(copy->shield_);
  }
  copy->cmTree_ = cmTree_;
  return static_cast<IGameInterface*>(copy);
}

bool MountedPartShipBPU(TBaseRenderUnit* part, const char* who, BaseAIUnitClass*& out) {
  IGameInterface* ops = part->GetGameOps();
  if (!ops) {
    EngineError(std::string(who) + ".GetBPU: fGameOps=nil", "mhl");
    return false;
  }
  TBaseRenderUnit* ship = nullptr;
  // GetParentShip may answer with the part itself when that is a ship; such a part is not mounted
  // on anything, so it is refused.
  if (!ops->GetParentShip(ship) || !ship || ship == part) return false;
  return ship->GetBPU(out);
}
