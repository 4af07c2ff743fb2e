/*
 * Exercises the object tree that the rest of the game hangs on: the root's children, lookup by
 * name and path, child slots, deletion, copying and pooling. Deletion runs in two steps, which
 * several tests follow: Delete detaches and renames a node and queues it in DeletedObjects, and
 * the next tick of that list frees it or returns it to its pool. Watcher records the messages sent
 * on the way, and PooledNode is a minimal class that a pool can make.
 */
#include <gtest/gtest.h>

#include "GameFixture.h"
#include "core/ClassManager.h"
#include "game/GameLists.h"
#include "game/GameParams.h"
#include "mission/IniTable.h"
#include "platform/win/text.h"

namespace {

// Collects names through the cursor iteration, which passes over empty slots. The result therefore
// shows the live children in slot order and says nothing about holes; tests that care about those
// look at Children() or SlotIndex().
std::vector<std::string> ChildNames(TBaseGameObject* node) {
  std::vector<std::string> names;
  int cursor = 0;
  TBaseGameObject* c = nullptr;
  node->iterFirst(cursor);
  while (node->iterNext(cursor, c)) names.push_back(c->Name());
  return names;
}

// Hears the messages of the objects it is linked to.
class Watcher : public TEngineObject {
 public:
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override {
    codes.push_back(code);
    TEngineObject::Message(sender, code, param);
  }
  // Codes in order of arrival; the tests below expect 3 at Delete and 1 when the object is freed
  // or goes back to its pool.
  std::vector<int32_t> codes;
};

// Holds no pointers to its children, so it may be pooled as it is.
class PooledNode : public TBaseGameObjectList, public TPoolable {
  GAME_OBJECT_CLASS(PooledNode)
 public:
  // A pool makes its objects with neither name nor parent; reinit supplies both when one is taken
  // into use.
  PooledNode() = default;
  PooledNode(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {}
  void SetPool(TDynamicObjManager*) override {}
};
// Registers the class at program start under a name that differs from the C++ one; FindClass and
// the pool's list name go by this string.
TClassRegistration<PooledNode, TBaseGameObject> regPooled("PooledNodeForTests");

}  // namespace

TEST_F(GameTest, RootHoldsItsMethodValueThenItsChildrenInCreationOrder) {
  // The order is part of the check: a global list created earlier or later changes this table.
  const std::vector<std::string> expected = {
      "emptyObjects", "ini",      "gameSystem", "bal",      "parts",        "obj",
      "fractions",    "items",    "deleted",    "created",  "created2",     "packed",
      "linked",       "scene",    "sequences",  "mesh",     "spaceobj",     "cameraPlayer",
      "ticked",       "targetedObjects", "gameDetectors", "playerSettings", "player"};
  EXPECT_EQ(ChildNames(root()), expected);
  const std::vector<std::pair<std::string, std::string>> classes = {
      {"ini", "tGameIniTable"},       {"gameSystem", "TGameSystem"},   {"bal", "TGameConstants"},
      {"parts", "TGamePartsList"},    {"obj", "TGameObjects"},         {"deleted", "tDeletedObjects"},
      {"created", "tTickedObjects"},  {"packed", "TPackedObjects"},    {"linked", "TGameLinkersManager"},
      {"scene", "TGameScene"},        {"cameraPlayer", "TCameraPlayer"}, {"ticked", "tTickedObjects"},
      {"playerSettings", "TPlayerSettings"}, {"player", "TPlayer"}};
  for (const auto& [name, cls] : classes) EXPECT_EQ(root()->findChild(name)->ClassName(), cls) << name;
  // The full name climbs from the node to the root and includes "_G"; the path runs downwards, is
  // joined with dots and leaves the root out.
  EXPECT_EQ(root()->GetFullName(), "->_G");
  EXPECT_EQ(GameObjectsList->GetPath(), "obj");
  // The method value runs and does nothing.
  EXPECT_EQ(root()->findChild("emptyObjects")->Execute(nullptr), 0);
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(GameTest, LookupsAreExactAndTheLastDuplicateWins) {
  auto* first = new TBaseGameObjectList("a", GameObjectsList);
  auto* second = new TBaseGameObjectList("a", GameObjectsList);
  // Only the second "a" has a leaf, so finding "obj.a.leaf" proves that path steps also take the
  // last duplicate.
  new TBaseGameObject("leaf", second);
  EXPECT_EQ(GameObjectsList->findChild("a"), second);
  EXPECT_EQ(GameObjectsList->Get("a"), second);
  EXPECT_EQ(FindGameObject("obj.a"), second);
  EXPECT_EQ(FindGameObject("obj.a.leaf")->GetFullName(), "->leaf->a->obj->_G");
  EXPECT_EQ(FindGameObject("obj.a.leaf")->GetPath(), "obj.a.leaf");
  EXPECT_EQ(GameObjectsList->findChild("A"), nullptr);
  EXPECT_EQ(FindGameObjectSoft("obj.A"), nullptr);
  second->Delete();
  // The older duplicate was only hidden, and its name finds it again once the newer one is gone.
  EXPECT_EQ(GameObjectsList->findChild("a"), first);
  EXPECT_TRUE(sink_.boxes.empty());

  // Paths never include "_G".
  EXPECT_EQ(FindGameObjectSoft("_G"), nullptr);
  EXPECT_EQ(FindGameObjectSoft("_G.obj"), nullptr);
  // The search begins among the root's children, so the first step already fails. The report names
  // _G twice, as the element searched and as the name not found. The soft variant above returns
  // null for the same path without a report.
  EXPECT_EQ(FindGameObject("_G.obj"), nullptr);
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text, W1251("TBaseGameObject.Get error: в элементе ->_G не найден элемент _G"));
  // The failed lookup is fatal: the sink records a shutdown after the box, and the test runs on.
  EXPECT_EQ(sink_.events.back(), "shutdown");
}

TEST_F(GameTest, HolesAreReusedAndInvisibleToIteration) {
  auto* list = new TBaseGameObjectList("list", GameObjectsList);
  auto* a = new TBaseGameObject("a", list);
  auto* b = new TBaseGameObject("b", list);
  new TBaseGameObject("c", list);
  // Slots count from 0: a has 0, b has 1 and c has 2.
  EXPECT_EQ(b->SlotIndex(), 1);
  b->Delete();
  EXPECT_EQ(list->Count(), 2);
  EXPECT_EQ(ChildNames(list), (std::vector<std::string>{"a", "c"}));
  auto* d = new TBaseGameObject("d", list);  // same frame: takes the hole
  EXPECT_EQ(d->SlotIndex(), 1);
  // Iteration follows slots and not age, so the newest child comes second.
  EXPECT_EQ(ChildNames(list), (std::vector<std::string>{"a", "d", "c"}));
  a->Delete();
  // The slots are now hole, d, c. Packing closes the gap and renumbers the children, so d moves
  // from 1 to 0 and c from 2 to 1; a slot index kept from before is stale.
  list->Pack();
  EXPECT_EQ(list->Children().size(), 2u);
  EXPECT_EQ(d->SlotIndex(), 0);
  EXPECT_EQ(list->findChild("c")->SlotIndex(), 1);
}

TEST_F(GameTest, DeleteDetachesRenamesQueuesAndTheNextDeletedTickFrees) {
  auto* ship = new TBaseGameObjectList("ship1", GameObjectsList);
  auto* param = new TBaseGameObjectList("param", ship);
  auto* hp = new TGameObjectSubParam("hp", param);
  auto* watcher = new Watcher;
  watcher->Link(hp);
  // Taken now because the pointer is dead after the deleted tick, while an identifier can still be
  // looked up.
  const uint32_t shipId = ship->ObjectId();

  ship->Delete();
  // The new name is "_" followed by the full name the node had while it was still attached.
  EXPECT_EQ(ship->Name(), "_->ship1->obj->_G");
  EXPECT_TRUE(ship->IsDeleted() && param->IsDeleted() && hp->IsDeleted());
  EXPECT_EQ(ship->Parent(), nullptr);
  EXPECT_EQ(param->Parent(), nullptr);
  EXPECT_EQ(GameObjectsList->findChild("ship1"), nullptr);
  // Parents are renamed before their children, so each child's name contains its parent's new one:
  // param's full name is by then "->param->_->ship1->obj->_G", and "_" goes in front. All three
  // nodes become direct children of DeletedObjects, the parent first.
  EXPECT_EQ(ChildNames(DeletedObjects),
            (std::vector<std::string>{"_->ship1->obj->_G", "_->param->_->ship1->obj->_G",
                                      "_->hp->_->param->_->ship1->obj->_G"}));
  EXPECT_EQ(watcher->codes, (std::vector<int32_t>{3}));
  ship->Delete();  // already deleted: nothing
  EXPECT_EQ(DeletedObjects->Count(), 3);

  // From here on ship, param and hp are freed and must not be touched.
  DeletedObjects->Tick(16);
  EXPECT_EQ(DeletedObjects->Count(), 0);
  EXPECT_EQ(watcher->codes, (std::vector<int32_t>{3, 1}));
  EXPECT_EQ(ObjectIds::Find(shipId), nullptr);
  // The watcher has no parent in the tree, so no list frees it and the test has to.
  watcher->Free();
}

TEST_F(GameTest, GetPathEndsAtTheTopOfADetachedNode) {
  auto* a = new TBaseGameObjectList("a", GameObjectsList);
  auto* b = new TBaseGameObject("b", a);
  // A null parent only detaches: a is not deleted and can be attached again below.
  a->setParent(nullptr);
  EXPECT_EQ(b->GetPath(), "a.b");
  // Asked for its own path the root gives its name, although paths of nodes below it leave that
  // out.
  EXPECT_EQ(root()->GetPath(), "_G");
  a->setParent(GameObjectsList);
  EXPECT_EQ(b->GetPath(), "obj.a.b");
}

TEST_F(GameTest, NamesMadeUniqueAndAncestorsByExactClass) {
  auto* seq = new TBaseGameObject("seq_", GameObjectsList);
  seq->MakeNameUnique();
  EXPECT_EQ(seq->Name(), "seq_" + ObjIdText(seq));
  auto* blank = new TBaseGameObject("", GameObjectsList);
  blank->MakeNameUnique();
  EXPECT_EQ(blank->Name(), ObjIdText(blank));

  auto* list = new TBaseGameObjectList("l", GameObjectsList);
  auto* leaf = new TBaseGameObject("x", list);
  // The climb passes over list, whose class is not the one asked for, and goes on to the global
  // list.
  EXPECT_EQ(leaf->getParentByClass<TGameObjects>(), GameObjectsList);
  EXPECT_EQ(leaf->getParentByClass<TBaseGameObjectList>(), list);
  EXPECT_TRUE(sink_.boxes.empty());
  // Running out of ancestors gives a report as well as null.
  EXPECT_EQ(leaf->getParentByClass<TGameMeshTable>(), nullptr);
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text, W1251("TBaseGameObject.getParentByClass error: у обьекта ->x->l->obj->_G "
                                       "не обнаружено предков класса TGameMeshTable"));
}

