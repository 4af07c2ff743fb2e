#pragma once
// The render engine object: the root of the 3D scene and the driver of every frame. It
// owns the device object, the viewport list and the render list. A frame begins the
// device scene, walks the scene graph once into the render list by layer and pass, runs the list, cleans up the units killed during the frame, and
// ends and presents. While a post effect is on, the scene is drawn into a texture that a
// screen quad then draws back through the effect's pixel shader.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d/d3d9.h"
#include "render/RE_ObjManagers.h"
#include "render/RE_PostEffects.h"
#include "scene/BaseRenderUnit.h"
#include "scene/RenderList.h"
#include "scene/Viewports.h"

struct PlatformWindow;
class CaptureClass;
class D3DRoutineClass;
class IShipsOps;
class ITeskTexture;
class ShipClass;

// The background of the 3D scene: r 0.05, g 0.1, b 0.15, a 0.
constexpr D3DCOLOR kSceneClearColour = 0x000C1926u;

// A frame read back into memory: ARGB words, row by row from the top.
struct FrameImage {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

class TEngineClass : public TBaseRenderUnit, public IRenderToTextureTarget {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<TEngineClass>; }

  // Root of the scene: the device object, the main viewport.
  void Init(TBaseRenderUnit* parent) override;
  // The device object makes the graphics object and the device for the window from the
  // settings record. False when no device exists afterwards (the device creation has
  // then started setup or reported why).
  bool InitDevices(PlatformWindow* wnd);
  // Once the device exists: the main viewport takes the device's viewport and the game
  // camera; the device capabilities are read and logged.
  void CreateDrawObjects();

  // Begins the device scene once per frame; a second call before EndScene does nothing.
  void BeginScene();
  // The 3D scene: the main viewport, cleared, the render list built and run, the frame's
  // killed units torn down.
  void RenderScene();
  // Only the main viewport is made current (3D drawing switched off); the frame's killed
  // units are torn down all the same.
  void SetViewportOnly();
  void ClearTarget(D3DCOLOR colour = kSceneClearColour);
  void ClearZBuffer(float value = 1.0f);
  void EndScene();
  void Present();

  // The root is never drawn; its children are.
  bool IsHiddenInPass(int32_t) override { return true; }
  void RenderSelf() override { SetRenderStates(); }
  // The walk into the four passes' lists (environment then world, opaque then blended),
  // then the list.
  void Render() override;
  // Render's first half: whether an environment exists, then the render list of the
  // frame built (not run).
  void BuildFrameList();
  void Tick(float dt) override;

  // Gives the device back (the device first, then the graphics object).
  void Free() override;

  bool IsEngineFlag(uint64_t mask) const { return (engineFlags_ & mask) != 0; }
  void SetEngineFlags(uint64_t mask) { engineFlags_ |= mask; }
  void ClearEngineFlags(uint64_t mask) { engineFlags_ &= ~mask; }
  // Between BeginScene and EndScene: a frame is being drawn.
  bool SceneBegun() const { return IsEngineFlag(kSceneBegun); }
  D3DRoutineClass* GetD3DRoutine() const { return deviceObject_; }
  // The screen viewports 3D content is drawn into; a render unit's ViewportID indexes it.
  TViewportClass& Viewports() { return viewports_; }
  int32_t MainViewport() const { return mainViewport_; }
  // The device, with a reference of the caller's own (nullptr without one).
  void GetDevice(IDirect3DDevice9*& device);
  const D3DCAPS9& Caps() const { return caps_; }

  RenderListClass* GetRenderListOfEngine() { return &renderList_; }
  // Whether an environment existed at the start of the last scene draw.
  bool HasEnvironment() const { return hasEnvironment_; }
  void CountDraw() { ++drawCount_; }
  int32_t DrawCount() const { return drawCount_; }
  float FrameTime() const { return frameTime_; }
  float TotalTime() const { return totalTime_; }
  // The cursor unit, made by Init: 0, or -1 when there is none.
  int32_t GetCursor(TBaseRenderUnit*& unit) const {
    unit = cursor_;
    return cursor_ ? 0 : -1;
  }
  // True once the engine's own teardown has begun: its cursor then ends too.
  bool IsEnding() const { return ending_; }
  // The cursor is being torn down: the engine no longer holds it.
  void ForgetCursor(TBaseRenderUnit* cursor) {
    if (cursor == cursor_) cursor_ = nullptr;
  }
  bool DiscardBRU() override;
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;

