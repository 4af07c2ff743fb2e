// How much an attacker should want to attack a target, from values the game's own Lua
// functions give; and an object's speed for the scripts that weigh it.
//
// Every name goes into the evaluated Lua text quoted by LuaQuote: a ship named with a
// quote or a bracket is a name, never code.
#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/Conversions.h"
#include "core/LuaMachine.h"
#include "game/SceneObjects.h"
#include "physics/BaseAIUnit.h"
#include "scene/BaseRenderUnit.h"
#include "script/ScriptArgs.h"
#include "script/SystemGlobals.h"

namespace {

// The integer the score reads from a Lua value. A whole number is taken as it is; a
// value with a fraction (a distance that is no multiple of 500 makes one) is rounded,
// halves to the even neighbour, rather than stopping the game; anything else is
// reported by tesks2i.
int32_t ScoreInt(const std::string& text) {
  if (auto whole = TryTextToInt(text)) return *whole;
  if (auto real = TryTextToFloat(text); real && std::isfinite(*real) && std::fabs(*real) < 2e9)
    return int32_t(std::nearbyint(*real));
  return tesks2i(text, "");
}

std::string Call(const char* function, std::initializer_list<std::string> quoted) {
  std::string text = function;
  text += '(';
  bool first = true;
  for (const std::string& q : quoted) {
    if (!first) text += ", ";
    text += q;
    first = false;
  }
  text += ')';
  return text;
}

float AttackScore(const std::string& attacker, const std::string& target, const std::string& nText) {
  const std::string a = LuaQuote(attacker), t = LuaQuote(target);
  float score = 0;
  const int32_t loyalty = ScoreInt(script_GetValue(Call("getAlParam", {a, LuaQuote("loyalty")})));
  const int32_t d = loyalty >= 50 ? -50 : loyalty - 150;
  const int32_t e =
      ScoreInt(script_GetValue(Call("getShipFractRep", {a, Call("getShipFraction", {t})})));
  // Not hostile enough.
  if (int64_t(d) + e >= 0) return score;
  const std::string altObj = script_GetValue(Call("getAlParam", {a, LuaQuote("altObj")}));
  const std::string senser = altObj.empty() ? attacker : altObj;
  const int32_t s = ScoreInt(
      script_GetValue(Call("getRoundShipParamVar", {LuaQuote(senser), LuaQuote("sensibility"), LuaQuote("cur")})));
  const float n1 = float(tesks2f(nText, "2354"));
  int32_t f = ScoreInt(script_GetValue(
      std::to_string(s) + " - " +
      Call("getRoundShipParamVar", {t, LuaQuote("invisibility"), LuaQuote("cur")}) + " - (" +
      FloatToString(n1 / 500.0f) + ")"));
  // The target cannot be seen.
  if (f <= 0) return score;
  f = std::min(f, 100);
  const float n2 = float(tesks2f(nText, "4563"));
  score = float(int64_t(f) - (int64_t(d) + e)) - n2 / 1000.0f;
  return score;
}

}  // namespace

// (attacker name, target name, n): 0 when the attacker should leave the target alone.
int engine_AttackActuality(lua_State* L) {
  const std::string attacker = ArgText(L, 1), target = ArgText(L, 2), n = ArgText(L, 3);
  float score = 0;
  // The conversions report their own failures; nothing of C++ crosses into Lua.
  GuardedGlobal("engine_AttackActuality fault", "mhl", [&] { score = AttackScore(attacker, target, n); });
  lua_pushnumber(L, lua_Number(score));
  return 1;
}

// (object identifier): the object's speed, rounded with halves to the even neighbour, as
// decimal text. An object without a render unit or without a physics unit has no speed
// to give: that is the global's failure.
int engine_GetObjSpeed(lua_State* L) {
  char text[32] = {};
  const bool ok = GuardedGlobal("engine_GetObjSpeed fault", "mhl", [&] {
    const std::string id = ArgText(L, 1);
    auto* object = dynamic_cast<TBaseGameSceneObject*>(TextToGameObject(id));
    TBaseRenderUnit* unit = object ? object->GetBRU() : nullptr;
    if (!unit) throw ScriptFault("the object \"" + id + "\" has no render unit");
    BaseAIUnitClass* physics = nullptr;
    if (!unit->GetBPU(physics) || !physics) throw ScriptFault("the object \"" + id + "\" has no physics unit");
    const float speed = physics->GetSpeed();
    if (!std::isfinite(speed)) throw ScriptFault("the object \"" + id + "\" has no finite speed");
    std::snprintf(text, sizeof text, "%.0f", std::fabs(std::nearbyint(double(speed))));
  });
  if (!ok) return 0;
  lua_pushstring(L, text);
  return 1;
}
