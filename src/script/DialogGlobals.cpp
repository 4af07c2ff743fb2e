/*
 * Lets Lua scripts load a dialog and step through it by answer number, using one shared dialog
 * engine. Failures are reported through EngineError or GuardedGlobal, and the script then gets no
 * return value.
 */
#include "script/DialogGlobals.h"

#include <lua.hpp>

#include <cmath>
#include <string>

#include "core/EngineError.h"
#include "core/EngineMath.h"
#include "core/Paths.h"
#include "mission/GameDialog.h"
#include "script/ScriptArgs.h"

namespace {
// The start-up makes the engine; scripts run without that start-up (tools, tests) get one
// over the data folder's dialogs when they first ask.
TGameDialog& DialogEngine() {
  if (!GameDialog) {
    GameDialog = new TGameDialog;
    GameDialog->SetDialogPath(DataPath + "Dialogs/");
  }
  return *GameDialog;
}
}  // namespace

int engine_LoadDialog(lua_State* L) {
  if (ArgCount(L) < 3) {
    EngineError("engine_LoadDialog fault - low params", "m");
    return 0;
  }
  GuardedGlobal("engine_LoadDialog fault", "m", [&] {
    const int code = DialogEngine().LoadDialog(ArgText(L, 1), ArgText(L, 2), ArgText(L, 3));
    if (code != 0) EngineError("engine_LoadDialog fault - error code: " + std::to_string(code), "m");
  });
  return 0;
}

int engine_GetDialog(lua_State* L) {
  // -1 marks an unusable argument: 2.5 fails the whole-number test and stays -1.
  int n = -1;
  if (lua_type(L, 1) == LUA_TNUMBER) {
    const double d = lua_tonumber(L, 1);
    if (d == std::floor(d) && d > -1e9 && d < 1e9) n = int(d);
  } else if (lua_type(L, 1) == LUA_TSTRING) {
    n = TextToIntOr(ArgText(L, 1), -1);
  }
  // With three answers, 3 passes and 4 is refused. This call also ensures GameDialog exists for
  // the direct uses below.
  if (n == -1 || n > DialogEngine().AnswerCount()) {
    EngineError("engine_GetDialog fault - wrong param: " + ArgText(L, 1), "m");
    return 0;
  }
  std::string state;
  const bool ran = GuardedGlobal("engine_GetDialog fault", "m", [&] {
    // Scripts count answers from 1, so 1 selects answer 0, while 0 reads the current state without
    // selecting. When SelectAnswer returns 0, the script gets empty text.
    if (n >= 1 && GameDialog->SelectAnswer(n - 1) == 0) return;
    state = GameDialog->StateText();
  });
  if (!ran) return 0;
  return PushText(L, state);
}
