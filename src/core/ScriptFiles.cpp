/*
 * Lists, runs and deletes files named by engine paths. Tree including walks the folders depth
 * first and hands them to IncludeLuaDir, which puts a file's path in a script global and then runs
 * it through RunLuaFile. `override` is a folder whose files take the place of those with the same
 * name in `dir`; when the two are equal, the folder is run once.
 */
#include "core/ScriptFiles.h"

#include <lua.hpp>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/EngineError.h"
#include "core/FastLog.h"
#include "core/LuaMachine.h"
#include "core/Paths.h"
#include "core/ScriptCallbacks.h"
#include "platform/win/paths.h"
#include "platform/win/text.h"

namespace fs = std::filesystem;

namespace {

// Folder trees deeper than this are not scripts but a link that leads back up.
constexpr int kMaxTreeDepth = 32;

// The length must exceed 4, so a file called just ".lua" does not count. Letter case is ignored:
// "a.Lua" matches.
bool EndsWithLua(const std::string& name) {
  return name.size() > 4 && plat::Cp1251UpperStr(name.substr(name.size() - 4)) == ".LUA";
}

void IncludeTreeAt(const std::string& dir, const std::string& override, int depth) {
  if (depth > kMaxTreeDepth) {
    if (FastLogClass* log = EngineLogOrNull())
      log->Add("engine_IncludeTree: " + dir + " lies deeper than " + std::to_string(kMaxTreeDepth) +
               " folders; not run");
    return;
  }
  // Subfolders run before the folder's own files, so the deepest scripts come first. With a
  // subfolder "a" in both trees and "b" only in the override, the order is "a", "b", then the
  // files of this level.
  const std::vector<std::string> subs = ListFolder(dir, true);
  for (const std::string& name : subs) IncludeTreeAt(dir + "/" + name, override + "/" + name, depth + 1);
  if (override != dir)
    for (const std::string& name : ListFolder(override, true))
      if (std::find(subs.begin(), subs.end(), name) == subs.end())
        IncludeTreeAt(override + "/" + name, override + "/" + name, depth + 1);
  IncludeLuaDir(dir, override);
}

}  // namespace

std::vector<std::string> ListFolder(const std::string& dir, bool folders) {
  std::vector<std::string> names;
  std::error_code ec;
  // A folder that cannot be opened gives an empty list, and an error on the way ends the list with
  // the names found so far.
  for (fs::directory_iterator it(plat::ResolvePath(dir), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    const bool isDir = it->is_directory(typeError);
    if (typeError) continue;
    if (folders ? !isDir : (isDir || !it->is_regular_file(typeError))) continue;
    names.push_back(plat::Utf8ToCp1251(it->path().filename().string()));
  }
  // The file system promises no order; sorting makes scripts run in the same order everywhere.
  std::sort(names.begin(), names.end());
  return names;
}

void SetLastInclude(const std::string& path) { SetScriptGlobal("lastInclude", path); }

bool RunLuaFile(const std::string& path) {
  if (!LuaMachine || !LuaMachine->State()) return false;
  lua_State* L = LuaMachine->State();
  const int top = lua_gettop(L);
  const std::string native = plat::ResolvePath(path);
  bool ok = false;
  // Errors in compiling and in running are reported under the same label, and restoring the height
  // drops the error value.
  if (luaL_loadfile(L, native.c_str()) != 0) {
    ReportLuaError(L, "include");
  } else if (lua_pcall(L, 0, 0, 0) != 0) {
    ReportLuaError(L, "include");
  } else {
    ok = true;
  }
  lua_settop(L, top);
  return ok;
}

void IncludeLuaDir(const std::string& dir, const std::string& override) {
  Guarded("engine_IncludeDir fault", "mhl", [&] {
    const std::vector<std::string> own = ListFolder(override, false);
    for (const std::string& name : own) {
      if (!EndsWithLua(name)) continue;
      // Set before the run, so the script can read its own path while it executes. A false from
      // RunLuaFile does not end the loop.
      SetLastInclude(override + "/" + name);
      RunLuaFile(override + "/" + name);
    }
    if (override == dir) return;
    for (const std::string& name : ListFolder(dir, false)) {
      // Names are compared exactly, letter case included: only an identical name in the override
      // keeps a file of `dir` from running.
      if (!EndsWithLua(name) || std::find(own.begin(), own.end(), name) != own.end()) continue;
      SetLastInclude(dir + "/" + name);
      RunLuaFile(dir + "/" + name);
    }
  });
}

// ConvertPathSPTS returns the path unchanged, so both folders are equal and the second pass is
// skipped.
void IncludeLuaDir(const std::string& dir) { IncludeLuaDir(dir, ConvertPathSPTS(dir)); }

void IncludeLuaTree(const std::string& dir, const std::string& override) { IncludeTreeAt(dir, override, 0); }

void IncludeLuaTree(const std::string& dir) { IncludeLuaTree(dir, ConvertPathSPTS(dir)); }

bool deleteDir(const std::string& path) {
  const fs::path native = plat::ResolvePath(path);
  std::error_code ec;
  // A link is removed as a link: what it points to belongs to someone else.
  if (fs::is_symlink(fs::symlink_status(native, ec))) return fs::remove(native, ec) && !ec;
  // The entries are collected before anything is deleted, so the iterator never walks a folder
  // that is changing.
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(native, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  for (const fs::path& entry : entries) {
    const std::string name = plat::Utf8ToCp1251(entry.filename().string());
    std::error_code typeError;
    // Does not follow links, so a link to a folder takes the file branch and only the link is
    // removed.
    const fs::file_status st = fs::symlink_status(entry, typeError);
    if (fs::is_directory(st)) {
      if (!deleteDir(path + "/" + name))
        EngineError("deleteDir fault - can`t delete dir " + name + " in " + path, "mhl");
    } else {
      std::error_code removeError;
      if (!fs::remove(entry, removeError) || removeError)
        EngineError("deleteDir fault - can`t delete file " + name + " in " + path, "mhl");
    }
  }
  std::error_code removeError;
  // If an entry could not be deleted, the folder is not empty and this fails as well, so the
  // failure is passed up level by level. A path that does not exist also gives false.
  return fs::remove(native, removeError) && !removeError;
}

std::string BackslashToSlash(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}
