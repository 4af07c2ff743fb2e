#include "scene/EngineClass.h"
#include "scene/CursorClass.h"

#include <cstring>

#include "core/AsyncObjects.h"
#include "core/Core.h"
#include "core/EngineError.h"
#include "core/FastLog.h"
#include "platform/d3dx/d3dxmath.h"
#include "platform/win/window.h"
#include "render/RE_BufferParams.h"
#include "core/Conversions.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_DeviceStates.h"
#include "render/RE_Materials.h"
#include "render/RE_RenderObject.h"
#include "render/RE_TextureManager.h"
#include "scene/Capture.h"
#include "scene/CollDetector.h"
#include "scene/EnvironmentClass.h"
#include "scene/FXLaser.h"
#include "scene/GameOps.h"
#include "scene/ShipsOps.h"
#include "scene/RenderOps.h"

TEngineClass* TEngine = nullptr;

namespace {

const char kFatal[] = "mhl";

template <class T>
void ReleaseRef(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

}  // namespace


void TEngineClass::Init(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Init(parent);
  if (!deviceObject_) deviceObject_ = new D3DRoutineClass;
  SetFlags(BRU_ROOT);
  SetName("3DEngine");
  mainViewport_ = viewports_.AddViewport(nullptr, nullptr);
  SetViewportID(mainViewport_);
  engineFlags_ = 0;
  renderToTexture_ = false;
  D3DMATRIX identity;
  D3DXMatrixIdentity(&identity);
  SetLocalMatrix(identity);
  copyToCapture_ = false;
  frameTime_ = 0;
  totalTime_ = 0;
  GetGameOps();
  // Collision detectors test against the ships, turrets and wings of the render engine
  // (not of a preview scene made beside it).
  CollDetectorClass::SetWorldUnitsSource([]() -> const std::vector<TBaseRenderUnit*>* {
    return TEngine ? TEngine->GetShipsOps()->GetShipList(nullptr, BRU_SHIPLIKE) : nullptr;
  });
  screenshotRequested_ = false;
  ending_ = false;
  if (!cursor_) {
    cursor_ = CreateUnit<CursorClass>(this);
    AddChild(cursor_);
    // Told when the cursor is freed by someone else.
    cursor_->Link(this);
  }
}

bool TEngineClass::DiscardBRU() {
  ending_ = true;
  return TBaseRenderUnit::DiscardBRU();
}

void TEngineClass::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  if (code == EM_SENDER_IS_NO_LONGER_EXISTS && cursor_ && sender && SameEngineObject(sender, cursor_))
    cursor_ = nullptr;
  TBaseRenderUnit::Message(sender, code, param);
}

bool TEngineClass::InitDevices(PlatformWindow* wnd) {
  if (!wnd) {
    EngineError("TEngineClass.Init: no main window", kFatal);
    return false;
  }
  if (!deviceObject_) deviceObject_ = new D3DRoutineClass;
  deviceObject_->RE_InitDevices(wnd);
  madeDevices_ = true;
  return d3dd != nullptr;
}

void TEngineClass::CreateDrawObjects() {
  if (!d3d || !d3dd) return;
  D3DVIEWPORT9 vp{};
  d3dd->GetViewport(&vp);
  viewports_.SetViewportRecord(mainViewport_, vp);
  viewports_.SetCamera(mainViewport_, RE_GetGameCamera());
  d3dd->GetDeviceCaps(&caps_);
  WriteLog("RENDER ENGINE: CreateDrawObjects: ");
  WriteLog("Device capables: ");
  WriteLog("Texture size: " + std::to_string(caps_.MaxTextureWidth) + " x " + std::to_string(caps_.MaxTextureHeight));
  WriteLog("Max lights: " + std::to_string(caps_.MaxActiveLights));
  if (caps_.PixelShaderVersion < D3DPS_VERSION(2, 0))
    WriteLog("Pixel shader version 2.0: not supported");
  else
    WriteLog("Pixel shader version 2.0: supported, instructions slots: " +
             std::to_string(caps_.PS20Caps.NumInstructionSlots));
  if (caps_.FVFCaps & 0x100000)
    WriteLog("Point sprites is supported, max point size: " + FloatToString(caps_.MaxPointSize));
  else
    WriteLog("Point sprites is not supported");
}

