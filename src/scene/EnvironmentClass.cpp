#include "scene/EnvironmentClass.h"

#include "render/RE_ObjManagers.h"
#include "scene/EngineClass.h"
#include "scene/RenderList.h"

namespace {
EnvironmentQuery g_environmentQuery = nullptr;
}

void TEnvironmentClass::Init(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Init(parent);
  SetFlags(BRU_ENVIRONMENT | BRU_BLENDED);
  SetLayer(BRU_LAYER_ENVIRONMENT);
  settings_ = TEnvironmentSet{};
}

void TEnvironmentClass::SetSceneColour(D3DCOLOR colour) {
  settings_.SceneColour = colour;
  settings_.AmbientColour = {float((colour >> 16) & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                             float(colour & 0xFF) / 255.0f, float((colour >> 24) & 0xFF) / 255.0f};
  settings_.AmbientColourCopy = settings_.AmbientColour;
}

void TEnvironmentClass::RenderInList(int16_t layer, int32_t pass) {
  if (pass == BRU_PASS_OPAQUE && layer == GetLayer() && TEngine)
    if (ManagedObjectClass* slot = TEngine->GetRenderListEntry()) {
      slot->GetObjectAs<RenderListUnitClass>()->Set(this, RL_SETSTATES);
      TEngine->GetRenderListOfEngine()->Add(slot);
    }
  TBaseRenderUnit::RenderInList(layer, pass);
}

void TEnvironmentClass::RestoreRenderStates() {
  TBaseRenderUnit::RestoreRenderStates();
  if (TEngine) TEngine->ClearZBuffer(1.0f);
}

void RE_SetEnvironmentQuery(EnvironmentQuery query) { g_environmentQuery = query; }

bool RE_GetEnvironment(TBaseRenderUnit*& environment) {
  environment = nullptr;
  if (!g_environmentQuery || !g_environmentQuery(environment) || !environment) {
    environment = nullptr;
    return false;
  }
  environment->SetLayer(BRU_LAYER_ENVIRONMENT);
  return true;
}

bool RE_GetEnvironmentSet(TEnvironmentSet*& settings) {
  settings = nullptr;
  TBaseRenderUnit* environment = nullptr;
  if (!RE_GetEnvironment(environment)) return false;
  auto* env = dynamic_cast<TEnvironmentClass*>(environment);
  if (!env) return false;
  settings = &env->Settings();
  return true;
}
