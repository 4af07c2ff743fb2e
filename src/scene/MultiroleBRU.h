#pragma once
// A render unit of many roles: sub-objects, viewport scenes and the null placeholder that
// keeps a child slot in place until the frame-end packing.
#include "scene/BaseRenderUnit.h"

class MultiroleBRUClass : public TBaseRenderUnit {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<MultiroleBRUClass>; }
  void Init(TBaseRenderUnit* parent) override {
    TBaseRenderUnit::Init(parent);
    SetFlags(BRU_MULTIROLE);
  }

 protected:
  friend class TBaseRenderUnit;
  MultiroleBRUClass() = default;
};
