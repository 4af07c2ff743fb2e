/*
 * Steps the camera through its modes with fixed frame times and compares eye position, view
 * direction, flags and callback counts with worked-out values. Some tests set up a bare
 * CameraClass; others go through TGameCamera, which passes user input and cut scene keys on to the
 * camera it creates. A mode is entered first, its data loaded next, and only then does Update, in
 * milliseconds, move anything, so the order of calls within a test matters. Mouse rotation and
 * zoom speed are shared by the cameras, and random numbers come from one seed, so the fixture
 * resets both before each test. Reported errors collect in sink.boxes, where tests look for an
 * exact text or for none.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "core/CoreHelpers.h"
#include "core/EngineMath.h"
#include "physics/BaseAIUnit.h"
#include "physics/CameraClass.h"
#include "physics/CameraSpline.h"
#include "physics/CameraViewComponents.h"
#include "physics/CutSceneComponent.h"
#include "physics/GameCamera.h"
#include "physics/InertVector.h"
#include "physics/NPCTestSupport.h"
#include "physics/RollComponent.h"
#include "scene/BaseRenderUnit.h"
#include "scene/DustClass.h"
#include "scene/SceneTestSupport.h"

namespace {

using phystest::FlightParams;
using phystest::SphereUnit;

constexpr float kPi = 3.14159265f;

float Dist(const D3DVECTOR& a, const D3DVECTOR& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}
// False for infinities as well as for not-a-number, so a division by zero shows whichever of the
// two it produces.
bool Finite(const D3DVECTOR& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Counts the calls instead of setting a flag, so that a callback that comes twice fails a test as
// surely as one that never comes.
struct DoneCount : ICameraDone {
  void OnCameraDone() override { ++count; }
  int count = 0;
};

class CameraTest : public scenetest::SceneTest {
 protected:
  // The shared rotation is static and would carry one test's mouse movement into the next. The
  // fixed seed makes the quake and the idle sway repeat from run to run.
  void SetUp() override {
    SceneTest::SetUp();
    SeedMathRandom(777);
    CameraClass::ResetSharedRotation();
    CameraClass::SetPauseSource(nullptr);
  }
  void TearDown() override {
    CameraClass::ResetSharedRotation();
    SceneTest::TearDown();
  }
  // A unit of radius r at p.
  TBaseRenderUnit* Unit(float r, const D3DVECTOR& p, const std::string& name = "unit") {
    // The number of roots is added to the name so that units made one after another in a test have
    // different names.
    TBaseRenderUnit* u = Make(nullptr, name + std::to_string(roots.size()));
    scenetest::PlaceAndDraw(u, p);
    // The camera's distance limits are percentages of this radius: radius 10 with limits 100 and
    // 900 gives distances from 10 to 90.
    u->SetRadius(r);
    return u;
  }
  // A flying ship with its physics unit, facing +x.
  BaseAIUnitClass* Ship(const D3DVECTOR& p, TBaseRenderUnit** unit = nullptr) {
    auto* u = Make<SphereUnit>(nullptr, "ship" + std::to_string(roots.size()));
    BaseAIUnitClass* bpu = phystest::BindPhysics(u, FlightParams(PH_KIND_SMALL));
    bpu->SetPosition(p);
    // The position is set on the physics unit, and the render unit gets it through its matrix.
    // Both calls come before any camera reads the unit, or the camera would see it where it was
    // made.
    bpu->UpdateBRUMatrix();
    u->SmartTransform(nullptr);
    if (unit) *unit = u;
    return bpu;
  }
};

// ---- the frame's precedence and sub-steps ----

TEST_F(CameraTest, TheModeThatMovesTheCameraFollowsAFixedPrecedence) {
  TBaseRenderUnit* eye = nullptr;
  BaseAIUnitClass* ship = Ship({100, 0, 0}, &eye);
  struct Case {
    uint64_t flags;
    const char* mover;
  };
  const Case cases[] = {
      {CAM_FREE_LOOK | CAM_SPLINE | CAM_COCKPIT | CAM_CUTSCENE, "free look"},
      {CAM_SPLINE | CAM_COCKPIT | CAM_CUTSCENE, "spline"},
      {CAM_COCKPIT | CAM_CUTSCENE, "cockpit"},
      {CAM_CUTSCENE, "cut scene"},
  };
  // Each case prepares all four modes alike and differs only in the flags left on, so the place
  // where the eye ends up tells which mode won.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mover);
    CameraClass cam;
    cam.SetCockpitMode(eye, eye, nullptr, 0.5f, 2.0f);
    cam.StartSpline();
    TSplinePoint a, b;
    // The spline climbs from y = 500 to 600 in one second, so after the 20 ms frame the eye is at
    // about y = 502, a height no other mode here reaches.
    a.position = {0, 500, 0};
    b.position = {0, 600, 0};
    a.time = 1;
    cam.PlaySpline({a, b}, nullptr);
    cam.ResumeSpline();
    DoneCount done;
    TCutSceneParams shot;
    shot.flags = CUT_MOVE_WITH;
    // The shot's offset is the same at its start and end, 300 along z, so the height does not
    // depend on how far the animation has run.
    shot.nearFrom = shot.nearTo = {0, 0, 1};
    shot.nearFromDist = shot.nearToDist = 300;
    shot.animationTime = 1;
    cam.StartCutScene(&done, {eye}, shot);
    cam.SetFreeLookMode();
    cam.SetFreeLookVelocity({0, 0, 1000});
    // Only the flags are cleared. The cockpit, spline and cut scene keep what was loaded into
    // them, so each can run as soon as its flag is back.
    cam.ClearFlag(CAM_FREE_LOOK | CAM_SPLINE | CAM_COCKPIT | CAM_CUTSCENE);
    cam.SetFlag(c.flags);
    // Set last, since entering the modes may move the eye. Free look at 1000 a second for 20 ms
    // takes z from -5000 to -4980, inside the range tested below; an eye that nothing moved stays
    // at -5000 and counts as "none".
    cam.SetPos({0, 0, -5000});
    cam.Update(20);
    D3DVECTOR p;
    cam.GetPos(p);
    // Each mode puts the eye somewhere of its own.
    const std::string mover = p.y >= 500                     ? "spline"
                              : std::fabs(p.z - 300) < 1     ? "cut scene"
                              : Dist(p, {100, 0, 0}) < 5     ? "cockpit"
                              : p.z > -4999 && p.z < -4900 ? "free look"
                                                             : "none";
    EXPECT_EQ(mover, c.mover);
  }
  (void)ship;
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(CameraTest, LongFramesAreSteppedInThirtyMillisecondParts) {
  TBaseRenderUnit* unit = nullptr;
  Ship({0, 0, 0}, &unit);
  CameraClass cam;
  cam.SetCockpitMode(unit, unit, nullptr, 0.5f, 2.0f);
  struct Case {
    float ms;
    std::vector<float> steps;
  };
  // 75 ms splits into 30, 30 and a rest of 15. Exactly 30 ms must give one step, with no empty
  // step after it.
  const Case cases[] = {{75, {0.03f, 0.03f, 0.015f}}, {20, {0.02f}}, {30, {0.03f}}};
  for (const Case& c : cases) {
    // One camera serves all the cases, so the recorded steps must start afresh on each Update: the
    // count goes from 3 down to 1.
    cam.Update(c.ms);
    ASSERT_EQ(cam.lastSubSteps.count, int(c.steps.size())) << c.ms;
    for (size_t i = 0; i < c.steps.size(); ++i) EXPECT_NEAR(cam.lastSubSteps.steps[i], c.steps[i], 1e-6f) << c.ms;
  }
}

// ---- mouse, zoom and angles ----

TEST_F(CameraTest, MouseRotationKeepsPitchAndYawInTheirBounds) {
  TBaseRenderUnit* u = Unit(10, {0, 0, 0});
  for (bool orbit : {false, true}) {
    SCOPED_TRACE(orbit);
    CameraClass cam;
    if (orbit)
      cam.StartOrbit(u, 60, 100, 900);
    else
      cam.SetObject(u);
    // Without the idle sway, which nudges the angles by up to 0.00005 after the clamp.
    cam.ClearFlag(CAM_IDLE_SWAY);
    cam.MouseButtons(false, true);
    for (int i = 0; i < 200; ++i) {
      // The sideways moves do not cancel: each pair adds 500, so the yaw keeps drifting one way
      // and has to wrap. The vertical push goes one way for 100 frames and then back, driving the
      // pitch against both ends.
      cam.MouseMove(i % 2 ? 900 : -400, i < 100 ? 700 : -700, 20);
      cam.Update(16);
      if (orbit) {
        // In orbit the pitch stays put whatever the mouse does. In the free view it may move, but
        // only between 0.01 and 3.14, just short of straight up and straight down.
        EXPECT_NEAR(cam.GetPitch(), DegToRad(65), 1e-5f);
      } else {
        EXPECT_GE(cam.GetPitch(), 0.01f);
        EXPECT_LE(cam.GetPitch(), 3.14f);
      }
      // The small margin allows for float rounding where the yaw wraps from one end to the other.
      EXPECT_GE(cam.GetYaw(), -kPi - 1e-4f);
      EXPECT_LE(cam.GetYaw(), kPi + 1e-4f);
    }
  }
}

TEST_F(CameraTest, AWheelNotchGivesAZoomVelocityThatTheNextStepLimits) {
  TGameCamera game;
  game.CreateCamera();
  game.EnableUserControl(1, 0);
  TBaseRenderUnit* u = Unit(10, {0, 0, 0});
  game.OnObject(u);
  // One notch of 120 makes 1000, and the positive input becomes a negative velocity, which is
  // inward. Radius 10 gives limits of 10 and 90, so the zoom range is 80.
  game.Zoom(120 / 120 * 1000);
  CameraClass* cam = game.GetCamera();
  EXPECT_FLOAT_EQ(cam->GetZoomVelocity(), -800.0f);
  game.MouseButtons(false, true);  // the orbit step runs while rotating
  // A single millisecond keeps the slowing small beside the limit: -800 is cut to -112, then loses
  // 80 x 3 x 0.001 = 0.24 and ends at -111.76.
  cam->Update(1);
  // Limited to the range x 1.4 (112), then slowed by the range x 3 per second.
  EXPECT_NEAR(cam->GetZoomVelocity(), -112.0f + 80 * 3 * 0.001f, 1e-3f);
}

TEST_F(CameraTest, TheMouseAddsNoInwardZoomBelowOnePointThreeTimesTheMinimum) {
  TBaseRenderUnit* u = Unit(10, {0, 0, 0});
  CameraClass cam;
  cam.SetObject(u);
  // The limits are percentages of the radius, so the minimum distance is 10 and the inward zoom is
  // blocked below 13. The two distances tried, 12 and 50, lie on either side of that.
  cam.SetDistanceLimits(100, 900);
  cam.MouseButtons(false, true);
  cam.MouseButtons(true, true);  // both held: zooming
  cam.SetDistance(12);  // below 1.3 x 10
  cam.MouseMove(0, -500, 20);
  // The zoom velocity is static and starts at zero from SetUp, so zero here means that this mouse
  // move added nothing.
  EXPECT_EQ(CameraClass::MouseZoomVelocity(), 0.0f);
  cam.SetDistance(50);
  cam.MouseMove(0, -500, 20);
  EXPECT_LT(CameraClass::MouseZoomVelocity(), 0.0f) << "farther out the wheel zooms in";
}

TEST_F(CameraTest, NothingBecomesNotANumberAfterStopOrbitOrAFrameOfNoTime) {
  TBaseRenderUnit* u = Unit(10, {0, 0, 0});
  CameraClass cam;
  cam.StartOrbit(u, 60, 100, 900);
  // Equal limits make the maximum less the minimum zero, so anything divided by the zoom range
  // would turn infinite or not-a-number. The mouse move and the Zoom call below feed that path.
  cam.StopOrbit();  // both limits 550 %: an empty zoom range
  cam.MouseButtons(true, true);
  cam.MouseMove(0, 300, 20);
  cam.Zoom(1000);
  D3DVECTOR p, v;
  // A velocity is distance over time, and with no movement and no time that would be 0 / 0. It is
  // read before the next frame can replace it.
  cam.Update(0);  // the start-up frame takes no time
  cam.GetVelocity(v);
  EXPECT_TRUE(Finite(v));
  cam.Update(16);
  cam.GetPos(p);
  cam.GetVelocity(v);
  EXPECT_TRUE(std::isfinite(cam.GetDistance()));
  EXPECT_TRUE(Finite(p));
  EXPECT_TRUE(Finite(v));
  // The message is evaluated only when the check fails, which means boxes has an entry; on success
  // boxes[0] is not touched. The other tests that print it rely on the same.
  EXPECT_TRUE(sink.boxes.empty()) << sink.boxes[0].text;
}

TEST_F(CameraTest, OnObjectFramesTheUnitFromFortyFiveDegrees) {
  TGameCamera game;
  game.CreateCamera();
  TBaseRenderUnit* u = Unit(20, {30, 40, 50});
  // The limits come out as 1 and 9 times the radius, and the starting distance as 5.5 times: 5.5 x
  // 20 = 110.
  game.OnObject(u);
  CameraClass* cam = game.GetCamera();
  EXPECT_FLOAT_EQ(cam->GetMinDist(), 20.0f);
  EXPECT_FLOAT_EQ(cam->GetMaxDist(), 180.0f);
  D3DVECTOR eye;
  cam->GetPos(eye);
  EXPECT_NEAR(Dist(eye, {30, 40, 50}), 110.0f, 1e-3f);
  // 45 degrees (as 45 / 57.3 radians) from +z.
  EXPECT_NEAR(std::acos((eye.z - 50) / 110.0f), 45 / 57.3f, 1e-4f);
  D3DVECTOR dir;
  cam->GetDir(dir);
  // The direction is not of unit length here. It is the whole way from the eye to the unit, so
  // adding it to the eye must land on the unit's centre.
  EXPECT_NEAR(Dist({eye.x + dir.x, eye.y + dir.y, eye.z + dir.z}, {30, 40, 50}), 0.0f, 1e-3f);
}

// ---- quake ----

TEST_F(CameraTest, AQuakeFadesOverItsTimeAndShakesHalfAsMuchInTheCockpit) {
  TBaseRenderUnit* unit = nullptr;
  Ship({0, 0, 0}, &unit);
  CameraClass open, cockpit;
  for (CameraClass* cam : {&open, &cockpit}) {
    cam->SetObject(unit);
    SeedMathRandom(99);
    cam->StartQuake(true, 1.0f, 4.0f, 6.0f);
  }
  cockpit.SetCockpitMode(unit, unit, nullptr, 0.5f, 2.0f);
  cockpit.SetFlag(CAM_QUAKE);  // the cockpit stops a running quake; this one is laid on again
  // The fade is linear: after 0.5 s of a 1 s quake, the amplitude of 4 is down to 4 x 0.5 = 2.
  open.Update(500);
  EXPECT_NEAR(open.GetQuakeAmplitude(), 2.0f, 1e-4f) << "half way: half the amplitude";
  // Both quakes are started again from the same seed, so they draw the same random numbers, and
  // both then run for the same 100 ms. That leaves the cockpit's damping as the only difference
  // between the two offsets.
  SeedMathRandom(99);
  cockpit.StartQuake(true, 1.0f, 4.0f, 6.0f);
  SeedMathRandom(99);
  open.StartQuake(true, 1.0f, 4.0f, 6.0f);
  open.Update(100);
  cockpit.Update(100);
  const float a = std::sqrt(open.LastQuakeOffset().x * open.LastQuakeOffset().x +
                            open.LastQuakeOffset().y * open.LastQuakeOffset().y +
                            open.LastQuakeOffset().z * open.LastQuakeOffset().z);
  const float b = std::sqrt(cockpit.LastQuakeOffset().x * cockpit.LastQuakeOffset().x +
                            cockpit.LastQuakeOffset().y * cockpit.LastQuakeOffset().y +
                            cockpit.LastQuakeOffset().z * cockpit.LastQuakeOffset().z);
  // Stops the test before the division below if the open view did not shake at all.
  ASSERT_GT(a, 0.0f);
  EXPECT_NEAR(b / a, 0.5f, 1e-3f);
  // With the 100 ms already run this makes 1100 ms, past the quake's one second, so its flag must
  // have been dropped.
  open.Update(1000);
  EXPECT_FALSE(open.HasFlag(CAM_QUAKE)) << "over at its time";
}

TEST_F(CameraTest, AQuakeOfNoTimeIsReported) {
  CameraClass cam;
  cam.StartQuake(false, 0, 1, 1);
  // ASSERT rather than EXPECT, because the next line reads boxes[0] and must not run on an empty
  // list.
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text, "CameraClass.StartQuake: _fTime = 0");
  EXPECT_FALSE(cam.HasFlag(CAM_QUAKE));
}

// ---- cockpit and chase ----

TEST_F(CameraTest, CockpitLookAnglesAreClampedAndApproachWithoutOvershoot) {
  TBaseRenderUnit* unit = nullptr;
  Ship({0, 0, 0}, &unit);
  CameraClass cam;
  cam.SetCockpitMode(unit, unit, nullptr, 0.5f, 2.0f);
  TCockpitComponent* c = cam.Cockpit();
  // The bounds are uneven, 30 degrees up and 5 down, and each call asks for more than its bound.
  // Only the target jumps; the look angle itself moves in Step.
  cam.CockpitLookUp(2.0f);
  EXPECT_NEAR(c->TargetPitch(), DegToRad(30), 1e-6f);
  cam.CockpitLookDown(0.5f);
  EXPECT_NEAR(c->TargetPitch(), DegToRad(-5), 1e-6f);
  cam.CockpitLookUp(1.0f);
  float before = 0;
  for (int i = 0; i < 60; ++i) {
    c->Step(0.03f);
    const float left = DegToRad(30) - c->LookPitch();
    // Each 30 ms step covers 12 % of what is left: from 0 the first reaches 3.6 degrees, leaving
    // 26.4, and the second leaves about 23.2. The rest shrinks but never changes sign.
    EXPECT_NEAR(left, (DegToRad(30) - before) * 0.88f, 1e-5f) << "12 % of the rest per 30 ms";
    EXPECT_GE(left, 0.0f) << "no overshoot";
    before = c->LookPitch();
  }
  // 12 % per 30 ms is a rate of 4 a second, so an uncapped 10 s step would go 40 times the
  // remaining way and shoot far past the target.
  c->Step(10.0f);  // a step longer than the look speed allows ends at the target
  EXPECT_NEAR(c->LookPitch(), DegToRad(30), 1e-6f);
}

TEST_F(CameraTest, AShipAtItsSetSpeedLetsTheCockpitsForwardOffsetDecay) {
  TBaseRenderUnit* unit = nullptr;
  BaseAIUnitClass* ship = Ship({0, 0, 0}, &unit);
  CameraClass cam;
  cam.SetCockpitMode(unit, unit, nullptr, 0.5f, 2.0f);
  TShipPhysicParams p;
  ship->GetPhysicParams(p);
  // The ship is never ticked here, only the camera is, so the ship keeps the velocity given to it
  // while the cockpit's ratio follows.
  ship->SetVelocity({p.MaxVelocity * 2, 0, 0});  // faster than set: the eye moves forward
  for (int i = 0; i < 30; ++i) cam.Update(30);
  const float raised = cam.Cockpit()->SmoothedRatio();
  EXPECT_GT(raised, 0.5f);
  ship->SetVelocity({p.Velocity, 0, 0});
  // 100 frames of 30 ms make 3 s, in which the ratio must fall below a hundredth of its raised
  // value without dipping under zero.
  for (int i = 0; i < 100; ++i) cam.Update(30);
  EXPECT_LT(cam.Cockpit()->SmoothedRatio(), raised * 0.01f);
  EXPECT_GE(cam.Cockpit()->SmoothedRatio(), 0.0f);
}

TEST_F(CameraTest, AShipWithoutTopSpeedOrTurnRateGivesTheCockpitNoOffsetForThem) {
  TBaseRenderUnit* unit = nullptr;
  BaseAIUnitClass* ship = Ship({0, 0, 0}, &unit);
  TShipPhysicParams p = FlightParams(PH_KIND_SMALL);
  // These values are what a speed or a turn would be divided by. The ship is given a real velocity
  // and rotation below, so an unguarded division would give infinity and not a quiet zero.
  p.MaxVelocity = p.Velocity = p.MaxRotateVelocity = 0;
  ship->SetPhysicParams(p);
  ship->GetRotationVector()->SetValue({0, 0, 1});
  ship->SetVelocity({50, 0, 0});
  CameraClass cam;
  cam.SetCockpitMode(unit, unit, nullptr, 0.5f, 2.0f);
  cam.Update(30);
  D3DVECTOR eye;
  cam.GetPos(eye);
  EXPECT_TRUE(Finite(eye));
  // With both offsets left out, the eye sits exactly at the unit's position.
  EXPECT_NEAR(Dist(eye, unit->GetPosition()), 0.0f, 1e-4f);
}

TEST_F(CameraTest, StoppingEitherShipViewGivesTheShipItsFullRollBack) {
  TBaseRenderUnit* unit = nullptr;
  BaseAIUnitClass* ship = Ship({0, 0, 0}, &unit);
  unit->AddHelper("cam_from2", {-150, 0, 40});
  CameraClass cam;
  cam.SetCockpitMode(unit, unit, nullptr, 0.5f, 2.0f);
  // Entering the cockpit view takes the full roll away from the ship, and leaving it must hand the
  // roll back.
  EXPECT_FALSE(ship->GetRollComponent()->FullRoll());
  cam.ResetCockpitMode();
  EXPECT_TRUE(ship->GetRollComponent()->FullRoll());
  // Switched off by hand, so that the check after StopAlign can pass only if the stop itself turns
  // the roll on.
  ship->SetFullRoll(false);
  cam.SetObject(unit);
  cam.StartAlignToObjOri();
  EXPECT_TRUE(cam.Align()->Active());
  ship->SetFullRoll(false);
  cam.StopAlign();
  EXPECT_TRUE(ship->GetRollComponent()->FullRoll()) << "on at every stop, even when it was off";
}

TEST_F(CameraTest, TheChaseViewRidesBehindAndAboveTheShip) {
  TBaseRenderUnit* unit = nullptr;
  Ship({1000, 0, 0}, &unit);
  // The chase view takes its eye point from this helper, given in the ship's own axes: 150 behind
  // and 40 above.
  unit->AddHelper("cam_from2", {-150, 0, 40});
  CameraClass cam;
  cam.SetObject(unit);
  cam.StartAlignToObjOri();
  cam.Update(30);
  D3DVECTOR p, d;
  cam.GetPos(p);
  cam.GetDir(d);
  // The eye rides one unit ahead of the helper, -150 becoming -149, so for a ship at x = 1000 it
  // is at x = 851 and z = 40. The direction is the ship's forward axis at length 100.
  EXPECT_NEAR(Dist(p, {1000 - 149, 0, 40}), 0.0f, 1e-2f);
  EXPECT_NEAR(Dist(d, {100, 0, 0}), 0.0f, 1e-3f);
  // Nothing watched: the align mode stays set with nothing to do.
  CameraClass idle;
  idle.StartAlignToObjOri();
  EXPECT_TRUE(idle.HasFlag(CAM_ALIGN));
  EXPECT_FALSE(idle.Align()->Active());
}

TEST_F(CameraTest, AShipFreedInTheCockpitViewStopsIt) {
  TBaseRenderUnit* unit = nullptr;
  Ship({0, 0, 0}, &unit);
  CameraClass cam;
  cam.SetObject(unit);
  cam.SetCockpitMode(unit, unit, nullptr, 0.5f, 2.0f);
  cam.Update(30);
  // The unit is taken out of roots before it is freed, so that the fixture is not left holding a
  // pointer to it.
  roots.erase(std::find(roots.begin(), roots.end(), unit));
  // The qualified name calls TBaseRenderUnit's own DiscardBRU and bypasses any override in the
  // ship's class.
  unit->TBaseRenderUnit::DiscardBRU();
  unit->Free();
  // Freeing the unit alone must end the cockpit mode: no camera call stands between the free and
  // these checks.
  EXPECT_FALSE(cam.HasFlag(CAM_COCKPIT));
  EXPECT_FALSE(cam.Cockpit()->Active());
  EXPECT_TRUE(cam.ObjsBRUList().empty()) << "the watched unit is dropped";
  cam.Update(30);  // reads nothing of the freed ship
  cam.Update(30);
}

// ---- spline ----

TEST_F(CameraTest, SplineSegmentsMoveAsTheirPointsAsk) {
  // Builds a point from a position, the time of the segment that starts there, and whether a curve
  // is wanted. Everything else keeps its default.
  auto point = [](D3DVECTOR p, float time, bool curve = false) {
    TSplinePoint s;
    s.position = p;
    s.time = time;
    s.useSpline = curve;
    return s;
  };
  CameraClass cam;
  cam.StartSpline();
  DoneCount done;
  // Two points with the curve asked for still move on a straight line.
  cam.PlaySpline({point({0, 0, 0}, 1, true), point({100, 0, 0}, 1, true)}, &done);
  EXPECT_TRUE(cam.Spline()->Segments()[0].kind & SPL_LINE);
  cam.ResumeSpline();
  // A quarter of the one-second segment, reached over several sub-steps, puts the eye at a quarter
  // of the 100 units.
  cam.Update(250);
  D3DVECTOR p;
  cam.GetPos(p);
  EXPECT_NEAR(Dist(p, {25, 0, 0}), 0.0f, 1e-3f);
  // A point of no time jumps to the next at once, and one long step crosses segments,
  // each with its share of the time; the callback comes once at the end.
  cam.PlaySpline({point({0, 0, 0}, 0), point({50, 0, 0}, 0.1f), point({60, 0, 0}, 0.1f), point({80, 0, 0}, 1)},
                 &done);
  // Still zero: the first spline was replaced before it ended, and loading a new one calls
  // nothing.
  EXPECT_EQ(done.count, 0);
  EXPECT_TRUE(cam.Spline()->Segments()[0].kind & SPL_JUMP);
  cam.ResumeSpline();
  // The jump to x = 50 takes no time, the way to 60 takes 0.1 s, and the remaining 0.05 s is half
  // of the segment from 60 to 80. Hence index 2 and x = 70.
  cam.Update(150);
  cam.GetPos(p);
  EXPECT_EQ(cam.Spline()->Index(), 2u);
  EXPECT_NEAR(Dist(p, {70, 0, 0}), 0.0f, 1e-3f);
  cam.Update(100);
  cam.Update(100);
  // The last point's own time of 1 s is not waited for: the callback has come by 350 ms, and the
  // second of the two updates does not repeat it.
  EXPECT_EQ(done.count, 1);
  cam.GetPos(p);
  EXPECT_NEAR(Dist(p, {80, 0, 0}), 0.0f, 1e-3f);
}

TEST_F(CameraTest, ASplineTimedBySpeedTakesItsLengthOverTheSpeed) {
  TSplinePoint a, b, c;
  a.position = {0, 0, 0};
  b.position = {250, 0, 0};
  c.position = {250, 250, 0};
  // Only the points that start a segment need a speed; the last one just marks the end.
  for (TSplinePoint* p : {&a, &b}) {
    p->useVelocity = true;
    p->speed = 100;
  }
  CameraClass cam;
  cam.StartSpline();
  cam.PlaySpline({a, b, c}, nullptr);
  // 250 units at 100 a second take 2.5 s.
  EXPECT_NEAR(cam.Spline()->Segments()[0].time, 2.5f, 1e-5f);
  // The curve through three points is longer than its chord, and takes longer.
  a.useSpline = b.useSpline = true;
  cam.PlaySpline({a, b, c}, nullptr);
  EXPECT_TRUE(cam.Spline()->Segments()[0].kind & SPL_HERMITE);
  EXPECT_GT(cam.Spline()->Segments()[0].time, 2.5f);
  // One point: a zero tangent, no move.
  cam.PlaySpline({a}, nullptr);
  EXPECT_FLOAT_EQ(cam.Spline()->Segments()[0].tangent.x, 0.0f);
}

TEST_F(CameraTest, ASplineLookAtUnitThatGoesAwayTurnsTheViewInstead) {
  TBaseRenderUnit* target = Unit(5, {0, 100, 0});
  TSplinePoint a, b;
  a.position = {0, 0, 0};
  b.position = {100, 0, 0};
  a.time = 1;
  a.lookAt = target;
  CameraClass cam;
  cam.StartSpline();
  cam.PlaySpline({a, b}, nullptr);
  cam.ResumeSpline();
  // A tenth of the segment puts the eye at x = 10, so the view toward the unit at y = 100 has a
  // large y part, well over 50.
  cam.Update(100);
  D3DVECTOR d;
  cam.GetDir(d);
  EXPECT_GT(d.y, 50.0f) << "looking at the unit";
  roots.erase(std::find(roots.begin(), roots.end(), target));
  target->TBaseRenderUnit::DiscardBRU();
  target->Free();
  // The segment keeps a pointer to its look-at unit, so freeing the unit must change the segment's
  // kind at once, before another frame could follow that pointer.
  EXPECT_TRUE(cam.Spline()->Segments()[0].kind & SPL_TURN);
  cam.Update(100);
  cam.GetDir(d);
  EXPECT_NEAR(Dist(d, {1, 0, 0}), 0.0f, 1e-4f);
}

// ---- cut scenes ----

struct Keys : ICutSceneKeys {
  // The count check comes first because operator[] would add an entry for a missing key. A missing
  // text reads as empty and a missing number as 0, so a test that leaves out animation_time gets a
  // shot of no time.
  std::string Text(const char* key) override { return text.count(key) ? text[key] : ""; }
  float Number(const char* key) override { return number.count(key) ? number[key] : 0.0f; }
  D3DVECTOR Vector(const char* key) override { return vector.count(key) ? vector[key] : D3DVECTOR{0, 0, 0}; }
  void List(const char* key, std::vector<std::string>& out) override {
    out = std::string(key) == "near_objs" ? near : std::vector<std::string>{};
  }
  // A name not in the map gives null, which is how a shot comes to lack its aim object.
  TBaseRenderUnit* Unit(const std::string& n) override { return units.count(n) ? units[n] : nullptr; }
  std::string Name() override { return "shot1"; }

  std::map<std::string, std::string> text;
  std::map<std::string, float> number;
  std::map<std::string, D3DVECTOR> vector;
  std::vector<std::string> near;
  std::map<std::string, TBaseRenderUnit*> units;
};

class CutSceneTest : public CameraTest {
 protected:
  void SetUp() override {
    CameraTest::SetUp();
    game.CreateCamera();
    // The two units stand 100 apart along x, so the view from "a" to "b" runs along +x and the
    // expected positions can be worked out by hand.
    keys.units["a"] = Unit(10, {0, 0, 0});
    keys.units["b"] = Unit(10, {100, 0, 0});
    keys.near = {"a"};
    keys.text["far_obj"] = "b";
    keys.vector["near_from"] = {0, 1, 0};
    keys.vector["near_to"] = {0, 0, 1};
    keys.vector["ori"] = {1, 0, 0};
    // The near offset goes from 10 along y to 20 along z, so the start and end of a shot cannot be
    // mistaken for each other.
    keys.number["near_from_dist"] = 10;
    keys.number["near_to_dist"] = 20;
    keys.number["far_from"] = 5;
    keys.number["far_to"] = 5;
  }
  TGameCamera game;
  Keys keys;
  DoneCount done;
};

TEST_F(CutSceneTest, AShotOfNoTimeEndsAtItsEndOffsetsAndIsDoneOnce) {
  keys.text["cinematic_type"] = "far_near_lock";
  game.StartCutScene(keys, &done);
  CameraClass* cam = game.GetCamera();
  EXPECT_TRUE(cam->HasFlag(CAM_CUTSCENE));
  cam->Update(20);
  D3DVECTOR p;
  cam->GetPos(p);
  // Looking from the first unit along +x at the second: the end offset is 20 up.
  EXPECT_NEAR(Dist(p, {0, 0, 20}), 0.0f, 1e-3f) << p.x << " " << p.y << " " << p.z;
  // Two more frames after the end, to show that the callback is not repeated and the eye does not
  // drift.
  cam->Update(20);
  cam->Update(20);
  EXPECT_EQ(done.count, 1);
  cam->GetPos(p);
  EXPECT_NEAR(Dist(p, {0, 0, 20}), 0.0f, 1e-3f) << "the last shot is held";
  EXPECT_TRUE(sink.boxes.empty()) << sink.boxes[0].text;
}

TEST_F(CutSceneTest, EveryTypeRunsWithOneUnitAndWithTwo) {
  for (const char* type : {"far_near_lock", "middle_look", "move_to_obj", "move_with_obj"})
    for (const std::vector<std::string>& near : {std::vector<std::string>{"a"}, std::vector<std::string>{"a", "b"}}) {
      SCOPED_TRACE(std::string(type) + " with " + std::to_string(near.size()));
      keys.text["cinematic_type"] = type;
      keys.near = near;
      keys.number["animation_time"] = 1;
      keys.number["screen_percent"] = 25;
      // A counter of its own for each shot, so that a missed callback in one cannot be made up by
      // an extra one in another. It outlives the shot: 40 frames of 30 ms make 1.2 s, longer than
      // the 1 s animation.
      DoneCount once;
      game.StartCutScene(keys, &once);
      CameraClass* cam = game.GetCamera();
      for (int i = 0; i < 40; ++i) cam->Update(30);
      D3DVECTOR p, d;
      cam->GetPos(p);
      cam->GetDir(d);
      EXPECT_TRUE(Finite(p) && Finite(d));
      EXPECT_EQ(once.count, 1);
      EXPECT_TRUE(sink.boxes.empty()) << sink.boxes[0].text;
    }
}

TEST_F(CutSceneTest, TheScreenShareIsTheAbsolutePercentBelowOneHalf) {
  keys.text["cinematic_type"] = "middle_look";
  keys.near = {"a", "b"};
  // The sign is dropped and the share is capped at 0.49, so 50 % is cut as well. At one half the
  // framing angle, which shrinks with 1 - 2 x share, would be zero and the camera infinitely far
  // away.
  const std::pair<float, float> cases[] = {{60, 0.49f}, {-30, 0.3f}, {50, 0.49f}, {25, 0.25f}};
  for (const auto& [percent, share] : cases) {
    keys.number["screen_percent"] = percent;
    game.StartCutScene(keys, &done);
    EXPECT_FLOAT_EQ(game.GetCamera()->CutScene()->ScreenShare(), share) << percent;
  }
}

TEST_F(CutSceneTest, AShotThatNeedsAnAimObjectWithoutOneOrOfAnUnknownTypeIsReported) {
  keys.text["cinematic_type"] = "spin";
  game.StartCutScene(keys, &done);
  EXPECT_TRUE(game.GetCamera()->HasFlag(CAM_CUTSCENE)) << "the mode is entered first";
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text, "TGameCamera.StartCutScene : unknown cinematic_type = spin");
  for (const char* type : {"far_near_lock", "middle_look"}) {
    // Emptied for each type, or the count of one would include the reports of the earlier shots.
    sink.boxes.clear();
    keys.text["cinematic_type"] = type;
    keys.text["far_obj"] = "";
    game.StartCutScene(keys, &done);
    ASSERT_EQ(sink.boxes.size(), 1u) << type;
    EXPECT_NE(sink.boxes[0].text.find("shot1"), std::string::npos) << sink.boxes[0].text;
  }
}

TEST_F(CutSceneTest, TheMiddleLookFramesBothUnits) {
  keys.text["cinematic_type"] = "middle_look";
  keys.near = {"a", "b"};
  keys.number["screen_percent"] = 25;
  keys.number["camera_angle"] = 0;
  keys.number["animation_time"] = 1;
  game.StartCutScene(keys, &done);
  CameraClass* cam = game.GetCamera();
  // Half the gap is 50 and half the angle 25 degrees, so the eye must be 50 / tan(25) = about
  // 107.2 from the point midway between the units.
  cam->Update(30);
  D3DVECTOR p;
  cam->GetPos(p);
  // Half the distance over tan((1 - 2 x 0.25) x 75 x 2 / 3 degrees), off the middle.
  const float expected = 50 / std::tan(0.5f * DegToRad(50));
  EXPECT_NEAR(Dist(p, {50, 0, 0}), expected, 1e-2f);
}

// ---- the direction smoother ----

TEST_F(CameraTest, TheInertVectorTurnsTowardItsTargetKeepingItsLength) {
  TInertVector v;
  D3DVECTOR cur{3, 0, 0};
  const D3DVECTOR target{0, 1, 0};
  float angle = kPi / 2;
  for (int i = 0; i < 20; ++i) {
    // The same vector is passed as input and as result, so the smoother must finish reading it
    // before writing. The length stays 3 although the target's is 1: only the direction is taken
    // from the target.
    v.CalcValue(cur, target, 0.01f, cur);
    EXPECT_NEAR(std::sqrt(cur.x * cur.x + cur.y * cur.y + cur.z * cur.z), 3.0f, 1e-3f);
    // Rounding can push the ratio just past 1, where acos returns not-a-number, so it is clamped
    // first.
    const float now = std::acos(std::clamp(cur.y / 3.0f, -1.0f, 1.0f));
    EXPECT_LT(now, angle + 1e-6f) << "toward the target";
    angle = now;
  }
  EXPECT_LT(angle, kPi / 2 - 0.05f);
  // A speed cap holds the turn rate.
  TInertVector capped;
  capped.SetSpeedCap(0.1f);
  D3DVECTOR c{1, 0, 0};
  for (int i = 0; i < 10; ++i) capped.CalcValue(c, target, 0.1f, c);
  EXPECT_LE(std::sqrt(capped.Momentum().x * capped.Momentum().x + capped.Momentum().y * capped.Momentum().y +
                      capped.Momentum().z * capped.Momentum().z),
            0.1f + 1e-6f);
}

}  // namespace

namespace {

// The dust streaks from the camera's own flight, and lies still while the camera does.
TEST_F(CameraTest, DustStreaksOnlyOnceTheCameraMovesByItself) {
  auto* dust = Make<DustClass>(nullptr, "dust");
  CameraClass cam;
  // Several still frames, so that the camera's first placement cannot be taken for flight.
  for (int i = 0; i < 3; ++i) {
    cam.Update(16);
    dust->TickWithCamera(16, &cam);
  }
  EXPECT_FLOAT_EQ(dust->StreakLength(), 0.0f) << "a still camera";
  cam.SetFreeLookMode();
  cam.SetFreeLookVelocity({300, 0, 0});
  // The camera is updated before the dust, which draws its streak from that movement: 300 a second
  // for 16 ms is 4.8 units.
  cam.Update(16);
  dust->TickWithCamera(16, &cam);
  EXPECT_GT(dust->StreakLength(), 0.0f) << "the camera flew";
}

}  // namespace
