#include "scene/UHelpers.h"

#include <algorithm>

#include "core/CoreHelpers.h"
#include "core/EngineError.h"

void UniHelperClass::Init(TBaseRenderUnit* parent) {
  HelperClass::Init(parent);
  value1 = value2 = 0;
}

TBaseRenderUnit* UniHelperClass::CreateCopy(BRUClass cls, TBaseRenderUnit* parent) {
  TBaseRenderUnit* copy = HelperClass::CreateCopy(cls, parent);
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
  if (!owner) return;
  owner->AddChild(this);
  Link(owner);
}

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
  helper->SetName(name + "_" + ObjToHex(helper));
  helper->SetHelperName(name);
  helper->SetRadius(value);
  AddChild(helper);
  helper->SmartTransform(&GetWorldMatrix());
  return helper;
}

bool UHelpersContainerClass::RemoveUHelper(TBaseRenderUnit*& helper) {
  TBaseRenderUnit* target = helper;
  helper = nullptr;
  const auto* children = Children();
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
  helper->Kill();
}
