// Input through the real window pump and a virtual SDL game controller into a desktop
// that records what it is given, and the camera moves input sends.
#include <SDL.h>

#include <map>

#include "interface/IE_KeyCodes.h"
#include "interface/InputDevices.h"
#include "interface/InterfaceFixture.h"
#include "core/Timers.h"
#include "platform/win/window.h"

namespace {

// The overrides replace the desktop's own handling, so an event ends as one line of text here and
// reaches no node. Signs are kept, as in "move 4 -8".
class TRecordingDesk : public TDeskTop {
 public:
  void KeyEvent(int key, bool pressed) override {
    log.push_back("key " + std::to_string(key) + (pressed ? " down" : " up"));
  }
  void MouseButtonEvent(int button, bool pressed) override {
    log.push_back("button " + std::to_string(button) + (pressed ? " down" : " up"));
  }
  void MouseMoveEvent(int dx, int dy) override { log.push_back("move " + std::to_string(dx) + " " + std::to_string(dy)); }
  void MouseWheelEvent(int delta) override { log.push_back("wheel " + std::to_string(delta)); }
  std::vector<std::string> log;
};

class TRecordingCamera : public TCameraLink {
 public:
  void MouseMove(int dx, int dy) override { log.push_back("camera " + std::to_string(dx) + " " + std::to_string(dy)); }
  void MouseButtons(bool zoom, bool rotate) override {
    // The two flags are written without a gap, so "buttons 10" is zoom held and rotate not.
    log.push_back(std::string("buttons ") + (zoom ? "1" : "0") + (rotate ? "1" : "0"));
  }
  // The cast drops the fraction: an amount of 2.9 is logged as "zoom 2".
  void Zoom(float amount) override { log.push_back("zoom " + std::to_string(int(amount))); }
  std::vector<std::string> log;
};

class TFakeGame : public TInputGameLink {
 public:
  // A name that was not set reads as 0, because the map's operator[] inserts a zero for it. Values
  // the devices write through SetIniInt land in the same map, which is how the tests read
  // "joystick" back.
  int IniInt(const char* name) override { return int(ini[name]); }
  float IniFloat(const char* name) override { return ini[name]; }
  void SetIniInt(const char* name, int value) override { ini[name] = float(value); }
  bool PlayerHasShip() override { return hasShip; }
  std::map<std::string, float> ini;
  bool hasShip = true;
};

class InputPumpTest : public InterfaceTest {
 protected:
  void SetUp() override {
    InterfaceTest::SetUp();
    std::string error;
    ASSERT_TRUE(plat::EnsureVideo(&error)) << error;
    // The desktop made by the base fixture is released and a recording one takes its place in the
    // global. The base TearDown later releases that one, so desk_ is a second view of it and is
    // not deleted here.
    DeskTop->Release();
    desk_ = new TRecordingDesk;
    DeskTop = desk_;
    SetCameraLink(&camera_);
    InputGameLink = &game_;
    InputDevices = &devices_;
    savedSpeed_ = GameSpeedFactor;
    // Drains events that are already queued, so that they do not show up in the first frame of a
    // test.
    PumpMessages();
  }
  void TearDown() override {
    GameSpeedFactor = savedSpeed_;
    // The globals point at members of the fixture, so they are cleared before those members go.
    InputDevices = nullptr;
    InputGameLink = nullptr;
    SetCameraLink(nullptr);
    InterfaceTest::TearDown();
  }
  void Push(SDL_Event ev) { SDL_PushEvent(&ev); }
  void Frame(float ms = 16) {
    // The pump comes first, so that events pushed since the last frame are delivered by the Poll
    // of the same frame.
    PumpMessages();
    devices_.Poll(ms);
  }
  // Returns the desktop's lines first and the camera's after them, then empties both logs. The
  // order between the two logs is lost: two frames that each move both read as desk, desk, camera,
  // camera.
  std::vector<std::string> Take() {
    std::vector<std::string> all = desk_->log;
    all.insert(all.end(), camera_.log.begin(), camera_.log.end());
    desk_->log.clear();
    camera_.log.clear();
    return all;
  }

