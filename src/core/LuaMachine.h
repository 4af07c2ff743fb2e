#pragma once
// The one Lua state of the game. Every script, command and evaluation runs in it, on the
// main thread. Engine code reads Lua values by evaluating an expression into the global
// "a" and taking its text, truth or "^"-separated list.
#include <string>
#include <string_view>
#include <vector>

struct lua_State;
using lua_CFunction = int (*)(lua_State*);

class TLuaMachine {
 public:
  TLuaMachine() = default;
  ~TLuaMachine();
  TLuaMachine(const TLuaMachine&) = delete;
  TLuaMachine& operator=(const TLuaMachine&) = delete;

  // Opens the state with base, io, string, debug, table, math (and os), then has every
  // registered group of engine functions register itself.
  void Init();
  // Runs a script file of the data folder.
  void RunScript(const std::string& relativeName);
  // Runs the text as one chunk.
  void RunCommand(const std::string& text);

  lua_State* State() const { return L_; }

 private:
  friend struct LuaRunContext;
  lua_State* L_ = nullptr;
};

extern TLuaMachine* LuaMachine;

// Creates the global machine and initialises it (start-up stage "LUA_Init").
void LUA_Init();

// Registers an engine function as a Lua global. The function may throw: the fault is
// reported through the error routine with the text of the script or command that was
// running, and the function returns no results to Lua, which goes on.
void RegisterLuaFunction(lua_State* L, const char* name, lua_CFunction fn);

// Groups of engine functions register themselves when the machine initialises. Order of
// registration is the order of the calls.
using LuaRegistrar = void (*)(lua_State*);
void AddLuaRegistrar(LuaRegistrar registrar);

// Reports the Lua error message on top of the stack (it stays there) as the machine
// reports its own: engine log and stderr, one and the same error only a few times.
void ReportLuaError(lua_State* L, const char* what);

// The one quoting function for outside text that goes into Lua source: a double-quoted
// Lua string literal that reads back as exactly `text`.
std::string LuaQuote(std::string_view text);

std::string script_GetVar(const std::string& expression);
std::string script_GetValue(const std::string& expression);
bool script_GetBool(const std::string& expression);
std::vector<std::string> script_GetList(const std::string& expression);
std::vector<std::string> script_GetGameTable(const std::string& name);
void script_objTick(int milliseconds);
void script_Init();

// Splits at "^": every item ends with "^"; text after the last one is dropped.
std::vector<std::string> SplitCaretList(const std::string& text);
