/*
 * Walks a mesh's sub-object list held in Lua tables, and counts how often SetMesh asks for an
 * entry.
 */
#include "core/LuaAdapter.h"

#include "LuaFixture.h"

namespace {

int g_lookups = 0;
uint32_t FakeFind(const std::string&) {
  ++g_lookups;
  return 0;
}

TEST_F(LuaTest, AdapterWalksSubObjectsThenEnds) {
  // length answers nil for a nil table, where table.getn would raise, so a mesh without
  // tesksubobjects ends the walk quietly.
  LuaMachine->RunCommand(
      "function length(t) if t == nil then return nil end return table.getn(t) end "
      "mesh = { ship = { tesksubobjects = {'hull', 'wing', 'gun'} }, bare = {} }");
  LuaAdapterClass adapter;
  adapter.SetMesh("ship");
  int index = 0;
  adapter.FirstSubObject(index);
  std::vector<std::string> names;
  std::string name;
  while (adapter.NextSubObject(index, name)) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"hull", "wing", "gun"}));
  // Three names at Lua positions 1 to 3 leave the index one past the last.
  EXPECT_EQ(index, 4);

  adapter.SetMesh("bare");
  adapter.FirstSubObject(index);
  EXPECT_FALSE(adapter.NextSubObject(index, name)) << "no list: the length expression gives nothing";
}

TEST_F(LuaTest, AdapterLooksUpAnEntryOnlyWhenTheNameChanges) {
  MeshEntryAccess access;
  access.findEntry = FakeFind;
  SetMeshEntryAccess(access);
  // The counter is shared by the whole process, so it starts from zero here.
  g_lookups = 0;
  LuaAdapterClass adapter;
  adapter.SetMesh("a");
  adapter.SetMesh("a");
  EXPECT_EQ(g_lookups, 1);
  adapter.SetMesh("b");
  EXPECT_EQ(g_lookups, 2);
  SetMeshEntryAccess({});
}

}  // namespace
