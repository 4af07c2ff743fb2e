/*
 * Finds script functions by dotted name, pushes their arguments and runs them in protected mode.
 * The three call functions share one path: note the stack height, let PushCallback find the
 * function, push or compute the arguments, call, then restore the height, so the caller's stack is
 * unchanged whatever the outcome. Without a Lua machine or its state they return false and report
 * nothing. Problems go to the engine log and stderr.
 */
#include "core/ScriptCallbacks.h"

#include <lua.hpp>

#include <cstdio>
#include <set>
#include <string>

#include "core/EngineError.h"
#include "core/FastLog.h"
#include "core/LuaMachine.h"
#include "platform/win/text.h"

namespace {

// The calls below do not consult this list: a name missing from it is still called, so an entry
// has to be added by hand along with a new callback.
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
    {"getHelperHex", "function"},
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
    // scenes, locations, mission parts and objectives
    {"loadScene", "function"},
    {"updateLocSpheres", "function"},
    {"updateGlobalHelpers", "function"},
    {"updateLocalHelpers", "function"},
    {"loadLocationFiles", "function"},
    {"createGlobalObj", "function"},
    {"CreateObj", "function"},
    {"addTrigger", "function"},
    {"addPlayerShip", "function"},
    {"realLoadLocation", "function"},
    {"toBlack", "function"},
    {"toWideScreen", "function"},
    {"camera.fluctuation", "function"},
    {"iSubtitles.Start", "function"},
    {"loc", "table"},
    {"AddObjectiveReal", "function"},
    {"DoneObjectiveReal", "function"},
    {"FailedObjectiveReal", "function"},
    {"ClearObjectivesReal", "function"},
};

// Kept for the whole run and never cleared, so a name already reported stays quiet even if
// LuaMachine is replaced.
std::set<std::string>& ReportedMissing() {
  static std::set<std::string> names;
  return names;
}

void Log(const std::string& line) {
  // Without an engine log the line is dropped here.
  if (FastLogClass* log = EngineLogOrNull()) log->Add(line);
}

// Pushes the value at the dotted name (globals, then fields); nil when a step is missing.
// Raw lookups, and no C++ object with a destructor alive: nothing here can skip one.
void PushNamed(lua_State* L, std::string_view name) {
  // For "iProfiles.Save" the first part is "iProfiles", looked up in the globals; the loop then
  // looks up "Save" in that table. A name without a dot gives npos, so the whole name is the first
  // part and the loop is skipped.
  size_t dot = name.find('.');
  std::string_view part = name.substr(0, dot);
  lua_pushlstring(L, part.data(), part.size());
  lua_rawget(L, LUA_GLOBALSINDEX);
  while (dot != std::string_view::npos) {
    name.remove_prefix(dot + 1);
    dot = name.find('.');
    part = name.substr(0, dot);
    // Checked before the lookup, because a raw get on anything but a table is not allowed. The
    // value is swapped for nil, so exactly one value is left on this path too.
    if (!lua_istable(L, -1)) {
      lua_pop(L, 1);
      lua_pushnil(L);
      return;
    }
    lua_pushlstring(L, part.data(), part.size());
    lua_rawget(L, -2);
    // Drops the table just searched from under its field, keeping the net growth of the stack at
    // one value.
    lua_remove(L, -2);
  }
}

}  // namespace

const TScriptCallback* ScriptCallbacks(size_t& count) {
  count = sizeof kCallbacks / sizeof kCallbacks[0];
  return kCallbacks;
}

ScriptArg ScriptArg::Number(double value) {
  ScriptArg a;
  a.kind_ = Kind::Number;
  a.number_ = value;
  return a;
}

ScriptArg ScriptArg::Truth(bool value) {
  ScriptArg a;
  a.kind_ = Kind::Truth;
  a.truth_ = value;
  return a;
}

// Only a pointer to the list's elements is kept, so the braces must stand in the same full
// expression as the call that uses the argument.
ScriptArg ScriptArg::Table(std::initializer_list<ScriptField> fields) {
  ScriptArg a;
  a.kind_ = Kind::Table;
  a.fields_ = fields.begin();
  a.fieldCount_ = fields.size();
  return a;
}

