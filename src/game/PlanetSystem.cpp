#include "game/PlanetSystem.h"

#include <lua.hpp>

#include "core/Conversions.h"
#include "core/FastLog.h"
#include "core/LuaMachine.h"
#include "core/ObjectIds.h"
#include "core/Paths.h"
#include "game/BaseGameObject.h"
#include "interface/Console.h"
#include "scene/EngineClass.h"
#include "scene/EnvironmentClass.h"
#include "scene/PlanetClass.h"
#include "script/ScriptArgs.h"

namespace {
WEPlanetSystemClass* g_planetSystem = nullptr;

// A planet reads the text of a parameter of its game object in "obj".
bool ReadPlanetObject(const std::string& object, const std::string& parameter, std::string& value) {
  TBaseGameObject* list = FindGameObjectSoft("obj");
  TBaseGameObject* node = list ? list->findChild(object) : nullptr;
  TBaseGameObject* param = node ? node->findChild(parameter) : nullptr;
  if (!param) return false;
  value = param->stringValue();
  return true;
}

// The call text: ", " and each argument in turn.
std::string CallText(lua_State* L) {
  std::string text;
  for (int i = 1, n = lua_gettop(L); i <= n; ++i) text += ", " + ArgText(L, i);
  return text;
}

void ConsoleAndLog(const std::string& line) {
  if (FastLogClass* log = EngineLogOrNull()) log->Add(line);
  Console().AddLine(line);
}

// Goes on while the unit is not the one named: the walk ends (false) at a match.
bool NotNamed(TBaseRenderUnit* unit, void* data) {
  return !unit || unit->GetName() != *static_cast<const std::string*>(data);
}
}  // namespace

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
  // It draws under the engine's root, through the root's viewport and camera; its stars,
  // suns and planets take that viewport from it.
  if (TEngine) environment->SetViewportID(TEngine->GetViewportID());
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
  SetPlanetObjectReader(&ReadPlanetObject);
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
  if (TBaseGameObject* objects = FindGameObjectSoft("obj")) {
    std::vector<TBaseGameObject*> all;
    for (TBaseGameObject* child : objects->Children())
      if (child && !child->IsDeleted()) all.push_back(child);
    for (TBaseGameObject* child : all) child->Delete();
  }
  ConsoleAndLog("engine_CreatePlanetSystem: " + CallText(L));
  if (TEngine) {
    std::string name = "WayPoint";
    if (TEngine->ForEach(&NotNamed, &name)) TEngine->AddHelper(name, {0, 0, 0});
  }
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

int engine_AddEnvObj(lua_State* L) {
  const std::string call = CallText(L);
  ConsoleAndLog("engine_AddEnvObj: " + call);
  const std::string name = ArgText(L, 1);
  WEPlanetSystemClass* system = GetPlanetSystem();
  if (!system) {
    EngineError("engine_AddEnvObj: not env.GetPlanetSystem(psys), psys: 0", "mhl");
    return 0;
  }
  TEnvironmentClass* environment = system->GetEnvironment();
  if (!environment) {
    EngineError("engine_AddEnvObj: not psys.GetEnvironment(envBRU)", "mhl");
    return 0;
  }
  CMTreeClass* tree = nullptr;
  if (!environment->GetCMTree(tree)) {
    EngineError("engine_AddEnvObj: not envBRU.GetCM(envCM)", "mhl");
    return 0;
  }
  SetPlanetObjectReader(&ReadPlanetObject);
  PlanetClass* planet = nullptr;
  if (!environment->AddPlanet(name, planet) || !planet) {
    EngineError("engine_AddEnvObj: not envBRU.AddPlanet(str[0],planet)", "mhl");
    return 0;
  }
  // The object's name reaches Lua only as a quoted string.
  if (LuaMachine) LuaMachine->RunCommand("obj[" + LuaQuote(name) + "].hex=" + ObjIdText(planet));
  planet->SmartTransform(&environment->GetWorldMatrix());
  planet->CalcBoundingSphere(nullptr, nullptr, nullptr);
  if (FastLogClass* log = EngineLogOrNull()) log->Add(MatrixToStr(planet->GetLocalMatrix()));
  lua_pushnumber(L, double(planet->ObjectId()));
  return 1;
}
