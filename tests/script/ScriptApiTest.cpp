// The calling conventions every engine_ global follows, the table of globals, and the
// retired and no-effect globals.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cctype>
#include <deque>
#include <iterator>
#include <set>
#include <string>
#include <vector>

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
  // The arguments and the one past the last are read before a result is pushed. Afterwards index n
  // + 1 would name the first result and no longer an absent argument. At most eight texts are
  // kept, the size of the array.
  for (int i = 0; i < n && i < 8; ++i) texts[i] = ArgText(L, i + 1);
  // Reading past the last argument gives empty text as well.
  std::string past = ArgText(L, n + 1);
  for (int i = 0; i < n && i < 8; ++i) lua_pushlstring(L, texts[i].data(), texts[i].size());
  lua_pushlstring(L, past.data(), past.size());
  // Lua hands over this many values from the top of the stack: the texts plus the one for the
  // absent argument. probe_Args(7) thus returns "7" and "", and select(2, ...) reads the second.
  return (n < 8 ? n : 8) + 1;
}

// A probe global that resolves its first argument as a game object, under the guard.
int ProbeObject(lua_State* L) {
  // Lives outside the guard, so that a failure inside still leaves a text to push: the caller then
  // gets an empty name beside the report.
  std::string name;
  // The tests count on GuardedGlobal turning a failed conversion into the report "probe_Object
  // fault" and letting the code after it run.
  GuardedGlobal("probe_Object fault", "mhl", [&] {
    TBaseGameObject* obj = TextToGameObject(ArgText(L, 1));
    (void)TextToInt(ArgText(L, 2));
    // Assigned after both conversions, so a bad second argument leaves the name empty even though
    // the object was found.
    name = obj->Name();
  });
  return PushText(L, name);
}

// Stands for the globals that ask for a minimum: probe_MinCount(1) is reported with
// "NumElements<2", while three arguments pass. It pushes nothing and so returns nothing to Lua.
int ProbeMinCount(lua_State* L) {
  CheckMinArgCount(L, "probe_MinCount", 2);
  return 0;
}

// Adds three probe globals to the fixture's Lua state, so that the reading of arguments, the guard
// and the count checks can be tested apart from what a real global does. Tests run a call with
// Eval or RunCommand and then look into sink_ for its reports and for the stop of the program.
// AllNamesTest builds on this class.
class ScriptApiTest : public LuaTest {
 protected:
  void SetUp() override {
    LuaTest::SetUp();
    RegisterLuaFunction(L, "probe_Args", ProbeArgs);
    RegisterLuaFunction(L, "probe_Object", ProbeObject);
    RegisterLuaFunction(L, "probe_MinCount", ProbeMinCount);
  }
  // Gives the first value of a Lua expression as text: probe_Args(12345) returns two values, and
  // the tests compare the first. Counts are therefore compared as texts such as "0".
  std::string Eval(const std::string& expr) { return script_GetVar(expr); }
  std::string LastBox() { return sink_.boxes.empty() ? std::string("(none)") : sink_.boxes.back().text; }
  // Looks through the whole event list, so the list has to be cleared before the call in question;
  // otherwise the stop of an earlier call answers for it.
  bool Halted() {
    for (const auto& e : sink_.events)
      if (e == "shutdown") return true;
    return false;
  }

  // Reports collect in boxes and happenings such as "shutdown" in events. Both keep growing until
  // a test clears them.
  RecordingSink sink_;
};

TEST_F(ScriptApiTest, TableHoldsTheHundredAndFiftyNamesOnceAndEachIsAFunction) {
  size_t count = 0;
  const TEngineFunction* table = EngineFunctionTable(count);
  std::set<std::string> names;
  for (size_t i = 0; i < count; ++i) {
    // insert tells through its second value whether the name was new, which is how a duplicate row
    // is caught and named.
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
  // Numbers take Lua's text form with 14 significant digits, so 1/3 ends after the fourteenth 3
  // and a whole number has no fraction. nil, a boolean and a table read as empty text rather than
  // as a word, and spaces are kept.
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
  // The same identity in both spellings. The decimal one may be written into Lua bare, as a
  // number, while the "$" form needs quotes because it is no Lua number.
  const std::string dec = ObjIdText(obj);
  const std::string hex = "$" + ObjToHex(obj);
  EXPECT_EQ(Eval("probe_Object(" + dec + ", 1)"), "probe");
  EXPECT_EQ(Eval("probe_Object('" + hex + "', 1)"), "probe");
  EXPECT_TRUE(sink_.boxes.empty());

  // Four ways to name no object: a word, empty text, a number that belongs to none and nil. The
  // result is empty because the probe fails before it sets its name.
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
  // The root made at the start is global; taking it down leaves later tests without an object
  // tree, as the bare-machine cases below expect.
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
  // select('#', ...) counts the values a call returns, nils included, so a global that returns nil
  // is told from one that returns nothing.
  for (const Case& c : cases) EXPECT_EQ(Eval("select('#', " + std::string(c.call) + ")"), c.count) << c.call;
  EXPECT_EQ(Eval("engine_RegistryTexture('t.dds')"), "0");
  EXPECT_EQ(Eval("engine_Serv('DIRECTIVE', 'ISEXIST')"), "0");
  // The extra brackets cut the call to exactly one value, so a global without results gives nil.
  // Without them tostring would get no argument and raise a Lua error.
  EXPECT_EQ(Eval("tostring((engine_ChangeInterface()))"), "nil");
  EXPECT_TRUE(sink_.boxes.empty());
  // GAME SPEEDUP above can change TimeFactor, a global that outlives the test; 1 puts it back.
  TimeFactor = 1;
}

TEST_F(ScriptApiTest, CountChecksWordTheirMessages) {
  // Three kinds of refusal: a wrong exact count, too few for a minimum, and a right count with a
  // bad value, as in the last row, where 'x' stands in a place for a number. engine_SetStatus
  // words its own messages and names the count it got.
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
    // Both lists are cleared, since LastBox and Halted would otherwise answer with the case
    // before.
    sink_.boxes.clear();
    sink_.events.clear();
    LuaMachine->RunCommand(c.call);
    EXPECT_EQ(LastBox(), c.message) << c.call;
    EXPECT_TRUE(Halted()) << c.call;
  }
  // Passing checks report nothing.
  sink_.boxes.clear();
  // Three arguments satisfy a minimum of two, and '$10' passes as a number in engine_SetStatus, as
  // does a negative one.
  LuaMachine->RunCommand("probe_MinCount(1, 2, 3) engine_SetStatus('a', 1, '$10', -3, 4)");
  // One empty argument meets the exact count and draws no report, whereas the value 1 gets the
  // report of the retired globals below.
  LuaMachine->RunCommand("engine_SetCameraLUAOperateMode('')");
  EXPECT_TRUE(sink_.boxes.empty()) << LastBox();
}

