/*
 * Carries out console lines, prints their answers and keeps the scripts' console view in step.
 * ExecFile feeds ExecLine, which tries the fixed commands first, then a listing, then reading or
 * setting a variable; answers go out through AddLine, which stores them in lines_ and passes the
 * same text to the scripts. Lines are cut up by a token reader with global state, so StartTokens
 * has to come before the first ReadToken on a line. Tick stands apart and only repeats the
 * scripts' scroll functions.
 */
#include "interface/Console.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <limits>

#include <lua.hpp>

#include "core/Conversions.h"
#include "core/Core.h"
#include "core/FastLog.h"
#include "core/LuaMachine.h"
#include "core/ScriptCallbacks.h"
#include "core/TokenReader.h"
#include "core/StringFiles.h"
#include "core/VarList.h"
#include "interface/IE_TextLayer.h"
#include "platform/win/paths.h"
#include "platform/win/text.h"

namespace {

const std::string kDelims = std::string(" .[") + ParseCRLF;

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

void StartTokens(const std::string& line) {
  ParseText = line + "\r";
  ParsePos = 1;
}

// A vector may have no entry under its bare name, so it is also known by its ".x" part. The lists
// are tried in this order, and a name held by two of them is answered by the first.
TVarList* ListDeclaring(const std::string& name) {
  for (TVarList* list : {&VarsSp(), &VarsIe(), &VarsIni()})
    if (list->Exists(name) || list->Exists(name + ".x")) return list;
  return nullptr;
}

std::string ValueText(const TVarValue& v) { return v.IsNull() ? "#NULL#" : v.ToText(); }

// The value text converted to the type the variable holds; an error line otherwise.
bool Convert(const TVarValue& current, const std::string& text, TVarValue& out, std::string& error) {
  switch (current.Type()) {
    case varInteger: {
      auto f = TryTextToFloat(text);
      if (!f) {
        error = "ERROR: Ivalid numeric input";
        return false;
      }
      // Ties go to the even number in the default rounding mode, so 2.5 becomes 2 and 3.5 becomes
      // 4. The range is tested while the value is still a double, as casting 2147483648 to int32_t
      // would be undefined.
      double r = std::nearbyint(*f);
      if (r < double(std::numeric_limits<int32_t>::min()) || r > double(std::numeric_limits<int32_t>::max())) {
        error = "ERROR: Variant type overflow";
        return false;
      }
      out = TVarValue(int32_t(r));
      return true;
    }
    case varSingle: {
      auto f = TryTextToFloat(text);
      if (!f) {
        error = "ERROR: Ivalid numeric input";
        return false;
      }
      // An infinite value passes on as a float infinity; only a finite one too large for a float
      // is an overflow.
      if (std::isfinite(*f) && std::fabs(*f) > double(std::numeric_limits<float>::max())) {
        error = "ERROR: Variant type overflow";
        return false;
      }
      out = TVarValue(float(*f));
      return true;
    }
    case varString:
    case varNull:
      out = TVarValue(text);
      return true;
    default:
      error = "ERROR: Variant error";
      return false;
  }
}

}  // namespace

TConsole& Console() {
  static TConsole console;
  return console;
}

void TConsole::AddLine(const std::string& message) {
  TTextLayer* layer = TextLayer;
  if (!layer) return;
  // Measured at the console's size; the frame's own font is put back.
  const uint32_t colour = layer->Colour();
  const int32_t size = layer->Size();
  // A message in "@" spans stays in spans, so no character is lost on the way back. A
  // stray "@" in plain text (an address, a file name) is no span: such a message is not
  // decoded, and goes on as one line.
  const bool spans = IsHexStr(message);
  if (!spans && message.find('@') != std::string::npos) {
    wrapped_.assign(1, plat::Cp1251ToUtf16(message));
  } else {
    layer->SetFont(colour, kFontSize);
    layer->WrapText(message, kWrapWidth, wrapped_);
    layer->SetFont(colour, float(size));
  }
  // A message that wraps to nothing still gives one blank line.
  const size_t count = std::max<size_t>(wrapped_.size(), 1);
  for (size_t i = 0; i < count; ++i) {
    std::string line;
    if (i < wrapped_.size()) line = spans ? WideStr2HexString(wrapped_[i]) : plat::Utf16ToCp1251(wrapped_[i]);
    // A full console is emptied whole, here and in the scripts, instead of dropping its oldest
    // line.
    if (int(lines_.size()) >= kMaxLines) Clear();
    lines_.push_back(line);
    CallScript("iConsole.AddLine", {line});
  }
}

void TConsole::Clear() {
  lines_.clear();
  CallScript("iConsole.Clear");
}

void TConsole::ExecFile(const std::string& name) {
  std::string path = plat::Utf8ToCp1251(plat::ProgramFolder()) + "\\" + name;
  std::ifstream in(plat::ResolvePath(path), std::ios::binary);
  if (!in) {
    AddLine("ERROR: Console file not exists: " + path);
    return;
  }
  std::string line;
  while (std::getline(in, line)) {
    // The file is opened in binary, so the CR of a CRLF ending is still there and has to go before
    // the empty-line test.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    ExecLine(line);
  }
}

