#pragma once
// Helpers: named attachment points of a render unit (nozzles, muzzles, lamp positions,
// slots) that move with it. A unit keeps its helpers in one container child, made on
// first use; each helper is a child of the container.
#include <string>
#include <vector>

#include "core/PrefetchHint.h"
#include "scene/BaseRenderUnit.h"
#include "scene/HelperInterfaces.h"

class HelperClass : public TBaseRenderUnit {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<HelperClass>; }
  // A killed helper is no longer found by its name.
  void Kill() override;
  TBaseRenderUnit* CreateCopy(BRUClass cls, TBaseRenderUnit* parent) override;
  // The physics unit of the ship the helper belongs to.
  bool GetBPU(BaseAIUnitClass*& out) const override;
  // Always current: updated before it is read.
  void GetScreenPos(D3DVECTOR& out) override;
  // Only the helper's children enter the render list.
  void RenderInList(int16_t layer, int32_t pass) override;
  void CollectFramePasses(FramePassLists& lists) override;

  const std::string& GetHelperName() const { return helperName_; }
  void SetHelperName(const std::string& name) { helperName_ = name; }
  // The first ship above the helper; false (and `ship` untouched) when none.
  bool GetParentShip(TBaseRenderUnit*& ship);

 protected:
  friend class TBaseRenderUnit;
  HelperClass() = default;

 private:
  std::string helperName_;
};

// What the helper containers share: they follow their owner's rotation and position but
// not its scale, draw nothing, and put no entries of their own into the render list, only
// their helpers' (whatever pass bits a flag-setting walk may have given them).
class HelperContainerBase : public TBaseRenderUnit {
 public:
  void SmartTransform(const D3DMATRIX* parentWorld) override;
  void RenderSelf() override {}
  void RenderInList(int16_t layer, int32_t pass) override;
  void CollectFramePasses(FramePassLists& lists) override;

 protected:
  friend class TBaseRenderUnit;
  HelperContainerBase() = default;
};

class HelpersContainerClass : public HelperContainerBase {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<HelpersContainerClass>; }
  // Joins the owner's children at once and is placed with it.
  void Init(TBaseRenderUnit* owner) override;

  bool GetHelper(const std::string& name, TBaseRenderUnit*& helper) override;
  TBaseRenderUnit* AddHelper(const std::string& name, const D3DVECTOR& position) override;
  void GetWHelper(const std::string& name, D3DVECTOR& position) override;
  void RemoveHelper(const std::string& name) override;
  void AddHelpersFromCM(CMTreeClass* tree) override;
  void ShowHelpers(float size) override;

 protected:
  friend class TBaseRenderUnit;
  HelpersContainerClass() = default;
};

// The parent matrix without its scale: its three upper-left columns at unit length.
void SmartTransformWithoutScale(TBaseRenderUnit* unit, const D3DMATRIX* parentWorld);
// A frame's walks over a large scene wait mostly for each unit to arrive from memory.
// Asking for the children a few places ahead lets those fetches overlap: the unit's header
// and the fields the walks read (a prefetch never faults; a stale entry is harmless).
constexpr size_t kWalkAhead = 4;
inline void PrefetchLine(const char* p) { prefetch::Line(p); }
inline void PrefetchUnit(const TBaseRenderUnit* unit) {
  if (!unit) return;
  const char* p = reinterpret_cast<const char*>(unit);
  PrefetchLine(p);
  PrefetchLine(p + 128);
  PrefetchLine(p + 192);
}
inline void PrefetchFirstChildren(const std::vector<TBaseRenderUnit*>& children) {
  for (size_t i = 0; i < children.size() && i < kWalkAhead; ++i) PrefetchUnit(children[i]);
}
inline void PrefetchAhead(const std::vector<TBaseRenderUnit*>& children, size_t i) {
  const size_t n = children.size();
  if (i + kWalkAhead < n) PrefetchUnit(children[i + kWalkAhead]);
  // A unit's child list is two more fetches (the list, then its array), each known only
  // once the one before has come: asked for step by step as the unit comes nearer.
  if (i + 2 < n)
    if (const TBaseRenderUnit* unit = children[i + 2])
      if (const auto* list = unit->Children()) PrefetchLine(reinterpret_cast<const char*>(list));
  if (i + 1 < n)
    if (const TBaseRenderUnit* unit = children[i + 1])
      if (const auto* list = unit->Children(); list && !list->empty())
        PrefetchLine(reinterpret_cast<const char*>(list->data()));
}
// Offers the unit's children to the render list, not the unit itself.
void ChildrenRenderInList(TBaseRenderUnit* unit, int16_t layer, int32_t pass);
void ChildrenCollectFramePasses(TBaseRenderUnit* unit, FramePassLists& lists);
