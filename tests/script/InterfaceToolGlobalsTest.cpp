// The "interface tools" globals: time of day, upper case, "@" spans, folder listing and
// the folders scripts may create and remove, and the colour service.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "interface/IE_SysColors.h"
#include "lua/LuaFixture.h"
#include "platform/win/clock.h"
#include "platform/win/text.h"

namespace {

// Runs the script globals through the Lua machine and checks what they return and what they leave
// on disk, in the log and in the colour table. Results come back from script_GetVar as text, so
// numbers and booleans are compared as strings. A call that succeeds must leave the sink's list of
// boxes empty, while a wrong argument count adds one box.
class ToolGlobals : public LuaTest {
 protected:
  std::string Eval(const std::string& expr) { return script_GetVar(expr); }
  RecordingSink sink_;
};

TEST_F(ToolGlobals, TimeOfDayFromTheClock) {
  plat::ManualClock clock;
  plat::SetClock(&clock);
  struct Case {
    int h, m, s, ms;
    const char* want;
  } cases[] = {{9, 5, 7, 45, "09050745"}, {13, 45, 59, 123, "134559123"}, {0, 0, 0, 5, "00000005"}};
  for (const Case& c : cases) {
    // The clock takes microseconds, and a time of day such as 09:05:07.045 is 32707045000 of them,
    // too many for 32 bits. Milliseconds are padded to two digits only: 5 gives "05", 45 gives
    // "45" and 123 gives "123".
    clock.SetLocalTimeAtStart((int64_t(c.h) * 3600 + c.m * 60 + c.s) * 1000000 + int64_t(c.ms) * 1000);
    EXPECT_EQ(Eval("engine_GetTime()"), c.want);
  }
  // The clock is a local, so the global pointer to it must be dropped before it goes out of scope.
  plat::SetClock(nullptr);
}

TEST_F(ToolGlobals, UpperCaseAndSpans) {
  const std::string lower = plat::Utf8ToCp1251("привет, world ё");
  LuaMachine->RunCommand("t = ...");
  lua_pushlstring(L, lower.data(), lower.size());
  lua_setglobal(L, "t");
  EXPECT_EQ(plat::Cp1251ToUtf8(Eval("engine_UpperCase(t)")), "ПРИВЕТ, WORLD Ё");
  // A span holds four hex digits per character and its characters are raised, not its digits: 0430
  // becomes 0410, 0451 becomes 0401.
  EXPECT_EQ(Eval("engine_UpperCase('@04300451007A@')"), "@04100401005A@");
  EXPECT_EQ(Eval("engine_AnsiStr2HexString(t)"), Eval("engine_AnsiStr2HexString(engine_HexStr2AnsiString("
                                                      "engine_AnsiStr2HexString(t)))"));
  EXPECT_EQ(Eval("tostring(engine_HexStr2AnsiString(engine_AnsiStr2HexString(t)) == t)"), "true");
  EXPECT_EQ(Eval("engine_AnsiStr2HexString('Az')"), "@0041007A@");
  EXPECT_TRUE(sink_.boxes.empty());
  LuaMachine->RunCommand("engine_UpperCase()");
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text, "engine_UpperCase: NumElements<>1");
}

TEST_F(ToolGlobals, DirectoryContentAndFolders) {
  namespace fs = std::filesystem;
  fs::create_directories(dir_.str() + "/Saves/Slot1");
  for (const char* f : {"Saves/b.sav", "Saves/A.SAV", "Saves/c.txt", "Saves/ab.sav"})
    std::ofstream(dir_.str() + "/" + f) << "x";
  // Lower case on purpose: the folder on disk is "Saves", so the lookup must ignore case.
  const std::string folder = DataPath + "saves/";
  lua_pushstring(L, folder.c_str());
  lua_setglobal(L, "folder");
  EXPECT_EQ(Eval("table.concat(engine_GetDirContent(folder .. '*.sav'), ' ')"), "A.SAV ab.sav b.sav");
  EXPECT_EQ(Eval("table.concat(engine_GetDirContent(folder .. '?.SAV'), ' ')"), "A.SAV b.sav");
  // Order ignores case too; by plain bytes "Slot1" would come before "ab.sav".
  EXPECT_EQ(Eval("table.concat(engine_GetDirContent(folder .. '*'), ' ')"), "A.SAV ab.sav b.sav c.txt Slot1");
  EXPECT_EQ(Eval("#engine_GetDirContent(folder .. 'none/*')"), "0");

  LuaMachine->RunCommand("engine_CreateDir(folder .. 'New/Deep') engine_RemoveDir(folder .. 'Slot1')");
  EXPECT_TRUE(fs::is_directory(dir_.str() + "/Saves/New/Deep"));
  EXPECT_FALSE(fs::exists(dir_.str() + "/Saves/Slot1"));
  // New still holds Deep, so the removal is refused and logged.
  LuaMachine->RunCommand("engine_RemoveDir(folder .. 'New')");
  EXPECT_TRUE(fs::exists(dir_.str() + "/Saves/New")) << "only an empty folder goes";
  EXPECT_TRUE(LogMentions("engine_RemoveDir: \"" + folder + "New\" is no empty folder"));

  // Both paths climb out of saves; refusals reach the log but raise no box.
  LuaMachine->RunCommand("engine_CreateDir(folder .. '../../vantrel_refused_x') engine_RemoveDir(folder .. '..')");
  EXPECT_FALSE(fs::exists(fs::path(dir_.str()).parent_path() / "vantrel_refused_x"));
  EXPECT_TRUE(fs::exists(dir_.str()));
  EXPECT_TRUE(LogMentions("engine_CreateDir: \"" + folder + "../../vantrel_refused_x\" is outside"));
  EXPECT_TRUE(LogMentions("engine_RemoveDir: \"" + folder + "..\" is outside"));
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(ToolGlobals, SetColorService) {
  const int32_t before = SysColorTable().Count();
  // Six digits get full alpha, eight carry their own.
  LuaMachine->RunCommand("engine_Serv('DESKTOP', 'SETCOLOR', '3', '102030')");
  EXPECT_EQ(SysColorTable().GetColor(3), 0xFF102030u);
  LuaMachine->RunCommand("engine_Serv('DESKTOP', 'SETCOLOR', '3', 'FF0000FF')");
  EXPECT_EQ(SysColorTable().GetColor(3), 0xFF0000FFu);
  EXPECT_EQ(SysColorTable().Count(), before);
  EXPECT_TRUE(sink_.boxes.empty());
}

}  // namespace
