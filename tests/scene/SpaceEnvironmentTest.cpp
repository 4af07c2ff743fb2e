// The environment's generated and moving parts: star generation and its density map, the
// dust round the camera, the lens flare's elements and the planets' scaled space.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "core/EngineMath.h"
#include "core/LuaMachine.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/CM_Tree.h"
#include "scene/DustClass.h"
#include "scene/LensFlareClass.h"
#include "scene/PlanetClass.h"
#include "scene/StarsClass.h"
#include "SceneTestSupport.h"
#include "support/TempDir.h"

namespace {

using scenetest::SceneTest;

// Draws from a list, then repeats it: the generator of the star and dust tests.
class ListRandom : public IMathRandom {
 public:
  explicit ListRandom(std::vector<double> reals, std::vector<int32_t> wholes = {0})
      : reals_(std::move(reals)), wholes_(std::move(wholes)) {}
  double Real() override { return reals_[r_++ % reals_.size()]; }
  int32_t Whole(int32_t n) override { return wholes_[w_++ % wholes_.size()] % n; }
  size_t RealDraws() const { return r_; }

 private:
  std::vector<double> reals_;
  std::vector<int32_t> wholes_;
  size_t r_ = 0, w_ = 0;
};

class SpaceEnvironmentTest : public SceneTest {
 protected:
  void TearDown() override {
    SetMathRandom(nullptr);
    SceneTest::TearDown();
  }
};

// ---------------------------------------------------------------- stars

TEST(StarDensityMapTest, TheMapIsNamedAfterTheSkyTextureAndReadByContent) {
  EXPECT_EQ(StarDensityMapName("sky.dds"), "sky_alpha.dds");
  EXPECT_EQ(StarDensityMapName("DATA/TEXTURES/ENV/SKY.BMP"), "DATA/TEXTURES/ENV/SKY_alpha.BMP");
  TempDir dir;
  // A valid 2 x 1 bitmap under a ".dds" name: it is read as the bitmap it is.
  const std::string named = (dir / "sky_alpha.dds").string();
  {
    const unsigned char bmp[] = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0,
                                 1, 0, 32, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 255, 255, 255, 255, 0, 0, 0, 255};
    std::ofstream(named, std::ios::binary).write(reinterpret_cast<const char*>(bmp), sizeof bmp);
  }
  StarDensityMap map;
  map.Load(named);
  EXPECT_FALSE(map.Empty());
  // An unreadable file is ignored: every direction is then allowed.
  const std::string broken = (dir / "broken_alpha.dds").string();
  std::ofstream(broken, std::ios::binary) << "not a picture";
  StarDensityMap none;
  none.Load(broken);
  EXPECT_TRUE(none.Empty());
  EXPECT_FLOAT_EQ(none.Density({1, 0, 0}), 1.0f);
}

TEST(StarDensityMapTest, DirectionsFallOnTheirPixelWithYAndZExchanged) {
  // 4 x 2: the upper row is white on its left half; everything else black.
  StarDensityMap map;
  map.Set(4, 2, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF000000u, 0xFF000000u, 0, 0, 0, 0});
  struct Case {
    D3DVECTOR d;
    float density;
  } cases[] = {
      // Straight along z: the picture's pole, wrapped past the top to the lower row.
      {{0, 0, 1}, 0.0f},
      // Yaw pi - pi/2 -> column 1; z above the middle -> row 0 (white).
      {{-1, 0, 0.5f}, 1.0f},
      // The same yaw below the middle -> row 1 (black); y does not lift a direction.
      {{-1, 0, -0.5f}, 0.0f},
      {{-1, 0.5f, 0}, 0.0f},
  };
  for (const Case& c : cases) EXPECT_NEAR(map.Density(c.d), c.density, 1e-5f) << c.d.x << " " << c.d.y << " " << c.d.z;
}