TEST_F(ScriptApiTest, EveryRetiredGlobalStopsTheProgramWithItsMessage) {
  // Where a global checks its count first, the row gives the full count: engine_SetCameraCommand
  // needs its twelve arguments, or the report would be about NumElements and not about the
  // retirement.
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
    // The table is UTF-8 and the report is in the engine's code page, so the expected text is
    // converted before it is compared.
    EXPECT_EQ(sink_.boxes[0].text, W1251(c.message)) << c.call;
    EXPECT_TRUE(Halted()) << c.call;
  }
  // The camera's retired parameters global echoes its call to the log first.
  EXPECT_TRUE(LogMentions("Camera command: 1, a, "));
}

// Names whose implementation comes from work not merged into this tree yet: until it is,
// each must still answer with the placeholder report. Empty this list as that work lands;
// the rows below already hold what each then answers.
const std::set<std::string> kBuiltElsewhere = {};

// What a call does to the program: no "shutdown" event, such an event, or either of the two, in
// which case it is not checked.
enum Halt { kGoesOn, kStops, kEither };

// What a call answers on a bare Lua machine (no world, no interface, no player). A
// message "" means no report; one beginning with "~" is a report containing the rest.
// Results -1: any count.
struct TCallOutcome {
  int results;
  Halt halt;
  const char* message;  // UTF-8; reported in the engine's code page
};

// One row holds up to two calls. results, halt and message describe the call without arguments;
// exact and tooMany describe a second one with one argument more than the exact count. For
// engine_GetTime, whose count is 0, the first call succeeds and the second is refused.
// engine_SetStatus names the count it got, so its two messages say 0 and 6.
struct TGlobalCase {
  const char* name;
  int results;
  Halt halt;
  const char* message;
  // A global that demands an exact count: the count, and its report when called with one
  // argument more. -1 for the others.
  int exact;
  // Null where exact is -1, since the second call is then not made.
  const char* tooMany;
};

