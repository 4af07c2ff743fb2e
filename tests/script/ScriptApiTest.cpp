// The calling conventions every engine_ global follows, the table of globals, and the
// retired and no-effect globals.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <set>
#include <string>

#include "core/Timers.h"
#include "core/VarList.h"
#include "game/BaseGameObject.h"
#include "game/GlobalObjects.h"
#include "lua/LuaFixture.h"
#include "platform/win/text.h"
#include "script/EngineFunctions.h"
#include "script/ScriptArgs.h"

namespace {

// A probe global: returns the text of each argument, as every global reads it.
int ProbeArgs(lua_State* L) {
  const int n = lua_gettop(L);
  std::string texts[8];
  for (int i = 0; i < n && i < 8; ++i) texts[i] = ArgText(L, i + 1);
  // Reading past the last argument gives empty text as well.
  std::string past = ArgText(L, n + 1);
  for (int i = 0; i < n && i < 8; ++i) lua_pushlstring(L, texts[i].data(), texts[i].size());
  lua_pushlstring(L, past.data(), past.size());
  return (n < 8 ? n : 8) + 1;
}

// A probe global that resolves its first argument as a game object, under the guard.
int ProbeObject(lua_State* L) {
  std::string name;
  GuardedGlobal("probe_Object fault", "mhl", [&] {
    TBaseGameObject* obj = TextToGameObject(ArgText(L, 1));
    (void)TextToInt(ArgText(L, 2));
    name = obj->Name();
  });
  return PushText(L, name);
}

int ProbeMinCount(lua_State* L) {
  CheckMinArgCount(L, "probe_MinCount", 2);
  return 0;
}

class ScriptApiTest : public LuaTest {
 protected:
  void SetUp() override {
    LuaTest::SetUp();
    RegisterLuaFunction(L, "probe_Args", ProbeArgs);
    RegisterLuaFunction(L, "probe_Object", ProbeObject);
    RegisterLuaFunction(L, "probe_MinCount", ProbeMinCount);
  }
  std::string Eval(const std::string& expr) { return script_GetVar(expr); }
  std::string LastBox() { return sink_.boxes.empty() ? std::string("(none)") : sink_.boxes.back().text; }
  bool Halted() {
    for (const auto& e : sink_.events)
      if (e == "shutdown") return true;
    return false;
  }

  RecordingSink sink_;
};

TEST_F(ScriptApiTest, TableHoldsTheHundredAndFiftyNamesOnceAndEachIsAFunction) {
  size_t count = 0;
  const TEngineFunction* table = EngineFunctionTable(count);
  std::set<std::string> names;
  for (size_t i = 0; i < count; ++i) {
    EXPECT_TRUE(names.insert(table[i].name).second) << table[i].name << " twice";
    lua_getglobal(L, table[i].name);
    EXPECT_TRUE(lua_isfunction(L, -1)) << table[i].name;
    lua_pop(L, 1);
  }
  // The script file writer is the one global beyond the classic names.
  EXPECT_EQ(names.size(), 151u);
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ScriptApiTest, ArgumentsReadAsText) {
  struct Case {
    const char* call;
    const char* expected;
  } cases[] = {
      {"probe_Args(12345)", "12345"},
      {"probe_Args('12345')", "12345"},
      {"probe_Args(1.5)", "1.5"},
      {"probe_Args(1/3)", "0.33333333333333"},
      {"probe_Args(-2^31)", "-2147483648"},
      {"probe_Args(1e20)", "1e+20"},
      {"probe_Args(nil)", ""},
      {"probe_Args(true)", ""},
      {"probe_Args({})", ""},
      {"probe_Args(' x ')", " x "},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.call), c.expected) << c.call;
  // A missing argument reads as empty text; the caller's number stays a number.
  EXPECT_EQ(Eval("select(2, probe_Args(7))"), "");
  EXPECT_EQ(Eval("(function() local n = 7; probe_Args(n); return type(n) end)()"), "number");
}

