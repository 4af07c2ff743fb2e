#pragma once
// The depth-sorting sprite renderer of a render root: it takes every sprite client of the
// frame, sorts them back to front, and hands runs of them to the renderer of their kind,
// so that all sprite kinds are drawn in one back-to-front order.
#include <cstdint>

#include "scene/SpritesRenderer.h"

class CameraClass;

class SpritesRendererDRClass : public TBaseRenderUnit, public IRendererOps {
 public:
  static constexpr int32_t kMaxClient = 20000;

  // Made under the engine root and added to its children. Each slot names where the
  // renderer of a kind is kept; it is read at every use, so a renderer that goes is
  // skipped.
  static SpritesRendererDRClass* Create(TBaseRenderUnit* parent, IRendererOps** defaultSlot,
                                        IRendererOps** type3Slot, IRendererOps** type4Slot,
                                        IRendererOps** type5Slot);

  BRUClass GetClass() const override { return &CreateOfClass<SpritesRendererDRClass>; }
  HRESULT QueryInterface(REFIID iid, void** out) override;
  void Init(TBaseRenderUnit* parent) override;
  void RenderSelf() override;
  void SmartTransform(const D3DMATRIX*) override {}
  TBaseRenderUnit* CreateCopy(BRUClass cls, TBaseRenderUnit* parent) override;

  int32_t AddClient(ISpriteRender* client) override;
  void ClearClients() override;
  void Render() override { TBaseRenderUnit::Render(); }

  // The render operations holding the renderer slots are going: no renderer is read
  // through them again.
  void DropSlots() { defaultSlot_ = type3Slot_ = type4Slot_ = type5Slot_ = nullptr; }
  int32_t ClientCount() const { return count_; }
  ISpriteRender* Client(int32_t index) const { return clients_[index]; }

 protected:
  friend class TBaseRenderUnit;
  SpritesRendererDRClass() = default;

 private:
  IRendererOps* RendererFor(ISpriteRender* client) const;

  bool made_ = false;
  ISpriteRender* clients_[kMaxClient + 1] = {};
  int32_t count_ = 0;
  CameraClass* camera_ = nullptr;
  IRendererOps** defaultSlot_ = nullptr;
  IRendererOps** type3Slot_ = nullptr;
  IRendererOps** type4Slot_ = nullptr;
  IRendererOps** type5Slot_ = nullptr;
};
