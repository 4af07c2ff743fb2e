#include "game/PlanetSystem.h"

#include <lua.hpp>

#include "core/ObjectIds.h"
#include "core/Paths.h"
#include "scene/EngineClass.h"
#include "scene/EnvironmentClass.h"
#include "script/ScriptArgs.h"

namespace {
WEPlanetSystemClass* g_planetSystem = nullptr;
}

void WEPlanetSystemClass::SetEnvironment(const std::string& fileName) {
  if (environment_) {
    TEnvironmentClass* old = environment_;
    environment_ = nullptr;
    old->RemoveSubscriber(this);
    old->Kill();
    old->SetName("Environment_DEAD");
  }
  auto* environment = TBaseRenderUnit::CreateUnit<TEnvironmentClass>(this);
  environment->SetName("Environment");
  environment->SetSortKey(0.0f);
  environment_ = environment;
  environment->AddSubscriber(this);
  environment->LoadEnvironment(fileName);
  // Without a render engine (tools, tests) the system keeps it, and frees it with itself.
  if (TEngine)
    TEngine->AddChild(environment);
  else
    AddChild(environment);
}

void WEPlanetSystemClass::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  if (code == 1 && environment_ && SameEngineObject(sender, environment_)) environment_ = nullptr;
  TBaseRenderUnit::Message(sender, code, param);
}

void WEPlanetSystemClass::Free() {
  // The environment lives under the engine's root; it ends with its system at the frame's end.
  if (environment_) {
    environment_->RemoveSubscriber(this);
    if (environment_->Parent() != this) environment_->Kill();
  }
  environment_ = nullptr;
  if (g_planetSystem == this) SetPlanetSystem(nullptr);
  // A system freed on its own (not by a parent's teardown) lets its subtree go too.
  if (ChildCount() > 0) DiscardBRU();
  TBaseRenderUnit::Free();
}

WEPlanetSystemClass* GetPlanetSystem() { return g_planetSystem; }

void SetPlanetSystem(WEPlanetSystemClass* system) {
  g_planetSystem = system;
  if (!system) {
    RE_SetEnvironmentQuery(nullptr);
    return;
  }
  RE_SetEnvironmentQuery([](TBaseRenderUnit*& environment) {
    environment = g_planetSystem ? g_planetSystem->GetEnvironment() : nullptr;
    return environment != nullptr;
  });
}

int engine_CreatePlanetSystem(lua_State* L) {
  uint32_t id = 0;
  GuardedGlobal("engine_CreatePlanetSystem: exeption", "mhl", [&] {
    const std::string path = ConvertPathSPTS(ArgText(L, 1));
    if (WEPlanetSystemClass* old = GetPlanetSystem()) {
      SetPlanetSystem(nullptr);
      old->Release();
    }
    auto* system = TBaseRenderUnit::CreateUnit<WEPlanetSystemClass>(nullptr);
    system->SetName("PlanetSystem");
    SetPlanetSystem(system);
    system->SetEnvironment(path);
    id = system->ObjectId();
  });
  lua_pushnumber(L, double(id));
  return 1;
}
