#pragma once
// A turning part of a ship or station (a ring, a habitat section, a radar dish): a model
// of its own drawn with levels of detail, turned by the unit's rotator, which stands while
// the game is paused.
#include "scene/BaseRenderUnit.h"

class TBRULOD;

class TCylinder : public TBaseRenderUnit {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<TCylinder>; }
  // The render pause answers for the cylinder, so the base tick holds its rotator while
  // the game is paused.
  HRESULT QueryInterface(REFIID iid, void** out) override;
  void RenderSelf() override;
  void Init(TBaseRenderUnit* parent) override;
  void Free() override;

  TBRULOD* LODList() const { return lod_; }

 protected:
  friend class TBaseRenderUnit;
  TCylinder() = default;

 private:
  TBRULOD* lod_ = nullptr;
};
