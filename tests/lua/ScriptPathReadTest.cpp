// Reads of plain paths ("t.x", t["y"], t[1]) are answered from C without running a
// chunk; they must read exactly what the evaluation of "a=<expression>" reads, leave the
// same "a", and give way to the chunk wherever a metatable or a non-table could act.
#include <stdexcept>
#include <string>

#include "LuaFixture.h"

namespace {

// What the chunk gives: the expression run as a command, then "a" read as text.
std::string ByChunk(lua_State* L, const std::string& expr) {
  LuaMachine->RunCommand("a=''");
  LuaMachine->RunCommand("a=" + expr);
  lua_getglobal(L, "a");
  const int t = lua_type(L, -1);
  std::string out;
  if (t == LUA_TSTRING || t == LUA_TNUMBER) out = lua_tostring(L, -1);
  lua_pop(L, 1);
  return out;
}

std::string TypeOfA(lua_State* L) {
  lua_getglobal(L, "a");
  std::string out = lua_typename(L, lua_type(L, -1));
  lua_pop(L, 1);
  return out;
}

TEST_F(LuaTest, PlainPathReadsMatchTheChunkAndFallBackWhereMetatablesAct) {
  LuaMachine->RunCommand(
      "materials = { x = { diffuse_map = { name = 'hull.dds', size = 512 } }, [1] = 'one', ['a b'] = 'spaced' } "
      "proxied = setmetatable({}, { __index = function(t, k) return 'via ' .. k end }) "
      "deep = { p = proxied, s = 'text', t = {} } "
      "count = 7 flag = false");
  const char* cases[] = {
      "materials[\"x\"].diffuse_map.name",
      "materials.x.diffuse_map.name",
      "materials['x']['diffuse_map'].size",
      "materials[1]",
      "materials['a b']",
      "materials.y",
      "materials.y.z",        // indexing nil: the chunk's error, logged
      "count",
      "flag",
      "proxied.anything",     // __index runs
      "deep.p.key",
      "deep.s.len",           // a string's metatable
      "deep.t[2]",
      "a",                    // "a" is cleared first
      "true",
      "nil",
      "materials.x.diffuse_map.name .. '!'",
      "materials[\"x\\\"]",   // an escape: the chunk reads it
      "materials[01]",
  };
  for (const char* expr : cases) {
    SCOPED_TRACE(expr);
    const std::string want = ByChunk(L, expr);
    const std::string wantType = TypeOfA(L);
    const int top = lua_gettop(L);
    EXPECT_EQ(script_GetVar(expr), want);
    EXPECT_EQ(TypeOfA(L), wantType) << "the same a";
    EXPECT_EQ(lua_gettop(L), top);
    LuaMachine->RunCommand("b_ = true");
    LuaMachine->RunCommand(std::string("b_ = not not (") + expr + ")");
    lua_getglobal(L, "b_");
    const bool truth = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    // A failed chunk leaves a = '' (true); the command above failed the same way then.
    if (want.empty() && wantType == "string") continue;
    EXPECT_EQ(script_GetBool(expr), truth);
  }
  // The globals reached again through a path: "a" there is the cleared slot.
  LuaMachine->RunCommand("a = 'old' env = _G");
  EXPECT_EQ(script_GetVar("_G.a"), "");
  LuaMachine->RunCommand("a = 'old'");
  EXPECT_EQ(script_GetVar("env.a"), "");
  EXPECT_EQ(TypeOfA(L), "string");
  EXPECT_EQ(script_GetVar("_G.materials.x.diffuse_map.name"), "hull.dds");
  // A global table with a metatable: every read goes through the chunk.
  LuaMachine->RunCommand("setmetatable(_G, { __index = function(t, k) return 'global ' .. k end })");
  EXPECT_EQ(script_GetVar("nosuch"), "global nosuch");
  LuaMachine->RunCommand("setmetatable(_G, nil)");
  EXPECT_EQ(script_GetVar("materials.x.diffuse_map.name"), "hull.dds");
}

// The parsed paths are kept in a bounded set of slots shared by every text: texts that
// meet in a slot, read in turn, and far more texts than slots, each read what it names.
TEST_F(LuaTest, ManyPathTextsReadTheirOwnValues) {
  LuaMachine->RunCommand("t = {} for i = 1, 600 do t['k' .. i] = { v = 'value ' .. i } end");
  for (int round = 0; round < 2; ++round)
    for (int i = 1; i <= 600; i += (round ? 7 : 1)) {
      const std::string expr = "t.k" + std::to_string(i) + ".v";
      ASSERT_EQ(script_GetVar(expr), "value " + std::to_string(i)) << expr;
    }
  EXPECT_EQ(lua_gettop(L), 0);
}

// A path read in one Lua state is read afresh in the next: nothing the first state held
// for it stands in for the second's keys.
TEST_F(LuaTest, APathReadInAnEarlierStateReadsTheNewOne) {
  LuaMachine->RunCommand("materials = { x = { diffuse_map = { name = 'old.dds' } } }");
  const std::string expr = "materials.x.diffuse_map.name";
  ASSERT_EQ(script_GetVar(expr), "old.dds");
  delete LuaMachine;
  LuaMachine = nullptr;
  LUA_Init();
  L = LuaMachine->State();
  // The new state's registry references name other values.
  for (const char* v : {"x", "y", "z", "w", "q"}) {
    lua_pushstring(L, v);
    luaL_ref(L, LUA_REGISTRYINDEX);
  }
  LuaMachine->RunCommand("materials = { x = { diffuse_map = { name = 'new.dds' } } }");
  EXPECT_EQ(script_GetVar(expr), "new.dds");
  EXPECT_EQ(lua_gettop(L), 0);
}

// A script changes what lies on a path between two reads of the same text: the next read
// sees the change, whatever the read kept of the path.
TEST_F(LuaTest, APathReadAfterAScriptChangedItsTablesSeesTheChange) {
  const std::string expr = "materials.x.diffuse_map.name";
  struct Step {
    const char* change;
    const char* want;
  } steps[] = {
      {"materials = { x = { diffuse_map = { name = 'first.dds' } } }", "first.dds"},
      {"materials.x = { diffuse_map = { name = 'second.dds' } }", "second.dds"},
      {"materials.x.diffuse_map.name = 3", "3"},
      {"materials.x.diffuse_map = setmetatable({}, { __index = function() return 'lent.dds' end })", "lent.dds"},
      {"materials.x.diffuse_map = setmetatable({ name = 'own.dds' }, { __index = function() error('asked') end })",
       "own.dds"},
      {"materials.x = setmetatable({}, { __index = { diffuse_map = { name = 'inherited.dds' } } })",
       "inherited.dds"},
      {"materials.x = 'text'", ""},
      {"materials = nil", ""},
      {"materials = { x = { diffuse_map = { name = 'back.dds' } } }", "back.dds"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.change);
    LuaMachine->RunCommand(s.change);
    EXPECT_EQ(script_GetVar(expr), s.want);
    EXPECT_EQ(script_GetVar(expr), ByChunk(L, expr));
    EXPECT_EQ(lua_gettop(L), 0);
  }
}

// A path longer than the room Lua guarantees on its stack (a table that holds itself).
TEST_F(LuaTest, ALongPathIsReadWithinTheStack) {
  LuaMachine->RunCommand("loop = { v = 'end of the loop' } loop.x = loop");
  for (int hops : {10, 30, 100, 400}) {
    std::string expr = "loop";
    for (int i = 0; i < hops; ++i) expr += ".x";
    expr += ".v";
    SCOPED_TRACE(hops);
    EXPECT_EQ(script_GetVar(expr), "end of the loop");
    EXPECT_TRUE(script_GetBool(expr));
    EXPECT_EQ(lua_gettop(L), 0);
  }
}

// Guards that scripts put on the globals table: each write of "a" the evaluation makes
// (the clearing one and the value) reaches __newindex, and a guard that raises is a
// logged Lua error, not the end of the game.
TEST_F(LuaTest, GuardsOnTheGlobalsSeeEveryWriteOfAAndMayRaise) {
  LuaMachine->RunCommand(
      "materials = { x = { diffuse_map = { name = 'hull.dds' } } } "
      "rawset(_G, 'a', nil) writes = {} "
      "setmetatable(_G, { __newindex = function(t, k, v) table.insert(writes, k .. '=' .. tostring(v)) end })");
  EXPECT_EQ(script_GetVar("materials.x.diffuse_map.name"), "") << "a stays unset";
  EXPECT_EQ(script_GetVar("table.concat(writes, ',')"), "");
  lua_getglobal(L, "writes");
  ASSERT_TRUE(lua_istable(L, -1));
  std::vector<std::string> got;
  for (int i = 1; i <= int(lua_objlen(L, -1)); ++i) {
    lua_rawgeti(L, -1, i);
    got.push_back(lua_tostring(L, -1));
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  // The second read's value is the list as it stood once its own clearing write was made.
  EXPECT_EQ(got, (std::vector<std::string>{"a=", "a=hull.dds", "a=", "a=a=,a=hull.dds,a="}));

  // A guard that keeps what it is given: the read gives the value.
  LuaMachine->RunCommand("setmetatable(_G, { __newindex = function(t, k, v) rawset(t, k, v) end })");
  EXPECT_EQ(script_GetVar("materials.x.diffuse_map.name"), "hull.dds");

  struct Guard {
    const char* meta;
    const char* expr;
  } guards[] = {
      {"{ __newindex = function(t, k) error('read-only global ' .. k) end }", "materials.x.diffuse_map.name"},
      {"{ __newindex = function(t, k) error('read-only global ' .. k) end }", "1 + 1"},
      {"{ __newindex = function() end, __index = function(t, k) error('no global ' .. k) end }",
       "materials.x.diffuse_map.name"},
      {"{ __newindex = function() end, __index = function(t, k) error('no global ' .. k) end }", "2"},
  };
  for (const Guard& g : guards) {
    SCOPED_TRACE(std::string(g.meta) + " " + g.expr);
    LuaMachine->RunCommand("setmetatable(_G, nil) rawset(_G, 'a', nil) setmetatable(_G, " + std::string(g.meta) + ")");
    EXPECT_EQ(script_GetVar(g.expr), "");
    EXPECT_FALSE(script_GetBool(g.expr)) << "\"a\" holds nothing it could give";
    EXPECT_EQ(lua_gettop(L), 0);
  }
  EXPECT_TRUE(LogMentions("read-only global a"));
  EXPECT_TRUE(LogMentions("no global a"));
  LuaMachine->RunCommand("setmetatable(_G, nil)");
  EXPECT_EQ(script_GetVar("materials.x.diffuse_map.name"), "hull.dds");
}

int ThrowingGuard(lua_State*) { throw std::runtime_error("guard fault"); }

// An engine function that a guard on the globals calls, and that fails, is reported with
// the command that was running: the clearing one, then the expression's.
TEST_F(LuaTest, AFaultInAGuardOnTheGlobalsNamesTheCommandThatRan) {
  RecordingSink sink;
  RegisterLuaFunction(L, "engine_GuardThrow", ThrowingGuard);
  LuaMachine->RunCommand(
      "rawset(_G, 'a', nil) setmetatable(_G, { __newindex = function(t, k, v) engine_GuardThrow() end })");
  EXPECT_EQ(script_GetVar("1 + 1"), "");
  const std::string record = ", HOOKCALL:  name: , namewhat, what: , source: , currentline: 0, HOOKLINE:  name: "
                             ", namewhat, what: , source: , currentline: 0";
  std::vector<std::string> texts;
  for (const auto& box : sink.boxes) texts.push_back(box.text);
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "TLuaMachine.RunCommand - error while running script: a=\"\"" + record,
                       "TLuaMachine.RunCommand - error while running script: a=1 + 1" + record}));
  EXPECT_EQ(lua_gettop(L), 0);
  LuaMachine->RunCommand("setmetatable(_G, nil)");
}

}  // namespace