// Called with no arguments, every name of the table in its order.
constexpr TGlobalCase kGlobalCases[] = {
    {"engine_CreateScene", 0, kStops, "engine_CreateScene: no longer supported", -1, nullptr},
    {"engine_GetHelpersList", 0, kStops, "engine_GetHelpersList: no longer supported", -1, nullptr},
    {"engine_InitPlayerShip", 0, kStops, "engine_InitPlayerShip", -1, nullptr},
    {"engine_StopNavigation", 0, kStops, " engine_StopNavigation не хера не работает... ", -1, nullptr},
    {"engine_UpdateShipPositionOnMap", 0, kStops, " engine_UpdateShipPositionOnMap отключена - за неуплату...", -1, nullptr},
    {"engine_RecalcPosition", 0, kStops, "engine_RecalcPosition - отключена за неуплату !!!", -1, nullptr},
    {"engine_SetSelectable", 0, kStops, "engine_SetSelectable", -1, nullptr},
    {"engine_SetRelation", 0, kStops, "engine_SetRelation fault", -1, nullptr},
    {"engine_GetScope", 0, kStops, " GetScope not supported !", -1, nullptr},
    {"engine_Add3DSrc", 0, kStops, "engine_Add3DSrc", -1, nullptr},
    {"engine_Del3DSrc", 0, kStops, "engine_Del3DSrc", -1, nullptr},
    {"engine_Play3DSrc", 0, kStops, "engine_Play3DSrc fault", -1, nullptr},
    {"engine_Stop3DSrc", 0, kStops, "engine_Stop3DSrc fault", -1, nullptr},
    {"engine_PrintPredicates", 0, kStops, "function engine_PrintPredicates not supported", -1, nullptr},
    {"engine_Print", 0, kGoesOn, "", -1, nullptr},
    {"engine_PrintC", 0, kGoesOn, "", -1, nullptr},
    {"engine_PrintPhysis", 0, kGoesOn, "", -1, nullptr},
    {"engine_ChangeInterface", 0, kGoesOn, "", -1, nullptr},
    {"engine_RegistryTexture", 1, kGoesOn, "", -1, nullptr},
    {"engine_SetStatus", 0, kStops, "engine_SetStatus fault - wrong param count: 0. ( 5 need )", 5, "engine_SetStatus fault - wrong param count: 6. ( 5 need )"},
    {"engine_Include", 0, kGoesOn, "", -1, nullptr},
    {"engine_IncludeDir", 0, kGoesOn, "", -1, nullptr},
    {"engine_IncludeTree", 0, kGoesOn, "", -1, nullptr},
    {"engine_GetSPTS", 1, kGoesOn, "", -1, nullptr},
    {"engine_DoString", 0, kGoesOn, "", -1, nullptr},
    {"engine_CopySaveDir", 0, kGoesOn, "engine_CopySaveDir: \"\" is no saved-game identifier; nothing changed", -1, nullptr},
    {"engine_DeleteSaveDir", 0, kGoesOn, "engine_DeleteSaveDir: \"\" is no saved-game identifier; nothing changed", -1, nullptr},
    {"engine_PrintLog", 0, kGoesOn, "", -1, nullptr},
    {"engine_PrintFastLog", 0, kGoesOn, "", -1, nullptr},
    {"engine_GetTickCount", 1, kGoesOn, "", -1, nullptr},
    {"engine_Error", 0, kStops, "Script ERROR: ", -1, nullptr},
    {"engine_Desktop", 0, kStops, "engine_Desktop fault. fucking lua...", -1, nullptr},
    {"set", 0, kStops, "engine_Desktop fault. fucking lua...", -1, nullptr},
    {"run", 0, kStops, "engine_Desktop fault. fucking lua...", -1, nullptr},
    {"get_hex", 0, kStops, "fucking engine_InterfaceGetHex fault...", -1, nullptr},
    {"get_visible", 0, kStops, "fucking engine_InterfaceGetVisible fault...", -1, nullptr},
    {"setfast_visible", 0, kGoesOn, "~setfast_visible", -1, nullptr},
    {"setfast_text", 0, kGoesOn, "~setfast_text", -1, nullptr},
    {"getfast_text", 0, kGoesOn, "~getfast_text", -1, nullptr},
    {"getfast_visible", 0, kGoesOn, "~getfast_visible", -1, nullptr},
    {"FirstTimeInit", 0, kGoesOn, "", -1, nullptr},
    {"engine_LoadDialog", 0, kGoesOn, "engine_LoadDialog fault - low params", -1, nullptr},
    {"engine_GetDialog", 0, kGoesOn, "engine_GetDialog fault - wrong param: ", -1, nullptr},
    {"engine_RegistryModel", 0, kGoesOn, "", -1, nullptr},
    {"engine_BitMapList", 0, kStops, "engine_BitMapList fault - parameters not found", -1, nullptr},
    {"engine_UpdatePlayerShip", 0, kStops, "engine_UpdatePlayerShip fault", -1, nullptr},
    {"engine_UpdateSelectedShip", 0, kStops, "engine_UpdateSelectedShip fault", -1, nullptr},
    {"engine_SetCursorObj", 0, kStops, "engine_SetCursorObj fault", -1, nullptr},
    {"engine_CameraOnObj", 0, kStops, "engine_CameraOnObj exeption error", -1, nullptr},
    {"engine_GetObjSpeed", 0, kEither, "~engine_GetObjSpeed", -1, nullptr},
    {"engine_EnableRender", 0, kGoesOn, "", -1, nullptr},
    {"engine_Tesk1", 0, kGoesOn, "", -1, nullptr},
    {"engine_Tesk2", 0, kGoesOn, "", -1, nullptr},
    {"engine_ReloadFx", 0, kGoesOn, "", -1, nullptr},
    {"engine_AttackActuality", -1, kStops, "tesks2i: _str=\"\": ", -1, nullptr},
    {"engine_Sound", 0, kGoesOn, "", -1, nullptr},
    {"engine_PlaySound", 0, kGoesOn, "", -1, nullptr},
    {"engine_SoundLength", 1, kStops, "function SoundDuration fault. File not found - ", -1, nullptr},
    {"engine_LoadSound", 0, kGoesOn, "", -1, nullptr},
    {"engine_UnloadSound", 0, kGoesOn, "", -1, nullptr},
    {"engine_UnloadAllSounds", 0, kGoesOn, "", -1, nullptr},
    {"engine_StopSound", 0, kGoesOn, "", -1, nullptr},
    {"engine_SetSoundPan", 0, kGoesOn, "", -1, nullptr},
    {"engine_CreateVEffect", 0, kStops, "engine_CreateVEffect: no more supported", -1, nullptr},
    {"engine_ModifyVEffect", 0, kStops, "Exception tesks2i: _str=$: engine_ModifyVEffect: read first parameter: ", -1, nullptr},
    {"engine_SetCameraParams", 0, kStops, "TGameCamera.SetCameraParams: не поддерживается", -1, nullptr},
    {"engine_PreCacheCM", 0, kStops, "~CMTreeClass.LoadFromFile: File not found: ", -1, nullptr},
    {"engine_IsHelper", 0, kStops, "engine_IsHelper: not env.GetPlanetSystem(psys), psys: 00000000", -1, nullptr},
    {"engine_onObjForsage", 0, kStops, "engine_onObjForsage() : не верное число параметров", 2, "engine_onObjForsage() : не верное число параметров"},
    {"engine_offObjForsage", 0, kStops, "engine_offObjForsage() : не верное число параметров", 1, "engine_offObjForsage() : не верное число параметров"},
    {"engine_AddSlot", 0, kStops, "engine_AddSlot: NO MORE SUPPORTED", -1, nullptr},
    {"engine_AddTurretToSlot", 0, kStops, "engine_AddTurretToSlot: NO MORE SUPPORTED", -1, nullptr},
    {"engine_AddGunToSlot", 0, kStops, "engine_AddGunToSlot: NO MORE SUPPORTED", -1, nullptr},
    {"engine_SetTurretParams", 0, kStops, "engine_SetTurretParams: NumElements<>7", 7, "engine_SetTurretParams: NumElements<>7"},
    {"engine_SetCameraCommand", 0, kStops, "engine_SetCameraCommand: NumElements<>12", 12, "engine_SetCameraCommand: NumElements<>12"},
    {"engine_SetCameraLUAOperateMode", 0, kStops, "engine_SetCameraLUAOperateMode: NumElements<>1", 1, "engine_SetCameraLUAOperateMode: NumElements<>1"},
    {"engine_SetCameraAlign", 0, kStops, "engine_SetCameraAlign: NumElements<>4", 4, "engine_SetCameraAlign: NumElements<>4"},
    {"engine_SetCameraZoom", 0, kStops, "engine_SetCameraZOOM: NumElements<>1", 1, "engine_SetCameraZOOM: NumElements<>1"},
    {"engine_CameraSetFreeLookMode", 0, kGoesOn, "", 0, "engine_CameraSetFreeLookMode: NumElements<>0"},
    {"engine_CameraResetFreeLookMode", 0, kGoesOn, "", 0, "engine_CameraResetFreeLookMode: NumElements<>0"},
    {"engine_CameraSetFreeLookModeVelocity", 0, kStops, "engine_CameraSetFreeLookModeVelocity: NumElements<>3", 3, "engine_CameraSetFreeLookModeVelocity: NumElements<>3"},
    {"engine_CameraSetFreeLookModeRotVelocity", 0, kStops, "engine_CameraSetFreeLookModeRotVelocity: NumElements<>1", 1, "engine_CameraSetFreeLookModeRotVelocity: NumElements<>1"},
    {"engine_CameraSetPos", 0, kStops, "engine_CameraSetPos: NumElements<>3", 3, "engine_CameraSetPos: NumElements<>3"},
    {"engine_CameraGetPos", 3, kGoesOn, "", -1, nullptr},
    {"engine_CameraSetOri", 0, kStops, "engine_CameraSetPos: NumElements<>3", 3, "engine_CameraSetPos: NumElements<>3"},
    {"engine_CameraGetOri", 3, kGoesOn, "", -1, nullptr},
    {"engine_CameraSetFOV", 0, kStops, "engine_CameraSetFOV: NumElements<>1", 1, "engine_CameraSetFOV: NumElements<>1"},
    {"engine_CameraSetHelperFromName", 0, kStops, "engine_CameraSetHelperFromName: NumElements<>1", 1, "engine_CameraSetHelperFromName: NumElements<>1"},
    {"engine_clearCache", 0, kGoesOn, "", -1, nullptr},
    {"engine_AddMeshToCache", 0, kStops, "engine_AddMeshToCache(): , object class is missing", -1, nullptr},
    {"engine_PhRange", 1, kGoesOn, "", -1, nullptr},
    {"engine_PhDotRange", 0, kStops, "FindGameObject: the object tree does not exist ()", -1, nullptr},
    {"engine_PhDotRangeHex", 0, kStops, "engine_PhDotRangeHex: n <> 2", 2, "engine_PhDotRangeHex: n <> 2"},
    {"engine_PhCommand", 0, kStops, "engine_PhCommand: id=\"\"", -1, nullptr},
    {"engine_PhSetObjParam", 0, kGoesOn, "", -1, nullptr},
    {"engine_PhGunGetting", 1, kGoesOn, "", -1, nullptr},
    {"engine_GetStringPhParams", 0, kStops, "engine_GetStringPhParams: Env.GetPlanetSystem(psys)=false", -1, nullptr},
    {"engine_Serv", 0, kStops, "engine_Serv fault - incorrect service; Service: , Command: , ParamCount= 0", -1, nullptr},
    {"engine_AddVar", 0, kStops, "engine_AddVar error: AV", -1, nullptr},
    {"engine_AddCashedVar", 0, kStops, "engine_AddCashedVar error: AV", -1, nullptr},
    {"engine_SpawnVar", 0, kStops, "FindGameObject: the object tree does not exist ()", -1, nullptr},
    {"engine_DelVar", 0, kStops, "FindGameObject: the object tree does not exist ()", -1, nullptr},
    {"engine_IsVar", 1, kGoesOn, "", -1, nullptr},
    {"engine_SetVar", 0, kStops, "engine_SetVar error: lua_gettop(L)<>2", 2, "engine_SetVar error: lua_gettop(L)<>2"},
    {"engine_GetVar", 1, kStops, "engine_GetVar error: элемента  не существует", -1, nullptr},
    {"engine_GetHex", 1, kStops, "FindGameObject: the object tree does not exist ()", -1, nullptr},
    {"engine_GetPath", 1, kStops, "engine_GetPath error:: identifier \"\" names no live TBaseGameObject", -1, nullptr},
    {"engine_GetId", 1, kStops, "engine_GetId error:: identifier \"\" names no live TBaseGameObject", -1, nullptr},
    {"engine_GetTable", 1, kStops, "FindGameObject: the object tree does not exist ()", -1, nullptr},
    {"engine_Execute", 0, kStops, "engine_Execute error: элемента  не существует", -1, nullptr},
    {"engine_SetParent", 0, kStops, "FindGameObject: the object tree does not exist ()", -1, nullptr},
    {"engine_UpdateToScript", 0, kStops, "FindGameObject: the object tree does not exist ()", -1, nullptr},
    {"engine_UpdateToEngine", 0, kStops, "FindGameObject: the object tree does not exist ()", -1, nullptr},
    {"engine_SaveToFile", 0, kStops, "FindGameObject: the object tree does not exist ()", -1, nullptr},
    {"engine_LoadFromFile", 0, kStops, "FindGameObject: the object tree does not exist ()", -1, nullptr},
    {"engine_ChangeObjMesh", 0, kStops, "engine_ChangeObjMesh fault...", -1, nullptr},
    {"engine_DelObj", 0, kStops, "engine_DelObj ne rabotaet", -1, nullptr},
    {"engine_AddEnvObj", 0, kStops, "engine_AddEnvObj: not env.GetPlanetSystem(psys), psys: 0", -1, nullptr},
    {"engine_DeleteEnvObj", 0, kGoesOn, "", -1, nullptr},
    {"engine_CreatePlanetSystem", 1, kStops, "~CMTreeClass.LoadFromFile: File not found: ", -1, nullptr},
    {"engine_LoadLocation", 1, kStops, "~CMTreeClass.LoadFromFile: File not found: ", -1, nullptr},
    {"engine_GetUniversalHelperHex", 0, kStops, "engine_GetUniversalHelperHex: not psys.GetUHelper(\"\",uhelper)", -1, nullptr},
    {"engine_AddEncounterHelper", 0, kStops, "engine_AddEncounterHelper: wrong parameter: \"\"; index: 0", -1, nullptr},
    {"engine_DelGlobalHelper", 0, kStops, "engine_DelGlobalHelper: uh: identifier \"\" names no live TBaseRenderUnit", -1, nullptr},
    {"engine_GetHelperRange", 0, kStops, "engine_GetHelperRange: (str[0]=\"\")or(str[1]=\"\"), , ", -1, nullptr},
    {"engine_AssignLocationToUHelper", 0, kStops, "engine_AssignLocationToUHelper: NumElements<1", -1, nullptr},
    {"engine_AssignLocationToBru", 0, kStops, "engine_AssignLocationToUHelper: NumElements<1", -1, nullptr},
    {"engine_GetObjRadius", 0, kStops, "engine_GetObjRadius: str[0]: identifier \"\" names no live TBaseRenderUnit", -1, nullptr},
    {"engine_GetLocationsBSphereList", 1, kGoesOn, "", -1, nullptr},
    {"engine_GetPlanetSystemHelpersList", 1, kGoesOn, "", -1, nullptr},
    {"engine_GetLocationHelpersList", 0, kStops, "engine_GetLocationHelpersList: NumElements<1", -1, nullptr},
    {"engine_ReloadTexture", 0, kGoesOn, "", -1, nullptr},
    {"engine_ReloadEnvironment", 0, kStops, "~CMTreeClass.LoadFromFile: File not found: ", -1, nullptr},
    {"engine_Dump", 0, kGoesOn, "", -1, nullptr},
    {"engine_GetLineWidth", 0, kStops, "engine_GetLineWidth: NumElements<>2", 2, "engine_GetLineWidth: NumElements<>2"},
    {"engine_GetDirContent", 0, kStops, "engine_GetDirContent: NumElements<>1", 1, "engine_GetDirContent: NumElements<>1"},
    {"engine_CreateDir", 0, kStops, "engine_CreateDir: NumElements<>1", 1, "engine_CreateDir: NumElements<>1"},
    {"engine_RemoveDir", 0, kStops, "engine_RemoveDir: NumElements<>1", 1, "engine_RemoveDir: NumElements<>1"},
    {"engine_GetIniParam", 1, kStops, "engine_GetIniParam: NumElements<>1", 1, "engine_GetIniParam: NumElements<>1"},
    {"engine_SetIniParam", 0, kStops, "engine_SetIniParam: NumElements<>2", 2, "engine_SetIniParam: NumElements<>2"},
    {"engine_GetFov", 0, kStops, "function engine_GetFov", 0, "engine_GetFov: NumElements<>0"},
    {"engine_SetFov", 0, kStops, "engine_SetFov: NumElements<>1", 1, "engine_SetFov: NumElements<>1"},
    {"engine_GetGeneralVolume", 1, kGoesOn, "", 0, "engine_GetGeneralVolume: NumElements<>0"},
    {"engine_SetGeneralVolume", 0, kStops, "engine_SetGeneralVolume: NumElements<>1", 1, "engine_SetGeneralVolume: NumElements<>1"},
    {"engine_AnsiStr2HexString", 0, kStops, "engine_AnsiStr2HexString: NumElements<>1", 1, "engine_AnsiStr2HexString: NumElements<>1"},
    {"engine_HexStr2AnsiString", 0, kStops, "engine_HexStr2AnsiString: NumElements<>1", 1, "engine_HexStr2AnsiString: NumElements<>1"},
    {"engine_UpperCase", 0, kStops, "engine_UpperCase: NumElements<>1", 1, "engine_UpperCase: NumElements<>1"},
    {"engine_GetTime", 1, kGoesOn, "", 0, "engine_GetTime: NumElements<>0"},
    {"engine_ParseRefFile", 0, kGoesOn, "", -1, nullptr},
    {"engine_ParseRefFiles", 0, kGoesOn, "", -1, nullptr},
    {"engine_WriteTextFile", 1, kGoesOn, "engine_WriteTextFile: \"\" is outside the data, logs and settings folders; not written", -1, nullptr},
};

