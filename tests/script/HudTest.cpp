// The in-flight display on real ships round a real camera: the screen is the demo's, built
// through the desktop command protocol; markers are added and targets chosen through
// engine_Serv; a headless frame is drawn before the markers read where things are.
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
#include "game/ShipAI.h"
#include "game/SmartLists.h"
#include "interface/DeskTop.h"
#include "interface/HudHooks.h"
#include "interface/ICursor.h"
#include "interface/InterfaceGlobals.h"
#include "interface/iTools.h"
#include "mission/Hud.h"
#include "mission/HudLayer.h"
#include "mission/HudMarkers.h"
#include "mission/HudPointer.h"
#include "mission/Player.h"
#include "physics/CameraClass.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/RE_TextureManager.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

class HudTest : public DemoWorldTest {
 protected:
  void SetUp() override {
    DemoWorldTest::SetUp();
    // Image names are only recorded unless the test looks at the pictures.
    // The texture manager, once made, stays for the process (the models' cache holds its
    // textures), as the buffers and the text layer do.
    savedTextures_ = TextureManager;
    if (WithPictures()) CreateTextureManager();
    else TextureManager = nullptr;
    savedScale_[0] = ScreenScaleX, savedScale_[1] = ScreenScaleY;
    ScreenScaleX = ScreenScaleY = 1.0f;
    InitInterfaceGlobals();
    DeskTop = new TDeskTop;
    DeskTop->interfaceMode = 1;
    InstallHud();
    camera_.SetFOV(60.0f);
    camera_.SetViewportSize(1024, 768);
    const D3DVIEWPORT9 record{0, 0, 1024, 768, 0.0f, 1.0f};
    TEngine->Viewports().SetViewportRecord(TEngine->MainViewport(), record);
    TEngine->Viewports().SetCamera(TEngine->MainViewport(), &camera_);
    // Spies on the lock sound.
    LuaMachine->RunCommand("sounds = 0 i_sound = { event_target_lock = 'lock' } function play_ex(e) sounds = sounds + 1 end");
    LuaMachine->RunCommand("iHud.Build()");
    Desk("insert", {"TacticMap", "desktop", "", "TImageNode"});
    Desk("insert", {"Map", "desktop", "", "TMap"});

    hero_ = Ship("hero", "demo_fighter");
    Frame(10);
    ASSERT_NE(hero_->GetBRU(), nullptr);
    PlayerObj->setShip(hero_);
    // The camera stands in front of the player ship and looks away from it.
    const D3DVECTOR p = hero_->GetBRU()->GetPosition();
    eye_ = {p.x, p.y, p.z + 60};
    Aim();
    DeskTop->Upload();
    // The demo's cursor layer is not part of this screen; its report is not ours.
    sink_.boxes.clear();
  }
  virtual bool WithPictures() const { return false; }
  void TearDown() override {
    RemoveHud();
    if (DeskTop) DeskTop->Release();
    EODestroyManager().Process();
    DeskTop = nullptr;
    delete iTools;
    iTools = nullptr;
    if (!WithPictures()) TextureManager = savedTextures_;
    ScreenScaleX = savedScale_[0], ScreenScaleY = savedScale_[1];
    DemoWorldTest::TearDown();
  }

  void Aim() {
    camera_.SetPosAndTarget(eye_, {eye_.x, eye_.y, eye_.z + 1000});
    camera_.SetUp({0, 1, 0});
    camera_.CalcMatrices(nullptr, false, nullptr, 150000.0f, 3.0f, nullptr);
  }
  void Desk(const std::string& command, const std::vector<std::string>& words) {
    std::string lua = "engine_Desktop('" + command + "'";
    for (const auto& w : words) lua += ", '" + w + "'";
    LuaMachine->RunCommand(lua + ")");
  }
  void Serv(const std::string& args) { LuaMachine->RunCommand("engine_Serv(" + args + ")"); }
  void Add(const char* kind, TBaseGameObject* object) {
    Serv(std::string("'HELPER', 'ADD', '") + kind + "', '" + std::to_string(object->ObjectId()) + "'");
  }
  // A placed ship moved to a point given in the camera's view space.
  TGameObject* ShipAt(const std::string& name, const D3DVECTOR& view) {
    TGameObject* ship = Ship(name, "demo_fighter");
    Frame(10);
    EXPECT_NE(ship->GetBRU(), nullptr) << name;
    ship->SOClass()->setValue(2);  // a ship, as the demo's are
    MoveTo(ship, view);
    return ship;
  }
  void MoveTo(TGameObject* ship, const D3DVECTOR& view) {
    D3DMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &camera_.GetViewMatrix());
    D3DVECTOR world;
    D3DXVec3TransformCoord(&world, &view, &inverse);
    ship->GetBRU()->SetPosition(world);
  }
  // The view-space point that the camera projects onto the screen pixel (x, y), `z` ahead.
  D3DVECTOR ViewAtPixel(float x, float y, float z) {
    const D3DMATRIX& proj = camera_.GetProjMatrix();
    // Row vectors: clip x = vx * _11 + vz * _31, clip w = vz * _34 (the layer's projection).
    const float nx = x / 512.0f - 1.0f, ny = 1.0f - y / 384.0f;
    const float w = z * proj._34;
    return {(nx * w - z * proj._31) / proj._11, (ny * w - z * proj._32) / proj._22, z};
  }
  // A headless frame, then the interface's tick.
  void Step(int ms = 16) {
    TEngine->SmartTransform(nullptr);
    TEngine->BeginScene();
    TEngine->RenderScene();
    TEngine->EndScene();
    DeskTop->TickAll(ms);
  }
  TAHSelector* Marker(const std::string& name) {
    int failed = 0;
    return dynamic_cast<TAHSelector*>(DeskTop->ChildByName(name, false, failed));
  }
  TMovingNode* Pointer() { return Hud()->StatusEngine().RocketPointer(); }
  TAHLayer* Layer() { return Hud()->Layer(); }
  int Sounds() { return std::atoi(Lua("sounds").c_str()); }
  void ExpectNoBoxes() {
    for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
    sink_.boxes.clear();
  }
  static TEngineObject* RocketTarget(TBaseGameObject* ship) {
    return dynamic_cast<TGameObjectFreeLink*>(ship->Get("rocketTarget"))->getValue();
  }

  CameraClass camera_;
  D3DVECTOR eye_{};
  TGameObject* hero_ = nullptr;
  TextureManagerClass* savedTextures_ = nullptr;
  float savedScale_[2] = {1, 1};
};