// Adds exactly one value for each kind; the callers count on this when they pass the number of
// arguments.
void ScriptArg::Push(lua_State* L) const {
  switch (kind_) {
    case Kind::Text: lua_pushlstring(L, text_.data(), text_.size()); return;
    case Kind::Number: lua_pushnumber(L, lua_Number(number_)); return;
    case Kind::Truth: lua_pushboolean(L, truth_); return;
    case Kind::Table:
      // A fresh table has no metatable: setting its fields runs no script.
      lua_createtable(L, 0, int(fieldCount_));
      for (size_t i = 0; i < fieldCount_; ++i) {
        // A field's value may itself be a table, so this can recurse. lua_setfield takes the value
        // off again, leaving the new table on top for the next field.
        fields_[i].value.Push(L);
        lua_setfield(L, -2, fields_[i].name);
      }
      return;
  }
}

namespace {

// Pushes the callback; a missing one is reported (once per name) and nothing is left on
// the stack.
bool PushCallback(lua_State* L, std::string_view name) {
  const int top = lua_gettop(L);
  PushNamed(L, name);
  if (lua_isfunction(L, -1)) return true;
  lua_settop(L, top);
  std::string n(name);
  // The insertion succeeds only the first time a name is seen, and that decides whether to report.
  if (ReportedMissing().insert(n).second)
    ReportCallbackProblem("The scripts have no function " + n + " that the engine calls");
  return false;
}

// Calls the callback pushed below its `nargs` arguments and reports a Lua error in it.
bool RunCallback(lua_State* L, std::string_view name, int nargs) {
  // On success the function and its arguments are gone; on failure one error value takes their
  // place and is popped after the report.
  if (lua_pcall(L, nargs, 0, 0) == 0) return true;
  const std::string what(name);
  ReportLuaError(L, what.c_str());
  lua_pop(L, 1);
  return false;
}

}  // namespace

bool CallScript(std::string_view name, std::initializer_list<ScriptArg> args) {
  if (!LuaMachine || !LuaMachine->State()) return false;
  lua_State* L = LuaMachine->State();
  const int top = lua_gettop(L);
  if (!PushCallback(L, name)) return false;
  for (const ScriptArg& a : args) a.Push(L);
  const bool ok = RunCallback(L, name, int(args.size()));
  lua_settop(L, top);
  return ok;
}

bool CallScriptForText(std::string_view name, std::initializer_list<ScriptArg> args, std::string& result) {
  // Cleared before any early return, so a failed call never leaves older text in the result.
  result.clear();
  if (!LuaMachine || !LuaMachine->State()) return false;
  lua_State* L = LuaMachine->State();
  const int top = lua_gettop(L);
  if (!PushCallback(L, name)) return false;
  for (const ScriptArg& a : args) a.Push(L);
  bool ok = lua_pcall(L, int(args.size()), 1, 0) == 0;
  if (!ok) {
    const std::string what(name);
    ReportLuaError(L, what.c_str());
  } else if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
    size_t len = 0;
    const char* s = lua_tolstring(L, -1, &len);
    // Copied with its length, so zero bytes inside survive, and before the stack is restored, as
    // Lua's pointer holds only while the value is on the stack.
    result.assign(s, len);
  }
  lua_settop(L, top);
  return ok;
}

bool CallScriptWithExpression(std::string_view name, std::string_view expression) {
  if (!LuaMachine || !LuaMachine->State()) return false;
  lua_State* L = LuaMachine->State();
  const int top = lua_gettop(L);
  // The callback is pushed before the expression is run, so the expression's values land above it
  // in the order a call needs.
  if (!PushCallback(L, name)) return false;
  bool ok = false;
  {
    const std::string source = "return " + std::string(expression);
    ok = luaL_loadbuffer(L, source.data(), source.size(), source.c_str()) == 0 && lua_pcall(L, 0, LUA_MULTRET, 0) == 0;
  }
  if (!ok) {
    ReportLuaError(L, "expression");
  } else {
    // Everything above the callback is an argument. With `top` at 3 the callback is at 4; the
    // expression "1, 2" fills 5 and 6, and 6 - 3 - 1 gives 2 arguments.
    ok = RunCallback(L, name, lua_gettop(L) - top - 1);
  }
  lua_settop(L, top);
  return ok;
}

void ReportCallbackProblem(const std::string& line) {
  Log(line);
  // The log gets the bytes as they came; only the stderr copy is converted to UTF-8.
  std::fprintf(stderr, "%s\n", plat::Cp1251ToUtf8(line).c_str());
}

void SetScriptGlobal(const char* name, std::string_view value) {
  if (!LuaMachine || !LuaMachine->State()) return;
  lua_State* L = LuaMachine->State();
  lua_pushstring(L, name);
  lua_pushlstring(L, value.data(), value.size());
  // Takes both key and value off the stack, so there is no height to restore.
  lua_rawset(L, LUA_GLOBALSINDEX);
}
