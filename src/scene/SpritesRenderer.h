#pragma once
// Sprite renderers: effect units register as sprite clients every frame, and a renderer
// draws all its clients at once. IRendererOps is what the render operations of a root
// and the depth-sorting renderer reach them through.
#include <cstdint>
#include <string>

#include "platform/d3d/d3d9.h"
#include "scene/BaseRenderUnit.h"

class QuadsRendererClass;

// {A4680C20-2EAB-47EB-A2AF-11948972ED54}
constexpr GUID IID_IRendererOps = {0xA4680C20, 0x2EAB, 0x47EB, {0xA2, 0xAF, 0x11, 0x94, 0x89, 0x72, 0xED, 0x54}};
// {A2216F6A-1F8C-4335-8626-A9E0BBEBB115}
constexpr GUID IID_ISpriteRender = {0xA2216F6A, 0x1F8C, 0x4335, {0x86, 0x26, 0xA9, 0xE0, 0xBB, 0xEB, 0xB1, 0x15}};

// A sprite client: a particle or a similar small effect.
class ISpriteRender : public virtual IEngineObject {
 public:
  virtual std::string GetSpriteName() = 0;
  // Half the side of the quad.
  virtual float GetSize() = 0;
  virtual void GetTexture(IDirect3DBaseTexture9*& texture) = 0;
  virtual void GetPosition(D3DVECTOR& out) = 0;
  virtual D3DCOLOR GetColor() = 0;
  virtual const D3DMATRIX& GetMatrix() = 0;
  virtual void SetDepth(float depth) = 0;
  virtual float GetDepth() = 0;
  // 1 to 5: which renderer draws the client.
  virtual int32_t GetMaterialType() = 0;

 protected:
  ~ISpriteRender() = default;
};

class IRendererOps : public virtual IEngineObject {
 public:
  // The client's index in this frame's list.
  virtual int32_t AddClient(ISpriteRender* client) = 0;
  virtual void ClearClients() = 0;
  // Draws the clients.
  virtual void Render() = 0;

 protected:
  ~IRendererOps() = default;
};

// A renderer of one sprite material, directly under a render root. It draws its clients
// as camera-facing quads, one draw per texture, and forgets them once drawn: clients
// register again every frame. Clients beyond the list's size replace the one in its last
// slot.
class SpritesRendererClass : public TBaseRenderUnit, public IRendererOps {
 public:
  static constexpr int32_t kMaxClient = 2000;

  // Made under the engine root and added to its children.
  static SpritesRendererClass* Create(TBaseRenderUnit* parent, const std::string& materialName);

  BRUClass GetClass() const override { return &CreateOfClass<SpritesRendererClass>; }
  HRESULT QueryInterface(REFIID iid, void** out) override;
  void Init(TBaseRenderUnit* parent) override;
  void Free() override;
  void RenderSelf() override;
  // The renderer has no transform.
  void SmartTransform(const D3DMATRIX*) override {}
  TBaseRenderUnit* CreateCopy(BRUClass cls, TBaseRenderUnit* parent) override;
  // After the renderer has drawn, its clients are forgotten.
  void RestoreRenderStates() override { ClearClients(); }

  int32_t AddClient(ISpriteRender* client) override;
  void ClearClients() override;
  void Render() override { TBaseRenderUnit::Render(); }

  const std::string& MaterialName() const { return materialName_; }
  int32_t ClientCount() const { return quadCount_; }
  ISpriteRender* Client(int32_t index) const { return quadClients_[index]; }
  QuadsRendererClass* Quads() const { return quads_; }

 protected:
  friend class TBaseRenderUnit;
  SpritesRendererClass() = default;

 private:
  struct Entry {
    IDirect3DBaseTexture9* texture;
    ISpriteRender* client;
  };
  // Sorts the clients by texture and draws each run of one texture with one draw.
  void DrawList(ISpriteRender* const* clients, int32_t count);

  std::string materialName_;
  bool made_ = false;
  QuadsRendererClass* quads_ = nullptr;
  int32_t quadCount_ = 0;
  ISpriteRender* quadClients_[kMaxClient + 1] = {};
  Entry sorted_[kMaxClient + 1] = {};
};
