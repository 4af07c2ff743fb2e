#include "scene/SpritesRenderer.h"

#include "core/EngineError.h"
#include "core/EngineMath.h"
#include "scene/EngineClass.h"

SpritesRendererClass* SpritesRendererClass::Create(TBaseRenderUnit* parent, const std::string& materialName) {
  auto* renderer = new SpritesRendererClass();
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
  SetSortKey(3.01f + 0.099f * float(MathRandomReal()));
  if (parent)
    if (TBaseRenderUnit* root = parent->GetRoot()) root->SortChildren();
  SetFlags(BRU_BLENDED | BRU_FX);
  SetName("SpritesRenderer_" + materialName_);
  quadCount_ = 0;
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
  if (quadCount_ > kMaxClient) quadCount_ = kMaxClient;
  quadClients_[quadCount_] = client;
  return quadCount_++;
}
