#include "scene/MultiroleBRU.h"

#include "render/RE_D3DRoutine.h"
#include "render/RE_DeviceStates.h"
#include "render/RE_RenderObject.h"
#include "render/VideoRenderer.h"
#include "scene/UpdaterManager.h"

namespace {
// Video renderers tick on the program's updater manager, which render cannot name.
const bool kVideoUpdaterSet = [] {
  SetVideoUpdaterSource(&GetUpdaterManager);
  return true;
}();
}  // namespace

void MultiroleBRUClass::Init(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Init(parent);
  SetName("Multirole BRU");
  SetFlags(BRU_MULTIROLE);
  ambient_ = 0;
}

void MultiroleBRUClass::SetSubObjectFlags() {
  ClearFlags(~0ull);
  SetFlags(BRU_MULTIROLE | BRU_DRAWROS);
}

void MultiroleBRUClass::RenderSelf() {
  DWORD clipPlanes = 0, fog = 0;
  const bool noClip = _Is2(BRU2_NOCLIPPLANES);
  if (noClip && d3dd) {
    d3dd->GetRenderState(D3DRS_CLIPPLANEENABLE, &clipPlanes);
    d3dd->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
  }
  if (_Is2(BRU2_SELFTRANSFORM)) {
    const D3DMATRIX own = GetWorldMatrix();
    SmartTransform(&own);
  }
  if (_Is(BRU_DRAWROS) && CountDownSkip()) {
    if (d3dd) d3dd->SetTransform(D3DTS_WORLD, &GetWorldMatrix());
    SetupLights(GetLightMask());
    if (fogOff_ && d3dd) {
      d3dd->GetRenderState(D3DRS_FOGENABLE, &fog);
      RE_SetRenderState(D3DRS_FOGENABLE, 0);
    }
    SetRenderStates();
    if (_Is(BRU_VISIBLE))
      if (const auto* objects = RenderObjects())
        for (size_t i = 0; i < objects->size(); ++i)
          if (TRenderObject* ro = (*objects)[i]) ro->Draw();
    RemoveUnitLights();
    if (fogOff_) RE_SetRenderState(D3DRS_FOGENABLE, fog);
  }
  if (noClip && d3dd) d3dd->SetRenderState(D3DRS_CLIPPLANEENABLE, clipPlanes);
}

void MultiroleBRUClass::RestoreRenderStates() {
  if (_Is(BRU_VIEWPORTSCENE)) RE_SetRenderState(D3DRS_AMBIENT, 0);
}

TBaseRenderUnit* MultiroleBRUClass::CreateCopy(BRUClass cls, TBaseRenderUnit* parent) {
  TBaseRenderUnit* copy = TBaseRenderUnit::CreateCopy(cls, parent);
  if (auto* m = dynamic_cast<MultiroleBRUClass*>(copy)) {
    m->ambient_ = ambient_;
    m->fogOff_ = fogOff_;
  }
  return copy;
}