  TRecordingDesk* desk_ = nullptr;
  TRecordingCamera camera_;
  TFakeGame game_;
  TInputDeviceManager devices_;
  float savedSpeed_ = 1;
};

SDL_Event Motion(int dx, int dy) {
  SDL_Event ev{};
  ev.type = SDL_MOUSEMOTION;
  ev.motion.xrel = dx;
  ev.motion.yrel = dy;
  return ev;
}

TEST_F(InputPumpTest, MovesAreScaledByGameSpeedRoundedToEvenAndInvertedOnlyWithBothSwitches) {
  devices_.InitDevices(nullptr);
  struct Case {
    int controllerInversion, invert;
    const char* desk;
    const char* camera;
  };
  // 3 x 1.5 = 4.5 -> 4, 5 x 1.5 = 7.5 -> 8: halves go to the even neighbour.
  const Case cases[] = {{0, 0, "move 4 8", "camera 4 8"},
                        {1, 0, "move 4 8", "camera 4 8"},
                        {0, 1, "move 4 8", "camera 4 8"},
                        {1, 1, "move 4 -8", "camera 4 -8"}};
  GameSpeedFactor = 1.5f;
  for (const Case& c : cases) {
    game_.ini["controllerInversion"] = float(c.controllerInversion);
    devices_.invert = uint8_t(c.invert);
    // The moves of a frame are summed before scaling. Scaled and rounded one by one, x would be
    // 1.5 -> 2 plus 3, which is 5 instead of the expected 4.
    Push(Motion(1, 2));
    Push(Motion(2, 3));
    Frame();
    EXPECT_EQ(Take(), (std::vector<std::string>{c.desk, c.camera}))
        << "controllerInversion " << c.controllerInversion << ", invert " << c.invert;
  }
}

TEST_F(InputPumpTest, ExcessKeyEventsOfAFrameAreLost) {
  devices_.InitDevices(nullptr);
  for (int i = 0; i < 10; ++i) {
    SDL_Event ev{};
    ev.type = i % 2 ? SDL_KEYUP : SDL_KEYDOWN;
    ev.key.keysym.scancode = SDL_SCANCODE_A;
    Push(ev);
  }
  Frame();
  EXPECT_EQ(desk_->log.size(), 10u);
  desk_->log.clear();
  // Forty events against a limit of 16 a frame. Only the number delivered is checked, not which of
  // them got through.
  for (int i = 0; i < 40; ++i) {
    SDL_Event ev{};
    ev.type = i % 2 ? SDL_KEYUP : SDL_KEYDOWN;
    ev.key.keysym.scancode = SDL_SCANCODE_A;
    Push(ev);
  }
  Frame();
  EXPECT_EQ(desk_->log.size(), 16u);
}

TEST_F(InputPumpTest, TheExclusiveMouseHoldsThePointerWhileAcquiredAndLetsGoWhenFocusGoes) {
  std::string error;
  // A real window is needed here because the focus event names its window by ID. The other tests
  // pass a null window to InitDevices.
  HWND wnd = CreatePlatformWindow(WindowDesc{}, &error);
  ASSERT_NE(wnd, nullptr) << error;
  devices_.InitDevices(wnd);
  EXPECT_TRUE(plat::MouseCaptured());
  SDL_Event lost{};
  lost.type = SDL_WINDOWEVENT;
  lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  lost.window.windowID = SDL_GetWindowID(SdlWindowOf(wnd));
  Push(lost);
  // The pump alone gives the mouse up; no Poll is needed for it.
  PumpMessages();
  EXPECT_FALSE(plat::MouseCaptured());
  // The lost device comes back when asked (the activation does that).
  devices_.AcquireMouse(true);
  EXPECT_TRUE(plat::MouseCaptured());
  devices_.AcquireMouse(false);
  EXPECT_FALSE(plat::MouseCaptured());
  DestroyWindow(wnd);
}

class JoystickTest : public InputPumpTest {
 protected:
  void SetUp() override {
    InputPumpTest::SetUp();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
    index_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 4, 32, 0);
    ASSERT_GE(index_, 0) << SDL_GetError();
    joy_ = SDL_JoystickOpen(index_);
    ASSERT_NE(joy_, nullptr);
    // The virtual controller has to be attached before InitDevices, or there would be none to find
    // and present would not be 1.
    devices_.InitDevices(nullptr);
    ASSERT_EQ(devices_.joystick.present, 1);
    DeskTop->interfaceMode = 1;
    game_.ini["jSensitivity"] = 10;
  }
  void TearDown() override {
    // The device's own handle and the test's are both closed before the controller is detached and
    // the subsystem is shut down.
    devices_.joystick.Close();
    if (joy_) SDL_JoystickClose(joy_);
    if (attached_) SDL_JoystickDetachVirtual(index_);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    InputPumpTest::TearDown();
  }
  // A value in -1000..1000 as the raw axis that reads back as it.
  void Axis(int axis, int value) {
    // The 2001 steps are spread over the 16-bit range: -1000 gives -32768, 1000 gives 32767, and 0
    // gives -0.5, which lround takes to -1. SDL applies the value at its next joystick update, so
    // a Frame must follow.
    SDL_JoystickSetVirtualAxis(joy_, axis, Sint16(std::lround((value + 1000) / 2000.0 * 65535.0 - 32768.0)));
  }
  void Detach() {
    SDL_JoystickDetachVirtual(index_);
    // Keeps TearDown from detaching the same index a second time.
    attached_ = false;
  }

