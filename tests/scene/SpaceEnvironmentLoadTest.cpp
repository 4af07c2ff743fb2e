// The environment with its Lua entries: star lists, dust and lens flares made at load,
// planets added later from their game objects, and where planets and flares appear.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "core/LuaMachine.h"
#include "core/Paths.h"
#include "core/VarList.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/CM_File.h"
#include "render/CM_Tree.h"
#include "scene/DustClass.h"
#include "scene/EnvironmentClass.h"
#include "scene/LensFlareClass.h"
#include "scene/PlanetClass.h"
#include "scene/StarsClass.h"
#include "scene/SunsClass.h"
#include "scene/Viewports.h"
#include "SceneTestSupport.h"
#include "support/TempDir.h"

namespace {

using scenetest::SceneTest;

CMGeomObjClass* Triangle(CMSceneClass* scene, const std::string& name, const D3DVECTOR& at) {
  CMGeomObjClass* o = CMGeomObjClass::Create(scene->GetStrings());
  o->SetNames(name, "", "");
  o->SetVertices(3);
  o->SetVertex(0, {0, 0, 0}, 0, 0, {0, 0, -1});
  o->SetVertex(1, {0, 1, 0}, 0, 1, {0, 0, -1});
  o->SetVertex(2, {1, 0, 0}, 1, 0, {0, 0, -1});
  o->SetIndices(3);
  for (int i = 0; i < 3; ++i) o->SetIndex(i, uint32_t(i));
  D3DMATRIX m;
  D3DXMatrixScaling(&m, 1000, 1000, 1000);
  o->SetMatrix(m);
  o->SetPosition(at);
  scene->AddGeomObj(o);
  return o;
}

// Sky "Sky:Nebula", a planet object "world_1" at (0, 0, 5000000), lights "SUNLIGHT_1"
// and "sunlight_a", each with a shape "<light>_mesh".
std::string WriteEnvironment(const TempDir& dir) {
  CMSceneClass* scene = CMSceneClass::Create();
  scene->SetSceneColor(0xFF404040u);
  Triangle(scene, "Sky:Nebula", {0, 0, 0});
  Triangle(scene, "world_1", {0, 0, 5000000});
  for (const char* name : {"SUNLIGHT_1", "sunlight_a"}) {
    CMLightDesc light;
    light.name = name;
    light.position = {0, 0, 100000};
    light.color = {1.0f, 0.5f, 0.25f, 1.0f};
    scene->AddLight(light);
    CMShapeDesc shape;
    shape.name = std::string(name) + "_mesh";
    shape.center = {0, 0, 100000};
    shape.radius = 10.0f;
    D3DXMatrixIdentity(&shape.matrix);
    scene->AddShape(shape);
  }
  // The planets' model (no device here: it is read, not drawn).
  CMSceneClass* globe = CMSceneClass::Create();
  Triangle(globe, "globe", {0, 0, 0});
  std::string error;
  EXPECT_TRUE(globe->SaveToFile((dir / "globe.cm").string(), &error)) << error;
  globe->Free();
  const std::string path = (dir / "orion.cm").string();
  EXPECT_TRUE(scene->SaveToFile(path, &error)) << error;
  scene->Free();
  return path;
}

std::map<std::string, std::map<std::string, std::string>> g_objects;

bool ReadObject(const std::string& object, const std::string& parameter, std::string& value) {
  auto o = g_objects.find(object);
  if (o == g_objects.end()) return false;
  auto p = o->second.find(parameter);
  if (p == o->second.end()) return false;
  value = p->second;
  return true;
}

TBaseRenderUnit* g_environment = nullptr;

class EnvironmentContentTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    LuaMachine = new TLuaMachine();
    LuaMachine->Init();
    LuaMachine->RunCommand(R"(
      function length(t) if type(t) ~= "table" then return nil end local n = 0 for _ in pairs(t) do n = n + 1 end return n end
      ini = {}
      mesh = { Nebula = { Stars = { maxstars = 0 }, DustParticles = { DustLen = 20, BaseColor = "FF102030" } },
               g = { path = "", name = "globe" } }
      fx = { SUNLIGHT_1 = { id = "SUNLIGHT_1", lens = { { RelativePos = 0, RelativeSize = 1, texture = "a" } } },
             sunlight_a = { id = "", lens = { { RelativePos = 0, RelativeSize = 1, texture = "a" } } } }
      spacemodel = { ['globe"] os.exit(3) --'] = { mesh = "g", base_geomobject = "globe", rps = 0.5,
        atmosphere = { { geomobject = "globe" }, { geomobject = "" }, { geomobject = "globe", oreol = "1" } } } }
    )");
    savedData_ = DataPath;
    DataPath = dir_.str();
    g_objects = {{"planet \"one\"", {{"max_name", "world_1"}, {"spacemodel", "globe\"] os.exit(3) --"}}}};
    SetPlanetObjectReader(&ReadObject);
    RE_SetEnvironmentQuery([](TBaseRenderUnit*& e) {
      e = g_environment;
      return e != nullptr;
    });
  }
  void TearDown() override {
    // What the environments put under the engine's root (dust, flares) and tests' ships.
    if (const auto* children = TEngine->Children())
      for (TBaseRenderUnit* child : std::vector<TBaseRenderUnit*>(*children))
        if (child) {
          child->DiscardBRU();
          child->Free();
        }
    RE_SetEnvironmentQuery(nullptr);
    g_environment = nullptr;
    SetPlanetObjectReader(nullptr);
    DataPath = savedData_;
    SceneTest::TearDown();
    CMTreeManager.Clear();
    delete LuaMachine;
    LuaMachine = nullptr;
  }
  TEnvironmentClass* Load() {
    auto* env = Make<TEnvironmentClass>(nullptr, "Environment");
    env->LoadEnvironment(WriteEnvironment(dir_));
    g_environment = env;
    return env;
  }
  template <class T>
  std::vector<T*> UnderRoot() {
    std::vector<T*> found;
    for (TBaseRenderUnit* u : *TEngine->Children())
      if (auto* t = dynamic_cast<T*>(u)) found.push_back(t);
    return found;
  }
  TempDir dir_;
  std::string savedData_;
};

