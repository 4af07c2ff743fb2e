/*
 * Checks how a roll component turns a turn rate, or a player's roll command, into a bank written
 * to an orientation matrix. The fixture joins one matrix, one parameter block and one component,
 * and Run feeds the component fixed time steps. Results are read from the component's getters and
 * from the matrix, so the reported bank and the written one are checked apart.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/EngineMath.h"
#include "physics/BaseAIUnit.h"
#include "physics/RollComponent.h"

namespace {

class RollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    params.MaxRollAngle = 0.6f;
    params.MaxRotateVelocity = 1.0f;
    params.RollForceMultiply = 20.0f;
    params.RollFading = 4.0f;
    orientation = MatrixClass::Create();
    // The component gets the address of params, and tests edit params after SetUp, expecting the
    // next Tick to use the new values.
    roll = new TRollComponent(orientation, &params);
  }
  void TearDown() override {
    roll->Free();
    orientation->Free();
  }
  void Run(float turnRate, float seconds, float dt = 0.01f) {
    for (float t = 0; t < seconds; t += dt) roll->Tick(turnRate, dt);
  }
  // The banked up axis against the unbanked one: the bank actually written.
  float WrittenBank() {
    D3DVECTOR up, ref;
    orientation->GetAxes(nullptr, nullptr, &up);
    roll->GetAxes(nullptr, nullptr, &ref);
    // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN. The
    // result has no sign, so callers compare it with the absolute bank.
    return std::acos(std::clamp(VectorDot(up, ref), -1.0f, 1.0f));
  }

  TShipPhysicParams params;
  MatrixClass* orientation = nullptr;
  TRollComponent* roll = nullptr;
};

TEST_F(RollTest, TheBankSettlesInProportionToTheTurnRate) {
  struct Case {
    float rate;
    bool fullRoll;
    float expected;
  } cases[] = {
      {1.0f, true, 0.6f},        // at MaxRotateVelocity: MaxRollAngle
      {0.5f, true, 0.3f},        // half the rate: half the angle
      {-1.0f, true, -0.6f},      // the other way
      {5.0f, true, 0.6f},        // no further than MaxRollAngle
      {5.0f, false, 0.2f},       // full roll off: a third at most
      {0.5f, false, 0.1f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rate " << c.rate << " full " << c.fullRoll);
    // The first pass frees the pair made by the framework's own SetUp; each case then starts from
    // a fresh component, and the last pair is freed by the framework.
    TearDown();
    SetUp();
    roll->SetFullRoll(c.fullRoll);
    Run(c.rate, 6.0f);
    EXPECT_NEAR(roll->GetRollAngle(), c.expected, 0.01f);
    EXPECT_NEAR(WrittenBank(), std::fabs(c.expected), 0.01f);
    EXPECT_NEAR(roll->GetRollVelocity(), 0.0f, 0.01f);
    D3DVECTOR forward;
    orientation->GetAxes(&forward, nullptr, nullptr);
    EXPECT_NEAR(forward.x, 1.0f, 1e-4f) << "banking keeps the forward axis";
  }
}

TEST_F(RollTest, WithFullRollOffTheSpringIsDampedAtFivePerSecond) {
  // A weak own damping would let the bank overshoot; 5.0 per second holds it.
  params.RollFading = 0.0f;
  roll->SetFullRoll(false);
  float highest = 0.0f;
  for (int i = 0; i < 600; ++i) {
    roll->Tick(1.0f, 0.01f);
    highest = std::max(highest, roll->GetRollAngle());
  }
  // With full roll off the limit is 0.6 / 3 = 0.2, so the peak may reach 0.24, a fifth above it.
  EXPECT_LE(highest, 0.2f * 1.2f);
  EXPECT_NEAR(roll->GetRollAngle(), 0.2f, 0.01f);
}

TEST_F(RollTest, WithoutATurnRateLimitThereIsNoBank) {
  // A rate divided by this limit would give infinity for 0.7 / 0 and NaN for 0 / 0, hence the two
  // runs below.
  params.MaxRotateVelocity = 0.0f;
  Run(0.7f, 1.0f);
  EXPECT_EQ(roll->GetRollAngle(), 0.0f);
  Run(0.0f, 1.0f);
  EXPECT_FALSE(std::isnan(roll->GetRollAngle()));
  D3DVECTOR up;
  orientation->GetAxes(nullptr, nullptr, &up);
  EXPECT_FALSE(std::isnan(up.z));
  EXPECT_NEAR(up.z, 1.0f, 1e-4f);
}

TEST_F(RollTest, ThePlayersRollInputFollowsTheCommandWithATimeConstantOfOneSecond) {
  roll->SetNPCMode(false);
  // An argument of 0 commands the full roll, while 0.5 below commands half of it, with right as
  // negative.
  roll->RollLeft(0);
  const float full = 90.0f / 57.3f;
  Run(0.0f, 1.0f, 0.001f);
  // After one time constant the input has covered 1 - 1/e = 0.632 of the way.
  EXPECT_NEAR(roll->GetRollInput() / full, 0.632f, 0.01f);
  D3DVECTOR up;
  roll->GetAxes(nullptr, nullptr, &up);
  EXPECT_GT(std::fabs(up.y), 0.3f) << "the commanded roll turns the reference up";
  roll->RollRight(0.5f);
  Run(0.0f, 10.0f, 0.001f);
  EXPECT_NEAR(roll->GetRollInput(), -0.5f * full, 0.001f);
  roll->StopRoll();
  Run(0.0f, 1.0f, 0.001f);
  // One second after the stop 1/e = 0.368 of the input is left, about -0.29.
  EXPECT_NEAR(roll->GetRollInput(), -0.5f * full * 0.368f, 0.01f);
}

TEST_F(RollTest, AnUpsideDownNPCLevelsItselfWithoutACommand) {
  // The player rolls the ship over, then hands it to the NPC controller.
  roll->SetNPCMode(false);
  roll->RollLeft(0);
  D3DVECTOR ref{0, 0, 1};
  // The cap of 2000 steps is 20 simulated seconds; the assertion after the loop tells a real
  // rollover from a timeout.
  for (int i = 0; i < 2000 && ref.z > -0.99f; ++i) {
    roll->Tick(0.0f, 0.01f);
    roll->GetAxes(nullptr, nullptr, &ref);
  }
  ASSERT_LT(ref.z, -0.99f);
  roll->StopRoll();
  roll->SetNPCMode(true);
  Run(0.0f, 1.0f);
  roll->GetAxes(nullptr, nullptr, &ref);
  EXPECT_LT(ref.z, 0.9f) << "over a few seconds, not at once";
  Run(0.0f, 7.0f);
  roll->GetAxes(nullptr, nullptr, &ref);
  EXPECT_GT(ref.z, 0.99f);
  D3DVECTOR up;
  orientation->GetAxes(nullptr, nullptr, &up);
  EXPECT_GT(up.z, 0.99f);
}

}  // namespace
