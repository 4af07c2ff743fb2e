// The attack score the AI scripts ask for, computed from the game's own Lua functions,
// and an object's speed as the scripts read it.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

#include "core/EngineObject.h"
#include "core/ObjectIds.h"
#include "game/GameFixture.h"
#include "game/GameObject.h"
#include "physics/BaseAIUnit.h"
#include "scene/BaseRenderUnit.h"

namespace {

// Computes attack scores and object speeds through the engine's Lua globals and checks the results
// together with the message boxes raised on the way. SetUp defines the script functions the score
// draws on over four plain Lua tables, Put fills those tables, and Score makes the call on the raw
// Lua stack. Each test must set L from LuaMachine before it calls Score. Render units made by a
// test go into units_, which TearDown frees after the global objects that refer to them.
class AttackScore : public GameTest {
 protected:
  void SetUp() override {
    // The base fixture has to run first, since the command below needs LuaMachine.
    GameTest::SetUp();
    // The game's functions over plain tables, indexed by the names as given.
    LuaMachine->RunCommand(R"(
      al, fraction, rep, ship = {}, {}, {}, {}
      function getAlParam(name, key) return al[name][key] end
      function getShipFraction(name) return fraction[name] end
      function getShipFractRep(name, f) return rep[name][f] end
      function getRoundShipParamVar(name, param, kind) if kind == "cur" then return ship[name][param] end end
    )");
  }
  // Game objects go before the render units they were given, and the destroy manager then
  // processes what was released while the base fixture is still up.
  void TearDown() override {
    DestroyGlobalObjects();
    for (TBaseRenderUnit* u : units_) u->Free();
    EODestroyManager().Process();
    GameTest::TearDown();
  }

  // Builds two statements in one chunk: the first makes the row only if it is absent, so earlier
  // keys survive, and the second sets the key. The name and key are quoted here, but luaValue is
  // pasted as Lua source, so a string value must arrive already quoted.
  void Put(const char* table, const std::string& name, const char* key, const std::string& luaValue) {
    LuaMachine->RunCommand(std::string(table) + "[" + LuaQuote(name) + "] = " + std::string(table) + "[" +
                           LuaQuote(name) + "] or {} " + table + "[" + LuaQuote(name) + "][" + LuaQuote(key) +
                           "] = " + luaValue);
  }
  // Attacker a against target t; the score as the Lua number it is.
  double Score(const std::string& a, const std::string& t, const std::string& n, int* results = nullptr) {
    // Emptying the stack first makes lua_gettop after the call equal the number of results.
    lua_settop(L, 0);
    lua_getglobal(L, "engine_AttackActuality");
    lua_pushlstring(L, a.data(), a.size());
    lua_pushlstring(L, t.data(), t.size());
    lua_pushstring(L, n.c_str());
    lua_call(L, 3, LUA_MULTRET);
    if (results) *results = lua_gettop(L);
    // With no result at all the score reads -1, which keeps that case apart from a real score of
    // 0.
    const double v = lua_gettop(L) >= 1 ? double(lua_tonumber(L, 1)) : -1.0;
    lua_settop(L, 0);
    return v;
  }
  std::string LastBox() { return sink_.boxes.empty() ? std::string("(none)") : sink_.boxes.back().text; }

