#pragma once
// The engine's aim point in space: an invisible child of the engine that every transform
// puts far ahead of the game camera, on the line of sight through the centre of the
// screen. It cannot be removed from the engine.
#include "scene/BaseRenderUnit.h"

// How far ahead of the camera the cursor stands.
constexpr float kCursorDistance = 9999999.0f;

class CursorClass : public TBaseRenderUnit {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<CursorClass>; }
  // In no render pass; named "cursor".
  void Init(TBaseRenderUnit* parent) override;
  void SmartTransform(const D3DMATRIX* parentWorld) override;
  // Puts the cursor back under the engine and answers false, so the caller does not
  // release it; only while the engine itself ends is the cursor torn down.
  bool DiscardBRU() override;

 protected:
  friend class TBaseRenderUnit;
  CursorClass() = default;
};