// Calls the globals and the engine_Serv commands in bulk and holds them against tables. CallGlobal
// and CallServ clear sink_, make the call in protected mode and return an Observed; Expect
// compares that and the reports in sink_ with the expected outcome. The reports are not part of
// Observed, so Expect has to run before the next call clears them.
class AllNamesTest : public ScriptApiTest {
 protected:
  struct Observed {
    int results = 0;
    bool luaError = false;
    std::string error;
    int stackAfter = 0;
  };
  // Runs `name(args)` in protected mode and counts what it left on the stack.
  Observed CallGlobal(const std::string& name, int emptyArgs) {
    sink_.boxes.clear();
    sink_.events.clear();
    Observed o;
    // The height before the function is pushed. lua_pcall removes the function and its arguments,
    // so what stands above this mark afterwards is the results, or one error value.
    const int top = lua_gettop(L);
    lua_getglobal(L, name.c_str());
    // Empty texts are enough for the calls with one argument too many, which are refused by number
    // before the values matter.
    for (int i = 0; i < emptyArgs; ++i) lua_pushliteral(L, "");
    // LUA_MULTRET keeps each returned value; a fixed number would cut or pad the results and hide
    // a wrong count.
    if (lua_pcall(L, emptyArgs, LUA_MULTRET, 0) != 0) {
      o.luaError = true;
      // lua_tostring gives null for an error value that is neither string nor number, and a
      // std::string must not be made from null. The text is copied before the stack is reset.
      o.error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
    }
    o.results = lua_gettop(L) - top;
    lua_settop(L, top);
    // Read after the stack was set back to its height before the call, so the 0 demanded by Expect
    // also means that the call began on an empty stack.
    o.stackAfter = lua_gettop(L);
    return o;
  }
  // Like CallGlobal, with service and command as the two arguments; engine_Serv counts them both,
  // hence ParamCount= 2 in the expected faults.
  Observed CallServ(const std::string& service, const std::string& command) {
    sink_.boxes.clear();
    sink_.events.clear();
    Observed o;
    const int top = lua_gettop(L);
    lua_getglobal(L, "engine_Serv");
    lua_pushlstring(L, service.data(), service.size());
    lua_pushlstring(L, command.data(), command.size());
    if (lua_pcall(L, 2, LUA_MULTRET, 0) != 0) {
      o.luaError = true;
      o.error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
    }
    o.results = lua_gettop(L) - top;
    lua_settop(L, top);
    o.stackAfter = lua_gettop(L);
    return o;
  }
  // The outcome against the expectation, with what was seen for the failure text.
  void Expect(const Observed& o, const TCallOutcome& want, const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(o.luaError) << o.error;
    EXPECT_EQ(o.stackAfter, 0);
    // -1 leaves the number of results open, as for engine_AttackActuality and the calls with too
    // many arguments.
    if (want.results >= 0) {
      EXPECT_EQ(o.results, want.results);
    }
    if (want.halt != kEither) {
      EXPECT_EQ(Halted(), want.halt == kStops);
    }
    // The conversion leaves ASCII as it is, so the tests for an empty message and for a leading
    // "~" work on the converted text.
    const std::string message = W1251(want.message);
    if (message.empty()) {
      // The streamed text is evaluated only when the check fails, and then the list has at least
      // one entry.
      EXPECT_TRUE(sink_.boxes.empty()) << sink_.boxes[0].text;
    } else if (message[0] == '~') {
      bool found = false;
      // The "~" itself is cut off. A match in a later report counts too, unlike the exact
      // comparison, which reads the first.
      for (const auto& b : sink_.boxes) found = found || b.text.find(message.substr(1)) != std::string::npos;
      EXPECT_TRUE(found) << "no report containing \"" << message.substr(1) << "\"; first: " << LastBox();
    } else {
      // Fatal, since the next line indexes the list. In a helper this ends the helper only, and
      // the test goes on with its next case.
      ASSERT_FALSE(sink_.boxes.empty());
      EXPECT_EQ(sink_.boxes[0].text, message);
    }
  }
  // Until its work lands, a name answers only with the placeholder report.
  void ExpectPlaceholder(const Observed& o, const std::string& report, const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(o.luaError) << o.error;
    EXPECT_EQ(o.stackAfter, 0);
    EXPECT_EQ(o.results, 0);
    EXPECT_FALSE(Halted());
    ASSERT_EQ(sink_.boxes.size(), 1u);
    EXPECT_EQ(sink_.boxes[0].text, report);
  }
};

