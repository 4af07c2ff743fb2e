#include "core/ScriptCallbacks.h"

#include <lua.hpp>

#include <set>
#include <string>

#include "core/EngineError.h"
#include "core/FastLog.h"
#include "core/LuaMachine.h"

namespace {

constexpr TScriptCallback kCallbacks[] = {
    // start-up, tick and shutdown of the core
    {"beh_Init", "function"},
    {"obj_Tick", "function"},
    {"iProfiles", "table"},
    {"iProfiles.Save", "function"},
    {"iRootMenu", "table"},
    {"iDesktop", "table"},
    {"iLoading.Open", "function"},
    // object files and event hooks
    {"saveData", "function"},
    {"loadData", "function"},
    {"setHook", "function"},
    {"emptyHook", "function"},
    // mesh entries' sub-object lists, and the mesh table's entries made on first lookup
    {"length", "function"},
    {"updateMeshToEngine", "function"},
    // key presses reported by name by the desktop
    {"iGame.ParseCheatCode", "function"},
    // the console
    {"iConsole.AddLine", "function"},
    {"iConsole.Clear", "function"},
    {"iConsole.MoveDownText", "function"},
    {"iConsole.MoveUpText", "function"},
    {"iConsole.MoveEndText", "function"},
    {"iConsole.MoveHomeText", "function"},
    {"iDebug.SetVisible", "function"},
    {"log", "function"},
};

std::set<std::string>& ReportedMissing() {
  static std::set<std::string> names;
  return names;
}

void Log(const std::string& line) {
  if (FastLogClass* log = EngineLogOrNull()) log->Add(line);
}

// Pushes the value at the dotted name (globals, then fields); nil when a step is missing.
// Raw lookups, and no C++ object with a destructor alive: nothing here can skip one.
void PushNamed(lua_State* L, std::string_view name) {
  size_t dot = name.find('.');
  std::string_view part = name.substr(0, dot);
  lua_pushlstring(L, part.data(), part.size());
  lua_rawget(L, LUA_GLOBALSINDEX);
  while (dot != std::string_view::npos) {
    name.remove_prefix(dot + 1);
    dot = name.find('.');
    part = name.substr(0, dot);
    if (!lua_istable(L, -1)) {
      lua_pop(L, 1);
      lua_pushnil(L);
      return;
    }
    lua_pushlstring(L, part.data(), part.size());
    lua_rawget(L, -2);
    lua_remove(L, -2);
  }
}

}  // namespace

const TScriptCallback* ScriptCallbacks(size_t& count) {
  count = sizeof kCallbacks / sizeof kCallbacks[0];
  return kCallbacks;
}

bool CallScript(std::string_view name, std::initializer_list<std::string_view> args) {
  if (!LuaMachine || !LuaMachine->State()) return false;
  lua_State* L = LuaMachine->State();
  const int top = lua_gettop(L);
  PushNamed(L, name);
  if (!lua_isfunction(L, -1)) {
    lua_settop(L, top);
    std::string n(name);
    if (ReportedMissing().insert(n).second) Log("The scripts have no function " + n + " that the engine calls");
    return false;
  }
  for (std::string_view a : args) lua_pushlstring(L, a.data(), a.size());
  const bool ok = lua_pcall(L, int(args.size()), 0, 0) == 0;
  if (!ok) {
    const char* msg = lua_tostring(L, -1);
    Log("Lua error (" + std::string(name) + "): " + (msg ? msg : "(no message)"));
  }
  lua_settop(L, top);
  return ok;
}
