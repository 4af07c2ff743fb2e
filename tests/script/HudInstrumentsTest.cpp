// The radar, the indicator panel and the bars and readouts of the in-flight display, on
// the demo's screen (built through the desktop command protocol) round real ships and a
// real camera; markers are added through engine_Serv as the demo adds them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "InterfaceTarget.h"
#include "../game/DemoWorldFixture.h"
#include "core/Core.h"
#include "core/ObjectIds.h"
#include "game/GameObject.h"
#include "game/GameParams.h"
#include "interface/DeskTop.h"
#include "interface/InterfaceGlobals.h"
#include "interface/iTools.h"
#include "mission/Hud.h"
#include "mission/HudBars.h"
#include "mission/HudIndicator.h"
#include "mission/HudRadar.h"
#include "mission/Player.h"
#include "physics/CameraClass.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/RE_TextureManager.h"

namespace {

// Builds the demo's in-flight screen round a player ship and a fixed 1024 by 768 camera, then
// checks radar markers, indicator lights, bars and readouts. Tests place ships in view space with
// MoveTo, send commands through Desk, Serv and Add, and call Step, which draws the scene and then
// ticks the desktop so the controls take in the change. Faults gather in the sink, where Boxes
// takes out the expected ones and ExpectNoBoxes fails on the rest. BarsTest adds a ready-made bar,
// and InstrumentPixels repeats the set-up with textures and reads the painted pixels.
class InstrumentsTest : public DemoWorldTest {
 protected:
  void SetUp() override {
    DemoWorldTest::SetUp();
    savedTextures_ = TextureManager;
    // WithPictures is virtual and SetUp runs on the finished object, so a derived fixture's answer
    // counts here. Without pictures the global is null for the whole test.
    if (WithPictures()) CreateTextureManager();
    else TextureManager = nullptr;
    savedScale_[0] = ScreenScaleX, savedScale_[1] = ScreenScaleY;
    // At a scale of 1 a node's size is also its size in pixels, which the width and pixel checks
    // rely on. The scales are globals, so the old pair is kept for TearDown.
    ScreenScaleX = ScreenScaleY = 1.0f;
    InitInterfaceGlobals();
    DeskTop = new TDeskTop;
    DeskTop->interfaceMode = 1;
    InstallHud();
    camera_.SetFOV(60.0f);
    camera_.SetViewportSize(1024, 768);
    const D3DVIEWPORT9 record{0, 0, 1024, 768, 0.0f, 1.0f};
    // The viewport record and the camera must agree on 1024 by 768, the size InstrumentPixels also
    // gives its target.
    TEngine->Viewports().SetViewportRecord(TEngine->MainViewport(), record);
    TEngine->Viewports().SetCamera(TEngine->MainViewport(), &camera_);
    // Gives the scripts a lock sound name and a play function that does nothing, so locking a
    // target needs no sound system.
    LuaMachine->RunCommand("i_sound = { event_target_lock = 'lock' } function play_ex(e) end");
    LuaMachine->RunCommand("iHud.Build()");
    Desk("insert", {"TacticMap", "desktop", "", "TImageNode"});
    Desk("insert", {"Map", "desktop", "", "TMap"});

    hero_ = Ship("hero", "demo_fighter");
    // A frame has to pass before the new ship's render unit is looked for; the eye position below
    // is taken from it.
    Frame(10);
    ASSERT_NE(hero_->GetBRU(), nullptr);
    PlayerObj->setShip(hero_);
    const D3DVECTOR p = hero_->GetBRU()->GetPosition();
    eye_ = {p.x, p.y, p.z + 60};
    Aim();
    DeskTop->Upload();
    // The demo's cursor layer is not part of this screen; its report is not ours.
    for (const auto& box : sink_.boxes)
      EXPECT_EQ(box.text.find("TDeskTop.Upload"), std::string::npos) << "the demo screen binds: " << box.text;
    // Starts each test with no boxes, so that ExpectNoBoxes and the exact counts see just what the
    // test caused.
    sink_.boxes.clear();
  }
  virtual bool WithPictures() const { return false; }
  void TearDown() override {
    // The display is removed while the desktop still stands. The desktop is then released, and its
    // pointer is cleared after the destroy manager has run.
    RemoveHud();
    if (DeskTop) DeskTop->Release();
    EODestroyManager().Process();
    DeskTop = nullptr;
    delete iTools;
    iTools = nullptr;
    // Puts back the pointer that SetUp replaced with null; with pictures on, this step leaves the
    // global alone.
    if (!WithPictures()) TextureManager = savedTextures_;
    ScreenScaleX = savedScale_[0], ScreenScaleY = savedScale_[1];
    DemoWorldTest::TearDown();
  }

