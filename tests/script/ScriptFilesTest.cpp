// Script files, folders and trees, running texts, and the saved-game folder globals.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/ScriptFiles.h"
#include "core/VarList.h"
#include "game/GameFixture.h"
#include "mission/IniTable.h"

namespace fs = std::filesystem;

namespace {

// Writes small Lua scripts and plain files into a temporary folder, calls the engine's file
// functions on them, and checks what ran and what is left on disk. Script() makes files that
// append their tag to the Lua global runs, so the order of execution can be read back as one
// string through Runs(). Some functions are called directly from C++, others as engine_ globals
// through LuaMachine. Failures are looked for in the log or among the message boxes that sink_
// gathers, which Boxes() joins into one text.
class ScriptFilesTest : public GameTest {
 protected:
  void SetUp() override {
    // The base set-up has to come first, because the next line already uses LuaMachine.
    GameTest::SetUp();
    // The scripts append to runs, and in Lua joining a string to nil is an error, so it must start
    // as a string.
    LuaMachine->RunCommand("runs = ''");
  }
  // A script that notes its name and the lastInclude it sees.
  void Script(const std::string& rel, const std::string& tag) {
    // The tag lands inside a Lua literal in single quotes, so it must hold no quote or backslash.
    // Nothing resets seen, hence the fallback to an empty string on first use.
    dir_.Write(rel, "runs = runs .. '" + tag + "' .. ';'\nseen = (seen or '') .. lastInclude .. '|'\n");
  }
  std::string Runs() { return Lua("runs"); }
  // Each text is followed by a newline, so an empty result proves that no box was shown, not even
  // one with an empty text.
  std::string Boxes() {
    std::string all;
    for (const auto& b : sink_.boxes) all += b.text + "\n";
    return all;
  }
  std::string Root() { return dir_.str(); }
};

TEST_F(ScriptFilesTest, IncludeSetsLastIncludeThroughTheApiAndReturnsNothing) {
  Script("inc/first.lua", "first");
  Script("inc/q\"uote.lua", "quote");
  // Backslashes stay backslashes and the quote stays a quote in what the script sees.
  const std::string first = Root() + "\\inc\\first.lua";
  const std::string quoted = Root() + "/inc/q\"uote.lua";
  // select('#', ...) counts the values returned, so a call that returns nothing gives 0, while one
  // that returns nil would give 1.
  LuaMachine->RunCommand("n = select('#', engine_Include(" + LuaQuote(first) + ", " + LuaQuote(quoted) + "))");
  EXPECT_EQ(Runs(), "first;quote;");
  EXPECT_EQ(Lua("seen"), first + "|" + quoted + "|");
  EXPECT_EQ(Lua("n"), "0");
  EXPECT_EQ(Lua("lastInclude"), quoted);

  // A missing file is reported in the log, without a message box and without a return value.
  LuaMachine->RunCommand("n = select('#', engine_Include('no_such_file.lua'))");
  EXPECT_EQ(Lua("n"), "0");
  EXPECT_TRUE(LogMentions("no_such_file.lua"));
  EXPECT_EQ(Boxes(), "");
}

TEST_F(ScriptFilesTest, FoldersRunOverrideCopiesFirstAndTreesRunDeepestFirst) {
  // Paths in files are relative to the test folder, and runs is the expected list of tags in
  // order, each ended by a semicolon.
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // path, tag
    bool tree;
    std::string override;  // empty: the folder itself
    std::string runs;
  };
  // In the second case o/a.lua and o/c.lua run first, then d/b.lua; d/a.lua is left out because
  // the override has a file of that name. In a tree the sub-folders of both sides are merged, so
  // s9 runs although d lacks it, and top comes last.
  const std::vector<Case> cases = {
      {"two files, no override", {{"d/a.lua", "a"}, {"d/b.lua", "b"}, {"d/c.txt", "txt"}}, false, "", "a;b;"},
      {"override replaces a, adds c",
       {{"d/a.lua", "a"}, {"d/b.lua", "b"}, {"o/a.lua", "oa"}, {"o/c.lua", "oc"}},
       false,
       "o",
       "oa;oc;b;"},
      {"empty folder", {}, false, "", ""},
      {"tree",
       {{"d/top.lua", "top"}, {"d/s1/one.lua", "s1"}, {"d/s1/deep/x.lua", "deep"}, {"d/s2/two.lua", "s2"}},
       true,
       "",
       "deep;s1;s2;top;"},
      {"tree with an override-only folder",
       {{"d/top.lua", "top"}, {"d/s1/one.lua", "s1"}, {"o/s1/one.lua", "os1"}, {"o/s9/nine.lua", "os9"}},
       true,
       "o",
       "os1;os9;top;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both folders are cleared because files left by the previous case would run again. d is then
    // made explicitly, since the empty case writes no file that would create it.
    fs::remove_all(dir_ / "d");
    fs::remove_all(dir_ / "o");
    fs::create_directories(dir_ / "d");
    for (const auto& [path, tag] : c.files) Script(path, tag);
    LuaMachine->RunCommand("runs = ''");
    const std::string d = Root() + "/d";
    // A folder given as its own override must still run each file once: a;b; and not a;b;a;b;.
    const std::string o = c.override.empty() ? d : Root() + "/" + c.override;
    if (c.tree) IncludeLuaTree(d, o);
    else IncludeLuaDir(d, o);
    EXPECT_EQ(Runs(), c.runs);
  }
  // The globals take the folder as its own override; a missing folder runs nothing.
  LuaMachine->RunCommand("runs = ''");
  LuaMachine->RunCommand("engine_IncludeTree(" + LuaQuote(Root() + "/d") + ") engine_IncludeDir(" +
                         LuaQuote(Root() + "/none") + ")");
  // The files of the last case are still on disk. Without o as override, d/s1/one.lua itself runs,
  // giving s1 where that case gave os1.
  EXPECT_EQ(Runs(), "s1;top;");
  EXPECT_EQ(Boxes(), "");
}

TEST_F(ScriptFilesTest, DoStringRunsEachTextAndGoesOnAfterAnError) {
  LuaMachine->RunCommand("engine_DoString('a = 1', 'error(\"boom\")', 2, {}, 'b = a + 1')");
  // The result 2 needs a = 1 from the first text, so the texts share their globals, and neither
  // the error nor the number and table in between stop the last one.
  EXPECT_EQ(Lua("b"), "2");
  EXPECT_TRUE(LogMentions("boom"));
  EXPECT_EQ(Lua("engine_GetSPTS()"), "");
  VarsSp().Put("spts", TVarValue(std::string("over")));
  EXPECT_EQ(Lua("engine_GetSPTS()"), "over");
  // Takes the test value out again, so that it does not stay in the variable list.
  VarsSp().Put("spts", TVarValue(std::string("")));
}

TEST_F(ScriptFilesTest, DeleteDirRemovesATreeButNeverWhatALinkPointsTo) {
  dir_.Write("t/a.txt", "a");
  dir_.Write("t/sub/b.txt", "b");
  dir_.Write("t/sub/deeper/c.txt", "c");
  dir_.Write("outside/keep.txt", "keep");
  // One link to a folder and one to a file, at different depths, so that the recursion meets both
  // kinds.
  fs::create_directory_symlink(dir_ / "outside", dir_ / "t/sub/link");
  fs::create_symlink(dir_ / "outside/keep.txt", dir_ / "t/filelink");
  EXPECT_TRUE(deleteDir(Root() + "/t"));
  EXPECT_FALSE(fs::exists(dir_ / "t"));
  EXPECT_EQ(dir_.Read("outside/keep.txt"), "keep");

  fs::create_directory_symlink(dir_ / "outside", dir_ / "alias");
  EXPECT_TRUE(deleteDir(Root() + "/alias"));
  // symlink_status looks at the link itself. A plain exists follows it, and would also be false
  // for a link left behind with its target gone.
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(dir_ / "alias")));
  EXPECT_EQ(dir_.Read("outside/keep.txt"), "keep");
  EXPECT_FALSE(deleteDir(Root() + "/never_there"));
  EXPECT_EQ(Boxes(), "");
}

