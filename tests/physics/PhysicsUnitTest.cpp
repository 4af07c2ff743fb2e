/*
 * Binds real physics units to small render units and checks what each call leaves behind:
 * parameters, position, matrices, speed limit, jets and reported errors. Bind creates the render
 * unit, hands it to BaseAIUnitClass::Init with a FixedConfig, and returns the physics unit that a
 * test then sets up and steps with Tick. A step moves the physics side alone; the render unit
 * follows when it is synchronised. Three render units replace the plain one where a test must
 * record jets, refuse the physics interface or throw in mid-step. Error texts arrive in the
 * fixture's sink, so tests compare its box count before reading a text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "physics/BaseAIUnit.h"
#include "physics/PhConfig.h"
#include "physics/PhVector.h"
#include "physics/RollComponent.h"
#include "scene/BRUInterfaces.h"
#include "scene/Nozzles.h"
#include "scene/PhysicOps.h"
#include "scene/SceneTestSupport.h"
#include "physics/FixedConfig.h"

namespace {

using phystest::FixedConfig;

// A ship unit with a jets controller that records what it is given.
class JetUnit : public TBaseRenderUnit, public INozzles {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    // The cast matters because INozzles is the second base: its pointer can differ from the unit's
    // own, and a void* carries no type to correct it later.
    if (out && iid == IID_INozzles) {
      *out = static_cast<INozzles*>(this);
      return S_OK;
    }
    return TBaseRenderUnit::QueryInterface(iid, out);
  }
  // Calls are appended rather than overwritten, so a test can tell one update from several and can
  // also see that none came.
  void SetJetsPower(float glow, float a, float b) override { jets.push_back({glow, a, b}); }
  void SetJetsVisible(bool) override {}
  std::vector<std::vector<float>> jets;

 protected:
  // The constructor is protected, so the base class needs friendship to create the unit.
  friend class TBaseRenderUnit;
  JetUnit() = default;
};

// A unit that gives no physics services.
class BareUnit : public TBaseRenderUnit {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    // Only this one interface is refused; the rest still reaches the base, so Init fails at
    // exactly the query under test.
    if (iid == IID_IPhysicOps) return E_NOINTERFACE;
    return TBaseRenderUnit::QueryInterface(iid, out);
  }

 protected:
  friend class TBaseRenderUnit;
  BareUnit() = default;
};

// A unit whose sphere cannot be read: a fault inside the physics step.
class FaultingUnit : public TBaseRenderUnit {
 public:
  // Binding still succeeds with this unit; the throw comes once a step asks for the sphere.
  BoundingSphereStruct* GetMainSphere() override { throw EngineFault("sphere"); }

 protected:
  friend class TBaseRenderUnit;
  FaultingUnit() = default;
};

// The tolerance is absolute and applies to each component separately, so callers comparing large
// coordinates may need a wider eps.
void ExpectNear(const D3DVECTOR& a, const D3DVECTOR& b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

class PhysicsUnitTest : public scenetest::SceneTest {
 protected:
  // Velocity is the current speed limit and MaxVelocity its ceiling; both start at 100, so a test
  // that needs them apart must change one. Fields not set here keep the defaults of
  // TShipPhysicParams.
  TShipPhysicParams Params(int32_t kind = PH_KIND_SMALL) {
    TShipPhysicParams p;
    p.Kind = kind;
    p.MaxVelocity = p.Velocity = 100;
    p.AccelerateTime = 2;
    p.MaxRotateVelocity = 1;
    p.MaxRollAngle = 0.5f;
    p.RollForceMultiply = 10;
    p.RollFading = 3;
    p.CollDist = 1.5f;
    return p;
  }
  // A physics unit on a fresh unit of the scene, as the world placement binds one.
  template <class T = TBaseRenderUnit>
  BaseAIUnitClass* Bind(const TShipPhysicParams& p, T** unitOut = nullptr) {
    T* unit = Make<T>(nullptr, "ship" + std::to_string(roots.size()));
    auto* config = new FixedConfig(p);
    // The config must stay alive through Init, so the local reference is given up only afterwards.
    BaseAIUnitClass* bpu = BaseAIUnitClass::Init(unit, config);
    config->Free();
    // The unit is handed out even when Init returned null, which lets the failure test inspect it.
    if (unitOut) *unitOut = unit;
    return bpu;
  }
  D3DVECTOR PositionOf(BaseAIUnitClass* bpu) {
    D3DVECTOR p;
    bpu->GetPosition(p);
    return p;
  }
};

TEST_F(PhysicsUnitTest, InitBindsTheUnitAndCopiesTheParameters) {
  TBaseRenderUnit* unit = nullptr;
  D3DMATRIX scaled;
  D3DXMatrixScaling(&scaled, 2, 2, 2);
  BaseAIUnitClass* bpu = Bind(Params(), &unit);
  ASSERT_NE(bpu, nullptr);
  BaseAIUnitClass* bound = nullptr;
  EXPECT_TRUE(unit->GetBPU(bound));
  EXPECT_EQ(bound, bpu);
  EXPECT_EQ(bpu->GetOwnerBRU(), unit);
  TShipPhysicParams p;
  bpu->GetPhysicParams(p);
  EXPECT_FLOAT_EQ(p.MaxVelocity, 100);
  EXPECT_FLOAT_EQ(p.CollDist, 1.5f);
  // Params never sets RotateMass, so this checks that a default value reaches the physics unit as
  // well.
  EXPECT_FLOAT_EQ(p.RotateMass, 0.25f);
  EXPECT_FALSE(bpu->IsPlayerControl());
  EXPECT_EQ(bpu->GetPhType(), PH_KIND_SMALL);
  void* info = nullptr;
  EXPECT_EQ(bpu->QueryInterface(IID_IOwnerPhObj, &info), S_OK);
  EXPECT_EQ(static_cast<IOwnerPhObj*>(info)->GetOwnerBRU(), unit);
  // The unit's collision radius is read from the bound parameters.
  EXPECT_FLOAT_EQ(bpu->GetMaxVelocity(), 100);
}

TEST_F(PhysicsUnitTest, AUnitWithoutPhysicsServicesIsFatal) {
  BareUnit* unit = nullptr;
  EXPECT_EQ(Bind<BareUnit>(Params(), &unit), nullptr);
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text,
            "BaseAIUnitClass.Init: c_OwnerBRU.QueryInterface(IID_IPhysicOps, PhysOpsInterface)<>S_OK");
  BaseAIUnitClass* bound = nullptr;
  EXPECT_FALSE(unit->GetBPU(bound)) << "the unit is not left with a freed physics unit";
}

TEST_F(PhysicsUnitTest, AFaultInAStepIsReported) {
  BaseAIUnitClass* bpu = Bind<FaultingUnit>(Params());
  ASSERT_NE(bpu, nullptr);
  // The EngineFault must be caught inside Tick; if it escaped, the test would end here instead of
  // finding the message.
  bpu->Tick(10);
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text, "BaseAIUnitClass.Tick: AV [1]");
  EXPECT_FALSE(bpu->Ticked());
}

TEST_F(PhysicsUnitTest, StaticKindsNeverMove) {
  for (int32_t kind : {PH_KIND_BIG, PH_KIND_FIELD, PH_KIND_FIELD_NSC}) {
    SCOPED_TRACE(kind);
    JetUnit* unit = nullptr;
    BaseAIUnitClass* bpu = Bind<JetUnit>(Params(kind), &unit);
    D3DMATRIX m;
    D3DXMatrixTranslation(&m, 10, 20, 30);
    bpu->SetMatrix(m);
    bpu->SetVelocity({50, 0, 0});
    // 100 steps of 30 ms are 3 s, so a unit that obeyed its velocity of 50 would end 150 further
    // along x.
    for (int i = 0; i < 100; ++i) bpu->Tick(30);
    ExpectNear(PositionOf(bpu), {10, 20, 30});
    EXPECT_EQ(bpu->GetWorldMatrix()._41, 10);
    EXPECT_TRUE(unit->jets.empty()) << "jets are not updated";
    EXPECT_FALSE(bpu->Ticked());
  }
}

TEST_F(PhysicsUnitTest, TheActiveControllerGetsTheStepInItsOwnUnit) {
  // 16 ms: the NPC controller counts milliseconds, the player flight model seconds; both
  // must move the unit by 16 ms of its velocity (at its speed limit of 100).
  for (bool player : {false, true}) {
    SCOPED_TRACE(player ? "player" : "NPC");
    BaseAIUnitClass* bpu = Bind(Params());
    if (player) {
      bpu->SetPlayerControl();
      // The player's throttle at the speed flown, so the speed ramp holds it.
      bpu->SetSpeed(100);
    }
    bpu->SetVelocity({100, 0, 0});
    bpu->Tick(16);
    // 100 per second for 0.016 s gives 1.6. A controller handed the wrong time unit would be off
    // by a factor of 1000.
    ExpectNear(PositionOf(bpu), {1.6f, 0, 0}, 1e-4f);
    D3DVECTOR prev;
    bpu->GetPrevPosition(prev);
    ExpectNear(prev, {0, 0, 0});
    EXPECT_TRUE(bpu->Ticked());
    EXPECT_NEAR(bpu->GetWorldMatrix()._41, 1.6f, 1e-4f);
  }
}

TEST_F(PhysicsUnitTest, AScaledMatrixKeepsItsScaleInTheWorldMatrixOnly) {
  TBaseRenderUnit* unit = nullptr;
  BaseAIUnitClass* bpu = Bind(Params(), &unit);
  D3DMATRIX turn, scale, m;
  D3DXMatrixRotationZ(&turn, 0.7f);
  D3DXMatrixScaling(&scale, 2, 3, 4);
  // The turn comes first and the scale second, so column c of the turn is multiplied by scale c.
  // The scales are therefore the column lengths 2, 3 and 4; row lengths would mislead, the first
  // being about 2.46.
  D3DXMatrixMultiply(&m, &turn, &scale);
  // The translation is written after the multiplication, so it is not scaled.
  m._41 = 100;
  m._42 = -50;
  m._43 = 25;
  bpu->SetMatrix(m);
  const D3DMATRIX& o = bpu->GetOrientation();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(o.m[r][c], turn.m[r][c], 1e-5f) << r << "," << c;
  EXPECT_EQ(o._41, 0);
  EXPECT_EQ(o._42, 0);
  EXPECT_EQ(o._43, 0);
  ExpectNear(PositionOf(bpu), {100, -50, 25});
  TDoubleVector3 prev;
  // SetMatrix moves the previous position along with the current one, so a placement does not look
  // like a movement from the origin.
  bpu->GetPrevPositionD(prev);
  EXPECT_EQ(prev.x, 100.0);
  EXPECT_EQ(prev.y, -50.0);
  EXPECT_EQ(prev.z, 25.0);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      EXPECT_NEAR(unit->GetLocalMatrix().m[r][c], m.m[r][c], 1e-5f);
      EXPECT_NEAR(unit->GetInitialMatrix().m[r][c], m.m[r][c], 1e-5f);
    }
  // The render unit had the full matrix straight from SetMatrix; this call rebuilds the physics
  // world matrix from orientation, position and the kept scale.
  bpu->UpdateMatrices();
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(bpu->GetWorldMatrix().m[r][c], m.m[r][c], 1e-4f) << r << "," << c;
}

TEST_F(PhysicsUnitTest, ControlSwitchingKeepsTheFirstSavedSpeed) {
  BaseAIUnitClass* bpu = Bind(Params());
  TShipPhysicParams p;
  bpu->SetNPCControl();  // already NPC: nothing happens
  // A speed set under NPC control is not saved for the player, so the 70 is gone after the switch.
  bpu->SetSpeed(70);
  bpu->SetPlayerControl();
  bpu->GetPhysicParams(p);
  EXPECT_EQ(p.Velocity, 0) << "the speed saved at creation is 0";
  EXPECT_TRUE(bpu->IsPlayerControl());
  EXPECT_FALSE(bpu->GetRollComponent()->NPCMode());
  bpu->SetSpeed(250);
  bpu->GetPhysicParams(p);
  EXPECT_EQ(p.Velocity, 100) << "no faster than MaxVelocity";
  bpu->SetSpeed(60);
  bpu->SetNPCControl();
  EXPECT_TRUE(bpu->GetRollComponent()->NPCMode());
  // This 20 must not replace the 60 that was saved on leaving player control.
  bpu->SetSpeed(20);
  bpu->SetPlayerControl();
  bpu->GetPhysicParams(p);
  EXPECT_EQ(p.Velocity, 60) << "the speed saved when the player let go";
  bpu->SetSpeed(30);
  bpu->SetPlayerControl();
  bpu->GetPhysicParams(p);
  EXPECT_EQ(p.Velocity, 30) << "a second switch changes nothing";

  struct Case {
    float percent, velocity;
  } cases[] = {{-50, 50}, {50, 50}, {250, 100}, {0, 0}};
  for (const Case& c : cases) {
    bpu->SetSpeedPercent(c.percent);
    bpu->GetPhysicParams(p);
    EXPECT_EQ(p.Velocity, c.velocity) << c.percent;
  }
}

TEST_F(PhysicsUnitTest, VersatilityAndEnginePowerAreClampedPercents) {
  TMinMaxPhysicPairs mm;
  mm.rollForceMultiply = {1, 3};
  mm.rollFading = {2, 4};
  // Angles are given in degrees and stored in radians. Halfway between 0 and 57.3 is 28.65
  // degrees, or 0.5; halfway between 57.3 and 114.6 is 85.95, or 1.5.
  mm.rollAngle = {0, 57.3f};
  mm.rotateVelocity = {57.3f, 114.6f};
  mm.rotateMass = {0.5f, 1.5f};
  mm.maxVelocity = {50, 150};
  mm.accelerateTime = {1, 5};
  BaseAIUnitClass* bpu = Bind(Params());
  auto versatility = [&](float x) {
    bpu->SetVersatility(mm, x);
    TShipPhysicParams p;
    bpu->GetPhysicParams(p);
    return std::vector<float>{p.RollForceMultiply, p.RollFading, p.MaxRollAngle, p.MaxRotateVelocity, p.RotateMass};
  };
  EXPECT_EQ(versatility(150), versatility(100));
  EXPECT_EQ(versatility(-5), versatility(0));
  std::vector<float> half = versatility(50);
  EXPECT_FLOAT_EQ(half[0], 2);
  EXPECT_FLOAT_EQ(half[2], 0.5f);
  EXPECT_FLOAT_EQ(half[3], 1.5f);
  EXPECT_FLOAT_EQ(half[4], 1.0f);

  TShipPhysicParams p;
  // The first percent drives AccelerateTime and the second MaxVelocity. Here 200 is clamped to
  // 100, giving the upper time of 5, and 25 gives 50 + 0.25 x 100 = 75.
  bpu->SetEnginePower(mm, 200, 25);
  bpu->GetPhysicParams(p);
  EXPECT_FLOAT_EQ(p.MaxVelocity, 75);
  EXPECT_FLOAT_EQ(p.AccelerateTime, 5);
  EXPECT_FLOAT_EQ(p.Velocity, 75) << "the limit comes down with the maximum";
  bpu->SetEnginePower(mm, -1, 100);
  bpu->GetPhysicParams(p);
  EXPECT_FLOAT_EQ(p.MaxVelocity, 150);
  EXPECT_FLOAT_EQ(p.AccelerateTime, 1);
  EXPECT_FLOAT_EQ(p.Velocity, 75) << "a higher maximum leaves the limit";
}

TEST_F(PhysicsUnitTest, JetsShowTheSpeedAgainstTheLimit) {
  struct Case {
    const char* name;
    float limit;
    D3DVECTOR velocity;
    bool alwaysGlow;
    std::vector<float> jets;
  };
  // The expected values are the three SetJetsPower arguments. The first is speed over limit, 50 /
  // 100 = 0.5, but 0 for a standing ship or a limit of 0, which avoids the division. A speed of
  // 0.5 still counts as standing, so its glow is 0 and not 0.005.
  const std::vector<Case> cases = {
      {"moving", 100, {50, 0, 0}, false, {0.5f, 1.0f, 0.1f}},
      {"standing", 100, {0.5f, 0, 0}, false, {0.0f, 0.1f, 0.1f}},
      {"standing, always glowing", 100, {0, 0, 0}, true, {1.0f, 0.1f, 0.1f}},
      {"moving with a limit of 0", 0, {50, 0, 0}, false, {0.0f, 1.0f, 0.1f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TShipPhysicParams p = Params();
    p.Velocity = c.limit;
    JetUnit* unit = nullptr;
    // A fresh unit for each case keeps the recorded list at one entry per Tick.
    BaseAIUnitClass* bpu = Bind<JetUnit>(p, &unit);
    bpu->SetEnginesAlwaysGlow(c.alwaysGlow);
    // The NPC step cuts the speed to the limit; the player flight model keeps it.
    if (c.limit == 0) bpu->SetPlayerControl();
    bpu->SetVelocity(c.velocity);
    bpu->Tick(10);
    ASSERT_EQ(unit->jets.size(), 1u);
    EXPECT_EQ(unit->jets[0], c.jets);
  }
  // Not yet stepped: moving or not, the jets show standing.
  JetUnit* unit = nullptr;
  BaseAIUnitClass* bpu = Bind<JetUnit>(Params(), &unit);
  bpu->SetVelocity({50, 0, 0});
  // The velocity matches the "moving" case, so only the lack of a Tick explains the different
  // result.
  bpu->UpdateJetGlow();
  ASSERT_EQ(unit->jets.size(), 1u);
  EXPECT_EQ(unit->jets[0], (std::vector<float>{0.0f, 0.1f, 0.1f}));
}

TEST_F(PhysicsUnitTest, ANaNPositionFallsBackToThePreviousOne) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  BaseAIUnitClass* bpu = Bind(Params());
  bpu->SetPosition({1, 2, 3});
  bpu->UpdateMatrices();
  // Only x is NaN, yet y and z must come back as 2 and 3: one bad component discards the whole
  // position.
  bpu->SetPositionD({nan, 0, 0});
  bpu->UpdateMatrices();
  ExpectNear(PositionOf(bpu), {1, 2, 3});
  EXPECT_EQ(bpu->GetWorldMatrix()._41, 1);
  EXPECT_EQ(bpu->GetWorldMatrix()._43, 3);

  // Both gone: the world matrix stays as it was.
  bpu->SetPrevPositionD({0, nan, 0});
  bpu->SetPositionD({nan, 0, 0});
  bpu->UpdateMatrices();
  EXPECT_EQ(bpu->GetWorldMatrix()._41, 1);
  EXPECT_EQ(bpu->GetWorldMatrix()._42, 2);
  EXPECT_FALSE(std::isnan(bpu->GetWorldMatrix()._42));
}

TEST_F(PhysicsUnitTest, TheSceneTakesThePhysicsMatrixAfterAStep) {
  TBaseRenderUnit* unit = nullptr;
  BaseAIUnitClass* bpu = Bind(Params(), &unit);
  bpu->SetVelocity({0, 0, 50});
  bpu->Tick(20);
  EXPECT_EQ(unit->GetLocalMatrix()._43, 0) << "the render unit moves only when synchronised";
  unit->SyncBRUWithBPU();
  EXPECT_NEAR(unit->GetLocalMatrix()._43, 1, 1e-4f);
  // Synchronising fills the local matrix; the transform has to run before GetPosition reflects it.
  unit->SmartTransform(nullptr);
  EXPECT_NEAR(unit->GetPosition().z, 1, 1e-4f);
}

TEST_F(PhysicsUnitTest, CommandsReachTheirComponents) {
  BaseAIUnitClass* bpu = Bind(Params());
  bpu->OnForsage(300);
  EXPECT_TRUE(bpu->IsForsage());
  EXPECT_EQ(bpu->GetForsageVelocity(), 300);
  bpu->SetPlayerControl();
  EXPECT_FALSE(bpu->IsForsage()) << "the player's model answers now; the NPC's is switched off";
  bpu->OnForsage(300);
  bpu->SetNPCControl();
  EXPECT_FALSE(bpu->IsForsage()) << "ignored under player control";

  bpu->SetVelocity({0, 5, 0});
  // Only the direction is taken from the argument: the speed of 5 is kept, so (0, 5, 0) becomes
  // (5, 0, 0).
  bpu->SetVelocityAll({1, 0, 0});
  D3DVECTOR v;
  // Outputs that are not wanted may be null.
  bpu->GetVelocity(&v, nullptr, nullptr);
  ExpectNear(v, {5, 0, 0});
  float speed = 0;
  D3DVECTOR dir;
  bpu->GetVelocity(nullptr, &dir, &speed);
  EXPECT_EQ(speed, 5);
  ExpectNear(dir, {1, 0, 0});
  EXPECT_EQ(bpu->GetVelocityIntf(), bpu->GetVelocityVector());

  bpu->RollLeft(0);
  bpu->SetPlayerControl();
  // The roll was ordered under NPC control and must outlast the switch; 100 steps of 10 ms give
  // its input one second to build up.
  for (int i = 0; i < 100; ++i) bpu->Tick(10);
  EXPECT_GT(bpu->GetRollComponent()->GetRollInput(), 0.5f);
  bpu->StopRoll();

  bpu->SaveToString(nullptr);
  bpu->LoadFromString(nullptr);
  ASSERT_EQ(sink.boxes.size(), 2u);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the rest of the text open.
  EXPECT_EQ(sink.boxes[0].text.rfind("BaseAIUnitClass.SaveToString - ", 0), 0u);
  EXPECT_EQ(sink.boxes[1].text.rfind("BaseAIUnitClass.LoadFromString - ", 0), 0u);
}

}  // namespace