TEST_F(AllNamesTest, EveryNameAnswersNoArgumentsAndOneTooManyAsSpecifiedWithoutLuaErrorsOrStackLeftovers) {
  size_t count = 0;
  const TEngineFunction* table = EngineFunctionTable(count);
  // Table and cases are walked by one index, so different lengths must end the test before the
  // loop reads past the shorter one.
  ASSERT_EQ(std::size(kGlobalCases), count);
  for (size_t i = 0; i < count; ++i) {
    const TGlobalCase& c = kGlobalCases[i];
    // Fatal, because after one missing or moved row the following names would be held against the
    // wrong expectations.
    ASSERT_STREQ(c.name, table[i].name) << "the cases follow the table's order";
    lua_getglobal(L, c.name);
    // Checked before the call: calling a nil global would show up as a Lua error instead of naming
    // what is absent.
    ASSERT_TRUE(lua_isfunction(L, -1)) << c.name;
    lua_pop(L, 1);
    const Observed none = CallGlobal(c.name, 0);
    if (kBuiltElsewhere.count(c.name)) {
      ExpectPlaceholder(none, std::string(c.name) + ": not available yet", c.name);
      continue;
    }
    Expect(none, {c.results, c.halt, c.message}, std::string(c.name) + "()");
    // The row "~setfast_visible" would also accept "setfast_visible: not available yet", so the
    // placeholder text is ruled out on its own.
    for (const auto& b : sink_.boxes)
      EXPECT_EQ(b.text.find("not available yet"), std::string::npos) << c.name << " is a placeholder";
    if (c.exact < 0) continue;
    // One more than allowed: engine_SetTurretParams wants 7 and gets 8, engine_GetTime wants 0 and
    // gets 1.
    const Observed more = CallGlobal(c.name, c.exact + 1);
    // The number of results is left open here, but the program must stop and the report must be
    // the row's second message.
    Expect(more, {-1, kStops, c.tooMany}, std::string(c.name) + " with " + std::to_string(c.exact + 1) + " arguments");
  }
  TimeFactor = 1;
}

