#pragma once
// A scene: a root of its own for a small render tree shown in an interface view. Units
// below it find it as their root, and its parent never tears it down (its owner does).
// Time reaches it through the updater manager, and only while it is being shown: it ticks
// in the frame after the one that drew it, so a hidden scene costs nothing.
#include <cstdint>

#include "render/RE_Updaters.h"
#include "scene/BaseRenderUnit.h"

class SceneClass : public TBaseRenderUnit, public IUpdatableInterface {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<SceneClass>; }
  // Sets BRU_ROOT and registers with the updater manager.
  void Init(TBaseRenderUnit* parent) override;
  // Stamps the render frame, then transforms the tree.
  void SmartTransform(const D3DMATRIX* parentWorld) override;
  // Scenes are not copied: fatal.
  TBaseRenderUnit* CreateCopy(BRUClass cls, TBaseRenderUnit* parent) override;
  // The owner of the scene ends it; its parent's cleanup leaves it alone.
  bool DiscardBRU() override { return false; }

  // The updater's tick: the subtree ticks when the scene was drawn in the previous
  // render frame and the game is not paused.
  void _Tick(float milliseconds) override;
  void _AfterTick() override {}
  TEngineObject* _GetSelf() override { return this; }

  uint64_t GetFrameStamp() const { return frameStamp_; }

 protected:
  friend class TBaseRenderUnit;
  SceneClass() = default;

 private:
  uint64_t frameStamp_ = ~0ull;
};
