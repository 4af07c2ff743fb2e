// A unit drawn where its key animation has put it appears on the screen where its
// projection says: the demo ship's turning radar, swung round on an arm, drawn through the
// device with the unit's drawn matrix and its viewport camera's matrices.
#include <gtest/gtest.h>

#include <cmath>

#include "physics/CameraClass.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/CM_Builders.h"
#include "render/ModelTestSupport.h"
#include "render/RE_D3DRoutine.h"
#include "scene/BaseRenderUnit.h"
#include "scene/EngineClass.h"
#include "scene/LightClass.h"
#include "scene/SimpleKeyAnimation.h"
#include "scene/UpdaterManager.h"

namespace {

using rendertest::ReadPixels;

class UnitScreenPixelTest : public modeltest::ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    FreeUpdaterManager();
    CreateUpdaterManager();
    TEngine = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
  }
  void TearDown() override {
    if (arm) {
      arm->DiscardBRU();
      arm->Free();
    }
    EODestroyManager().Process();
    TEngine->Free();
    FreeUpdaterManager();
    RE_SetRenderState(D3DRS_AMBIENT, 0);
    ModelTest::TearDown();
  }
  // The centre of the pixels that are not the background, in pixels.
  static bool Centroid(const std::vector<D3DCOLOR>& pixels, float& x, float& y) {
    double sx = 0, sy = 0;
    int n = 0;
    for (int py = 0; py < 48; ++py)
      for (int px = 0; px < 64; ++px)
        if (pixels[size_t(py) * 64 + size_t(px)] & 0xFFFFFF) {
          sx += px + 0.5;
          sy += py + 0.5;
          ++n;
        }
    if (n < 4) return false;
    x = float(sx / n);
    y = float(sy / n);
    return true;
  }

  RecordingSink sink;
  TBaseRenderUnit* arm = nullptr;
};

TEST_F(UnitScreenPixelTest, TheAnimatedPartAppearsWhereItsProjectionPutsIt) {
  CMTreeClass* ship = Demo("demo_ship.cm");
  // A small cube that an exporter placed at (5, 5, 5): centred, it is drawn about the
  // unit's origin.
  modeltest::ObjectSpec cube{"cube", {}, {{"demo_ship_trim", false, {}}}, {}, {5, 5, 5}, {}, {4.6f, 4.6f, 4.6f},
                             {5.4f, 5.4f, 5.4f}};
  for (int i = 0; i < 8; ++i) {
    const float x = (i & 1) ? 0.4f : -0.4f, y = (i & 2) ? 0.4f : -0.4f, z = (i & 4) ? 0.4f : -0.4f;
    cube.vertices.push_back({5 + x, 5 + y, 5 + z, x, y, z, 0, 0});
  }
  // Each face in both windings: whatever the culling, it is drawn.
  const uint32_t faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
  for (const auto& f : faces)
    cube.materials[0].indices.insert(cube.materials[0].indices.end(),
                                     {f[0], f[1], f[2], f[0], f[2], f[3], f[0], f[2], f[1], f[0], f[3], f[2]});
  TRenderObject* radar = Model({cube})->CreateRO("cube", false, CMB_CENTER);
  ASSERT_NE(radar, nullptr);

  CameraClass camera;
  camera.SetFOV(30.0f);
  camera.SetViewportSize(64, 48);
  camera.SetPosAndTarget({0, 6, -14}, {0, 0.6f, -1.2f});
  camera.SetUp({0, 1, 0});
  camera.CalcMatrices(nullptr, false, nullptr, 150000.0f, 3.0f, nullptr);
  const D3DVIEWPORT9 record{0, 0, 64, 48, 0.0f, 1.0f};
  const int32_t viewport = TEngine->Viewports().AddViewport(&record, &camera);

  // The arm plays the radar's turn; the part sits 3 units out along the arm's x.
  arm = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(nullptr);
  arm->SetViewportID(viewport);
  ASSERT_TRUE(arm->AttachKeyAnimation(ship, "radar"));
  TBaseRenderUnit* part = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(arm);
  arm->AddChild(part);
  part->AddRenderObject(radar);
  D3DMATRIX out;
  D3DXMatrixTranslation(&out, 3, 0, 0);
  part->SetLocalMatrix(out);

  for (DWORD i = 0; i < 8; ++i) d3dd->LightEnable(i, 0);
  RE_SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFFu);
  d3dd->SetViewport(&record);
  float lastX = 0;
  int32_t steps = 0;
  for (float dt : {0.0f, 1500.0f}) {
    SCOPED_TRACE(dt);
    UpdaterManager->Update(dt, &steps);
    arm->SmartTransform(nullptr);
    part->Render();  // where it is drawn
    d3dd->SetTransform(D3DTS_WORLD, &part->GetDrawnMatrix());
    d3dd->SetTransform(D3DTS_VIEW, &camera.GetViewMatrix());
    d3dd->SetTransform(D3DTS_PROJECTION, &camera.GetProjMatrix());
    d3dd->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    d3dd->BeginScene();
    radar->Draw();
    d3dd->EndScene();
    float x = 0, y = 0;
    ASSERT_TRUE(Centroid(ReadPixels(), x, y));
    D3DXVECTOR4 clip;
    D3DVECTOR screen;
    ASSERT_TRUE(part->ProjectToScreen(clip, &screen));
    EXPECT_NEAR(screen.x, x, 1.5f);
    EXPECT_NEAR(screen.y, y, 1.5f);
    EXPECT_TRUE(part->IsOnScreen());
    if (dt > 0) {
      EXPECT_GT(std::fabs(x - lastX), 20.0f) << "half a turn swings the part across";
    }
    lastX = x;
  }
  EXPECT_EQ(static_cast<SimpleKeyAnimationClass*>(arm->GetKeyAnimation()->GetSelf())->GetKeyIndex(), 45);
  EXPECT_TRUE(sink.boxes.empty());
}

// The light set-up changes a light's specular colour after the manager has put the light
// on the device: the device gets the changed light too.
using UnitLightsOnDeviceTest = rendertest::DeviceStateTest;

TEST_F(UnitLightsOnDeviceTest, TheSpecularColourReachesTheDevice) {
  RecordingSink sink;
  TEngine = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
  CameraClass camera;
  const int32_t viewport = TEngine->Viewports().AddViewport(nullptr, &camera);
  TBaseRenderUnit* unit = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(nullptr);
  unit->SetViewportID(viewport);
  auto* lights = new LightClass(unit);
  unit->SetLights(lights);
  lights->AddLight("cabin", {1, 2, 3}, 0xFFFF0000, 0xFF0000FF, 1, 0);
  unit->SetupLights(4);
  D3DLIGHT9 onDevice{};
  d3dd->GetLight(0, &onDevice);
  EXPECT_EQ(onDevice.Position.y, 2.0f);
  EXPECT_EQ(onDevice.Specular.b, 1.0f);
  EXPECT_EQ(onDevice.Specular.r, 0.0f) << "not the manager's default grey";
  unit->RemoveUnitLights();
  BOOL on = 1;
  d3dd->GetLightEnable(0, &on);
  EXPECT_FALSE(on);
  unit->DiscardBRU();
  unit->Free();
  EODestroyManager().Process();
  TEngine->Free();
  EXPECT_TRUE(sink.boxes.empty());
}

}  // namespace
