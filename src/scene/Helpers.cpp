/*
 * Keeps named helper units as children of a container and passes the render walks on to the
 * children, so the helpers and the container add nothing of their own. The container's child list
 * is the only store: GetHelper scans it by helper name, and the other lookups and the removal go
 * through GetHelper. Init hangs the container under its owner and places it, after which AddHelper
 * can place each new helper against the container's world matrix.
 */
#include "scene/Helpers.h"

#include "core/CoreHelpers.h"
#include "core/EngineError.h"
#include "core/EngineMath.h"
#include "render/CM_Tree.h"
#include "scene/LampClass.h"
#include "scene/RenderList.h"

void HelperClass::Kill() {
  // Lookups compare this name, so the change hides the helper even while it is still among the
  // children: "gun" becomes "_deletedgun".
  helperName_ = "_deleted" + helperName_;
  TBaseRenderUnit::Kill();
}

TBaseRenderUnit* HelperClass::CreateCopy(BRUClass cls, TBaseRenderUnit* parent) {
  TBaseRenderUnit* copy = TBaseRenderUnit::CreateCopy(cls, parent);
  // The helper name is separate from the unit name and has to be carried over here, or the copy
  // could not be found by it.
  if (auto* helper = dynamic_cast<HelperClass*>(copy)) helper->helperName_ = helperName_;
  return copy;
}

bool HelperClass::GetBPU(BaseAIUnitClass*& out) const {
  TBaseRenderUnit* ship = nullptr;
  if (!const_cast<HelperClass*>(this)->GetParentShip(ship)) return false;
  return ship->GetBPU(out);
}

void HelperClass::GetScreenPos(D3DVECTOR& out) {
  UpdateScreenPos();
  TBaseRenderUnit::GetScreenPos(out);
}

void HelperClass::RenderInList(int16_t layer, int32_t pass) { ChildrenRenderInList(this, layer, pass); }

void HelperClass::CollectFramePasses(FramePassLists& lists) { ChildrenCollectFramePasses(this, lists); }

void ChildrenCollectFramePasses(TBaseRenderUnit* unit, FramePassLists& lists) {
  const auto* children = unit->Children();
  if (!children) return;
  PrefetchFirstChildren(*children);
  // The size is read again on each turn, and the index also tells PrefetchAhead which later
  // children to ask for. Null entries are skipped.
  for (size_t i = 0; i < children->size(); ++i) {
    PrefetchAhead(*children, i);
    if (TBaseRenderUnit* child = (*children)[i]) child->CollectFramePasses(lists);
  }
}

void ChildrenRenderInList(TBaseRenderUnit* unit, int16_t layer, int32_t pass) {
  const auto* children = unit->Children();
  if (!children) return;
  PrefetchFirstChildren(*children);
  for (size_t i = 0; i < children->size(); ++i) {
    PrefetchAhead(*children, i);
    if (TBaseRenderUnit* child = (*children)[i]) child->RenderInList(layer, pass);
  }
}

bool HelperClass::GetParentShip(TBaseRenderUnit*& ship) {
  try {
    // The walk starts at the parent, so the helper itself is not tested.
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
  unit->TransformAndWalk(parentWorld, true);
}

void HelperContainerBase::SmartTransform(const D3DMATRIX* parentWorld) { SmartTransformWithoutScale(this, parentWorld); }

void HelperContainerBase::RenderInList(int16_t layer, int32_t pass) { ChildrenRenderInList(this, layer, pass); }

void HelperContainerBase::CollectFramePasses(FramePassLists& lists) { ChildrenCollectFramePasses(this, lists); }

void HelpersContainerClass::Init(TBaseRenderUnit* owner) {
  TBaseRenderUnit::Init(owner);
  SetName((owner ? owner->GetName() : std::string()) + ".HC_" + ObjToHex(this));
  // Keeps the container out when the owner's children are copied.
  SetFlags(BRU_DONTCREATECOPY);
  if (!owner) return;
  owner->AddChild(this);
  // Placed now and not at the owner's next walk, because AddHelper uses this world matrix at once.
  SmartTransform(&owner->GetWorldMatrix());
  Link(owner);
}

bool HelpersContainerClass::GetHelper(const std::string& name, TBaseRenderUnit*& helper) {
  helper = nullptr;
  // Children of other types are passed over. With duplicate names the earliest child wins, and a
  // later one is found once the first has been killed.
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
  // GetHelper looks at this plain name. The unit name above has a suffix, so helpers that share a
  // name can still be told apart.
  helper->SetHelperName(name);
  AddChild(helper);
  // Without this the world position would not be right until the next walk over the container.
  helper->SmartTransform(&GetWorldMatrix());
  return helper;
}

void HelpersContainerClass::GetWHelper(const std::string& name, D3DVECTOR& position) {
  TBaseRenderUnit* helper = nullptr;
  // A missing helper is reported and `position` keeps the caller's value.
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

void HelpersContainerClass::AddHelpersFromCM(CMTreeClass* tree) {
  if (!tree) return;
  for (const CMHelperRecord& record : tree->Helpers()) {
    TBaseRenderUnit* helper = AddHelper(record.name, record.position);
    // The record's name serves twice, as the helper's name and as the key to its animation track
    // in the tree.
    helper->AttachKeyAnimation(tree, record.name);
  }
}

void HelpersContainerClass::ShowHelpers(float size) {
  const auto* children = Children();
  if (!children) return;
  // The lamps join the helpers' own children, so the list is walked by index over a
  // snapshot of the helpers.
  const std::vector<TBaseRenderUnit*> helpers(children->begin(), children->end());
  int32_t i = 0;
  for (TBaseRenderUnit* child : helpers) {
    // A null entry uses up no number: helpers A, null, B get lamps "hl0" and "hl1". A lamp that
    // could not be made still uses its number.
    if (!child) continue;
    if (TLampClass* lamp = child->AddLamp("hl" + std::to_string(i), D3DVECTOR{0, 0, 0}, 10.0f))
      lamp->SetBrightness(size);
    ++i;
  }
}

