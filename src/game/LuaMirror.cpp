/*
 * Runs Lua statements and reads single values back as text, sorted into missing, value or bad.
 * Floats cross as text both ways: FloatMirrorText writes a form Lua can evaluate, and
 * ParseLuaFloat takes the text ReadLuaField returns. Everything goes through the shared
 * LuaMachine; without one, statements are dropped and fields read as missing.
 */
#include "game/LuaMirror.h"

#include <lua.hpp>

#include <cmath>

#include "core/Conversions.h"
#include "core/EngineError.h"
#include "core/FastLog.h"
#include "core/LuaMachine.h"

void TLuaMirrorWriter::Statement(const std::string& lua) {
  if (LuaMachine) LuaMachine->RunCommand(lua);
}

LuaFieldState ReadLuaField(const std::string& path, std::string& text) {
  text.clear();
  if (!LuaMachine || !LuaMachine->State()) return LuaFieldState::Missing;
  lua_State* L = LuaMachine->State();
  // The chunk leaves either its result or an error message on the stack; going back to this height
  // at the end drops both, so repeated reads don't grow the stack.
  const int top = lua_gettop(L);
  const std::string source = "return " + path;
  LuaFieldState state = LuaFieldState::Missing;
  // A table missing on the way makes the indexing fail: that is a missing field too.
  if (luaL_loadbuffer(L, source.data(), source.size(), "read-back") == 0 && lua_pcall(L, 0, 1, 0) == 0) {
    switch (lua_type(L, -1)) {
      case LUA_TNIL:
        break;
      case LUA_TNUMBER:
      case LUA_TSTRING: {
        size_t len = 0;
        const char* s = lua_tolstring(L, -1, &len);
        // Copied while the value is still on the stack, because Lua owns the characters and may
        // free them once it is popped.
        text.assign(s, len);
        state = LuaFieldState::Value;
        break;
      }
      default:
        // Here the text is the type's name, such as "table", not the value.
        text = lua_typename(L, lua_type(L, -1));
        state = LuaFieldState::Bad;
        break;
    }
  }
  lua_settop(L, top);
  return state;
}

void WarnMissingField(const TBaseGameObject* node, const std::string& path) {
  const std::string line = "Warning: " + path + " holds no value for " + node->GetFullName() + "; the value is kept";
  if (FastLogClass* log = EngineLogOrNull()) log->Add(line);
}

void ReportBadField(const TBaseGameObject* node, const std::string& path, const std::string& text) {
  const std::string line = "Bad value \"" + text + "\" at " + path + " for " + node->GetFullName() +
                           ": not a number; the value is kept";
  if (FastLogClass* log = EngineLogOrNull()) log->Add(line);
  EngineError(line, "m");
}

std::string FloatMirrorText(float value) {
  // Lua has no literal for NaN or infinity, so a division produces them.
  if (std::isnan(value)) return "0/0";
  if (std::isinf(value)) return value > 0 ? "1/0" : "-1/0";
  return FloatToString(value);
}

bool ParseLuaFloat(const std::string& text, float& out) {
  if (auto v = TryTextToFloat(text)) {
    out = float(*v);
    return true;
  }
  // Lua's own text of the values the mirror writes as 1/0, -1/0 and 0/0.
  if (text == "inf") out = INFINITY;
  else if (text == "-inf") out = -INFINITY;
  else if (text == "nan" || text == "-nan") out = NAN;
  else return false;
  return true;
}
