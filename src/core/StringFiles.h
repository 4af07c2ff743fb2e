#pragma once
// Localised texts: UTF-16 string files loaded into the Lua table "strings", and the
// hex-escaped form ("@" + 4 hex digits per UTF-16 code unit + "@") in which they travel
// through the 8-bit engine and Lua.
#include <string>
#include <string_view>

struct lua_State;

bool IsHexStr(std::string_view text);
bool IsHexDigits(std::string_view text);
std::u16string HexStr2WideString(const std::string& text);
std::string WideStr2HexString(std::u16string_view text);

// Loads one string file into "strings"; an unreadable file is skipped silently.
void ParseRefFile(const std::string& path);
// Loads every file matching folder + "/" + mask + "*.txt" (case ignored), by name order.
void ParseRefFiles(const std::string& folder, const std::string& mask);

// "engine_ParseRefFile" and "engine_ParseRefFiles".
void RegisterStringFileFunctions(lua_State* L);
int engine_ParseRefFile(lua_State* L);
int engine_ParseRefFiles(lua_State* L);