// The angle the pointer turns by, in the form with the division by LEFT - 511.
double AngleByDivision(int left, int top) {
  double a = std::atan(double(top - 383) / double(left - 511));
  if (left > 511) a -= kPi;
  return a + kPi / 2;
}

TEST_F(HudTest, MarkersPlaceFramesOnScreenAndPointersOnTheEllipseAroundTheCentre) {
  // The projection mirrors the view's x: a point to the view's +x is on the left half.
  const D3DVECTOR probe = ViewAtPixel(100, 384, 1000);
  ASSERT_GT(probe.x, 0) << "the layer's projection is mirrored in x";

  struct Case {
    const char* what;
    D3DVECTOR view;
    int left, top, state;
    double angle;  // of the shown pointer; NaN for a frame
  };
  const double none = std::nan("");
  const double diag = 1 / std::sqrt(2.0);
  const int cx = -int(200 * diag), cy = -int(150 * diag);
  const std::vector<Case> cases = {
      {"centre", ViewAtPixel(512, 384, 1000), 512, 384, 0, none},
      {"right edge", ViewAtPixel(1000, 384, 1000), 1000, 384, 0, none},
      {"left edge", ViewAtPixel(20, 384, 1000), 20, 384, 0, none},
      {"top edge", ViewAtPixel(512, 12, 1000), 512, 12, 0, none},
      {"bottom edge", ViewAtPixel(512, 756, 1000), 512, 756, 0, none},
      {"top right corner", ViewAtPixel(1000, 12, 1000), 1000, 12, 0, none},
      {"bottom left corner", ViewAtPixel(20, 756, 1000), 20, 756, 0, none},
      {"off to the left", {2000, 0, 100}, 311, 383, 1, kPi / 2},
      {"off to the right", {-2000, 0, 100}, 711, 383, 1, -kPi / 2},
      // Straight above or below the camera there is no projection: the last place stays,
      // and the direction turns the pointer.
      {"above", {0, 2000, 100}, 511, 233, 1, kPi},
      {"straight above", {0, 2000, 0}, 511, 233, 1, kPi},
      {"below", {0, -2000, 100}, 511, 533, 1, 0},
      {"straight below", {0, -2000, 0}, 511, 533, 1, 0},
      {"off up and left", {2000, 2000, 100}, 511 + cx, 383 + cy, 1, std::atan2(-cx, cy)},
      {"behind, to the left", {1000, 0, -2000}, 311, 383, 1, kPi / 2},
      {"behind and above", {0, 600, -2000}, 511, 233, 1, kPi},
      {"straight behind", {0, 0, -2000}, 511, 533, 1, 0},
      {"almost straight behind", {0.2f, 0.1f, -2000}, 511, 533, 1, 0},
  };
  TGameObject* evil = ShipAt("evil", cases[0].view);
  Add("ENEMY", evil);
  TAHSelector* m = Marker("evil");
  ASSERT_NE(m, nullptr);
  ASSERT_NE(dynamic_cast<TEnemyShipHelper*>(m), nullptr);
  EXPECT_EQ(m->State(), TAHSelector::kHidden) << "until its first tick";
  for (const Case& c : cases) {
    MoveTo(evil, c.view);
    Step();
    Step();
    SCOPED_TRACE(c.what);
    EXPECT_EQ(m->Left(), c.left);
    EXPECT_EQ(m->Top(), c.top);
    EXPECT_EQ(m->State(), c.state);
    EXPECT_EQ(m->HelperFrame()->Visible(), c.state == 0);
    EXPECT_EQ(m->HelperPointer()->Visible(), c.state == 1);
    EXPECT_FALSE(m->ActiveFrame()->Visible());
    EXPECT_FALSE(m->ActivePointer()->Visible());
    if (c.state == 1) {
      const float a = m->HelperPointer()->Angle();
      ASSERT_FALSE(std::isnan(a));
      EXPECT_NEAR(a, c.angle, 1e-4);
      if (m->Left() != 511) {
        EXPECT_NEAR(a, AngleByDivision(m->Left(), m->Top()), 1e-4) << "the same turn";
      }
    }
  }
  ExpectNoBoxes();
}

