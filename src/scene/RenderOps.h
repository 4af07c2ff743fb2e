#pragma once
// The render operations of a render root: the sprite renderers of the scene, made on the
// first request, and the depth-sorting renderer through which effects register their
// sprites. A component of the root.
#include "render/RE_Updaters.h"
#include "scene/BRUInterfaces.h"

class IRendererOps;
class ISpriteRender;
class TBaseRenderUnit;

// {13126C85-F232-472A-B9C7-55B8AFECF152}
constexpr GUID IID_IRenderOps = {0x13126C85, 0xF232, 0x472A, {0xB9, 0xC7, 0x55, 0xB8, 0xAF, 0xEC, 0xF1, 0x52}};

class IRenderOps : public ICreateCopy {
 public:
  // The depth-sorting renderer, whatever the client.
  virtual IRendererOps* GetRenderer(ISpriteRender* client) = 0;
  virtual void ClearAll() = 0;

 protected:
  ~IRenderOps() = default;
};

class RenderOpsClass : public ClamClass, public IRenderOps {
 public:
  explicit RenderOpsClass(TBaseRenderUnit* unit);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;
  void CarrierLost() override { carrierGone_ = true; }
  // Render roots usually keep theirs for their whole life; a root that goes (a ship
  // preview's scene) frees them with it.
  void Free() override;

  IEngineObject* CreateCopy(IEngineObject* newOwner) override;
  IRendererOps* GetRenderer(ISpriteRender* client) override;
  void ClearAll() override;

  IRendererOps* Burst() const { return burst_; }
  IRendererOps* SmokeAlpha() const { return smokeAlpha_; }
  IRendererOps* SmokeBlend() const { return smokeBlend_; }
  IRendererOps* Lamp() const { return lamp_; }
  IRendererOps* DepthSorted() const { return depthSorted_; }

 protected:
  ~RenderOpsClass() override = default;

 private:
  TBaseRenderUnit* unit_;
  bool carrierGone_ = false;
  IRendererOps* burst_ = nullptr;
  IRendererOps* smokeAlpha_ = nullptr;
  IRendererOps* smokeBlend_ = nullptr;
  IRendererOps* lamp_ = nullptr;
  IRendererOps* depthSorted_ = nullptr;
};
