/*
 * Builds the two content folders from the "ini" variables, so InitPaths has to run after those are
 * filled and before either folder is read.
 */
#include "core/Paths.h"

#include "core/VarList.h"
#include "platform/win/paths.h"

std::string DataPath;
std::string ProfilesPath;

void InitPaths() {
  DataPath = VarsIni().Get("path.data").ToText();
  ProfilesPath = DataPath + "profiles/";
}

std::string ConvertPathSPTS(std::string_view path) { return std::string(path); }

std::string ResolveEnginePath(std::string_view path) { return plat::ResolvePath(ConvertPathSPTS(path)); }