TEST_F(GameTest, BaseOperationsAClassDoesNotProvideAreFatal) {
  auto* node = new TBaseGameObject("n", GameObjectsList);
  const std::string cls = " ,класса TBaseGameObject";
  struct Case {
    std::function<void()> call;
    std::string text;
  };
  // The lambdas only store the calls; each runs in the loop, after the previous case's boxes are
  // cleared, so one box belongs to one call.
  const std::vector<Case> cases = {
      {[&] { node->Execute(nullptr); },
       "TBaseGameObject.Execute error: ->n->obj->_G ,класс TBaseGameObject - попытка запустить не перегруженный Execute"},
      {[&] { node->stringUpdate("1"); },
       "TBaseGameObject.stringUpdate error: попытка инициализации обьекта ->n->obj->_G" + cls +
           " ,без переопределения процедуры апдейта"},
      {[&] { node->stringValue(); },
       "TBaseGameObject.stringValue error: попытка запроса данных обьекта ->n->obj->_G" + cls +
           " ,без переопределения процедуры запроса"},
      {[&] { node->singleValue(); },
       "TBaseGameObject.singleValue error: обьект ->n->obj->_G класса TBaseGameObject не поддерживает этот метод!"},
      {[&] { node->Get("zz"); }, "TBaseGameObject.Get error: в элементе ->n->obj->_G не найден элемент zz"},
  };
  for (const Case& c : cases) {
    sink_.boxes.clear();
    c.call();
    ASSERT_EQ(sink_.boxes.size(), 1u) << c.text;
    EXPECT_EQ(sink_.boxes[0].text, W1251(c.text));
  }
}

