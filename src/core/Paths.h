#pragma once
// The folders the engine finds its content in, fixed once at start-up.
//
// Paths are engine text, concatenated as they come ('\' and '/' both occur); they are
// handed to the platform's file functions, which resolve them (plat::ResolvePath).
#include <string>
#include <string_view>

#include "core/FastLog.h"

// The "ini" variable "path.data" as the console files left it; it ends with its own
// separator, none is added. Empty: content is relative to the current folder.
extern std::string DataPath;
// DataPath + "profiles/".
extern std::string ProfilesPath;
// The folder of the logs (set next to the program by the core's start-up).
inline std::string& LogsPath = LogsFolder;

// Sets DataPath and ProfilesPath from the "ini" variables.
void InitPaths();

// The path every script, string-file, shader, model and dialog path and the script
// file operations pass through before opening. It hands the path back unchanged: the
// platform's file functions do the resolution, and callers (scripts among them) see the
// path as they wrote it.
std::string ConvertPathSPTS(std::string_view path);

// The native path of the file an engine path names, through ConvertPathSPTS and the
// platform resolver; for code that opens files by other means than plat's functions.
std::string ResolveEnginePath(std::string_view path);
