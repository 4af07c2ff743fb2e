// The desktop command protocol fed word lists, as scripts send them.
#include <algorithm>

#include "interface/InterfaceFixture.h"
#include "platform/win/clock.h"

namespace {

using Words = std::vector<std::string>;

// The words after "insert" are name, parent, pattern and class. P gets its children and properties
// before B is made from it, since the copy takes the state P has at that moment. The second insert
// of B finds the name taken and changes nothing, without a box.
TEST_F(InterfaceTest, InsertBuildsTheTreeOnceAndCopiesPatterns) {
  RunAll({{"insert", "P", "desktop", "", "THotKeyNode"},
          {"insert", "P1", "P", "", "TTestArea"},
          {"insert", "P2", "P", "", "THotKeyNode"},
          {"update", "P", "ONMOUSECLICK", "trace('p')", "TICKTIME", "40"},
          {"update", "P2", "hotkey", "LCTRL+S"},
          {"insert", "B", "desktop", "P", "THotKeyNode"},
          {"insert", "B", "desktop", "P", "THotKeyNode"}});
  // Shape writes name:class with the children in brackets, so one comparison covers names,
  // classes, order and the absence of a second B.
  EXPECT_EQ(Shape(DeskTop),
            "desktop:TDeskTop(P:THotKeyNode(P1:TTestArea P2:THotKeyNode) B:THotKeyNode(P1:TTestArea P2:THotKeyNode))");
  EXPECT_TRUE(sink_.boxes.empty());
  // The copy names the pattern; the copied children take the patterns their originals
  // had (none here), and every copy carries its original's state.
  TSimpleNode* b = Node("B");
  EXPECT_EQ(Get("B", "PATTERN"), "P");
  EXPECT_EQ(b->GetChild(0)->Pattern(), nullptr);
  EXPECT_EQ(b->GetChild(1)->Pattern(), nullptr);
  EXPECT_EQ(Get("B", "ONMOUSECLICK"), "trace('p')");
  EXPECT_EQ(Get("B", "TICKTIME"), "40");
  std::string hot;
  ASSERT_TRUE(b->GetChild(1)->GetPropertyText("HOTKEY", hot));
  EXPECT_EQ(hot, "LCTRL+S");
  // The text alone is not enough: the key code that goes with it must be there in the copied child
  // too.
  EXPECT_EQ(static_cast<THotKeyNode*>(b->GetChild(1))->HotKeyCode(), 31);
  EXPECT_EQ(Get("B", "PARENT"), "desktop");
  EXPECT_EQ(Get("B", "CHILDCOUNT"), "2");
}

TEST_F(InterfaceTest, InsertWithoutClassMakesAButton) {
  // Pattern and class are both left off, and the command still returns 0.
  EXPECT_EQ(Run({"insert", "A", "desktop"}), 0);
  ASSERT_NE(Node("A"), nullptr);
  EXPECT_EQ(Node("A")->ClassName(), "TMegaButton");
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(InterfaceTest, APatternOfAnotherClassFailsTheInsertAndFreesTheNewNode) {
  // Under ASan a copy into a node of the wrong class overwrote memory; now the command
  // fails as a whole and the node that was never attached is gone.
  RunAll({{"insert", "Img", "desktop", "", "TImageNode"}, {"insert", "Lbl", "desktop", "", "TLabelNode"}});
  ASSERT_TRUE(sink_.boxes.empty());
  struct Case {
    const char* pattern;
    // The second pair runs against the inheritance: a label is a kind of image node, as the insert
    // of L3 below relies on, but an image node cannot take a label's state.
    const char* cls;
  } cases[] = {{"Img", "THotKeyNode"}, {"Lbl", "TImageNode"}};
  for (const Case& c : cases) {
    // Boxes and events are emptied for each pair, so the exact list of boxes and the count of
    // shutdowns belong to this insert alone.
    sink_.boxes.clear();
    sink_.events.clear();
    Run({"insert", "X", "desktop", c.pattern, c.cls});
    EXPECT_EQ(Node("X"), nullptr) << c.pattern << " " << c.cls;
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"TiTools.RunScript fault. Unknow error. Script: insert"})
        << c.pattern << " " << c.cls;
    EXPECT_EQ(std::count(sink_.events.begin(), sink_.events.end(), "shutdown"), 0);
  }
  // The end-of-frame destruction runs before the good inserts, so a failed node wrongly left in
  // the queue would be met here.
  EODestroyManager().Process();
  // A pattern of the node's own class, or of a base of it, still copies.
  sink_.boxes.clear();
  Run({"insert", "L2", "desktop", "Lbl", "TLabelNode"});
  Run({"insert", "L3", "desktop", "Img", "TLabelNode"});
  EXPECT_NE(Node("L2"), nullptr);
  EXPECT_NE(Node("L3"), nullptr);
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(InterfaceTest, PropertyCommandsNameTheNodeOrUseTheCurrentControl) {
  // A property with a value sets it, and an event name without a value runs its script. The
  // lower-case run of C's script shows that case does not matter, and it makes C the current
  // control, which the bare "visible" below then changes instead of A.
  RunAll({{"insert", "A", "desktop", "", "THotKeyNode"},
          {"insert", "C", "desktop", "", "THotKeyNode"},
          {"A::VISIBLE", "0"},
          {"C::ONMOUSECLICK", "trace(slf)"},
          {"C::onmouseclick"}});
  EXPECT_EQ(Get("A", "VISIBLE"), "0");
  EXPECT_EQ(Seen(), "C");
  EXPECT_EQ(iTools->CurrentControl(), "C");
  Run({"visible", "0"});  // the current control
  EXPECT_EQ(Get("C", "VISIBLE"), "0");
  // After the node's name, update takes property and value in pairs, as many as are given.
  Run({"update", "C", "TICKED", "0", "ENABLED", "0"});
  EXPECT_EQ(Get("C", "TICKED"), "0");
  EXPECT_EQ(Get("C", "ENABLED"), "0");
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(InterfaceTest, FaultsOfCommandsAreReportedWithTheirTexts) {
  // Running A's script makes it the current control. The INHERITED case below therefore fails
  // because A has no pattern, and not because there is no control.
  RunAll({{"insert", "A", "desktop", "", "THotKeyNode"}, {"A::ONMOUSECLICK", "x = 1"}, {"A::ONMOUSECLICK"}});
  ASSERT_EQ(iTools->CurrentControl(), "A");
  const std::string notFound = "TDesktop.GetChild fault: control not found. See file \"[DesktopTree]_All_For_Debug\"... ";
  struct Case {
    Words words;
    uint8_t flag;
    std::vector<std::string> boxes;
  };
  // A name that is not found gives flag 2 and two boxes, the lookup's miss and then the command's
  // own numbered fault: deleting "Nobody" ends with 5. The other faults keep flag 0 and raise one
  // box. "update" with a single word after it is taken as a property of the current control, which
  // is why its message names UPDATE as the property and A as the value.
  const Case cases[] = {
      {{"Nobody::ONMOUSECLICK"}, 2, {notFound, "TDesktop.RunScript fault. 3"}},
      {{"Nobody::VISIBLE", "1"}, 2, {notFound, "TDesktop.RunScript fault. 4"}},
      {{"delete", "Nobody"}, 2, {notFound, "TDesktop.RunScript fault. 5"}},
      {{"update", "Nobody", "VISIBLE", "1"}, 2, {notFound, "TDesktop.RunScript fault. 6"}},
      {{"insert", "X", "Nobody", "", "THotKeyNode"}, 2, {notFound, "TDesktop.RunScript fault. 7"}},
      {{"insert", "X", "desktop", "Nobody", "THotKeyNode"}, 2, {notFound, "TDesktop.RunScript fault. 8"}},
      {{"frob", "A", "B"}, 0, {"TiTools.RunScript fault - incorrect command: frob"}},
      {{"update", "A", "TICKTIME", "10", "VISIBLE"}, 0, {"TiTools.RunScript fault. Unknow error. Script: update"}},
      {{"update", "A"}, 0, {"TSimpleNode.SetProperty fault: A, property: UPDATE, value: A"}},
      {{"A::FOO"}, 0, {"TScriptNode.ExeMethod fault - unknow Method: FOO"}},
      {{"A::ONFOO"}, 0, {"TSimpleNode.GetProperty fault: A, property: ONFOO"}},
      {{"INHERITED::ONMOUSECLICK"}, 0, {"TiTools.RunScript fault. Unknow error. Script: INHERITED::ONMOUSECLICK"}},
      {{"A::TICKTIME", "soon"}, 0, {"TScriptNode.SetProperty fault: control - A, property - TICKTIME, value - soon"}},
  };
  for (const Case& c : cases) {
    sink_.boxes.clear();
    EXPECT_EQ(Run(c.words), c.flag) << c.words[0];
    EXPECT_EQ(BoxTexts(), c.boxes) << c.words[0];
  }
  // Neither failed insert, the one with a missing parent or the one with a missing pattern, may
  // leave a node behind.
  EXPECT_EQ(Node("X"), nullptr);
  // The later attempt to set "soon" was refused as well, so it left the 10 in place.
  EXPECT_EQ(Get("A", "TICKTIME"), "10");  // applied before the missing value
}

// Nothing is inserted or run first, so there is no current control to fall back on. INHERITED
// gives fault 2 here, whereas with a control that merely lacks a pattern it gives the unknown
// error of the test above.
TEST_F(InterfaceTest, TheCurrentControlMustExistForCommandsWithoutANode) {
  struct Case {
    Words words;
    std::string fault;
  };
  const Case cases[] = {{{"ONMOUSECLICK"}, "TDesktop.RunScript fault. 1"},
                        {{"INHERITED::ONMOUSECLICK"}, "TDesktop.RunScript fault. 2"},
                        {{"VISIBLE", "0"}, "TDesktop.RunScript fault. 4"}};
  for (const Case& c : cases) {
    sink_.boxes.clear();
    EXPECT_EQ(Run(c.words), 2);
    // The first box is the lookup's miss and the second is the command's own, so only the second
    // tells the cases apart.
    ASSERT_EQ(sink_.boxes.size(), 2u);
    EXPECT_EQ(sink_.boxes[1].text, c.fault);
  }
}

TEST_F(InterfaceTest, LevelTwoFaultsShutDownLevelOneOnlyReport) {
  RunAll({{"insert", "A", "desktop", "", "THotKeyNode"}});
  Run({"A::NOSUCH", "1"});
  // The whole list is compared, so the order counts: the release comes before the box and the
  // shutdown after it.
  EXPECT_EQ(sink_.events, (std::vector<std::string>{"release", "box", "shutdown"}));
  sink_.events.clear();
  Run({"Nobody::VISIBLE", "1"});
  // A missing node raises two boxes, with neither a release nor a shutdown around them.
  EXPECT_EQ(sink_.events, (std::vector<std::string>{"box", "box"}));
}

TEST_F(InterfaceTest, DeleteRenamesAtOnceAndFreesAtTheEndOfTheFrame) {
  RunAll({{"insert", "A", "desktop", "", "THotKeyNode"},
          {"insert", "A1", "A", "", "THotKeyNode"},
          {"delete", "A"},
          {"insert", "A", "desktop", "", "THotKeyNode"}});
  // The old node gives up its name at once, which lets the second insert of A succeed in the same
  // frame. Its child is already out of the tree and can no longer be found by name.
  EXPECT_EQ(Shape(DeskTop), "desktop:TDeskTop(_deleted_A:THotKeyNode A:THotKeyNode)");
  EXPECT_EQ(Node("A1"), nullptr);
  // Two nodes are freed, the old A and its child A1; the new A is not in the queue.
  EXPECT_EQ(EODestroyManager().Process(), 2);
  EXPECT_EQ(Shape(DeskTop), "desktop:TDeskTop(A:THotKeyNode)");
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(InterfaceTest, DeletingTheDesktopIsRefused) {
  Run({"insert", "A", "desktop", "", "THotKeyNode"});
  // The refusal is a box and not a failed command, so the flag stays 0. The empty destroy queue
  // and the unchanged tree show that nothing was begun.
  EXPECT_EQ(Run({"delete", "desktop"}), 0);
  EXPECT_EQ(LastBox(), "TDesktop.RunScript fault. The desktop cannot be deleted: desktop");
  EXPECT_EQ(EODestroyManager().Process(), 0);
  ASSERT_NE(DeskTop, nullptr);
  EXPECT_EQ(Shape(DeskTop), "desktop:TDeskTop(A:THotKeyNode)");
}

TEST_F(InterfaceTest, APatternDeletedByScriptsIsDroppedByItsCopies) {
  // P1 has a pattern of its own, so B's copied child points at Q and not at P1. Two nodes
  // therefore depend on patterns that are about to go: B on P, and its child on Q.
  RunAll({{"insert", "Q", "desktop", "", "THotKeyNode"},
          {"insert", "P", "desktop", "", "THotKeyNode"},
          {"insert", "P1", "P", "Q", "THotKeyNode"},
          {"update", "P", "ONMOUSECLICK", "trace('inherited ' .. slf)"},
          {"insert", "B", "desktop", "P", "THotKeyNode"},
          {"update", "B", "ONMOUSECLICK", "trace('own')"}});
  ASSERT_EQ(Node("B")->GetChild(0)->Pattern(), Node("Q"));
  // Until the end of the frame a deleted pattern still answers.
  Run({"delete", "P"});
  Run({"delete", "Q"});
  EXPECT_EQ(Get("B", "PATTERN"), "_deleted_P");
  // Three nodes go: P, its child P1, and Q. After this both links to patterns must be empty.
  EXPECT_EQ(EODestroyManager().Process(), 3);
  sink_.boxes.clear();
  EXPECT_EQ(Get("B", "PATTERN"), "<fault>");
  EXPECT_EQ(LastBox(), "TSimpleNode.GetProperty fault: B, property: PATTERN");
  EXPECT_EQ(Node("B")->GetChild(0)->Pattern(), nullptr);
  // B is given a harmless script and run so that it is the current control. INHERITED then reaches
  // the step that looks for a pattern and finds none.
  Run({"B::ONMOUSECLICK", "x=1"});
  Run({"B::ONMOUSECLICK"});
  Run({"INHERITED::ONMOUSECLICK"});
  EXPECT_EQ(LastBox(), "TiTools.RunScript fault. Unknow error. Script: INHERITED::ONMOUSECLICK");
  // The dump walks the copies without touching the freed pattern.
  iTools->InterfaceError("check", 1);
  // A node with a pattern is listed as "desktop->B(P)", so the bare "desktop->B" shows that the
  // link has gone.
  EXPECT_NE(DumpText("ALL").find("addControl(\"desktop->B\",\"THotKeyNode\",{ }) \n"), std::string::npos);
}

TEST_F(InterfaceTest, MissesDumpTheTreeAtMostOnceASecondAndAreReportedEveryTime) {
  plat::ManualClock clock;
  // The clock is a local of this test, so it must be taken out again at the end, before it is
  // destroyed. The checks between are EXPECTs, which do not return early and skip that.
  plat::SetClock(&clock);
  // Old dumps are deleted so that DumpText finds text only if the latest miss wrote a file.
  auto removeDumps = [&] {
    for (const auto& e : std::filesystem::directory_iterator(dir_.str()))
      if (e.path().filename().string().rfind("DesktopTree_", 0) == 0) std::filesystem::remove(e.path());
  };
  Run({"Nobody::VISIBLE", "1"});
  EXPECT_NE(DumpText("ALL"), "");
  removeDumps();
  clock.AdvanceMs(999);
  Run({"Nobody::VISIBLE", "1"});
  EXPECT_EQ(DumpText("ALL"), "") << "no second dump within the second";
  // This makes 1000 ms since the first dump but only 1 ms since the second miss. The dump is
  // written, so a miss that wrote none does not start the second again.
  clock.AdvanceMs(1);
  Run({"Nobody::VISIBLE", "1"});
  EXPECT_NE(DumpText("ALL"), "");
  // Three misses with two boxes each make six.
  EXPECT_EQ(sink_.boxes.size(), 6u) << "the messages every time (the miss and the command's own)";
  plat::SetClock(nullptr);
}

TEST_F(InterfaceTest, InheritedRunsThePatternsScriptAsTheCurrentControl) {
  // B starts with a copy of P's script and then gets its own. Running its own makes B the current
  // control, so the inherited script runs from P but sees slf as "B".
  RunAll({{"insert", "P", "desktop", "", "THotKeyNode"},
          {"update", "P", "ONMOUSECLICK", "trace('inherited:' .. slf)"},
          {"insert", "B", "desktop", "P", "THotKeyNode"},
          {"B::ONMOUSECLICK", "trace('own:' .. slf)"},
          {"B::ONMOUSECLICK"},
          {"INHERITED::ONMOUSECLICK"}});
  EXPECT_EQ(Seen(), "own:B inherited:B");
}

TEST_F(InterfaceTest, SlfHoldsTheNodeNameWhateverItContains) {
  // Each name would break or change a script if it were pasted into Lua source: the quote,
  // backslash and newline upset a quoted string, the fifth would close it and run a trace of its
  // own, and "]]" ends a long string. The last holds bytes outside ASCII.
  const std::vector<std::string> names = {"plain", "quote\"d", "back\\slash", "new\nline", "x\"; trace('pwned') --",
                                          "]]", "\xD0\xEA\xED"};
  for (const std::string& name : names) {
    ClearSeen();
    RunAll({{"insert", name, "desktop", "", "THotKeyNode"}, {"update", name, "ONMOUSECLICK", "trace(slf)"}});
    Run({name + "::ONMOUSECLICK"});
    EXPECT_EQ(Seen(), name);
    EXPECT_EQ(iTools->CurrentControl(), name);
  }
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(InterfaceTest, TheTreeDumpListsNodesWithParentsPatternsAndClasses) {
  RunAll({{"insert", "P", "desktop", "", "THotKeyNode"},
          {"insert", "P1", "P", "", "TTestArea"},
          {"insert", "B", "desktop", "P", "THotKeyNode"},
          {"update", "B", "VISIBLE", "0"}});
  // The miss is there only to make the tools write the "ALL" dump.
  Run({"Nobody::VISIBLE", "1"});
  // Each entry gives parent, name, pattern in brackets and class, with a tab for each level of
  // depth. The counter leaves out the desktop: P, B and a P1 under each make 4.
  EXPECT_EQ(DumpText("ALL"),
            "-- Desktop controls list. WriteFlag = ALL\n"
            "addControl(\"desktop->P\",\"THotKeyNode\",{ }) \n"
            "\taddControl(\"P->P1\",\"TTestArea\",{ \t}) \n"
            "addControl(\"desktop->B(P)\",\"THotKeyNode\",{ }) \n"
            "\taddControl(\"B->P1\",\"TTestArea\",{ \t}) \n"
            "-- Controls counter = 4\n");
  EXPECT_EQ(iTools->dumpFilter, 0);
  // A hidden enabled node is kept for keys, not for the mouse.
  iTools->dumpFilter = dfKeyButton;
  DeskTop->WriteTree("KEYBUTTON");
  EXPECT_NE(DumpText("KEYBUTTON").find("desktop->B(P)"), std::string::npos);
  iTools->dumpFilter = dfMouseButton;
  DeskTop->WriteTree("MOUSEBUTTON");
  // Hiding B takes its child out of the mouse list too, so only P and its P1 are counted.
  EXPECT_EQ(DumpText("MOUSEBUTTON"),
            "-- Desktop controls list. WriteFlag = MOUSEBUTTON\n"
            "addControl(\"desktop->P\",\"THotKeyNode\",{ }) \n"
            "\taddControl(\"P->P1\",\"TTestArea\",{ \t}) \n"
            "-- Controls counter = 2\n");
}

TEST_F(InterfaceTest, TheLookupCacheKeepsTwentyAndForgetsRenamedAndFreedNodes) {
  for (int i = 0; i < 21; ++i) Run({"insert", "N" + std::to_string(i), "desktop", "", "THotKeyNode"});
  // The nodes are looked up in order from N0 to N20, with the latest put in front. The 21st pushes
  // out N0, leaving N20 first and N1 last.
  for (int i = 0; i < 21; ++i) Run({"N" + std::to_string(i) + "::TICKTIME", "5"});
  ASSERT_EQ(DeskTop->Cache().Entries().size(), 20u);
  EXPECT_EQ(DeskTop->Cache().Entries().front()->Name(), "N20");
  EXPECT_EQ(DeskTop->Cache().Entries().back()->Name(), "N1");
  // N5 is in the cache when it is renamed, so a cache that answered by the old name would still
  // find it.
  Run({"N5::NAME", "M5"});
  uint8_t flag = 0;
  EXPECT_EQ(DeskTop->GetChild(flag, "N5", false), nullptr);
  Run({"delete", "M5"});
  EXPECT_EQ(DeskTop->GetChild(flag, "M5", false), nullptr);
  EODestroyManager().Process();
  // A freed node must have left the cache by now, or reading its name here would touch freed
  // memory.
  for (TSimpleNode* n : DeskTop->Cache().Entries()) EXPECT_NE(n->Name(), "_deleted_M5");
}

}  // namespace
