#include "scene/MultiroleBRU.h"

#include "render/RE_D3DRoutine.h"
#include "render/RE_DeviceStates.h"
#include "render/RE_RenderObject.h"
#include "render/VideoRenderer.h"
#include "scene/EngineClass.h"
#include "scene/MorphedAnimatedObj.h"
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
    RE_SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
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
  if (noClip && d3dd) RE_SetRenderState(D3DRS_CLIPPLANEENABLE, clipPlanes);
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

void MultiroleBRUClass::InitViewportScene(TBaseRenderUnit* unit, int32_t viewport, uint64_t flags2) {
  unit->ClearFlags(~0ull);
  unit->SetFlags(BRU_MULTIROLE | BRU_VIEWPORTSCENE);
  unit->SetFlags2(flags2);
  unit->SetViewportID(viewport);
  unit->SetSortKey(1000000.0f);
  unit->SetLayerTree(BRU_LAYER_VIEWPORTSCENES);
}

void MultiroleBRUClass::RenderViewportScene(TBaseRenderUnit* root) {
  if (!root || !TEngine) return;
  root->SetLayerTree(BRU_LAYER_VIEWPORTSCENES);
  TViewportClass& viewports = TEngine->Viewports();
  viewports.SetViewport(root->GetViewportID());
  if (!root->_Is2(BRU2_NOCLEAR)) viewports.ClearTarget(0);
  viewports.ClearZBuffer(1.0f);
  root->SetupLights(4);
  const auto* multirole = dynamic_cast<MultiroleBRUClass*>(root);
  RE_SetRenderState(D3DRS_AMBIENT, multirole ? multirole->GetAmbient() : 0);
  root->SmartTransform(nullptr);
  root->RenderInList(BRU_LAYER_VIEWPORTSCENES, BRU_PASS_OPAQUE);
  root->RenderInList(BRU_LAYER_VIEWPORTSCENES, BRU_PASS_BLENDED);
  if (RenderListClass* list = GetRenderList()) list->ExecuteAndClear();
  RE_SetRenderState(D3DRS_AMBIENT, 0);
  viewports.SetViewport(TEngine->MainViewport());
  root->RemoveUnitLights();
}

void MultiroleBRUClass::SetVideoEvent(TBaseRenderUnit* unit, IEngineObject* event) {
  if (!unit) return;
  // Steady frames do not come here: a node hands its event over when it binds a clip.
  std::vector<TBaseRenderUnit*> found;
  unit->CollectWithFlags(BRU_MORPH, found);
  if (found.empty()) return;
  if (auto* character = dynamic_cast<TMorphedAnimatedObjClass*>(found.front()))
    if (ITeskVideoRenderer* video = character->GetVideo()) video->SetEndEvent(event);
}

TMorphedAnimatedObjClass* MultiroleBRUClass::AddHead(TBaseRenderUnit* root, const std::string& meshName,
                                                     const std::string& unitName,
                                                     const std::string& interfaceName, int32_t viewport) {
  TMorphedAnimatedObjClass* head = nullptr;
  Guarded(("TBaseRenderUnit.AddHead: " + meshName).c_str(), "mhl", [&] {
    head = CreateUnit<TMorphedAnimatedObjClass>(root);
    head->SetFlags2(BRU2_KEEPLIGHTS);
    head->Load(meshName, unitName, 0, true, "base", interfaceName);
    head->StartAnimation(0);
    head->SetViewportID(viewport);
  });
  return head;
}