  // The ships of the scene, through the engine's game operations: a ship built from the
  // mesh entry and named, under the engine; the ship unit of a game object; whether a
  // remembered ship unit still lives (the reference is cleared when not).
  ShipClass* AddShip(const std::string& meshId, const std::string& name);
  bool FindShipByStrID(const std::string& strID, TBaseRenderUnit*& unit);
  bool FindShipBRU(TBaseRenderUnit*& unit);
  IShipsOps* GetShipsOps();
  // The first beam among the engine's children that starts at the unit; false when none.
  // A nil unit is fatal.
  bool GetLaserByFromBRU(TBaseRenderUnit* from, TBaseRenderUnit*& laser);

  void EnableRenderToTexture(bool on) override;
  bool RendersToTexture() const { return renderToTexture_; }
  // The controller is kept (its reference is the engine's own until the engine ends).
  void SetPostEffectController(PostEffectControllerClass* controller);
  PostEffectControllerClass* GetPostEffectController() const { return postEffects_; }
  TRenderObject* PostQuad() const { return postQuad_; }

  // The capture copy: while on, Present copies the back buffer into the capture texture (a
  // render target the capture's writers read under its lock). Switching it on makes the
  // texture and the capture on first use.
  void EnableCopyRenderDataToTexture(bool on);
  void StartCapture();
  void StopCapture();
  bool CopiesToCapture() const { return copyToCapture_; }
  CaptureClass* GetCapture() const { return capture_; }
  IDirect3DTexture9* CaptureTexture() const { return captureTexture_; }
  // The next Present reads the frame before it is shown (into LastScreenshot) and saves it
  // to "screenshots" after.
  void RequestScreenshot() { screenshotRequested_ = true; }
  bool ScreenshotRequested() const { return screenshotRequested_; }
  const FrameImage& LastScreenshot() const { return screenshot_; }

 protected:
  friend class TBaseRenderUnit;
  TEngineClass() = default;

 private:
  // The frame-end cleanup: killed units torn down, the emptied slots packed.
  void CleanUpFrame();
  static constexpr uint64_t kSceneBegun = 1;
  // Reads the back buffer into `image` through the system-memory `staging` surface.
  bool ReadBackBuffer(FrameImage& image, IDirect3DSurface9* back, IDirect3DSurface9* staging);
  void BuildPostQuads(UINT width, UINT height);

  uint64_t engineFlags_ = 0;
  TBaseRenderUnit* cursor_ = nullptr;
  bool ending_ = false;
  // The kill count the last cleanup started at; 0 before the first.
  uint64_t cleanedKills_ = 0;
  int32_t drawCount_ = 0;
  D3DCAPS9 caps_{};
  RenderListClass renderList_;
  // The frame walk's lists of the four passes, kept between frames for their storage.
  FramePassLists framePasses_;
  bool copyToCapture_ = false;
  float frameTime_ = 0, totalTime_ = 0;
  D3DRoutineClass* deviceObject_ = nullptr;
  bool madeDevices_ = false;
  bool hasEnvironment_ = false;
  PostEffectControllerClass* postEffects_ = nullptr;
  bool screenshotRequested_ = false;
  bool renderToTexture_ = false;
  ITeskTexture* renderTargetNode_ = nullptr;
  ITeskTexture* secondNode_ = nullptr;
  IDirect3DTexture9* renderTargetTexture_ = nullptr;
  IDirect3DTexture9* secondTexture_ = nullptr;
  IDirect3DSurface9* renderTargetSurface_ = nullptr;
  IDirect3DSurface9* secondSurface_ = nullptr;
  IDirect3DTexture9* captureTexture_ = nullptr;
  IDirect3DSurface9* captureSurface_ = nullptr;
  CaptureClass* capture_ = nullptr;
  IDirect3DSurface9* screenshotSurface_ = nullptr;
  TRenderObject* postQuad_ = nullptr;
  TRenderObject* secondQuad_ = nullptr;
  D3DCOLOR secondQuadColour_ = 0x80808080u;
  int32_t postTechnique_ = 133;
  int32_t secondTechnique_ = 20;
  FrameImage screenshot_;
  TViewportClass viewports_;
  int32_t mainViewport_ = 0;
};

extern TEngineClass* TEngine;
