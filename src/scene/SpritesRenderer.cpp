/*
 * Collects sprite clients and draws them as quads, with one batch for each run of clients that
 * share a texture. AddClient fills a fixed array, RenderSelf passes it to DrawList, and DrawList
 * sorts a copy by texture before feeding the quads renderer. Objects are made through Create,
 * since Init reports an error for one that was not. The client pointers are borrowed, and
 * ClearClients drops them.
 */
#include "scene/SpritesRenderer.h"

#include <algorithm>
#include <functional>

#include "core/EngineError.h"
#include "core/EngineMath.h"
#include "render/RE_D3DRoutine.h"
#include "scene/EngineClass.h"
#include "scene/QuadsRenderer.h"

SpritesRendererClass* SpritesRendererClass::Create(TBaseRenderUnit* parent, const std::string& materialName) {
  auto* renderer = new SpritesRendererClass();
  // Both fields are set before Construct, because Init tests made_ and uses materialName_ for the
  // unit's name and its quads.
  renderer->materialName_ = materialName;
  renderer->made_ = true;
  renderer->Construct(parent);
  return renderer;
}

HRESULT SpritesRendererClass::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IRendererOps) {
    *out = static_cast<IRendererOps*>(this);
    return S_OK;
  }
  return TBaseRenderUnit::QueryInterface(iid, out);
}

void SpritesRendererClass::Init(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Init(parent);
  if (!made_) {
    EngineError("SpritesRendererClass.Init: use other constructor", "mhl");
    return;
  }
  if (parent) parent->AddChild(this);
  // Any render root holds its own renderers: the engine, and an interface scene whose
  // units (a ship's lamps, say) draw sprites too.
  if (!parent || !(IsEngineRoot(parent) || parent->_Is(BRU_ROOT) || !parent->Parent()))
    EngineError("SpritesRendererClass.Init: _PParent.ClassType<>TEngineClass", "mhl");
  // The key is set before the root sorts its children, so that the sort sees it. A random value of
  // 0.5 gives 3.0595.
  SetSortKey(3.01f + 0.099f * float(MathRandomReal()));
  if (parent)
    if (TBaseRenderUnit* root = parent->GetRoot()) root->SortChildren();
  SetFlags(BRU_BLENDED | BRU_FX);
  SetName("SpritesRenderer_" + materialName_);
  if (!quads_) quads_ = new QuadsRendererClass(nullptr, kMaxClient, materialName_);
  // Without a device the buffers wait for the first draw that has one.
  if (d3dd) quads_->CreateBuffers(d3dd);
  quadCount_ = 0;
  std::fill(std::begin(quadClients_), std::end(quadClients_), nullptr);
}

void SpritesRendererClass::Free() {
  if (quads_) quads_->Free();
  quads_ = nullptr;
  TBaseRenderUnit::Free();
}

void SpritesRendererClass::ClearClients() {
  // Slots from quadCount_ on are already null, so only the used part is wiped.
  std::fill(quadClients_, quadClients_ + quadCount_, nullptr);
  quadCount_ = 0;
}

void SpritesRendererClass::RenderSelf() {
  if (!d3dd || !quads_) return;
  quads_->CreateBuffers(d3dd);  // once: the first draw with a device makes them
  DrawList(quadClients_, quadCount_);
}

void SpritesRendererClass::DrawList(ISpriteRender* const* clients, int32_t count) {
  if (count <= 0) return;
  for (int32_t i = 0; i < count; ++i) {
    IDirect3DBaseTexture9* texture = nullptr;
    clients[i]->GetTexture(texture);
    sorted_[i] = {texture, clients[i]};
  }
  // Equal textures side by side; their order among themselves is of no account.
  if (count > 1)
    std::sort(sorted_, sorted_ + count,
              [](const Entry& a, const Entry& b) { return std::less<IDirect3DBaseTexture9*>()(a.texture, b.texture); });
  // Each pass takes one run: with textures A, A, B the first covers indexes 0 and 1, the second
  // index 2.
  int32_t start = 0;
  while (start < count) {
    IDirect3DBaseTexture9* texture = sorted_[start].texture;
    int32_t end = start + 1;
    while (end < count && sorted_[end].texture == texture) ++end;
    quads_->SetTexture(texture);
    quads_->BeginBatch();
    for (int32_t i = start; i < end; ++i) {
      ISpriteRender* client = sorted_[i].client;
      // GetSize is half the side, so a size of 1.5 is passed on as 3.
      quads_->AddQuad(client->GetColor(), client->GetMatrix(), 2 * client->GetSize());
    }
    quads_->Render();
    start = end;
  }
}

TBaseRenderUnit* SpritesRendererClass::CreateCopy(BRUClass, TBaseRenderUnit*) {
  EngineError("SpritesRendererClass.CreateCopy: forbidden", "mhl");
  return nullptr;
}

int32_t SpritesRendererClass::AddClient(ISpriteRender* client) {
  if (!client) {
    EngineError("SpritesRendererClass.AddClient: _client = nil", "mhl");
    return -1;
  }
  // The array has kMaxClient + 1 slots, so index 2000 is valid. With 2001 clients held, the count
  // steps back to 2000, the new client overwrites that last slot, and 2000 is returned again.
  if (quadCount_ > kMaxClient) quadCount_ = kMaxClient;
  quadClients_[quadCount_] = client;
  return quadCount_++;
}
