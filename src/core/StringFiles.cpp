/*
 * Turns lines of UTF-16 text files into assignments to the Lua table "strings", and converts wide
 * text to and from its hex-escaped form. The folder loader picks and sorts the files and hands
 * them one by one to ParseRefFile, which cuts the text into lines for ParseLine. Each entry then
 * runs as a Lua command, so LuaMachine must exist before loading; without it the lines are parsed
 * and dropped.
 */
#include "core/StringFiles.h"

#include <dirent.h>
#include <fnmatch.h>

#include <algorithm>
#include <fstream>
#include <ios>
#include <vector>

#include <lua.hpp>

#include "core/EngineError.h"
#include "core/Paths.h"
#include "core/LuaMachine.h"
#include "platform/win/paths.h"
#include "platform/win/text.h"

namespace {

bool IsHexChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The character must have passed IsHexChar; the last branch takes whatever is left for a
// lower-case digit.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return c - 'a' + 10;
}

// One line of a string file: "[" key "]=" value ["//" comment].
void ParseLine(const std::u16string& line) {
  // For ["a"]=Hi//x the key is "a" with its quotes and the value is Hi, which gives
  // strings["a"]=[[@00480069@]]. The hex form holds only digits and '@', so no text can close the
  // long brackets early. Lines without both marks, such as blank ones, are passed over.
  size_t b = line.find(u'[');
  size_t c = line.find(u"]=");
  if (b == std::u16string::npos || c == std::u16string::npos) return;
  size_t k = line.find(u"//");
  std::u16string key = c > b ? line.substr(b + 1, c - b - 1) : std::u16string();
  size_t vstart = c + 2;
  size_t vend = k == std::u16string::npos ? line.size() : k;
  std::u16string value = vend > vstart ? line.substr(vstart, vend - vstart) : std::u16string();
  // The key is a Lua expression by the file format's design (a quoted string or a number).
  std::string command = "strings[" + plat::Utf16ToCp1251(key) + "]=[[" + WideStr2HexString(value) + "]]";
  if (LuaMachine) LuaMachine->RunCommand(command);
}

}  // namespace

int engine_ParseRefFile(lua_State* L) {
  const char* path = lua_tostring(L, 1);
  if (path) ParseRefFile(path);
  return 0;
}

int engine_ParseRefFiles(lua_State* L) {
  const char* folder = lua_tostring(L, 1);
  const char* mask = lua_tostring(L, 2);
  // ParseRefFile throws on a read error. Caught here, the exception does not unwind through the
  // Lua caller; the files after the failing one stay unloaded.
  try {
    ParseRefFiles(folder ? folder : "", mask ? mask : "");
  } catch (...) {
    EngineError("ParseRefFiles fault", "mhl");
  }
  return 0;
}

bool IsHexStr(std::string_view text) { return !text.empty() && text.front() == '@' && text.back() == '@'; }

// Empty text passes, as there is no character to refuse.
bool IsHexDigits(std::string_view text) { return std::all_of(text.begin(), text.end(), IsHexChar); }

std::u16string HexStr2WideString(const std::string& text) {
  std::u16string out;
  bool inside = false;
  size_t i = 0;
  const size_t n = text.size();
  // Each '@' switches between plain and hex text, so both may be mixed: "a@0042@" gives "aB". A
  // group cut short by the end of the text is read with the digits it has, and one with a non-hex
  // character ends the conversion with what was decoded so far.
  while (i < n) {
    if (text[i] == '@') {
      inside = !inside;
      ++i;
    } else if (inside && i + 1 < n) {
      std::string group = text.substr(i, 4);
      if (!IsHexDigits(group)) {
        EngineError("HexStr2WideString: we try convert \"" + group + "\" into hex (\"" + text + "\")", "mhl");
        return out;
      }
      unsigned unit = 0;
      for (char ch : group) unit = unit * 16 + unsigned(HexValue(ch));
      out += char16_t(unit);
      i += 4;
    } else {
      out += plat::Cp1251ToUtf16(std::string_view(&text[i], 1));
      ++i;
    }
  }
  return out;
}

std::string WideStr2HexString(std::u16string_view text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(2 + text.size() * 4);
  out += '@';
  for (char16_t u : text) {
    out += kDigits[(u >> 12) & 0xF];
    out += kDigits[(u >> 8) & 0xF];
    out += kDigits[(u >> 4) & 0xF];
    out += kDigits[u & 0xF];
  }
  out += '@';
  if ((out.size() - 2) % 4 != 0)
    EngineError("WideStr2HexString: (Length(" + out + ")-2)mod 4)", "mhl");
  return out;
}

void ParseRefFile(const std::string& path) {
  std::ifstream in(plat::ResolvePath(ConvertPathSPTS(path)), std::ios::binary);
  if (!in) return;
  auto readUnit = [&](char16_t& u) {
    unsigned char b[2];
    if (!in.read(reinterpret_cast<char*>(b), 2)) return false;
    // The low byte comes first: bytes 16 04 (hex) make the unit 0416.
    u = char16_t(b[0] | (b[1] << 8));
    return true;
  };
  char16_t unit;
  if (!readUnit(unit)) return;  // the byte-order mark
  std::u16string line;
  while (readUnit(unit)) {
    // A carriage return ends the line and the unit after it is swallowed unseen as the line feed.
    // Only this branch calls ParseLine, so the last entry needs its line end too.
    if (unit == 13) {
      char16_t lf;
      readUnit(lf);
      ParseLine(line);
      line.clear();
    } else {
      line += unit;
    }
  }
  // Reaching the end of the file sets only the eof and fail bits; bad means that reading itself
  // broke.
  if (in.bad()) throw std::ios_base::failure("ParseRefFile: read error in \"" + path + "\"");
}

void ParseRefFiles(const std::string& folder, const std::string& mask) {
  std::string dir = plat::ResolvePath(ConvertPathSPTS(folder));
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return;
  // Pattern and file names are both upper-cased, which makes the match ignore case. Wildcards in
  // the mask stay active.
  std::string pattern = plat::Cp1251UpperStr(mask + "*.TXT");
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string upper = plat::Cp1251UpperStr(plat::Utf8ToCp1251(e->d_name));
    // FNM_PERIOD keeps a leading '*' from matching names that begin with a dot. The name is stored
    // as the folder spells it, since it is needed to open the file.
    if (::fnmatch(pattern.c_str(), upper.c_str(), FNM_PERIOD) == 0) names.push_back(e->d_name);
  }
  ::closedir(d);
  // Sorted, so that a key defined in two files resolves the same way on every machine.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) ParseRefFile(plat::Utf8ToCp1251(dir + "/" + name));
}

void RegisterStringFileFunctions(lua_State* L) {
  RegisterLuaFunction(L, "engine_ParseRefFile", engine_ParseRefFile);
  RegisterLuaFunction(L, "engine_ParseRefFiles", engine_ParseRefFiles);
}