// The counterpart of the table test: that one looks from the table into the state, this one from
// the state into the table, so a global registered beside the table shows up. Names without the
// prefix, such as "set" and "run", are left out of the search.
TEST_F(AllNamesTest, EveryEngineGlobalOfTheStateIsInTheTable) {
  size_t count = 0;
  const TEngineFunction* table = EngineFunctionTable(count);
  std::set<std::string> names;
  for (size_t i = 0; i < count; ++i) names.insert(table[i].name);
  std::vector<std::string> strays;
  // lua_next takes the previous key from the stack; nil asks for the first pair.
  lua_pushnil(L);
  while (lua_next(L, LUA_GLOBALSINDEX) != 0) {
    // lua_tostring would turn a numeric key into a string in place and upset the next lua_next, so
    // the type is asked first.
    if (lua_type(L, -2) == LUA_TSTRING) {
      const std::string key = lua_tostring(L, -2);
      if (key.rfind("engine_", 0) == 0 && !names.count(key)) strays.push_back(key);
    }
    // Drops the value and leaves the key, which the next lua_next needs. After the last pair
    // lua_next removes the key and pushes nothing, so the stack ends empty.
    lua_pop(L, 1);
  }
  EXPECT_TRUE(strays.empty()) << strays.front();
  EXPECT_EQ(lua_gettop(L), 0);
}

