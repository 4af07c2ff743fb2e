/*
 * Checks that trees of game objects survive the trip into Lua tables and back, and into save files
 * and back. WriteMirror turns a node into Lua statements, updateToScript runs them to build a
 * table, and updateToEngine reads such a table into the same nodes. The save and load tests add a
 * file to that path, once through the node's methods and once through the engine_ globals. Round
 * trips change the values in between, so a read that did nothing would fail. Problems show up
 * either as boxes in sink_ or as log lines, and the tests tell the two apart.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "GameFixture.h"
#include "game/GameParams.h"
#include "game/LuaMirror.h"
#include "platform/win/text.h"

namespace {

// Collects the statements instead of running them, so their exact text and order can be compared.
std::vector<std::string> Mirror(TBaseGameObject* node, const std::string& path) {
  TCollectingMirrorWriter w;
  node->WriteMirror(path, w);
  return w.statements;
}

}  // namespace

TEST_F(GameTest, MirrorStatementsOfASmallTree) {
  auto* ship2 = new TBaseGameObject("ship2", GameObjectsList);
  auto* ship = new TBaseGameObjectList("ship", GameObjectsList);
  (new TGameObjectSubParam("hp", ship))->setValue(1.5f);
  (new TGameObjectIntParam("count", ship))->setValue(3);
  (new TGameObjectStringParam("title", ship))->setValue("a\"b]]");
  (new TGameObjectLink("target", ship))->setValue(ship2);
  // An unset link, a free link even when set, and a non-saved parameter all write no statement, so
  // these three names are missing from the expected list.
  new TGameObjectLink("none", ship);
  (new TGameObjectFreeLink("free", ship))->setValue(ship2);
  new TGameObjectIntNonSavedParam("secret", ship);
  new TBaseGameObjectList("empty", ship);

  // Children follow in the order they were made. A float is written bare, 1.5 as
  // 1.50000000000000E+0000, but an integer is quoted, so scripts see count as a string. An empty
  // list still gets its table and type.
  const std::vector<std::string> expected = {
      "exec_table={}",
      "exec_table.engineType=\"TBaseGameObjectList\"",
      "exec_table[\"hp\"]= 1.50000000000000E+0000",
      "exec_table[\"count\"]=\"3\"",
      "exec_table[\"title\"]=\"a\\\"b]]\"",
      "exec_table[\"target\"]=\"ship2\"",
      "exec_table[\"empty\"]={}",
      "exec_table[\"empty\"].engineType=\"TBaseGameObjectList\"",
  };
  EXPECT_EQ(Mirror(ship, "exec_table"), expected);

  // Run in Lua it builds the table the scripts know.
  ship->updateToScript("exec_table");
  EXPECT_EQ(Lua("exec_table.hp"), "1.5");
  EXPECT_EQ(Lua("exec_table.count"), "3");
  EXPECT_EQ(Lua("type(exec_table.count)"), "string");
  EXPECT_EQ(Lua("exec_table.title"), "a\"b]]");
  EXPECT_EQ(Lua("exec_table.target"), "ship2");
  EXPECT_EQ(Lua("type(exec_table.none)"), "nil");
  EXPECT_EQ(Lua("type(exec_table.free)"), "nil");
  EXPECT_EQ(Lua("type(exec_table.secret)"), "nil");
}

// An event's code travels as plain text in the field event, while its active flag and object stay
// out of the table.
TEST_F(GameTest, AParamMirrorsWithItsEventCode) {
  auto* p = new TGameObjectParam("durability", GameObjectsList);
  p->Cur()->setValue(5);
  p->OnTick()->SetCode("x=1");
  p->updateToScript("t");
  EXPECT_EQ(Lua("t.engineType"), "TGameObjectParam");
  EXPECT_EQ(Lua("t.cur"), "5");
  EXPECT_EQ(Lua("t.onTick.engineType"), "TGameObjectParamTick");
  EXPECT_EQ(Lua("t.onTick.event"), "x=1");
  EXPECT_EQ(Lua("type(t.onTick.active)"), "nil");
  EXPECT_EQ(Lua("type(t.onTick.eventObj)"), "nil");
}

TEST_F(GameTest, NamesAndTextsFromOutsideNeverBecomeCode) {
  // A name that closes the string and the bracket, then calls a function.
  const std::string evil = "x\"]=1 evil_ran=true a=[\"";
  // Pasted in unescaped, this name would end the key after x and leave evil_ran=true standing as a
  // statement of its own.
  auto* node = new TBaseGameObjectList(evil, GameObjectsList);
  (new TGameObjectStringParam("s", node))->setValue("]] evil_ran=true --");
  (new TGameObjectStringParam("q'\"", node))->setValue("ok");
  GameObjectsList->updateToScript("m");
  EXPECT_EQ(Lua("tostring(evil_ran)"), "nil");
  EXPECT_EQ(Lua("m[" + LuaQuote(evil) + "].s"), "]] evil_ran=true --");

  // Read back through the same quoted paths: every name reads back, none runs.
  LuaMachine->RunCommand("m[" + LuaQuote(evil) + "][\"q'\\\"\"]=\"changed\"");
  GameObjectsList->updateToEngine("m");
  EXPECT_EQ(Lua("tostring(evil_ran)"), "nil");
  EXPECT_EQ(node->findChild("q'\"")->stringValue(), "changed");
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(GameTest, NonFiniteFloatsAreWrittenAsLua) {
  auto* node = new TBaseGameObjectList("n", GameObjectsList);
  auto* inf = new TGameObjectSubParam("inf", node);
  auto* ninf = new TGameObjectSubParam("ninf", node);
  auto* nan = new TGameObjectSubParam("nan", node);
  // Lua has no literal for infinity or NaN, so these need expressions; the checks below compare
  // with 1/0 and use that NaN differs from itself.
  inf->setValue(INFINITY);
  ninf->setValue(-INFINITY);
  nan->setValue(NAN);
  node->updateToScript("t");
  EXPECT_EQ(Lua("tostring(t.inf == 1/0)"), "true");
  EXPECT_EQ(Lua("tostring(t.ninf == -1/0)"), "true");
  EXPECT_EQ(Lua("tostring(t.nan ~= t.nan)"), "true");
  // Zeroed so that only a real read from the table can bring the special values back.
  inf->setValue(0);
  ninf->setValue(0);
  nan->setValue(0);
  node->updateToEngine("t");
  EXPECT_TRUE(std::isinf(inf->value()) && inf->value() > 0);
  EXPECT_TRUE(std::isinf(ninf->value()) && ninf->value() < 0);
  EXPECT_TRUE(std::isnan(nan->value()));
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(GameTest, ReadingBackKeepsMissingNumbersAndReportsBadOnes) {
  auto* node = new TBaseGameObjectList("n", GameObjectsList);
  auto* f = new TGameObjectSubParam("f", node);
  auto* i = new TGameObjectIntParam("i", node);
  auto* s = new TGameObjectStringParam("s", node);
  f->setValue(2.5f);
  i->setValue(7);
  s->setValue("old");

  // A missing number keeps its old value and is only logged; the string that is present is still
  // applied.
  LuaMachine->RunCommand("t={s='new'}");
  node->updateToEngine("t");
  EXPECT_FLOAT_EQ(f->value(), 2.5f);
  EXPECT_EQ(i->value(), 7);
  EXPECT_EQ(s->value(), "new");
  EXPECT_TRUE(LogMentions("t[\"f\"] holds no value"));
  EXPECT_TRUE(LogMentions("t[\"i\"] holds no value"));
  EXPECT_TRUE(sink_.boxes.empty());

  // Values that are present but no numbers also leave the old ones in place, yet each raises a
  // box, in the order of the children.
  LuaMachine->RunCommand("t={f='abc', i={}}");
  node->updateToEngine("t");
  EXPECT_FLOAT_EQ(f->value(), 2.5f);
  EXPECT_EQ(i->value(), 7);
  ASSERT_EQ(sink_.boxes.size(), 2u);
  EXPECT_NE(sink_.boxes[0].text.find("t[\"f\"]"), std::string::npos);
  EXPECT_NE(sink_.boxes[1].text.find("t[\"i\"]"), std::string::npos);
  for (const auto& e : sink_.events) EXPECT_NE(e, "shutdown");

  // A whole table missing: every value kept.
  node->updateToEngine("nothing_here");
  EXPECT_FLOAT_EQ(f->value(), 2.5f);
}

TEST_F(GameTest, ReadingBackAParamAppliesCurBeforeItsBounds) {
  auto* p = new TGameObjectParam("p", GameObjectsList);
  p->Max()->setValue(50);
  p->Cur()->setValue(40);
  // cur=80 meets the old maximum of 50 and is cut to 50. The maximum then rises to 100, but cur is
  // not applied again.
  LuaMachine->RunCommand("t={cur=80, speed=0, min=0, max=100, onTick={event='y=2'}}");
  p->updateToEngine("t");
  EXPECT_FLOAT_EQ(p->Cur()->value(), 50);  // clamped by the old maximum
  EXPECT_FLOAT_EQ(p->Max()->value(), 100);
  EXPECT_EQ(p->OnTick()->Code(), "y=2");
}

TEST_F(GameTest, AnUnlinkedLinkLeavesNoFieldAndReadsBackUnlinked) {
  auto* ship = new TBaseGameObject("s", GameObjectsList);
  auto* link = new TGameObjectLink("target", SpaceObjList);
  link->setValue(ship);
  LuaMachine->RunCommand("t={}");
  // The field is nil, and for a link that means unlinked, unlike a missing number, which keeps its
  // value.
  link->updateToEngine("t.target");
  EXPECT_EQ(link->getValue(), nullptr);
}

TEST_F(GameTest, SaveAndLoadRoundTripThroughTheScripts) {
  auto* ship = new TBaseGameObjectList("ship1", GameObjectsList);
  auto* other = new TBaseGameObject("other ship \"2\"", GameObjectsList);
  auto* title = new TGameObjectStringParam("title", ship);
  auto* hp = new TGameObjectParam("durability", ship);
  auto* n = new TGameObjectIntParam("kills", ship);
  auto* link = new TGameObjectLink("target", ship);
  auto* f = new TGameObjectSubParam("ratio", ship);
  // Holds what could break a quoted Lua string: Windows-1251 bytes, quotes, long brackets, a
  // backslash, line ends and a control character. The space after \x01 ends the escape, which
  // would otherwise swallow the e of end.
  const std::string text = W1251("Корабль \"Звезда\" ]] [[ \\ ") + "\n\r\t\x01 end";
  title->setValue(text);
  // Set before Cur, which is clamped to the maximum in force at that moment.
  hp->Max()->setValue(200);
  hp->Cur()->setValue(123.25f);
  hp->OnTick()->SetCode("t[k[1]]=1 -- ]]");
  n->setValue(-42);
  link->setValue(other);
  f->setValue(0.1f);

  const std::string file = dir_.str() + "/profiles/p1/ship.lua";
  ASSERT_TRUE(plat::CreateDirectories(dir_.str() + "/profiles/p1"));
  ship->saveToFile(file);
  ASSERT_TRUE(plat::FileExists(file));
  EXPECT_TRUE(sink_.boxes.empty());

  title->setValue("");
  hp->Cur()->setValue(0);
  hp->OnTick()->SetCode("");
  n->setValue(0);
  link->setValue(nullptr);
  f->setValue(0);
  ship->loadFromFile(file);
  EXPECT_EQ(title->value(), text);
  EXPECT_FLOAT_EQ(hp->Cur()->value(), 123.25f);
  EXPECT_EQ(hp->OnTick()->Code(), "t[k[1]]=1 -- ]]");
  EXPECT_EQ(n->value(), -42);
  EXPECT_EQ(link->getValue(), other);
  // Compared exactly: 0.1f has no finite short decimal form, so the file must carry enough digits
  // to give back the same float.
  EXPECT_EQ(f->value(), 0.1f);
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(GameTest, TheSaveAndLoadGlobalsRoundTripAndAFailureChangesNothing) {
  const std::string file = dir_.str() + "/s.lua";
  const std::string quoted = LuaQuote(file);
  LuaMachine->RunCommand("engine_AddVar('obj', 's') engine_AddVar('obj.s', 'hp', 'TGameObjectSubParam') "
                         "engine_SetVar('obj.s.hp', '7') engine_SaveToFile('obj.s', " + quoted + ") "
                         "engine_SetVar('obj.s.hp', '1') engine_LoadFromFile('obj.s', " + quoted + ")");
  // Adding 0 makes Lua compare a number, whatever way the value's text is written.
  EXPECT_EQ(Lua("engine_GetVar('obj.s.hp') + 0"), "7");
  const std::string saved = dir_.Read("s.lua");
  ASSERT_NE(saved, "");
  EXPECT_TRUE(sink_.boxes.empty());

  // saveData failing, then missing: the file stays as it was, and the log says why.
  LuaMachine->RunCommand("engine_SetVar('obj.s.hp', '3') realSave = saveData "
                         "function saveData() error('disk on fire') end engine_SaveToFile('obj.s', " + quoted + ")");
  // hp is 3 by now, so a save that went through would have changed the file, which still holds 7.
  EXPECT_EQ(dir_.Read("s.lua"), saved);
  EXPECT_TRUE(LogMentions("disk on fire"));
  EXPECT_TRUE(LogMentions("obj.s was not saved"));
  LuaMachine->RunCommand("saveData = nil engine_SaveToFile('obj.s', " + quoted + ") saveData = realSave");
  EXPECT_EQ(dir_.Read("s.lua"), saved);
  EXPECT_TRUE(LogMentions("The scripts have no function saveData"));

  // A file that cannot be read loads nothing and says so.
  LuaMachine->RunCommand("engine_LoadFromFile('obj.s', " + LuaQuote(dir_.str() + "/none.lua") + ")");
  EXPECT_EQ(Lua("engine_GetVar('obj.s.hp') + 0"), "3");
  EXPECT_TRUE(LogMentions("none.lua cannot be read"));
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(GameTest, ScriptsWriteFilesOnlyInsideTheirFolders) {
  LuaMachine->RunCommand("ok = engine_WriteTextFile(" + LuaQuote(dir_.str() + "/x.lua") + ", 'return 1')");
  EXPECT_EQ(Lua("tostring(ok)"), "true");
  // The path starts under /tmp but leads to /etc once the dots are followed. The call returns
  // false and raises one box.
  LuaMachine->RunCommand("ok = engine_WriteTextFile('/tmp/../etc/vantrel_never.lua', 'x')");
  EXPECT_EQ(Lua("tostring(ok)"), "false");
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_NE(sink_.boxes[0].text.find("outside"), std::string::npos);
  EXPECT_FALSE(plat::FileExists("/etc/vantrel_never.lua"));
}