  void Aim() {
    // The camera looks along the world's +z from 60 units beyond the hero. The matrices are
    // computed last because MoveTo inverts the view matrix, which must reflect this position and
    // up vector.
    camera_.SetPosAndTarget(eye_, {eye_.x, eye_.y, eye_.z + 1000});
    camera_.SetUp({0, 1, 0});
    camera_.CalcMatrices(nullptr, false, nullptr, 150000.0f, 3.0f, nullptr);
  }
  void Desk(const std::string& command, const std::vector<std::string>& words) {
    // Each word is put between single quotes as it is, so a word must not hold a quote or a
    // backslash. Desk("delete", {"Radar"}) runs engine_Desktop('delete', 'Radar').
    std::string lua = "engine_Desktop('" + command + "'";
    for (const auto& w : words) lua += ", '" + w + "'";
    LuaMachine->RunCommand(lua + ")");
  }
  void Serv(const std::string& args) { LuaMachine->RunCommand("engine_Serv(" + args + ")"); }
  void Add(const char* kind, TBaseGameObject* object) {
    // Objects travel to the service as their identifier in decimal text. Serv takes its arguments
    // as raw Lua, so the quotes are written here.
    Serv(std::string("'HELPER', 'ADD', '") + kind + "', '" + std::to_string(object->ObjectId()) + "'");
  }
  // A placed ship at a point given in the camera's view space.
  TGameObject* ShipAt(const std::string& name, const D3DVECTOR& view) {
    TGameObject* ship = Ship(name, "demo_fighter");
    Frame(10);
    EXPECT_NE(ship->GetBRU(), nullptr) << name;
    ship->SOClass()->setValue(2);
    MoveTo(ship, view);
    return ship;
  }
  void MoveTo(TGameObject* ship, const D3DVECTOR& view) {
    D3DMATRIX inverse;
    // The inverse of the view matrix turns a point seen by the camera into a world position. {0,
    // 0, 3000} lands 3000 units straight ahead of the eye, and tests can name directions without
    // knowing the world's axes or the mirrored x.
    D3DXMatrixInverse(&inverse, nullptr, &camera_.GetViewMatrix());
    D3DVECTOR world;
    D3DXVec3TransformCoord(&world, &view, &inverse);
    ship->GetBRU()->SetPosition(world);
  }
  void Step(int ms = 16) {
    // The scene is transformed and drawn before the desktop ticks, so a ship that MoveTo has just
    // placed is in its new position when the instruments read it.
    TEngine->SmartTransform(nullptr);
    TEngine->BeginScene();
    TEngine->RenderScene();
    TEngine->EndScene();
    DeskTop->TickAll(ms);
  }
  template <class T>
  T* Node(const std::string& name) {
    int failed = 0;
    // Gives null both for a name that is not found and for a node of another class, so a null
    // check covers existence and type together.
    return dynamic_cast<T*>(DeskTop->ChildByName(name, false, failed));
  }
  TRadar* Radar() { return Hud()->Instruments().Radar(); }
  TIndicator* Panel() { return Hud()->Instruments().Indicators(); }
  // The boxes whose text holds `part`; the others stay for ExpectNoBoxes.
  int Boxes(const std::string& part) {
    int n = 0;
    // The iterator moves on by itself when a box stays; after an erase it takes the returned
    // position, since the erased one is no longer valid.
    for (auto it = sink_.boxes.begin(); it != sink_.boxes.end();)
      if (it->text.find(part) != std::string::npos) ++n, it = sink_.boxes.erase(it);
      else ++it;
    return n;
  }
  void ExpectNoBoxes() {
    for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
    // Cleared after reporting, so one stray box fails a test once and a later call starts from an
    // empty list.
    sink_.boxes.clear();
  }
  static void SetParam(TGameObject* ship, const char* name, float cur, float max) {
    TGameObjectParam* p = ship->Params()->Param(name);
    // A failed ASSERT leaves this helper but not the test that called it, so the test goes on with
    // the parameter unset.
    ASSERT_NE(p, nullptr) << name;
    // The maximum is written first, so the new current value is not set against the old maximum.
    p->Max()->setValue(max);
    p->Cur()->setValue(cur);
  }

  // The main viewport is given this object's address, so it is a member and lives as long as the
  // test does.
  CameraClass camera_;
  D3DVECTOR eye_{};
  TGameObject* hero_ = nullptr;
  TextureManagerClass* savedTextures_ = nullptr;
  float savedScale_[2] = {1, 1};
};

// ---------------------------------------------------------------- radar

TEST_F(InstrumentsTest, RadarMarkersSitByTheirDirectionWithFrontAndBackLooks) {
  TRadar* radar = Radar();
  ASSERT_NE(radar, nullptr);
  const int w = radar->Width(), h = radar->Height();
  ASSERT_GT(w, 0);
  TGameObject* evil = ShipAt("evil", {0, 0, 3000});
  Add("ENEMY", evil);
  auto* m = Node<TRadarNode>("RadarMarker_evil");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Parent(), radar);
  ASSERT_NE(m->FrontSize(), m->BackSize());

