#pragma once
// The render engine object: the root of the scene, which begins, draws and presents every
// frame. Until the render device exists it clears and presents the main window itself.
#include "core/EngineObject.h"

struct PlatformWindow;

class TEngineClass : public TEngineObject {
 public:
  // Creates the drawing surface of the main window; false (and reported) on failure.
  bool Init(PlatformWindow* wnd);
  void BeginScene();
  // The scene: clear to the space colour (the objects of the scene come with the scene graph).
  void DrawScene();
  void SetViewportOnly() {}
  void ClearTarget();
  void ClearZBuffer();
  void EndScene() {}
  void Present();
  void SortChildren() {}
  void SmartTransform() {}
  void MakeTicks(float) {}
  void StopCapture() {}
  void Free() override;

 private:
  PlatformWindow* wnd_ = nullptr;
  void* context_ = nullptr;
};

extern TEngineClass* TEngine;
