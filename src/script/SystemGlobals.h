#pragma once
// The globals through which scripts write to the logs, stop the program with their own
// error and read the counter; the fast interface globals that reach one node by handle;
// an object's speed; and the attack score the AI scripts ask for.
#include <string>

struct lua_State;

// --- logs, error and counter
int engine_PrintLog(lua_State* L);
int engine_PrintFastLog(lua_State* L);
int engine_GetTickCount(lua_State* L);
int engine_Error(lua_State* L);

// --- interface nodes by path and by handle
int get_hex(lua_State* L);
int get_visible(lua_State* L);
int setfast_visible(lua_State* L);
int setfast_text(lua_State* L);
int getfast_text(lua_State* L);
int getfast_visible(lua_State* L);
int FirstTimeInit(lua_State* L);

// --- objects
int engine_GetObjSpeed(lua_State* L);
int engine_AttackActuality(lua_State* L);

// The current local date and time in the user's locale (its date, a blank, its time),
// as engine text.
std::string CurrentDateTimeText();