  // For a point with three equal components, each is 1/sqrt(3) of the distance: 2000 / 3464 is
  // about 0.577.
  const double diag = 1 / std::sqrt(3.0);
  struct Case {
    const char* what;
    D3DVECTOR view;
    double x, y;  // the direction components x / dist and y / dist
    bool front;
  } cases[] = {
      {"straight ahead", {0, 0, 3000}, 0, 0, true},
      {"straight behind", {0, 0, -3000}, 0, 0, false},
      // The camera mirrors x: the view's +x is on the left, so the marker sits on the
      // left rim.
      {"90 degrees left", {3000, 0, 0}, 1, 0, true},
      {"90 degrees right", {-3000, 0, 0}, -1, 0, true},
      {"straight above", {0, 3000, 0}, 0, 1, true},
      {"ahead, left and up", {2000, 2000, 2000}, diag, diag, true},
      {"behind, right and down", {-2000, -2000, -2000}, -diag, -diag, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MoveTo(evil, c.view);
    Step();
    Step();
    // A direction component of 1 gives 0, the left or top rim, -1 gives the full width or height,
    // and 0 the middle. Both terms are subtracted because view +x appears on the left and screen y
    // grows downwards. The tolerance of 1 absorbs the rounding to whole pixels.
    const int x = int(float(w) / 2 - float(w) / 2 * float(c.x)), y = int(float(h) / 2 - float(h) / 2 * float(c.y));
    EXPECT_TRUE(m->Visible());
    EXPECT_NEAR(m->Left() + m->Width() / 2, x, 1);
    EXPECT_NEAR(m->Top() + m->Height() / 2, y, 1);
    // A ship exactly to the side or above, with z at 0, still counts as in front.
    EXPECT_EQ(m->ShowsFront(), c.front);
  }
  ExpectNoBoxes();
}

TEST_F(InstrumentsTest, RadarMarkersHideBeyondTheirRangeAndShowTheSelection) {
  TGameObject* evil = ShipAt("evil", {0, 0, 3000});
  Add("ENEMY", evil);
  auto* m = Node<TRadarNode>("RadarMarker_evil");
  ASSERT_NE(m, nullptr);
  // The range lies between the distances used here: 3000 units is inside it and 30000 outside.
  m->SetPropertyText("VISIBLERANGE", "8000");
  Step();
  ASSERT_TRUE(m->Visible());
  const int left = m->Left(), top = m->Top();
  ASSERT_EQ(m->ImageName(), m->NormalImage());

  // Far off to the left: hidden where it was last seen, and it stays there while hidden.
  MoveTo(evil, {30000, 0, 1});
  Step();
  EXPECT_FALSE(m->Visible());
  EXPECT_EQ(m->Left(), left);
  EXPECT_EQ(m->Top(), top);
  // Back in range on the left: shown at its new place.
  MoveTo(evil, {3000, 0, 1});
  Step();
  EXPECT_TRUE(m->Visible());
  EXPECT_LT(m->Left(), left - 10);

  // The selection's picture on the next tick, and back again.
  ASSERT_NE(m->SelectedImage(), m->NormalImage());
  PlayerObj->setFlyTarget(evil);
  Step();
  EXPECT_EQ(m->ImageName(), m->SelectedImage());
  PlayerObj->setFlyTarget(nullptr);
  Step();
  EXPECT_EQ(m->ImageName(), m->NormalImage());
  ExpectNoBoxes();
}

TEST_F(InstrumentsTest, ServicesAddRadarMarkersForTheKindsTheRadarShows) {
  const char* names[] = {"evil", "pal", "calm", "spot", "missile", "mine"};
  std::vector<TGameObject*> ships;
  for (const char* n : names) ships.push_back(ShipAt(n, {0, 0, 3000}));
  Add("ENEMY", ships[0]);
  Add("FRIEND", ships[1]);
  Add("NEUTRAL", ships[2]);
  Add("WAYPOINT", ships[3]);
  // The same ship gets a second marker here. Its name takes the suffix _cp, so both can be found
  // by name.
  Add("WAYPOINTONSHIP", ships[1]);
  Add("ENEMYROCKET", ships[4]);
  Add("FRIENDMINE", ships[5]);
  std::vector<std::string> made;
  // Seven calls leave four markers, in the order they were added: the neutral ship, the rocket and
  // the mine get none on the radar.
  for (int i = 0; i < Radar()->ChildCount(); ++i) made.push_back(Radar()->GetChild(i)->Name());
  const std::vector<std::string> expected = {"RadarMarker_evil", "RadarMarker_pal", "RadarMarker_spot",
                                             "RadarMarker_pal_cp"};
  EXPECT_EQ(made, expected);
  // Each from its kind's pattern.
  EXPECT_EQ(Node<TRadarNode>("RadarMarker_evil")->Pattern(), Node<TSimpleNode>("RadarLabel_enemy"));
  EXPECT_EQ(Node<TRadarNode>("RadarMarker_pal")->Pattern(), Node<TSimpleNode>("RadarLabel_friend"));
  EXPECT_EQ(Node<TRadarNode>("RadarMarker_spot")->Pattern(), Node<TSimpleNode>("RadarLabel_Waypoint"));
  EXPECT_EQ(Node<TRadarNode>("RadarMarker_pal_cp")->Pattern(), Node<TSimpleNode>("RadarLabel_ShipWaypoint"));

  // RADAR ADD with a pattern of the script's choosing; an identifier of nothing is the nil
  // report.
  Serv("'radar', 'add', 'RadarLabel_friend', '" + std::to_string(ships[2]->ObjectId()) + "'");
  // This ship got no marker as NEUTRAL, so the node found here can come from the RADAR command
  // alone. The words were in small letters, which the service accepts too.
  EXPECT_NE(Node<TRadarNode>("RadarMarker_calm"), nullptr);
  ExpectNoBoxes();
  Serv("'RADAR', 'ADD', 'RadarLabel_enemy', '999999'");
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text, "TRadar.AddMarker fault: _object=nil");
  sink_.boxes.clear();

  // A marker goes with its object.
  auto* m = Node<TRadarNode>("RadarMarker_evil");
  // Deleting the ship marks its marker as released at once, but the node leaves the tree later.
  // The pointer is therefore read before the destroy manager runs, and the name is looked up after
  // it.
  ships[0]->Delete();
  EXPECT_TRUE(m->IsReleased());
  Step();
  Frame(10);
  EODestroyManager().Process();
  EXPECT_EQ(Node<TRadarNode>("RadarMarker_evil"), nullptr);
  ExpectNoBoxes();
}