// Each backslash becomes one slash, so a doubled one at the start gives two slashes and is not
// merged.
TEST_F(ScriptFilesTest, BackslashToSlash) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"data\\Scripts\\main.lua", "data/Scripts/main.lua"},
      {"data/Scripts/main.lua", "data/Scripts/main.lua"},
      {"\\\\a\\", "//a/"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(BackslashToSlash(in), out) << in;
}

TEST_F(ScriptFilesTest, SaveFoldersAreCopiedAndDeletedInTheCurrentProfileOnly) {
  // The profile name selects the folder under profiles in which the save names are looked up, here
  // profiles/ace/save.
  IniTable->SetParamText("curPlayerProfile", "ace");
  dir_.Write("profiles/ace/save/save_0/info.lua", "info");
  dir_.Write("profiles/ace/save/save_0/player.lua", "player");
  dir_.Write("profiles/ace/save/save_0/sub/x.lua", "x");
  LuaMachine->RunCommand("engine_CopySaveDir('save_0', 'save_5')");
  EXPECT_EQ(dir_.Read("profiles/ace/save/save_5/info.lua"), "info");
  EXPECT_EQ(dir_.Read("profiles/ace/save/save_5/player.lua"), "player");
  // The copy takes the files directly in the folder and leaves sub-folders out.
  EXPECT_FALSE(fs::exists(dir_ / "profiles/ace/save/save_5/sub"));
  EXPECT_EQ(Boxes(), "");

  struct Case {
    const char* call;
    const char* box;
  };
  // The first refusal relies on save_5 existing from the copy above. In the fourth, the C++ and
  // Lua escapes together leave a single backslash in the name.
  const std::vector<Case> refusals = {
      {"engine_CopySaveDir('save_0', 'save_5')", "Function \"engine_CopySaveDir\" fault: can not create dir "},
      {"engine_CopySaveDir('save_0', '../../x')", "is no saved-game identifier"},
      {"engine_CopySaveDir('..', 'save_6')", "is no saved-game identifier"},
      {"engine_DeleteSaveDir('a\\\\b')", "is no saved-game identifier"},
      {"engine_DeleteSaveDir('')", "is no saved-game identifier"},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.call);
    sink_.boxes.clear();
    sink_.events.clear();
    LuaMachine->RunCommand(c.call);
    EXPECT_NE(Boxes().find(c.box), std::string::npos) << Boxes();
    // The events were cleared before the call, so this demands exactly one box and no other event.
    EXPECT_EQ(sink_.events, std::vector<std::string>{"box"});
  }
  EXPECT_FALSE(fs::exists(dir_ / "x"));
  EXPECT_FALSE(fs::exists(dir_ / "profiles/ace/save_6"));

  // Deleting takes the plain files; a folder that keeps a sub-folder stays.
  LuaMachine->RunCommand("engine_DeleteSaveDir('save_5') engine_DeleteSaveDir('save_0')");
  // save_5 received just two plain files, so it is emptied and goes; save_0 loses info.lua but
  // stays because of sub/x.lua.
  EXPECT_FALSE(fs::exists(dir_ / "profiles/ace/save/save_5"));
  EXPECT_TRUE(fs::exists(dir_ / "profiles/ace/save/save_0/sub/x.lua"));
  EXPECT_FALSE(fs::exists(dir_ / "profiles/ace/save/save_0/info.lua"));

  // The read-only profile is not changed.
  IniTable->SetParamText("curPlayerProfile", "default");
  dir_.Write("profiles/default/save/save_0/info.lua", "info");
  // Drops the box left by the last refusal, so the text found below comes from these two calls.
  sink_.boxes.clear();
  LuaMachine->RunCommand("engine_DeleteSaveDir('save_0') engine_CopySaveDir('save_0', 'save_1')");
  EXPECT_TRUE(fs::exists(dir_ / "profiles/default/save/save_0/info.lua"));
  EXPECT_FALSE(fs::exists(dir_ / "profiles/default/save/save_1"));
  EXPECT_NE(Boxes().find("read-only"), std::string::npos);
}

}  // namespace
