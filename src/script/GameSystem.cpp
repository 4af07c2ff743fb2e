/*
 * Runs the system actions of a script object: the action text selects a branch, and each branch
 * returns how many results it left on the Lua stack.
 */
#include "script/GameSystem.h"

#include <lua.hpp>

#include "core/ClassManager.h"
#include "core/EngineError.h"
#include "core/FastLog.h"
#include "game/Env.h"
#include "platform/win/text.h"
#include "script/ScriptArgs.h"
#include "script/SystemGlobals.h"

namespace {
TClassRegistration<TGameSystem, TBaseGameObject> regGameSystem("TGameSystem");
}  // namespace

int TGameSystem::Execute(lua_State* L) {
  const std::string action = ArgText(L, 2);
  if (action == "setDustMode") {
    // A number arrives as its text: 1 switches the dust on as "1" does.
    Env().RE_SetDustMode(TextTruth(ArgText(L, 3)) ? 1 : 0);
    return 0;
  }
  if (action == "errLogAdd") {
    WriteErrLog(ArgText(L, 3));
    return 0;
  }
  if (action == "getCurDateTime") {
    const std::string text = CurrentDateTimeText();
    lua_pushlstring(L, text.data(), text.size());
    return 1;
  }
  // No result is pushed, so a script that assigns the call gets nil.
  EngineError("TGameSystem.Execute error: action " + action + W1251(" не поддерживается "), "mhl");
  return 0;
}
