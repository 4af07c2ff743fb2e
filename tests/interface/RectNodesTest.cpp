// Places, fades and flashing of interface nodes, driven through the command protocol and
// deterministic ticks of the tree.
#include <gtest/gtest.h>

#include "interface/IE_ImageNode.h"
#include "InterfaceFixture.h"

namespace {

// Puts one image node, A, below the desktop for each test. The tree owns the node; the pointer
// kept here is only for direct calls next to the script commands.
class RectNodes : public InterfaceTest {
 protected:
  void SetUp() override {
    InterfaceTest::SetUp();
    Run({"insert", "A", "desktop", "", "TImageNode"});
    a = static_cast<TImageNode*>(Node("A"));
    ASSERT_NE(a, nullptr);
  }
  // Time passes only through these calls, so fades and flashes can be checked at exact
  // milliseconds.
  void Tick(int ms) { DeskTop->TickAll(ms); }
  TImageNode* a = nullptr;
};

TEST_F(RectNodes, CursorTestIncludesLeftAndTopEdgesOnly) {
  // Left 100 and width 20 cover x from 100 to 119, top 50 and height 10 cover y from 50 to 59. The
  // cases try both ends and the first pixel beyond each side.
  Run({"update", "A", "LEFT", "100", "TOP", "50", "WIDTH", "20", "HEIGHT", "10"});
  struct Case {
    int x, y;
    bool over;
  } cases[] = {{100, 50, true}, {119, 59, true}, {120, 55, false}, {110, 60, false}, {99, 55, false}, {110, 49, false}};
  for (const Case& c : cases) {
    ICursor().SetX(c.x);
    ICursor().SetY(c.y);
    EXPECT_EQ(a->IsCursorOver(), c.over) << c.x << "," << c.y;
  }
  // Inside a parent the rectangle is relative to the parent's screen place.
  Run({"insert", "B", "A", "", "TImageNode"});
  Run({"update", "B", "LEFT", "5", "TOP", "5", "WIDTH", "4", "HEIGHT", "4"});
  auto* b = static_cast<TImageNode*>(Node("B"));
  // A's place is added to B's own: 100 + 5 and 50 + 5 give the corner 105, 55, and the size of 4
  // gives the exclusive ends 109 and 59.
  EXPECT_EQ(b->GetScreenRect(), (TNodeRect{105, 55, 109, 59}));
  ICursor().SetX(105);
  ICursor().SetY(55);
  EXPECT_TRUE(b->IsCursorOver());
  EXPECT_EQ(Get("A", "left"), "100");
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(RectNodes, CenterAtTruncatesTowardZero) {
  // The negative height tells truncation from rounding down: -5 / 2 is -2 and the top 12, where
  // rounding down would give -3 and 13.
  Run({"update", "A", "WIDTH", "7", "HEIGHT", "-5"});
  a->CenterAt(10, 10);
  EXPECT_EQ(a->Left(), 7);  // 10 - 3
  EXPECT_EQ(a->Top(), 12);  // 10 - (-2)
}

TEST_F(RectNodes, UnchangedValuesDoNotInvalidate) {
  Run({"update", "A", "LEFT", "10", "WIDTH", "30", "HEIGHT", "20", "COLOR", "FF0000"});
  // The geometry update clears the dirty flags that the new values set. The two asserts make sure
  // of that, as the checks after them would mean nothing on a node that was still dirty.
  DeskTop->UpdateAllGeometry();
  ASSERT_FALSE(a->FillDirty());
  ASSERT_FALSE(a->ImageDirty());
  Run({"update", "A", "LEFT", "10", "WIDTH", "30", "HEIGHT", "20", "COLOR", "FF0000", "IMAGEWIDTH", "0"});
  EXPECT_FALSE(a->FillDirty());
  EXPECT_FALSE(a->FrameDirty());
  EXPECT_FALSE(a->ImageDirty());
  // A move by one pixel is enough to make both the fill and the image dirty.
  Run({"update", "A", "LEFT", "11"});
  EXPECT_TRUE(a->FillDirty());
  EXPECT_TRUE(a->ImageDirty());
}

TEST_F(RectNodes, BadNumbersAreFaultsOfTheClassThatReadThem) {
  struct Case {
    const char* keyword;
    const char* message;
  } cases[] = {
      {"LEFT", "TRectNode.SetProperty fault: control - A, property - LEFT, value - x1"},
      {"ALPHATIME", "TOpacityNode.SetProperty fault: control - A, property - ALPHATIME, value - x1"},
      {"FLASHFREQUENCY", "TFlashNode.SetProperty fault: control - A, property - FLASHFREQUENCY, value - x1"},
      {"ANGLE", "TTransformNode.SetProperty fault: control - A, property - ANGLE, value - x1"},
      {"IMAGEWIDTH", "TImageNode.SetProperty fault: control - A, property - IMAGEWIDTH, value - x1"},
  };
  for (const Case& c : cases) {
    // Emptied for each case, so that LastBox cannot return the message of the case before.
    sink_.boxes.clear();
    Run({"update", "A", c.keyword, "x1"});
    EXPECT_EQ(LastBox(), c.message);
  }
}

TEST_F(RectNodes, OpacityIsOwnOrTheParentsNeverMultiplied) {
  Run({"insert", "B", "A", "", "TImageNode"});
  auto* b = static_cast<TImageNode*>(Node("B"));
  Run({"update", "A", "OPACITYTYPE", "SELF", "OPACITY", "50"});
  EXPECT_FLOAT_EQ(a->GetOpacity(), 0.5f);
  EXPECT_FLOAT_EQ(b->GetOpacity(), 0.5f);  // type PARENT
  Run({"update", "B", "OPACITY", "50"});
  EXPECT_FLOAT_EQ(b->GetOpacity(), 0.5f);  // still the parent's: OPACITY keeps the type
  // With type SELF the node's own 40 percent counts alone; multiplied with the parent's it would
  // be 0.5 x 0.4 = 0.2.
  Run({"update", "B", "OPACITYTYPE", "SELF", "OPACITY", "40"});
  EXPECT_FLOAT_EQ(b->GetOpacity(), 0.4f);  // not 0.2
  Run({"update", "B", "OPACITYTYPE", "LATER"});  // ignored
  EXPECT_EQ(b->OpacityType(), otSelf);
  // Unlike the OPACITY property, SetOpacity also changes the type: full opacity hands the node
  // back to its parent, and the 0.3 below makes it SELF again.
  b->SetOpacity(1.0f);
  EXPECT_EQ(b->OpacityType(), otParent);
  b->SetOpacity(0.3f);
  EXPECT_EQ(b->OpacityType(), otSelf);
  // The desktop is not an opacity parent of its own kind: under a plain node a PARENT
  // node draws at full opacity.
  TImageNode loose;
  THotKeyNode plain;
  loose.SetParent(&plain);
  EXPECT_FLOAT_EQ(loose.GetOpacity(), 1.0f);
  // Locals are destroyed in reverse order, so plain goes before loose. The link is cut while both
  // still exist.
  loose.SetParent(nullptr);
}

TEST_F(RectNodes, FadeInUsesThePauseOnTheFirstTickAndHandsBackToTheParent) {
  Run({"update", "A", "ALPHATIME", "400", "ALPHAPAUSE", "100", "ONFADEINCOMPLETE", "trace('in')",
       "ONFADEOUTCOMPLETE", "trace('out')"});
  Run({"A::FADEIN"});  // visible and not fading: nothing
  EXPECT_FALSE(a->Fading());
  Run({"update", "A", "VISIBLE", "0"});
  Run({"A::FADEIN"});
  EXPECT_TRUE(a->Visible());
  EXPECT_FLOAT_EQ(a->GetOpacity(), 0.0f);
  // Each tick adds 100 / 400 = 0.25. The first tick uses up the pause of 100 and still moves the
  // fade on, so the end comes on the fourth tick and not the fifth.
  const float expected[] = {0.25f, 0.5f, 0.75f, 1.0f};
  for (int i = 0; i < 4; ++i) {
    Tick(100);
    // Reads the node's own opacity, because the last tick sets the type back to PARENT and
    // GetOpacity would then no longer give the fade's value.
    EXPECT_FLOAT_EQ(a->OwnOpacity(), expected[i]) << i;
    EXPECT_EQ(Seen(), i == 3 ? "in" : "") << i;
  }
  EXPECT_EQ(a->OpacityType(), otParent);
  EXPECT_EQ(a->AlphaPause(), 0);  // used up
  EXPECT_EQ(Get("A", "ALPHAPAUSE"), "0");
  EXPECT_EQ(Get("A", "ALPHATIME"), "400");
}

TEST_F(RectNodes, FadeOutHalfwayThroughAFadeInTurnsRound) {
  Run({"update", "A", "ALPHATIME", "400", "ONFADEINCOMPLETE", "trace('in')", "ONFADEOUTCOMPLETE", "trace('out')",
       "VISIBLE", "0"});
  Run({"A::FADEIN"});
  Tick(100);
  Tick(100);
  EXPECT_FLOAT_EQ(a->OwnOpacity(), 0.5f);
  // The fade goes back from where it stands, at the same 0.25 a tick. From 0.5 it takes two ticks
  // to hide the node, not the four of a whole fade, and the fade-in script never runs.
  Run({"A::FADEOUT"});
  EXPECT_FLOAT_EQ(a->GetOpacity(), 0.5f);
  Tick(100);
  EXPECT_FLOAT_EQ(a->OwnOpacity(), 0.25f);
  EXPECT_TRUE(a->Visible());
  Tick(100);
  EXPECT_FALSE(a->Visible());
  EXPECT_FALSE(a->Fading());
  EXPECT_EQ(Seen(), "out");
}

TEST_F(RectNodes, HidingEndsAFadeWithItsScriptAndZeroTimeEndsOnTheNextTick) {
  Run({"update", "A", "ALPHATIME", "400", "ONFADEOUTCOMPLETE", "trace('out')", "ONFADEINCOMPLETE", "trace('in')"});
  Run({"A::FADEOUT"});
  Tick(100);
  // Hiding the node by property finishes the running fade at once: the completion script runs
  // without another tick and the type returns to PARENT.
  Run({"update", "A", "VISIBLE", "0"});
  EXPECT_EQ(Seen(), "out");
  EXPECT_FALSE(a->Fading());
  EXPECT_EQ(a->OpacityType(), otParent);
  ClearSeen();

  Run({"update", "A", "ALPHATIME", "0"});
  Run({"A::FADEIN"});
  EXPECT_FLOAT_EQ(a->OwnOpacity(), 0.0f);
  // With a time of 0 the fade still starts at 0 and waits for a tick; a tick of 16 ms then
  // completes it in one step.
  Tick(16);
  EXPECT_FLOAT_EQ(a->OwnOpacity(), 1.0f);
  EXPECT_EQ(Seen(), "in");
}

TEST_F(RectNodes, ANegativePauseHoldsTheFade) {
  Run({"update", "A", "ALPHATIME", "200", "ALPHAPAUSE", "-1", "VISIBLE", "0"});
  Run({"A::FADEIN"});
  // The 500 ms that pass here would be more than enough for the 200 ms fade.
  for (int i = 0; i < 5; ++i) Tick(100);
  EXPECT_TRUE(a->Fading());
  EXPECT_FLOAT_EQ(a->OwnOpacity(), 0.0f);
  Run({"update", "A", "ALPHAPAUSE", "0"});
  // The time spent on hold is not made up: the first tick after it gives 100 / 200 = 0.5.
  Tick(100);
  EXPECT_FLOAT_EQ(a->OwnOpacity(), 0.5f);
}

TEST_F(RectNodes, FlashByVisibilityStartsHiddenAndEndsShown) {
  // FLASHFREQUENCY is the time in ms between changes, not a rate: hidden from 0, shown at 500,
  // hidden again at 1000.
  Run({"update", "A", "FLASHFREQUENCY", "500", "FLASHVISIBLE", "1", "FLASH", "1"});
  EXPECT_EQ(Get("A", "FLASH"), "1");
  EXPECT_FALSE(a->Visible());
  Tick(100);
  Tick(100);
  Tick(100);
  Tick(100);
  EXPECT_FALSE(a->Visible());
  Tick(100);  // 500 ms
  EXPECT_TRUE(a->Visible());
  for (int i = 0; i < 5; ++i) Tick(100);  // 1000 ms
  EXPECT_FALSE(a->Visible());
  // Stopped in a hidden phase, the node is shown again, so a flash does not leave it invisible.
  Run({"update", "A", "FLASH", "0"});
  EXPECT_TRUE(a->Visible());
  EXPECT_EQ(Get("A", "FLASH"), "0");
  EXPECT_EQ(Get("A", "FLASHFREQUENCY"), "500");
}

TEST_F(RectNodes, FlashByLookReappliesTheOnLookAndAStartedFlashEnds) {
  Run({"update", "A", "COLOR", "FF0000", "TOGGLEONCOLOR", "00FF00", "TOGGLEOFFCOLOR", "0000FF", "FLASHFREQUENCY",
       "100", "FLASHTIME", "2000"});
  int ends = 0;
  a->SetFlashEndNotification([&](TFlashNode*) { ++ends; });
  a->StartFlash();
  // Colours are given as RRGGBB and stored with full alpha in front, so 00FF00 reads back as
  // 0xFF00FF00. The on-look is applied by StartFlash itself, before any tick.
  EXPECT_EQ(a->FillColor(), 0xFF00FF00u);
  Tick(100);
  EXPECT_EQ(a->FillColor(), 0xFF00FF00u);  // the on-look again
  Tick(100);
  EXPECT_EQ(a->FillColor(), 0xFF0000FFu);
  Tick(100);
  EXPECT_EQ(a->FillColor(), 0xFF00FF00u);
  // Three ticks are done and sixteen follow, which makes 1900 ms, the last step before the 2000 ms
  // of FLASHTIME.
  for (int i = 3; i < 19; ++i) Tick(100);
  EXPECT_TRUE(a->Flashing());
  Tick(100);  // 2000 ms
  EXPECT_FALSE(a->Flashing());
  // The end restores the node's own COLOR, neither of the two flash looks, and the notification
  // has come once.
  EXPECT_EQ(a->FillColor(), 0xFFFF0000u);
  EXPECT_EQ(ends, 1);
  // FLASH alone has no duration.
  Run({"update", "A", "FLASH", "1"});
  // Runs for 4000 ms, twice FLASHTIME, and the flash is still on.
  for (int i = 0; i < 40; ++i) Tick(100);
  EXPECT_TRUE(a->Flashing());
}

TEST_F(RectNodes, AnUntickedNodeNeitherFadesNorRotates) {
  Run({"update", "A", "ALPHATIME", "200", "ROTATION", "314", "TICKED", "0"});
  Tick(100);
  EXPECT_FLOAT_EQ(a->Angle(), 3.14159265f);
  Run({"update", "A", "TICKED", "1"});
  Tick(100);
  Tick(100);
  // ROTATION counts hundredths of a radian a second: 314 is 3.14, so two ticks of 100 ms add
  // 0.628. The tick taken while TICKED was 0 is not made up.
  EXPECT_NEAR(a->Angle(), 3.14159265f + 0.628f, 1e-5);
  // A rotation of 0 stops the node at the angle it has reached; it does not turn it back.
  Run({"update", "A", "ROTATION", "0"});
  Tick(100);
  EXPECT_NEAR(a->Angle(), 3.14159265f + 0.628f, 1e-5);
  EXPECT_EQ(Get("A", "SCALE"), "0");
}

TEST_F(RectNodes, PatternCopiesCarryPlaceOpacityAndFlash) {
  Run({"update", "A", "LEFT", "3", "WIDTH", "9", "OPACITYTYPE", "SELF", "OPACITY", "50", "ALPHATIME", "250",
       "FLASHFREQUENCY", "300", "ANGLE", "1.5"});
  // The fourth word names the pattern, here A. B hangs below the desktop and not below A, so the
  // opacity of 0.5 it reports is its own copied value and not one taken from a parent.
  Run({"insert", "B", "desktop", "A", "TImageNode"});
  auto* b = static_cast<TImageNode*>(Node("B"));
  EXPECT_EQ(b->Left(), 3);
  EXPECT_EQ(b->Width(), 9);
  EXPECT_FLOAT_EQ(b->GetOpacity(), 0.5f);
  EXPECT_EQ(Get("B", "ALPHATIME"), "250");
  EXPECT_EQ(Get("B", "FLASHFREQUENCY"), "300");
  EXPECT_EQ(Get("B", "ANGLE"), "1.5");
}

}  // namespace
