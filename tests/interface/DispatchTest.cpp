// Mouse, wheel, key and tick events delivered through the desktop into the tree.
#include "interface/InterfaceFixture.h"

namespace {

class DispatchTest : public InterfaceTest {
 protected:
  // A node of the test class over (x, y, w, h) whose every event script traces
  // "<name>:<event>".
  void Area(const std::string& name, const std::string& parent, const std::string& area) {
    Run({"insert", name, parent, "", "TTestArea"});
    Run({"update", name, "AREA", area});
    for (const char* e : {"ONMOUSECLICK", "ONMOUSEDBLCLICK", "ONMOUSEDOWN", "ONLMOUSEDOWN", "ONRMOUSEDOWN",
                          "ONMMOUSEDOWN", "ONMOUSEUP", "ONLMOUSEUP", "ONRMOUSEUP", "ONMMOUSEUP", "ONMOUSEOVER",
                          "ONMOUSEOUT", "ONMOUSEMOVE"}) {
      std::string event = e;
      // Dropping the leading "ON" makes ONMOUSEDOWN trace as "Over:MOUSEDOWN"; slf is the node's
      // name inside the script.
      Run({name + "::" + event, "trace(slf .. ':" + event.substr(2) + "')"});
    }
  }
  // Button and wheel events carry no position, so the cursor itself is moved too, before the move
  // event is delivered.
  void MoveTo(int x, int y) {
    ICursor().SetX(x);
    ICursor().SetY(y);
    DeskTop->DispatchMouseMove(x, y);
  }
  void Press(int button = 0) { DeskTop->MouseButtonEvent(button, true); }
  void Release(int button = 0) { DeskTop->MouseButtonEvent(button, false); }
  // The desktop hands the tree at most 100 ms a frame: wait in frames of 50 ms.
  void Wait(int ms) {
    // The last frame is the remainder: 120 ms go as 50, 50 and 20.
    for (; ms > 0; ms -= 50) DeskTop->TickAll(std::min(ms, 50));
  }
};

TEST_F(DispatchTest, TheLaterOfOverlappingSiblingsTakesThePress) {
  Area("Under", "desktop", "0 0 100 100");
  Area("Over", "desktop", "50 50 100 100");
  MoveTo(60, 60);
  ClearSeen();
  Press();
  EXPECT_EQ(Seen(), "Over:MOUSEDOWN Over:LMOUSEDOWN");
  ClearSeen();
  Release();
  EXPECT_EQ(Seen(), "Over:MOUSECLICK Over:MOUSEUP Over:LMOUSEUP");
  // Only the deepest node under the cursor takes buttons; its ancestors do not.
  Area("Child", "Under", "0 0 20 20");
  MoveTo(10, 10);
  ClearSeen();
  Press(1);
  Release(1);
  EXPECT_EQ(Seen(), "Child:MOUSEDOWN Child:RMOUSEDOWN Child:MOUSECLICK Child:MOUSEUP Child:RMOUSEUP");
}

TEST_F(DispatchTest, HoverEntersMovesAndLeavesEveryNodeUnderTheCursor) {
  Area("A", "desktop", "0 0 100 100");
  Area("A1", "A", "0 0 50 50");
  ClearSeen();
  MoveTo(10, 10);
  MoveTo(12, 12);
  MoveTo(70, 70);
  MoveTo(500, 500);
  // The first two points lie in A and A1, the third in A alone and the last in neither. The first
  // move onto a node brings MOUSEOVER and then MOUSEMOVE, a node that is left gets MOUSEOUT with
  // no move, and the parent comes before its child.
  EXPECT_EQ(Seen(),
            "A:MOUSEOVER A:MOUSEMOVE A1:MOUSEOVER A1:MOUSEMOVE "
            "A:MOUSEMOVE A1:MOUSEMOVE "
            "A:MOUSEMOVE A1:MOUSEOUT "
            "A:MOUSEOUT");
}

TEST_F(DispatchTest, APressAndAReleaseOnDifferentNodesClickNeither) {
  Area("A", "desktop", "0 0 100 100");
  Area("B", "desktop", "200 0 100 100");
  MoveTo(10, 10);
  Press();
  MoveTo(210, 10);  // leaving A clears its pressed state
  EXPECT_FALSE(Sens("A")->Pressed());
  ClearSeen();
  // B did not take the press, so it gets the release without a click; A, no longer under the
  // cursor, gets nothing.
  Release();
  EXPECT_EQ(Seen(), "B:MOUSEUP B:LMOUSEUP");
}

TEST_F(DispatchTest, DisabledAndHiddenParentsBlockTheirSubtrees) {
  Area("P", "desktop", "0 0 100 100");
  Area("C", "P", "0 0 100 100");
  Run({"C::ONMOUSEWHEELUP", "trace('C:WHEEL')"});
  Run({"C::HOTKEY", "F1"});
  Run({"C::ONKEYDOWN", "trace('C:KEY')"});
  MoveTo(10, 10);
  struct Case {
    const char* keyword;
    const char* seen;  // press, wheel, key, move
  };
  // A disabled parent stops all four events; a hidden one stops the mouse but lets the hot key
  // through to C. P's own scripts stay silent as well.
  const Case cases[] = {{"ENABLED", ""}, {"VISIBLE", "C:KEY"}};
  for (const Case& c : cases) {
    Run({"update", "P", "ENABLED", "1", "VISIBLE", "1"});
    Run({"update", "P", c.keyword, "0"});
    ClearSeen();
    DeskTop->DispatchMouseButton(10, 10, 0, 0);
    DeskTop->DispatchMouseWheel(120);
    DeskTop->KeyEvent(59, true);
    MoveTo(500, 500);
    EXPECT_EQ(Seen(), c.seen) << c.keyword;
  }
}

TEST_F(DispatchTest, TheWheelFallsThroughToTheNearestAncestorWithAWheelScript) {
  Area("P", "desktop", "0 0 100 100");
  Area("C", "P", "0 0 100 100");
  Run({"P::ONMOUSEWHEELUP", "trace('P:UP')"});
  Run({"P::ONMOUSEWHEELDOWN", "trace('P:DOWN')"});
  MoveTo(10, 10);
  ClearSeen();
  // C has no wheel script, so P gets the events. -240 is two notches of 120 and runs the script
  // twice; 0 runs neither.
  DeskTop->MouseWheelEvent(120);
  DeskTop->MouseWheelEvent(-240);
  DeskTop->MouseWheelEvent(0);
  EXPECT_EQ(Seen(), "P:UP P:DOWN P:DOWN");
}

TEST_F(DispatchTest, KeysVisitTheNodeFirstThenChildrenFromTheLast) {
  for (const char* n : {"A", "B"}) {
    Run({"insert", n, "desktop", "", "THotKeyNode"});
    Run({"update", n, "HOTKEY", "F2", "ONKEYUP", std::string("trace('") + n + "')"});
  }
  Run({"insert", "A1", "A", "", "THotKeyNode"});
  Run({"update", "A1", "HOTKEY", "F3", "ONKEYUP", "trace('A1')"});
  Run({"update", "desktop", "HOTKEY", "F3", "ONKEYUP", "trace('desktop')"});
  ClearSeen();
  // 60 and 61 are the codes of F2 and F3. A and B share F2, yet B, the later one, takes the key
  // and A does not see it; on F3 the desktop goes ahead of A1.
  DeskTop->KeyEvent(60, false);
  DeskTop->KeyEvent(61, false);
  EXPECT_EQ(Seen(), "B desktop");
  // DispatchKey returns the node that took the key, so clearing the desktop's hot key lets it pass
  // on to A1.
  EXPECT_EQ(DeskTop->DispatchKey(61, 1), DeskTop);
  Run({"update", "desktop", "HOTKEY", ""});
  EXPECT_EQ(DeskTop->DispatchKey(61, 1), Node("A1"));
}

TEST_F(DispatchTest, TicksSkipUntickedSubtreesAndFollowThePeriod) {
  Run({"insert", "T", "desktop", "", "THotKeyNode"});
  Run({"insert", "U", "desktop", "", "THotKeyNode"});
  Run({"insert", "U1", "U", "", "THotKeyNode"});
  Run({"update", "T", "TICKTIME", "250", "ONTICK", "trace(slf)"});
  Run({"update", "U", "TICKED", "0", "ONTICK", "trace(slf)"});
  Run({"update", "U1", "ONTICK", "trace(slf)"});
  ClearSeen();
  for (int i = 1; i <= 9; ++i) {
    DeskTop->TickAll(100);
    LuaMachine->RunCommand("trace('|')");
  }
  // With a period of 250 ms and ticks of 100, T runs at 300, 600 and 900 ms: the count starts
  // again from 0, for carrying over the spare 50 would fire on the fifth tick. U1 is ticked itself
  // but stays silent under U.
  EXPECT_EQ(Seen(), "| | T | | | T | | | T |");
  // Without a period the script runs on every tick; a node before its children, the
  // children from the last.
  Run({"update", "T", "TICKTIME", "0"});
  Run({"update", "U", "TICKED", "1"});
  ClearSeen();
  DeskTop->TickAll(100);
  EXPECT_EQ(Seen(), "U U1 T");
}

TEST_F(DispatchTest, ASecondLeftPressWithinTheWindowMakesTheReleaseADoubleClick) {
  Area("A", "desktop", "0 0 100 100");
  MoveTo(10, 10);
  struct Case {
    int gap;  // ms between the first release and the second press
    const char* second;
  };
  const Case cases[] = {{200, "A:MOUSEDBLCLICK"}, {300, "A:MOUSECLICK"}};
  for (const Case& c : cases) {
    Wait(1000);
    Press();
    Release();
    Wait(c.gap);
    Press();
    // The second press is held for 100 ms. With a gap of 200 the release comes 300 ms after the
    // first one and is still a double click, so the time of the press decides, not that of the
    // release.
    Wait(100);
    ClearSeen();
    Release();
    EXPECT_EQ(Seen(), std::string(c.second) + " A:MOUSEUP A:LMOUSEUP") << c.gap;
  }
}

}  // namespace
