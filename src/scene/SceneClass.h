#pragma once
// A scene: a root of its own below the engine object. Units below it find it as their
// root, and its parent never tears it down (its owner does).
#include "scene/BaseRenderUnit.h"

class SceneClass : public TBaseRenderUnit {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<SceneClass>; }
  void Init(TBaseRenderUnit* parent) override {
    TBaseRenderUnit::Init(parent);
    SetFlags(BRU_ROOT);
  }
  // The owner of the scene ends it; its parent's cleanup leaves it alone.
  bool DiscardBRU() override { return false; }

 protected:
  friend class TBaseRenderUnit;
  SceneClass() = default;
};
