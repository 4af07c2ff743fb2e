// The planet body drawn through the device in its scaled space: it appears where its
// projection says, lit on the side of its sun; and a lens element over the sun's pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "physics/CameraClass.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/CM_File.h"
#include "render/ModelTestSupport.h"
#include "render/RE_D3DRoutine.h"
#include "scene/BaseRenderUnit.h"
#include "scene/EngineClass.h"
#include "scene/EnvironmentClass.h"
#include "scene/LensFlareClass.h"
#include "scene/PlanetClass.h"
#include "scene/UpdaterManager.h"

namespace {

using rendertest::ReadPixels;

TBaseRenderUnit* g_environment = nullptr;

bool PlanetObject(const std::string& object, const std::string& parameter, std::string& value) {
  if (object != "planet") return false;
  value = parameter == "max_name" ? "world_1" : "ball";
  return true;
}

// A closed sphere of unit radius in both windings, so that culling keeps one of them.
modeltest::ObjectSpec Ball(const std::string& name, const std::string& material) {
  modeltest::ObjectSpec ball{name, {}, {{material, false, {}}}, {}, {}, {}, {-1, -1, -1}, {1, 1, 1}};
  const int rings = 12, segments = 16;
  for (int i = 0; i <= rings; ++i)
    for (int j = 0; j <= segments; ++j) {
      const float t = 3.14159265f * float(i) / rings, p = 6.2831853f * float(j) / segments;
      const float x = std::sin(t) * std::cos(p), y = std::cos(t), z = std::sin(t) * std::sin(p);
      ball.vertices.push_back({x, y, z, x, y, z, 0, 0});
    }
  auto at = [&](int i, int j) { return uint32_t(i * (segments + 1) + j); };
  auto& idx = ball.materials[0].indices;
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < segments; ++j) {
      const uint32_t a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      idx.insert(idx.end(), {a, b, c, a, c, d, a, c, b, a, d, c});
    }
  return ball;
}

class SpaceEnvironmentPixelTest : public modeltest::ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    FreeUpdaterManager();
    CreateUpdaterManager();
    TEngine = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
    camera.SetFOV(30.0f);
    camera.SetViewportSize(64, 48);
    camera.SetPosAndTarget({0, 0, 0}, {1, 0, 0});
    camera.SetUp({0, 1, 0});
    camera.CalcMatrices(nullptr, false, nullptr, 150000.0f, 3.0f, nullptr);
    viewport = TEngine->Viewports().AddViewport(&record, &camera);
    RE_SetEnvironmentQuery([](TBaseRenderUnit*& e) {
      e = g_environment;
      return e != nullptr;
    });
    SetPlanetObjectReader(&PlanetObject);
    LuaMachine->RunCommand(R"(
      function length(t) if type(t) ~= "table" then return nil end local n = 0 for _ in pairs(t) do n = n + 1 end return n end
      mesh = { Sky = {}, ball = { path = "Models", name = "ball" } }
      spacemodel = { ball = { mesh = "ball", base_geomobject = "globe", atmosphere = {} } }
    )");
  }
  void TearDown() override {
    if (environment) {
      environment->DiscardBRU();
      environment->Free();
    }
    // What the environment put under the engine's root (its dust).
    if (const auto* children = TEngine->Children())
      for (TBaseRenderUnit* child : std::vector<TBaseRenderUnit*>(*children))
        if (child) {
          child->DiscardBRU();
          child->Free();
        }
    g_environment = nullptr;
    RE_SetEnvironmentQuery(nullptr);
    SetPlanetObjectReader(nullptr);
    EODestroyManager().Process();
    TEngine->Free();
    TEngine = nullptr;
    FreeUpdaterManager();
    RE_SetRenderState(D3DRS_AMBIENT, 0);
    CMTreeManager.Clear();
    ModelTest::TearDown();
  }
  // The environment: the sky object, the planet's object 5 000 000 ahead scaled by
  // 1 000 000, and a sun off to the +z side; no ambient light.
  void LoadEnvironment() {
    CMSceneClass* scene = CMSceneClass::Create();
    scene->SetSceneColor(0xFF000000u);
    for (const char* name : {"sky:Sky", "world_1"}) {
      CMGeomObjClass* o = CMGeomObjClass::Create(scene->GetStrings());
      o->SetNames(name, "", "");
      o->SetVertices(3);
      for (int i = 0; i < 3; ++i) o->SetVertex(i, {float(i), 0, 0}, 0, 0, {0, 1, 0});
      o->SetIndices(3);
      for (int i = 0; i < 3; ++i) o->SetIndex(i, uint32_t(i));
      D3DMATRIX m;
      D3DXMatrixScaling(&m, 1000000, 1000000, 1000000);
      o->SetMatrix(m);
      if (std::string(name) == "world_1") o->SetPosition({5000000, 0, 0});
      scene->AddGeomObj(o);
    }
    CMLightDesc sun;
    sun.name = "SUNLIGHT_1";
    sun.position = {5000000, 0, 5000000};
    sun.color = {1, 1, 1, 1};
    scene->AddLight(sun);
    const std::string path = data->Root() + "/data/env.cm";
    std::string error;
    ASSERT_TRUE(scene->SaveToFile(path, &error)) << error;
    scene->Free();
    std::filesystem::create_directories(data->Root() + "/data/Models");
    modeltest::WriteModel(data->Root() + "/data/Models/ball.cm", {Ball("globe", "demo_planet_surface")});
    environment = TBaseRenderUnit::CreateUnit<TEnvironmentClass>(nullptr);
    environment->SetViewportID(viewport);
    environment->LoadEnvironment(path);
    g_environment = environment;
  }
  void Begin() {
    // The device as the game starts it (normals normalised: the scaled space's matrices
    // are far from unit size).
    RE_ResetDeviceStates();
    for (DWORD i = 0; i < 8; ++i) d3dd->LightEnable(i, 0);
    d3dd->SetViewport(&record);
    d3dd->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    d3dd->BeginScene();
  }

  RecordingSink sink;
  CameraClass camera;
  const D3DVIEWPORT9 record{0, 0, 64, 48, 0.0f, 1.0f};
  int32_t viewport = -1;
  TEnvironmentClass* environment = nullptr;
  CMTreeClass* planetTree = nullptr;
};