TEST_F(HudTest, RangeFlashingFadingAndFrameSizes) {
  TGameObject* evil = ShipAt("evil", {0, 0, 1000});
  Add("ENEMY", evil);
  TAHSelector* m = Marker("evil");
  ASSERT_NE(m, nullptr);
  Step();
  ASSERT_EQ(m->State(), 0);
  const int d = m->Distance();
  EXPECT_GT(d, 500);

  // Beyond MAXDIST, and closer than 5, it hides.
  m->SetPropertyText("MAXDIST", std::to_string(d - 1));
  Step();
  EXPECT_EQ(m->State(), TAHSelector::kHidden);
  m->SetPropertyText("MAXDIST", std::to_string(d));
  Step();
  EXPECT_EQ(m->State(), 0);
  m->SetPropertyText("MAXDIST", "100000");
  // Surface distance 4: centre distance minus both radii.
  const float reach = hero_->GetBRU()->GetRadiusSingle() + evil->GetBRU()->GetRadiusSingle();
  const D3DVECTOR hp = hero_->GetBRU()->GetPosition();
  evil->GetBRU()->SetPosition({hp.x, hp.y, hp.z + reach + 4});
  Step();
  EXPECT_EQ(m->Distance(), 4);
  EXPECT_EQ(m->State(), TAHSelector::kHidden);
  MoveTo(evil, {0, 0, 1000});
  Step();
  ASSERT_EQ(m->State(), 0);

  // FLASHTIMER 0 marks it until MARKED 0; a running timer ends the flash itself.
  m->SetPropertyText("FLASHTIMER", "0");
  EXPECT_TRUE(m->Marked());
  for (int i = 0; i < 5; ++i) Step(100);
  EXPECT_TRUE(m->Marked());
  EXPECT_TRUE(m->HelperFrame()->Flashing());
  m->SetPropertyText("MARKED", "0");
  EXPECT_FALSE(m->Marked());
  EXPECT_FALSE(m->HelperFrame()->Flashing());
  m->SetPropertyText("FLASHTIMER", "250");
  Step(100);
  Step(100);
  EXPECT_TRUE(m->Marked());
  Step(60);
  EXPECT_FALSE(m->Marked());
  m->SetPropertyText("FLASHTIMER", "soon");
  EXPECT_TRUE(m->Marked()) << "bad text is 0";
  EXPECT_EQ(m->FlashTimer(), 0);
  m->SetPropertyText("MARKED", "0");

  // The frame: MINRADIUS when it reaches the margin, MAXRADIUS below the margin, else
  // the margin; ship kinds pad it by 10 and it is centred on the marker.
  struct Size {
    int pointer, minRadius, maxRadius, width;
  } sizes[] = {{24, 24, 48, 34}, {16, 24, 48, 34}, {40, 12, 48, 30}, {80, 12, 30, 40}};
  for (const Size& s : sizes) {
    m->HelperPointer()->SetWidth(s.pointer);
    m->SetPropertyText("MINRADIUS", std::to_string(s.minRadius));
    m->SetPropertyText("MAXRADIUS", std::to_string(s.maxRadius));
    Step();
    SCOPED_TRACE(s.pointer);
    EXPECT_EQ(m->Margin(), s.pointer / 2);
    EXPECT_EQ(m->HelperFrame()->Width(), s.width);
    EXPECT_EQ(m->HelperFrame()->Height(), s.width);
    EXPECT_EQ(m->HelperFrame()->Left(), -(s.width / 2));
    EXPECT_EQ(m->HelperFrame()->Top(), -(s.width / 2));
  }
  m->SetPropertyText("GARBAGE", "1");
  sink_.boxes.clear();
  m->SetPropertyText("MAXDIST", "far");
  ASSERT_FALSE(sink_.boxes.empty());
  EXPECT_EQ(sink_.boxes.back().text, "EnemyShipHelper.SetProperty fault: property - MAXDIST, value - far");
  sink_.boxes.clear();

  // A waypoint fades between FADEDIST and MINDIST and hides within MINDIST.
  TGameObject* place = ShipAt("place", {0, 100, 1000});
  Add("WAYPOINT", place);
  TAHSelector* w = Marker("place");
  ASSERT_NE(dynamic_cast<TAHWaypoint*>(w), nullptr);
  Step();
  Step();
  const int wd = w->Distance();
  ASSERT_GT(wd, 200);
  w->SetPropertyText("MINDIST", "100");
  w->SetPropertyText("FADEDIST", std::to_string(wd + 100));
  Step();
  const int alpha = (wd - 100) * 100 / wd;
  EXPECT_EQ(w->ActiveFrame()->GetImageAlpha(), alpha);
  EXPECT_EQ(w->HelperFrame()->GetImageAlpha(), alpha);
  EXPECT_EQ(w->State(), 0);
  w->SetPropertyText("FADEDIST", std::to_string(wd - 1));
  Step();
  EXPECT_EQ(w->ActiveFrame()->GetImageAlpha(), 100);
  w->SetPropertyText("MINDIST", std::to_string(wd));
  Step();
  EXPECT_EQ(w->State(), TAHSelector::kHidden);
  ExpectNoBoxes();
}

