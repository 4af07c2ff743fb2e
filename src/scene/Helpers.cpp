#include "scene/Helpers.h"

#include "core/CoreHelpers.h"
#include "core/EngineError.h"
#include "core/EngineMath.h"

void HelperClass::Kill() {
  helperName_ = "_deleted" + helperName_;
  TBaseRenderUnit::Kill();
}

TBaseRenderUnit* HelperClass::CreateCopy(BRUClass cls, TBaseRenderUnit* parent) {
  TBaseRenderUnit* copy = TBaseRenderUnit::CreateCopy(cls, parent);
  if (auto* helper = dynamic_cast<HelperClass*>(copy)) helper->helperName_ = helperName_;
  return copy;
}

bool HelperClass::GetBPU(BaseAIUnitClass*& out) const {
  TBaseRenderUnit* ship = nullptr;
  if (!const_cast<HelperClass*>(this)->GetParentShip(ship)) return false;
  return ship->GetBPU(out);
}

bool HelperClass::GetParentShip(TBaseRenderUnit*& ship) {
  try {
    for (TBaseRenderUnit* p = Parent(); p; p = p->Parent())
      if (p->_Is(BRU_SHIP)) {
        ship = p;
        return true;
      }
  } catch (...) {
    EngineError("HelperClass.GetParentShip AV: " + GetName(), "mhl");
  }
  return false;
}

void SmartTransformWithoutScale(TBaseRenderUnit* unit, const D3DMATRIX* parentWorld) {
  if (!parentWorld) {
    unit->TBaseRenderUnit::SmartTransform(nullptr);
    return;
  }
  D3DMATRIX unscaled = *parentWorld;
  MatrixNormalizeColumns(unscaled);
  unit->TBaseRenderUnit::SmartTransform(&unscaled);
}

void HelpersContainerClass::SmartTransform(const D3DMATRIX* parentWorld) { SmartTransformWithoutScale(this, parentWorld); }

void HelpersContainerClass::Init(TBaseRenderUnit* owner) {
  TBaseRenderUnit::Init(owner);
  SetName((owner ? owner->GetName() : std::string()) + ".HC_" + ObjToHex(this));
  SetFlags(BRU_DONTCREATECOPY);
  if (!owner) return;
  owner->AddChild(this);
  SmartTransform(&owner->GetWorldMatrix());
  Link(owner);
}

bool HelpersContainerClass::GetHelper(const std::string& name, TBaseRenderUnit*& helper) {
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

TBaseRenderUnit* HelpersContainerClass::AddHelper(const std::string& name, const D3DVECTOR& position) {
  HelperClass* helper = CreateUnit<HelperClass>(this);
  helper->SetPosition(position);
  helper->SetName(name + "_" + ObjToHex(helper));
  helper->SetHelperName(name);
  AddChild(helper);
  helper->SmartTransform(&GetWorldMatrix());
  return helper;
}

void HelpersContainerClass::GetWHelper(const std::string& name, D3DVECTOR& position) {
  TBaseRenderUnit* helper = nullptr;
  if (!GetHelper(name, helper)) {
    EngineError("HelpersContainerClass.GetWHelper: helper not found in container: \"" + GetName() +
                    "\", helpername: \"" + name + "\"",
                "mhl");
    return;
  }
  position = helper->GetPosition();
}

void HelpersContainerClass::RemoveHelper(const std::string& name) {
  TBaseRenderUnit* helper = nullptr;
  if (!GetHelper(name, helper)) {
    EngineError("HelpersContainerClass.RemoveHelper: not GetHelper(_func,helper): " + name, "mhl");
    return;
  }
  helper->Kill();
}
