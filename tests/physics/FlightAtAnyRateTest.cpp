// Computer-flown ships fly alike whatever the frame rate: the bank of a turn and the
// steering pitch limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/EngineMath.h"
#include "physics/BaseAIUnit.h"
#include "physics/NPCController.h"
#include "physics/NPCPhysicComponent.h"
#include "physics/NPCTestSupport.h"
#include "physics/PhVector.h"
#include "physics/RollComponent.h"
#include "scene/BaseRenderUnit.h"
#include "scene/SceneTestSupport.h"

namespace {

using phystest::FlightParams;
using phystest::NPC;
using phystest::SphereUnit;

// Runs ships through whole frames cut up as the world cuts them, so that the same flight can be
// compared at different frame rates.
class FlightAtAnyRateTest : public scenetest::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    SeedMathRandom(12345);
  }
  BaseAIUnitClass* Bind(const TShipPhysicParams& p) {
    return phystest::BindPhysics(Make<SphereUnit>(nullptr, "ship" + std::to_string(roots.size())), p);
  }
  // One frame as the world runs it: steps of 30 ms and the rest, each followed by the
  // render unit taking the matrix.
  static void Frame(BaseAIUnitClass* bpu, float ms) {
    float left = ms;
    // A frame of 33.3 ms becomes 30 and 3.3, while one of exactly 30 skips the loop and is ticked
    // once below.
    while (left > 30.0f) {
      bpu->Tick(30.0f);
      bpu->UpdateBRUMatrix();
      left -= 30.0f;
    }
    // A rest of nearly nothing is ticked as 1 ms, so the last step is never close to zero.
    if (left < 0.0001f) left = 1.0f;
    bpu->Tick(left);
    bpu->UpdateBRUMatrix();
  }
  static float RollAngle(BaseAIUnitClass* bpu) {
    TRollComponent* roll = bpu->GetRollComponent();
    // Not-a-number fails every comparison, so a ship without a roll component fails the test
    // instead of passing as level.
    return roll ? roll->GetRollAngle() : NAN;
  }
  static D3DVECTOR Forward(BaseAIUnitClass* bpu) {
    D3DVECTOR f;
    bpu->GetOrientationMatrix()->GetAxes(&f, nullptr, nullptr);
    return f;
  }
  // Angle above the level plane, radians.
  static float Pitch(const D3DVECTOR& v) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero vector counts as level, and the clamp keeps rounding from taking asin out of its
    // range.
    return len > 0 ? std::asin(std::clamp(v.z / len, -1.0f, 1.0f)) : 0.0f;
  }
};

TEST_F(FlightAtAnyRateTest, ATurnBanksAlikeAtThirtyThirtyThreeAndSixtyFramesASecond) {
  // A level turn toward a point well to the side, seen at the same moments of flight.
  struct Sample {
    float fps;
    std::vector<float> bank;
  };
  // The 60 fps run comes first because it is the reference. At 33 fps a frame lasts 30.3 ms, which
  // leaves a sliver of 0.3 ms after the full step.
  std::vector<Sample> samples = {{60, {}}, {30, {}}, {33, {}}};
  const float moments[] = {0.3f, 0.6f, 0.9f};
  for (Sample& s : samples) {
    SCOPED_TRACE(testing::Message() << s.fps << " fps");
    BaseAIUnitClass* bpu = Bind(FlightParams(PH_KIND_BARGA));
    bpu->GetVelocityVector()->SetValue({100, 0, 0});
    NPC(bpu)->MoveToPoint({0, 3000, 0}, nullptr, nullptr);
    const float frameMs = 1000.0f / s.fps;
    float t = 0;
    for (float moment : moments) {
      // The margin absorbs rounding in the summed time; without it, 18 frames at 60 fps could fall
      // just short of 0.3 s and cause an extra frame.
      while (t + 1e-4f < moment) {
        Frame(bpu, frameMs);
        t += frameMs * 0.001f;
      }
      s.bank.push_back(RollAngle(bpu));
    }
  }
  for (size_t m = 0; m < std::size(moments); ++m) {
    const float reference = samples[0].bank[m];
    SCOPED_TRACE(testing::Message() << "at " << moments[m] << " s");
    // The tolerance is 5 % of this value, so a ship that hardly banked would make the comparison
    // meaningless.
    ASSERT_GT(std::fabs(reference), 0.05f) << "the turn banks the ship";
    for (const Sample& s : samples)
      EXPECT_NEAR(s.bank[m], reference, 0.05f * std::fabs(reference)) << s.fps << " fps";
  }
}

TEST_F(FlightAtAnyRateTest, AClimbTowardAPointOverheadKeepsWithinThePitchLimit) {
  for (int32_t kind : {PH_KIND_SMALL, PH_KIND_BARGA}) {
    SCOPED_TRACE(kind);
    TShipPhysicParams p = FlightParams(kind);
    p.MaxPitchAngle = 40.0f / 57.3f;
    BaseAIUnitClass* bpu = Bind(p);
    bpu->GetVelocityVector()->SetValue({100, 0, 0});
    // The point lies about 88 degrees up, far beyond the limit of 40, so the limit and not the
    // target decides the climb.
    NPC(bpu)->MoveToPoint({200, 0, 5000}, nullptr, nullptr);
    float steepestNose = 0, steepestCourse = 0;
    for (int i = 0; i < 600; ++i) {
      Frame(bpu, 30);
      // The maximum over all 18 s is kept, so even a brief overshoot counts. Nose and course are
      // tracked apart because the ship need not fly exactly where it points.
      steepestNose = std::max(steepestNose, Pitch(Forward(bpu)));
      D3DVECTOR v;
      bpu->GetVelocityVector()->GetValue(v);
      steepestCourse = std::max(steepestCourse, Pitch(v));
    }
    EXPECT_GT(steepestNose, p.MaxPitchAngle - 0.05f) << "it climbs as steeply as it may";
    EXPECT_LE(steepestNose, p.MaxPitchAngle + 0.02f);
    EXPECT_LE(steepestCourse, p.MaxPitchAngle + 0.02f);
  }
}

}  // namespace
