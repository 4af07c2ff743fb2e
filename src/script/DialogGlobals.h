#pragma once

// The Lua globals engine_LoadDialog (file, pers, face) and engine_GetDialog (n).
struct lua_State;
int engine_LoadDialog(lua_State* L);
int engine_GetDialog(lua_State* L);