void TEngineClass::GetDevice(IDirect3DDevice9*& device) {
  device = d3dd;
  if (device) device->AddRef();
}

// ---------------------------------------------------------------- the frame

void TEngineClass::BeginScene() {
  if (IsEngineFlag(kSceneBegun) || !d3dd) return;
  CheckDXResult(d3dd->BeginScene(), "Failed RE_BeginScene ", kFatal);
  SetEngineFlags(kSceneBegun);
}

void TEngineClass::EndScene() {
  if (!IsEngineFlag(kSceneBegun)) return;
  ClearEngineFlags(kSceneBegun);
  if (d3dd) CheckDXResult(d3dd->EndScene(), "Failed d3dd.EndScene() ", kFatal);
}

void TEngineClass::SetViewportOnly() {
  viewports_.SetViewport(mainViewport_);
  // Units killed while 3D drawing is off still go: scripts may keep it off for long.
  CleanUpFrame();
}

void TEngineClass::ClearTarget(D3DCOLOR colour) {
  if (d3dd) CheckDXResult(d3dd->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0), "TEngineClass.ClearTarget", kFatal);
}

void TEngineClass::ClearZBuffer(float value) {
  if (d3dd)
    CheckDXResult(d3dd->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, value, 0), "TEngineClass.ClearZBuffer", kFatal);
}

