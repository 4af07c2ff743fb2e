/*
 * Runs short scripts through the global LuaMachine and checks what comes back by three routes:
 * values read with the script_ helpers, lines in the engine log, and boxes caught by a
 * RecordingSink. Ordinary Lua errors end in the log and the caller goes on with an empty or
 * default value, while a C++ exception from a registered function raises a box and the shutdown
 * event. Many tests also compare the Lua stack height, because a read that leaves values behind
 * would add up over repeated calls.
 */
#include <stdexcept>

#include "LuaFixture.h"

namespace {

TEST_F(LuaTest, GetVarGivesTextOfStringsAndNumbersOnly) {
  struct Case {
    const char* expr;
    const char* want;
  } cases[] = {
      {"1+1", "2"},     {"0.5", "0.5"}, {"'abc'", "abc"}, {"nil", ""}, {"true", ""},
      {"{}", ""},       {"print", ""},  {"1 +", ""},      {"undefined_table.x", ""},
  };
  // Only strings and numbers turn into text. Booleans, tables, functions and failed expressions
  // all read as the empty string, so a caller cannot tell them apart by the result.
  for (const auto& c : cases) {
    int top = lua_gettop(L);
    EXPECT_EQ(script_GetVar(c.expr), c.want) << c.expr;
    EXPECT_EQ(lua_gettop(L), top) << "stack balanced after " << c.expr;
  }
  EXPECT_EQ(script_GetValue("2*3"), "6");
}

TEST_F(LuaTest, FailedExpressionsReadEmptyAndReachTheLog) {
  EXPECT_EQ(script_GetVar("1 +"), "");
  EXPECT_TRUE(LogMentions("Lua error")) << "syntax error logged";
  EXPECT_EQ(script_GetVar("nosuch.field"), "");
  EXPECT_TRUE(LogMentions("nosuch")) << "run-time error logged";
}

TEST_F(LuaTest, GlobalAHoldsTheLastValue) {
  script_GetVar("40+2");
  // Read through the C API, because another script_GetVar would itself overwrite a.
  lua_getglobal(L, "a");
  EXPECT_EQ(lua_tonumber(L, -1), 42);
  lua_pop(L, 1);
  script_GetVar("1 +");
  EXPECT_EQ(script_GetVar("a"), "") << "a failed expression leaves a as the empty string";
}

TEST_F(LuaTest, GetBoolFollowsLuaTruthAndAFailureIsTrue) {
  struct Case {
    const char* expr;
    bool want;
  } cases[] = {{"false", false}, {"nil", false}, {"0", true}, {"''", true}, {"1 +", true}, {"1 < 2", true}};
  // In Lua only false and nil are false, so 0 and '' count as true. "1 +" fails to compile and
  // leaves a as the empty string, which is why a failure reads as true.
  for (const auto& c : cases) {
    int top = lua_gettop(L);
    EXPECT_EQ(script_GetBool(c.expr), c.want) << c.expr;
    EXPECT_EQ(lua_gettop(L), top);
  }
}

TEST_F(LuaTest, GetListCutsAtEveryCaret) {
  struct Case {
    const char* expr;
    std::vector<std::string> want;
  } cases[] = {
      {"'x^y^z^'", {"x", "y", "z"}},
      {"'x^y^z'", {"x", "y"}},
      {"'^^'", {"", ""}},
      {"'abc'", {}},
      {"nil", {}},
  };
  // A caret ends an item rather than separating two, so text after the last caret is dropped:
  // 'x^y^z' gives x and y, 'abc' gives nothing, and '^^' gives two empty items.
  for (const auto& c : cases) EXPECT_EQ(script_GetList(c.expr), c.want) << c.expr;
}

TEST_F(LuaTest, GameTableNameIsQuotedNotSpliced) {
  LuaMachine->RunCommand("function GetGameTable(n) return n .. '^' end");
  EXPECT_EQ(script_GetGameTable("ships"), (std::vector<std::string>{"ships"}));
  // Pasted in raw, this name would close the string literal and run os.exit. Quoted, it reaches
  // GetGameTable as plain text and comes back whole, cut at the caret the function adds.
  EXPECT_EQ(script_GetGameTable("a\") os.exit(1) --"), (std::vector<std::string>{"a\") os.exit(1) --"}));
}

TEST_F(LuaTest, ObjTickReachesLua) {
  LuaMachine->RunCommand("ticks = {} function obj_Tick(ms) table.insert(ticks, ms) end");
  script_objTick(112);
  EXPECT_EQ(script_GetVar("ticks[1]"), "112");
  // A count of one shows that a single script_objTick makes a single Lua call.
  EXPECT_EQ(script_GetVar("table.getn(ticks)"), "1");
}

TEST_F(LuaTest, LibrariesAreThoseOfTheOlderMachine) {
  EXPECT_TRUE(script_GetBool("io.popen == nil"));
  EXPECT_EQ(script_GetVar("type(os.time)"), "function");
  EXPECT_EQ(script_GetVar("type(io.open)"), "function");
  // math.mod and string.gfind are the older names of math.fmod and string.gmatch; scripts written
  // with them must still run.
  EXPECT_EQ(script_GetVar("math.mod(7, 3)"), "1");
  EXPECT_EQ(script_GetVar("type(string.gfind)"), "function");
  EXPECT_EQ(script_GetVar("type(debug.traceback)"), "function");
}

int Throwing(lua_State*) { throw std::runtime_error("engine fault"); }
int Adder(lua_State* L) {
  lua_pushnumber(L, lua_tonumber(L, 1) + lua_tonumber(L, 2));
  return 1;
}

TEST_F(LuaTest, ThrowingEngineFunctionIsReportedAndLuaGoesOn) {
  RecordingSink sink;
  // Registration has to keep the C++ exception from unwinding through Lua's own frames.
  RegisterLuaFunction(L, "engine_Throw", Throwing);
  RegisterLuaFunction(L, "engine_Add", Adder);
  LuaMachine->RunCommand("before = 1; engine_Throw(); after = engine_Add(2, 3)");
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text,
            "TLuaMachine.RunCommand - error while running script: before = 1; engine_Throw(); after = "
            "engine_Add(2, 3), HOOKCALL:  name: , namewhat, what: , source: , currentline: 0, HOOKLINE:  name: "
            ", namewhat, what: , source: , currentline: 0");
  // The order matters: release comes before the box is shown, and shutdown follows it.
  EXPECT_EQ(sink.events, (std::vector<std::string>{"release", "box", "shutdown"}));
  EXPECT_EQ(script_GetVar("after"), "5") << "the chunk ran on after the fault";
}

