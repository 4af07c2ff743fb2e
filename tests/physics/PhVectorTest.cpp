/*
 * Checks the vector, timer and target objects that ship movement is built on, mostly at their
 * edges: zero lengths, limits passed in mid-tick and targets that disappear. The vector tests
 * apply one operation to a known value, then read back the value, the previous value and the
 * direction. The timer and move point tests pass in a plain function with a data pointer, and a
 * small log behind that pointer shows how often it ran. Vectors and points live on the heap and
 * end through Free.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "physics/PhVector.h"
#include "scene/SceneTestSupport.h"

namespace {

// The tolerance applies to each component, not to the distance between the two vectors.
void ExpectNear(const D3DVECTOR& a, const D3DVECTOR& b, float eps = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// The value is set exactly once, so the previous value is still the zero the vector started with.
// The caller ends the vector with Free.
TPhVector* Make(const D3DVECTOR& v) {
  auto* p = new TPhVector;
  p->SetValue(v);
  return p;
}

// With no direction to follow, even SetLength(5) and SetDir must leave the value at zero. The
// cosine to another vector is then 0, where a plain division by the length would give NaN.
TEST(PhVectorTest, AZeroVectorHasNoDirectionAndStaysZero) {
  struct Case {
    const char* name;
    std::function<void(TPhVector*)> op;
  };
  const std::vector<Case> cases = {
      {"SetLength", [](TPhVector* v) { v->SetLength(5); }},
      {"Normalize", [](TPhVector* v) { v->Normalize(); }},
      {"Negate", [](TPhVector* v) { v->Negate(); }},
      {"Scale", [](TPhVector* v) { D3DVECTOR out; v->Scale(out, 7); }},
      {"SetDir", [](TPhVector* v) { D3DVECTOR d{0, 1, 0}; v->SetDir(d); }},
      {"Rotate", [](TPhVector* v) { D3DVECTOR out; v->Rotate({0, 0, 1}, out, 1.0f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPhVector* v = Make({0, 0, 0});
    c.op(v);
    D3DVECTOR value, dir;
    v->GetValue(value);
    v->GetDir(dir);
    ExpectNear(value, {0, 0, 0});
    ExpectNear(dir, {0, 0, 0});
    EXPECT_EQ(v->GetLength(), 0.0f);
    EXPECT_FALSE(std::isnan(v->CosAngleTo({1, 0, 0})));
    EXPECT_EQ(v->CosAngleTo({1, 0, 0}), 0.0f);
    v->Free();
  }
  // A length at the threshold has no direction either.
  TPhVector* tiny = Make({0.0001f, 0, 0});
  D3DVECTOR dir;
  tiny->GetDir(dir);
  ExpectNear(dir, {0, 0, 0});
  tiny->Free();
}

// Every operation that changes the value goes through SetValue, so the previous value is
// always the one before the last change.
TEST(PhVectorTest, EveryChangeKeepsThePreviousValue) {
  // The lambdas capture this pointer by reference, so it is freed only after the loop. It is only
  // ever an argument, which lets the cases share it.
  TPhVector* other = Make({0, 1, 0});
  struct Case {
    const char* name;
    std::function<void(TPhVector*, D3DVECTOR&)> op;
    D3DVECTOR expected;
  };
  // Every case starts from {2, 0, 0}. SetDirI takes only the direction of the other vector and
  // keeps the length, hence {0, 2, 0}. The cross product with {0, 1, 0} has z = 2 * 1 - 0 * 0 = 2.
  const std::vector<Case> cases = {
      {"SetValue", [](TPhVector* v, D3DVECTOR&) { v->SetValue({4, 0, 0}); }, {4, 0, 0}},
      {"SetValueI", [&](TPhVector* v, D3DVECTOR&) { v->SetValueI(other); }, {0, 1, 0}},
      {"SetLength", [](TPhVector* v, D3DVECTOR&) { v->SetLength(6); }, {6, 0, 0}},
      {"SetDirI", [&](TPhVector* v, D3DVECTOR&) { v->SetDirI(other); }, {0, 2, 0}},
      {"Add", [](TPhVector* v, D3DVECTOR& out) { v->Add({1, 1, 1}, out); }, {3, 1, 1}},
      {"Sub", [](TPhVector* v, D3DVECTOR& out) { v->Sub({1, 1, 1}, out); }, {1, -1, -1}},
      {"Cross", [](TPhVector* v, D3DVECTOR& out) { v->Cross({0, 1, 0}, out); }, {0, 0, 2}},
      {"AddI", [&](TPhVector* v, D3DVECTOR& out) { v->AddI(other, out); }, {2, 1, 0}},
      {"SubI", [&](TPhVector* v, D3DVECTOR& out) { v->SubI(other, out); }, {2, -1, 0}},
      {"CrossI", [&](TPhVector* v, D3DVECTOR& out) { v->CrossI(other, out); }, {0, 0, 2}},
      {"Scale", [](TPhVector* v, D3DVECTOR& out) { v->Scale(out, 0.5f); }, {1, 0, 0}},
      {"Normalize", [](TPhVector* v, D3DVECTOR&) { v->Normalize(); }, {1, 0, 0}},
      {"Negate", [](TPhVector* v, D3DVECTOR&) { v->Negate(); }, {-2, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPhVector* v = Make({2, 0, 0});
    // 99 marks an output that was not written. Operations without an output leave it there and
    // skip the last check; the others must hand out the same value they stored.
    D3DVECTOR out{99, 99, 99};
    c.op(v, out);
    D3DVECTOR value, prev;
    v->GetValue(value);
    v->GetPrevValue(prev);
    ExpectNear(value, c.expected);
    // An operation that stored an intermediate result first would leave that here instead of the
    // starting value.
    ExpectNear(prev, {2, 0, 0});
    EXPECT_FLOAT_EQ(v->GetPrevLength(), 2.0f);
    EXPECT_NEAR(v->GetLength(), std::sqrt(value.x * value.x + value.y * value.y + value.z * value.z), 1e-5f);
    if (out.x != 99) ExpectNear(out, c.expected);
    v->Free();
  }
  other->Free();
}

// Each result is worked out from {2, 0, 0} again, so a form that changed the vector would also
// spoil the checks after it.
TEST(PhVectorTest, OutputFormsLeaveTheValue) {
  TPhVector* v = Make({2, 0, 0});
  TPhVector* other = Make({0, 3, 0});
  D3DVECTOR out;
  v->SumOut({1, 1, 1}, out);
  ExpectNear(out, {3, 1, 1});
  v->DiffOutI(other, out);
  ExpectNear(out, {2, -3, 0});
  v->CrossOutI(other, out);
  ExpectNear(out, {0, 0, 6});
  v->ScaleOut(out, 2);
  ExpectNear(out, {4, 0, 0});
  v->GetNegValue(out);
  ExpectNear(out, {-2, 0, 0});
  EXPECT_FLOAT_EQ(v->DotI(other), 0.0f);
  EXPECT_NEAR(v->AngleToI(other), 1.5708f, 1e-4f);
  EXPECT_NEAR(v->AngleTo({-1, 0, 0}), 3.14159f, 1e-4f) << "the cosine is clamped, never NaN";
  v->RotateOut({0, 0, 1}, out, 3.14159265f / 2);
  // A quarter turn about z takes {2, 0, 0} to y = 2 or y = -2. The absolute value accepts either
  // sense of rotation.
  EXPECT_NEAR(std::fabs(out.y), 2.0f, 1e-4f);
  D3DVECTOR value, prev;
  v->GetValue(value);
  v->GetPrevValue(prev);
  ExpectNear(value, {2, 0, 0});
  ExpectNear(prev, {0, 0, 0});  // untouched since the first SetValue
  v->Free();
  other->Free();
}

// Below the threshold neither the vector nor the argument changes. Above it the vector turns but
// keeps its length of 3, and the caller's own direction is rewritten to length 1, so pass a copy
// if the original is still needed.
TEST(PhVectorTest, SetDirNeedsALengthAboveTheThreshold) {
  struct Case {
    float length;
    bool turns;
  } cases[] = {{0.00005f, false}, {0.001f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    TPhVector* v = Make({3, 0, 0});
    D3DVECTOR d{0, c.length, 0};
    v->SetDir(d);
    D3DVECTOR value;
    v->GetValue(value);
    if (c.turns) {
      ExpectNear(value, {0, 3, 0});
      ExpectNear(d, {0, 1, 0});  // normalised in place
    } else {
      ExpectNear(value, {3, 0, 0});
      ExpectNear(d, {0, c.length, 0});
    }
    v->Free();
  }
}

// The timer hands back the untyped pointer it was given, and the cast is unchecked, so the data
// must be an EndLog that is still alive when the timer ends.
struct EndLog {
  std::vector<float> values;
  static void Record(void* data, float value) { static_cast<EndLog*>(data)->values.push_back(value); }
};

// A negative limit is taken by its size, so -0.5 becomes 0.5. Ticks of 0.4 and 0.3 make 0.7, and
// the action receives the 0.2 beyond the limit, while the elapsed time is held at 0.5 and the
// fraction at 1.
TEST(PhTimerTest, TheOvershootGoesToTheEndAction) {
  EndLog log;
  TPhTimer timer(&EndLog::Record, &log);
  timer.SetLimit(-0.5f);
  EXPECT_FLOAT_EQ(timer.Limit(), 0.5f);
  timer.Tick(1.0f);
  EXPECT_TRUE(log.values.empty()) << "a timer that was not started does not run";
  timer.Start();
  timer.Tick(0.4f);
  EXPECT_TRUE(log.values.empty());
  timer.Tick(0.3f);
  ASSERT_EQ(log.values.size(), 1u);
  EXPECT_NEAR(log.values[0], 0.2f, 1e-6f);
  EXPECT_FLOAT_EQ(timer.Elapsed(), 0.5f);
  EXPECT_FLOAT_EQ(timer.Fraction(), 1.0f);
  EXPECT_TRUE(timer.Stopped());
  timer.Tick(0.3f);
  EXPECT_EQ(log.values.size(), 1u) << "it ends once";

  TPhTimer empty;
  empty.Start();
  // With no limit set, the fraction reads 0 instead of dividing by zero.
  EXPECT_EQ(empty.Fraction(), 0.0f);
  empty.Tick(0.1f);  // no end action: nothing to run
  EXPECT_TRUE(empty.Stopped());
}

class MovePointTest : public scenetest::SceneTest {};

// Counts the calls and ignores the value passed, since only how often the target was lost matters.
struct LostLog {
  int count = 0;
  static void Record(void* data, float) { ++static_cast<LostLog*>(data)->count; }
};

TEST_F(MovePointTest, KeepsTheLastPositionAndRunsTheLostActionOnceWhenTheTargetGoes) {
  LostLog lost;
  TPhMovePoint* point = TPhMovePoint::Init(nullptr, &LostLog::Record, &lost);
  auto* target = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(nullptr);
  scenetest::PlaceAndDraw(target, {5, 6, 7});
  point->SetTarget(target);
  EXPECT_TRUE(point->HasTarget());
  D3DVECTOR p;
  point->GetPoint(p);
  ExpectNear(p, {5, 6, 7});
  D3DVECTOR forward, side, up;
  point->GetTargetAxes(forward, side, up);
  ExpectNear(forward, {1, 0, 0});  // no physics unit: the world axes
  EXPECT_FALSE(point->GetVelocity(nullptr, nullptr, nullptr));
  EXPECT_FALSE(point->GetFollowPoint(p)) << "no physics unit: the position, and false";
  ExpectNear(p, {5, 6, 7});

  // The target ends while the point still follows it. The point must hear of this, run the action
  // and go on answering with the last position, {5, 6, 7}.
  target->Free();
  EXPECT_EQ(lost.count, 1);
  EXPECT_FALSE(point->HasTarget());
  point->GetPos(p);
  ExpectNear(p, {5, 6, 7});
  EXPECT_FALSE(point->GetFollowPoint(p));
  point->Free();
  // Freeing the point itself must not count as losing the target a second time.
  EXPECT_EQ(lost.count, 1);

  // A fixed point replaces the target and its link: the unit's end is no longer heard.
  TPhMovePoint* fixed = TPhMovePoint::Init(nullptr, &LostLog::Record, &lost);
  auto* other = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(nullptr);
  fixed->SetTarget(other);
  fixed->SetPoint({1, 2, 3});
  EXPECT_FALSE(fixed->HasTarget());
  // If the link stayed, freeing the unit below would run the lost action for a target the point
  // had already given up.
  EXPECT_FALSE(other->IsSubscriber(fixed));
  other->Free();
  EXPECT_EQ(lost.count, 1);
  fixed->GetPoint(p);
  ExpectNear(p, {1, 2, 3});
  // A null direction falls back to the world x axis.
  fixed->SetDirection(nullptr);
  fixed->GetDirection(p);
  ExpectNear(p, {1, 0, 0});
  fixed->Free();

  // Create without arguments makes no point: it reports a message and returns null. Points come
  // from Init.
  EXPECT_EQ(TPhMovePoint::Create(), nullptr);
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text, "TPhMovePoint.Create();");
}

// Before a target is bound, each getter reports one message and returns to the caller.
TEST_F(MovePointTest, ADynamicTargetReportsAMissingSourceAndFollowsItsUnit) {
  auto* target = new TPhDynamicTargetObj;
  D3DVECTOR p{};
  target->GetPos(p);
  target->GetVelocity(p);
  ASSERT_EQ(sink.boxes.size(), 2u);
  EXPECT_EQ(sink.boxes[0].text, "TPhDynamicTargetObj.GetPos: c_ITarget = nil");
  EXPECT_EQ(sink.boxes[1].text, "TPhDynamicTargetObj.GetVelocity: c_ITarget = nil");

  TBaseRenderUnit* unit = Make(nullptr, "target");
  scenetest::PlaceAndDraw(unit, {1, 2, 3});
  target->SetTarget(unit);
  target->GetPos(p);
  ExpectNear(p, {1, 2, 3});
  // A non-null marker that is never dereferenced: finding null afterwards proves that the call
  // wrote the pointer.
  IPhVector* velocity = reinterpret_cast<IPhVector*>(1);
  target->GetVelocityVector(velocity);
  EXPECT_EQ(velocity, nullptr) << "the unit has no physics unit";
  target->SetTarget(unit);  // a second binding frees the first wrapper
  target->GetPos(p);
  ExpectNear(p, {1, 2, 3});
  // Still the two messages from the start, so no call after the binding reported anything.
  EXPECT_EQ(sink.boxes.size(), 2u);
  target->Free();
}

}  // namespace