TEST_F(GameTest, CopyToBuildsMissingChildrenOfTheSameClassAndCopiesValues) {
  auto* tpl = new TBaseGameObjectList("tpl", SpaceObjList);
  auto* p = new TGameObjectParam("durability", tpl);
  p->Max()->setValue(70);
  p->Cur()->setValue(60);
  (new TGameObjectStringParam("title", tpl))->setValue("T");
  (new TGameObjectIntParam("n", tpl))->setValue(4);
  // The destination already has an "n" holding 1, which the copy must overwrite and not double.
  auto* dest = new TBaseGameObjectList("copy", GameObjectsList);
  (new TGameObjectIntParam("n", dest))->setValue(1);

  tpl->copyTo(dest);
  // The cast shows that the missing child was built as the template's class and not as a plain
  // node.
  auto* dp = dynamic_cast<TGameObjectParam*>(dest->findChild("durability"));
  ASSERT_NE(dp, nullptr);
  EXPECT_FLOAT_EQ(dp->Cur()->value(), 60);
  // The bound lives in a child of the parameter, so this shows that the copy goes deeper than one
  // level.
  EXPECT_FLOAT_EQ(dp->Cur()->Upper(), 70);
  EXPECT_EQ(dest->findChild("title")->stringValue(), "T");
  EXPECT_EQ(dest->findChild("n")->stringValue(), "4");
  // durability, title and n; a second "n" would make it 4.
  EXPECT_EQ(dest->Count(), 3);
}

