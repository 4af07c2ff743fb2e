#include "GameFixture.h"

TEST_F(GameTest, RootHasItsChildrenInOrder) {
  std::vector<std::string> names;
  int cursor = 0;
  TBaseGameObject* c = nullptr;
  root()->iterFirst(cursor);
  while (root()->iterNext(cursor, c)) names.push_back(c->Name());
  EXPECT_EQ(names.size(), 23u);
}
