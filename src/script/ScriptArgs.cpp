/*
 * Turns the values on the Lua stack into C++ texts and numbers, and turns failures into reports.
 * The readers never fail on a wrong type but give empty text or 0; the strict converters throw
 * ScriptFault instead, so they belong inside a guard such as GuardedGlobal, which passes the fault
 * to ReportGlobalFault. The count checks report by themselves and return false, leaving it to the
 * caller to stop.
 */
#include "script/ScriptArgs.h"

#include <lua.hpp>

#include <cstdio>

#include "core/Conversions.h"
#include "core/FastLog.h"
#include "core/ObjectIds.h"
#include "game/BaseGameObject.h"
#include "interface/Console.h"

int ArgCount(lua_State* L) { return lua_gettop(L); }

void ArgTextTo(lua_State* L, int index, std::string& out) {
  // Cleared first, so every early return leaves empty text and not the previous call's value,
  // while the storage stays for reuse.
  out.clear();
  if (index < 1 || index > lua_gettop(L)) return;
  switch (lua_type(L, index)) {
    case LUA_TSTRING: {
      size_t n = 0;
      const char* s = lua_tolstring(L, index, &n);
      // Copied by length, so zero bytes inside a Lua string are kept.
      out.assign(s, n);
      return;
    }
    case LUA_TNUMBER: {
      // Lua's own form, written here rather than by lua_tostring, which would turn the
      // caller's argument into a string in place.
      char text[64];
      // A whole number comes out without a fraction, 1234 as "1234", so a numeric argument can go
      // on to the integer converters.
      int n = std::snprintf(text, sizeof text, LUA_NUMBER_FMT, double(lua_tonumber(L, index)));
      out.assign(text, size_t(n > 0 ? n : 0));
      return;
    }
    default:
      return;
  }
}

std::string ArgText(lua_State* L, int index) {
  std::string out;
  ArgTextTo(L, index, out);
  return out;
}

double ArgNumber(lua_State* L, int index) {
  // The type test is strict: the string "5" reads as 0, although lua_tonumber alone would convert
  // it.
  if (index < 1 || index > lua_gettop(L) || lua_type(L, index) != LUA_TNUMBER) return 0;
  return double(lua_tonumber(L, index));
}

int32_t TextToInt(std::string_view text) {
  std::optional<int32_t> v = TryTextToInt(text);
  if (!v) throw ScriptFault("not an integer: \"" + std::string(text) + "\"");
  return *v;
}

int32_t TextToIntOr(std::string_view text, int32_t fallback) { return TryTextToInt(text).value_or(fallback); }

double TextToFloat(std::string_view text) {
  std::optional<double> v = TryTextToFloat(text);
  if (!v) throw ScriptFault("not a number: \"" + std::string(text) + "\"");
  return *v;
}

TBaseGameObject* TextToGameObject(std::string_view idText) {
  uint32_t id = 0;
  if (!ObjectIds::ParseId(idText, id)) throw ScriptFault("not an identifier: \"" + std::string(idText) + "\"");
  TBaseGameObject* obj = FindById<TBaseGameObject>(id);
  // An object that is still found by its identifier but already marked deleted counts as gone.
  if (!obj || obj->IsDeleted())
    throw ScriptFault("the identifier \"" + std::string(idText) + "\" names no live game object");
  return obj;
}

bool CheckArgCount(lua_State* L, const char* name, int count) {
  if (lua_gettop(L) == count) return true;
  EngineError(std::string(name) + ": NumElements<>" + std::to_string(count), "mhl");
  return false;
}

bool CheckMinArgCount(lua_State* L, const char* name, int minimum) {
  if (lua_gettop(L) >= minimum) return true;
  EngineError(std::string(name) + ": NumElements<" + std::to_string(minimum), "mhl");
  return false;
}

// Lua copies the bytes, so the text may be a temporary. The returned 1 lets a global end with this
// call.
int PushText(lua_State* L, const std::string& text) {
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

void EchoCall(lua_State* L, const std::string& prefix) {
  std::string line = prefix;
  // With the prefix "f: " and the arguments 1 and "a" the line is "f: 1, a, "; a nil or a table
  // shows as nothing before its comma.
  for (int i = 1, n = lua_gettop(L); i <= n; ++i) line += ArgText(L, i) + ", ";
  if (FastLogClass* log = EngineLogOrNull()) log->Add(line);
  Console().AddLine(line);
}

namespace script_detail {
void ReportGlobalFault(const char* faultText, const char* flags, const char* detail) {
  if (detail && *detail)
    if (FastLogClass* log = EngineLogOrNull()) log->Add(std::string(faultText) + " (" + detail + ")");
  EngineError(faultText, flags);
}
}  // namespace script_detail