TEST_F(EnvironmentContentTest, LoadingMakesStarsDustAndAFlareForTheSunWithShapeAndId) {
  TEnvironmentClass* env = Load();
  EXPECT_TRUE(sink.boxes.empty()) << sink.boxes[0].text;
  auto* stars = dynamic_cast<TStarsClass*>(env->FindChild("stars"));
  ASSERT_NE(stars, nullptr);
  EXPECT_TRUE(stars->HasStarLists());
  EXPECT_EQ(stars->PointStarCount(), 1) << "maxstars 0 makes one";
  EXPECT_EQ(stars->BigStarCount(), 1) << "no maxbigstars anywhere";
  // The dust lives under the engine's root, with the entry's look, tied to the environment.
  auto dust = UnderRoot<DustClass>();
  ASSERT_EQ(dust.size(), 1u);
  EXPECT_FLOAT_EQ(dust[0]->GetSortKey(), 0.9901f);
  EXPECT_FLOAT_EQ(dust[0]->DustLen(), 20.0f);
  EXPECT_EQ(dust[0]->BaseColor(), 0xFF102030u);
  EXPECT_EQ(dust[0]->Environment(), env);
  EXPECT_EQ(env->Dust(), dust[0]);
  // "sunlight_a" has a shape but an empty id: only SUNLIGHT_1 gets a flare.
  auto flares = UnderRoot<LensflareClass>();
  ASSERT_EQ(flares.size(), 1u);
  EXPECT_EQ(flares[0]->Sun()->GetName(), "SUNLIGHT_1");
  EXPECT_FLOAT_EQ(flares[0]->GetSortKey(), 1000010.0f);
  EXPECT_EQ(flares[0]->ChildCount(), 1);
  // The environment's units in its layer; the dust and the flare in the world's.
  EXPECT_EQ(stars->GetLayer(), BRU_LAYER_ENVIRONMENT);
  for (TBaseRenderUnit* sun : env->Settings().SunsList) EXPECT_EQ(sun->GetLayer(), BRU_LAYER_ENVIRONMENT);
  EXPECT_EQ(dust[0]->GetLayer(), BRU_LAYER_WORLD);
  EXPECT_EQ(flares[0]->GetLayer(), BRU_LAYER_WORLD);
}

