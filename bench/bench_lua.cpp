// Reading a Lua value through the engine's evaluation against the same read done from C,
// and an engine function called from Lua against a bare C function. Then two globals
// scripts call every frame, an object's speed and the selected target's name, against
// bare C functions that read the same from raw pointers; the counters show that the
// globals' steady calls allocate nothing.
#include <lua.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "BenchRatio.h"
#include "CountingAllocator.h"
#include "core/FastLog.h"
#include "core/LuaMachine.h"
#include "core/ObjectIds.h"
#include "game/GameLists.h"
#include "game/GameObject.h"
#include "game/GlobalObjects.h"
#include "game/ObjManagers.h"
#include "mission/Player.h"
#include "physics/BaseAIUnit.h"
#include "scene/BaseRenderUnit.h"

namespace {

lua_State* Machine() {
  static bool ready = [] {
    LUA_Init();
    LuaMachine->RunCommand("materials = { x = { diffuse_map = { name = 'hull.dds' } } }");
    return true;
  }();
  (void)ready;
  return LuaMachine->State();
}

void EngineRead(benchmark::State& state) {
  Machine();
  const std::string expr = "materials[\"x\"].diffuse_map.name";
  benchmark::DoNotOptimize(script_GetVar(expr));  // the first read keeps the path's keys
  const long before = g_allocations.load();
  for (auto _ : state) benchmark::DoNotOptimize(script_GetVar(expr));
  state.counters["allocs/read"] = double(g_allocations.load() - before) / double(state.iterations());
}
BENCHMARK(EngineRead);

void RawRead(benchmark::State& state) {
  lua_State* L = Machine();
  for (auto _ : state) {
    lua_getglobal(L, "materials");
    lua_getfield(L, -1, "x");
    lua_getfield(L, -1, "diffuse_map");
    lua_getfield(L, -1, "name");
    size_t len;
    const char* s = lua_tolstring(L, -1, &len);
    std::string value(s, len);
    benchmark::DoNotOptimize(value);
    lua_pop(L, 4);
  }
}
BENCHMARK(RawRead);

int Add(lua_State* L) {
  lua_pushnumber(L, lua_tonumber(L, 1) + lua_tonumber(L, 2));
  return 1;
}

void CallLoop(benchmark::State& state, const char* fn) {
  lua_State* L = Machine();
  std::string src = "return function(n) local s = 0 for i = 1, n do s = " + std::string(fn) + "(s, 1) end return s end";
  luaL_loadstring(L, src.c_str());
  lua_call(L, 0, 1);
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_pushnumber(L, 1000);
    lua_call(L, 1, 1);
    lua_pop(L, 1);
  }
  luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

void EngineCall(benchmark::State& state) {
  RegisterLuaFunction(Machine(), "engine_BenchAdd", Add);
  CallLoop(state, "engine_BenchAdd");
}
BENCHMARK(EngineCall);

void RawCall(benchmark::State& state) {
  lua_register(Machine(), "raw_BenchAdd", Add);
  CallLoop(state, "raw_BenchAdd");
}
BENCHMARK(RawCall);

// --- per-frame globals against raw pointers

// A world of one moving ship, selected by the player.
struct SpeedWorld {
  TGameObject* ship = nullptr;
  BaseAIUnitClass* physics = nullptr;
  std::string id;
};

SpeedWorld& World() {
  static SpeedWorld world = [] {
    SpeedWorld w;
    Machine();
    // The engine log is flushed at once: it needs a folder that exists.
    const std::filesystem::path logs = std::filesystem::temp_directory_path() / "vantrel_bench_lua";
    std::filesystem::create_directories(logs);
    LogsFolder = logs.string();
    CreateEngineLogs();
    CreateObjManagersManager();
    CreateGlobalObjectsRoot();
    CreateGlobalObjectsLists();
    LuaMachine->RunCommand("player = {} function updateSelectedShip() end");
    w.ship = new TGameObject("bench_ship", GameObjectsList);
    TBaseRenderUnit* unit = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(nullptr);
    w.ship->SetBRUHex(unit);
    w.physics = new BaseAIUnitClass();
    w.physics->SetOwnerBRU(unit);
    unit->SetBPU(w.physics);
    w.physics->SetVelocity({3, 0, 4.5f});
    if (PlayerObj) PlayerObj->setFlyTarget(w.ship);
    w.id = ObjIdText(w.ship);
    return w;
  }();
  return world;
}

// The same text the global gives, read straight from the physics unit.
int RawSpeed(lua_State* L) {
  auto* physics = static_cast<BaseAIUnitClass*>(lua_touserdata(L, lua_upvalueindex(1)));
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", std::fabs(std::nearbyint(double(physics->GetSpeed()))));
  lua_pushstring(L, text);
  return 1;
}

// The selected object's name, read straight from the player.
int RawSelected(lua_State* L) {
  auto* player = static_cast<TPlayer*>(lua_touserdata(L, lua_upvalueindex(1)));
  TBaseGameObject* selected = player->getSelected();
  if (!selected) {
    lua_pushliteral(L, "");
    return 1;
  }
  lua_pushlstring(L, selected->Name().data(), selected->Name().size());
  return 1;
}

// Calls `call` (a Lua expression) 1000 times an iteration; counts the allocations.
void CallsOf(benchmark::State& state, const std::string& call) {
  lua_State* L = Machine();
  const std::string src = "return function(n) local r for i = 1, n do r = " + call + " end return r end";
  luaL_loadstring(L, src.c_str());
  lua_call(L, 0, 1);
  const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  auto once = [&] {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_pushnumber(L, 1000);
    lua_call(L, 1, 1);
    lua_pop(L, 1);
  };
  once();  // first calls may size buffers
  const long before = g_allocations.load();
  for (auto _ : state) once();
  state.counters["allocs/call"] =
      double(g_allocations.load() - before) / (double(state.iterations()) * 1000.0);
  luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

void EngineObjSpeed(benchmark::State& state) {
  World();
  CallsOf(state, "engine_GetObjSpeed(" + World().id + ")");
}
BENCHMARK(EngineObjSpeed);

void RawObjSpeed(benchmark::State& state) {
  lua_State* L = Machine();
  lua_pushlightuserdata(L, World().physics);
  lua_pushcclosure(L, RawSpeed, 1);
  lua_setglobal(L, "raw_ObjSpeed");
  CallsOf(state, "raw_ObjSpeed(" + World().id + ")");
}
BENCHMARK(RawObjSpeed);

void EngineTargetGetId(benchmark::State& state) {
  World();
  CallsOf(state, "engine_Serv('TARGET', 'GETID')");
}
BENCHMARK(EngineTargetGetId);

void RawTargetGetId(benchmark::State& state) {
  World();
  lua_State* L = Machine();
  lua_pushlightuserdata(L, PlayerObj);
  lua_pushcclosure(L, RawSelected, 1);
  lua_setglobal(L, "raw_Selected");
  CallsOf(state, "raw_Selected('TARGET', 'GETID')");
}
BENCHMARK(RawTargetGetId);

}  // namespace

int main(int argc, char** argv) {
  return RunWithRatios(argc, argv,
                       {{"script_GetVar vs lua_getfield", {"EngineRead", "RawRead"}},
                        {"engine function vs bare C function", {"EngineCall", "RawCall"}},
                        {"engine_GetObjSpeed vs bare C function on raw pointers", {"EngineObjSpeed", "RawObjSpeed"}},
                        {"engine_Serv TARGET GETID vs bare C function on raw pointers",
                         {"EngineTargetGetId", "RawTargetGetId"}}});
}
