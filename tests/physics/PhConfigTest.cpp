/*
 * Turns parameter texts and a radius into a ship's physics parameters and checks the struct that
 * comes out. Each test writes texts under the mesh's "physic_params" child, and a fresh config
 * object then gives back the finished struct. A text must therefore be set before the build that
 * is to see it. The mesh is shared within a test, so a key keeps its text from one build to the
 * next until it is set again.
 */
#include <gtest/gtest.h>

#include <string>

#include "game/GameMesh.h"
#include "game/GameParams.h"
#include "physics/PhConfig.h"
#include "support/RecordingSink.h"

namespace {

class PhConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { mesh = new TGameMesh("demo_ship", nullptr); }
  void TearDown() override { DestroyGameTree(mesh); }
  TBaseGameObject* Ph() { return mesh->findChild("physic_params"); }
  // Reuses the child when the key already exists, so a later text replaces the earlier one instead
  // of adding a second child of the same name.
  void Set(const std::string& key, const std::string& text) {
    TBaseGameObject* value = Ph()->findChild(key);
    if (!value) value = new TGameObjectStringParam(key, Ph());
    value->stringUpdate(text);
  }
  TShipPhysicParams Build(float radius) {
    auto* config = new PhConfigObjClass(mesh, radius);
    TShipPhysicParams out;
    config->GetData(&out, sizeof(out));
    config->Free();
    return out;
  }

  RecordingSink sink;
  TGameMesh* mesh = nullptr;
};

// A word wins over the radius and matches in any case: "ship" at 5000 gives 0, where the empty
// word at 5000 gives 8. Zero and negative radii both give 0.
TEST_F(PhConfigTest, TheKindComesFromTheWordOrElseFromTheRadius) {
  struct Case {
    const char* word;
    float radius;
    int32_t kind;
  } cases[] = {
      {"BIG", 5, 8},         {"ship", 5000, 0},  {"Missile", 700, 1}, {"small", 0, 2},
      {"barga", 0, 4},       {"player", 0, 16},  {"FIELD", 0, 32},    {"container", 0, 64},
      {"field_nsc", 0, 128}, {"", 5, 1},         {"", 10, 2},         {"", 100, 4},
      {"", 700, 8},          {"", 5000, 8},      {"", 0, 0},          {"", -3, 0},
  };
  // Build throws when this text is not a boolean, so it is set before the loop.
  Set("ph_UseInFindWay", "0");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "\"" << c.word << "\" r " << c.radius);
    Set("ph_Type", c.word);
    EXPECT_EQ(Build(c.radius).Kind, c.kind);
  }
}

TEST_F(PhConfigTest, ValuesDefaultsAndAngles) {
  Set("ph_UseInFindWay", "1");
  Set("ph_MaxVelocity", "300");
  Set("ph_AccelerateTime", "4");
  Set("ph_MaxRollAngle", "57.3");
  Set("ph_MaxRotateVelocity", "114.6");
  Set("ph_MaxPitchAngle", "28.65");
  Set("ph_StartMoveAngle", "0");
  Set("ph_StaticRotate90Time", "1.5");
  TShipPhysicParams p = Build(50);
  EXPECT_FLOAT_EQ(p.Velocity, 300);
  EXPECT_FLOAT_EQ(p.MaxVelocity, 300);
  EXPECT_FLOAT_EQ(p.AccelerateTime, 4);
  // An exact compare: 57.3 / 57.3 is 1, while dividing by 180/pi would give about 1.00007.
  EXPECT_EQ(p.MaxRollAngle, 1.0f) << "divided by 57.3, not by 180/pi";
  EXPECT_FLOAT_EQ(p.MaxRotateVelocity, 2.0f);
  EXPECT_FLOAT_EQ(p.MaxPitchAngle, 0.5f);
  EXPECT_FLOAT_EQ(p.CosStartMoveAngle, 1.0f);
  EXPECT_FLOAT_EQ(p.StaticRotate90Time, 1.5f);
  // No text was set for this key. The default at radius 50 is the factor 1.2 plus a distance term
  // of 1.5.
  EXPECT_FLOAT_EQ(p.CollDist, 2.7f);
  EXPECT_FLOAT_EQ(p.PathFinderDist, 10.0f);
  EXPECT_EQ(p.RotateMass, 0.0f);
  EXPECT_EQ(p.RotateFading, 0.0f) << "a key left empty reads as 0";

  // Without a radius the distance term has nothing to divide: the factor alone.
  EXPECT_FLOAT_EQ(Build(0).CollDist, 1.2f);
  EXPECT_FLOAT_EQ(Build(-5).CollDist, 1.2f);
  // Given texts replace both defaults, even with no radius.
  Set("ph_collDist", "3.5");
  Set("ph_PathFinderDist", "4");
  p = Build(0);
  EXPECT_FLOAT_EQ(p.CollDist, 3.5f);
  EXPECT_FLOAT_EQ(p.PathFinderDist, 4.0f);
  EXPECT_TRUE(sink.boxes.empty());
}

// Any non-zero number counts as true, so "2.5" gives 1. Empty text is refused, not read as 0 like
// the other keys.
TEST_F(PhConfigTest, UseInFindWayMustBeABooleanText) {
  struct Case {
    const char* text;
    bool accepted;
    uint8_t value;
  } cases[] = {{"1", true, 1},  {"true", true, 1},   {"TRUE", true, 1}, {"0", true, 0},
               {"False", true, 0}, {"2.5", true, 1}, {"", false, 0},    {"yes", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Set("ph_UseInFindWay", c.text);
    if (c.accepted) {
      EXPECT_EQ(Build(10).UseInFindWay, c.value);
      continue;
    }
    try {
      Build(10);
      ADD_FAILURE() << "accepted";
    } catch (const PhConfigError& e) {
      // The message has to name both the mesh and the key, so that the bad entry can be found.
      const std::string text = e.what();
      EXPECT_NE(text.find("demo_ship"), std::string::npos) << text;
      EXPECT_NE(text.find("ph_UseInFindWay"), std::string::npos) << text;
    }
  }
}

TEST_F(PhConfigTest, AWrongSizeIsReportedAndCopiesNothing) {
  Set("ph_UseInFindWay", "1");
  Set("ph_MaxVelocity", "300");
  auto* config = new PhConfigObjClass(mesh, 10);
  TShipPhysicParams out;
  config->GetData(&out, sizeof(out) - 4);
  EXPECT_EQ(out.MaxVelocity, 0.0f);
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text, "PhConfigObjClass.GetData: _size <> sizeof(TShipPhysicParams)");
  // The config itself still holds 300, so the 0 above comes from the refused copy and not from a
  // failed read.
  EXPECT_FLOAT_EQ(config->GetMaxVelocity(), 300.0f);
  config->Free();
}

}  // namespace
