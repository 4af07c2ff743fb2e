#pragma once
// The engine_ globals: one table of every name scripts may call, registered in one pass.
#include <cstddef>

struct lua_State;
using lua_CFunction = int (*)(lua_State*);

// One global: its Lua name, its function (nullptr for a retired global, which only
// reports its fixed message) and the area of the engine it belongs to.
struct TEngineFunction {
  const char* name;
  lua_CFunction fn;
  const char* area;
};

// The table, in registration order.
const TEngineFunction* EngineFunctionTable(size_t& count);

// Registers every global of the table in the state.
void RegisterEngineFunctions(lua_State* L);

// The globals of the table that no other part of the engine implements.
int engine_Serv(lua_State* L);
int engine_EnableRender(lua_State* L);
int engine_Tesk1(lua_State* L);
int engine_Tesk2(lua_State* L);
int engine_GetIniParam(lua_State* L);
int engine_SetIniParam(lua_State* L);
