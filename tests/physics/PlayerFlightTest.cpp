// The player's flight model on a real physics unit: turn rates, throttle and afterburner
// ramps, the half-turn, strafing, and sliding along a hull; alike at any step length.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/LuaAdapter.h"
#include "physics/BaseAIUnit.h"
#include "physics/NPCTestSupport.h"
#include "physics/PhVector.h"
#include "physics/PlayerPhysicComponent.h"
#include "physics/RollComponent.h"
#include "scene/BaseRenderUnit.h"
#include "scene/CollDetector.h"
#include "scene/MeshGeometry.h"
#include "scene/PhysicOps.h"
#include "scene/SceneTestSupport.h"
#include "support/RecordingSink.h"

namespace {

using phystest::FlightParams;
using phystest::SphereUnit;

bool g_useCollision = false;
bool ReadIni(IniKey key, int32_t& value) {
  if (key != IniKey::useCollision) return false;
  value = g_useCollision ? 1 : 0;
  return true;
}

float Len(const D3DVECTOR& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
bool Finite(const D3DVECTOR& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

class PlayerFlightTest : public scenetest::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    g_useCollision = false;
    SetIniFieldAccess({&ReadIni, nullptr});
  }
  void TearDown() override {
    SetIniFieldAccess({});
    CollDetectorClass::SetWorldUnitsSource(nullptr);
    SceneTest::TearDown();
  }
  // A player-flown ship at the origin, nose along +x, flying at `speed` with the throttle there.
  BaseAIUnitClass* Ship(const TShipPhysicParams& p, float speed) {
    BaseAIUnitClass* bpu =
        phystest::BindPhysics(Make<SphereUnit>(nullptr, "ship" + std::to_string(roots.size())), p);
    bpu->SetPlayerControl();
    bpu->SetSpeed(speed);
    bpu->GetVelocityVector()->SetValue({speed, 0, 0});
    return bpu;
  }
  static TPlayerCollisionPhysicComponent* Flight(BaseAIUnitClass* bpu) {
    TPlayerCollisionPhysicComponent* c = nullptr;
    bpu->GetPlayerControllerInterface(c);
    return c;
  }
  // `seconds` of flight in steps of `stepMs`.
  static void Fly(BaseAIUnitClass* bpu, float seconds, float stepMs = 30.0f) {
    for (float t = 0; t + 1e-5f < seconds * 1000.0f; t += stepMs) {
      bpu->Tick(stepMs);
      bpu->UpdateBRUMatrix();
    }
  }
  static float Speed(BaseAIUnitClass* bpu) { return bpu->GetVelocityVector()->GetLength(); }
  static D3DVECTOR Forward(BaseAIUnitClass* bpu) {
    D3DVECTOR f;
    bpu->GetOrientationMatrix()->GetAxes(&f, nullptr, nullptr);
    return f;
  }
  static float TurnRate(BaseAIUnitClass* bpu) {
    D3DVECTOR w;
    bpu->GetRotationVector()->GetValue(w);
    return Len(w);
  }
  // A hull: one big triangle in the plane x = `x`, facing the ship (normal toward -x).
  TBaseRenderUnit* Wall(float x) {
    TBaseRenderUnit* wall = Make<TBaseRenderUnit>(nullptr, "wall");
    wall->AddExtraSphere({{x, 0, 0}, 60.0f});
    wall->TransformSpheres(wall->GetWorldMatrix());
    void* out = nullptr;
    wall->QueryInterface(IID_IPhysicOps, &out);
    IMeshGeometry* g = nullptr;
    static_cast<IPhysicOps*>(out)->GetMeshGeometry(g);
    auto* mesh = static_cast<MeshGeometryClass*>(g->GetSelf());
    mesh->MutableIndices() = {0, 1, 2};
    std::vector<D3DVECTOR> p = {{x, -50, -50}, {x, -50, 50}, {x, 50, 0}};
    std::vector<D3DVECTOR> n(3, D3DVECTOR{-1, 0, 0});
    mesh->SetVertexData(p, p, n, n, 3);
    world_ = {wall};
    CollDetectorClass::SetWorldUnitsSource([this]() -> const std::vector<TBaseRenderUnit*>* { return &world_; });
    return wall;
  }

  RecordingSink sink_;
  std::vector<TBaseRenderUnit*> world_;
};

}  // namespace