void TEngineClass::RenderScene() {
  if (renderToTexture_ && d3dd && renderTargetSurface_)
    CheckDXResult(d3dd->SetRenderTarget(0, renderTargetSurface_), "d3dd.SetRenderTarget(0,TextureRenderTargetSurface)",
                  kFatal);
  viewports_.SetViewport(mainViewport_);
  // Drawn into a texture, the scene covers the whole target: the post quad draws every
  // pixel of it.
  if (!renderToTexture_) ClearTarget(kSceneClearColour);
  ClearZBuffer(1.0f);
  Render();
  if (renderToTexture_ && d3dd && renderTargetSurface_) {
    IDirect3DSurface9* back = nullptr;
    if (deviceObject_) deviceObject_->GetRenderTarget(back);
    CheckDXResult(d3dd->SetRenderTarget(0, back), "d3dd.SetRenderTarget(0,TextureRenderTargetSurface)", kFatal);
    ReleaseRef(back);
    if (postQuad_) {
      if (ROMaterialClass* material = postQuad_->GetMaterial(0)) {
        ShaderClass* shader = postEffects_ ? postEffects_->GetShader() : nullptr;
        // The material lends the manager's shader: a manager-owned shader ignores the
        // release that replacing it gives.
        if (material->Material()->GetShader() != shader) material->Material()->SetShader(shader);
        if (TexturePropertiesClass* stage = material->GetTextureProp(0)) stage->SetFilters(D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
        material->SetStageTexture(0, renderTargetNode_);
      }
      postQuad_->Draw();
    }
  }
  AsyncManager().WaitAll();
  CleanUpFrame();
  viewports_.SetViewport(mainViewport_);
}

void TEngineClass::CleanUpFrame() {
  // Nothing killed since the last cleanup (nor a killed unit added): every slot holds a
  // live unit, and both walks of the whole tree would change nothing.
  const uint64_t kills = KillEpoch();
  if (kills == cleanedKills_) return;
  // Units killed while the cleanup discards others are left to the next one.
  cleanedKills_ = kills;
  try {
    CleanAndRemoveZeroElementsFromChildsBRUList();
  } catch (...) {
    EngineError("CleanAndRemoveZeroElementsFromChildsBRUList() - AV", kFatal);
  }
  try {
    PackChildLists();
  } catch (...) {
    EngineError("PackChildLists(); - AV", kFatal);
  }
}

void TEngineClass::Render() {
  drawCount_ = 0;
  BuildFrameList();
  renderList_.ExecuteAndClear();
  // Units come and go between frames: the ship searches collect again next frame.
  GetShipsOps()->ClearCache();
  // Effects hand their sprites over again next frame.
  if (IRenderOps* ops = RenderOps()) ops->ClearAll();
}

void TEngineClass::BuildFrameList() {
  TBaseRenderUnit* environment = nullptr;
  hasEnvironment_ = RE_GetEnvironment(environment);
  // One walk fills the four passes' lists; they are put together in pass order, and a
  // unit that walks in its own way runs its walk at its place there, so every call it
  // makes comes in the order the four walks would have made it. Nothing draws before the
  // whole list is built.
  const size_t before = renderList_.Count();
  const uint64_t added = AddEpoch();
  framePasses_.Clear();
  BeginListWalk();
  CollectFramePasses(framePasses_);
  EndListWalk();
  for (size_t k = 0; k < 4; ++k) {
    const RenderListClass& segment = framePasses_.pass[k];
    size_t from = 0;
    if (segment.Visits() > 0)
      for (size_t i = 0; i < segment.Count(); ++i) {
        const RenderListUnitClass* entry = segment.EntryAt(i);
        if (entry->Code() != RL_VISIT) continue;
        renderList_.Append(segment, from, i);
        from = i + 1;
        entry->Unit()->RenderInList(kFramePasses[k].layer, kFramePasses[k].pass);
      }
    renderList_.Append(segment, from, segment.Count());
  }
  framePasses_.Clear();
  // A unit's own walk added units to the tree (the first effect that asks for a renderer
  // makes the renderers): the four walks would have met them where they came in. The
  // list of such a frame is made by the four walks, the renderers' clients handed over
  // once more.
  if (AddEpoch() != added) {
    renderList_.Truncate(before);
    if (IRenderOps* ops = RenderOps()) ops->ClearAll();
    for (const FramePass& p : kFramePasses) RenderInList(p.layer, p.pass);
  }
}

IShipsOps* TEngineClass::GetShipsOps() { return GetGameOps()->GetShipsOps(); }

bool TEngineClass::GetLaserByFromBRU(TBaseRenderUnit* from, TBaseRenderUnit*& laser) {
  laser = nullptr;
  if (!from) {
    EngineError("TEngineClass.GetLaserByFromBRU: _bruFrom=nil", "mhl");
    return false;
  }
  if (const auto* children = Children())
    for (TBaseRenderUnit* child : *children)
      if (child && child->_Is(BRU_LASER))
        if (auto* beam = dynamic_cast<FXLaserClass*>(child); beam && beam->GetFromBRU() == from) {
          laser = beam;
          return true;
        }
  return false;
}

ShipClass* TEngineClass::AddShip(const std::string& meshId, const std::string& name) {
  return GetShipsOps()->AddShip(meshId, name);
}

bool TEngineClass::FindShipByStrID(const std::string& strID, TBaseRenderUnit*& unit) {
  return GetShipsOps()->FindShipByStrID(strID, unit);
}

bool TEngineClass::FindShipBRU(TBaseRenderUnit*& unit) { return GetShipsOps()->FindShipBRU(unit); }

void TEngineClass::Tick(float dt) {
  frameTime_ = dt;
  totalTime_ += dt;
}

bool TEngineClass::ReadBackBuffer(FrameImage& image, IDirect3DSurface9* back, IDirect3DSurface9* staging) {
  if (!d3dd || !back || !staging) return false;
  if (FAILED(d3dd->GetRenderTargetData(back, staging))) return false;
  D3DSURFACE_DESC d{};
  staging->GetDesc(&d);
  D3DLOCKED_RECT lr{};
  if (FAILED(staging->LockRect(&lr, nullptr, D3DLOCK_READONLY))) return false;
  image.width = d.Width;
  image.height = d.Height;
  image.pixels.resize(size_t(d.Width) * d.Height);
  for (UINT y = 0; y < d.Height; ++y)
    std::memcpy(&image.pixels[size_t(y) * d.Width], static_cast<const uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch,
                size_t(d.Width) * 4);
  staging->UnlockRect();
  return true;
}

// The frame is copied and a requested screenshot read while the back buffer still holds
// it: after the swap its content is undefined. The file is written once the frame is shown.
void TEngineClass::Present() {
  if (!d3dd) return;
  if (capture_) capture_->ReportFaults();
  IDirect3DSurface9* back = nullptr;
  if (deviceObject_ && ((copyToCapture_ && captureSurface_) || screenshotRequested_))
    deviceObject_->GetRenderTarget(back);
  if (copyToCapture_ && captureSurface_ && back) {
    const HRESULT copied = d3dd->GetRenderTargetData(back, captureSurface_);
    if (capture_) capture_->NoteCopyResult(copied);
  }
  bool shot = false;
  if (screenshotRequested_) {
    screenshotRequested_ = false;
    if (back && !screenshotSurface_) {
      D3DSURFACE_DESC d{};
      back->GetDesc(&d);
      d3dd->CreateOffscreenPlainSurface(d.Width, d.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &screenshotSurface_,
                                        nullptr);
    }
    shot = ReadBackBuffer(screenshot_, back, screenshotSurface_);
  }
  if (back) back->Release();
  d3dd->Present(nullptr, nullptr, nullptr, nullptr);
  if (shot && CaptureClass::Screenshot(screenshotSurface_)) EnableCopyRenderDataToTexture(false);
}

// ---------------------------------------------------------------- post effects

void TEngineClass::SetPostEffectController(PostEffectControllerClass* controller) {
  if (postEffects_ == controller) return;
  if (postEffects_) postEffects_->Release();
  postEffects_ = controller;
}

void TEngineClass::EnableRenderToTexture(bool on) {
  if (on && renderToTexture_) return;
  renderToTexture_ = on;
  if (!on || !d3dd) return;
  D3DVIEWPORT9 vp{};
  d3dd->GetViewport(&vp);
  const UINT w = vp.Width, h = vp.Height;
  if (!renderTargetTexture_) {
    const auto format = D3DFORMAT(SetupConfig.BackBufferFormat);
    CheckDXResult(d3dd->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &renderTargetTexture_,
                                      nullptr),
                  "TEngineClass.EnableRenderToTexture: tex1", kFatal);
    CheckDXResult(d3dd->CreateTexture(w, h, 1, D3DUSAGE_DYNAMIC, format, D3DPOOL_SYSTEMMEM, &secondTexture_, nullptr),
                  "TEngineClass.EnableRenderToTexture: tex2", kFatal);
  }
  if (renderTargetTexture_ && !postQuad_) BuildPostQuads(w, h);
}