TEST_F(HudTest, TheSelectedEnemyShowsWhoTargetsItItsLockAndAttackMarks) {
  TGameObject* evil = ShipAt("evil", {0, 0, 1000});
  TGameObject* friend1 = ShipAt("friend1", {300, 0, 1000});
  Add("ENEMY", evil);
  Add("FRIEND", friend1);
  auto* m = dynamic_cast<TEnemyShipHelper*>(Marker("evil"));
  ASSERT_NE(m, nullptr);
  int failed = 0;
  auto part = [&](const char* name) { return dynamic_cast<TSensNode*>(m->ChildByName(name, false, failed)); };
  auto* model = dynamic_cast<TGameObjectEmptyShipAIModel*>(evil->findChild("ai"));
  ASSERT_NE(model, nullptr);

  // Not selected: the frame's attack marks follow the enemy's current enemy.
  Step();
  EXPECT_FALSE(part("AttackPlayerShip")->Visible());
  model->CurEnemy()->setValue(hero_);
  Step();
  EXPECT_TRUE(part("AttackPlayerShip")->Visible());
  EXPECT_FALSE(part("AttackFriendShip")->Visible());
  PlayerObj->setFlyTarget(friend1);
  model->CurEnemy()->setValue(friend1);
  Step();
  EXPECT_FALSE(part("AttackPlayerShip")->Visible());
  EXPECT_TRUE(part("AttackFriendShip")->Visible());
  model->CurEnemy()->setValue(nullptr);

  // Selected on screen: the active frame; "_tg_" marks count those that target it.
  auto* targeted = dynamic_cast<TSmartList*>(evil->findChild("targeted"));
  ASSERT_NE(targeted, nullptr);
  targeted->AddObject(friend1);
  targeted->AddObject(hero_);
  PlayerObj->setFlyTarget(evil);
  // The selection also becomes the rocket target; the lock mark follows that.
  EXPECT_EQ(RocketTarget(hero_), evil);
  PlayerObj->setPShipTarget(nullptr);
  Step();
  EXPECT_EQ(m->State(), TAHSelector::kActiveFrame);
  EXPECT_TRUE(m->IsSelected());
  EXPECT_TRUE(m->ActiveFrame()->Visible());
  const int n = targeted->Count();
  EXPECT_EQ(n, 2);
  for (int i = 1; i <= 10; ++i)
    EXPECT_EQ(part(("_tg_" + std::to_string(i)).c_str())->Visible(), i <= n) << i;
  EXPECT_FALSE(part("_RocketLock")->Visible());
  PlayerObj->setPShipTarget(evil);
  Step();
  EXPECT_TRUE(part("_RocketLock")->Visible());
  PlayerObj->setPShipTarget(nullptr);

  // The active frame grows from its centre while it fades in (once the first fade is over:
  // an interrupted fade leaves its remaining time to the next).
  auto* active = m->ActiveFrame();
  for (int i = 0; i < 20; ++i) Step();
  ASSERT_FALSE(active->Fading());
  active->SetPropertyText("ALPHATIME", "200");
  PlayerObj->setFlyTarget(nullptr);
  Step();
  ASSERT_EQ(m->State(), 0);
  EXPECT_FALSE(active->Visible());
  PlayerObj->setFlyTarget(evil);
  Step(50);
  const float o = active->GetOpacity();
  EXPECT_GT(o, 0.0f);
  EXPECT_LT(o, 1.0f);
  EXPECT_FALSE(part("Durability")->Visible()) << "bars wait for the frame to be in";
  for (int i = 0; i < 10; ++i) Step(50);
  EXPECT_TRUE(part("Durability")->Visible());
  EXPECT_TRUE(part("Shield")->Visible());
  ExpectNoBoxes();
}

TEST_F(HudTest, AnEnemyHeldNearTheCentreDrawsThePointerToItUntilItLocks) {
  TMovingNode* pointer = Pointer();
  ASSERT_NE(pointer, nullptr);
  TGameObject* evil = ShipAt("evil", ViewAtPixel(711, 383, 1000));
  Add("ENEMY", evil);
  auto* m = dynamic_cast<TEnemyShipHelper*>(Marker("evil"));
  ASSERT_NE(m, nullptr);
  Step();
  EXPECT_FALSE(m->AimCaptured()) << "not selected";
  EXPECT_EQ(pointer->GetTarget(), nullptr);

  PlayerObj->setFlyTarget(evil);
  PlayerObj->setPShipTarget(nullptr);  // the lock is the pointer's to make
  Step();
  ASSERT_TRUE(m->AimCaptured());
  EXPECT_EQ(pointer->GetTarget(), m);
  EXPECT_TRUE(pointer->Visible());
  // It starts APPROACHDIST before the marker on the line from the centre (the demo's 300).
  EXPECT_EQ(m->Left(), 711);
  EXPECT_EQ(pointer->Left(), 711 - 300);
  EXPECT_EQ(pointer->Top(), 383);

  // The pointer travels at SPEED; the mouse pushes it back at a fifth.
  pointer->SetPropertyText("SPEED", "1000");
  const float x0 = pointer->PosX();
  Step(100);
  EXPECT_NEAR(pointer->PosX() - x0, 100, 0.5);
  DeskTop->MouseMoveEvent(1, 0);
  const float x1 = pointer->PosX();
  Step(100);
  EXPECT_NEAR(pointer->PosX() - x1, -20, 0.5);
  EXPECT_EQ(RocketTarget(hero_), nullptr);
  for (int i = 0; i < 5 && !RocketTarget(hero_); ++i) Step(100);
  EXPECT_EQ(RocketTarget(hero_), evil) << "locked on arrival";
  EXPECT_FALSE(pointer->Visible());

  // Leaving the circle round the centre ends the capture and the lock.
  MoveTo(evil, ViewAtPixel(1000, 384, 1000));
  Step();
  EXPECT_FALSE(m->AimCaptured());
  EXPECT_EQ(pointer->GetTarget(), nullptr);
  EXPECT_EQ(RocketTarget(hero_), nullptr);
  MoveTo(evil, ViewAtPixel(711, 383, 1000));
  Step();
  EXPECT_EQ(pointer->GetTarget(), m);
  // Deselecting does too; without a selected ship the status engine clears the pointer.
  PlayerObj->setPShipTarget(evil);
  PlayerObj->setFlyTarget(nullptr);
  Step();
  EXPECT_FALSE(m->AimCaptured());
  EXPECT_EQ(pointer->GetTarget(), nullptr);
  EXPECT_EQ(RocketTarget(hero_), nullptr);
  ExpectNoBoxes();
}

