// The planet body drawn through the device in its scaled space: it appears where its
// projection says, lit on the side of its sun; and a lens element over the sun's pixel.
#include <gtest/gtest.h>

#include <array>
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
  // Looking along +x with y up, +z (the sun's side) is the mirrored picture's right.
  EXPECT_GT(red(45, 24), red(19, 24) + 40) << "lit on its sun's side";
  EXPECT_TRUE(sink.boxes.empty()) << sink.boxes[0].text;
}

TEST_F(SpaceEnvironmentPixelTest, ALensElementIsDrawnOverTheSunsPixel) {
  auto* flare = TBaseRenderUnit::CreateUnit<LensflareClass>(nullptr);
  flare->SetViewportID(viewport);
  LensClass* lens = flare->AddLens();
  lens->SetViewportID(viewport);
  lens->SetBaseColor(0xFFFFFFFFu);
  lens->SetSizeFactor(8.0f / 600.0f);
  // The sun ahead and to the upper left of the centre (-z: the picture is mirrored).
  flare->SetPosition({1000, 100, -150});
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

// ---------------------------------------------------------------- the halo

// A flat ring in the unit's xy plane (the plane that faces the camera), radii 1 and 1.25.
modeltest::ObjectSpec Ring(const std::string& name, const std::string& material) {
  modeltest::ObjectSpec ring{name, {}, {{material, false, {}}}, {}, {}, {}, {-1.25f, -1.25f, 0}, {1.25f, 1.25f, 0}};
  const int segments = 16;
  for (int j = 0; j < segments; ++j)
    for (float radius : {1.0f, 1.25f}) {
      const float p = 6.2831853f * float(j) / segments;
      ring.vertices.push_back({radius * std::cos(p), radius * std::sin(p), 0, 0, 0, 1, 0, 0});
    }
  auto& idx = ring.materials[0].indices;
  for (int j = 0; j < segments; ++j) {
    const uint32_t a = uint32_t(2 * j), b = a + 1, c = uint32_t(2 * ((j + 1) % segments)), d = c + 1;
    idx.insert(idx.end(), {a, b, d, a, d, c});
  }
  return ring;
}

// Position and normal of every vertex of a buffer.
std::vector<std::array<float, 6>> Points(IVertexBuffer* vb) {
  std::vector<std::array<float, 6>> out;
  void* data = nullptr;
  if (!vb || FAILED(vb->Lock(data, 0, 0, D3DLOCK_READONLY)) || !data) return out;
  for (UINT i = 0; i < vb->GetCount(); ++i) {
    const auto* v = reinterpret_cast<const float*>(static_cast<uint8_t*>(data) + size_t(i) * vb->GetStride());
    out.push_back({v[0], v[1], v[2], v[3], v[4], v[5]});
  }
  vb->Unlock();
  return out;
}

// Each frame the halo is drawn from a copy of its mesh turned towards the planet's
// silhouette: every vertex p turned about p x (0, 0, -1) by asin(R / d), R the planet's
// radius and d its distance from the eye, both in the scaled space. After the draw the
// render object holds its own buffer again, unbent, for the next frame and for anyone
// else who draws or reads it.
TEST_F(SpaceEnvironmentPixelTest, TheHaloIsDrawnBentToTheSilhouetteAndItsMeshIsGivenBack) {
  LuaMachine->RunCommand(R"(spacemodel.ball.atmosphere = { { geomobject = "halo", oreol = "1" } })");
  LoadEnvironment();
  modeltest::WriteModel(data->Root() + "/data/Models/ball.cm",
                        {Ball("globe", "demo_planet_surface"), Ring("halo", "demo_planet_surface")});
  PlanetClass* planet = nullptr;
  ASSERT_TRUE(environment->AddPlanet("planet", planet));
  planetTree = planet->SpaceModelTree();
  ASSERT_EQ(planet->ChildCount(), 1);
  auto* halo = dynamic_cast<PlanetClass*>((*planet->Children())[0]);
  ASSERT_TRUE(halo && halo->Atmosphere() && halo->RenderObjects() && !halo->RenderObjects()->empty());
  ASSERT_EQ(halo->Atmosphere()->GetKind(), AtmosphereClass::kHalo);
  TRenderObject* ro = halo->RenderObjects()->front();
  IVertexBuffer* own = ro->GetVB();
  ASSERT_NE(own, nullptr);
  const std::vector<std::array<float, 6>> mesh = Points(own);
  ASSERT_EQ(mesh.size(), 32u);

  // The planet: 5000 ahead of the origin in the scaled space, radius 1000.
  struct Case {
    D3DVECTOR eye, at;
    float distance;  // scaled
  } cases[] = {
      {{0, 0, 0}, {1, 0, 0}, 5000},                      // asin 0.2
      {{3000000, 0, 0}, {5000000, 0, 0}, 2000},          // nearer: asin 0.5
      {{5000000, 0, -2500000}, {5000000, 0, 0}, 2500},   // from the side: asin 0.4
      {{0, 0, 0}, {1, 0, 0}, 5000},                      // back where it started
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    camera.SetPosAndTarget(c.eye, c.at);
    environment->SmartTransform(nullptr);
    Begin();
    halo->Render();
    d3dd->EndScene();
    IVertexBuffer* bent = halo->Atmosphere()->BentBuffer();
    ASSERT_NE(bent, nullptr) << "the halo was drawn";
    ASSERT_NE(bent, own);
    EXPECT_EQ(ro->GetVB(), own) << "the render object holds its own buffer after the draw";

    // What was drawn: the ring tilted about its tangents away from the eye (the local
    // z axis points to the camera), its radius shrunk by the cosine.
    const float angle = std::asin(1000.0f / c.distance);
    const std::vector<std::array<float, 6>> drawn = Points(bent);
    ASSERT_EQ(drawn.size(), mesh.size());
    for (size_t i = 0; i < mesh.size(); ++i) {
      const float r = std::hypot(mesh[i][0], mesh[i][1]);
      const float across = std::hypot(drawn[i][0], drawn[i][1]);
      EXPECT_NEAR(across, r * std::cos(angle), 1e-4f) << i;
      EXPECT_NEAR(drawn[i][2], -r * std::sin(angle), 1e-4f) << i;
      // Same bearing in the plane, normal along the new position.
      EXPECT_NEAR(drawn[i][0] * mesh[i][1] - drawn[i][1] * mesh[i][0], 0.0f, 1e-4f) << i;
      EXPECT_GT(drawn[i][0] * mesh[i][0] + drawn[i][1] * mesh[i][1], 0.0f) << i;
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(drawn[i][3 + k], drawn[i][k] / r, 1e-4f) << i;
    }
    // The halo's own mesh is untouched: the next frame bends it afresh.
    EXPECT_EQ(Points(ro->GetVB()), mesh);
  }
  EXPECT_TRUE(sink.boxes.empty()) << sink.boxes[0].text;
}
