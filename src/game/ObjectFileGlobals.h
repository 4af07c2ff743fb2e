#pragma once
// The Lua globals that mirror objects and save and load them as files.
struct lua_State;

int engine_SaveToFile(lua_State* L);
int engine_LoadFromFile(lua_State* L);
int engine_UpdateToScript(lua_State* L);
int engine_UpdateToEngine(lua_State* L);
int engine_WriteTextFile(lua_State* L);
