#include "scene/SpritesRendererDR.h"

#include <algorithm>

#include "core/EngineError.h"
#include "core/EngineMath.h"
#include "physics/CameraClass.h"

SpritesRendererDRClass* SpritesRendererDRClass::Create(TBaseRenderUnit* parent, IRendererOps** defaultSlot,
                                                       IRendererOps** type3Slot, IRendererOps** type4Slot,
                                                       IRendererOps** type5Slot) {
  auto* renderer = new SpritesRendererDRClass();
  renderer->made_ = true;
  renderer->defaultSlot_ = defaultSlot;
  renderer->type3Slot_ = type3Slot;
  renderer->type4Slot_ = type4Slot;
  renderer->type5Slot_ = type5Slot;
  renderer->Construct(parent);
  return renderer;
}

HRESULT SpritesRendererDRClass::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IRendererOps) {
    *out = static_cast<IRendererOps*>(this);
    return S_OK;
  }
  return TBaseRenderUnit::QueryInterface(iid, out);
}

void SpritesRendererDRClass::Init(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Init(parent);
  if (!made_) {
    EngineError("SpritesRendererDRClass.Init: use other constructor", "mhl");
    return;
  }
  if (parent) parent->AddChild(this);
  // Any render root holds its own renderers: the engine, and an interface scene whose
  // units (a ship's lamps, say) draw sprites too.
  if (!parent || !(IsEngineRoot(parent) || parent->_Is(BRU_ROOT) || !parent->Parent()))
    EngineError("SpritesRendererDRClass.Init: _PParent.ClassType<>TEngineClass", "mhl");
  if (parent)
    if (TBaseRenderUnit* root = parent->GetRoot()) root->SortChildren();
  SetSortKey(3.01f + 0.099f * float(MathRandomReal()));
  SetFlags(BRU_BLENDED | BRU_FX);
  SetName("SpritesRendererDR");
  count_ = 0;
  std::fill(std::begin(clients_), std::end(clients_), nullptr);
  camera_ = parent ? parent->GetCamera() : nullptr;
}

TBaseRenderUnit* SpritesRendererDRClass::CreateCopy(BRUClass, TBaseRenderUnit*) {
  EngineError("SpritesRendererDRClass.CreateCopy: forbidden", "mhl");
  return nullptr;
}

int32_t SpritesRendererDRClass::AddClient(ISpriteRender* client) {
  if (!client) {
    EngineError("SpritesRendererDRClass.AddClient: _client = nil", "mhl");
    return -1;
  }
  // The depth is measured along the camera's viewing ray: what back-to-front drawing
  // needs. Without a camera every client is at depth 0.
  float depth = 0;
  if (camera_) {
    D3DVECTOR eye, dir, p;
    camera_->GetPos(eye);
    camera_->GetDir(dir);
    // The camera's direction has any length: the depth is measured in world units.
    VecNormalize(dir);
    client->GetPosition(p);
    depth = (p.x - eye.x) * dir.x + (p.y - eye.y) * dir.y + (p.z - eye.z) * dir.z;
  }
  client->SetDepth(depth);
  if (count_ > kMaxClient) count_ = kMaxClient;
  clients_[count_] = client;
  return count_++;
}

void SpritesRendererDRClass::ClearClients() {
  std::fill(clients_, clients_ + count_, nullptr);
  count_ = 0;
}

IRendererOps* SpritesRendererDRClass::RendererFor(ISpriteRender* client) const {
  IRendererOps** slot = defaultSlot_;
  switch (client->GetMaterialType()) {
    case 3: slot = type3Slot_; break;
    case 4: slot = type4Slot_; break;
    case 5: slot = type5Slot_; break;
    default: break;
  }
  return slot ? *slot : nullptr;
}

void SpritesRendererDRClass::RenderSelf() {
  if (count_ == 0) return;
  // Farthest first; equal depths keep no particular order.
  std::sort(clients_, clients_ + count_,
            [](ISpriteRender* a, ISpriteRender* b) { return a->GetDepth() > b->GetDepth(); });
  IRendererOps* current = nullptr;
  for (int32_t i = 0; i < count_; ++i) {
    IRendererOps* renderer = RendererFor(clients_[i]);
    if (!renderer) continue;  // its renderer has gone: the client is not drawn
    if (renderer != current) {
      if (current) {
        current->Render();
        current->ClearClients();
      } else {
        renderer->ClearClients();
      }
      current = renderer;
    }
    current->AddClient(clients_[i]);
  }
  if (current) {
    current->Render();
    current->ClearClients();
  }
}