TEST_F(InstrumentsTest, ADeletedRadarOrPanelIsNoneToTheServices) {
  TGameObject* evil = ShipAt("evil", {0, 0, 3000});
  Desk("delete", {"Radar"});
  Desk("delete", {"IndicatorArray"});
  // Both must read as null right after the delete, before the destroy manager has run, so no
  // service reaches a node that is waiting to be destroyed.
  EXPECT_EQ(Radar(), nullptr);
  EXPECT_EQ(Panel(), nullptr);
  Step();
  EODestroyManager().Process();
  Add("ENEMY", evil);
  Serv("'RADAR', 'ADD', 'RadarLabel_enemy', '" + std::to_string(evil->ObjectId()) + "'");
  Serv("'INTERFACE', 'RESETINDICATORS'");
  Step();
  EXPECT_NE(Node<TSimpleNode>("evil"), nullptr) << "the marker layer still marks";
  ExpectNoBoxes();
}

// ---------------------------------------------------------------- indicator panel

TEST_F(InstrumentsTest, IndicatorsGoOutByThemselvesAndRestartWhenTurnedOnAgain) {
  TIndicator* panel = Panel();
  ASSERT_NE(panel, nullptr);
  for (int i = 0; i < TIndicator::kLightCount; ++i) {
    ASSERT_NE(panel->Control(i), nullptr) << TIndicator::kNames[i];
    EXPECT_EQ(panel->Control(i)->Name(), TIndicator::kNames[i]);
    EXPECT_FALSE(panel->IsOn(i));
  }
  // The properties are set in the order given, so the indicator is picked first and the time then
  // goes to it. Other lights keep their own setting, which is why itAutopilot below stays lit.
  Desk("update", {"IndicatorArray", "ACTIVEINDICATOR", "itFire", "AUTOOFFTIME", "1000"});
  EXPECT_EQ(panel->ActiveIndicator(), TIndicator::itFire);
  LuaMachine->RunCommand("engine_Desktop('IndicatorArray::TURNON')");
  EXPECT_TRUE(panel->IsOn(TIndicator::itFire));
  for (int i = 0; i < 6; ++i) Step(100);
  EXPECT_TRUE(panel->IsOn(TIndicator::itFire));
  // Turned on again at 600 ms: a full second from now.
  panel->TurnOnByName("itFire");
  // 900 ms after the restart is 1500 ms after the first switch-on, past the first deadline, yet
  // the light must still burn. The tenth step brings the count to exactly 1000 ms and puts it out.
  for (int i = 0; i < 9; ++i) Step(100);
  EXPECT_TRUE(panel->IsOn(TIndicator::itFire));
  Step(100);
  EXPECT_FALSE(panel->IsOn(TIndicator::itFire));
  EXPECT_EQ(panel->Remaining(TIndicator::itFire), 0);

  // Without an auto-off time a light stays until turned off.
  panel->TurnOn(TIndicator::itAutopilot);
  for (int i = 0; i < 20; ++i) Step(100);
  EXPECT_TRUE(panel->IsOn(TIndicator::itAutopilot));
  panel->TurnOffByName("itAutopilot");
  EXPECT_FALSE(panel->IsOn(TIndicator::itAutopilot));

  // An unknown name is reported and changes nothing.
  Desk("update", {"IndicatorArray", "ACTIVEINDICATOR", "itNothing"});
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text, "TIndicator.StrToIndicatorType fault: control - IndicatorArray, value - itNothing");
  sink_.boxes.clear();
  EXPECT_EQ(panel->ActiveIndicator(), TIndicator::itFire);
  ExpectNoBoxes();
}

TEST_F(InstrumentsTest, AllOnFreezesTheCountdownsAndTheSweepUntilAllOff) {
  // The status engine switches lights of its own for a player ship every frame.
  PlayerObj->setShip(nullptr);
  TIndicator* panel = Panel();
  ASSERT_NE(panel, nullptr);
  panel->SetPropertyText("ACTIVEINDICATOR", "itImpact");
  panel->SetPropertyText("AUTOOFFTIME", "300");
  panel->TurnOn(TIndicator::itImpact);
  LuaMachine->RunCommand("engine_Desktop('IndicatorArray::TESTON')");
  LuaMachine->RunCommand("engine_Desktop('IndicatorArray::TURNONALL')");
  for (int i = 0; i < TIndicator::kLightCount; ++i) EXPECT_TRUE(panel->IsOn(i)) << TIndicator::kNames[i];
  // Two seconds are well past the 300 ms countdown and several half-second sweep steps. The
  // remaining time still at 300 and the test index at 0 show that both stood still.
  for (int i = 0; i < 20; ++i) Step(100);
  for (int i = 0; i < TIndicator::kLightCount; ++i) EXPECT_TRUE(panel->IsOn(i)) << TIndicator::kNames[i];
  EXPECT_EQ(panel->Remaining(TIndicator::itImpact), 300);
  EXPECT_EQ(panel->TestIndex(), 0);

  // The service switches every light off and ends the freeze.
  Serv("'INTERFACE', 'RESETINDICATORS'");
  EXPECT_FALSE(panel->AllOn());
  for (int i = 0; i < TIndicator::kLightCount; ++i) EXPECT_FALSE(panel->IsOn(i)) << TIndicator::kNames[i];
  ExpectNoBoxes();
}