TEST_F(SpaceEnvironmentPixelTest, ThePlanetBodyIsDrawnWhereProjectedAndLitFromItsSun) {
  LoadEnvironment();
  PlanetClass* planet = nullptr;
  ASSERT_TRUE(environment->AddPlanet("planet", planet));
  planetTree = planet->SpaceModelTree();
  environment->SmartTransform(nullptr);
  Begin();
  planet->Render();
  d3dd->EndScene();
  const std::vector<D3DCOLOR> pixels = ReadPixels();
  // Scaled, the body is 5000 ahead with radius 1000: a disc about the centre.
  // The demo surface colour is blue-green; its blue channel shows the light.
  auto red = [&](int x, int y) { return int(pixels[size_t(y) * 64 + size_t(x)] & 0xFF); };
  int lit = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) lit += red(x, y) > 0;
  EXPECT_GT(lit, 60) << "the body covers the middle of the picture";
  EXPECT_EQ(red(1, 1), 0) << "nothing in the corner";
  // Looking along +x with y up, +z (the sun's side) is the picture's left.
  EXPECT_GT(red(19, 24), red(45, 24) + 40) << "lit on its sun's side";
  EXPECT_TRUE(sink.boxes.empty()) << sink.boxes[0].text;
}

TEST_F(SpaceEnvironmentPixelTest, ALensElementIsDrawnOverTheSunsPixel) {
  auto* flare = TBaseRenderUnit::CreateUnit<LensflareClass>(nullptr);
  flare->SetViewportID(viewport);
  LensClass* lens = flare->AddLens();
  lens->SetViewportID(viewport);
  lens->SetBaseColor(0xFFFFFFFFu);
  lens->SetSizeFactor(8.0f / 600.0f);
  // The sun ahead and to the upper left of the centre.
  flare->SetPosition({1000, 100, 150});
  flare->SmartTransform(nullptr);
  Begin();
  flare->RenderSelf();
  lens->Tick(300);
  lens->Tick(0);
  lens->RenderSelf();
  d3dd->EndScene();
  const std::vector<D3DCOLOR> pixels = ReadPixels();
  const float sx = lens->GetWorldMatrix()._41, sy = lens->GetWorldMatrix()._42;
  EXPECT_LT(sx, 32.0f);
  EXPECT_LT(sy, 24.0f);
  auto grey = [&](float x, float y) { return int(pixels[size_t(y) * 64 + size_t(x)] & 0xFF); };
  EXPECT_GT(grey(sx, sy), 0) << "the element over the sun";
  EXPECT_EQ(grey(60, 44), 0) << "nothing far from it";
  flare->DiscardBRU();
  flare->Free();
}

}  // namespace
