// The object script globals, one table of cases per family: create, read and write, run
// and re-parent. Each case runs its Lua statements on the shared tree and checks one
// expression and the error routine's last box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameFixture.h"
#include "game/GameEvents.h"
#include "game/SmartLists.h"
#include "game/SpaceObjectPattern.h"
#include "platform/win/text.h"

namespace {

// Calls the engine_ script globals on a live object tree and compares one Lua expression and the
// last reported error with expected text. Cases in a table run in order on the same tree and Lua
// state, so a row can depend on objects and values left by earlier rows. The error boxes are
// emptied before each case. Checks that a string comparison cannot make, such as an object's C++
// class or what a creation event saw, are written out beside the tables.
struct Case {
  const char* what;
  std::string statements;
  std::string expression;  // evaluated after the statements
  // Compared as text, so a number appears as Lua prints it, such as 2.5.
  std::string expected;
  std::string box;  // the error routine's box, "" for none
};

class ObjectGlobalsTest : public GameTest {
 protected:
  // Uses EXPECT checks, so a failed row does not stop the rest; a later row that needs its objects
  // may then fail too.
  void Run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      sink_.boxes.clear();
      LuaMachine->RunCommand(c.statements);
      EXPECT_EQ(Lua(c.expression), c.expected) << c.what;
      // Read after the expression, so an error raised while evaluating it counts as well; rows
      // with empty statements rely on this. Only the last box is compared.
      EXPECT_EQ(sink_.boxes.empty() ? std::string() : sink_.boxes.back().text, c.box) << c.what;
    }
  }
};

TEST_F(ObjectGlobalsTest, CreateAndDelete) {
  // Order matters: the row with the parent as template makes obj.o and obj.o.p, and the three rows
  // after it use them. The "+ 0" in the second row turns the value into a number, so its exact
  // text form does not matter.
  Run({
      {"empty parent: a plain node under the root", "engine_AddVar('', 'x')", "engine_IsVar('x')", "1", ""},
      {"class name in any case", "engine_AddVar('obj', 'f', 'tgameobjectsubparam') engine_SetVar('obj.f', '2.5')",
       "engine_GetVar('obj.f') + 0", "2.5", ""},
      {"an interface node is no game object", "engine_AddVar('obj', 'n', 'THotKeyNode')", "engine_IsVar('obj.n')", "0",
       "engine_AddVar error: AV"},
      {"nor from a pool", "engine_AddCashedVar('obj', 'n2', 'THotKeyNode')", "engine_IsVar('obj.n2')", "0",
       "engine_AddCashedVar error: AV"},
      {"missing parent", "engine_AddVar('nowhere', 'x')", "engine_IsVar('nowhere.x')", "0",
       W1251("TBaseGameObject.Get error: в элементе ->_G не найден элемент nowhere")},
      {"from the pool, made live under its parent", "engine_AddCashedVar('obj', 'w', 'TTaskwait')",
       "engine_GetPath(engine_GetHex('obj.w'))", "obj.w", ""},
      {"the pattern spawns nothing",
       "engine_AddVar('spaceobj', 'p', 'TGameSpaceObjectPattern') engine_SpawnVar('spaceobj.p', 'obj', 'spawned')",
       "engine_IsVar('obj.spawned')", "0", ""},
      {"spawning from what is no pattern", "engine_SpawnVar('obj', '', 'y')", "engine_IsVar('y')", "0",
       "engine_SpawnVar error: obj is no space object pattern"},
      {"delete", "engine_AddVar('obj', 'gone') engine_DelVar('obj.gone')", "engine_IsVar('obj.gone')", "0", ""},
      // A template that would hold its own copy copied without end until the stack overflowed.
      {"the parent as template", "engine_AddVar('obj', 'o') engine_AddVar('obj.o', 'p') engine_AddVar('obj.o.p', 'x', '', 'obj.o.p')",
       "engine_IsVar('obj.o.p.x')", "0", "engine_AddVar error: AV"},
      {"an ancestor as template", "engine_AddVar('obj.o.p', 'y', '', 'obj.o')", "engine_IsVar('obj.o.p.y')", "0",
       "engine_AddVar error: AV"},
      {"an ancestor as template, from a pool", "engine_AddCashedVar('obj.o', 'w2', 'TTaskwait', 'obj')",
       "engine_IsVar('obj.o.w2')", "0", "engine_AddCashedVar error: AV"},
      {"a sibling as template", "engine_AddVar('obj.o', 'q', '', 'obj.o.p')", "engine_IsVar('obj.o.q')", "1", ""},
  });
  TBaseGameObject* sl = nullptr;
  // No class is named for the child, so its class has to come from the list it is added to.
  LuaMachine->RunCommand("engine_AddVar('obj', 'sl', 'TSmartList') engine_AddVar('obj.sl', 'l')");
  sl = FindGameObjectSoft("obj.sl.l");
  EXPECT_NE(dynamic_cast<TSmartLink*>(sl), nullptr) << "a smart list's children are smart links";
  // Uses the pattern left at spaceobj.p by the table above.
  EXPECT_NE(dynamic_cast<TGameSpaceObjectPattern*>(FindGameObjectSoft("spaceobj.p")), nullptr);
}

