#include "scene/RenderOps.h"

#include "core/EngineError.h"
#include "core/EngineMath.h"
#include "scene/BaseRenderUnit.h"
#include "scene/SpritesRenderer.h"
#include "scene/SpritesRendererDR.h"

RenderOpsClass::RenderOpsClass(TBaseRenderUnit* unit) : ClamClass(unit), unit_(unit) {}

HRESULT RenderOpsClass::QueryInterface(REFIID iid, void** out) {
  if (out && (iid == IID_IRenderOps || iid == IID_ICreateCopy)) {
    *out = static_cast<IRenderOps*>(this);
    return S_OK;
  }
  return ClamClass::QueryInterface(iid, out);
}

void RenderOpsClass::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  if (code == EM_SENDER_IS_NO_LONGER_EXISTS) {
    // A renderer that announces its end is being freed: it is forgotten, not released
    // a second time.
    for (IRendererOps** slot : {&burst_, &smokeAlpha_, &smokeBlend_, &lamp_, &depthSorted_})
      if (ClearIntfIfSame(sender, *slot)) break;
    if (unit_ && SameEngineObject(sender, unit_)) unit_ = nullptr;
  }
  ClamClass::Message(sender, code, param);
}

void RenderOpsClass::Free() {
  // The depth sorter reads its renderers through this object's fields: it must not read
  // them once this object has gone. The renderers themselves are units of the root and
  // end with it.
  if (depthSorted_)
    if (auto* sorter = dynamic_cast<SpritesRendererDRClass*>(depthSorted_->GetSelf())) sorter->DropSlots();
  for (IRendererOps** slot : {&burst_, &smokeAlpha_, &smokeBlend_, &lamp_, &depthSorted_})
    if (*slot) {
      Unlink(*slot);
      *slot = nullptr;
    }
  ClamClass::Free();
}

IEngineObject* RenderOpsClass::CreateCopy(IEngineObject* newOwner) {
  auto* owner = newOwner ? dynamic_cast<TBaseRenderUnit*>(newOwner->GetSelf()) : nullptr;
  return static_cast<IRenderOps*>(new RenderOpsClass(owner));
}

IRendererOps* RenderOpsClass::GetRenderer(ISpriteRender*) {
  if (!depthSorted_ && unit_) {
    burst_ = SpritesRendererClass::Create(unit_, "fx_burst");
    smokeBlend_ = SpritesRendererClass::Create(unit_, "fx_smoke_blend");
    lamp_ = SpritesRendererClass::Create(unit_, "fx_lamp");
    auto* smokeAlpha = SpritesRendererClass::Create(unit_, "fx_smoke_alpha");
    smokeAlpha->SetSortKey(3.1f + 0.099f * float(MathRandomReal()));
    smokeAlpha_ = smokeAlpha;
    depthSorted_ = SpritesRendererDRClass::Create(unit_, &burst_, &smokeBlend_, &smokeAlpha_, &lamp_);
    for (IRendererOps* renderer : {burst_, smokeAlpha_, smokeBlend_, lamp_, depthSorted_}) Link(renderer);
  }
  return depthSorted_;
}

void RenderOpsClass::ClearAll() {
  for (IRendererOps* renderer : {burst_, smokeAlpha_, smokeBlend_, lamp_, depthSorted_})
    if (renderer) renderer->ClearClients();
}