TEST_F(PlayerFlightTest, TheTurnRateFollowsTheInputWithTheRotateMassAsTimeConstantAtAnyStepLength) {
  const TShipPhysicParams p = FlightParams(PH_KIND_SMALL);  // MaxRotateVelocity 1.5, RotateMass 0.25
  for (float stepMs : {30.0f, 16.0f, 5.0f}) {
    SCOPED_TRACE(testing::Message() << stepMs << " ms steps");
    BaseAIUnitClass* bpu = Ship(p, 50);
    Flight(bpu)->SetRotateInput(1, 0);
    Fly(bpu, 0.24f, stepMs);
    EXPECT_NEAR(TurnRate(bpu), 1.5f * (1 - std::exp(-0.24f / 0.25f)), 0.01f);
    Fly(bpu, 1.5f, stepMs);
    EXPECT_NEAR(TurnRate(bpu), 1.5f, 0.01f);
    // Released, it decays at the same rate.
    Flight(bpu)->SetRotateInput(0, 0);
    Fly(bpu, 0.24f, stepMs);
    EXPECT_NEAR(TurnRate(bpu), 1.5f * std::exp(-0.24f / 0.25f), 0.01f);
    // The course turned with the nose: the ship flies where it points.
    D3DVECTOR v;
    bpu->GetVelocityVector()->GetDir(v);
    const D3DVECTOR f = Forward(bpu);
    EXPECT_GT(v.x * f.x + v.y * f.y + v.z * f.z, 0.99f);
  }
}

TEST_F(PlayerFlightTest, ThrottleAndAfterburnerRampAtTheirRates) {
  TShipPhysicParams p = FlightParams(PH_KIND_SMALL);  // MaxVelocity 100, AccelerateTime 2: 50 per second
  BaseAIUnitClass* bpu = Ship(p, 100);
  bpu->SetSpeed(40);
  Fly(bpu, 0.6f);
  EXPECT_NEAR(Speed(bpu), 70.0f, 0.01f);
  Fly(bpu, 1.0f);
  EXPECT_NEAR(Speed(bpu), 40.0f, 0.01f);
  bpu->SetSpeed(100);
  Fly(bpu, 0.6f);
  EXPECT_NEAR(Speed(bpu), 70.0f, 0.01f);
  Fly(bpu, 1.0f);

  // To twice the top speed over 2 s: 100 a second.
  TPlayerCollisionPhysicComponent* flight = Flight(bpu);
  flight->ForsageOn(200, 2, 1);
  EXPECT_TRUE(bpu->IsForsage());
  EXPECT_FLOAT_EQ(bpu->GetForsageVelocity(), 200.0f);
  Fly(bpu, 0.6f);
  EXPECT_NEAR(Speed(bpu), 160.0f, 0.01f);
  Fly(bpu, 1.2f);
  EXPECT_NEAR(Speed(bpu), 200.0f, 0.01f);
  // Off: falls at 200 a second until it would drop below the top speed, then the throttle's
  // ramp takes over from there.
  flight->ForsageOff();
  Fly(bpu, 0.3f);
  EXPECT_NEAR(Speed(bpu), 140.0f, 0.01f);
  EXPECT_TRUE(bpu->IsForsage());
  Fly(bpu, 0.3f);
  EXPECT_FALSE(bpu->IsForsage());
  EXPECT_GE(Speed(bpu), 100.0f - 1.5f);
}

TEST_F(PlayerFlightTest, ZeroRampTimesReachTheirTargetsAtOnceWithoutNaN) {
  TShipPhysicParams p = FlightParams(PH_KIND_SMALL);
  p.AccelerateTime = 0;
  BaseAIUnitClass* bpu = Ship(p, 100);
  bpu->SetSpeed(30);
  Fly(bpu, 0.03f);
  EXPECT_FLOAT_EQ(Speed(bpu), 30.0f);
  Flight(bpu)->ForsageOn(250, 0, 0);
  Fly(bpu, 0.03f);
  EXPECT_FLOAT_EQ(Speed(bpu), 250.0f);
  Flight(bpu)->ForsageOff();
  Fly(bpu, 0.06f);
  EXPECT_FALSE(bpu->IsForsage());
  D3DVECTOR pos;
  bpu->GetPosition(pos);
  EXPECT_TRUE(Finite(pos));
  EXPECT_TRUE(std::isfinite(Speed(bpu)));
}

