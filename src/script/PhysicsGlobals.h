#pragma once
// The Lua globals through which mission scripts give movement orders to the physics units
// of ships.
struct lua_State;

// engine_PhCommand(object path, command, task, further arguments): an order to the
// object's NPC controller. Pushes nothing.
int engine_PhCommand(lua_State* L);