void TConsole::ExecLine(const std::string& text) {
  std::string line = Trim(text);
  if (line.empty()) return;
  StartTokens(line);
  std::string command = ReadToken(kDelims);
  if (command == "debug") {
    std::string word = ReadToken(std::string(" ") + ParseCRLF);
    if (word == "on" || word == "off")
      CallScript("iDebug.SetVisible", {ScriptArg::Truth(word == "on")});
    else
      AddLine(word);
    return;
  }
  if (command == "quit" || command == "exit") {
    if (Core) Core->Shutdown(0);
    return;
  }
  if (command == "lua") {
    std::string rest = ReadToken(ParseCRLF);
    CallScriptWithExpression("log", rest);
    return;
  }
  if (command == "clear") {
    Clear();
    return;
  }
  if (command == "clearlog") {
    ClearLogFiles();
    AddLine("Logfile cleared...");
    return;
  }
  // Tested after the commands, so the star in "lua 2*3" is a multiplication and not a listing.
  if (line.find('*') != std::string::npos) {
    ListVariables(line);
    return;
  }
  ExecVariableLine(line);
}

void TConsole::ListVariables(const std::string& line) {
  std::string pattern = line;
  // Only the first star is removed and the rest is sought anywhere in a name: "speed*" also finds
  // "maxspeed", and a lone "*" lists everything.
  pattern.erase(pattern.find('*'), 1);
  pattern = Trim(pattern);
  AddLine(pattern + "* ...");
  for (TVarList* list : {&VarsSp(), &VarsIe(), &VarsIni()})
    for (const std::string& name : list->Names())
      if (pattern.empty() || name.find(pattern) != std::string::npos) AddLine("  " + name + "=" + ValueText(list->Get(name)));
  AddLine("");
}

void TConsole::ExecVariableLine(const std::string& line) {
  // ExecLine has already read the first word with other delimiters, so the line is started again.
  // For "pos=v(1 2 3)" the name is "pos", the value stops at the bracket as "v", and the three
  // numbers follow.
  StartTokens(line);
  std::string name = ReadToken(std::string(" =") + ParseCRLF);
  std::string value = ReadToken(std::string("(") + ParseCRLF);
  TVarList* list = ListDeclaring(name);
  if (!list) {
    AddLine("unknown variable name: " + name);
    return;
  }
  const bool isVector = list->Exists(name + ".x");
  if (value.empty()) {
    if (isVector)
      AddLine(name + "=" + VectorToText(list->GetVector(name), 1));
    else
      AddLine(name + "=" + ValueText(list->Get(name)));
    return;
  }
  if (value == "v") {
    D3DVECTOR v{};
    float* parts[3] = {&v.x, &v.y, &v.z};
    for (float* p : parts) {
      std::string t = ReadToken(std::string(" )") + ParseCRLF);
      auto f = TryTextToFloat(t);
      if (!f) {
        AddLine(line);
        AddLine("ERROR: Ivalid numeric input");
        return;
      }
      *p = float(*f);
    }
    // Stored only after all three numbers have been read, so a bad one leaves the whole vector
    // unchanged.
    list->PutVector(name, v);
    AddLine(line);
    return;
  }
  // A name known only by its parts takes the v(...) form alone; a plain value has no entry to go
  // to.
  if (!list->Exists(name)) {
    AddLine("ERROR: " + line);
    return;
  }
  TVarValue converted;
  std::string error;
  if (!Convert(list->Get(name), value, converted, error)) {
    AddLine(line);
    AddLine(error);
    return;
  }
  list->Put(name, converted);
  AddLine(line);
}

namespace {

// Whether the scripts have a function at table.field now; raw lookups, nothing built.
bool ScriptHasFunction(lua_State* L, const char* table, const char* field) {
  const int top = lua_gettop(L);
  lua_pushstring(L, table);
  lua_rawget(L, LUA_GLOBALSINDEX);
  bool found = false;
  if (lua_istable(L, -1)) {
    lua_pushstring(L, field);
    lua_rawget(L, -2);
    found = lua_isfunction(L, -1);
  }
  lua_settop(L, top);
  return found;
}

}  // namespace

void TConsole::Tick(float elapsedMs) {
  scrollTimer_ += elapsedMs / 1000.0f;
  if (scrollTimer_ < 1.5f) return;
  // Starting again from zero drops the overshoot, so one very long frame gives one round of calls
  // and not several. With 16 ms frames a round comes on the 94th.
  scrollTimer_ = 0;
  static constexpr const char* kMoves[kMoveCount][2] = {
      {"iConsole.MoveDownText", "MoveDownText"}, {"iConsole.MoveUpText", "MoveUpText"},
      {"iConsole.MoveEndText", "MoveEndText"}, {"iConsole.MoveHomeText", "MoveHomeText"}};
  lua_State* L = LuaMachine ? LuaMachine->State() : nullptr;
  for (int i = 0; i < kMoveCount; ++i) {
    // One missing is reported once by the call; after that a raw look is all it costs
    // until the scripts (or a new machine) have it.
    if (moveMissing_[i]) {
      if (!L || !ScriptHasFunction(L, "iConsole", kMoves[i][1])) continue;
      moveMissing_[i] = false;
    }
    // A call that fails although its function exists does not mark the move, which is tried again
    // next round; without a Lua state nothing is marked either.
    if (!CallScript(kMoves[i][0]) && L && !ScriptHasFunction(L, "iConsole", kMoves[i][1])) moveMissing_[i] = true;
  }
}
