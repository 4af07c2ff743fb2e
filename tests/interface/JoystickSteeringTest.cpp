// A virtual SDL game controller steers the ship: the stick's moves reach the ship
// controller through the desktop in flight, are averaged once a frame, and its first
// button is a hot key the scripts bind.
#include <SDL.h>

#include <cmath>
#include <map>
#include <string>

#include "interface/IE_ShipSteering.h"
#include "interface/InputDevices.h"
#include "interface/InterfaceFixture.h"
#include "platform/win/window.h"

namespace {

// Stands in for the game's ship controller.
class TSteeringSpy : public IShipSteering {
 public:
  // Moves are summed over all frames until the spy is reset, so a test can check several frames
  // with one number.
  void AddMouseDelta(int dx, int dy) override {
    sumX += dx;
    sumY += dy;
  }
  void AverageMouse(float dtMs) override {
    ++averaged;
    lastDt = dtMs;
  }
  // Fixed, unequal values with opposite signs, so that a swapped axis or a lost sign shows in the
  // cockpit look.
  float GetSteerX() const override { return 0.5f; }
  float GetSteerY() const override { return -0.25f; }
  int sumX = 0, sumY = 0, averaged = 0;
  float lastDt = 0;
};

class TStickGame : public TInputGameLink {
 public:
  int IniInt(const char* name) override { return int(ini[name]); }
  float IniFloat(const char* name) override { return ini[name]; }
  void SetIniInt(const char* name, int value) override { ini[name] = float(value); }
  bool PlayerHasShip() override { return true; }
  std::map<std::string, float> ini;
};

class JoystickSteeringTest : public InterfaceTest {
 protected:
  void SetUp() override {
    InterfaceTest::SetUp();
    std::string error;
    ASSERT_TRUE(plat::EnsureVideo(&error)) << error;
    saved_ = ShipSteering;
    ShipSteering = &spy_;
    InputGameLink = &game_;
    InputDevices = &devices_;
    game_.ini["jSensitivity"] = 10;
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
    index_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 4, 32, 0);
    ASSERT_GE(index_, 0) << SDL_GetError();
    joy_ = SDL_JoystickOpen(index_);
    ASSERT_NE(joy_, nullptr);
    devices_.InitDevices(nullptr);
    ASSERT_EQ(devices_.joystick.present, 1);
    DeskTop->SetMode(1);
  }
  void TearDown() override {
    devices_.joystick.Close();
    if (joy_) SDL_JoystickClose(joy_);
    if (index_ >= 0) SDL_JoystickDetachVirtual(index_);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    InputDevices = nullptr;
    InputGameLink = nullptr;
    // The spy is a member of the fixture, so the former controller goes back into the global
    // before the spy is destroyed.
    ShipSteering = saved_;
    InterfaceTest::TearDown();
  }
  // Pump, poll, tick: the stick's move is handed over by Poll before TickAll has the controller
  // average the frame.
  void Frame(float ms = 16) {
    PumpMessages();
    devices_.Poll(ms);
    DeskTop->TickAll(int(ms));
  }
  void Axis(int axis, int value) {
    SDL_JoystickSetVirtualAxis(joy_, axis, Sint16(std::lround((value + 1000) / 2000.0 * 65535.0 - 32768.0)));
  }

  TSteeringSpy spy_;
  IShipSteering* saved_ = nullptr;
  TStickGame game_;
  TInputDeviceManager devices_;
  int index_ = -1;
  SDL_Joystick* joy_ = nullptr;
};

TEST_F(JoystickSteeringTest, TheStickSteersTheShipAndButtonZeroIsAHotKey) {
  Frame();
  // Clears what the first frame added. The assignment is made in place, so the ShipSteering
  // pointer to spy_ stays valid.
  spy_ = TSteeringSpy{};
  // Full right and half up: 1 x 1 x 16/100 x 10 = 1.6 -> 2, and -0.25 x 0.5 x 1.6 = -0.2 -> 0.
  Axis(0, 1000);
  Axis(1, -1000);
  for (int i = 0; i < 3; ++i) Frame();
  // Each frame is rounded on its own: 1.6 becomes 2, and three frames make 6. Rounding only the
  // total, 4.8, would give 5. The vertical axis at its other end gives -2 a frame.
  EXPECT_EQ(spy_.sumX, 6);
  EXPECT_EQ(spy_.sumY, -6);
  EXPECT_EQ(spy_.averaged, 3);
  EXPECT_FLOAT_EQ(spy_.lastDt, 16);

  // Outside flight the stick does not steer, and nothing is averaged while paused.
  DeskTop->SetMode(2);
  // The stick is still held at full deflection here and in the paused frame, so the unchanged sum
  // comes from the mode and the pause and not from a centred stick.
  Frame();
  DeskTop->SetMode(1);
  DeskTop->paused = 1;
  Frame();
  DeskTop->paused = 0;
  EXPECT_EQ(spy_.sumX, 6);
  EXPECT_EQ(spy_.averaged, 3);

  // Button 0 fires what the scripts bound to it.
  RunAll({{"insert", "FireKey", "desktop", "", "THotKeyNode"},
          {"update", "FireKey", "HOTKEY", "JOYSTICK_BUTTON0", "ONKEYDOWN", "trace('fire')", "ONKEYUP", "trace('hold')"}});
  SDL_JoystickSetVirtualButton(joy_, 0, 1);
  // The press needs a frame of its own before the release, otherwise the two would cancel out
  // unseen and neither script would run.
  Frame();
  SDL_JoystickSetVirtualButton(joy_, 0, 0);
  Frame();
  EXPECT_EQ(script_GetVar("table.concat(seen, ' ')"), "fire hold");
  // No error box means that the binding and both scripts ran without a reported fault.
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(JoystickSteeringTest, TheCockpitLooksWithTheSteeringWhileTheCameraRotates) {
  // Static, because the hook's lambda captures nothing and could not reach ordinary locals.
  static float lookX = 0, lookY = 0;
  const CockpitLookHook saved = GetCockpitLookHook();
  SetCockpitLookHook([](float dx, float dy) {
    lookX += dx;
    lookY += dy;
  });
  DeskTop->MouseMoveEvent(3, 0);
  EXPECT_EQ(lookX, 0.0f) << "only in rotate mode";
  DeskTop->SetRotateMode(true);
  DeskTop->MouseMoveEvent(3, 0);
  // The look follows the steering values and not the mouse move itself: 0.5 x 0.3 = 0.15 across
  // and -0.25 x 0.3 = -0.075 down, although dy was 0.
  EXPECT_FLOAT_EQ(lookX, 0.15f);
  EXPECT_FLOAT_EQ(lookY, -0.075f);
  DeskTop->SetRotateMode(false);
  // The hook is global, so the former one is put back for the tests that follow.
  SetCockpitLookHook(saved);
}

}  // namespace
