// The command form of the desktop global: the words reach the interpreter one per
// argument, under all three names, and a failed command is shown with the words it had.
#include <gtest/gtest.h>

#include "core/EngineObject.h"
#include "interface/DeskTop.h"
#include "interface/InterfaceGlobals.h"
#include "interface/iTools.h"
#include "lua/LuaFixture.h"
#include "support/RecordingSink.h"

namespace {

// Runs desktop commands from Lua under the names engine_Desktop, set and run, and checks the
// resulting nodes or the message box shown. SetUp creates the interface globals and then the
// desktop; TearDown releases the desktop and processes the destroy manager before it deletes
// iTools.
class DesktopGlobal : public LuaTest {
 protected:
  void SetUp() override {
    LuaTest::SetUp();
    InitInterfaceGlobals();
    DeskTop = new TDeskTop;
  }
  void TearDown() override {
    DeskTop->Release();
    EODestroyManager().Process();
    DeskTop = nullptr;
    delete iTools;
    iTools = nullptr;
    LuaTest::TearDown();
  }
  TImageNode* Node(const std::string& name) {
    int failed = 0;
    // Gives null both when no child has the name and when the child is of another type.
    return dynamic_cast<TImageNode*>(DeskTop->ChildByName(name, false, failed));
  }
  RecordingSink sink_;
};

TEST_F(DesktopGlobal, EveryNameRunsOneCommandOfItsArguments) {
  LuaMachine->RunCommand("engine_Desktop('insert', 'A', 'desktop', '', 'TImageNode')");
  // The Lua number 2.5e2 must reach the property as "250".
  LuaMachine->RunCommand("set('update', 'A', 'LEFT', 12, 'ALPHATIME', 2.5e2)");
  // The short form joins the node and the property in one word.
  LuaMachine->RunCommand("run('A::WIDTH', 30)");
  TImageNode* a = Node("A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Left(), 12);
  EXPECT_EQ(a->Width(), 30);
  std::string v;
  a->GetProperty("ALPHATIME", v);
  EXPECT_EQ(v, "250");
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(DesktopGlobal, AFailedLookupShowsTheCommandAndTheGameGoesOn) {
  for (const char* name : {"engine_Desktop", "set"}) {
    sink_.boxes.clear();
    sink_.events.clear();
    LuaMachine->RunCommand(std::string(name) + "('update', 'Nobody', 'LEFT')");
    ASSERT_FALSE(sink_.boxes.empty());
    // The box says engine_Desktop whichever name was called.
    EXPECT_EQ(sink_.boxes.back().text, "engine_Desktop fault: script =  update Nobody LEFT");
    for (const auto& e : sink_.events) EXPECT_NE(e, "shutdown") << name;
  }
}

TEST_F(DesktopGlobal, WithoutTheInterfaceItIsAFatalFault) {
  delete iTools;
  iTools = nullptr;
  LuaMachine->RunCommand("engine_Desktop('insert', 'A', 'desktop')");
  ASSERT_FALSE(sink_.boxes.empty());
  EXPECT_EQ(sink_.boxes.back().text, "engine_Desktop fault. fucking lua...");
  // Restores the interface, so that TearDown releases the desktop with it in place.
  InitInterfaceGlobals();
}

}  // namespace