TEST_F(ObjectGlobalsTest, TemplateValuesAreInPlaceBeforeOnCreated) {
  // The new object's own creation event runs the template's code with the copied values.
  LuaMachine->RunCommand(
      "engine_AddVar('spaceobj', 'tpl', 'TGameSpaceObjectPattern') "
      "engine_AddVar('spaceobj.tpl', 'val', 'TGameObjectIntParam') engine_SetVar('spaceobj.tpl.val', '7') "
      "engine_SetVar('spaceobj.tpl.onCreatedSO', "
      "\"seen = engine_IsVar('obj.made.val') == 1 and engine_GetVar('obj.made.val') or 'none'\")");
  Frame(0.01f);  // the template's own event
  // The template's code runs for the template too. At that point obj.made does not exist, so the
  // expression falls through to 'none'. The explicit == 1 is needed because 0 counts as true in
  // Lua.
  EXPECT_EQ(Lua("seen"), "none");
  // Resetting seen to nil means that a later value can come only from the new object's event.
  LuaMachine->RunCommand("seen = nil engine_AddVar('obj', 'made', 'TGameSpaceObjectPattern', 'spaceobj.tpl')");
  EXPECT_EQ(Lua("engine_GetVar('obj.made.val')"), "7") << "copied at once";
  EXPECT_EQ(Lua("tostring(seen)"), "nil") << "no event before the tick";
  Frame(0.01f);
  // Had the values been copied after the event, this would read 'none'.
  EXPECT_EQ(Lua("seen"), "7");
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(ObjectGlobalsTest, ReadAndWrite) {
  // Three of the names under obj.q break a plain [[...]] literal: "]]" closes it early, "[[" nests
  // inside it, and a final "]" runs into the closing brackets. The fourth shows that ordinary
  // names still work beside them.
  LuaMachine->RunCommand("engine_AddVar('obj', 't') engine_AddVar('obj.t', 'a') engine_AddVar('obj.t', 'b')"
                         " engine_AddVar('obj', 'e') engine_AddVar('obj', 's', 'TGameObjectStringParam')"
                         " engine_AddVar('obj', 'q') engine_AddVar('obj.q', 'a]]b') engine_AddVar('obj.q', 'c[[d')"
                         " engine_AddVar('obj.q', 'e]') engine_AddVar('obj.q', 'plain')");
  // The value hello set by one row is expected again by the two rows with a wrong argument count,
  // which shows that a refused call leaves the value alone. The round-trip row loads the returned
  // text as Lua code and joins the names with bars.
  Run({
      {"IsVar of a missing path is 0, never a fault", "", "engine_IsVar('obj.none.deeper')", "0", ""},
      {"GetTable of a leaf", "", "engine_GetTable('obj.e')", "{}", ""},
      {"GetTable in children order", "", "engine_GetTable('obj.t')", "{[[a]],[[b]],}", ""},
      {"a name a long bracket cannot hold round-trips", "",
       "table.concat(loadstring('return ' .. engine_GetTable('obj.q'))(), '|')", "a]]b|c[[d|e]|plain", ""},
      {"SetVar and GetVar", "engine_SetVar('obj.s', 'hello')", "engine_GetVar('obj.s')", "hello", ""},
      {"SetVar with one argument", "engine_SetVar('obj.s')", "engine_GetVar('obj.s')", "hello",
       "engine_SetVar error: lua_gettop(L)<>2"},
      {"SetVar with three arguments", "engine_SetVar('obj.s', 'x', 'y')", "engine_GetVar('obj.s')", "hello",
       "engine_SetVar error: lua_gettop(L)<>2"},
      {"GetVar of a missing path", "", "engine_GetVar('obj.none')", "",
       W1251("engine_GetVar error: элемента obj.none не существует")},
      {"GetHex to GetPath", "", "engine_GetPath(engine_GetHex('obj.t.b'))", "obj.t.b", ""},
      {"GetHex to GetId", "", "engine_GetId(engine_GetHex('obj.t.b'))", "b", ""},
      {"an unknown identifier", "", "engine_GetPath('999999')", "",
       "engine_GetPath error:: identifier \"999999\" names no live TBaseGameObject"},
      {"an identifier that is no number", "", "engine_GetId('x1')", "",
       "engine_GetId error:: identifier \"x1\" names no live TBaseGameObject"},
  });
}

TEST_F(ObjectGlobalsTest, RunAndReparent) {
  LuaMachine->RunCommand("engine_AddVar('obj', 'p') engine_AddVar('obj.p', 'c') engine_AddVar('obj', 'other')");
  // The first row moves c from obj.p to obj.other, which is why obj.p lists as {} in the second.
  // The third row would put obj.other under its own child and close a loop, so c must still be
  // found at its old path. In the last row ran is 1 and the call returns 0 results, giving "10".
  Run({
      {"re-parent", "engine_SetParent('obj.p.c', 'obj.other')", "engine_GetPath(engine_GetHex('obj.other.c'))",
       "obj.other.c", ""},
      {"under itself", "engine_SetParent('obj.p', 'obj.p')", "engine_GetTable('obj.p')", "{}",
       "engine_SetParent error: AV"},
      {"under a descendant", "engine_SetParent('obj.other', 'obj.other.c')",
       "engine_GetPath(engine_GetHex('obj.other.c'))", "obj.other.c", "engine_SetParent error: AV"},
      {"Execute of a missing path", "engine_Execute('obj.none')", "1", "1",
       W1251("engine_Execute error: элемента obj.none не существует")},
      {"Execute of an event runs it, with no results",
       "engine_AddVar('spaceobj', 'pe', 'TGameSpaceObjectPattern') engine_SetVar('spaceobj.pe.onCreatedSO', 'ran = 1') "
       "r = select('#', engine_Execute('spaceobj.pe.onCreatedSO', '0', '0'))",
       "tostring(ran) .. r", "10", ""},
  });
}

// A node whose mirror fails in the engine.
class TFaultyNode : public TBaseGameObject {
 public:
  TFaultyNode(const std::string& name, TBaseGameObject* parent) : TBaseGameObject(name, parent) {}
  // Throws a C++ exception before writing anything, so what the script sees depends wholly on how
  // the calling global handles it.
  void WriteMirror(const std::string&, IMirrorWriter&) override { throw EngineFault("no mirror"); }
  void updateToEngine(const std::string&) override { throw EngineFault("no read-back"); }
};

TEST_F(ObjectGlobalsTest, AFaultWhileMirroringIsReportedNeverThrownThroughLua) {
  // Made directly in C++, since the class exists only in this test.
  new TFaultyNode("faulty", FindGameObject("obj"));
  // The assignment follows the failing call in the same chunk, so it runs only if neither an
  // exception nor a Lua error gets out of the call. The second row assigns 2, so a 1 left by the
  // first cannot pass for it. The boxes say AV and not the exception's own text.
  Run({
      {"to the script", "engine_UpdateToScript('obj.faulty', 'm') after = 1", "after", "1",
       "engine_UpdateToScript error: AV"},
      {"back to the engine", "engine_UpdateToEngine('obj.faulty', 'm') after = 2", "after", "2",
       "engine_UpdateToEngine error: AV"},
  });
}

}  // namespace
