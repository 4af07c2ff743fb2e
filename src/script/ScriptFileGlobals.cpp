// The script-file globals: including files, folders and trees, running texts, the
// override folder setting, and copying and deleting saved-game folders.
#include "script/ScriptFileGlobals.h"

#include <lua.hpp>

#include <filesystem>
#include <system_error>

#include "core/EngineError.h"
#include "core/LuaMachine.h"
#include "core/Paths.h"
#include "core/ScriptFiles.h"
#include "core/VarList.h"
#include "game/GlobalObjects.h"
#include "mission/IniTable.h"
#include "mission/PlayerSettings.h"
#include "platform/win/paths.h"
#include "script/ScriptArgs.h"

namespace {

// The types for which ArgText gives the argument's own text; a position past the last argument is
// neither.
bool IsTextArg(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING || lua_type(L, i) == LUA_TNUMBER; }

// The save folder of the current profile, ending in a separator.
std::string CurrentSaveFolder() {
  // Without the settings table the profile name is empty text. The profile is read anew at each
  // call, so a change of profile takes effect at once.
  const std::string profile = IniTable ? IniTable->GetParamText("curPlayerProfile") : std::string();
  return ProfilesPath + profile + "/save/";
}

// Saved-game identifiers name one folder of the save folder; the read-only profile has
// none to change.
bool CheckSaveId(const char* global, const std::string& id) {
  // The identifier is about to become part of a path, so its form is checked before anything
  // touches the disk.
  if (!IsProfileFolderName(id)) {
    EngineError(std::string(global) + ": \"" + id + "\" is no saved-game identifier; nothing changed", "m");
    return false;
  }
  if (IniTable && IniTable->GetParamText("curPlayerProfile") == "default") {
    EngineError(std::string(global) + ": the profile \"default\" is read-only; nothing changed", "m");
    return false;
  }
  return true;
}

}  // namespace

int engine_Include(lua_State* L) {
  GuardedGlobal("engine_Include fault", "mhl", [&] {
    // The count is taken once, before any file runs, so values left on the stack later are not
    // taken for further arguments.
    for (int i = 1, n = lua_gettop(L); i <= n; ++i) {
      const std::string path = ConvertPathSPTS(ArgText(L, i));
      // Set before the file runs, so the code inside it already finds its own path there. It is
      // also set for an argument that is no text, which is then not run.
      SetLastInclude(path);
      if (IsTextArg(L, i)) RunLuaFile(path);
    }
  });
  return 0;
}

int engine_IncludeDir(lua_State* L) {
  GuardedGlobal("engine_IncludeDir fault", "mhl", [&] { IncludeLuaDir(ArgText(L, 1)); });
  return 0;
}

int engine_IncludeTree(lua_State* L) {
  GuardedGlobal("engine_IncludeTree fault", "mhl", [&] { IncludeLuaTree(ArgText(L, 1)); });
  return 0;
}

int engine_DoString(lua_State* L) {
  GuardedGlobal("engine_DoString fault", "mhl", [&] {
    for (int i = 1, n = lua_gettop(L); i <= n; ++i) {
      if (!IsTextArg(L, i)) continue;
      size_t len = 0;
      // A number is turned into a string in place here. The argument stays on the stack while its
      // text is loaded, which keeps the pointer valid.
      const char* text = lua_tolstring(L, i, &len);
      const int top = lua_gettop(L);
      // If loading fails, the call is skipped: the top of the stack then holds the error message,
      // not a function.
      if (luaL_loadbuffer(L, text, len, "engine_DoString") != 0 || lua_pcall(L, 0, 0, 0) != 0)
        ReportLuaError(L, "engine_DoString");
      // Drops the error message a failed text leaves behind, so the next argument starts from the
      // same stack.
      lua_settop(L, top);
    }
  });
  return 0;
}

int engine_GetSPTS(lua_State* L) {
  std::string value;
  // After a fault the value is still empty, so the script gets one text result either way.
  GuardedGlobal("engine_GetSPTS fault", "mhl", [&] { value = VarsSp().Get("spts").ToText(); });
  return PushText(L, value);
}

int engine_CopySaveDir(lua_State* L) {
  GuardedGlobal("engine_CopySaveDir fault", "mhl", [&] {
    const std::string from = ArgText(L, 1), to = ArgText(L, 2);
    // Both identifiers must pass, and the first refusal ends the call, so only one of them is
    // reported.
    if (!CheckSaveId("engine_CopySaveDir", from) || !CheckSaveId("engine_CopySaveDir", to)) return;
    const std::string source = ConvertPathSPTS(CurrentSaveFolder() + from + "/");
    const std::string target = ConvertPathSPTS(CurrentSaveFolder() + to + "/");
    std::error_code ec;
    const std::string nativeTarget = plat::ResolvePath(target);
    // Creating a folder that already exists returns false without an error code, so an existing
    // saved game is refused as a target and never overwritten. Only the last level is created: the
    // save folder itself must be there.
    if (!std::filesystem::create_directory(nativeTarget, ec) || ec) {
      EngineError("Function \"engine_CopySaveDir\" fault: can not create dir " + target, "m");
      return;
    }
    for (const std::string& name : ListFolder(source, false)) {
      // With an error code the copy does not throw, so a failure reaches the clean-up below
      // instead of leaving through the guard.
      std::error_code copyError;
      std::filesystem::copy_file(plat::ResolvePath(source + name), nativeTarget + "/" + plat::NativePath(name),
                                 std::filesystem::copy_options::overwrite_existing, copyError);
      if (copyError) {
        // Half a saved game is none: the copy goes.
        EngineError("engine_CopySaveDir: " + source + name + " could not be copied to " + target + " (" +
                        copyError.message() + "); the copy is removed",
                    "m");
        // The target ends in a separator, which is cut off here: ".../b/" is passed as ".../b".
        deleteDir(target.substr(0, target.size() - 1));
        return;
      }
    }
  });
  return 0;
}

int engine_DeleteSaveDir(lua_State* L) {
  GuardedGlobal("engine_DeleteSaveDir fault", "mhl", [&] {
    const std::string id = ArgText(L, 1);
    if (!CheckSaveId("engine_DeleteSaveDir", id)) return;
    const std::string folder = ConvertPathSPTS(CurrentSaveFolder() + id);
    // The files go first because remove deletes a folder only when it is empty.
    for (const std::string& name : ListFolder(folder, false)) {
      std::error_code ec;
      // A false result without an error code means the file was no longer there; that is reported
      // too. A failure does not end the loop, so the remaining files are still tried.
      if (!std::filesystem::remove(plat::ResolvePath(folder + "/" + name), ec) || ec)
        EngineError("engine_DeleteSaveDir fault - can`t delete file " + name + " in " + folder, "mhl");
    }
    std::error_code ec;
    // If a file could not be deleted, the folder is not empty and stays. The error code is not
    // read, since the file was already reported.
    std::filesystem::remove(plat::ResolvePath(folder), ec);
  });
  return 0;
}
