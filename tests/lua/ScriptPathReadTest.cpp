// Reads of plain paths ("t.x", t["y"], t[1]) are answered from C without running a
// chunk; they must read exactly what the evaluation of "a=<expression>" reads, leave the
// same "a", and give way to the chunk wherever a metatable or a non-table could act.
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

}  // namespace
