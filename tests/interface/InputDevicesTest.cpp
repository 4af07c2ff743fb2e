// Window events taken by the input devices and delivered to the desktop once a frame.
#include "interface/InputDevices.h"

#include "core/Core.h"
#include "platform/win/window.h"

#include <SDL.h>

#include "interface/InterfaceFixture.h"

namespace {

// Builds SDL events by hand, gives them to a TInputDeviceManager and checks what the desktop's
// nodes trace. OnEvent only stores an event and Poll delivers the stored ones, so a test sends its
// events, polls, and then reads Seen(). The last test leaves OnEvent to the window pump and uses
// the global InputDevices in place of a local manager.
SDL_Event Key(SDL_Scancode sc, bool down, bool repeat = false) {
  SDL_Event ev{};
  ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  ev.key.keysym.scancode = sc;
  ev.key.repeat = repeat ? 1 : 0;
  return ev;
}

SDL_Event Button(uint8_t button, bool down) {
  SDL_Event ev{};
  ev.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  ev.button.button = button;
  return ev;
}

// Movement is relative, in xrel and yrel; the position fields stay zero.
SDL_Event Motion(int dx, int dy) {
  SDL_Event ev{};
  ev.type = SDL_MOUSEMOTION;
  ev.motion.xrel = dx;
  ev.motion.yrel = dy;
  return ev;
}

SDL_Event Wheel(int notches) {
  SDL_Event ev{};
  ev.type = SDL_MOUSEWHEEL;
  ev.wheel.y = notches;
  ev.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  return ev;
}

class InputTest : public InterfaceTest {
 protected:
  void SetUp() override {
    InterfaceTest::SetUp();
    devices_.InitDevices(nullptr);
  }
  TInputDeviceManager devices_;
};

TEST_F(InputTest, KeysArriveAsScanCodesOncePerPressAndRelease) {
  Run({"insert", "H", "desktop", "", "THotKeyNode"});
  Run({"update", "H", "HOTKEY", "LCTRL+S", "ONKEYDOWN", "trace('down')", "ONKEYUP", "trace('up')"});
  // SDL reports a held key as further down events with repeat set. Both repeats are dropped, so S
  // traces one down. Control is not released, so its bit 0x08 stays.
  for (const SDL_Event& ev : {Key(SDL_SCANCODE_LCTRL, true), Key(SDL_SCANCODE_S, true), Key(SDL_SCANCODE_S, true, true),
                              Key(SDL_SCANCODE_S, true, true), Key(SDL_SCANCODE_S, false)})
    devices_.OnEvent(ev);
  EXPECT_EQ(Seen(), "");  // nothing before the frame's poll
  devices_.Poll(16);
  EXPECT_EQ(Seen(), "down up");
  EXPECT_EQ(DeskTop->modifiers, 0x08);
}

TEST_F(InputTest, TheKeyboardBufferHoldsSixteenEventsAFrame) {
  LuaMachine->RunCommand("iGame = { ParseCheatCode = function(name) trace(name) end }");
  // Ten presses and releases are 20 events. The first 16 are kept, which is 8 pairs, and only
  // presses trace, so 8 names arrive.
  for (int i = 0; i < 10; ++i) {
    devices_.OnEvent(Key(SDL_SCANCODE_A, true));
    devices_.OnEvent(Key(SDL_SCANCODE_A, false));
  }
  devices_.Poll(16);
  EXPECT_EQ(Seen(), "A A A A A A A A");
  // A released device takes nothing.
  ClearSeen();
  devices_.AcquireKeyboard(false);
  devices_.OnEvent(Key(SDL_SCANCODE_A, true));
  devices_.Poll(16);
  EXPECT_EQ(Seen(), "");
}

TEST_F(InputTest, MouseButtonsComeInOrderThenTheSummedMoveThenTheWheel) {
  ScreenScaleX = ScreenScaleY = 1;
  Run({"insert", "A", "desktop", "", "TTestArea"});
  Run({"update", "A", "AREA", "500 370 40 40", "ONMOUSEDOWN", "trace('down')", "ONMOUSEUP", "trace('up')",
       "ONRMOUSEDOWN", "trace('rdown')", "ONMOUSEMOVE", "trace('move')", "ONMOUSEWHEELUP", "trace('wheelup')",
       "ONMOUSEWHEELDOWN", "trace('wheeldown')"});
  for (const SDL_Event& ev : {Button(SDL_BUTTON_LEFT, true), Motion(2, 0), Button(SDL_BUTTON_LEFT, false),
                              Motion(2, 2), Button(SDL_BUTTON_RIGHT, true), Wheel(1), Wheel(1)})
    devices_.OnEvent(ev);
  devices_.Poll(16);
  // A right press runs ONMOUSEDOWN as well as ONRMOUSEDOWN, hence the second down. The two motions
  // arrive as one move after the buttons, and two wheel notches make a single wheelup.
  EXPECT_EQ(Seen(), "down up down rdown move wheelup");
  // The cursor moved by the summed movement at the desktop's speed factor 1.5.
  EXPECT_EQ(ICursor().GetX(), 517);
  // The sum (4, 2) times 1.5 is (6, 3), which takes the cursor from (511, 383) to (517, 386).
  EXPECT_EQ(ICursor().GetY(), 386);
  ClearSeen();
  devices_.OnEvent(Wheel(-2));
  devices_.Poll(16);
  EXPECT_EQ(Seen(), "wheeldown");
}

}  // namespace

namespace {

// The way the game takes keys: the window's pump hands events to the opened devices.
TEST_F(InterfaceTest, TheWindowPumpFeedsTheOpenedDevices) {
  std::string error;
  ASSERT_TRUE(plat::EnsureVideo(&error)) << error;
  Run({"insert", "H", "desktop", "", "THotKeyNode"});
  Run({"update", "H", "HOTKEY", "F12", "ONKEYDOWN", "trace('F12 ' .. slf)"});
  IE_InitDirectInputDevices(nullptr);
  PumpMessages();  // whatever the system queued before
  SDL_Event down = Key(SDL_SCANCODE_F12, true), up = Key(SDL_SCANCODE_F12, false);
  SDL_PushEvent(&down);
  SDL_PushEvent(&up);
  PumpMessages();
  InputDevices->Poll(16);
  // The pump feeds the devices InputDevices points to, so the pointer is cleared along with the
  // object.
  delete InputDevices;
  InputDevices = nullptr;
  EXPECT_EQ(Seen(), "F12 H");
}

}  // namespace
