#pragma once
// The Lua side of the object mirror: running its statements, and reading single values
// back without splicing anything but the engine's own paths into Lua text.
#include <string>

#include "game/BaseGameObject.h"

// Runs each statement through the Lua machine's command runner.
class TLuaMirrorWriter : public IMirrorWriter {
 public:
  void Statement(const std::string& lua) override;
};

// Collects the statements (diagnostics and tests).
class TCollectingMirrorWriter : public IMirrorWriter {
 public:
  void Statement(const std::string& lua) override { statements.push_back(lua); }
  std::vector<std::string> statements;
};

enum class LuaFieldState {
  Missing,  // nil, or a table on the way to it is missing
  Value,    // a string or a number; `text` holds its text (numbers in Lua's own form)
  Bad,      // something else (a table, a boolean, a function)
};

// Evaluates the Lua expression `path` and classifies its value.
LuaFieldState ReadLuaField(const std::string& path, std::string& text);

// A numeric field missing from a table being read back: the value is kept and the log
// names the path.
void WarnMissingField(const TBaseGameObject* node, const std::string& path);
// A field that holds no number where one belongs: reported with the path and the text,
// and the value is kept; the game goes on.
void ReportBadField(const TBaseGameObject* node, const std::string& path, const std::string& text);

// The Lua source form of a float value: the 23-character text for finite values, and
// expressions Lua reads as infinity or NaN for the others.
std::string FloatMirrorText(float value);
// Reads a float as Lua prints it ("1.5", "inf", "-nan"); false for other text.
bool ParseLuaFloat(const std::string& text, float& out);