TEST_F(HudTest, ThePointerStepsAtItsSpeedNeverOvershootsAndLocksWithinMinDist) {
  TMovingNode* pointer = Pointer();
  ASSERT_NE(pointer, nullptr);
  TGameObject* evil = ShipAt("evil", ViewAtPixel(612, 384, 1000));
  Add("ENEMY", evil);
  auto* m = dynamic_cast<TEnemyShipHelper*>(Marker("evil"));
  Step();
  pointer->SetPropertyText("SPEED", "10");
  pointer->SetPropertyText("MINDIST", "1");
  pointer->SetTarget(m);
  pointer->SetPos(500, 384);
  EXPECT_FLOAT_EQ(pointer->GetSpeed(), 10.0f);
  pointer->Tick(20);
  EXPECT_NEAR(pointer->PosX(), 500.2f, 1e-4);
  pointer->ResetPull();
  EXPECT_FLOAT_EQ(pointer->GetSpeed(), -2.0f);
  pointer->Tick(20);
  EXPECT_NEAR(pointer->PosX(), 500.16f, 1e-4);
  EXPECT_TRUE(pointer->IsPulled()) << "pulled again after its tick";
  // A step longer than what is left stops on the point; then it locks.
  pointer->SetPropertyText("SPEED", "100000");
  pointer->Tick(20);
  EXPECT_FLOAT_EQ(pointer->PosX(), 612.0f);
  EXPECT_EQ(RocketTarget(hero_), nullptr);
  pointer->Tick(20);
  EXPECT_EQ(RocketTarget(hero_), evil);
  PlayerObj->setPShipTarget(nullptr);
  // MINDIST large: a marker within reach locks at once.
  pointer->SetVisible(true);
  pointer->SetPos(600, 384);
  pointer->SetPropertyText("MINDIST", "12");
  pointer->Tick(20);
  EXPECT_EQ(RocketTarget(hero_), evil);
  EXPECT_FALSE(pointer->Visible());
  ExpectNoBoxes();
}

TEST_F(HudTest, ADeletedObjectsMarkerGoesThatFrameAndThePlayersDeathHidesTheDisplay) {
  TGameObject* evil = ShipAt("evil", ViewAtPixel(612, 384, 1000));
  TGameObject* other = ShipAt("other", {0, 0, 1000});
  Add("ENEMY", evil);
  Add("ENEMY", other);
  TAHSelector* m = Marker("evil");
  ASSERT_NE(m, nullptr);
  PlayerObj->setFlyTarget(evil);
  Step();
  ASSERT_EQ(Pointer()->GetTarget(), m);
  evil->Delete();
  // The node's own release marks it too: "deleted_" and the released node's name.
  EXPECT_EQ(m->Name().rfind("deleted_", 0), 0u) << m->Name();
  EXPECT_NE(m->Name().find("evil"), std::string::npos) << m->Name();
  EXPECT_TRUE(m->IsReleased());
  EXPECT_EQ(Pointer()->GetTarget(), nullptr) << "the pointer forgets a marker that went";
  Step();
  Frame(10);
  EODestroyManager().Process();
  EXPECT_EQ(Marker("evil"), nullptr);

  TAHSelector* o = Marker("other");
  ASSERT_NE(o, nullptr);
  Step();
  ASSERT_EQ(o->State(), 0);
  Pointer()->SetVisible(true);
  hero_->Delete();
  Frame(10);
  for (int i = 0; i < 3; ++i) Step();
  EXPECT_EQ(o->State(), TAHSelector::kHidden);
  EXPECT_FALSE(Pointer()->Visible());
  // The choices find nothing to measure from and leave things as they are.
  Serv("'TARGET', 'ATTACKINGENEMY'");
  Serv("'TARGET', 'NEXTENEMY'");
  ExpectNoBoxes();
}

