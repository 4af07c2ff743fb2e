// Levels of detail: which render object a distance chooses, and the demo ship drawn with
// its demo materials at the level its distance asks for.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/d3dx/d3dxmath.h"
#include "render/ModelTestSupport.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_LOD.h"

namespace {

using rendertest::NearRgb;
using rendertest::PixelAt;
using rendertest::ReadPixels;

class LODTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (lod) lod->Free();
    for (TRenderObject* o : ros) o->Free();
    EODestroyManager().Process();
  }
  TRenderObject* RO(UINT primitives) {
    auto* o = new TRenderObject;
    o->primitiveTotal = primitives;
    ros.push_back(o);
    return o;
  }
  TBRULOD* lod = new TBRULOD;
  std::vector<TRenderObject*> ros;
};

TEST_F(LODTest, SelectTakesTheFirstEntryFartherThanTheDistance) {
  TRenderObject* far = RO(100);
  TRenderObject* near = RO(1);
  TRenderObject* middle = RO(10);
  lod->AddLOD("far", far, 1000);
  lod->AddLOD("near", near, 100);
  lod->AddLOD("middle", middle, 300);
  struct Case {
    float distance;
    TRenderObject* chosen;
    UINT sum;
  };
  const Case cases[] = {
      {50, near, 1}, {100, middle, 11},  // the comparison is strict
      {299.5f, middle, 11}, {300, far, 111}, {5000, far, 111},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    UINT sum = 99;
    TRenderObject* ro = nullptr;
    EXPECT_TRUE(lod->SelectRO(sum, ro, c.distance));
    EXPECT_EQ(ro, c.chosen);
    EXPECT_EQ(sum, c.sum);
  }
}

TEST_F(LODTest, EmptyAndIndexedLookups) {
  UINT sum = 7;
  TRenderObject* ro = RO(1);
  EXPECT_FALSE(lod->SelectRO(sum, ro, 10));
  EXPECT_EQ(ro, nullptr);
  EXPECT_EQ(sum, 0u);
  EXPECT_FALSE(lod->GetRO(0, ro));

  TRenderObject* a = RO(1);
  TRenderObject* b = RO(2);
  lod->AddLOD("a", a, 200);
  lod->AddLOD("none", nullptr, 500);
  lod->AddLODList(nullptr);  // changes nothing
  EXPECT_TRUE(lod->GetRO(0, ro));
  EXPECT_EQ(ro, a);
  lod->AddLOD("b", b, 50);  // nearer than all: index 0
  EXPECT_TRUE(lod->GetRO(0, ro));
  EXPECT_EQ(ro, b);
  EXPECT_TRUE(lod->GetRO(1, ro));
  EXPECT_EQ(ro, a);
  EXPECT_FALSE(lod->GetRO(2, ro));  // an entry without a render object
  EXPECT_FALSE(lod->GetRO(3, ro));
  EXPECT_EQ(ro, nullptr);

  auto list = std::make_unique<LODList>();
  list->push_back({"c", 20, RO(3)});
  list->push_back({"d", 1000, nullptr});
  lod->AddLODList(std::move(list));
  ASSERT_EQ(lod->Entries()->size(), 5u);
  EXPECT_EQ((*lod->Entries())[0].name, "c");
  EXPECT_EQ((*lod->Entries())[4].name, "d");
  // The farthest entry has no render object: beyond it nothing is chosen, and the sum
  // covers the entries that have one.
  EXPECT_FALSE(lod->SelectRO(sum, ro, 5000));
  EXPECT_EQ(ro, nullptr);
  EXPECT_EQ(sum, 6u);
}

// The demo ship from above through a lens that keeps it the same size at any distance:
// the nearest level has a glass cap over the hull, the farther ones are hull alone.
class DemoShipTest : public modeltest::ModelTest {
 protected:
  void Look(float distance) {
    D3DMATRIX world{}, view{}, projection{};
    world._11 = world._22 = world._33 = world._44 = 1.0f;
    const D3DVECTOR eye{0, distance, 0}, at{0, 0, 0}, up{0, 0, 1};
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    // Mirrored as the game's camera builds it: the models are wound for that picture.
    D3DXMatrixPerspectiveFovLH(&projection, 2.0f * std::atan(4.0f / distance), -64.0f / 48.0f, distance * 0.5f,
                               distance * 2.0f);
    d3dd->SetTransform(D3DTS_WORLD, &world);
    d3dd->SetTransform(D3DTS_VIEW, &view);
    d3dd->SetTransform(D3DTS_PROJECTION, &projection);
  }
  RecordingSink sink;
  rendertest::EngineLogScope log;
};

TEST_F(DemoShipTest, DrawsItsMaterialsAtTheLevelOfItsDistance) {
  CMTreeClass* ship = Demo("demo_ship.cm");
  auto* lod = new TBRULOD;
  lod->AddLODList(ship->GetLODList("base", 0));
  TRenderObject* wings = ship->CreateRO("wings", false, 0);
  for (DWORD i = 0; i < 8; ++i) d3dd->LightEnable(i, 0);
  // No lights, full ambient: every part shows its material's ambient colour.
  RE_SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFFu);
  struct Case {
    float distance;
    const char* level;
    D3DCOLOR centre;
  };
  const Case cases[] = {
      {50, "base", 0x20C040},           // the glass cap
      {150, "base_lod_200", 0x2060C0},  // hull only
      {400, "base_lod_600", 0x2060C0},
      {5000, "base_lod_600", 0x2060C0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    UINT sum = 0;
    TRenderObject* ro = nullptr;
    ASSERT_TRUE(lod->SelectRO(sum, ro, c.distance));
    EXPECT_EQ(ro->objectName, c.level);
    Look(c.distance);
    d3dd->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    d3dd->BeginScene();
    ro->Draw();
    wings->Draw();
    d3dd->EndScene();
    const std::vector<D3DCOLOR> pixels = ReadPixels();
    EXPECT_TRUE(NearRgb(PixelAt(pixels, 32, 24), c.centre, 8));
    // The wings reach out to the sides, with the trim on their top; the corners are empty.
    EXPECT_TRUE(NearRgb(PixelAt(pixels, 20, 28), 0xE0C020, 8));
    EXPECT_TRUE(NearRgb(PixelAt(pixels, 1, 1), 0x000000, 8));
  }
  RE_SetRenderState(D3DRS_AMBIENT, 0);
  lod->Free();
  EXPECT_TRUE(sink.boxes.empty());
}

}  // namespace