TEST_F(ScriptApiTest, IdentifiersResolveInDecimalAndDollarHexAndBadOnesAreReported) {
  CreateGlobalObjectsRoot();
  auto* obj = new TBaseGameObjectList("probe", GlobalObjects());
  const std::string dec = ObjIdText(obj);
  const std::string hex = "$" + ObjToHex(obj);
  EXPECT_EQ(Eval("probe_Object(" + dec + ", 1)"), "probe");
  EXPECT_EQ(Eval("probe_Object('" + hex + "', 1)"), "probe");
  EXPECT_TRUE(sink_.boxes.empty());

  for (const std::string& bad : {std::string("'x'"), std::string("''"), std::string("999999"), std::string("nil")}) {
    sink_.boxes.clear();
    EXPECT_EQ(Eval("probe_Object(" + bad + ", 1)"), "") << bad;
    EXPECT_EQ(LastBox(), "probe_Object fault") << bad;
  }
  // A missing integer argument is a failure of the global with its fault text.
  sink_.boxes.clear();
  EXPECT_EQ(Eval("probe_Object(" + dec + ")"), "");
  EXPECT_EQ(LastBox(), "probe_Object fault");
  EXPECT_EQ(lua_gettop(L), 0);
  DestroyGlobalObjects();
}

TEST_F(ScriptApiTest, ResultCounts) {
  struct Case {
    const char* call;
    const char* count;
  } cases[] = {
      {"engine_ChangeInterface('x')", "0"},
      {"engine_Print(1, 'a', {})", "0"},
      {"engine_DeleteEnvObj('a', 'b')", "0"},
      {"engine_RegistryTexture('t.dds')", "1"},
      {"engine_Serv('directive', 'isexist')", "1"},
      {"engine_Serv('GAME', 'SPEEDUP')", "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval("select('#', " + std::string(c.call) + ")"), c.count) << c.call;
  EXPECT_EQ(Eval("engine_RegistryTexture('t.dds')"), "0");
  EXPECT_EQ(Eval("engine_Serv('DIRECTIVE', 'ISEXIST')"), "0");
  EXPECT_EQ(Eval("tostring((engine_ChangeInterface()))"), "nil");
  EXPECT_TRUE(sink_.boxes.empty());
  TimeFactor = 1;
}

TEST_F(ScriptApiTest, CountChecksWordTheirMessages) {
  struct Case {
    const char* call;
    const char* message;
  } cases[] = {
      {"engine_SetCameraCommand(1, 2, 3)", "engine_SetCameraCommand: NumElements<>12"},
      {"engine_SetCameraLUAOperateMode()", "engine_SetCameraLUAOperateMode: NumElements<>1"},
      {"probe_MinCount(1)", "probe_MinCount: NumElements<2"},
      {"engine_SetStatus(1, 2, 3)", "engine_SetStatus fault - wrong param count: 3. ( 5 need )"},
      {"engine_GetIniParam('maxstars', 1)", "engine_GetIniParam: NumElements<>1"},
      {"engine_SetIniParam('maxstars')", "engine_SetIniParam: NumElements<>2"},
      {"engine_SetStatus('a', 1, 2, 'x', 4)", "engine_SetStatus fault - wrong param value, check script."},
  };
  for (const Case& c : cases) {
    sink_.boxes.clear();
    sink_.events.clear();
    LuaMachine->RunCommand(c.call);
    EXPECT_EQ(LastBox(), c.message) << c.call;
    EXPECT_TRUE(Halted()) << c.call;
  }
  // Passing checks report nothing.
  sink_.boxes.clear();
  LuaMachine->RunCommand("probe_MinCount(1, 2, 3) engine_SetStatus('a', 1, '$10', -3, 4)");
  LuaMachine->RunCommand("engine_SetCameraLUAOperateMode('')");
  EXPECT_TRUE(sink_.boxes.empty()) << LastBox();
}

TEST_F(ScriptApiTest, EveryRetiredGlobalStopsTheProgramWithItsMessage) {
  struct Case {
    const char* call;
    const char* message;  // UTF-8 here; the engine reports it in its own code page
  } cases[] = {
      {"engine_CreateScene('a')", "engine_CreateScene: no longer supported"},
      {"engine_GetHelpersList()", "engine_GetHelpersList: no longer supported"},
      {"engine_InitPlayerShip()", "engine_InitPlayerShip"},
      {"engine_StopNavigation()", " engine_StopNavigation не хера не работает... "},
      {"engine_UpdateShipPositionOnMap()", " engine_UpdateShipPositionOnMap отключена - за неуплату..."},
      {"engine_RecalcPosition()", "engine_RecalcPosition - отключена за неуплату !!!"},
      {"engine_SetSelectable('1', 1)", "engine_SetSelectable"},
      {"engine_SetRelation()", "engine_SetRelation fault"},
      {"engine_GetScope()", " GetScope not supported !"},
      {"engine_Add3DSrc()", "engine_Add3DSrc"},
      {"engine_Del3DSrc()", "engine_Del3DSrc"},
      {"engine_Play3DSrc()", "engine_Play3DSrc fault"},
      {"engine_Stop3DSrc()", "engine_Stop3DSrc fault"},
      {"engine_PrintPredicates()", "function engine_PrintPredicates not supported"},
      {"engine_CreateVEffect('fx')", "engine_CreateVEffect: no more supported"},
      {"engine_AddSlot()", "engine_AddSlot: NO MORE SUPPORTED"},
      {"engine_AddTurretToSlot()", "engine_AddTurretToSlot: NO MORE SUPPORTED"},
      {"engine_AddGunToSlot()", "engine_AddGunToSlot: NO MORE SUPPORTED"},
      {"engine_SetCameraParams(1, 'a')", "TGameCamera.SetCameraParams: не поддерживается"},
      {"engine_SetCameraCommand(1,2,3,4,5,6,7,8,9,10,11,12)", "TGameCamera.SetCameraCommand : не поддерживается"},
      {"engine_SetCameraLUAOperateMode(1)", "TGameCamera.SetCameraLUAOperateMode : не поддерживается"},
      {"engine_DelObj('obj.a')", "engine_DelObj ne rabotaet"},
  };
  for (const Case& c : cases) {
    sink_.boxes.clear();
    sink_.events.clear();
    EXPECT_EQ(Eval("select('#', " + std::string(c.call) + ")"), "0") << c.call;
    ASSERT_EQ(sink_.boxes.size(), 1u) << c.call;
    EXPECT_EQ(sink_.boxes[0].text, W1251(c.message)) << c.call;
    EXPECT_TRUE(Halted()) << c.call;
  }
  // The camera's retired parameters global echoes its call to the log first.
  EXPECT_TRUE(LogMentions("Camera command: 1, a, "));
}

TEST_F(ScriptApiTest, GlobalsNotBuiltYetSayWhoTheyAreAndTheGameGoesOn) {
  for (const char* name : {"get_hex", "setfast_text", "engine_IsHelper", "engine_PhRange"}) {
    sink_.boxes.clear();
    sink_.events.clear();
    LuaMachine->RunCommand(std::string(name) + "('x', 1)");
    EXPECT_EQ(LastBox(), std::string(name) + ": not available yet");
    EXPECT_FALSE(Halted()) << name;
  }
}

TEST_F(ScriptApiTest, IniParametersAreIntegersOfTheIniVariables) {
  const TVarValue saved = VarsIni().Get("maxstars");
  LuaMachine->RunCommand("engine_SetIniParam('maxstars', 12.6)");
  EXPECT_EQ(VarsIni().Get("maxstars").ToText(), "13");
  EXPECT_EQ(Eval("engine_GetIniParam('maxstars') + 1"), "14");
  EXPECT_TRUE(sink_.boxes.empty());
  LuaMachine->RunCommand("engine_SetIniParam('maxstars', 'lots')");
  EXPECT_EQ(LastBox(), "function engine_SetIniParam");
  EXPECT_EQ(VarsIni().Get("maxstars").ToText(), "13");
  sink_.boxes.clear();
  LuaMachine->RunCommand("engine_GetIniParam('no such variable')");
  EXPECT_EQ(LastBox(), "function engine_GetIniParam");
  VarsIni().Put("maxstars", saved);
}

}  // namespace