TEST_F(InstrumentsTest, TheTestSweepLightsOneAtATimeEveryHalfSecondAndWraps) {
  // The status engine switches lights of its own for a player ship every frame.
  PlayerObj->setShip(nullptr);
  TIndicator* panel = Panel();
  ASSERT_NE(panel, nullptr);
  panel->ExeMethod("TESTON");
  // Returns the indices of all the lights that are on, so comparing with a list of one checks the
  // right light and the darkness of the others together.
  auto lit = [&] {
    std::vector<int> on;
    for (int i = 0; i < TIndicator::kLightCount; ++i)
      if (panel->IsOn(i)) on.push_back(i);
    return on;
  };
  // The tree's tick is at most 100 ms: 500 ms is not yet past the step, 600 ms is.
  auto step = [&] {
    for (int i = 0; i < 6; ++i) Step(100);
  };
  for (int i = 0; i < 5; ++i) Step(100);
  EXPECT_TRUE(lit().empty());
  Step(100);
  EXPECT_EQ(lit(), std::vector<int>{0});
  for (int n = 1; n < TIndicator::kLightCount; ++n) {
    // The light before it must have gone out as well, or the list would hold two numbers.
    step();
    ASSERT_EQ(lit(), std::vector<int>{n}) << "step " << n;
  }
  // After the last light, the first again, the last going out.
  step();
  EXPECT_EQ(lit(), std::vector<int>{0});
  // Ending the sweep stops it from moving on but leaves the current light burning.
  panel->ExeMethod("TESTOFF");
  step();
  EXPECT_EQ(lit(), std::vector<int>{0});
  ExpectNoBoxes();
}

TEST_F(InstrumentsTest, APanelBeforeInitOrWithADeletedLightSwitchesNothing) {
  Desk("insert", {"Spare", "desktop", "", "TIndicator"});
  // The light is inserted under a name of its own and renamed afterwards, because the demo's panel
  // already has an itFire that the update command could find instead.
  Desk("insert", {"SpareFire", "Spare", "", "TMegaButton"});
  Desk("update", {"SpareFire", "VISIBLE", "0", "NAME", "itFire"});
  auto* spare = Node<TIndicator>("Spare");
  ASSERT_NE(spare, nullptr);
  // Taken as the panel's child and not by name, since two nodes are now called itFire.
  TSensNode* fire = dynamic_cast<TSensNode*>(spare->GetChild(0));
  // Nothing is bound until INIT, so switching by index, by name or all together must leave the
  // child hidden and raise no fault.
  spare->TurnOn(TIndicator::itFire);
  spare->TurnOnByName("itFire");
  spare->ExeMethod("TURNONALL");
  EXPECT_FALSE(fire->Visible());
  ExpectNoBoxes();
  // INIT reports the 34 lights it lacks and binds the one it has.
  spare->ExeMethod("INIT");
  // One fault is expected for each light that is absent. Boxes removes them as it counts, so the
  // next check sees anything else that was reported.
  EXPECT_EQ(Boxes("TIndicator.BindControls fault"), TIndicator::kLightCount - 1);
  ExpectNoBoxes();
  // Starts from all lights off, so the child's visibility below comes from the single switch-on.
  spare->ExeMethod("TURNOFFALL");
  spare->TurnOnByName("itFire");
  EXPECT_TRUE(fire->Visible());

  // A light a script deleted is none.
  TIndicator* panel = Panel();
  Desk("delete", {"itRepair"});
  EXPECT_EQ(panel->Control(TIndicator::itRepair), nullptr);
  panel->TurnOn(TIndicator::itRepair);
  panel->TurnOnByName("itRepair");
  Serv("'INTERFACE', 'RESETINDICATORS'");
  Step(100);
  EXPECT_FALSE(panel->IsOn(TIndicator::itRepair));
  ExpectNoBoxes();
}

// ---------------------------------------------------------------- bars and readouts

class BarsTest : public InstrumentsTest {
 protected:
  TActiveHelperBar* Bar(const std::string& name, const char* cls, const std::string& parent = "desktop") {
    Desk("insert", {name, parent, "", cls});
    // The colour names hold the part, 1 or 2, and the level, 100, 50 or 25. At the 50 level the
    // first part is yellow and the second blue. With a width of 100, a value of 0.3 makes the
    // first part 30 pixels wide.
    Desk("update", {name, "LEFT", "100", "TOP", "100", "WIDTH", "100", "HEIGHT", "8", "DCOLOR1_100", "FF00FF00",
                    "DCOLOR1_50", "FFFFFF00", "DCOLOR1_25", "FFFF0000", "DCOLOR2_100", "FF004000", "DCOLOR2_50",
                    "FF0000FF", "DCOLOR2_25", "FF400000"});
    for (const char* part : {"Bar_1", "Bar_2"}) {
      // A part is inserted under a name that includes the bar's, so several bars can exist at
      // once, and it is renamed to plain Bar_1 or Bar_2 once the update has found it.
      Desk("insert", {name + part, name, "", "TMegaButton"});
      Desk("update", {name + part, "NAME", part, "FRAMECOLOR", "00000000"});
    }
    return Node<TActiveHelperBar>(name);
  }
};

