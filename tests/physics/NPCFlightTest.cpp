/*
 * Flies single computer-controlled ships by fixed time steps and checks what their commands,
 * forces and speed limits do to them. A test binds a physics unit to a sphere-shaped render unit,
 * gives it a command through its NPC component, runs Step in a loop, and then reads back position,
 * speed, state bits and flight parameters. Completion of a command is seen through a DoneCounter,
 * whose count shows both that it fired and that it did not fire twice. Expected values derive
 * mostly from the flight table: top speed 100 and AccelerateTime 2 give a speed change of 50 per
 * second.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/EngineMath.h"
#include "physics/BaseAIUnit.h"
#include "physics/NPCController.h"
#include "physics/NPCPhysicComponent.h"
#include "physics/PhConfig.h"
#include "physics/PhVector.h"
#include "scene/BaseRenderUnit.h"
#include "scene/SceneTestSupport.h"
#include "physics/NPCTestSupport.h"

namespace {

using phystest::DoneCounter;
using phystest::FlightParams;
using phystest::NPC;
using phystest::SphereUnit;

// Fixture that owns the counters given to commands and seeds the random numbers, so a flight that
// draws on them repeats from run to run.
class NPCFlightTest : public scenetest::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    SeedMathRandom(12345);
  }
  void TearDown() override {
    for (DoneCounter* c : counters) c->Free();
    SceneTest::TearDown();
  }
  BaseAIUnitClass* Bind(const TShipPhysicParams& p) {
    return phystest::BindPhysics(Make<SphereUnit>(nullptr, "ship" + std::to_string(roots.size())), p);
  }
  // The fixture keeps the counter until TearDown, so a test can read its count to the end without
  // freeing it.
  DoneCounter* Counter() {
    counters.push_back(new DoneCounter);
    return counters.back();
  }
  // One step as the world runs it: the physics, then the render unit takes the matrix.
  static void Step(BaseAIUnitClass* bpu, float ms = 30) {
    // Time is in milliseconds: at the default 30, a loop of 1000 steps is 30 seconds of flight.
    bpu->Tick(ms);
    bpu->UpdateBRUMatrix();
  }
  static D3DVECTOR Pos(BaseAIUnitClass* bpu) {
    D3DVECTOR p;
    bpu->GetPosition(p);
    return p;
  }
  static float Dist(const D3DVECTOR& a, const D3DVECTOR& b) {
    D3DVECTOR d{a.x - b.x, a.y - b.y, a.z - b.z};
    return VectorLength(d);
  }
  std::vector<DoneCounter*> counters;
};

TEST_F(NPCFlightTest, TheStateNamesAreRegisteredOnceEach) {
  TNPCPhysicComponent* npc = NPC(Bind(FlightParams(PH_KIND_SMALL)));
  ASSERT_EQ(npc->StateNames().size(), 17u);
  EXPECT_EQ(npc->StateNames()[0].second, "DOMOVETOPOINT");
  // Entry 14 carries bit 14, since 1 << 14 is 0x4000.
  EXPECT_EQ(npc->StateNames()[14].first, 0x4000u);
  EXPECT_EQ(npc->StateNames()[14].second, "USEFLUCTUATIONMOVE");
  EXPECT_TRUE(sink.boxes.empty());
  // The bit is what must be unique, not the name: a new name for a taken bit raises one message
  // box and leaves the table at 17 entries.
  npc->RegisterState(PH_STATE_D0STOP, "AGAIN");
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_NE(sink.boxes[0].text.find("BasePhysicUnitClass.RegisterState: "), std::string::npos);
  EXPECT_EQ(sink.boxes[0].text.back(), '4') << "names the bit";
  EXPECT_EQ(npc->StateNames().size(), 17u);
}

TEST_F(NPCFlightTest, AfterburnerOnAndOff) {
  struct Case {
    const char* name;
    float on;       // OnForsage speed
    float off;      // OffForsage end speed; < 0: not called
    bool engaged;   // afterwards
    float limit;    // params Velocity afterwards
    // AccelerateTime afterwards: the table's 2 normally, 3 while the afterburner is engaged.
    float accelerate;
  };
  const Case cases[] = {
      {"not above the limit", 100, -1, false, 100, 2},
      {"above the limit", 300, -1, true, 300, 3},
      {"ramped down to MaxVelocity", 300, 0, false, 100, 2},
      {"ramped down to a speed above MaxVelocity", 300, 200, true, 200, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BaseAIUnitClass* bpu = Bind(FlightParams(PH_KIND_BARGA));
    TNPCPhysicComponent* npc = NPC(bpu);
    npc->OnForsage(c.on);
    if (c.off >= 0) {
      // The ship really flies at 300, so the ramp-down has speed to shed.
      bpu->SetVelocity({300, 0, 0});
      // OffForsage only starts the ramp, so both flags are set right after it. The 200 steps below
      // give it 6 seconds to finish. An end speed of 0 settles at MaxVelocity 100 with the
      // afterburner off, while 200 lies above MaxVelocity, so the afterburner stays engaged at
      // that limit and only the ramp flag clears.
      npc->OffForsage(c.off);
      EXPECT_EQ(npc->ForsageFlags(), PH_FORSAGE_ON | PH_FORSAGE_RAMPDOWN);
      for (int i = 0; i < 200; ++i) Step(bpu);
    }
    TShipPhysicParams p;
    bpu->GetPhysicParams(p);
    EXPECT_EQ(npc->IsForsage(), c.engaged);
    EXPECT_EQ(bpu->IsForsage(), c.engaged);
    EXPECT_FLOAT_EQ(p.Velocity, c.limit);
    EXPECT_FLOAT_EQ(p.AccelerateTime, c.accelerate);
    EXPECT_FALSE(npc->ForsageFlags() & PH_FORSAGE_RAMPDOWN);
  }
}

TEST_F(NPCFlightTest, ASmallShipArrivesOnceABargaNever) {
  for (int32_t kind : {PH_KIND_SMALL, PH_KIND_BARGA}) {
    SCOPED_TRACE(kind);
    BaseAIUnitClass* bpu = Bind(FlightParams(kind));
    TNPCPhysicComponent* npc = NPC(bpu);
    DoneCounter* done = Counter();
    // 500 units from the origin, about 5 seconds at top speed, so the 30 seconds flown below leave
    // ample time to arrive.
    const D3DVECTOR goal{400, 300, 0};
    npc->MoveToPoint(goal, nullptr, done);
    float closest = 1e9f;
    for (int i = 0; i < 1000; ++i) {
      Step(bpu);
      closest = std::min(closest, Dist(Pos(bpu), goal));
      const D3DVECTOR p = Pos(bpu);
      ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    }
    if (kind == PH_KIND_SMALL) {
      // The loop goes on stepping long after the arrival, so a count of 1 also rules out a second
      // firing.
      EXPECT_EQ(done->done, 1);
      EXPECT_LT(closest, 2 * 20.0f) << "arrives within twice its radius";
      EXPECT_EQ(npc->States(), 0u);
    } else {
      // A barga gets near the point but keeps its command, so code waiting for its completion
      // event would wait on.
      EXPECT_EQ(done->done, 0);
      EXPECT_TRUE(npc->HasState(PH_STATE_DOMOVETOPOINT));
      EXPECT_LT(closest, 100.0f) << "it does reach the point";
    }
  }
}

TEST_F(NPCFlightTest, AMissileHomesAndSnapsOntoItsCourse) {
  TShipPhysicParams p = FlightParams(PH_KIND_MISSILE);
  p.StaticRotate90Time = 10;  // slow turning far away
  BaseAIUnitClass* bpu = Bind(p);
  TNPCPhysicComponent* npc = NPC(bpu);
  // The course starts along +x, so the y part of the direction read below comes from turning
  // alone.
  bpu->SetVelocity({100, 0, 0});
  npc->MoveToPoint({1000, 1000, 0}, nullptr, nullptr);
  Step(bpu);
  D3DVECTOR dir;
  bpu->GetVelocity(nullptr, &dir, nullptr);
  EXPECT_GT(dir.y, 0.0f) << "turns toward the point";
  // One step turns by about 0.03 / 10 = 0.003, whereas a full turn to the 45 degree line would
  // give 0.707.
  EXPECT_LT(dir.y, 0.1f) << "by dt / StaticRotate90Time only";
  // Closer than one second of flight: the course is almost the line to the point.
  npc->MoveToPoint({Pos(bpu).x + 5, Pos(bpu).y + 5, 0}, nullptr, nullptr);
  // The point is about 7 units away, far less than the 100 flown in a second. One step must bring
  // the course near 45 degrees, where x and y are equal, which turning by 0.003 a step could not
  // do.
  Step(bpu);
  bpu->GetVelocity(nullptr, &dir, nullptr);
  EXPECT_NEAR(dir.x, dir.y, 0.1f);
}

TEST_F(NPCFlightTest, ForcesAreCappedAndNonFiniteOnesDropped) {
  BaseAIUnitClass* bpu = Bind(FlightParams(PH_KIND_SMALL));
  TNPCPhysicComponent* npc = NPC(bpu);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Non-finite forces are refused on entry, because a single NaN or infinity would spoil the whole
  // sum.
  npc->ForceAdd({nan, 0, 0});
  npc->ForceAdd({inf, 0, 0});
  EXPECT_EQ(npc->ForceCount(), 0);
  // The limit test is "greater than", so one force more than MAX_FORCES_NUM still fits. The next
  // one is reported and dropped.
  for (int i = 0; i < MAX_FORCES_NUM + 1; ++i) npc->ForceAdd({1, 0, 0});
  EXPECT_EQ(npc->ForceCount(), MAX_FORCES_NUM + 1);
  EXPECT_TRUE(sink.boxes.empty());
  npc->ForceAdd({1, 0, 0});
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text, "BasePhysicUnitClass.ForceAdd: ForceNum>MAX_FORCES_NUM");
  EXPECT_EQ(npc->ForceCount(), MAX_FORCES_NUM + 1);
  npc->SumForces();
  // The sum of 1001 unit forces shows that the refused one was not added.
  EXPECT_FLOAT_EQ(npc->Resultant().x, 1001.0f);
  // Summed in the order they came, as floats round: 1e8 + 1 is 1e8, so the 1 is lost
  // here, where any other order would keep it.
  npc->ClearForces();
  EXPECT_EQ(npc->ForceCount(), 0);
  for (float x : {1.0e8f, 1.0f, -1.0e8f}) npc->ForceAdd({x, -x, 0.5f});
  npc->SumForces();
  // Floats near 1e8 are 8 apart, so adding 1 changes nothing and the last force cancels the first
  // exactly. Reordering or pairing the additions would change this result.
  EXPECT_EQ(npc->Resultant().x, 0.0f);
  EXPECT_EQ(npc->Resultant().y, 0.0f);
  EXPECT_EQ(npc->Resultant().z, 1.5f);
  // Cleared, nothing is left of them.
  npc->ClearForces();
  npc->SumForces();
  EXPECT_EQ(npc->Resultant().x, 0.0f);
  EXPECT_EQ(npc->Resultant().z, 0.0f);
}

TEST_F(NPCFlightTest, BrakingToAStandstill) {
  struct Case {
    float speed;
    int steps;
    bool done;
  };
  // From 0.5 the command ends at once; from 100 at 50 per second it takes about 2 s.
  for (const Case& c : {Case{0.5f, 1, true}, Case{100, 30, false}, Case{100, 80, true}}) {
    SCOPED_TRACE(c.speed);
    BaseAIUnitClass* bpu = Bind(FlightParams(PH_KIND_BARGA));
    TNPCPhysicComponent* npc = NPC(bpu);
    bpu->SetVelocity({c.speed, 0, 0});
    DoneCounter* done = Counter();
    npc->DoStop();
    // DoStop takes no event, so the counter is attached once the command is in place.
    npc->SetEventInterface(done);
    // 30 steps are 0.9 s and take 100 down to about 55; 80 steps are 2.4 s, past the 2 s needed.
    for (int i = 0; i < c.steps; ++i) Step(bpu);
    EXPECT_EQ(done->done, c.done ? 1 : 0);
    if (c.done) EXPECT_EQ(bpu->GetSpeed(), 0.0f);
    else EXPECT_GT(bpu->GetSpeed(), 1.0f);
  }
}

TEST_F(NPCFlightTest, LongStepsAreSkippedAndStandingShipsDoNotTurn) {
  BaseAIUnitClass* bpu = Bind(FlightParams(PH_KIND_SMALL));
  TNPCPhysicComponent* npc = NPC(bpu);
  npc->MoveToPoint({1000, 0, 0}, nullptr, nullptr);
  bpu->SetVelocity({50, 0, 0});
  // A step of 1500 ms is dropped whole rather than shortened, so the position stays exactly 0. One
  // of 1000 ms still runs.
  Step(bpu, 1500);
  EXPECT_EQ(Pos(bpu).x, 0.0f);
  Step(bpu, 1000);
  EXPECT_GT(Pos(bpu).x, 0.0f);

  BaseAIUnitClass* still = Bind(FlightParams(PH_KIND_SMALL));
  const D3DMATRIX before = still->GetOrientation();
  for (int i = 0; i < 50; ++i) Step(still);
  // Only the 3x3 rotation part is compared; the fourth row holds the position.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(still->GetOrientation().m[r][c], before.m[r][c], 1e-5f);
}

TEST_F(NPCFlightTest, ZeroRatesGiveNoNaN) {
  TShipPhysicParams p = FlightParams(PH_KIND_MISSILE);
  p.AccelerateTime = 0;
  p.StaticRotate90Time = 0;
  for (int32_t kind : {PH_KIND_MISSILE, PH_KIND_SMALL, PH_KIND_CONTAINER}) {
    SCOPED_TRACE(kind);
    p.Kind = kind;
    BaseAIUnitClass* bpu = Bind(p);
    TNPCPhysicComponent* npc = NPC(bpu);
    // The velocity points away from the line to the goal and its speed, about 11.2, exceeds the 5
    // asked for below. Turning, slowing and then braking thus all run with both times at zero.
    bpu->SetVelocity({10, 5, 0});
    npc->MoveToPoint({500, 500, 0}, nullptr, nullptr);
    npc->SetSpeed(nullptr, 5);
    for (int i = 0; i < 20; ++i) Step(bpu);
    npc->DoStop();
    for (int i = 0; i < 20; ++i) Step(bpu);
    const D3DVECTOR pos = Pos(bpu);
    EXPECT_TRUE(std::isfinite(pos.x) && std::isfinite(pos.y) && std::isfinite(pos.z));
    EXPECT_TRUE(std::isfinite(bpu->GetSpeed()));
  }
}

TEST_F(NPCFlightTest, SetSpeedSlowsDownGraduallyOrRaisesAtOnce) {
  BaseAIUnitClass* bpu = Bind(FlightParams(PH_KIND_BARGA));
  TNPCPhysicComponent* npc = NPC(bpu);
  npc->MoveToPoint({100000, 0, 0}, nullptr, nullptr);
  bpu->SetVelocity({100, 0, 0});
  npc->SetSpeed(nullptr, 40);
  EXPECT_TRUE(npc->HasState(PH_STATE_DOMOVETOPOINT)) << "keeps the command";
  TShipPhysicParams p;
  // The limit falls by 50 per second, so 0.1 s takes it from 100 to 95. The remaining 55 need 11
  // more steps, and 20 follow.
  Step(bpu, 100);
  bpu->GetPhysicParams(p);
  EXPECT_NEAR(p.Velocity, 95, 1e-3f) << "MaxVelocity / AccelerateTime per second";
  for (int i = 0; i < 20; ++i) Step(bpu, 100);
  bpu->GetPhysicParams(p);
  EXPECT_FLOAT_EQ(p.Velocity, 40);
  EXPECT_NEAR(bpu->GetSpeed(), 40, 1e-3f);

  npc->DoStop();
  // No step runs before the limit is read, so a raise must take effect within the call.
  npc->SetSpeed(nullptr, 80);
  bpu->GetPhysicParams(p);
  EXPECT_FLOAT_EQ(p.Velocity, 80);
  EXPECT_FALSE(npc->HasState(PH_STATE_D0STOP)) << "a higher speed ends the braking";
  // The ship still flies at 40, as no step has run since, so the limit drops from 80 straight to
  // 40 and would ramp down from there.
  npc->SetSpeed(nullptr, -5);
  bpu->GetPhysicParams(p);
  EXPECT_FLOAT_EQ(p.Velocity, 40) << "negative counts as 0: a slow-down from the current speed";
}

TEST_F(NPCFlightTest, AContainerAtRestDriftsAndSlowsWithItsSpin) {
  BaseAIUnitClass* bpu = Bind(FlightParams(PH_KIND_CONTAINER));
  TNPCPhysicComponent* npc = NPC(bpu);
  // A container at rest is sent off at the table's MaxVelocity, spinning at its MaxRotateVelocity.
  npc->AIStop();
  EXPECT_TRUE(npc->HasState(PH_STATE_CONTAINERMOVE));
  EXPECT_NEAR(bpu->GetSpeed(), 100, 1e-3f);
  EXPECT_FLOAT_EQ(npc->SpinRate(), 1.5f);
  Step(bpu);
  // Spin is set from the speed at the start of a step and so lags by one. After the first step it
  // still matches 100, and after the second it matches the speed saved here.
  const float speed = bpu->GetSpeed();
  EXPECT_LT(speed, 100);
  EXPECT_NEAR(npc->SpinRate() / 1.5f, 100.0f / 100.0f, 1e-3f);
  Step(bpu);
  EXPECT_NEAR(npc->SpinRate() / 1.5f, speed / 100.0f, 1e-3f) << "spin follows the speed";
  for (int i = 0; i < 2000 && npc->HasState(PH_STATE_CONTAINERMOVE); ++i) Step(bpu);
  EXPECT_FALSE(npc->HasState(PH_STATE_CONTAINERMOVE));
  EXPECT_EQ(bpu->GetSpeed(), 0.0f);
  // Already drifting: AIStop keeps the motion.
  bpu->SetVelocity({0, 30, 0});
  // A speed of 30 stays 30, where a container at rest is launched at 100.
  npc->AIStop();
  EXPECT_NEAR(bpu->GetVelocity().y, 30, 1e-4f);
}

TEST_F(NPCFlightTest, FluctuationStaysWithinItsAngleAndStopsNearTheGoal) {
  BaseAIUnitClass* bpu = Bind(FlightParams(PH_KIND_BARGA));
  TNPCPhysicComponent* npc = NPC(bpu);
  npc->MoveToPoint({3000, 0, 0}, nullptr, nullptr);
  npc->UseFluctuationMove(0.5f, 5, 20, 500);
  bool wobbled = false;
  for (int i = 0; i < 3000; ++i) {
    Step(bpu);
    // The wobble was given 500 as its end distance, so by 400 its state bit must be gone. Leaving
    // the loop here keeps the ship short of the point.
    if (npc->Distance() < 400) break;
    const float a = VecAngleBetween(npc->MoveDirection(), npc->ToTargetDirection());
    // 20 degrees is about 0.349 radians; dividing by 57.3 converts it.
    EXPECT_LE(a, 20 / 57.3f + 1e-3f);
    // Only a deviation seen while the state is set counts, so an ordinary turn cannot pass for the
    // wobble.
    if (npc->HasState(PH_STATE_USEFLUCTUATIONMOVE)) wobbled = wobbled || a > 1e-3f;
  }
  EXPECT_TRUE(wobbled);
  EXPECT_FALSE(npc->HasState(PH_STATE_USEFLUCTUATIONMOVE));
}

TEST_F(NPCFlightTest, TeleportPlacesAndResetsTheCommand) {
  BaseAIUnitClass* bpu = Bind(FlightParams(PH_KIND_SMALL));
  TNPCPhysicComponent* npc = NPC(bpu);
  npc->MoveToPoint({1000, 0, 0}, nullptr, nullptr);
  npc->OnForsage(300);
  bpu->SetVelocity({50, 0, 0});
  D3DMATRIX m;
  D3DXMatrixRotationZ(&m, 3.14159265f / 2);
  // The place is written after the rotation, because D3DXMatrixRotationZ fills the whole matrix
  // and would reset it.
  m._41 = 10;
  m._42 = 20;
  m._43 = 30;
  npc->SetMatrix(m, nullptr);
  EXPECT_EQ(npc->States(), 0u);
  EXPECT_TRUE(npc->ForsageFlags() & PH_FORSAGE_RAMPDOWN) << "the afterburner ramps down";
  const D3DVECTOR p = Pos(bpu);
  EXPECT_NEAR(p.x, 10, 1e-4f);
  EXPECT_NEAR(p.z, 30, 1e-4f);
  D3DVECTOR dir;
  bpu->GetVelocity(nullptr, &dir, nullptr);
  // The quarter turn makes the first matrix row about (0, 1, 0), so the direction must leave the
  // +x of the earlier velocity.
  EXPECT_NEAR(dir.x, m._11, 1e-4f);
  EXPECT_NEAR(dir.y, m._12, 1e-4f);
  npc->SetPosition({-5, 6, 7}, nullptr);
  EXPECT_NEAR(Pos(bpu).x, -5, 1e-4f);
  D3DVECTOR prev;
  bpu->GetPrevPosition(prev);
  // SetPosition keeps the place it leaves as the previous position: x is 10 from SetMatrix, not
  // -5.
  EXPECT_NEAR(prev.x, 10, 1e-4f);
}

}  // namespace
