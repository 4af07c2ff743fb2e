#include "script/SystemGlobals.h"

#include <langinfo.h>
#include <locale.h>

#include <lua.hpp>

#include <cstring>
#include <ctime>

#include "core/EngineError.h"
#include "core/FastLog.h"
#include "platform/win/clock.h"
#include "platform/win/text.h"
#include "script/ScriptArgs.h"

int engine_PrintLog(lua_State* L) {
  WriteLog(ArgText(L, 1));
  return 0;
}

int engine_PrintFastLog(lua_State* L) {
  // The line goes in as the script wrote it; the engine log stamps nothing.
  if (FastLogClass* log = EngineLogOrNull()) log->Add(ArgText(L, 1));
  return 0;
}

int engine_GetTickCount(lua_State* L) {
  // Counts, not milliseconds: scripts divide by the frequency themselves.
  int64_t counter = 0;
  QueryPerformanceCounter(&counter);
  lua_pushnumber(L, lua_Number(counter));
  return 1;
}

int engine_Error(lua_State* L) {
  const std::string text = "Script ERROR: " + ArgText(L, 1);
  try {
    EngineError(text, "mhl");
  } catch (...) {
    // Nothing C++ crosses into Lua.
  }
  return 0;
}

std::string CurrentDateTimeText() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  std::tm tm{};
  tm.tm_year = now.wYear - 1900;
  tm.tm_mon = now.wMonth - 1;
  tm.tm_mday = now.wDay;
  tm.tm_wday = now.wDayOfWeek;
  tm.tm_hour = now.wHour;
  tm.tm_min = now.wMinute;
  tm.tm_sec = now.wSecond;
  tm.tm_isdst = -1;
  // The user's own formats, without touching the process-wide locale the engine set.
  locale_t user = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "", locale_t(0));
  if (!user) user = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "C", locale_t(0));
  char text[256] = {};
  bool utf8 = false;
  if (user) {
    strftime_l(text, sizeof text, "%x %X", &tm, user);
    const char* codeset = nl_langinfo_l(CODESET, user);
    utf8 = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    freelocale(user);
  } else {
    std::strftime(text, sizeof text, "%x %X", &tm);
  }
  return utf8 ? plat::Utf8ToCp1251(text) : std::string(text);
}
