// The Lua globals that mirror objects and save and load them as files, and the one file
// writer the scripts' saveData uses.
#include <lua.hpp>

#include <string>

#include "core/EngineError.h"
#include "core/LuaMachine.h"
#include "core/Paths.h"
#include "game/BaseGameObject.h"
#include "game/ObjectFileGlobals.h"
#include "mission/IniTable.h"
#include "platform/win/paths.h"
#include "script/ScriptArgs.h"

int engine_SaveToFile(lua_State* L) {
  GuardedGlobal("engine_SaveToFile error: AV", "mhl", [&] {
    if (TBaseGameObject* obj = FindGameObject(ArgText(L, 1))) obj->saveToFile(ArgText(L, 2));
  });
  return 0;
}

int engine_LoadFromFile(lua_State* L) {
  GuardedGlobal("engine_LoadFromFile error: AV", "mhl", [&] {
    if (TBaseGameObject* obj = FindGameObject(ArgText(L, 1))) obj->loadFromFile(ArgText(L, 2));
  });
  return 0;
}

int engine_UpdateToScript(lua_State* L) {
  GuardedGlobal("engine_UpdateToScript error: AV", "mhl", [&] {
    if (TBaseGameObject* obj = FindGameObject(ArgText(L, 1))) obj->updateToScript(ArgText(L, 2));
  });
  return 0;
}

int engine_UpdateToEngine(lua_State* L) {
  GuardedGlobal("engine_UpdateToEngine error: AV", "mhl", [&] {
    if (TBaseGameObject* obj = FindGameObject(ArgText(L, 1))) obj->updateToEngine(ArgText(L, 2));
  });
  return 0;
}

namespace {
// The folders a script may write a file into.
bool WritableByScripts(const std::string& path) {
  const std::string dataRoot = DataPath.empty() ? std::string(".") : DataPath;
  std::string iniFolder = ".";
  size_t sep = IniConfigFileName.find_last_of("/\\");
  if (sep != std::string::npos) iniFolder = IniConfigFileName.substr(0, sep);
  for (const std::string& root : {dataRoot, LogsFolder, iniFolder})
    if (!root.empty() && plat::IsInsideFolder(root, path)) return true;
  return false;
}

}  // namespace

// engine_WriteTextFile(file, text) -> true when written. The file is replaced as a whole
// (written beside it and renamed into place), so a failed write leaves the old one.
int engine_WriteTextFile(lua_State* L) {
  const std::string file = ArgText(L, 1);
  size_t len = 0;
  const char* text = lua_isstring(L, 2) ? lua_tolstring(L, 2, &len) : "";
  bool ok = false;
  if (file.empty() || !WritableByScripts(file)) {
    EngineError("engine_WriteTextFile: \"" + file + "\" is outside the data, logs and settings folders; not written",
                "m");
  } else {
    std::string error;
    ok = plat::WriteFileAtomic(file, std::string_view(text, len), &error);
    if (!ok) EngineError("engine_WriteTextFile: \"" + file + "\" could not be written: " + error, "m");
  }
  lua_pushboolean(L, ok);
  return 1;
}