TEST_F(GameTest, PooledObjectsReturnToTheirPoolAndKeepTheirIdentity) {
  TObjManagersManager* goman = ObjManagersManager();
  const TClassRef* cls = ClassManager().FindClass("PooledNodeForTests");
  TDynamicObjManager* pool = goman->GetManager(cls, 2);
  // The limit counts only when the pool is first made; a later request for the class gets the same
  // pool, still at 2.
  EXPECT_EQ(goman->GetManager(cls, 99), pool);
  EXPECT_EQ(pool->Limit(), 2);
  EXPECT_EQ(pool->ListName(), "PooledNodeForTests_m");

  TBaseGameObject* obj = pool->getObject();
  ASSERT_NE(obj, nullptr);
  // An object fresh from the pool reads as deleted until reinit gives it a name and a parent.
  EXPECT_TRUE(obj->IsDeleted());
  obj->reinit("r", GameObjectsList);
  new TBaseGameObject("kept", obj);
  const uint32_t id = obj->ObjectId();
  auto* watcher = new Watcher;
  watcher->Link(obj);

  obj->Delete();
  DeletedObjects->Tick(16);
  // Listeners hear the same codes as for an object that is really freed, so they let go of it
  // although it lives on.
  EXPECT_EQ(watcher->codes, (std::vector<int32_t>{3, 1}));
  EXPECT_EQ(ObjectIds::Find(id), obj);  // alive, back in its pool
  EXPECT_EQ(obj->PoolSlot(), nullptr);
  EXPECT_EQ(pool->InUse(), 0);

  // The pool grows by 500 when every object is out.
  TBaseGameObject* a = pool->getObject();
  TBaseGameObject* b = pool->getObject();
  // Two objects exhaust the limit of 2, so the third request grows the pool to 2 + 500 = 502.
  TBaseGameObject* c = pool->getObject();
  EXPECT_EQ(a, obj);  // the same object again
  EXPECT_NE(c, nullptr);
  EXPECT_NE(b, c);
  EXPECT_EQ(pool->Limit(), 502);
  a->reinit("again", GameObjectsList);
  // The identifier survives reuse, so one remembered from before Delete finds the object in its
  // new role.
  EXPECT_EQ(a->ObjectId(), id);
  watcher->Free();
}

TEST_F(GameTest, StandardPoolsAreMadeForTheClassesBuiltIn) {
  CreateStandardManagers();
  // Every class of the standard pools is part of the program now: all have their pools, and
  // the log names none missing.
  EXPECT_EQ(ObjManagersManager()->Count(), 25u);
  EXPECT_FALSE(LogMentions("no pool for"));
}
