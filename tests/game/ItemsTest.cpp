/*
 * Builds items, slots and cargo through Lua engine_AddVar calls, then inspects the resulting
 * object tree from C++. Each test finds its nodes by dotted path and casts them to the expected
 * class, so a missing node or a wrong class shows up as null. Parents have to be added before
 * their children, since the later calls name the earlier nodes in their paths.
 */
#include <gtest/gtest.h>

#include "GameFixture.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"
#include "game/Item.h"
#include "game/ObjectCargo.h"
#include "game/Slots.h"

namespace {
// Walks the children with the node's own cursor, so the names come back in iteration order and the
// comparisons below check order as well as presence.
std::vector<std::string> ChildNames(TBaseGameObject* node) {
  std::vector<std::string> names;
  int cursor = 0;
  TBaseGameObject* c = nullptr;
  node->iterFirst(cursor);
  while (node->iterNext(cursor, c)) names.push_back(c->Name());
  return names;
}
}  // namespace

TEST_F(GameTest, AnItemHasItsParametersAndEventsInOrderWithTheirStartingValues) {
  Lua("engine_AddVar('items', 'gun1', 'TGameItem')");
  auto* item = dynamic_cast<TGameItem*>(FindGameObjectSoft("items.gun1"));
  ASSERT_NE(item, nullptr);
  const std::vector<std::string> own = {
      "name", "description", "master_des", "mesh", "itemmesh", "class", "weaponType", "bulletType", "group",
      "functionalType", "durability", "quanity", "status", "used", "slots", "reloading", "charge", "parentShip",
      "onLoadItem", "range", "minRange", "energyTake", "mass", "energyGive", "capacityGive", "cost", "isNew",
      "isNpcItem", "shortName", "custom", "minRank", "subgroup", "index", "res1", "res2", "res3", "res4", "res5"};
  std::vector<std::string> names = ChildNames(item);
  // Children listed before "name" are skipped; from there to the end the match is exact, so an
  // added, missing or moved parameter fails.
  auto first = std::find(names.begin(), names.end(), "name");
  ASSERT_NE(first, names.end());
  EXPECT_EQ(std::vector<std::string>(first, names.end()), own);
  std::vector<std::string> events = ChildNames(item->Events());
  const std::vector<std::string> tail = {"onInSlot", "onOutSlot", "onEnable", "onDisable", "onUse", "onStartUse",
                                         "onEndUse"};
  // With fewer events than the tail holds, events.end() - tail.size() would point before the start
  // of the vector.
  ASSERT_GE(events.size(), tail.size());
  EXPECT_EQ(std::vector<std::string>(events.end() - tail.size(), events.end()), tail);
  EXPECT_EQ(item->MinRange()->value(), 800);
  EXPECT_EQ(item->Reloading()->Speed()->value(), 1.0f);
  EXPECT_EQ(Lua("engine_GetVar('items.gun1.isNew')"), "1");
}

TEST_F(GameTest, SlotsAndCargoAddTheirEntriesByNameAndAnItemLinkFindsItsItem) {
  Lua("engine_AddVar('items', 'gun2', 'TGameItem')");
  Lua("engine_AddVar('', 'holder', 'TBaseGameObjectList')");
  Lua("engine_AddVar('holder', 'slots', 'TSlots')");
  // No class is passed here: the parent picks it, TGameSlot under TSlots and, further down,
  // TGameItemLink under the cargo.
  Lua("engine_AddVar('holder.slots', 's1')");
  auto* slot = dynamic_cast<TGameSlot*>(FindGameObjectSoft("holder.slots.s1"));
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(ChildNames(slot), (std::vector<std::string>{"events", "helper", "helperHex", "class", "state",
                                                        "itemType", "weaponType", "item", "mesh"}));
  slot->Item()->stringUpdate("gun2");
  Frame(0.02f);
  EXPECT_EQ(slot->Item()->Item(), FindGameObjectSoft("items.gun2"));
  Lua("engine_AddVar('holder', 'cargo', 'TGameObjectCargo')");
  Lua("engine_AddVar('holder.cargo', 'c1')");
  EXPECT_NE(dynamic_cast<TGameItemLink*>(FindGameObjectSoft("holder.cargo.c1")), nullptr);
}
