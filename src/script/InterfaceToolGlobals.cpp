/*
 * Gives scripts text measuring and recoding, folder work, the camera's field of view, the master
 * volume and the time. Each global checks its argument count first and returns nothing if it is
 * wrong. The work then runs inside GuardedGlobal, except for the plain clock read, and results are
 * pushed only after it has succeeded. A failed directory listing differs from the rest by still
 * returning a table, an empty one. The two calls that change folders share one test of where a
 * path may lie.
 */
#include "script/InterfaceToolGlobals.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/EngineError.h"
#include "core/FastLog.h"
#include "core/Paths.h"
#include "core/StringFiles.h"
#include "interface/IE_TextLayer.h"
#include "interface/iTools.h"
#include "physics/GameCamera.h"
#include "platform/win/clock.h"
#include "platform/win/paths.h"
#include "platform/win/text.h"
#include "script/ScriptArgs.h"
#include "sound/SE_SoundCore.h"

namespace fs = std::filesystem;

namespace {

// A listing stops here: a folder of a modder's is no reason to build a table without end.
constexpr size_t kMaxDirEntries = 10000;

// Scripts pass numbers; a size written as text with a decimal comma reads as well.
double ReadSize(std::string text) {
  // Works on its own copy of the text: "12,5" becomes "12.5" before it is parsed.
  std::replace(text.begin(), text.end(), ',', '.');
  return TextToFloat(text);
}

// "*" any run, "?" any one character; letters compared without case (Windows-1251).
bool MatchMask(const char* mask, const char* name) {
  // The last "*" seen and the place in the name where its run currently ends. On a mismatch the
  // run grows by one character and matching resumes after the star. With "*.txt" and "a.b.txt" the
  // first dot matches, "t" fails against "b", and the run grows until the second dot fits. Only
  // the latest star is ever retried, so no recursion is needed.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*mask == '*') {
      star = mask++;
      resume = name;
    } else if (*mask == '?' || (*mask && plat::Cp1251Upper(*mask) == plat::Cp1251Upper(*name))) {
      ++mask;
      ++name;
    } else if (star) {
      mask = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*mask == '*') ++mask;
  // Trailing stars may match nothing, but other mask text left over is a mismatch: "ab?" does not
  // match "ab", and "*.*" does not match a name without a dot.
  return *mask == 0;
}

// Upper case of UTF-16 text: Latin, Latin-1 and Cyrillic letters, as the engine's own
// Windows-1251 table cases them; never the locale of the machine.
char16_t UpperUnit(char16_t c) {
  if (c >= u'a' && c <= u'z') return char16_t(c - 32);
  // 0xF7 is the division sign, which sits among the letters; subtracting 32 would turn it into the
  // multiplication sign.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return char16_t(c - 32);
  // The capital of this letter lies outside Latin-1, so no fixed offset reaches it.
  if (c == 0xFF) return 0x178;
  if (c >= 0x430 && c <= 0x44F) return char16_t(c - 32);
  // This row's capitals lie 80 below, not 32: 0x451 becomes 0x401.
  if (c >= 0x450 && c <= 0x45F) return char16_t(c - 80);
  if (c == 0x491) return 0x490;
  return c;
}

// The folder may be created or removed by scripts: inside the data or profiles folder,
// never one of them itself.
fs::path Canonical(const std::string& enginePath, std::error_code& ec) {
  // weakly_canonical resolves links and ".." in the part that exists and accepts a tail that does
  // not, which a folder about to be created needs.
  fs::path p = fs::weakly_canonical(fs::absolute(plat::ResolvePath(enginePath), ec), ec);
  if (!p.has_filename()) p = p.parent_path();  // a trailing separator
  return p;
}

// A path that cannot be resolved counts as outside. The root itself is refused by comparing
// canonical forms, so spelling it with a trailing separator or as "data/sub/.." does not get past
// the test.
bool InsideScriptFolders(const std::string& path) {
  std::error_code ec;
  const fs::path target = Canonical(path, ec);
  if (ec) return false;
  // An empty data path stands for the current folder, while an empty profiles path is skipped
  // below.
  const std::string dataRoot = DataPath.empty() ? std::string(".") : DataPath;
  for (const std::string& root : {dataRoot, ProfilesPath}) {
    if (root.empty() || !plat::IsInsideFolder(root, path)) continue;
    const fs::path r = Canonical(root, ec);
    if (!ec && r != target) return true;
  }
  return false;
}

// Said in the engine log (where a modder looks) and on stderr; the game goes on.
void LogOnly(const std::string& line) {
  if (FastLogClass* log = EngineLogOrNull()) log->Add(line);
  EngineError(line, "");
}

}  // namespace

