#pragma once
// The Lua globals through which mission scripts measure distances, change a ship's flight
// parameters and ask whether a gun can hit a target.
struct lua_State;

// (identifier, identifier): the rounded distance; -1 and a console warning when short.
int engine_PhRange(lua_State* L);
// (identifier, identifier): exactly two; the rounded distance.
int engine_PhDotRangeHex(lua_State* L);
// (universal helper name, object path): the distance from the object to the current
// planet system's helper of that name, not rounded.
int engine_PhDotRange(lua_State* L);
// (object path, key, value): one flight parameter; the record is written back always.
int engine_PhSetObjParam(lua_State* L);
// (ship, gun base helper, muzzle helper, degrees, target, target helper): 1 when the
// target lies within the cone, else 0; -1 and a console warning when short.
int engine_PhGunGetting(lua_State* L);
// (ship identifier): the physics unit's text, which it cannot give: fatal.
int engine_GetStringPhParams(lua_State* L);