TEST_F(BarsTest, TheValueSplitsTheBarAndPicksItsColourPair) {
  TActiveHelperBar* bar = Bar("Gauge", "TActiveHelperBar");
  ASSERT_NE(bar, nullptr);
  struct Case {
    const char* value;
    int level;
    int first;  // width of the first part
  } cases[] = {
      {"1", TActiveHelperBar::k100, 100}, {"0.51", TActiveHelperBar::k100, 51}, {"0.5", TActiveHelperBar::k50, 50},
      {"0.3", TActiveHelperBar::k50, 30}, {"0.26", TActiveHelperBar::k50, 26}, {"0.25", TActiveHelperBar::k25, 25},
      {"0", TActiveHelperBar::k25, 0},
  };
  // The limits belong to the lower level: 0.51 takes the 100 pair while 0.5 takes the 50 pair, and
  // 0.26 still takes the 50 pair while 0.25 takes the 25 pair.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    bar->SetPropertyText("BARVALUE", c.value);
    Step();
    TMegaButton *one = bar->Part1(), *two = bar->Part2();
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(one->Left(), 0);
    EXPECT_EQ(one->Top(), 0);
    EXPECT_EQ(one->Width(), c.first);
    EXPECT_EQ(one->Height(), 8);
    EXPECT_EQ(two->Left(), c.first);
    EXPECT_EQ(two->Top(), 0);
    // The second part takes what the first leaves, so the two cover the bar's 100 pixels without a
    // gap, even at 0 and 1.
    EXPECT_EQ(two->Width(), 100 - c.first);
    EXPECT_EQ(two->Height(), 8);
    EXPECT_EQ(one->FillColor(), bar->Colour(0, c.level));
    EXPECT_EQ(two->FillColor(), bar->Colour(1, c.level));
  }
  EXPECT_EQ(bar->Colour(0, TActiveHelperBar::k100), 0xFF00FF00u);
  EXPECT_EQ(bar->Colour(1, TActiveHelperBar::k25), 0xFF400000u);

  // Bad words are refused by name and change nothing.
  bar->SetPropertyText("BARTYPE", "DOWNUP");
  EXPECT_EQ(bar->Direction(), 3);
  // None of these words is a direction, a colour or a number, so each call adds one box and the
  // values set earlier remain.
  for (const char* kw : {"BARTYPE", "DCOLOR1_50", "BARVALUE"}) bar->SetPropertyText(kw, "sideways");
  ASSERT_EQ(sink_.boxes.size(), 3u);
  EXPECT_EQ(sink_.boxes[0].text, "TActiveHelperBar.SetProperty fault: property - BARTYPE, value - sideways");
  sink_.boxes.clear();
  EXPECT_EQ(bar->Direction(), 3);
  EXPECT_EQ(bar->Colour(0, TActiveHelperBar::k50), 0xFFFFFF00u);
}