int engine_GetLineWidth(lua_State* L) {
  if (!CheckArgCount(L, "engine_GetLineWidth", 2)) return 0;
  int width = 0;
  if (!GuardedGlobal("function engine_GetLineWidth", "mhl", [&] {
        const std::string text = ArgText(L, 1);
        const float size = float(ReadSize(ArgText(L, 2)));
        if (!iTools || !TextLayer) throw ScriptFault("no text layer");
        // Hex-coded text is decoded and measured as wide text; measured as it stands, its digits
        // would be counted as characters.
        if (IsHexStr(text))
          width = int(std::nearbyint(TextLayer->GetLineWidthW(HexStr2WideString(text), size)));
        else
          width = iTools->GetLineWidth(text, size);
      }))
    return 0;
  // The width goes back as text. The longest int takes 11 characters and the terminator one more,
  // so 16 are enough.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", width);
  lua_pushstring(L, buf);
  return 1;
}

int engine_GetDirContent(lua_State* L) {
  if (!CheckArgCount(L, "engine_GetDirContent", 1)) return 0;
  std::vector<std::string> names;
  if (!GuardedGlobal("function engine_GetDirContent", "mhl", [&] {
        const std::string mask = ConvertPathSPTS(ArgText(L, 1));
        const size_t sep = mask.find_last_of("/\\");
        const std::string folder = sep == std::string::npos ? std::string(".") : mask.substr(0, sep + 1);
        const std::string pattern = sep == std::string::npos ? mask : mask.substr(sep + 1);
        std::error_code ec;
        fs::directory_iterator it(plat::ResolvePath(folder), ec), end;
        if (ec) return;  // no such folder: nothing matches
        for (; it != end; it.increment(ec)) {
          if (ec) break;
          // Recoded before matching, because the mask comparison and the sort below both work on
          // Windows-1251 bytes.
          std::string name = plat::Utf8ToCp1251(it->path().filename().string());
          if (name == "." || name == ".." || !MatchMask(pattern.c_str(), name.c_str())) continue;
          // Tested after the match and before the push: exactly 10000 matching names fit without a
          // message, and the next one ends the listing. Which names are left out depends on the
          // folder's own order, as sorting comes later.
          if (names.size() >= kMaxDirEntries) {
            LogOnly("engine_GetDirContent: \"" + mask + "\" lists more than " + std::to_string(kMaxDirEntries) +
                    " names; the rest is left out");
            break;
          }
          names.push_back(std::move(name));
        }
        // Directory iteration promises no order. Names equal but for case are then ordered by
        // their bytes, so the result is the same each time.
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
          const int c = plat::Cp1251CompareNoCase(a, b);
          return c != 0 ? c < 0 : a < b;
        });
      }))
    names.clear();
  lua_newtable(L);
  for (size_t i = 0; i < names.size(); ++i) {
    lua_pushlstring(L, names[i].data(), names[i].size());
    // Lua arrays start at 1. The call pops the name, leaving the table on top for the next round.
    lua_rawseti(L, -2, int(i + 1));
  }
  return 1;
}

// Returns nothing to the script either way; a refusal or failure shows only in the log.
int engine_CreateDir(lua_State* L) {
  if (!CheckArgCount(L, "engine_CreateDir", 1)) return 0;
  GuardedGlobal("function engine_CreateDir", "mhl", [&] {
    const std::string path = ArgText(L, 1);
    if (path.empty() || !InsideScriptFolders(path)) {
      LogOnly("engine_CreateDir: \"" + path + "\" is outside the data and profiles folders; not created");
      return;
    }
    if (!plat::CreateDirectories(path)) LogOnly("engine_CreateDir: \"" + path + "\" could not be created");
  });
  return 0;
}

int engine_RemoveDir(lua_State* L) {
  if (!CheckArgCount(L, "engine_RemoveDir", 1)) return 0;
  GuardedGlobal("function engine_RemoveDir", "mhl", [&] {
    const std::string path = ArgText(L, 1);
    if (path.empty() || !InsideScriptFolders(path)) {
      LogOnly("engine_RemoveDir: \"" + path + "\" is outside the data and profiles folders; not removed");
      return;
    }
    // The checks below stop at the first that fails, so ec tells of that step. A folder that still
    // has contents sets no error, and the message then carries no reason.
    std::error_code ec;
    const fs::path native = plat::ResolvePath(path);
    // Only an empty folder goes; remove() would take a file as well.
    if (!fs::is_directory(native, ec) || !fs::is_empty(native, ec) || !fs::remove(native, ec) || ec)
      LogOnly("engine_RemoveDir: \"" + path + "\" is no empty folder or could not be removed" +
              (ec ? ": " + ec.message() : std::string()));
  });
  return 0;
}

