#include "game/GameObject.h"

#include "core/ClassManager.h"
#include "core/EngineError.h"
#include "game/Env.h"
#include "game/GameEvents.h"
#include "game/GameParams.h"
#include "physics/BaseAIUnit.h"
#include "physics/PhConfig.h"
#include "scene/BaseRenderUnit.h"

namespace {
TClassRegistration<TGameObject, TBaseGameObject> regGameObject("TGameObject");
}  // namespace

TGameObject::TGameObject() { Build(); }
TGameObject::TGameObject(const std::string& name, TBaseGameObject* parent) : TBaseGameSceneObject(name, parent) {
  Build();
}

void TGameObject::Build() {
  spacemodel_ = new TGameObjectStringParam("spacemodel", this);
  mesh_ = new TGameMeshLink("mesh", this);
  enginesAlwaysGlow_ = new TGameObjectIntParam("enginesAlwaysGlow", this);
}

HRESULT TGameObject::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IGameMeshedObject) {
    *out = static_cast<IGameMeshedObject*>(this);
    return S_OK;
  }
  if (out && iid == IID_IGameObject) {
    *out = static_cast<IGameObject*>(this);
    return S_OK;
  }
  return TBaseGameSceneObject::QueryInterface(iid, out);
}

TBaseGameObject* TGameObject::GetMesh() { return mesh_->getValue(); }

void TGameObject::SetBRUHex(TBaseRenderUnit* unit) {
  TBaseGameSceneObject::SetBRUHex(unit);
  BaseAIUnitClass* bpu = nullptr;
  if (unit && unit->GetBPU(bpu) && bpu)
    Guarded("TGameObject.SetBRUHex error: bpu.SetEventInterface(nil) AV", "mhl",
            [&] { bpu->SetEventInterface(nullptr); });
}

void TGameObject::onCreatedFunc(TEngineObject*, TEngineObject*) {
  const std::string model = spacemodel_->value();
  if (model.empty()) return;
  mesh_->stringUpdate(model);
  if (!GetMesh()) {
    EngineError("TGameObject.onCreatedFunc: " + GetFullName() + ": no mesh entry \"" + model + "\"", "mhl");
    return;
  }
  try {
    Env().AddObjectAdv(this);
  } catch (const PhConfigError& e) {
    EngineError(e.what(), "mhl");
    return;
  }
  TBaseRenderUnit* unit = GetBRU();
  auto* bpu = dynamic_cast<BaseAIUnitClass*>(Ph()->getValue());
  if (!unit || !bpu) return;
  // Until the placement templates are read the object starts where its unit stands.
  bpu->SetMatrix(unit->GetLocalMatrix());
  unit->SyncBRUWithBPU();
  SetBRUHex(unit);
  bpu->Tick(20.0f);
  unit->SyncBRUWithBPU();
  unit->SmartTransform(nullptr);
  OnCollision()->Activate();
  bpu->SetEnginesAlwaysGlow(enginesAlwaysGlow_->value() == 1);
}
