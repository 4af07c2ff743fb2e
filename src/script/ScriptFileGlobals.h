#pragma once
// The Lua globals of script files and folders and of saved-game folders.
struct lua_State;

int engine_Include(lua_State* L);
int engine_IncludeDir(lua_State* L);
int engine_IncludeTree(lua_State* L);
int engine_DoString(lua_State* L);
int engine_GetSPTS(lua_State* L);
int engine_CopySaveDir(lua_State* L);
int engine_DeleteSaveDir(lua_State* L);