TEST_F(BarsTest, AParameterBarBindsOnceItKnowsBothParameterAndObjectInEitherOrder) {
  SetParam(hero_, "durability", 30, 100);
  SetParam(hero_, "armor", 80, 100);
  const std::string id = std::to_string(hero_->ObjectId());
  TGameObjectParam* durability = hero_->Params()->Param("durability");
  struct Case {
    const char* name;
    std::vector<std::string> order;
  } cases[] = {
      {"ObjectFirst", {"OBJPOINTER", id, "PARAMID", "durability"}},
      {"ParamFirst", {"PARAMID", "durability", "OBJPOINTER", id}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* bar = dynamic_cast<TAHObjParamBar*>(Bar(c.name, "TAHObjParamBar"));
    ASSERT_NE(bar, nullptr);
    bar->SetPropertyText(c.order[0], c.order[1]);
    // One of the two words alone binds nothing, whichever comes first.
    EXPECT_EQ(bar->GetObject(), nullptr);
    bar->SetPropertyText(c.order[2], c.order[3]);
    ASSERT_NE(bar->GetObject(), nullptr);
    EXPECT_EQ(bar->GetObject()->GetSelf(), durability);
    Step();
    // 30 of 100 is 0.3, which gives 30 of the bar's 100 pixels.
    EXPECT_DOUBLE_EQ(bar->Value(), 0.3);
    EXPECT_EQ(bar->Part1()->Width(), 30);
    // A later PARAMID waits for another OBJPOINTER.
    bar->SetPropertyText("PARAMID", "armor");
    Step();
    // The bar goes on showing durability after the new name, and a frame in between does not
    // change that. Sending the same object again completes the pair, and the value becomes 80 /
    // 100.
    EXPECT_EQ(bar->GetObject()->GetSelf(), durability);
    bar->SetPropertyText("OBJPOINTER", id);
    Step();
    EXPECT_FLOAT_EQ(float(bar->Value()), 0.8f);
  }
  // A maximum of 0 reads as an empty bar.
  SetParam(hero_, "armor", 0, 0);
  Step();
  EXPECT_EQ(Node<TAHObjParamBar>("ParamFirst")->Value(), 0.0);
  ExpectNoBoxes();
}

TEST_F(BarsTest, AComplexBarFlashesItsParentsThirdChildOnEveryDropOnAndOnWhenLow) {
  Desk("insert", {"Plate", "desktop", "", "TMegaButton"});
  Desk("insert", {"PlateLabel", "Plate", "", "TMegaButton"});
  TActiveHelperBar* bar = Bar("Strength", "TAHObjComplexParamBar", "Plate");
  // The order of insertion matters: the label, the bar and then this warning make it the third
  // child, the one the bar flashes. The bar's own two parts are children of the bar and do not
  // count.
  Desk("insert", {"PlateWarning", "Plate", "", "TMegaButton"});
  Desk("update", {"PlateWarning", "FLASHTIME", "400"});
  auto* complex = dynamic_cast<TAHObjComplexParamBar*>(bar);
  auto* warning = Node<TMegaButton>("PlateWarning");
  ASSERT_NE(complex, nullptr);
  ASSERT_NE(warning, nullptr);
  for (const char* p : {"shield", "armor", "durability"}) SetParam(hero_, p, 100, 100);
  complex->SetPropertyText("OBJPOINTER", std::to_string(hero_->ObjectId()));
  Step();
  EXPECT_DOUBLE_EQ(complex->Value(), 1.0);
  EXPECT_FALSE(warning->Flashing()) << "the first reading is no drop";
  auto frequency = [&] {
    std::string f;
    warning->GetPropertyText("FLASHFREQUENCY", f);
    return f;
  };

  // A drop: one short flash.
  SetParam(hero_, "durability", 40, 100);
  Step();
  // The three parameters are taken together: 100 + 100 + 40 out of 300 is 0.8, a drop from 1.0 but
  // still far above the low limit.
  EXPECT_DOUBLE_EQ(complex->Value(), 0.8);
  EXPECT_FALSE(complex->Low());
  EXPECT_TRUE(warning->Flashing());
  EXPECT_EQ(frequency(), "100");
  // 500 ms in all, just beyond the FLASHTIME of 400.
  for (int i = 0; i < 5; ++i) Step(100);
  EXPECT_FALSE(warning->Flashing()) << "over after FLASHTIME";
  // No drop, no flash.
  Step(100);
  EXPECT_FALSE(warning->Flashing());

  // Low (at or below 0.3 of the whole): flashing without end.
  SetParam(hero_, "shield", 0, 100);
  SetParam(hero_, "armor", 0, 100);
  Step();
  // Only durability is left, 40 of 300 or about 0.13. The flash frequency property, 300 here
  // against 100 after a drop, tells the two kinds of flashing apart.
  EXPECT_TRUE(complex->Low());
  EXPECT_TRUE(warning->Flashing());
  EXPECT_EQ(frequency(), "300");
  // Three seconds are many times the 400 ms FLASHTIME, so a timed flash would have ended by now.
  for (int i = 0; i < 30; ++i) Step(100);
  EXPECT_TRUE(warning->Flashing());

  // A ship with no maxima at all: an empty bar, no NaN.
  for (const char* p : {"shield", "armor", "durability"}) SetParam(hero_, p, 0, 0);
  Step();
  EXPECT_EQ(complex->Value(), 0.0);
  EXPECT_EQ(complex->Part1()->Width(), 0);
  EXPECT_EQ(complex->Part2()->Width(), 100);
  ExpectNoBoxes();
}

TEST_F(BarsTest, ReadoutsShowSpeedAndRangeAndRefuseAnUnknownObject) {
  TGameObject* evil = ShipAt("evil", {0, 0, 3000});
  Desk("insert", {"Range", "desktop", "", "TAHRange"});
  Desk("insert", {"Speed", "desktop", "", "TAHSpeed"});
  auto* range = Node<TAHRange>("Range");
  auto* speed = Node<TAHSpeed>("Speed");
  const std::string id = std::to_string(evil->ObjectId());
  range->SetPropertyText("OBJPOINTER", id);
  range->SetPropertyText("OBJPOINTER2", std::to_string(hero_->ObjectId()));
  speed->SetPropertyText("OBJPOINTER", id);
  EXPECT_EQ(range->SecondObject(), hero_->ObjectId());
  Step();
  // The expected text comes from the two render units and not from the 3000 passed in, because
  // that is measured from the camera's eye, which is not where the hero is.
  const int d = hud::Distance(evil->GetBRU(), hero_->GetBRU());
  ASSERT_GT(d, 1000);
  EXPECT_EQ(range->GetText(), std::to_string(d));
  // The ship was set in place and not flown there, so its speed reads 0.
  EXPECT_EQ(speed->GetText(), "0");
  MoveTo(evil, {0, 0, 6000});
  Step();
  EXPECT_EQ(range->GetText(), std::to_string(hud::Distance(evil->GetBRU(), hero_->GetBRU())));
  ExpectNoBoxes();

  range->SetPropertyText("OBJPOINTER2", "999999");
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text, "TAHSpeed.SetProperty: OBJPOINTER2: (iobj as IEngineObject)=nil");
  sink_.boxes.clear();
  // An unknown identifier also clears the second object that was set before; the old one is not
  // kept.
  EXPECT_EQ(range->SecondObject(), 0u);
}

// ---------------------------------------------------------------- through the graphics layer

