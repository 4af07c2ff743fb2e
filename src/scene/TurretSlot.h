#pragma once
// The empty mounting point of a ship's model to which guns and turrets are attached.
#include "scene/BaseRenderUnit.h"

class TurretSlotClass : public TBaseRenderUnit {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<TurretSlotClass>; }
  void Init(TBaseRenderUnit* parent) override {
    TBaseRenderUnit::Init(parent);
    SetFlags(BRU_TURRETSLOT | BRU_PART);
    SetFlags2(BRU2_SPHERES);
  }
  // Nothing of its own to draw: the parts mounted in it draw themselves.
  void RenderSelf() override {}

 protected:
  friend class TBaseRenderUnit;
  TurretSlotClass() = default;
};
