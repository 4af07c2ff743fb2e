/*
 * Builds and searches a container of named points that hangs as a child under its owner unit.
 * Points come in one at a time or from a model's collision tree, and both ways end in AddUHelper,
 * which makes each one a child of the container. The child list is the only store, so lookups and
 * removals by name walk it through GetUHelper.
 */
#include "scene/UHelpers.h"

#include <algorithm>
#include <cstring>

#include "core/CoreHelpers.h"
#include "core/EngineError.h"
#include "render/CM_Tree.h"

void UniHelperClass::Init(TBaseRenderUnit* parent) {
  HelperClass::Init(parent);
  value1 = value2 = 0;
}

TBaseRenderUnit* UniHelperClass::CreateCopy(BRUClass cls, TBaseRenderUnit* parent) {
  TBaseRenderUnit* copy = HelperClass::CreateCopy(cls, parent);
  // The caller chooses the class, so the values are carried over only when the copy really is of
  // this type; a null copy fails the cast too.
  if (auto* helper = dynamic_cast<UniHelperClass*>(copy)) {
    helper->value1 = value1;
    helper->value2 = value2;
  }
  return copy;
}

void UHelpersContainerClass::Init(TBaseRenderUnit* owner) {
  TBaseRenderUnit::Init(owner);
  SetName((owner ? owner->GetName() : std::string()) + ".uhelpers_container_" + ObjIdText(this));
  SetFlags(BRU_DONTCREATECOPY);
  // Without an owner the container is named but stays unattached.
  if (!owner) return;
  owner->AddChild(this);
  Link(owner);
}

// Children that are not helpers are skipped, and with duplicate names the first in child order
// wins. On failure the result is null.
bool UHelpersContainerClass::GetUHelper(const std::string& name, TBaseRenderUnit*& helper) {
  helper = nullptr;
  if (const auto* children = Children())
    for (TBaseRenderUnit* child : *children)
      if (auto* h = dynamic_cast<HelperClass*>(child))
        if (SameTextUpper(h->GetHelperName(), name)) {
          helper = h;
          return true;
        }
  return false;
}

bool UHelpersContainerClass::GetUHelperByIndex(int32_t index, TBaseRenderUnit*& helper) {
  helper = nullptr;
  return GetChild(index, helper) && helper;
}

TBaseRenderUnit* UHelpersContainerClass::AddUHelper(const std::string& name, const D3DVECTOR& position, float value) {
  UniHelperClass* helper = CreateUnit<UniHelperClass>(this);
  helper->SetPosition(position);
  // The object's own suffix tells apart units sharing a name, while the plain helper name is what
  // GetUHelper compares.
  helper->SetName(name + "_" + ObjToHex(helper));
  helper->SetHelperName(name);
  helper->SetRadius(value);
  AddChild(helper);
  helper->SmartTransform(&GetWorldMatrix());
  return helper;
}

void UHelpersContainerClass::AddUHelpersFromCM(CMTreeClass* tree) {
  if (!tree) return;
  for (const CMUHelperRecord& record : tree->UniversalHelpers()) {
    // The value is a shape's radius, kept as the bits of the real.
    float value;
    // For example, the bits 0x40200000 give a radius of 2.5.
    std::memcpy(&value, &record.value, sizeof value);
    // The record's matrix orients the helper; its own position places it. The points of a
    // list share one matrix, and an object's matrix carries no translation, so the
    // matrix alone would put such helpers at the wrong place.
    D3DMATRIX m = record.matrix;
    m._41 = record.position.x;
    m._42 = record.position.y;
    m._43 = record.position.z;
    AddUHelper(record.name, record.position, value)->SetLocalMatrix(m);
  }
}

bool UHelpersContainerClass::RemoveUHelper(TBaseRenderUnit*& helper) {
  TBaseRenderUnit* target = helper;
  helper = nullptr;
  const auto* children = Children();
  // The pointer is only compared with the children before this test passes, never followed. The
  // caller's copy is already null, even when false is returned.
  if (!target || !children || std::find(children->begin(), children->end(), target) == children->end()) return false;
  target->Kill();
  return true;
}

void UHelpersContainerClass::GetWUHelper(const std::string& name, D3DVECTOR& position) {
  TBaseRenderUnit* helper = nullptr;
  if (!GetUHelper(name, helper)) {
    EngineError("UHelpersContainerClass.GetWUHelper: helper not found in container: \"" + GetName() +
                    "\", helpername: \"" + name + "\"",
                "mhl");
    // The caller's position keeps its earlier value here.
    return;
  }
  position = helper->GetPosition();
}

void UHelpersContainerClass::RemoveUHelperByName(const std::string& name) {
  TBaseRenderUnit* helper = nullptr;
  if (!GetUHelper(name, helper)) {
    EngineError("UHelpersContainerClass.RemoveUHelper: not GetUHelper(_func,uhelper): " + name, "mhl");
    return;
  }
  // Only the first match goes; further helpers of the same name stay.
  helper->Kill();
}
