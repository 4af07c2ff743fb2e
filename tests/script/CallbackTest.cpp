// The engine's calls into the scripts: the one calling routine, and the contract that the
// demo scripts define every callback the engine makes.
#include <gtest/gtest.h>
#include <lua.hpp>

#include "core/ScriptCallbacks.h"
#include "lua/LuaFixture.h"

namespace {

// Calls Lua functions by name from the engine side and checks what arrives, what is logged on
// failure and that the Lua stack ends empty. Most tests define small Lua functions that store
// their arguments in globals, make the call, and read the globals back with script_GetVar.
// Failures are expected in the log, and for the engine's own calls on stderr as well, while the
// recording sink shows that no message box was raised.
class CallbackTest : public LuaTest {
 protected:
  RecordingSink sink_;
};

TEST_F(CallbackTest, DemoScriptsDefineEveryCallbackTheEngineMakes) {
  // Set before the script runs, because main.lua is named by a relative path.
  DataPath = std::string(VANTREL_SOURCE_DIR) + "/data/";
  LuaMachine->RunScript("Scripts/main.lua");
  size_t count = 0;
  const TScriptCallback* callbacks = ScriptCallbacks(count);
  // Without this an empty list would let the loop pass with nothing checked.
  ASSERT_GT(count, 0u);
  for (size_t i = 0; i < count; ++i) {
    const std::string name = callbacks[i].name;
    // The kind is compared with what Lua's type() returns for the name, so a callback defined as
    // the wrong sort of value fails too.
    EXPECT_EQ(script_GetVar("type(" + name + ")"), callbacks[i].kind) << name;
  }
  EXPECT_FALSE(LogMentions("Lua error")) << LogLines().back();
}

TEST_F(CallbackTest, ArgumentsArriveAsTheyAreAndFieldsOfTablesAreCalled) {
  LuaMachine->RunCommand("got = {} t = { inner = {} } function t.inner.f(a, b) got.a = a got.b = b end");
  const std::string tricky = "a\") os.exit(1) --[[ ]] \\ \n'";
  // The explicit length of 3 keeps the zero byte inside the argument; built from the bare literal,
  // the view would end after "x".
  EXPECT_TRUE(CallScript("t.inner.f", {tricky, std::string_view("x\0y", 3)}));
  EXPECT_EQ(script_GetVar("got.a"), tricky);
  EXPECT_EQ(script_GetVar("string.len(got.b)"), "3");
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(CallbackTest, MissingCallbacksAndErrorsAreReportedByName) {
  EXPECT_FALSE(CallScript("noSuchCallback", {"a"}));
  EXPECT_FALSE(CallScript("noSuchTable.f"));
  // A number in the middle of a dotted path is a different failure from a missing table, and both
  // must be reported under the full path.
  LuaMachine->RunCommand("notATable = 5");
  EXPECT_FALSE(CallScript("notATable.f"));
  EXPECT_TRUE(LogMentions("noSuchCallback"));
  EXPECT_TRUE(LogMentions("noSuchTable.f"));
  EXPECT_TRUE(LogMentions("notATable.f"));
  LuaMachine->RunCommand("function broken() error('boom') end");
  EXPECT_FALSE(CallScript("broken"));
  EXPECT_TRUE(LogMentions("Lua error (broken)"));
  EXPECT_TRUE(LogMentions("boom"));
  EXPECT_EQ(lua_gettop(L), 0);
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(CallbackTest, TheEnginesOwnCallsAreReportedByNameOnStderrAndInTheLog) {
  // The frame's tick once ran as Lua text: a missing or failing obj_Tick showed only as
  // an error of some command.
  testing::internal::CaptureStderr();
  script_objTick(16);
  // The second call is there to show that the missing function is reported only the first time.
  script_objTick(16);
  std::string err = testing::internal::GetCapturedStderr();
  const std::string missing = "The scripts have no function obj_Tick that the engine calls";
  EXPECT_NE(err.find(missing), std::string::npos) << err;
  // The first and last positions agree only if the message occurs once.
  EXPECT_EQ(err.find(missing), err.rfind(missing)) << "once per name";
  EXPECT_TRUE(LogMentions(missing));

  LuaMachine->RunCommand("function obj_Tick(ms) got = type(ms) .. ms end");
  script_objTick(16);
  // Joining the type to the value shows that 16 arrives as a number; as text it would read
  // "string16".
  EXPECT_EQ(script_GetVar("got"), "number16");
  LuaMachine->RunCommand("function obj_Tick(ms) error('tick broke') end");
  // Reading the captured text ended the first capture, so a new one is needed for the failing
  // call.
  testing::internal::CaptureStderr();
  script_objTick(16);
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Lua error (obj_Tick)"), std::string::npos) << err;
  EXPECT_NE(err.find("tick broke"), std::string::npos) << err;
  EXPECT_TRUE(LogMentions("Lua error (obj_Tick)"));
  EXPECT_EQ(lua_gettop(L), 0);
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(CallbackTest, NumbersTruthsTablesAndTypedExpressionsArriveAsValues) {
  LuaMachine->RunCommand("function show(t, b) got = t.id .. '|' .. t.n .. '|' .. tostring(t.inner.b) .. '|' .. tostring(b) end");
  EXPECT_TRUE(CallScript("show", {ScriptArg::Table({{"id", "x\"y"},
                                                    {"n", ScriptArg::Number(2)},
                                                    {"inner", ScriptArg::Table({{"b", ScriptArg::Truth(true)}})}}),
                                  ScriptArg::Truth(false)}));
  EXPECT_EQ(script_GetVar("got"), "x\"y|2|true|false");
  // The function reads its arguments through Lua's implicit arg table, so "1+2, 'a'" must be
  // evaluated into two separate values to give "3,a".
  LuaMachine->RunCommand("function log(...) got = table.concat(arg, ',') end");
  EXPECT_TRUE(CallScriptWithExpression("log", "1+2, 'a'"));
  EXPECT_EQ(script_GetVar("got"), "3,a");
  // The text does not compile, so got must keep the value of the call before.
  EXPECT_FALSE(CallScriptWithExpression("log", "1+"));
  EXPECT_TRUE(LogMentions("Lua error (expression)"));
  EXPECT_EQ(script_GetVar("got"), "3,a") << "a broken expression calls nothing";
  EXPECT_EQ(lua_gettop(L), 0);
}

}  // namespace