TEST_F(PlayerFlightTest, AHalfTurnEndsAboutSeventyTwoDegreesOffItsStartAndLetsGoOfTheInput) {
  BaseAIUnitClass* bpu = Ship(FlightParams(PH_KIND_SMALL), 50);
  TPlayerCollisionPhysicComponent* flight = Flight(bpu);
  const D3DVECTOR start = Forward(bpu);
  bpu->TurnRight();
  EXPECT_TRUE(flight->Turning());
  // A second start while one runs changes nothing.
  flight->Turn180(-1, 0);
  float angle = 0;
  int steps = 0;
  while (flight->Turning() && steps++ < 400) {
    Fly(bpu, 0.03f);
    const D3DVECTOR f = Forward(bpu);
    angle = std::acos(std::clamp((f.x * start.x + f.y * start.y + f.z * start.z) / Len(f), -1.0f, 1.0f));
  }
  ASSERT_FALSE(flight->Turning());
  EXPECT_GE(angle * 57.29578f, 72.5f);
  EXPECT_LT(angle * 57.29578f, 80.0f);
  float yaw = 1, pitch = 1;
  flight->GetRotateInput(yaw, pitch);
  EXPECT_EQ(yaw, 0.0f);
  EXPECT_EQ(pitch, 0.0f);
  // Turned to the right: toward the side axis the ship started with (up x forward).
  EXPECT_GT(Forward(bpu).y, 0.9f);

  flight->Turn180(0, 0);
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text,
            "TPlayerRotate180Control.CheckIntensity() : (c_HIntensity = 0) and (c_VIntensity = 0)");
  EXPECT_FALSE(flight->Turning());
}

TEST_F(PlayerFlightTest, AHeadOnHitStopsTheShipAndAGrazingOneSlidesItAlongTheHull) {
  g_useCollision = true;
  struct Case {
    const char* what;
    D3DVECTOR velocity;
    float minSpeed, maxSpeed;
    // How far into the hull what is left of the course may still point.
    float maxInto;
  };
  // The ship's box reaches 1 from its centre; the hull lies at x = 0.5.
  const Case cases[] = {
      // Stopped; the throttle's ramp gives back one step of speed (1.5) the next moment.
      {"head on", {100, 0, 0}, 0.0f, 2.0f, 2.0f},
      // Laid along the hull, keeping (180 - 95) x 2 / 180 of its speed before the ramp.
      {"grazing at about 5 degrees", {8.7f, 99.6f, 0}, 90.0f, 100.0f, 0.01f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    BaseAIUnitClass* bpu = Ship(FlightParams(PH_KIND_SMALL), 100);
    bpu->GetVelocityVector()->SetValue(k.velocity);
    Wall(0.5f);
    Fly(bpu, 0.03f);
    D3DVECTOR contact;
    EXPECT_TRUE(Flight(bpu)->GetContactPoint(contact));
    EXPECT_GE(Speed(bpu), k.minSpeed);
    EXPECT_LE(Speed(bpu), k.maxSpeed);
    D3DVECTOR v;
    bpu->GetVelocityVector()->GetValue(v);
    EXPECT_LE(v.x, k.maxInto);
  }
  // Without the setting the ship flies through.
  g_useCollision = false;
  BaseAIUnitClass* bpu = Ship(FlightParams(PH_KIND_SMALL), 100);
  Wall(0.5f);
  Fly(bpu, 0.03f);
  EXPECT_NEAR(Speed(bpu), 100.0f, 0.01f);
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(PlayerFlightTest, StrafingBanksIntoTheStrafeMoreAtFullSpeed) {
  float bank[2] = {0, 0};
  const float speeds[2] = {50, 100};
  for (int i = 0; i < 2; ++i) {
    BaseAIUnitClass* bpu = Ship(FlightParams(PH_KIND_SMALL), speeds[i]);
    bpu->StrafeLeft();
    Fly(bpu, 0.5f);
    bank[i] = bpu->GetRollComponent()->GetRollAngle();
    // The ship slides sideways as well.
    D3DVECTOR pos;
    bpu->GetPosition(pos);
    EXPECT_GT(std::fabs(pos.y), 0.5f);
  }
  EXPECT_NE(bank[0], 0.0f);
  EXPECT_GT(std::fabs(bank[1]), std::fabs(bank[0]));
}
