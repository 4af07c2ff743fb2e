#pragma once
// Script files and folders: running a file, a folder or a folder tree of scripts with
// their override copies first, and the folder routines the profiles and the path
// normalisers use.
#include <string>
#include <string_view>
#include <vector>

// Sets the Lua global lastInclude to the path (through the C API, so backslashes and
// quotes in the path arrive as they are).
void SetLastInclude(const std::string& path);
// Runs the file as a Lua chunk; a missing file or a Lua error is reported as every Lua
// error is (engine log, stderr, the scripts' _ALERT). True when it ran through.
bool RunLuaFile(const std::string& path);

// Runs every ".lua" file of the folder: the files of `override` first, then the files of
// `dir` that `override` has no copy of. Each run is preceded by lastInclude.
void IncludeLuaDir(const std::string& dir, const std::string& override);
// The same with the override copy of `dir` (ConvertPathSPTS).
void IncludeLuaDir(const std::string& dir);
// IncludeLuaDir over a folder tree: sub-folders first (the deepest first, names in order),
// then override-only sub-folders, then the folder's own files.
void IncludeLuaTree(const std::string& dir, const std::string& override);
void IncludeLuaTree(const std::string& dir);

// Deletes the folder with everything in it. A symbolic link is removed, never followed.
// True when the folder itself is gone.
bool deleteDir(const std::string& path);

// The path with every '\' turned into '/'.
std::string BackslashToSlash(std::string_view path);

// The plain files (or, with `folders`, the sub-folders) of a folder as engine text, sorted
// by name; "." and ".." never. Empty when the folder does not exist.
std::vector<std::string> ListFolder(const std::string& dir, bool folders);