void TEngineClass::BuildPostQuads(UINT width, UINT height) {
  secondQuadColour_ = 0x80808080u;
  postTechnique_ = 133;
  secondTechnique_ = 20;
  CheckDXResult(renderTargetTexture_->GetSurfaceLevel(0, &renderTargetSurface_), "RE0x1", kFatal);
  if (secondTexture_) CheckDXResult(secondTexture_->GetSurfaceLevel(0, &secondSurface_), "RE0x2", kFatal);
  const float w = float(width), h = float(height);
  auto build = [&](IDirect3DTexture9* texture, const char* name, int32_t technique, D3DCOLOR colour,
                   ITeskTexture*& node) {
    auto* quad = new TRenderObject();
    // The quad covers the scene whatever depth the scene left: depth testing is off
    // while it draws.
    quad->CreateWithGeometry(D3DPOOL_MANAGED, RS_ZENABLE_OFF | RS_LIGHTING_OFF, RS_ZENABLE_ON | RS_LIGHTING_ON,
                             RO_SCREENQUADSTRIP, 0, 1, 0);
    ROMaterialClass* material = quad->GetMaterial(0);
    material->SetTechnique(technique);
    if (technique == postTechnique_) material->LoadShader(kPostShaderFile);
    if (TextureManager && texture) TextureManager->AddTexture(name, texture, node);
    material->SetStageTexture(0, node);
    if (TexturePropertiesClass* stage = material->GetTextureProp(0))
      stage->SetFilters(D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
    const VertexScreenSpec v[4] = {{0, 0, 0.9f, 1.0f, colour, 0, 0, 0},
                                   {0, h, 0.9f, 1.0f, colour, 0, 0, 1},
                                   {w, 0, 0.9f, 1.0f, colour, 0, 1, 0},
                                   {w, h, 0.9f, 1.0f, colour, 0, 1, 1}};
    void* data = nullptr;
    if (SUCCEEDED(quad->LockVB(data, 0, 0, 0)) && data) {
      std::memcpy(data, v, sizeof v);
      quad->UnlockVB();
    }
    return quad;
  };
  postQuad_ = build(renderTargetTexture_, "renderTarget.avi", postTechnique_, 0xFFFFFFFFu, renderTargetNode_);
  secondQuad_ = build(secondTexture_, "renderTarget2.avi", secondTechnique_, secondQuadColour_, secondNode_);
}

// ---------------------------------------------------------------- capture hand-off

void TEngineClass::EnableCopyRenderDataToTexture(bool on) {
  if (on && d3dd) {
    // The texture takes the back buffer's size and format, which the copy needs (the
    // current viewport may be an interface view's).
    IDirect3DSurface9* back = nullptr;
    if (deviceObject_) deviceObject_->GetRenderTarget(back);
    D3DSURFACE_DESC d{};
    if (back) {
      back->GetDesc(&d);
      back->Release();
    }
    if (!captureTexture_ && back)
      CheckDXResult(d3dd->CreateTexture(d.Width, d.Height, 1, D3DUSAGE_RENDERTARGET, d.Format, D3DPOOL_DEFAULT,
                                        &captureTexture_, nullptr),
                    "TEngineClass.EnableCopyRenderDataToTexture: tex create", kFatal);
    if (captureTexture_ && !captureSurface_)
      CheckDXResult(captureTexture_->GetSurfaceLevel(0, &captureSurface_),
                    "CaptureTexture.GetSurfaceLevel(0,CaptureTextureSurface)", kFatal);
    if (captureTexture_ && !capture_) capture_ = CaptureClass::Create(captureTexture_, EngineLogOrNull());
  }
  // Without a capture (its settings were refused) nothing would read the copies.
  copyToCapture_ = on && capture_ && captureSurface_;
}

void TEngineClass::StartCapture() {
  EnableCopyRenderDataToTexture(true);
  if (capture_) capture_->Start();
}

void TEngineClass::StopCapture() {
  if (!capture_) return;
  EnableCopyRenderDataToTexture(false);
  capture_->Stop();
}

// ---------------------------------------------------------------- end

void TEngineClass::Free() {
  ending_ = true;
  if (TBaseRenderUnit* cursor = cursor_) {
    cursor_ = nullptr;
    if (cursor->DiscardBRU()) cursor->Free();
  }
  SetPostEffectController(nullptr);
  if (postQuad_) postQuad_->Free();
  if (secondQuad_) secondQuad_->Free();
  postQuad_ = secondQuad_ = nullptr;
  // The texture cache's nodes of the render targets hold the targets, and through them the
  // device: left listed, they would keep the device (and its context) alive past its end,
  // beyond its window.
  for (ITeskTexture** node : {&renderTargetNode_, &secondNode_}) {
    if (*node) (*node)->GetSelf()->Free();
    *node = nullptr;
  }
  ReleaseRef(renderTargetSurface_);
  ReleaseRef(secondSurface_);
  ReleaseRef(renderTargetTexture_);
  ReleaseRef(secondTexture_);
  // The capture's threads end (running writers finish their frame) before the texture
  // they read goes.
  delete capture_;
  capture_ = nullptr;
  copyToCapture_ = false;
  ReleaseRef(captureSurface_);
  ReleaseRef(captureTexture_);
  ReleaseRef(screenshotSurface_);
  if (deviceObject_) {
    // Only a device this engine made is given back: a scene root may share one made
    // elsewhere.
    if (madeDevices_) deviceObject_->FreeDevices();
    madeDevices_ = false;
    delete deviceObject_;
    deviceObject_ = nullptr;
  }
  if (TEngine == this) TEngine = nullptr;
  // The scene's game operations (and its ship list) end with the engine itself, not in
  // a destroy queue that may never be processed again.
  GetGameOps()->GetSelf()->Free();
  TBaseRenderUnit::Free();
}
