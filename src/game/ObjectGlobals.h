#pragma once
// The Lua globals through which scripts create, find, read, write, run, re-parent, mirror,
// save and delete game objects. Each reads its arguments as text, finds the object by
// path or identifier and calls one operation of it, under its own fault guard.
#include <string>

#include "game/ObjectFileGlobals.h"

struct lua_State;
class TBaseGameObject;

int engine_AddVar(lua_State* L);
int engine_AddCashedVar(lua_State* L);
int engine_SpawnVar(lua_State* L);
int engine_DelVar(lua_State* L);
int engine_IsVar(lua_State* L);
int engine_SetVar(lua_State* L);
int engine_GetVar(lua_State* L);
int engine_Execute(lua_State* L);
int engine_SetParent(lua_State* L);
int engine_GetHex(lua_State* L);
int engine_GetPath(lua_State* L);
int engine_GetId(lua_State* L);
int engine_GetTable(lua_State* L);

// The text engine_GetTable gives for the object: a Lua table constructor of its children's
// names, in children order.
std::string ChildNamesTable(const TBaseGameObject* obj);
