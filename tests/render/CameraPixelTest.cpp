// What the game camera's mirrored projection shows: the world's left is the picture's left.
#include <gtest/gtest.h>

#include <vector>

#include "physics/CameraClass.h"
#include "render/ModelTestSupport.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_LOD.h"
#include "render/ResourceTestSupport.h"

namespace {

using rendertest::PixelAt;
using rendertest::ReadPixels;

// The sink stands ready while a test runs, so a test can assert at its end that no message box was
// asked for.
class CameraPixelTest : public modeltest::ModelTest {
 protected:
  RecordingSink sink;
};

TEST_F(CameraPixelTest, SeenAlongXWithZUpAUnitAtPlusYIsDrawnInTheLeftHalf) {
  CMTreeClass* ship = Demo("demo_ship.cm");
  TRenderObject* wings = ship->CreateRO("wings", false, 0);
  ASSERT_NE(wings, nullptr);
  // With all eight lights off and the ambient at full white, the wings' brightness does not hang
  // on the way their faces point.
  for (DWORD i = 0; i < 8; ++i) d3dd->LightEnable(i, 0);
  RE_SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFFu);
  // The camera as the game makes it: at the origin, looking along +x, up +z.
  CameraClass camera;
  camera.SetFOV(60.0f);
  camera.SetViewportSize(64, 48);
  camera.CalcMatrices(d3dd, false, nullptr, 150000.0f, 3.0f, nullptr);
  const D3DVIEWPORT9 record{0, 0, 64, 48, 0.0f, 1.0f};
  d3dd->SetViewport(&record);
  // The unit stands 40 ahead and 15 to one side, about 21 degrees off the view axis, so it should
  // stay clear of the middle column.
  for (const float y : {15.0f, -15.0f}) {
    SCOPED_TRACE(y);
    D3DMATRIX world{};
    world._11 = world._22 = world._33 = world._44 = 1.0f;
    world._41 = 40;
    world._42 = y;
    d3dd->SetTransform(D3DTS_WORLD, &world);
    // Each pass starts from black and full depth, otherwise the first side's pixels would be
    // counted in the second.
    d3dd->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    d3dd->BeginScene();
    wings->Draw();
    d3dd->EndScene();
    const std::vector<D3DCOLOR> pixels = ReadPixels();
    int left = 0, right = 0;
    for (int py = 0; py < 48; ++py)
      for (int px = 0; px < 64; ++px)
        if (PixelAt(pixels, px, py) & 0xFFFFFF) ++(px < 32 ? left : right);
    if (y > 0) {
      EXPECT_GT(left, 0);
      EXPECT_EQ(right, 0);
    } else {
      EXPECT_EQ(left, 0);
      EXPECT_GT(right, 0);
    }
  }
  RE_SetRenderState(D3DRS_AMBIENT, 0);
  EXPECT_TRUE(sink.boxes.empty());
}

}  // namespace