TEST_F(HudTest, KeysChooseEnemiesAndFriendsByTheirRules) {
  // Enemies at increasing distances, a friend, an invisible enemy.
  TGameObject* far = ShipAt("far", {0, -150, 3000});
  TGameObject* near = ShipAt("near", {-300, 0, 800});
  TGameObject* mid = ShipAt("mid", {0, 0, 1500});
  TGameObject* behind = ShipAt("behind", {0, 0, -1200});
  TGameObject* wing = ShipAt("wing_1pg", {200, 0, 900});
  TGameObject* mate = ShipAt("mate", {-200, 100, 700});
  for (TGameObject* s : {far, near, mid, behind}) Add("ENEMY", s);
  Add("FRIEND", mate);
  Add("FRIEND", wing);
  Step();
  Step();
  auto selected = [] { return PlayerObj->getSelected() ? PlayerObj->getSelected()->Name() : std::string(); };
  auto getId = [&] {
    LuaMachine->RunCommand("gotId = engine_Serv('target', 'getid')");
    return Lua("gotId");
  };
  EXPECT_EQ(getId(), "");

  // NEXTENEMY walks all enemy markers by ascending distance and wraps.
  std::vector<std::string> order;
  for (int i = 0; i < 5; ++i) {
    Serv("'TARGET', 'NEXTENEMY'");
    order.push_back(selected());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"near", "behind", "mid", "far", "near"}));
  EXPECT_EQ(getId(), "near");
  EXPECT_EQ(Sounds(), 5);
  // Rebuilt each call: the one that came closest is next even if chosen before.
  MoveTo(near, {-300, 0, 3500});
  Step();
  Serv("'TARGET', 'NEXTENEMY'");
  EXPECT_EQ(selected(), "mid");

  // NEXTFRIEND on the friend layer; it resets the enemy index.
  Serv("'TARGET', 'NEXTFRIEND'");
  EXPECT_EQ(selected(), "mate");
  EXPECT_EQ(Layer()->EnemyIndex(), 0);
  Serv("'TARGET', 'OMEGA'");
  EXPECT_EQ(selected(), "wing_1pg");

  // CENTRALOBJECT: on-screen enemies then friends, nearest the centre; CENTRALENEMY.
  Serv("'TARGET', 'CENTRALOBJECT'");
  EXPECT_EQ(selected(), "mid");
  Serv("'TARGET', 'CENTRALENEMY'");
  EXPECT_EQ(selected(), "mid");
  Serv("'TARGET', 'NEARESTENEMY'");
  EXPECT_EQ(selected(), "behind");

  // NEARENEMY: the on-screen enemy nearest the cursor; nothing selected and none on screen
  // falls back to NEXTENEMY.
  ICursor().SetX(511);
  ICursor().SetY(233);
  Serv("'TARGET', 'NEARENEMY'");
  EXPECT_EQ(selected(), "mid");
  ICursor().SetX(511);
  ICursor().SetY(700);
  Serv("'TARGET', 'NEARENEMY'");
  EXPECT_EQ(selected(), "far");

  // ATTACKINGENEMY: the first (nearest) whose current enemy is the player ship.
  for (TGameObject* s : {far, mid})
    dynamic_cast<TGameObjectEmptyShipAIModel*>(s->findChild("ai"))->CurEnemy()->setValue(hero_);
  Serv("'TARGET', 'ATTACKINGENEMY'");
  EXPECT_EQ(selected(), "mid");

  // The same selection again sets the link but plays no sound.
  const int before = Sounds();
  Serv("'TARGET', 'CENTRALENEMY'");
  EXPECT_EQ(selected(), "mid");
  EXPECT_EQ(Sounds(), before);

  // SETID: a marker by name, no sound; "" clears; an unknown name is refused.
  Serv("'TARGET', 'SETID', 'far'");
  EXPECT_EQ(selected(), "far");
  EXPECT_EQ(Sounds(), before);
  Serv("'TARGET', 'SETID', ''");
  EXPECT_EQ(selected(), "");
  ExpectNoBoxes();
  Serv("'TARGET', 'SETID', 'nobody'");
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text, "TAHLayer.Select fault: control not found - \"nobody\"");
  sink_.boxes.clear();
  EXPECT_EQ(selected(), "");

  // An invisible ship is chosen only by a player ship that detects.
  TGameObjectInvisibilityParam* cloak = mid->Invisible();
  ASSERT_NE(cloak, nullptr);
  cloak->setValue(1);
  ASSERT_EQ(cloak->IsInvisible(), 1);
  Serv("'TARGET', 'CENTRALENEMY'");
  EXPECT_NE(selected(), "mid");
  hero_->IsDetector()->setValue(1);
  Serv("'TARGET', 'CENTRALENEMY'");
  EXPECT_EQ(selected(), "mid");

  // Unknown words are the service's fault.
  Serv("'HELPER', 'ADD', 'STATION', '1'");
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text.rfind("engine_Serv fault - incorrect helper type (STATION); Service: HELPER", 0), 0u)
      << sink_.boxes[0].text;
  sink_.boxes.clear();
}

TEST_F(HudTest, TiesKeepChildOrderAndTheSelectScriptQuotesTheName) {
  TGameObject* a = ShipAt("a", {-100, 0, 1000});
  TGameObject* b = ShipAt("b", {100, 0, 1000});
  Add("ENEMY", b);
  Add("ENEMY", a);
  Step();
  std::vector<TAHSelector*> list;
  for (TAHSelector* m : {Marker("a"), Marker("b")}) ASSERT_NE(m, nullptr);
  // Placed alike on either side: equal distances keep the layer's child order.
  TAHLayer::BuildSortedList(list, Layer()->EnemyLayer(), true);
  ASSERT_EQ(list.size(), 2u);
  ASSERT_EQ(list[0]->Distance(), list[1]->Distance());
  EXPECT_EQ(list[0]->Name(), "b");
  EXPECT_EQ(list[1]->Name(), "a");

  // A name with a quote and a bracket reaches Lua as one string.
  TGameObject* odd = ShipAt("x", {0, 0, 1000});
  odd->SetName("a\"]) injected = 1 --");
  Add("FRIEND", odd);
  TAHSelector* m = Marker("a\"]) injected = 1 --");
  ASSERT_NE(m, nullptr);
  const std::string& script = m->HelperFrame()->EventText(seMMouseDown);
  EXPECT_NE(script.find("setVar(\"player.selected\", \"a\\\"]) injected = 1 --\")"), std::string::npos) << script;
  LuaMachine->RunCommand("chosen = nil function setVar(k, v) chosen = v end");
  LuaMachine->RunCommand(script);
  EXPECT_EQ(Lua("chosen"), "a\"]) injected = 1 --");
  EXPECT_EQ(Lua("tostring(injected)"), "nil");
  ExpectNoBoxes();
}

