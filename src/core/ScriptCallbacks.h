#pragma once
// The one way the engine calls into the game's scripts by name: a Lua function, or a
// function field of a table ("iProfiles.Save"), called with its arguments on the Lua
// stack. No Lua text is built from names or values, so a quote or bracket in a name or a
// value reaches the script as it is.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

struct lua_State;
struct ScriptField;

// One argument of a call into the scripts: text (the default), a number, a truth value or
// a table of named fields. It refers to what it was made from, so it lives only for the
// call it is written in.
class ScriptArg {
 public:
  ScriptArg(std::string_view text) : text_(text) {}
  ScriptArg(const char* text) : text_(text) {}
  ScriptArg(const std::string& text) : text_(text) {}
  static ScriptArg Number(double value);
  static ScriptArg Truth(bool value);
  static ScriptArg Table(std::initializer_list<ScriptField> fields);

  void Push(lua_State* L) const;

 private:
  enum class Kind { Text, Number, Truth, Table };
  ScriptArg() = default;
  Kind kind_ = Kind::Text;
  std::string_view text_;
  double number_ = 0;
  bool truth_ = false;
  const ScriptField* fields_ = nullptr;
  size_t fieldCount_ = 0;
};

struct ScriptField {
  const char* name;
  ScriptArg value;
};

// Calls the script function with the arguments. A missing callback is reported by name
// (once per name); a Lua error in it is reported as the machine's own errors are. Both go
// to stderr and the engine log. True when the function ran through.
bool CallScript(std::string_view name, std::initializer_list<ScriptArg> args = {});

// The same call, keeping the function's first result as text (a number in Lua's own
// form; anything that is neither text nor a number gives empty text). True when the
// function ran through.
bool CallScriptForText(std::string_view name, std::initializer_list<ScriptArg> args, std::string& result);

// Calls the script function with the values of a Lua expression that a person typed (the
// console's "lua" line). A compile or run error of the expression is reported like the
// function's own; the function is not called then.
bool CallScriptWithExpression(std::string_view name, std::string_view expression);

// Says what went wrong around a callback where its failures are reported: stderr and the
// engine log.
void ReportCallbackProblem(const std::string& line);

// Sets a global of the scripts to a string without running any metamethod of the globals
// table, so a script's guard on its globals cannot raise through engine code.
void SetScriptGlobal(const char* name, std::string_view value);

// Every callback the engine makes, and what it is: "function" or "table" (a table whose
// fields the engine sets or calls). The scripts must define each of them.
struct TScriptCallback {
  const char* name;
  const char* kind;
};
const TScriptCallback* ScriptCallbacks(size_t& count);