  std::vector<TBaseRenderUnit*> units_;
  lua_State* L = nullptr;
};

// Scores are compared exactly with floats widened to double. In the row with n = 1001, 30 - 10
// gives a visibility of 20, 1001 / 500 rounds to 2, and 18 + 140 - 1.001 is rounded to single
// precision; the same sum in double would differ in its last digits and fail.
TEST_F(AttackScore, StepsInSinglePrecision) {
  L = LuaMachine->State();
  struct Case {
    const char* what;
    int loyalty, reputation;
    const char* altObj;
    int sensibility, altSensibility, invisibility;
    const char* n;
    float want;
  } cases[] = {
      {"d + e = -1: considered", 50, 49, "", 30, 0, 10, "1000", 18.0f - (-1.0f) - 1.0f},
      {"d + e = 0: not hostile", 50, 50, "", 30, 0, 10, "1000", 0.0f},
      {"loyalty 10: d = -140", 10, 0, "", 30, 0, 10, "1000", 18.0f + 140.0f - 1.0f},
      {"loyalty 49: d = -101", 49, 0, "", 30, 0, 10, "0", 20.0f + 101.0f},
      {"visibility above 100 counts as 100", 10, 0, "", 500, 0, 10, "0", 100.0f + 140.0f},
      {"cannot be seen", 10, 0, "", 10, 0, 10, "0", 0.0f},
      {"seen through the sensing object", 10, 0, "Eye", 5, 40, 10, "500", 29.0f + 140.0f - 0.5f},
      {"a fraction of n / 500 rounds", 10, 0, "", 30, 0, 10, "1001", 18.0f + 140.0f - 1001.0f / 1000.0f},
      {"n / 500 with a fraction below a half", 10, 0, "", 30, 0, 10, "250.5", 19.0f + 140.0f - 250.5f / 1000.0f},
  };
  // Quotes, brackets, a backslash and a line break would end a Lua string early if a name were
  // pasted into source, so these names also check that they travel as plain values.
  const std::string attacker = "Raider \"7\" ]] \\ ') os.exit(3) --", target = "Hauler\n\"Bee\"";
  for (const Case& c : cases) {
    Put("al", attacker, "loyalty", std::to_string(c.loyalty));
    Put("al", attacker, "altObj", LuaQuote(c.altObj));
    // The fraction table maps a name straight to a string, not to a row of keys, so Put does not
    // fit here.
    LuaMachine->RunCommand("fraction[" + LuaQuote(target) + "] = 'Traders \"T\"'");
    Put("rep", attacker, "Traders \"T\"", std::to_string(c.reputation));
    Put("ship", attacker, "sensibility", std::to_string(c.sensibility));
    // Written in every round, but it matters only where altObj is "Eye": there 40 - 10 - 1 gives
    // the 29 expected, while the unit's own 5 is below the invisibility of 10.
    Put("ship", "Eye", "sensibility", std::to_string(c.altSensibility));
    Put("ship", target, "invisibility", std::to_string(c.invisibility));
    int results = 0;
    EXPECT_EQ(Score(attacker, target, c.n, &results), double(c.want)) << c.what;
    EXPECT_EQ(results, 1) << c.what;
  }
  EXPECT_TRUE(sink_.boxes.empty()) << LastBox();
}

TEST_F(AttackScore, MissingValuesAndABadNumberAreReportedWithTheirContexts) {
  L = LuaMachine->State();
  // No loyalty at all: the empty value of a failed call.
  LuaMachine->RunCommand("al = {}");
  // With al emptied, getAlParam indexes nil and fails, so the loyalty arrives as an empty string.
  EXPECT_EQ(Score("Nobody", "Target", "0"), 0.0);
  ASSERT_FALSE(sink_.boxes.empty());
  EXPECT_EQ(sink_.boxes.front().text, "tesks2i: _str=\"\": ");
  // A hostile attacker with a bad n: both readings of n report, each with its context.
  sink_.boxes.clear();
  Put("al", "A", "loyalty", "10");
  Put("al", "A", "altObj", "''");
  LuaMachine->RunCommand("fraction.T = 'f' rep.A = { f = 0 }");
  Put("ship", "A", "sensibility", "30");
  Put("ship", "T", "invisibility", "10");
  // The visibility 30 - 10 = 20 and the 140 from loyalty 10 remain; both terms made from n count
  // as 0 when it cannot be read.
  EXPECT_EQ(Score("A", "T", "far"), 20.0 + 140.0);
  std::vector<std::string> texts;
  for (const auto& b : sink_.boxes) texts.push_back(b.text);
  // The whole list is compared, so a third report or a changed order fails as well.
  EXPECT_EQ(texts, (std::vector<std::string>{"Exception tesks2f: _str=far: 2354", "Exception tesks2f: _str=far: 4563"}));
  // A value that is no number at all.
  sink_.boxes.clear();
  Put("ship", "A", "sensibility", "'sharp'");
  EXPECT_EQ(Score("A", "T", "0"), 0.0);
  ASSERT_FALSE(sink_.boxes.empty());
  EXPECT_EQ(sink_.boxes.front().text, "Exception tesks2i: _str=sharp: ");
}

TEST_F(AttackScore, ObjectSpeedIsRoundedWithHalvesToEven) {
  L = LuaMachine->State();
  auto* ship = new TGameObject("ship", GameObjectsList);
  auto* unit = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(nullptr);
  units_.push_back(unit);
  ship->SetBRUHex(unit);
  auto* physics = new BaseAIUnitClass();
  // The physics unit and the render unit are linked in both directions, and both links are set
  // before any speed is asked for.
  physics->SetOwnerBRU(unit);
  unit->SetBPU(physics);
  const std::string id = ObjIdText(ship);
  struct Case {
    D3DVECTOR velocity;
    const char* want;
  } cases[] = {{{0, 0, 12.6f}, "13"}, {{0, 0, 12.5f}, "12"}, {{0, 0, 13.5f}, "14"}, {{0, 0, 0}, "0"},
               {{3, 0, -4}, "5"},     {{0, 0.4f, 0}, "0"}};
  for (const Case& c : cases) {
    physics->SetVelocity(c.velocity);
    EXPECT_EQ(script_GetVar("engine_GetObjSpeed(" + id + ")"), c.want);
    // The same identifier written as a dollar sign and eight hex digits must be accepted too, and
    // the speed comes back as text, not as a number.
    EXPECT_EQ(script_GetVar("type(engine_GetObjSpeed('$' .. string.format('%08X', " + id + ")))"), "string");
  }
  EXPECT_TRUE(sink_.boxes.empty()) << LastBox();
  // The physics unit was handed in by the test: it goes with the test, not the unit.
  unit->SetBPU(nullptr);
  physics->Free();

  // Without a physics unit, without a render unit, a deleted object, no identifier:
  // the global's failure, and no result.
  auto* bare = new TGameObject("bare", GameObjectsList);
  auto* bareUnit = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(nullptr);
  units_.push_back(bareUnit);
  bare->SetBRUHex(bareUnit);
  auto* unplaced = new TGameObject("unplaced", GameObjectsList);
  // The identifier is taken while the object exists, so after the deletion below it is well formed
  // but names nothing.
  const std::string gone = ObjIdText(new TGameObject("gone", GameObjectsList));
  LuaMachine->RunCommand("engine_DelVar('obj.gone')");
  for (const std::string& arg : {ObjIdText(bare), ObjIdText(unplaced), gone, std::string("'x'"), std::string()}) {
    sink_.boxes.clear();
    sink_.events.clear();
    // Counting with select tells no result from a nil one: a returned nil would give "1". The
    // empty last argument turns this into a call with no arguments.
    EXPECT_EQ(script_GetVar("select('#', engine_GetObjSpeed(" + arg + "))"), "0") << arg;
    ASSERT_FALSE(sink_.boxes.empty()) << arg;
    EXPECT_EQ(LastBox(), "engine_GetObjSpeed fault") << arg;
  }
}

}  // namespace
