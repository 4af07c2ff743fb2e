#pragma once
// Files and folders. Engine paths are Windows-1251 text with '\' or '/' separators;
// the resolver turns them into native (UTF-8, '/') paths of files that exist, matching
// each component case-insensitively when the exact name is missing.
#include <string>
#include <string_view>

namespace plat {

// The folder of the running executable as the OS names it (absolute, UTF-8), without a
// trailing separator.
std::string ProgramFolderNative();
// Makes the program folder the current one. The game and setup do this first, so every
// engine path (logs, data, profiles, config.bin, new.cfg) is relative to it and works
// whatever the folder is called: its name need not be Windows-1251 text. False (and
// `error` set) when the folder cannot be entered.
bool EnterProgramFolder(std::string* error = nullptr);
// The program folder as engine text: "." once EnterProgramFolder succeeded, otherwise
// ProgramFolderNative() (tests, which run where they are started).
std::string ProgramFolder();

// Separators to '/', text to UTF-8; no lookup.
std::string NativePath(std::string_view enginePath);

// The native path of the file or folder the engine path names. The exact name wins;
// otherwise each component is matched without regard to case. Where the path names
// nothing, its longest existing prefix is resolved and the rest appended as given: a
// file or folder to be created lands in the existing folder of another case, and a read
// of a missing file still fails, so callers report "not found" on their own.
std::string ResolvePath(std::string_view enginePath);

bool FileExists(std::string_view enginePath);
bool DirectoryExists(std::string_view enginePath);
// Creates the folder with every missing parent; true when the folder exists afterwards.
bool CreateDirectories(std::string_view enginePath);

// Whole-file read; false (and `error` set) when it cannot be read.
bool ReadWholeFile(std::string_view enginePath, std::string& out, std::string* error = nullptr);
// Writes to a temporary file beside the target and renames it into place, so a failed
// write leaves the previous file intact. False (and `error` set) on failure.
bool WriteFileAtomic(std::string_view enginePath, std::string_view data, std::string* error = nullptr);

// True when `path` lies inside `root` once both are made absolute and normalised
// ('..' and symbolic links taken into account). Used to keep files that scripts and data
// name for writing, copying or deleting inside their root.
bool IsInsideFolder(std::string_view root, std::string_view path);

}  // namespace plat
