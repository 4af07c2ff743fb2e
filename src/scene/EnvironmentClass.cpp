#include "scene/EnvironmentClass.h"

namespace {
EnvironmentQuery g_environmentQuery = nullptr;
}

void TEnvironmentClass::Init(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Init(parent);
  SetFlags(BRU_ENVIRONMENT | BRU_BLENDED);
  SetLayer(BRU_LAYER_ENVIRONMENT);
  settings_ = TEnvironmentSet{};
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
