#pragma once
// The Lua globals through which scripts change running effects (portals and beams),
// pre-load models, ask for universal helpers, switch a ship's afterburner and set a
// turret's limits.
struct lua_State;

// (effect identifier in hexadecimal digits, action, argument)
int engine_ModifyVEffect(lua_State* L);
// (model file): its model tree into the cache.
int engine_PreCacheCM(lua_State* L);
// (helper name [, location identifier]): 1 or 0; nothing with any other count.
int engine_IsHelper(lua_State* L);
// (ship identifier, speed) and (ship identifier): the afterburner on and off.
int engine_onObjForsage(lua_State* L);
int engine_offObjForsage(lua_State* L);
// (turret identifier, turret speed, barrel speed, right, left, up, down limit): whole
// degrees; an empty value keeps the turret's own.
int engine_SetTurretParams(lua_State* L);