  int index_ = -1;
  bool attached_ = true;
  SDL_Joystick* joy_ = nullptr;
};

TEST_F(JoystickTest, SlidersPulseOnceAMoveExceeds100AndButtonsBecomeKeyCodes) {
  // The first frame takes in the resting position, and Take drops whatever it logged, so the moves
  // below start from a known state.
  Frame();
  Take();
  Axis(2, -90);  // slider 0: gathered, no pulse
  Frame();
  EXPECT_TRUE(Take().empty());
  Axis(2, -350);  // Round(250 / 100) + 1 = 3 pairs (Round(2.5) is 2)
  Frame();
  EXPECT_EQ(Take(), (std::vector<std::string>{"key 1032 down", "key 1032 up", "key 1032 down", "key 1032 up",
                                              "key 1032 down", "key 1032 up"}));
  // A button's code is 1000 plus its index, so 7 gives 1007. With 32 buttons the last is 1031,
  // just below the slider's 1032.
  SDL_JoystickSetVirtualButton(joy_, 7, 1);
  Frame();
  EXPECT_EQ(Take(), std::vector<std::string>{"key 1007 down"});
  EXPECT_EQ(KeyCodeToName(1007, false), "JOYSTICK_BUTTON7");
  EXPECT_EQ(game_.ini["joystick"], 1);
}

TEST_F(JoystickTest, TheStickSteersOnlyInGameUnpausedWithAShip) {
  Frame();
  Take();
  Axis(0, 1000);  // 1 x 1 x 16/100 x 10 = 1.6 -> 2; at speed 1.5 -> 3
  // Rounding happens twice: 1.6 becomes 2, and 2 x 1.5 is 3. Scaling the unrounded value would
  // give 2.4 and so 2.
  GameSpeedFactor = 1.5f;
  struct Case {
    uint8_t mode, paused;
    bool ship;
    bool steers;
  };
  // One case steers; each of the others breaks a single condition: the mode, the pause or the
  // ship.
  const Case cases[] = {{1, 0, true, true}, {2, 0, true, false}, {1, 1, true, false}, {1, 0, false, false}};
  for (const Case& c : cases) {
    DeskTop->interfaceMode = c.mode;
    DeskTop->paused = c.paused;
    game_.hasShip = c.ship;
    SDL_JoystickSetVirtualButton(joy_, 3, 1);
    Frame();
    // Press and release go in separate frames so that each is seen as a change, and the button is
    // up again before the next case.
    SDL_JoystickSetVirtualButton(joy_, 3, 0);
    Frame();
    const auto got = Take();
    // Where the stick is ignored the button is too: the log must be quite empty, without the key
    // 1003 events.
    if (c.steers)
      EXPECT_EQ(got, (std::vector<std::string>{"key 1003 down", "move 3 0", "key 1003 up", "move 3 0", "camera 3 0",
                                               "camera 3 0"}));
    else
      EXPECT_TRUE(got.empty()) << int(c.mode) << " " << int(c.paused) << " " << c.ship;
    // The ini value says a controller is there, polled or not.
    EXPECT_EQ(game_.ini["joystick"], 1);
  }
}

TEST_F(JoystickTest, AnUnpluggedControllerIsTriedOnceAFrame) {
  Frame();
  Detach();
  for (int frame = 0; frame < 3; ++frame) {
    const uint64_t before = plat::AcquireCallCount();
    Frame();
    EXPECT_LE(plat::AcquireCallCount() - before, 1u) << "frame " << frame;
  }
  // The logs were not cleared since the start, so this also covers the frame before the controller
  // was pulled.
  EXPECT_TRUE(Take().empty());
}

}  // namespace