// Every service and command of engine_Serv, with no parameters, on a bare Lua machine.
TEST_F(AllNamesTest, EveryServiceAndCommandAnswersAsSpecified) {
  struct Case {
    const char* service;
    const char* command;
    TCallOutcome outcome;
  };
  // The opening that the faults of engine_Serv share; faultOf adds the service, the command and
  // the count behind the message.
  auto fault = [](const char* message) { return std::string("engine_Serv fault - ") + message; };
  // The fault text of a call with only service and command.
  auto faultOf = [&](const char* message, const char* service, const char* command) {
    return fault(message) + "; Service: " + service + ", Command: " + command + ", ParamCount= 2";
  };
  std::deque<std::string> texts;  // storage of the built messages; growing it moves none
  // TCallOutcome holds a bare pointer, so a built message has to live in texts until it has been
  // compared.
  auto text = [&](const std::string& s) { return texts.emplace_back(s).c_str(); };
  const TCallOutcome quiet{0, kGoesOn, ""};
  // An outcome that stops the program, returns nothing and reports the given message.
  // refused("incorrect method ()", "PHYSICS", "SHIP") expects "engine_Serv fault - incorrect
  // method (); Service: PHYSICS, Command: SHIP, ParamCount= 2".
  auto refused = [&](const char* message, const char* service, const char* command) {
    return TCallOutcome{0, kStops, text(faultOf(message, service, command))};
  };
  // The empty brackets in many messages are the place of the absent parameter. GAME QUIT also
  // stops the program but reports nothing, since it is no refusal. The GET, GETID and ISEXIST rows
  // go on and return one value where the quiet rows return none.
  const Case cases[] = {
      {"PHYSICS", "SHIP", refused("incorrect method ()", "PHYSICS", "SHIP")},
      {"PHYSICS", "COCKPITCAMERA", refused("incorrect method ()", "PHYSICS", "COCKPITCAMERA")},
      {"SHIP", "SPEED", refused("incorrect parameter ()", "SHIP", "SPEED")},
      {"SHIP", "FORCING", refused("incorrect parameter", "SHIP", "FORCING")},
      {"SHIP", "MODE", refused("incorrect param ()", "SHIP", "MODE")},
      {"RADAR", "ADD", quiet},
      {"HELPER", "ADD", refused("incorrect helper type ()", "HELPER", "ADD")},
      {"MAP", "ADD", quiet},
      {"MAP", "DEL", quiet},
      {"MAP", "SET", refused("critical error", "MAP", "SET")},
      {"DEBUG", "SHOW", quiet},
      {"DEBUG", "SHOWSOUNDDATA", quiet},
      {"DEBUG", "HIDESOUNDDATA", quiet},
      {"DEBUG", "REFRESHTITS", quiet},
      {"DEBUG", "DECARMOR", quiet},
      {"DEBUG", "DECSHIELD", quiet},
      {"DEBUG", "DECDURABILITY", quiet},
      {"TARGET", "NEXTENEMY", quiet},
      {"TARGET", "NEXTFRIEND", quiet},
      {"TARGET", "NEARENEMY", quiet},
      {"TARGET", "ATTACKINGENEMY", quiet},
      {"TARGET", "NEARESTENEMY", quiet},
      {"TARGET", "CENTRALENEMY", quiet},
      {"TARGET", "CENTRALOBJECT", quiet},
      {"TARGET", "OMEGA", quiet},
      {"TARGET", "SETID", quiet},
      {"TARGET", "GETID", {1, kGoesOn, ""}},
      {"TARGET", "MATCHSPEED", quiet},
      {"TARGET", "MATCHTIME", refused("critical error", "TARGET", "MATCHTIME")},
      {"TIMER", "SET", refused("critical error", "TIMER", "SET")},
      {"TIMER", "STOP", quiet},
      {"TIMER", "GET", {1, kGoesOn, ""}},
      {"MISSIONTIMER", "SET", refused("critical error", "MISSIONTIMER", "SET")},
      {"MISSIONTIMER", "STOP", quiet},
      {"MISSIONTIMER", "GET", {1, kGoesOn, ""}},
      {"GAME", "QUIT", {0, kStops, ""}},
      {"GAME", "SPEEDUP", quiet},
      {"GAME", "SPEEDDOWN", quiet},
      {"GAME", "TIMEWARPON", quiet},
      {"GAME", "TIMEWARPOFF", quiet},
      {"CAMERA", "ROTATE", refused("incorrect subcommand ()", "CAMERA", "ROTATE")},
      {"CAMERA", "MODDINGROTATE", refused("incorrect subcommand ()", "CAMERA", "MODDINGROTATE")},
      {"CURSOR", "INIT", quiet},
      {"CURSOR", "SHOW", quiet},
      {"CURSOR", "HIDE", quiet},
      {"CURSOR", "CHANGE", quiet},
      {"CURSOR", "SETPOS", quiet},
      {"SEQUENCER", "SHOW", quiet},
      {"SEQUENCER", "HIDE", quiet},
      {"MOUSE", "SETSENSPARAM", quiet},
      {"MOUSE", "SETTIMEPARAM", quiet},
      {"DESKTOP", "SETCOLOR", refused("incorrect color index ()", "DESKTOP", "SETCOLOR")},
      {"DESKTOP", "CINEMUX", quiet},
      {"DESKTOP", "STOPVIDEO", quiet},
      {"DESKTOP", "PRINTTREE", refused("incorrect WriteTree Flag ()", "DESKTOP", "PRINTTREE")},
      {"DESKTOP", "MODE", refused("incorrect interface mode ()", "DESKTOP", "MODE")},
      {"GUNENGINE", "UPDATE", quiet},
      {"GUNENGINE", "RESET", quiet},
      {"GUNS", "SELECT", refused("critical error", "GUNS", "SELECT")},
      {"GUNS", "SWITCH", refused("critical error", "GUNS", "SWITCH")},
      {"GUNS", "SHOOTON", quiet},
      {"GUNS", "SHOOTOFF", quiet},
      {"GUNS", "REVOLVE", quiet},
      {"GUNS", "PRESET", refused("critical error", "GUNS", "PRESET")},
      {"ROCKETS", "SWITCH", refused("critical error", "ROCKETS", "SWITCH")},
      {"ROCKETS", "SELECT", refused("critical error", "ROCKETS", "SELECT")},
      {"ROCKETS", "REVOLVE", quiet},
      {"ROCKETS", "LAUNCH", quiet},
      {"USESLOT", "ANYTHING", quiet},
      {"DIRECTIVE", "ISEXIST", {1, kGoesOn, ""}},
      {"INTERFACE", "RESETINDICATORS", quiet},
      {"NOSUCHSERVICE", "SHOW", refused("incorrect service", "NOSUCHSERVICE", "SHOW")},
  };
  std::set<std::string> services;
  for (const Case& c : cases) {
    const std::string what = std::string(c.service) + " " + c.command;
    // Any case reaches the same handler.
    std::string lower = c.command;
    // tolower needs a value that fits an unsigned char, and a plain char may be negative. The
    // expected faults still name the command in upper case, so "ship" must be echoed as SHIP.
    for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    const Observed o = CallServ(c.service, lower);
    if (kBuiltElsewhere.count(c.service)) {
      ExpectPlaceholder(o, fault("not available yet") + "; Service: " + c.service + ", Command: " + c.command +
                               ", ParamCount= 2", what);
    } else {
      Expect(o, c.outcome, what);
    }
    // The set drops the repeats, so a service is tried once below however many rows it has.
    services.insert(c.service);
  }
  // A command no service knows; USESLOT takes any.
  for (const std::string& service : services) {
    // USESLOT takes the command as it comes, and an unknown service is refused for the service, so
    // neither would give the "incorrect command" report expected here.
    if (service == "USESLOT" || service == "NOSUCHSERVICE") continue;
    const Observed o = CallServ(service, "NOSUCHCOMMAND");
    if (kBuiltElsewhere.count(service)) {
      ExpectPlaceholder(o, faultOf("not available yet", service.c_str(), "NOSUCHCOMMAND"), service);
    } else {
      Expect(o, {0, kStops, text(faultOf("incorrect command (NOSUCHCOMMAND)", service.c_str(), "NOSUCHCOMMAND"))},
             service + " NOSUCHCOMMAND");
    }
  }
  // The count fails if the rows of a whole service go missing, which the loops themselves would
  // not notice.
  EXPECT_EQ(services.size(), 22u) << "the 21 services and one unknown";
  // The GAME rows can leave the time factor changed, which is global and would reach the tests
  // that follow.
  TimeFactor = 1;
}