TEST_F(LuaTest, ScriptFaultNamesTheScript) {
  RecordingSink sink;
  RegisterLuaFunction(L, "engine_Throw", Throwing);
  dir_.Write("Scripts/boom.lua", "engine_Throw()\nrest = 1\n");
  LuaMachine->RunScript("Scripts/boom.lua");
  ASSERT_EQ(sink.boxes.size(), 1u);
  // The box gives the full path under the data folder, not the relative name passed to RunScript.
  EXPECT_EQ(sink.boxes[0].text, "TLuaMachine.RunScript fault - script: " + dir_.str() + "/Scripts/boom.lua");
  EXPECT_EQ(script_GetVar("rest"), "1");
}

TEST_F(LuaTest, ScriptsRunFromTheDataFolderWhateverTheCase) {
  dir_.Write("scripts/Main.lua", "loaded = 'yes'\n");
  script_Init();
  EXPECT_EQ(script_GetVar("loaded"), "yes");
  dir_.Write("scripts/other.lua", "other = 7\n");
  // The folder is on disk as "scripts" and the file as "other.lua", so this upper-case path is
  // found only if the lookup ignores case.
  LuaMachine->RunCommand("dofile(" + LuaQuote(dir_.str() + "/SCRIPTS/OTHER.LUA") + ")");
  EXPECT_EQ(script_GetVar("other"), "7");
}

