#pragma once
// How every engine_ global reads its arguments, converts them and reports a failure.
//
// Arguments are read by position as text: strings unchanged, numbers in Lua's own text
// form ("%.14g"), anything else (missing, nil, a boolean, a table) as empty text. A
// conversion that rejects its text throws ScriptFault; the global's guard catches it and
// reports the global's own fault text through the error routine. No global raises a Lua
// error.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/EngineError.h"

struct lua_State;
class TBaseGameObject;

// A failure inside a global's body: what went wrong, for the engine log.
class ScriptFault : public EngineFault {
 public:
  using EngineFault::EngineFault;
};

// The number of arguments of the call.
int ArgCount(lua_State* L);
// Argument `index` (1-based) as text.
std::string ArgText(lua_State* L, int index);
// The same into `out`, reusing its storage.
void ArgTextTo(lua_State* L, int index, std::string& out);
// Argument `index` read directly as a Lua number; a non-number reads as 0.
double ArgNumber(lua_State* L, int index);

// Decimal digits with an optional sign, or hexadecimal digits after "$"; else a fault.
int32_t TextToInt(std::string_view text);
// The same; text that is no integer gives `fallback`.
int32_t TextToIntOr(std::string_view text, int32_t fallback);
// Decimal text with "." as separator; else a fault.
double TextToFloat(std::string_view text);
// "1" is true, any other text false.
inline bool TextTruth(std::string_view text) { return text == "1"; }

// The live game object or render unit the identifier text names ("1234" or "$000004D2");
// anything else is a fault.
TBaseGameObject* TextToGameObject(std::string_view idText);

// The count checks. Exact: "<name>: NumElements<>" and the demanded count. Minimum:
// "<name>: NumElements<" and the minimum. Reported with "mhl"; false when it failed.
bool CheckArgCount(lua_State* L, const char* name, int count);
bool CheckMinArgCount(lua_State* L, const char* name, int minimum);

// Runs the body of a global under its guard: a fault leaves the body at once and is
// reported with `faultText` and `flags` (the fault's own detail goes to the engine log).
// True when the body ran through.
template <class Fn>
bool GuardedGlobal(const char* faultText, const char* flags, Fn&& body);

// Pushes text results; the count pushed.
int PushText(lua_State* L, const std::string& text);

// The call echo: `prefix` followed by each argument and ", ", to the engine log and the
// console.
void EchoCall(lua_State* L, const std::string& prefix);

namespace script_detail {
void ReportGlobalFault(const char* faultText, const char* flags, const char* detail);
}

template <class Fn>
bool GuardedGlobal(const char* faultText, const char* flags, Fn&& body) {
  try {
    body();
    return true;
  } catch (const std::exception& e) {
    script_detail::ReportGlobalFault(faultText, flags, e.what());
  } catch (...) {
    script_detail::ReportGlobalFault(faultText, flags, nullptr);
  }
  return false;
}
