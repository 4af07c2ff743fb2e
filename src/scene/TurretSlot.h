#pragma once
// The empty mounting point of a ship's model to which guns and turrets are attached.
#include "scene/BaseRenderUnit.h"

class TurretSlotClass : public TBaseRenderUnit {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<TurretSlotClass>; }
  void Init(TBaseRenderUnit* parent) override {
    TBaseRenderUnit::Init(parent);
    SetFlags(BRU_TURRETSLOT);
  }

 protected:
  friend class TBaseRenderUnit;
  TurretSlotClass() = default;
};
