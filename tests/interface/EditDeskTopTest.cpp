// Edit fields and the desktop's own behaviour: key routing with modifiers and
// interception, double clicks, rotate mode, the strobe and full-screen clips.
#include "interface/IE_EditNode.h"
#include "interface/IE_VideoNode.h"
#include "interface/InputDevices.h"
#include "interface/InterfaceFixture.h"
#include "core/Core.h"
#include "core/VarList.h"

namespace {

// Drives a TEditNode and the desktop with property changes and raw scan codes, then compares the
// text, the desktop's fields and what the event scripts traced. EditTest calls the field's KeyDown
// directly, so a test that wants shift sets DeskTop->modifiers itself, while DeskTest goes through
// DeskTop->KeyEvent, which keeps that mask. The cinemux variable and the camera link are global,
// so the tests that change them put them back at the end.
class EditTest : public InterfaceTest {
 protected:
  TEditNode* Field() { return dynamic_cast<TEditNode*>(Node("F")); }
  void Keys(std::initializer_list<int> keys) {
    for (int k : keys) Field()->KeyDown(k);
  }
  bool Fatal() { return std::count(sink_.events.begin(), sink_.events.end(), "shutdown") > 0; }
};

TEST_F(EditTest, TheCaretMovesAndTypesAndEnterHandsTheTextToTheScript) {
  RunAll({{"insert", "F", "desktop", "", "TEditNode"}, {"update", "F", "TEXT", "abc", "EDIT", "1"},
          {"update", "F", "ONENTER", "trace(EditText) trace(slf)"}});
  ASSERT_NE(Field(), nullptr);
  EXPECT_EQ(Field()->GetText(), "abc|");
  // The bar in GetText() is the caret: two steps left turn abc| into a|bc, and x goes in before
  // it.
  Keys({203, 203, 45});  // LEFT LEFT x
  EXPECT_EQ(Field()->GetText(), "ax|bc");
  Keys({28});
  EXPECT_EQ(Seen(), "axbc F");
  EXPECT_EQ(Field()->GetText(), "ax|bc");
  struct Case {
    std::vector<int> keys;
    const char* text;
  };
  // Each case starts from the text the one before left. Moves and deletes stop at the ends: five
  // RIGHT presses take |xb to xb|, and the last DELETE finds nothing after x|.
  const Case cases[] = {{{199}, "|axbc"},      {{207}, "axbc|"},        {{14}, "axb|"},
                        {{199, 211}, "|xb"}, {{205, 205, 205, 205, 205}, "xb|"}, {{203, 211, 211}, "x|"}};
  for (const Case& c : cases) {
    for (int k : c.keys) Field()->KeyDown(k);
    EXPECT_EQ(Field()->GetText(), c.text);
  }
  // A twentieth character does not fit: 19 and the caret fill the field.
  Run({"update", "F", "TEXT", "0123456789012345678"});
  EXPECT_EQ(Field()->GetText(), "0123456789012345678|");
  Keys({30});
  EXPECT_EQ(Field()->GetText(), "0123456789012345678|");
}

TEST_F(EditTest, AHotKeyOfTheFieldRunsAndTheFieldStillTakesTheKey) {
  RunAll({{"insert", "F", "desktop", "", "TEditNode"},
          {"update", "F", "HOTKEY", "A", "ONKEYDOWN", "trace('hot')", "ONESC", "trace('esc ' .. EditText)"}});
  EXPECT_FALSE(Field()->KeyDown(31)) << "not editing: only the hot key counts";
  EXPECT_TRUE(Field()->KeyDown(30));
  Run({"update", "F", "EDIT", "1"});
  // While editing, the hot key does not swallow the press: the script runs again and the letter is
  // typed too. The earlier press typed nothing, hence a| and not aa|.
  EXPECT_TRUE(Field()->KeyDown(30));
  EXPECT_EQ(Field()->GetText(), "a|");
  Field()->KeyDown(1);
  EXPECT_EQ(Seen(), "hot hot esc a");
}

TEST_F(EditTest, QuotesAndBackslashesReachEditTextAsTyped) {
  // The text holds both quote kinds, a backslash and the ]] that ends a Lua long string, so none
  // of these delimiters could carry it unescaped into script source.
  RunAll({{"insert", "F", "desktop", "", "TEditNode"}, {"update", "F", "TEXT", "a\"b'c\\]]", "EDIT", "1"},
          {"update", "F", "ONENTER", "trace(EditText)"}});
  Field()->Enter();
  EXPECT_EQ(Seen(), "a\"b'c\\]]");
}

TEST_F(EditTest, TypedSpanMarksAndATrailingHashAreShownAsTyped) {
  RunAll({{"insert", "F", "desktop", "", "TEditNode"}, {"update", "F", "EDIT", "1"}});
  // The field takes shift from the desktop's mask, so the mask is set only around the shifted
  // keys: code 3 then types @ instead of 2.
  DeskTop->modifiers = kModLShift | kModAnyShift;
  Keys({3});
  DeskTop->modifiers = 0;
  Keys({45});
  DeskTop->modifiers = kModLShift | kModAnyShift;
  Keys({3});
  DeskTop->modifiers = 0;
  EXPECT_EQ(Field()->GetText(), "@x@|");
  EXPECT_TRUE(Field()->Literal());
  Run({"update", "F", "EDIT", "0"});
  Run({"update", "F", "TEXT", "plain"});
  Run({"update", "F", "EDIT", "1"});
  EXPECT_EQ(Field()->GetText(), "plain|");
  EXPECT_FALSE(Field()->Literal());
  // Five BACKSPACE presses clear the word plain, then a, b and a shifted 3 are typed. Leaving edit
  // mode removes the caret, so the hash becomes the last character, and it must still count as
  // literal.
  Keys({14, 14, 14, 14, 14, 30, 48});
  DeskTop->modifiers = kModLShift | kModAnyShift;
  Keys({4});
  DeskTop->modifiers = 0;
  Run({"update", "F", "EDIT", "0"});
  EXPECT_EQ(Field()->GetText(), "ab#");
  EXPECT_TRUE(Field()->Literal());
  EXPECT_FALSE(Fatal());
  EXPECT_TRUE(sink_.boxes.empty());
}

class DeskTest : public InterfaceTest {
 protected:
  void Press(int key) { DeskTop->KeyEvent(key, true); }
  void Release(int key) { DeskTop->KeyEvent(key, false); }
};

TEST_F(DeskTest, ModifierStateDecidesWhichHotKeyRuns) {
  RunAll({{"insert", "H", "desktop", "", "THotKeyNode"},
          {"update", "H", "HOTKEY", "LCTRL+S", "ONKEYDOWN", "trace('ctrl s')"}});
  Press(29);
  EXPECT_EQ(DeskTop->modifiers, 0x08);
  Press(31);
  Release(31);
  Press(42);
  // Left shift adds 0x20 for the key and 0x40 for either shift, so 0x08 becomes 0x68. The hot key
  // wants exactly 0x08, so the second S traces nothing.
  EXPECT_EQ(DeskTop->modifiers, 0x68);
  Press(31);
  Release(31);
  Release(42);
  Release(29);
  EXPECT_EQ(DeskTop->modifiers, 0);
  EXPECT_EQ(Seen(), "ctrl s");
}

TEST_F(DeskTest, InterceptionHandsTheCombinationOverOnceAndKeepsTheKeysFromTheTree) {
  LuaMachine->RunCommand("function bound(k) trace('bound ' .. k .. ' ' .. slf) end");
  RunAll({{"insert", "H", "desktop", "", "THotKeyNode"},
          {"update", "H", "HOTKEY", "F5", "ONKEYDOWN", "trace('down')", "ONKEYUP", "trace('up')"},
          {"update", "desktop", "ONINTERCEPTHOTKEY", "bound", "INTERCEPTHOTKEY", "1"}});
  // LALT alone does not finish the interception; it becomes the prefix of the next key. F5
  // completes the combination and clears intercept, so the later plain F5 reaches the hot key
  // again.
  Press(56);
  Press(63);
  Release(63);
  Release(56);
  EXPECT_EQ(Seen(), "bound LALT+F5 desktop");
  EXPECT_FALSE(DeskTop->intercept);
  ClearSeen();
  Press(63);
  Release(63);
  EXPECT_EQ(Seen(), "down up");
  // The backslash key is one backslash to the script.
  ClearSeen();
  Run({"update", "desktop", "INTERCEPTHOTKEY", "1"});
  Press(29);
  Press(43);
  Release(43);
  EXPECT_EQ(Seen(), "bound LCTRL+\\ desktop");
}

TEST_F(DeskTest, ASecondLeftPressWithin250MsMakesTheReleaseADoubleClick) {
  RunAll({{"insert", "A", "desktop", "", "TTestArea"},
          {"update", "A", "AREA", "500 370 40 40", "ONMOUSECLICK", "trace('click')", "ONMOUSEDBLCLICK",
           "trace('dbl')"}});
  struct Case {
    int gap;
    const char* seen;
  };
  for (const Case c : {Case{200, "click dbl"}, Case{300, "click click"}}) {
    ClearSeen();
    // A second of ticks keeps the previous case's last click from pairing with this one. A gap of
    // 200 puts the second press inside the 250 ms, so its release traces dbl; 300 gives a plain
    // click.
    for (int t = 0; t < 1000; t += 100) DeskTop->TickAll(100);
    DeskTop->MouseButtonEvent(0, true);
    DeskTop->MouseButtonEvent(0, false);
    for (int t = 0; t < c.gap; t += 100) DeskTop->TickAll(100);  // the tree takes 100 ms a frame at most
    DeskTop->MouseButtonEvent(0, true);
    DeskTop->TickAll(100);
    DeskTop->MouseButtonEvent(0, false);
    EXPECT_EQ(Seen(), c.seen) << c.gap;
  }
}

// Logs camera calls as text. A button state is two digits, zoom then rotate, so 01 means rotate
// only.
class TCameraRecorder : public TCameraLink {
 public:
  void MouseButtons(bool zoom, bool rotate) override { log += std::string(zoom ? "1" : "0") + (rotate ? "1" : "0") + " "; }
  void Zoom(float amount) override { log += "zoom " + std::to_string(int(amount)) + " "; }
  std::string log;
};

TEST_F(DeskTest, RotateModeKeepsHoveringUntilTheTravelPasses21ThenTurnsMouseLookOn) {
  TCameraRecorder camera;
  SetCameraLink(&camera);
  ScreenScaleX = ScreenScaleY = 1;
  RunAll({{"insert", "CursorLayer", "desktop", "", "TImageNode"},
          {"insert", "A", "desktop", "", "TTestArea"},
          {"update", "A", "AREA", "0 0 1024 768", "ONMOUSEMOVE", "trace('move')"}});
  DeskTop->SetRotateMode(true);
  DeskTop->MouseMoveEvent(4, 0);  // 6 virtual pixels each
  DeskTop->MouseMoveEvent(4, 0);
  DeskTop->MouseMoveEvent(4, 0);
  DeskTop->MouseMoveEvent(4, 0);
  EXPECT_EQ(Seen(), "move move move move");
  EXPECT_EQ(ICursor().GetX(), 535);
  // Three moves make 18 and the fourth 24. The fourth still hovers and takes the cursor from 511
  // to 535; this fifth one comes with 21 already passed and is not traced.
  DeskTop->MouseMoveEvent(4, 0);
  EXPECT_EQ(Seen(), "move move move move");
  EXPECT_TRUE(DeskTop->mouseLook);
  EXPECT_FALSE(Sens("CursorLayer")->Visible());
  DeskTop->SetRotateMode(false);
  EXPECT_FALSE(DeskTop->mouseLook);
  // LALT and the wheel zoom the camera by 1000 a notch.
  DeskTop->KeyEvent(56, true);
  DeskTop->MouseWheelEvent(-240);
  EXPECT_EQ(camera.log, "01 00 zoom -2000 ");
  // The recorder is a local, so the link is dropped before it goes out of scope.
  SetCameraLink(nullptr);
}

TEST_F(DeskTest, TheStrobeRunsAPausedGameFor1000MsAndTheTreeTicksAtMost100) {
  RunAll({{"insert", "T", "desktop", "", "THotKeyNode"}, {"update", "T", "ONTICK", "trace('tick')"}});
  Run({"update", "desktop", "PAUSE", "1"});
  Run({"update", "desktop", "STROBO", "1"});
  EXPECT_EQ(DeskTop->paused, 0);
  EXPECT_EQ(DeskTop->strobeSteps, 1);
  // The strobe counts the capped time: nine frames make 900 ms although 2250 were passed in, and
  // the tenth reaches 1000 and pauses the game again.
  for (int i = 0; i < 9; ++i) DeskTop->TickAll(250);  // the tree gets 100 a frame
  EXPECT_EQ(DeskTop->paused, 0);
  DeskTop->TickAll(250);
  EXPECT_EQ(DeskTop->paused, 1);
  // A value that is no switch is refused by name.
  Run({"update", "desktop", "PAUSE", "yes"});
  EXPECT_EQ(LastBox(), "TDeskTop.SetProperty: property - PAUSE, value - yes");
}

TEST_F(DeskTest, CinemuxPlaysInTheVideoPlayerOrOnlyRunsTheScript) {
  const auto ie = VarsIe().Get("cinemux");
  VarsIe().Put("cinemux", TVarValue(int32_t(0)));
  DeskTop->Cinemux("demo_intro", "trace('ran')");
  EXPECT_EQ(Seen(), "ran");
  VarsIe().Put("cinemux", TVarValue(int32_t(1)));
  // Without the node the step is a fatal report naming clip and script.
  DeskTop->Cinemux("demo_intro", "trace('x')");
  EXPECT_EQ(LastBox(), "TDeskTop.Cinemux: (4)demo_intro, trace('x')");
  Run({"insert", "VideoPlayer", "desktop", "", "TVideoNode"});
  auto* player = dynamic_cast<TVideoNode*>(Node("VideoPlayer"));
  ASSERT_NE(player, nullptr);
  // LOOP in place of a script asks for endless playback. capOn then stays off until StopVideo().
  DeskTop->Cinemux("missing_clip", "LOOP");
  EXPECT_TRUE(player->Loop());
  EXPECT_TRUE(player->Looping());
  EXPECT_FALSE(iTools->capOn);
  // A real script resets the loop flag, because it runs from the end event. The subtitle stop is
  // put in front of it.
  DeskTop->Cinemux("missing_clip", "trace('end')");
  EXPECT_FALSE(player->Loop()) << "a looping view would never end";
  EXPECT_EQ(player->EndEvent()->Code(), "iSubtitles.Stop() trace('end')");
  DeskTop->StopVideo();
  EXPECT_TRUE(iTools->capOn);
  EXPECT_EQ(player->ViewName(), "");
  VarsIe().Put("cinemux", ie);
}

}  // namespace