TEST_F(SpaceEnvironmentTest, StarsCarryBrightnessFromPointStarsToBigStars) {
  // Every real draw 0.1 (accepted, the point d = (0.4, 0.4, 0.4)); every whole draw 49.
  ListRandom random({0.1}, {49});
  SetMathRandom(&random);
  auto* stars = Make<TStarsClass>(nullptr, "stars");
  stars->SetCounts(3, 2);
  stars->GenerateWith(7, StarDensityMap{});
  ASSERT_EQ(stars->PointStarsMade(), 3);
  ASSERT_EQ(stars->BigStarsMade(), 2);
  // k = 49 % 21 = 7 (< 16): class 2, brightness 49 % 80 + 20 = 69.
  for (const VertexPosColorTex2& v : stars->PointVertices()) {
    EXPECT_EQ(v.diffuse, 0x45FFFFFFu);
    EXPECT_FLOAT_EQ(v.x, 0.4f);
  }
  const auto& big = stars->BigVertices();
  ASSERT_EQ(big.size(), 12u);
  // The first big star's grey comes from the last point star: 1.2 x 69 = 83.
  EXPECT_EQ(big[0].diffuse, 0x00535353u);
  // The next from the first big star's class-1 brightness 49 % 100 + 50 = 99 -> 119.
  EXPECT_EQ(big[6].diffuse, 0x00777777u);
  const float uv[6][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(big[i].u1, uv[i][0]);
    EXPECT_EQ(big[i].v1, uv[i][1]);
  }
  // Corners at distance about 100 from the sky's centre.
  EXPECT_NEAR(VectorLength({big[0].x, big[0].y, big[0].z}), 100.0f, 2.0f);
}

TEST_F(SpaceEnvironmentTest, BrightnessAbove212GivesFullGreyAndADarkMapEndsGeneration) {
  // Point class 0 (k = 20), brightness 44 % 50 + 205 = 249: the big star's grey is 255.
  ListRandom bright({0.1}, {20, 44, 20, 44});
  SetMathRandom(&bright);
  auto* stars = Make<TStarsClass>(nullptr, "stars");
  stars->SetCounts(1, 1);
  stars->GenerateWith(3, StarDensityMap{});
  ASSERT_EQ(stars->BigVertices().size(), 6u);
  EXPECT_EQ(stars->BigVertices()[0].diffuse, 0x00FFFFFFu);
  // An all-black map rejects every draw: generation stops after its bound.
  ListRandom dark({0.5});
  SetMathRandom(&dark);
  StarDensityMap black;
  black.Set(4, 2, std::vector<uint32_t>(8, 0xFF000000u));
  stars->SetCounts(10, 10);
  stars->GenerateWith(3, black);
  EXPECT_EQ(stars->PointStarsMade(), 0);
  EXPECT_EQ(stars->BigStarsMade(), 0);
}

// ---------------------------------------------------------------- dust

TEST_F(SpaceEnvironmentTest, DustFadesWithDistanceAndStreakLength) {
  auto* dust = Make<DustClass>(nullptr, "dust");
  struct Case {
    float d, L, f;
  } cases[] = {{137.5f, 0, 1}, {25, 0, 0}, {250, 0, 0}, {137.5f, 1500, 0}, {137.5f, 3000, 0}, {137.5f, 750, 0.25f}};
  for (const Case& c : cases) EXPECT_NEAR(dust->Fade(c.d, c.L), c.f, 1e-5f) << c.d << " " << c.L;
}

TEST_F(SpaceEnvironmentTest, DustShowsNoStreaksAfterALongFrameAndFollowsTheCamera) {
  auto* dust = Make<DustClass>(nullptr, "dust");
  CameraClass cam;
  cam.SetPosAndTarget({0, 0, 0}, {0, 0, 1});
  cam.SetUp({0, 1, 0});
  dust->TickWithCamera(16, &cam);
  cam.SetPosAndTarget({0, 0, 10}, {0, 0, 11});
  dust->TickWithCamera(16, &cam);
  EXPECT_GT(dust->StreakLength(), 0.0f);
  // A 150 ms frame: previous and current camera agree, so no streak has length.
  cam.SetPosAndTarget({0, 0, 40}, {0, 0, 41});
  dust->TickWithCamera(150, &cam);
  EXPECT_FLOAT_EQ(dust->StreakLength(), 0.0f);
  // Two cells on: the cells behind are re-targeted round the new camera cell.
  cam.SetPosAndTarget({0, 0, 1000}, {0, 0, 1001});
  dust->TickWithCamera(150, &cam);
  std::vector<int32_t> zs;
  for (const DustClass::Cell& cell : dust->Cells()) zs.push_back(cell.z);
  for (int32_t z : zs) EXPECT_TRUE(z == 2 || z == 1) << z;
  // Streaks never pass the buffer's room: four vertices a point, two a point of room.
  EXPECT_LE(dust->PrimitiveCount(), 5000);
}

// ---------------------------------------------------------------- lens flares

class LensFlareTest : public SpaceEnvironmentTest {
 protected:
  void SetUp() override {
    SpaceEnvironmentTest::SetUp();
    LuaMachine = new TLuaMachine();
    LuaMachine->Init();
  }
  void TearDown() override {
    delete LuaMachine;
    LuaMachine = nullptr;
    SpaceEnvironmentTest::TearDown();
  }
};

