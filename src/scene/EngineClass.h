#pragma once
// The render engine object: the root of the scene, which begins, draws and presents every
// frame through the render device it owns.
#include <cstdint>

#include "core/EngineObject.h"
#include "platform/d3d/d3d9.h"
#include "scene/Viewports.h"

struct PlatformWindow;
class D3DRoutineClass;

// The background of the 3D scene: r 0.05, g 0.1, b 0.15, a 0.
constexpr D3DCOLOR kSceneClearColour = 0x000C1926u;

class TEngineClass : public TEngineObject {
 public:
  // Creates the device object and, from the settings record, the device for the window.
  // False when no device exists afterwards (the device creation has then started setup
  // or reported why).
  bool Init(PlatformWindow* wnd);
  // Begins the device scene once per frame; a second call before EndScene does nothing.
  void BeginScene();
  // The 3D scene: the main viewport, cleared to the scene colour and depth 1.
  void DrawScene();
  // Only the main viewport is made current (3D drawing switched off).
  void SetViewportOnly();
  void ClearTarget(D3DCOLOR colour = kSceneClearColour);
  void ClearZBuffer(float value = 1.0f);
  void EndScene();
  void Present();
  void SortChildren() {}
  void SmartTransform() {}
  void MakeTicks(float) {}
  void StopCapture() {}
  // Gives the device back (the device first, then the graphics object).
  void Free() override;

  bool IsEngineFlag(uint64_t mask) const { return (engineFlags_ & mask) != 0; }
  D3DRoutineClass* GetD3DRoutine() const { return deviceObject_; }
  // The screen viewports 3D content is drawn into; a render unit's ViewportID indexes it.
  TViewportClass& Viewports() { return viewports_; }
  // The device, with a reference of the caller's own (nullptr without one).
  void GetDevice(IDirect3DDevice9*& device);

 private:
  static constexpr uint64_t kSceneBegun = 1;

  uint64_t engineFlags_ = 0;
  D3DRoutineClass* deviceObject_ = nullptr;
  PlatformWindow* wnd_ = nullptr;
  D3DVIEWPORT9 mainViewport_{};
  TViewportClass viewports_;
};

extern TEngineClass* TEngine;