int engine_GetFov(lua_State* L) {
  if (!CheckArgCount(L, "engine_GetFov", 0)) return 0;
  double fov = 0;
  if (!GuardedGlobal("function engine_GetFov", "mhl", [&] {
        if (!GameCamera) throw ScriptFault("no game camera");
        // Rounded to a whole number, halves going to the even neighbour under the default rounding
        // mode: 75.5 reads as 76, 74.5 as 74.
        fov = std::nearbyint(GameCamera->GetFOV());
      }))
    return 0;
  lua_pushnumber(L, fov);
  return 1;
}

int engine_SetFov(lua_State* L) {
  if (!CheckArgCount(L, "engine_SetFov", 1)) return 0;
  GuardedGlobal("function engine_SetFov", "mhl", [&] {
    const float fov = float(TextToFloat(ArgText(L, 1)));
    if (!GameCamera) throw ScriptFault("no game camera");
    GameCamera->SetFOV(fov);
  });
  return 0;
}

// A game without sound (no device, or switched off) has no master volume: 0, and a
// volume set is ignored.
int engine_GetGeneralVolume(lua_State* L) {
  if (!CheckArgCount(L, "engine_GetGeneralVolume", 0)) return 0;
  double volume = 0;
  if (!GuardedGlobal("function engine_GetGeneralVolume", "mhl", [&] {
        if (SoundCore) volume = SoundCore->GetMasterVolume();
      }))
    return 0;
  lua_pushnumber(L, volume);
  return 1;
}

int engine_SetGeneralVolume(lua_State* L) {
  if (!CheckArgCount(L, "engine_SetGeneralVolume", 1)) return 0;
  GuardedGlobal("function engine_SetGeneralVolume", "mhl", [&] {
    const double volume = TextToFloat(ArgText(L, 1));
    // clamp would pass a NaN through unchanged, and converting that to int is undefined.
    if (!std::isfinite(volume)) throw ScriptFault("the volume is no number");
    // Clamped before the conversion so the value fits an int: 1e12 arrives as 1000000.
    if (SoundCore) SoundCore->SetMasterVolume(int(std::nearbyint(std::clamp(volume, -1e6, 1e6))));
  });
  return 0;
}

int engine_AnsiStr2HexString(lua_State* L) {
  if (!CheckArgCount(L, "engine_AnsiStr2HexString", 1)) return 0;
  std::string out;
  if (!GuardedGlobal("function engine_AnsiStr2HexString", "mhl",
                     [&] { out = WideStr2HexString(plat::Cp1251ToUtf16(ArgText(L, 1))); }))
    return 0;
  return PushText(L, out);
}

// The reverse of engine_AnsiStr2HexString. Characters that Windows-1251 lacks cannot survive this
// direction.
int engine_HexStr2AnsiString(lua_State* L) {
  if (!CheckArgCount(L, "engine_HexStr2AnsiString", 1)) return 0;
  std::string out;
  if (!GuardedGlobal("function engine_HexStr2AnsiString", "mhl",
                     [&] { out = plat::Utf16ToCp1251(HexStr2WideString(ArgText(L, 1))); }))
    return 0;
  return PushText(L, out);
}

int engine_UpperCase(lua_State* L) {
  if (!CheckArgCount(L, "engine_UpperCase", 1)) return 0;
  std::string out;
  if (!GuardedGlobal("function engine_UpperCase", "mhl", [&] {
        const std::string text = ArgText(L, 1);
        // Hex text must be decoded first: changing the case of its digits would leave the letters
        // they encode as they were. The unit 0x0430 becomes 0x0410 and is encoded again, so the
        // caller gets back the form it passed.
        if (IsHexStr(text)) {
          std::u16string wide = HexStr2WideString(text);
          for (char16_t& c : wide) c = UpperUnit(c);
          out = WideStr2HexString(wide);
        } else {
          out = plat::Cp1251UpperStr(text);
        }
      }))
    return 0;
  return PushText(L, out);
}

int engine_GetTime(lua_State* L) {
  if (!CheckArgCount(L, "engine_GetTime", 0)) return 0;
  const SYSTEMTIME t = plat::Clock().LocalTime();
  // Each part in decimal, a "0" in front of a single digit, no separators.
  char buf[32];
  // Two digits are a minimum, so milliseconds take three from 100 on: 09:05:07 with 123 ms gives
  // "090507123", with 42 ms "09050742".
  std::snprintf(buf, sizeof buf, "%02u%02u%02u%02u", unsigned(t.wHour), unsigned(t.wMinute), unsigned(t.wSecond),
                unsigned(t.wMilliseconds));
  lua_pushstring(L, buf);
  return 1;
}
