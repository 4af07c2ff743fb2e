// A game controller flies the player's ship: SDL's virtual joystick, read by the game's own
// input devices and input link, steers through the desktop in flight and the ship
// controller, and the ship's flight model turns the ship the way the stick points.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "DemoWorldFixture.h"
#include "core/EngineObject.h"
#include "game/Env.h"
#include "game/GameObject.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"
#include "core/Timers.h"
#include "interface/DeskTop.h"
#include "interface/IE_ShipSteering.h"
#include "interface/InputDevices.h"
#include "mission/IniTable.h"
#include "mission/Player.h"
#include "mission/ShipController.h"
#include "platform/win/window.h"
#include "physics/BaseAIUnit.h"
#include "physics/PlayerPhysicComponent.h"
#include "script/EngineHost.h"

namespace {

class JoystickFlightTest : public DemoWorldTest {
 protected:
  void SetUp() override {
    DemoWorldTest::SetUp();
    std::string error;
    ASSERT_TRUE(plat::EnsureVideo(&error)) << error;
    savedSteering_ = ShipSteering;
    ShipSteering = GetShipSteeringMaker()();
    DeskTop = new TDeskTop;
    DeskTop->SetMode(1);
    // The test device's window never has the keyboard focus the game's window has: SDL
    // would drop the stick's moves as background events.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
    index_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 4, 32, 0);
    ASSERT_GE(index_, 0) << SDL_GetError();
    joy_ = SDL_JoystickOpen(index_);
    ASSERT_NE(joy_, nullptr);
    // The game's own devices and the link that tells them about the player's ship.
    EngineHost host;
    host.InitInputDevices(nullptr);
    ASSERT_NE(InputDevices, nullptr);
    ASSERT_EQ(InputDevices->joystick.present, 1);
    IniTable->SetParamText("jSensitivity", "10");
  }
  void TearDown() override {
    if (InputDevices) {
      delete InputDevices;
      InputDevices = nullptr;
    }
    InputGameLink = nullptr;
    if (joy_) SDL_JoystickClose(joy_);
    if (index_ >= 0) SDL_JoystickDetachVirtual(index_);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    if (DeskTop) {
      DeskTop->Release();
      EODestroyManager().Process();
      DeskTop = nullptr;
    }
    delete ShipSteering;
    ShipSteering = savedSteering_;
    DemoWorldTest::TearDown();
  }
  // -1000..1000 on an axis of the stick.
  void Axis(int axis, int value) {
    SDL_JoystickSetVirtualAxis(joy_, axis, Sint16(std::lround((value + 1000) / 2000.0 * 65535.0 - 32768.0)));
  }
  // One game frame: input, the desktop's tick, the steering handed to the ship, the world.
  void GameFrame(float ms = 20) {
    PumpMessages();
    InputDevices->Poll(ms);
    DeskTop->TickAll(int(ms));
    Env().OrderToAllSelected_MoveToPoint();
    StepWorld(ms);
  }
  static D3DXVECTOR3 Nose(TGameObject* ship) {
    const D3DMATRIX& m = ship->GetBRU()->GetWorldMatrix();
    D3DXVECTOR3 v(m._11, m._12, m._13);
    D3DXVec3Normalize(&v, &v);
    return v;
  }
  // With the stick held at (x, y): after the turn rate settles, the turn of the nose over a
  // second of flight, as the axis it turned about scaled by the sine of the angle.
  D3DXVECTOR3 Turn(TGameObject* ship, int x, int y) {
    Axis(0, x);
    Axis(1, y);
    for (int i = 0; i < 25; ++i) GameFrame();
    const D3DXVECTOR3 before = Nose(ship);
    for (int i = 0; i < 50; ++i) GameFrame();
    const D3DXVECTOR3 after = Nose(ship);
    D3DXVECTOR3 turn;
    D3DXVec3Cross(&turn, &before, &after);
    return turn;
  }
  static float Degrees(const D3DXVECTOR3& turn) { return std::asin(std::fmin(1.0f, D3DXVec3Length(&turn))) * 57.29578f; }
  static float Cos(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return D3DXVec3Dot(&a, &b) / (D3DXVec3Length(&a) * D3DXVec3Length(&b));
  }

  IShipSteering* savedSteering_ = nullptr;
  int index_ = -1;
  SDL_Joystick* joy_ = nullptr;
};

TEST_F(JoystickFlightTest, TheStickTurnsThePlayersShipTheWayItPoints) {
  TGameObject* hero = Ship("hero", "demo_fighter");
  ASSERT_NE(hero, nullptr);
  hero->SOClass()->setValue(2);
  Frame(10);
  PlayerObj->SelfShipControl()->setValue(1);
  PlayerObj->setShip(hero);
  hero->Params()->Param("p_engine")->Max()->setValue(100);
  hero->Params()->Param("p_engine")->Cur()->setValue(50);
  Axis(0, 0);
  Axis(1, 0);
  for (int i = 0; i < 5; ++i) GameFrame();

  // Centred, the ship keeps its course; to either side it turns, the two ways opposite;
  // pulled back it turns about an axis across the first.
  EXPECT_LT(Degrees(Turn(hero, 0, 0)), 1.0f) << "a centred stick keeps the course";
  const D3DXVECTOR3 right = Turn(hero, 1000, 0);
  EXPECT_GT(Degrees(right), 5.0f) << "the stick to the right turns the ship";
  EXPECT_LT(Degrees(Turn(hero, 0, 0)), 1.0f) << "centred again, it stops turning";
  const D3DXVECTOR3 left = Turn(hero, -1000, 0);
  EXPECT_GT(Degrees(left), 5.0f) << "the stick to the left turns the ship";
  EXPECT_LT(Cos(left, right), -0.9f) << "the other way";
  Turn(hero, 0, 0);
  const D3DXVECTOR3 back = Turn(hero, 0, 1000);
  EXPECT_GT(Degrees(back), 5.0f) << "the stick pulled back turns the ship";
  EXPECT_LT(std::fabs(Cos(back, right)), 0.3f) << "about another axis";
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

}  // namespace