TEST_F(EnvironmentContentTest, TheStarsTableDecidesWhetherStarListsAreMade) {
  struct Case {
    const char* stars;
    bool lists;
    int32_t points;
  } cases[] = {
      {"{ disable = \"1\", maxstars = 10 }", false, 1},
      {"nil", false, 1},
      {"{ maxstars = 7, maxbigstars = 3 }", true, 7},
      {"{ maxstars = \"\" }", true, 12},  // empty: the "maxstars" variable
  };
  VarsIni().Put("maxstars", TVarValue(int32_t(12)));
  for (const Case& c : cases) {
    LuaMachine->RunCommand(std::string("mesh.Nebula.Stars = ") + c.stars);
    TEnvironmentClass* env = Load();
    auto* stars = dynamic_cast<TStarsClass*>(env->FindChild("stars"));
    ASSERT_NE(stars, nullptr);
    EXPECT_EQ(stars->HasStarLists(), c.lists) << c.stars;
    EXPECT_EQ(stars->PointStarCount(), c.points) << c.stars;
  }
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(EnvironmentContentTest, AnEmptyDustTableIsFatal) {
  LuaMachine->RunCommand("mesh.Nebula.DustParticles = {}");
  Load();
  ASSERT_FALSE(sink.boxes.empty());
  EXPECT_EQ(sink.boxes[0].text,
            "DustClass.DustLoadFromLua: mesh[\"Nebula\"].DustParticles, DustParticles must be declared");
}

TEST_F(EnvironmentContentTest, APlanetIsBuiltFromItsGameObjectAndQuotedSpaceModel) {
  TEnvironmentClass* env = Load();
  PlanetClass* planet = nullptr;
  ASSERT_TRUE(env->AddPlanet("planet \"one\"", planet));
  ASSERT_NE(planet, nullptr);
  EXPECT_TRUE(sink.boxes.empty()) << sink.boxes[0].text;
  EXPECT_EQ(planet->Parent(), env);
  EXPECT_EQ(planet->GetLayer(), BRU_LAYER_ENVIRONMENT);
  EXPECT_TRUE(env->Settings().HasPlanetList);
  EXPECT_EQ(planet->GetName().rfind("Planet_", 0), 0u);
  EXPECT_FLOAT_EQ(planet->GetInitialMatrix()._43, 5000000.0f) << "at its model object's place";
  EXPECT_EQ(planet->ObjectName(), "world_1");
  // Two layers (the empty one is skipped); the second a halo facing the camera.
  ASSERT_EQ(planet->ChildCount(), 2);
  auto* layer = dynamic_cast<PlanetClass*>((*planet->Children())[0]);
  auto* halo = dynamic_cast<PlanetClass*>((*planet->Children())[1]);
  ASSERT_TRUE(layer && halo);
  EXPECT_EQ(layer->Atmosphere()->GetKind(), AtmosphereClass::kLayer);
  EXPECT_TRUE(layer->_Is(BRU_BLENDED));
  EXPECT_EQ(halo->Atmosphere()->GetKind(), AtmosphereClass::kHalo);
  EXPECT_TRUE(halo->_Is(BRU_ATMOSPHERE));
  EXPECT_EQ(halo->GetLayer(), BRU_LAYER_ENVIRONMENT);
  // rps 0.5: half a turn a second.
  planet->Tick(1000);
  EXPECT_NEAR(planet->Atmosphere()->Phase(), 3.14159265f, 1e-4f);
  // A paused game does not turn it.
  scenetest::g_paused = true;
  planet->Tick(500);
  scenetest::g_paused = false;
  EXPECT_NEAR(planet->Atmosphere()->Phase(), 3.14159265f, 1e-4f);
  // Turning back past 0 wraps to just below a full turn.
  planet->Atmosphere()->SetPhase(0);
  planet->Atmosphere()->SetRPS(-0.5f);
  planet->Tick(1);
  EXPECT_NEAR(planet->Atmosphere()->Phase(), 6.28318531f - 0.00314159f, 1e-4f);
}

TEST_F(EnvironmentContentTest, APlanetWithoutItsGameObjectIsReportedByName) {
  TEnvironmentClass* env = Load();
  PlanetClass* planet = nullptr;
  EXPECT_FALSE(env->AddPlanet("nobody", planet));
  EXPECT_EQ(planet, nullptr);
  ASSERT_FALSE(sink.boxes.empty());
  EXPECT_NE(sink.boxes[0].text.find("obj.nobody"), std::string::npos) << sink.boxes[0].text;
  EXPECT_EQ(env->ChildCount(), 3) << "stars and two suns; no half-built planet";
}

TEST_F(EnvironmentContentTest, PlanetsAreOnScreenByTheirScaledDiscWithAMargin) {
  TEnvironmentClass* env = Load();
  PlanetClass* planet = nullptr;
  ASSERT_TRUE(env->AddPlanet("planet \"one\"", planet));
  // Camera at the origin looking along +x, 640 x 480 (aspect 4:3, fov 60). The test's
  // view has up +z, so the screen's x runs along +y.
  Look({0, 0, 0}, {1, 0, 0});
  struct Case {
    D3DVECTOR at;
    float scale;
    bool onScreen;
    float depth;  // 0: only its sign is checked (> 0)
  } cases[] = {
      {{5000000, 0, 0}, 500000, true, 0},       // ahead
      {{-5000000, 0, 0}, 500000, false, 0},     // behind
      {{150000, 0, 0}, 100000, true, 9999.0f},  // the camera inside twice the radius
      {{5000000, 4600000, 0}, 500000, true, 0},  // centre off the right edge, disc over it
      {{5000000, 6105000, 0}, 500000, false, -1.0f},  // farther off: not even the margin
  };
  for (const Case& c : cases) {
    D3DMATRIX m;
    D3DXMatrixScaling(&m, c.scale, c.scale, c.scale);
    MatrixSetTranslation(m, c.at);
    planet->SetInitialMatrix(m);
    planet->SmartTransform(nullptr);
    planet->GetMainSphere()->WorldRadius = c.scale;
    EXPECT_EQ(planet->IsOnScreen(), c.onScreen) << c.at.x << " " << c.at.y;
    if (c.depth != 0) {
      EXPECT_FLOAT_EQ(planet->GetScreenDepth(), c.depth) << c.at.x << " " << c.at.y;
    } else if (c.onScreen) {
      EXPECT_GT(planet->GetScreenDepth(), 0.0f) << "the disc's size in pixels, " << c.at.x << " " << c.at.y;
    }
  }
}

// ---------------------------------------------------------------- flares on the screen

TEST_F(EnvironmentContentTest, FlareElementsStartOnTheSunsPixelAtAnyViewportSize) {
  struct Size {
    UINT w, h;
  } sizes[] = {{1024, 768}, {1600, 900}};
  for (const Size& size : sizes) {
    CameraClass cam;
    cam.SetFOV(60);
    cam.SetViewportSize(size.w, size.h);
    cam.SetUp({0, 1, 0});
    cam.SetPosAndTarget({0, 0, 0}, {0, 0, 1});
    D3DVIEWPORT9 vp{0, 0, size.w, size.h, 0, 1};
    const int32_t id = TEngine->Viewports().AddViewport(&vp, &cam);
    auto* flare = Make<LensflareClass>(nullptr, "flare");
    flare->SetViewportID(id);
    LensClass* onSun = flare->AddLens();
    LensClass* third = flare->AddLens();
    third->SetRelativePos(1.0f / 3.0f);
    flare->SetPosition({20000, 10000, 100000});
    flare->SmartTransform(nullptr);
    flare->RenderSelf();
    // Where the camera projects the sun, in this viewport's pixels.
    cam.CalcMatrices(nullptr, false, nullptr, kViewportFarPlane, kViewportNearPlane, nullptr);
    D3DXVECTOR4 clip;
    const D3DXVECTOR4 p(20000, 10000, 100000, 1);
    D3DXVECTOR4 v;
    D3DXVec4Transform(&v, &p, &cam.GetViewMatrix());
    D3DXVec4Transform(&clip, &v, &cam.GetProjMatrix());
    const float sx = (clip.x / clip.w + 1) * float(size.w) * 0.5f;
    const float sy = (1 - clip.y / clip.w) * float(size.h) * 0.5f;
    EXPECT_NEAR(onSun->GetWorldMatrix()._41, sx, 0.01f) << size.w;
    EXPECT_NEAR(onSun->GetWorldMatrix()._42, sy, 0.01f) << size.w;
    // Not straight ahead: the line is stretched by 3 - 1.5 c, c just below 1.
    EXPECT_GT(third->RelativeDelta(), 1.5f);
    // In view and not hidden: the elements fade in.
    onSun->Tick(100);
    EXPECT_GT(onSun->Fade(), 0.0f) << size.w;
  }
}

TEST_F(EnvironmentContentTest, APlanetBodyOrAShipHidesTheFlareAndAnAtmosphereLayerDoesNot) {
  TEnvironmentClass* env = Load();
  auto* flare = UnderRoot<LensflareClass>()[0];
  flare->SetViewportID(viewport);
  flare->SetPosition({0, 0, 1000});
  flare->SmartTransform(nullptr);
  EXPECT_FALSE(flare->IsOccluded());
  // An atmosphere layer (blended) on the line lets the light through.
  auto* layer = Make<PlanetClass>(env, "layer");
  layer->SetFlags(BRU_BLENDED);
  D3DMATRIX big;
  D3DXMatrixScaling(&big, 50, 50, 50);
  MatrixSetTranslation(big, {0, 0, 500});
  layer->SetInitialMatrix(big);
  layer->SmartTransform(nullptr);
  layer->GetMainSphere()->WorldRadius = 50;
  layer->GetMainSphere()->WorldCentre = {0, 0, 500};
  EXPECT_FALSE(flare->IsOccluded());
  // A body there hides it.
  layer->ClearFlags(BRU_BLENDED);
  layer->SetFlags(BRU_OPAQUE);
  EXPECT_TRUE(flare->IsOccluded());
  layer->ClearFlags(BRU_PLANET);
  EXPECT_FALSE(flare->IsOccluded());
  // So does a ship under the engine's root.
  auto* ship = Make<TBaseRenderUnit>(TEngine, "ship");
  ship->SetFlags(BRU_SHIP | BRU_OPAQUE);
  scenetest::PlaceAndDraw(ship, {0, 0, 600});
  EXPECT_TRUE(flare->IsOccluded());
}

}  // namespace
