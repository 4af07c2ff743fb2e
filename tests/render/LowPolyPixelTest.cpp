// The low-poly display of a bounding sphere: its collision mesh drawn where the mesh is,
// white in the container's colour mode and tinted in the children's.
#include <gtest/gtest.h>

#include "core/Core.h"
#include "physics/CameraClass.h"
#include "render/ModelTestSupport.h"
#include "render/RE_D3DRoutine.h"
#include "scene/BSphere.h"
#include "scene/BaseRenderUnit.h"
#include "scene/EngineClass.h"
#include "scene/MeshGeometry.h"
#include "scene/UpdaterManager.h"

namespace {

using rendertest::ReadPixels;

// Sets up the globals the display depends on, namely the low-poly switch, a fresh updater manager
// and an engine, and puts the switch back afterwards so other tests see it unchanged.
class LowPolyPixelTest : public modeltest::ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    savedSwitch_ = LowPolySwitch;
    LowPolySwitch = true;
    FreeUpdaterManager();
    CreateUpdaterManager();
    TEngine = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
  }
  void TearDown() override {
    // Still set only when the test stopped early, for example at a failed ASSERT; a full run frees
    // the unit itself.
    if (unit) {
      unit->DiscardBRU();
      unit->Free();
    }
    // Pending destroys are processed while the engine and the updater manager still exist.
    EODestroyManager().Process();
    TEngine->Free();
    FreeUpdaterManager();
    RE_SetRenderState(D3DRS_AMBIENT, 0);
    LowPolySwitch = savedSwitch_;
    ModelTest::TearDown();
  }

  RecordingSink sink;
  TBaseRenderUnit* unit = nullptr;

 private:
  bool savedSwitch_ = false;
};

TEST_F(LowPolyPixelTest, TheCollisionMeshIsDrawnInItsColourMode) {
  CameraClass camera;
  camera.SetFOV(60.0f);
  camera.SetViewportSize(64, 48);
  camera.SetPosAndTarget({0, 0, 0}, {0, 0, 1});
  camera.SetUp({0, 1, 0});
  camera.CalcMatrices(nullptr, false, nullptr, 150000.0f, 3.0f, nullptr);
  const D3DVIEWPORT9 record{0, 0, 64, 48, 0.0f, 1.0f};
  const int32_t viewport = TEngine->Viewports().AddViewport(&record, &camera);

  unit = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(nullptr);
  unit->SetViewportID(viewport);
  unit->CreateBSphereContainer();
  BSpheresContainerClass* container = unit->GetBSphereContainer();
  container->SetViewportID(viewport);
  ASSERT_TRUE(container->ShowLowPoly());
  // A square in z = 10 over the left half of the view (+x: the picture is mirrored),
  // both windings.
  auto* mesh = new MeshGeometryClass(container, "square");
  std::vector<D3DVECTOR> p = {{0, -3, 10}, {6, -3, 10}, {0, 3, 10}, {6, 3, 10}};
  std::vector<D3DVECTOR> n(4, D3DVECTOR{0, 0, -1});
  mesh->SetVertexData(p, p, n, n, 4);
  // The last two triangles repeat the first two with reversed winding, so the square shows
  // whichever side is culled.
  mesh->MutableIndices() = {0, 1, 2, 1, 3, 2, 0, 2, 1, 1, 2, 3};
  container->SetMeshGeometry(mesh);

  // With no lights and full ambient, the pixels depend on the material's colour and not on the
  // normals.
  for (DWORD i = 0; i < 8; ++i) d3dd->LightEnable(i, 0);
  RE_SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFFu);
  // RenderSelf is called directly below, so the test gives the device the camera's viewport and
  // matrices itself.
  d3dd->SetViewport(&record);
  d3dd->SetTransform(D3DTS_VIEW, &camera.GetViewMatrix());
  d3dd->SetTransform(D3DTS_PROJECTION, &camera.GetProjMatrix());

  struct Case {
    int32_t mode;
    bool white;
  };
  // The mode is not the colour drawn: 0x00FF00 must come out white, and 0 must not.
  for (const Case& c : {Case{0x00FF00, true}, Case{0, false}}) {
    SCOPED_TRACE(c.mode);
    container->BuildDebugObject(c.mode);
    ASSERT_NE(container->DebugObject(), nullptr);
    EXPECT_TRUE(container->_Is(BRU_OPAQUE));
    d3dd->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    d3dd->BeginScene();
    container->RenderSelf();
    d3dd->EndScene();
    const std::vector<D3DCOLOR> pixels = ReadPixels();
    // Both pixels lie on the middle row, halfway from the centre to either edge. The left one
    // falls inside the square, whose x runs from 0 to 6; the right one looks at negative x, where
    // only the black clear remains.
    const D3DCOLOR left = pixels[24 * 64 + 16], right = pixels[24 * 64 + 48];
    EXPECT_EQ(right & 0xFFFFFF, 0u) << "nothing where the mesh is not";
    const uint32_t r = (left >> 16) & 0xFF, g = (left >> 8) & 0xFF, b = left & 0xFF;
    if (c.white) {
      EXPECT_GE(r, 0xF0u);
      EXPECT_GE(g, 0xF0u);
      EXPECT_GE(b, 0xF0u);
    } else {
      // Red above 0x40 proves that something was drawn over the black, and blue below 0xF0 is
      // enough to rule out white.
      EXPECT_GT(r, 0x40u);
      EXPECT_LT(b, 0xF0u) << "not the container's white";
    }
  }
  EXPECT_TRUE(sink.boxes.empty());
  // Before the camera goes: an opaque unit leaves its camera's list when discarded.
  unit->DiscardBRU();
  unit->Free();
  // Cleared so that TearDown does not discard and free the unit a second time.
  unit = nullptr;
}

}  // namespace
