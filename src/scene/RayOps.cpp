/*
 * Keeps named groups of render units and shows or hides a whole group by name. RayOpsClass finds
 * the group and passes the call on to RayGroupClass, which holds the units. A group must be added
 * before units are put in it or it is switched. Both classes store plain pointers and drop them
 * when a message says that the object no longer exists.
 */
#include "scene/RayOps.h"

#include <algorithm>

#include "core/CoreHelpers.h"
#include "core/EngineError.h"
#include "scene/BaseRenderUnit.h"

void RayGroupClass::AddRay(TBaseRenderUnit* unit) {
  // A null unit is ignored, so EnableRay can use every entry unchecked.
  if (!unit) return;
  units_.push_back(unit);
  Link(unit);
}

void RayGroupClass::EnableRay(bool on) {
  for (TBaseRenderUnit* unit : units_) unit->SetVisible(on);
}

void RayGroupClass::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  if (code == EM_SENDER_IS_NO_LONGER_EXISTS && sender) {
    // The sender comes as an interface pointer, so both sides are brought to TEngineObject before
    // their addresses are compared. A unit added twice loses both entries here.
    TEngineObject* self = sender->GetSelf();
    units_.erase(std::remove_if(units_.begin(), units_.end(),
                                [&](TBaseRenderUnit* u) { return static_cast<TEngineObject*>(u) == self; }),
                 units_.end());
  }
  ClamClass::Message(sender, code, param);
}

HRESULT RayOpsClass::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IGameRaysInit) {
    *out = static_cast<IGameRaysInit*>(this);
    return S_OK;
  }
  if (out && iid == IID_IGameRaysController) {
    *out = static_cast<IGameRaysController*>(this);
    return S_OK;
  }
  return ClamClass::QueryInterface(iid, out);
}

void RayOpsClass::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  if (code == EM_SENDER_IS_NO_LONGER_EXISTS && sender) {
    TEngineObject* self = sender->GetSelf();
    groups_.erase(std::remove_if(groups_.begin(), groups_.end(),
                                 [&](RayGroupClass* g) { return static_cast<TEngineObject*>(g) == self; }),
                  groups_.end());
  }
  ClamClass::Message(sender, code, param);
}

RayGroupClass* RayOpsClass::GetGroup(const std::string& name) const {
  for (RayGroupClass* group : groups_)
    if (SameTextUpper(group->Name(), name)) return group;
  return nullptr;
}

void RayOpsClass::AddGroup(const std::string& group) {
  if (GetGroup(group)) {
    EngineError("RayOpsClass.AddGroup: GetGroup(" + group + ",g): group already exists", "mhl");
    return;
  }
  // The list is searched in order and names are unique under SameTextUpper, the same comparison
  // that GetGroup uses for lookups.
  groups_.push_back(new RayGroupClass(this, group));
}

void RayOpsClass::AddRay(const std::string& group, TBaseRenderUnit* unit) {
  RayGroupClass* g = GetGroup(group);
  // An unknown group is reported and the unit is not stored; groups are not created on demand.
  if (!g) {
    EngineError("RayOpsClass.AddRay: not GetGroup(" + group + ")", "mhl");
    return;
  }
  g->AddRay(unit);
}

void RayOpsClass::EnableRay(const std::string& group, bool on) {
  RayGroupClass* g = GetGroup(group);
  if (!g) {
    EngineError("RayOpsClass.EnableRay: not GetGroup(" + group + ",g)", "mhl");
    return;
  }
  g->EnableRay(on);
}
