// Reading a Lua value through the engine's evaluation against the same read done from C,
// and an engine function called from Lua against a bare C function.
#include <lua.hpp>

#include "BenchRatio.h"
#include "core/LuaMachine.h"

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
  for (auto _ : state) benchmark::DoNotOptimize(script_GetVar(expr));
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

}  // namespace

int main(int argc, char** argv) {
  return RunWithRatios(argc, argv, {{"script_GetVar vs lua_getfield", {"EngineRead", "RawRead"}},
                                    {"engine function vs bare C function", {"EngineCall", "RawCall"}}});
}