TEST_F(HudTest, TheDisplaysObjectsTickAfterTheTreeOnlyInFlightUnpausedWithTheWholeFrame) {
  TStatusEngine& status = Hud()->StatusEngine();
  struct Case {
    uint8_t mode, paused;
    int ms, seen;  // the frame time the status engine last saw afterwards
  } cases[] = {{1, 0, 250, 250}, {2, 0, 40, 250}, {9, 0, 30, 30}, {9, 1, 70, 30}, {1, 1, 20, 30}, {1, 0, 16, 16}};
  for (const Case& c : cases) {
    DeskTop->interfaceMode = c.mode;
    DeskTop->paused = c.paused;
    DeskTop->TickAll(c.ms);
    EXPECT_EQ(status.LastDt(), c.seen) << int(c.mode) << " " << int(c.paused) << " " << c.ms;
  }
  DeskTop->paused = 0;
  DeskTop->interfaceMode = 1;
  // The mouse pushes the pointer back only in game mode.
  TMovingNode* pointer = Pointer();
  TGameObject* evil = ShipAt("evil", ViewAtPixel(612, 384, 1000));
  Add("ENEMY", evil);
  Step();
  pointer->SetTarget(Marker("evil") ? dynamic_cast<TEnemyShipHelper*>(Marker("evil")) : nullptr);
  DeskTop->interfaceMode = 2;
  DeskTop->MouseMoveEvent(1, 1);
  EXPECT_TRUE(pointer->IsPulled());
  DeskTop->interfaceMode = 1;
  DeskTop->MouseMoveEvent(1, 1);
  EXPECT_FALSE(pointer->IsPulled());
  ExpectNoBoxes();
}

TEST_F(HudTest, ClicksPassTheMarkerLayerToWhatLiesBelow) {
  // A button made before the display, where no marker stands: the layers above it, made
  // later and so asked first, have no size of their own.
  auto* below = dynamic_cast<TMegaButton*>(DeskTop->CreateChild("TMegaButton", "", true));
  ASSERT_NE(below, nullptr);
  below->SetName("Below");
  below->SetLeft(400), below->SetTop(300), below->SetWidth(200), below->SetHeight(100);
  TGameObject* evil = ShipAt("evil", ViewAtPixel(100, 100, 1000));
  Add("ENEMY", evil);
  Step();
  // The walk asks each node whether the interface cursor is over it.
  ICursor().SetX(450);
  ICursor().SetY(350);
  TSensNode* hit = DeskTop->DispatchMouseButton(450, 350, 0, 0);
  EXPECT_EQ(hit, below) << (hit ? hit->Name() : std::string("none"));
  DeskTop->DispatchMouseButton(450, 350, 1, 0);
  ExpectNoBoxes();
}

// ---------------------------------------------------------------- pixels

struct ScreenSize {
  UINT w, h;
};

// The same screen painted through the graphics layer into a target of the back buffer's
// size; the virtual screen is scaled onto it.
class HudPixels : public HudTest, public ::testing::WithParamInterface<ScreenSize> {
 protected:
  bool WithPictures() const override { return true; }
  void SetUp() override {
    HudTest::SetUp();
    if (HasFatalFailure()) return;
    w_ = GetParam().w, h_ = GetParam().h;
    ScreenScaleX = float(w_) / 1024.0f;
    ScreenScaleY = float(h_) / 768.0f;
    camera_.SetViewportSize(w_, h_);
    const D3DVIEWPORT9 record{0, 0, w_, h_, 0.0f, 1.0f};
    TEngine->Viewports().SetViewportRecord(TEngine->MainViewport(), record);
    Aim();
    ASSERT_TRUE(screen_.Begin(w_, h_));
    // The markers are read against black: the ship's gauges beside the sight stay out.
    LuaMachine->RunCommand("engine_Desktop('update', 'GaugePanel', 'VISIBLE', 0)");
  }
  void TearDown() override {
    screen_.End();
    HudTest::TearDown();
  }
  // The scene frame (which places the ships on screen) and the tick, then the interface
  // alone on black, read back.
  void Paint(int ms = 16) {
    Step(ms);
    screen_.Paint(pixels_);
  }
  // The pixels near a colour (each channel within 40) in a virtual-screen rectangle: their
  // box in virtual units and their mean place.
  struct Spot {
    int count = 0;
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f, mx = 0, my = 0;
    float CentreX() const { return (x0 + x1) / 2; }
    float CentreY() const { return (y0 + y1) / 2; }
  };
  // With `lit` any pixel that is not black counts (a fading picture is darker).
  Spot Find(D3DCOLOR colour, int left, int top, int right, int bottom, bool lit = false) const {
    Spot s;
    const float sx = float(w_) / 1024.0f, sy = float(h_) / 768.0f;
    for (int y = std::max(0, int(float(top) * sy)); y < std::min(int(h_), int(float(bottom) * sy)); ++y)
      for (int x = std::max(0, int(float(left) * sx)); x < std::min(int(w_), int(float(right) * sx)); ++x) {
        const D3DCOLOR p = pixels_[size_t(y) * w_ + size_t(x)];
        bool near = true;
        for (int k : {16, 8, 0}) near &= std::abs(int((p >> k) & 0xFF) - int((colour >> k) & 0xFF)) <= 40;
        if (lit) near = (p & 0xFFFFFF) != 0;
        if (!near) continue;
        const float vx = float(x) / sx, vy = float(y) / sy;
        ++s.count;
        s.x0 = std::min(s.x0, vx), s.y0 = std::min(s.y0, vy), s.x1 = std::max(s.x1, vx), s.y1 = std::max(s.y1, vy);
        s.mx += vx, s.my += vy;
      }
    if (s.count) s.mx /= float(s.count), s.my /= float(s.count);
    return s;
  }

