#pragma once
// The "interface tools" globals: text widths, folders, the field of view, the master
// volume, "@" span text, upper case and the time of day.
struct lua_State;

int engine_GetLineWidth(lua_State* L);
int engine_GetDirContent(lua_State* L);
int engine_CreateDir(lua_State* L);
int engine_RemoveDir(lua_State* L);
int engine_GetFov(lua_State* L);
int engine_SetFov(lua_State* L);
int engine_GetGeneralVolume(lua_State* L);
int engine_SetGeneralVolume(lua_State* L);
int engine_AnsiStr2HexString(lua_State* L);
int engine_HexStr2AnsiString(lua_State* L);
int engine_UpperCase(lua_State* L);
int engine_GetTime(lua_State* L);
