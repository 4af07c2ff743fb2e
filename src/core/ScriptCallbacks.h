#pragma once
// The one way the engine calls into the game's scripts by name: a Lua function, or a
// function field of a table ("iProfiles.Save"), called with its arguments on the Lua
// stack. No Lua text is built from names or values, so a quote or bracket in a name or a
// value reaches the script as it is.
#include <initializer_list>
#include <string_view>

// Calls the script function; arguments are strings. A missing callback is reported by
// name (once per name, in the engine log); a Lua error in it goes to the engine log. True
// when the function ran through.
bool CallScript(std::string_view name, std::initializer_list<std::string_view> args = {});

// Every callback the engine makes, and what it is: "function" or "table" (a table whose
// fields the engine sets or calls). The scripts must define each of them.
struct TScriptCallback {
  const char* name;
  const char* kind;
};
const TScriptCallback* ScriptCallbacks(size_t& count);