// The same screen painted into a target of the back buffer's size.
class InstrumentPixels : public BarsTest {
 protected:
  bool WithPictures() const override { return true; }
  void SetUp() override {
    BarsTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so this stops the target
    // from being started on a half-built screen.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(screen_.Begin(1024, 768));
  }
  void TearDown() override {
    screen_.End();
    BarsTest::TearDown();
  }
  void Paint(int ms = 16) {
    Step(ms);
    screen_.Paint(pixels_);
  }
  // The pixels lie row by row, 1024 to a row, so this holds for the target size given in SetUp
  // alone. The mask drops the alpha byte.
  D3DCOLOR At(int x, int y) const { return pixels_[size_t(y) * 1024 + size_t(x)] & 0xFFFFFF; }
  // The pixels in a rectangle that `keep` accepts: their box and their brightest red.
  struct Spot {
    // The box starts inside out, so the first accepted pixel sets all four edges. Both ends are
    // inclusive, and the box means nothing while count is 0, which is why tests check the count
    // first.
    int count = 0, x0 = 9999, y0 = 9999, x1 = -1, y1 = -1, maxRed = 0;
  };
  template <class Keep>
  Spot Find(int left, int top, int right, int bottom, Keep keep) const {
    Spot s;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) {
        const D3DCOLOR p = At(x, y);
        if (!keep(int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF))) continue;
        ++s.count;
        s.x0 = std::min(s.x0, x), s.y0 = std::min(s.y0, y), s.x1 = std::max(s.x1, x), s.y1 = std::max(s.y1, y);
        s.maxRed = std::max(s.maxRed, int(p >> 16 & 0xFF));
      }
    return s;
  }

  TInterfaceTarget screen_;
  std::vector<D3DCOLOR> pixels_;
};

TEST_F(InstrumentPixels, ABarsTwoPartsAreDrawnSideBySideInTheirPairsColours) {
  TActiveHelperBar* bar = Bar("Gauge", "TActiveHelperBar");
  ASSERT_NE(bar, nullptr);
  bar->SetPropertyText("BARVALUE", "0.3");
  Paint();
  // 0.3 takes the 50 % pair: yellow over 100..130, blue over 130..200, rows 100..108.
  auto yellow = [](int r, int g, int b) { return r > 200 && g > 200 && b < 60; };
  auto blue = [](int r, int g, int b) { return r < 60 && g < 60 && b > 200; };
  // The searched area reaches at least 10 pixels beyond the bar on every side, so a part drawn too
  // wide or out of place would show up in the edges.
  const Spot first = Find(90, 90, 220, 120, yellow), second = Find(90, 90, 220, 120, blue);
  ASSERT_GT(first.count, 0);
  ASSERT_GT(second.count, 0);
  EXPECT_NEAR(first.x0, 100, 1);
  EXPECT_NEAR(first.x1, 129, 1);
  EXPECT_NEAR(second.x0, 130, 1);
  EXPECT_NEAR(second.x1, 199, 1);
  for (const Spot* s : {&first, &second}) {
    EXPECT_NEAR(s->y0, 100, 1);
    EXPECT_NEAR(s->y1, 107, 1);
  }
  // At 0.8 the first part takes most of the bar in green.
  bar->SetPropertyText("BARVALUE", "0.8");
  Paint();
  const Spot green = Find(90, 90, 220, 120, [](int r, int g, int b) { return r < 60 && g > 200 && b < 60; });
  // 80 pixels from 100 end at 179, since the last column is inclusive.
  EXPECT_NEAR(green.x1, 179, 1);
  EXPECT_EQ(Find(90, 90, 220, 120, yellow).count, 0);
  ExpectNoBoxes();
}

TEST_F(InstrumentPixels, RadarMarkersInFrontAreLargeAndBrightAndBehindSmallAndDim) {
  TRadar* radar = Radar();
  ASSERT_NE(radar, nullptr);
  const TNodeRect r = radar->GetScreenRect();
  const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  TGameObject* evil = ShipAt("evil", {0, 0, 3000});
  Add("ENEMY", evil);
  auto* m = Node<TRadarNode>("RadarMarker_evil");
  ASSERT_NE(m, nullptr);
  // Asks for red well above green and blue and sets a low floor of 60, so the dim marker behind
  // the camera is found as well as the bright one in front.
  auto red = [](int r, int g, int b) { return r > 60 && r > g + 40 && r > b + 40; };

  Paint();
  Paint();
  const Spot front = Find(r.left, r.top, r.right, r.bottom, red);
  ASSERT_GT(front.count, 10);
  EXPECT_NEAR((front.x0 + front.x1) / 2.0, cx, 1.5);
  EXPECT_NEAR((front.y0 + front.y1) / 2.0, cy, 1.5);
  // The columns are inclusive, so the width is their difference plus 1.
  EXPECT_NEAR(front.x1 - front.x0 + 1, m->FrontSize(), 2);
  EXPECT_GT(front.maxRed, 220);

  // Straight behind: the same place, smaller and dimmer.
  MoveTo(evil, {0, 0, -3000});
  Paint();
  const Spot back = Find(r.left, r.top, r.right, r.bottom, red);
  ASSERT_GT(back.count, 3);
  EXPECT_NEAR((back.x0 + back.x1) / 2.0, cx, 1.5);
  EXPECT_NEAR((back.y0 + back.y1) / 2.0, cy, 1.5);
  EXPECT_NEAR(back.x1 - back.x0 + 1, m->BackSize(), 2);
  EXPECT_LT(back.maxRed, front.maxRed - 60);

  // Off to the left: on the left rim.
  MoveTo(evil, {3000, 0, 1});
  Paint();
  // A marker centred on the rim hangs half outside the radar, so the search starts 8 pixels
  // further left; otherwise the centre would come out too far to the right.
  const Spot left = Find(r.left - 8, r.top, r.right, r.bottom, red);
  ASSERT_GT(left.count, 10);
  EXPECT_NEAR((left.x0 + left.x1) / 2.0, r.left, 1.5);
  ExpectNoBoxes();
}

}  // namespace