TEST_F(ScriptApiTest, IniParametersAreIntegersOfTheIniVariables) {
  // A copy of the global setting, put back at the end. The checks between are EXPECT, which do not
  // leave the test, so the restoring line is reached even when one fails.
  const TVarValue saved = VarsIni().Get("maxstars");
  // The value becomes an integer by rounding: 12.6 is stored as 13, where cutting off would give
  // 12.
  LuaMachine->RunCommand("engine_SetIniParam('maxstars', 12.6)");
  EXPECT_EQ(VarsIni().Get("maxstars").ToText(), "13");
  // Adding 1 in Lua shows that the result can be used in arithmetic: 13 + 1 gives 14.
  EXPECT_EQ(Eval("engine_GetIniParam('maxstars') + 1"), "14");
  EXPECT_TRUE(sink_.boxes.empty());
  // A text that is no number is reported and changes nothing: the variable keeps its 13.
  LuaMachine->RunCommand("engine_SetIniParam('maxstars', 'lots')");
  EXPECT_EQ(LastBox(), "function engine_SetIniParam");
  EXPECT_EQ(VarsIni().Get("maxstars").ToText(), "13");
  sink_.boxes.clear();
  // An unknown name is reported instead of passing silently as 0 or empty text.
  LuaMachine->RunCommand("engine_GetIniParam('no such variable')");
  EXPECT_EQ(LastBox(), "function engine_GetIniParam");
  VarsIni().Put("maxstars", saved);
}

}  // namespace