// A failing dofile raises through Lua's longjmp; nothing of C++ may be alive across it
// (the sanitizer build reports a leak or worse when something is).
TEST_F(LuaTest, FailingDofileAndLoadfileReportTheirErrorsToTheScript) {
  dir_.Write("scripts/broken.lua", "x = = 1\n");
  dir_.Write("scripts/raises.lua", "error('raised inside the file')\n");
  // Beyond the short-string buffer a std::string owns heap memory, which a longjmp past its
  // destructor would leak.
  const std::string folder = dir_.str() + "/Scripts/with a name long enough to leave the short-string buffer/";
  struct Case {
    std::string call, message;
  } cases[] = {
      {"dofile(" + LuaQuote(folder + "missing.lua") + ")", "missing.lua"},
      {"dofile(" + LuaQuote(dir_.str() + "/SCRIPTS/BROKEN.LUA") + ")", "broken.lua"},
      {"dofile(" + LuaQuote(dir_.str() + "/scripts/raises.lua") + ")", "raised inside the file"},
      {"assert(loadfile(" + LuaQuote(folder + "missing.lua") + "))", "missing.lua"},
      {"dofile(" + LuaQuote(std::string(5000, 'a')) + ")", "path too long"},
  };
  for (const Case& c : cases) {
    // pcall turns the raised error into ok and err, so each message can be read from the script's
    // side. loadfile returns nil and a message instead of raising, hence the assert around it in
    // its case.
    LuaMachine->RunCommand("ok, err = pcall(function() " + c.call + " end)");
    EXPECT_EQ(script_GetVar("tostring(ok)"), "false") << c.call;
    EXPECT_NE(script_GetVar("err").find(c.message), std::string::npos) << script_GetVar("err");
  }
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaTest, MissingScriptAndRuntimeErrorsAreLoggedNotFatal) {
  RecordingSink sink;
  LuaMachine->RunScript("Scripts/nothing.lua");
  EXPECT_TRUE(LogMentions("nothing.lua"));
  LuaMachine->RunCommand("error('custom failure')");
  EXPECT_TRUE(LogMentions("custom failure"));
  // No event at all: a missing script or a Lua error shows no box and starts no shutdown.
  EXPECT_TRUE(sink.events.empty());
}

TEST_F(LuaTest, AlertHearsEveryError) {
  LuaMachine->RunCommand("alerts = {} function _ALERT(m) table.insert(alerts, m) end");
  LuaMachine->RunCommand("error('first')");
  LuaMachine->RunCommand("syntax error here");
  // One alert comes from running a chunk and one from compiling it, so both kinds of failure must
  // call _ALERT.
  EXPECT_EQ(script_GetVar("table.getn(alerts)"), "2");
}

TEST(LuaQuote, AnyTextReadsBackExactly) {
  lua_State* L = luaL_newstate();
  // The nul sample needs its explicit length of 5, or the string would stop at the zero byte. In
  // the escape sample, byte 1 written as \1 before "123" would read back as \112 and then "3", so
  // the escape must be padded to three digits.
  const std::string samples[] = {
      "", "plain", "quote \" here", "back\\slash", "]] long close", "new\nline\r\n", std::string("nul\0x", 5),
      "\x01\x1f\x7f", "digits after escape \x01" "123", "\xCF\xF0\xE8\xE2\xE5\xF2"};
  for (const auto& s : samples) {
    std::string src = "return " + LuaQuote(s);
    // luaL_loadstring stops at a zero byte, so LuaQuote has to write that byte as an escape.
    ASSERT_EQ(luaL_loadstring(L, src.c_str()), 0) << src;
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
    size_t len;
    const char* got = lua_tolstring(L, -1, &len);
    EXPECT_EQ(std::string(got, len), s);
    lua_pop(L, 1);
  }
  lua_close(L);
}

}  // namespace

namespace {

TEST_F(LuaTest, AnErrorRepeatedEveryFrameIsLoggedOnlyAFewTimes) {
  // obj_Tick is not defined in this machine, so each of the fifty calls fails with the same error,
  // yet just three log lines name it.
  for (int i = 0; i < 50; ++i) LuaMachine->RunCommand("obj_Tick(100)");
  int count = 0;
  for (const auto& l : LogLines()) count += l.find("obj_Tick") != std::string::npos;
  EXPECT_EQ(count, 3);
  EXPECT_TRUE(LogMentions("not logged again"));
}

}  // namespace