  UINT w_ = 1024, h_ = 768;
  TInterfaceTarget screen_;
  std::vector<D3DCOLOR> pixels_;
};

// The demo's enemy colour, tinting the white pictures.
constexpr D3DCOLOR kEnemy = 0xFF4030;

TEST_P(HudPixels, FramesPointersTheActiveFrameAndTheNameAreDrawnWhereTheyBelong) {
  TGameObject* evil = ShipAt("evil", ViewAtPixel(300, 500, 1000));
  LuaMachine->RunCommand("engine_SetVar('obj.evil.name', 'Raider')");
  Add("ENEMY", evil);
  TAHSelector* m = Marker("evil");
  ASSERT_NE(m, nullptr);
  Paint();
  Paint();
  ASSERT_EQ(m->State(), 0);
  ASSERT_EQ(m->Left(), 300);
  ASSERT_EQ(m->Top(), 500);
  // The frame's brackets: 24 virtual pixels round the ship's place.
  Spot frame = Find(kEnemy, 250, 450, 350, 550);
  ASSERT_GT(frame.count, 20);
  EXPECT_NEAR(frame.CentreX(), 300, 2.5);
  EXPECT_NEAR(frame.CentreY(), 500, 2.5);
  EXPECT_NEAR(frame.x1 - frame.x0, 24, 3);
  EXPECT_NEAR(frame.y1 - frame.y0, 24, 3);
  EXPECT_EQ(Find(kEnemy, 0, 0, 1024, 440).count, 0) << "nothing else is drawn";

  // Off to the right and to the left: the pointer sits on the ellipse, its tip toward the
  // ship (the triangle's mass lies on the side of its base).
  MoveTo(evil, {-2000, 0, 100});
  Paint();
  ASSERT_EQ(m->State(), 1);
  Spot right = Find(kEnemy, 650, 330, 770, 440);
  ASSERT_GT(right.count, 20);
  EXPECT_NEAR(right.CentreX(), 711, 3);
  EXPECT_NEAR(right.CentreY(), 383, 3);
  EXPECT_LT(right.mx, right.CentreX() - 1) << "the tip points right";
  EXPECT_LT(right.y1 - right.y0, right.x1 - right.x0 + 1) << "turned across";
  MoveTo(evil, {2000, 0, 100});
  Paint();
  Spot left = Find(kEnemy, 250, 330, 370, 440);
  ASSERT_GT(left.count, 20);
  EXPECT_NEAR(left.CentreX(), 311, 3);
  EXPECT_GT(left.mx, left.CentreX() + 1) << "the tip points left";
  EXPECT_EQ(Find(kEnemy, 650, 330, 770, 440).count, 0);

  // Selected on screen: the active frame grows from its centre as it fades in, and the
  // ship's name stands above it.
  MoveTo(evil, ViewAtPixel(300, 500, 1000));
  Paint();
  PlayerObj->setFlyTarget(evil);
  m->ActiveFrame()->SetPropertyText("ALPHATIME", "400");
  Paint(16);
  ASSERT_EQ(m->State(), TAHSelector::kActiveFrame);
  Paint(100);
  Paint(100);
  // Below the name's line.
  const Spot early = Find(kEnemy, 220, 466, 380, 580, true);
  for (int i = 0; i < 5; ++i) Paint(100);
  const Spot late = Find(kEnemy, 220, 466, 380, 580, true);
  ASSERT_GT(early.count, 0);
  EXPECT_GT(late.x1 - late.x0, early.x1 - early.x0 + 8) << "the frame has grown";
  EXPECT_NEAR(late.x1 - late.x0, 64, 4);
  EXPECT_NEAR(late.CentreY(), 500, 3);
  EXPECT_NEAR(late.CentreX(), 300, 3);
  EXPECT_NEAR(early.CentreX(), 300, 3);
  const Spot name = Find(kEnemy, 260, 440, 340, 467);
  EXPECT_GT(name.count, 5) << "the name label above the frame";
  ExpectNoBoxes();
}

INSTANTIATE_TEST_SUITE_P(Screens, HudPixels, ::testing::Values(ScreenSize{1024, 768}, ScreenSize{1280, 960}),
                         [](const auto& info) { return std::to_string(info.param.w) + "x" + std::to_string(info.param.h); });

}  // namespace