TEST_F(LensFlareTest, ElementsComeFromTheQuotedFxEntryUpToAHundred) {
  // A light name with a quote and a bracket: it reaches Lua only as a quoted string.
  const std::string light = "SUN\"]=1 os.exit() --";
  LuaMachine->RunCommand(R"(fx = { ["SUN\"]=1 os.exit() --"] = { lens = {} } }
    for i = 1, 150 do fx["SUN\"]=1 os.exit() --"].lens[i] = { RelativePos = i / 150, RelativeSize = 0.5, texture = "x.bmp" } end
    fx.three = { lens = { { RelativePos = 0, RelativeSize = 1, texture = "a" }, { RelativePos = 0.5, RelativeSize = 2, texture = "b" },
                          { RelativePos = 1, RelativeSize = 0.25, texture = "c" } } })");
  CMShapeRecord shape;
  shape.center = {1, 2, 3};
  shape.radius = 4;
  auto* many = Make<LensflareClass>(nullptr, "flare");
  many->LoadFromLua(shape, light, 0xFFFF8040u);
  EXPECT_EQ(many->ChildCount(), 100);
  auto* three = Make<LensflareClass>(nullptr, "flare3");
  three->LoadFromLua(shape, "three", 0xFFFF8040u);
  ASSERT_EQ(three->ChildCount(), 3);
  auto* second = dynamic_cast<LensClass*>((*three->Children())[1]);
  ASSERT_NE(second, nullptr);
  EXPECT_FLOAT_EQ(second->Size(), 1200.0f);
  EXPECT_FLOAT_EQ(second->BaseColour().r, 1.0f);
  EXPECT_FLOAT_EQ(three->GetInitialMatrix()._11, 4.0f);
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(LensFlareTest, ElementsSitOnTheLineThroughTheViewportCentreInPixels) {
  // The viewport of the fixture is 640 x 480; the element at relative position 1/3 with
  // delta 1.5 lands on the centre whatever the sun's pixel.
  auto* flare = Make<LensflareClass>(nullptr, "flare");
  LensClass* lens = flare->AddLens();
  lens->SetViewportID(viewport);
  lens->SetRelativePos(1.0f / 3.0f);
  flare->SetRelativeDelta2(1.5f);
  flare->SetScreenPosition({100, 50, 0});
  EXPECT_NEAR(lens->GetWorldMatrix()._41, 320.0f, 1e-3f);
  EXPECT_NEAR(lens->GetWorldMatrix()._42, 240.0f, 1e-3f);
  // Position 0 stays on the sun's pixel, not scaled by the screen's size against 1024 x 768.
  lens->SetRelativePos(0);
  flare->SetScreenPosition({600, 400, 0});
  EXPECT_FLOAT_EQ(lens->GetWorldMatrix()._41, 600.0f);
  EXPECT_FLOAT_EQ(lens->GetWorldMatrix()._42, 400.0f);
}

TEST_F(LensFlareTest, ElementsFadeInAndOutIn300Milliseconds) {
  auto* flare = Make<LensflareClass>(nullptr, "flare");
  LensClass* lens = flare->AddLens();
  lens->SetBaseColor(0xFFFFFFFFu);
  flare->BeginFading(true);
  lens->Tick(150);
  EXPECT_NEAR(lens->Fade(), 0.15f, 1e-5f);
  lens->Tick(150);
  lens->Tick(0);
  EXPECT_NEAR(lens->Colour().r, 1.0f, 1e-5f) << "full after 300 ms";
  flare->BeginFading(false);
  lens->Tick(300);
  lens->Tick(0);
  EXPECT_NEAR(lens->Colour().r, 0.0f, 1e-5f) << "gone 300 ms later";
}

// ---------------------------------------------------------------- planets

TEST_F(SpaceEnvironmentTest, PlanetsLiveInASpaceScaledByAThousand) {
  auto* planet = Make<PlanetClass>(nullptr, "planet");
  D3DMATRIX m;
  D3DXMatrixTranslation(&m, 0, 0, 5000000.0f);
  D3DMATRIX scaled;
  planet->GetScaledMatrix(scaled, m);
  EXPECT_FLOAT_EQ(scaled._43, 5000.0f);
  EXPECT_FLOAT_EQ(scaled._44, 1.0f);
  EXPECT_LT(scaled._43, PlanetClass::kFarPlane);
}

}  // namespace
