#pragma once
// Fields of the scripts' global tables (materials, mesh), read through the Lua C API: names
// that come from data are table keys, never Lua source. One walk under lua_pcall, so a
// raising metamethod unwinds nothing of ours; the stack is as it was afterwards.
#include <cstdint>
#include <string>
#include <vector>

// One step of a path: a string key, or an integer index ("[2]" in a key path).
struct LuaKey {
  std::string text;
  bool isIndex = false;
  int64_t index = 0;
};

// "maps[2].file" as its steps: "maps", [2], "file".
void AppendKeyPath(std::vector<LuaKey>& path, const std::string& dotted);

struct LuaFieldRead {
  // The global, then each step; a step through something that is not a table gives nil.
  const char* global = "";
  std::vector<LuaKey> path;
  // The keys read from the node reached; none: the node itself.
  std::vector<std::string> leaves;
  // Also the scripts' length() of the node (a script without length() answers nothing).
  bool withLength = false;
};

struct LuaFieldTexts {
  // A string or a number as its text; anything else, or nil, as the empty text.
  std::vector<std::string> leaves;
  std::string length;
  // The message length() raised with, if it did.
  std::string lengthError;
};

// False, with the message in `error`, when the walk itself raised; every text is then
// empty. Without a Lua machine every text is empty too.
bool ReadLuaFields(const LuaFieldRead& request, LuaFieldTexts& out, std::string& error);
