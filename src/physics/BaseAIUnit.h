#pragma once
// The physics unit of an object, bound to the render unit that draws it. The render unit
// tells it before it lets it go and, at teardown, clears its owner and frees it.
#include "core/SaveData.h"

class TBaseRenderUnit;

class BaseAIUnitClass : public TSaveDataClass {
 public:
  BaseAIUnitClass() = default;

  void SetOwnerBRU(TBaseRenderUnit* unit) { ownerBRU_ = unit; }
  TBaseRenderUnit* GetOwnerBRU() const { return ownerBRU_; }
  // The render unit is about to let the physics unit go.
  virtual void BeforeDetach() {}
  // Puts the physics unit's matrix into the owner render unit's local matrix.
  virtual void UpdateBRUMatrix() {}

 private:
  TBaseRenderUnit* ownerBRU_ = nullptr;
};
