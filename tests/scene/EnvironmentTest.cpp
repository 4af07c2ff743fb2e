// The space environment loaded from a model: sky names, scene colour, suns and layers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/EngineObject.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/CM_File.h"
#include "render/CM_Tree.h"
#include "scene/EnvironmentClass.h"
#include "scene/SunsClass.h"
#include "SceneTestSupport.h"
#include "support/TempDir.h"

namespace {

using scenetest::SceneTest;

// Builds a one-triangle object and adds it to the scene. The scale ends up in the matrix's _11
// alone, so it works as a tag: the sky test reads 7 from the loaded sky matrix and knows it came
// from "Sky:Nebula", not from "sky:second" with 9 or "ground" with 1.
CMGeomObjClass* Triangle(CMSceneClass* scene, const std::string& name, float scale) {
  CMGeomObjClass* o = CMGeomObjClass::Create(scene->GetStrings());
  o->SetNames(name, "", "");
  o->SetVertices(3);
  o->SetVertex(0, {0, 0, 0}, 0, 0, {0, 0, -1});
  o->SetVertex(1, {0, 1, 0}, 0, 1, {0, 0, -1});
  o->SetVertex(2, {1, 0, 0}, 1, 0, {0, 0, -1});
  o->SetIndices(3);
  for (int i = 0; i < 3; ++i) o->SetIndex(i, uint32_t(i));
  D3DMATRIX m;
  D3DXMatrixScaling(&m, scale, 1, 1);
  o->SetMatrix(m);
  scene->AddGeomObj(o);
  return o;
}

struct ModelSpec {
  bool sky = true;
};

// Objects "ground", "Sky:Nebula", "sky:second"; lights "SUNLIGHT_1" (with a shape
// "SUNLIGHT_1_mesh" of radius 4), "sunlight_a" and "lamp"; scene colour 0x80402010.
std::string WriteEnvironment(const TempDir& dir, const std::string& relative, const ModelSpec& spec = {}) {
  CMSceneClass* scene = CMSceneClass::Create();
  // The four bytes differ, so a load that swapped two channels would be noticed: 0x80 is alpha,
  // 0x40 red, 0x20 green and 0x10 blue.
  scene->SetSceneColor(0x80402010u);
  Triangle(scene, "ground", 1);
  if (spec.sky) {
    Triangle(scene, "Sky:Nebula", 7);
    Triangle(scene, "sky:second", 9);
  }
  CMLightDesc sun;
  sun.name = "SUNLIGHT_1";
  sun.position = {100, 200, 300};
  sun.color = {1.0f, 0.5f, 0.25f, 1.0f};
  scene->AddLight(sun);
  // This light has a lower-case name and no shape, so the loader must match the prefix whatever
  // its case and manage without a mesh.
  CMLightDesc other;
  other.name = "sunlight_a";
  other.position = {-5, 0, 0};
  other.color = {0.2f, 0.2f, 0.2f, 1.0f};
  scene->AddLight(other);
  CMLightDesc lamp;
  lamp.name = "lamp";
  scene->AddLight(lamp);
  // The shape is tied to its light by name, the light's name plus "_mesh". Its centre differs from
  // the light's position, so a test can tell which of the two placed the sun: y is 20 from the
  // shape and 200 from the light.
  CMShapeDesc shape;
  shape.name = "SUNLIGHT_1_mesh";
  shape.center = {10, 20, 30};
  shape.radius = 4.0f;
  D3DXMatrixTranslation(&shape.matrix, 10, 20, 30);
  scene->AddShape(shape);
  const std::string path = (dir / relative).string();
  std::string error;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
  // return the path.
  EXPECT_TRUE(scene->SaveToFile(path, &error)) << error;
  scene->Free();
  return path;
}

class EnvironmentTest : public SceneTest {
 protected:
  // The engine's remaining children go first, while the engine still exists, and the cached trees
  // are cleared last, after the base teardown. The loop walks a copy of the child list, so
  // releasing a child cannot disturb the iteration.
  void TearDown() override {
    // The dust the environments put under the engine's root.
    if (const auto* children = TEngine->Children())
      for (TBaseRenderUnit* child : std::vector<TBaseRenderUnit*>(*children))
        if (child) {
          child->DiscardBRU();
          child->Free();
        }
    SceneTest::TearDown();
    CMTreeManager.Clear();
  }
  // The result of the load is not checked here, so that tests can also load a model that is at
  // fault and then read the message boxes.
  TEnvironmentClass* Load(const std::string& path) {
    auto* env = Make<TEnvironmentClass>(nullptr, "Environment");
    env->LoadEnvironment(path);
    return env;
  }
  TempDir dir_;
};

TEST_F(EnvironmentTest, LoadsSkyNamesPathsAndSceneColour) {
  // WriteEnvironment joins the path and saves but makes no directories, so they must exist before
  // it runs.
  std::filesystem::create_directories(dir_ / "data" / "env");
  const std::string path = WriteEnvironment(dir_, "data/env/orion.cm");
  TEnvironmentClass* env = Load(path);
  const TEnvironmentSet& s = env->Settings();
  EXPECT_EQ(s.EnvironmentPath, path);
  // The bitmaps are looked for in a folder named "environment" beside the model: data/env/orion.cm
  // gives data/env/environment/sky.bmp.
  const std::string folder = (dir_ / "data" / "env").string() + "/environment/";
  EXPECT_EQ(s.SkyBitmapPath, folder + "sky.bmp");
  EXPECT_EQ(s.Cap1Path, folder + "cap1.bmp");
  EXPECT_EQ(s.Cap2Path, folder + "cap2.bmp");
  // The first of the two sky objects, its name lowered and its key as written.
  EXPECT_EQ(s.SkyGeomobjName, "sky:nebula");
  EXPECT_EQ(s.SkyLuaName, "Nebula");
  EXPECT_FLOAT_EQ(s.SkyMatrix._11, 7.0f);
  std::string key;
  env->GetSkyLuaMeshName(key);
  EXPECT_EQ(key, "Nebula");
  EXPECT_EQ(s.SceneColour, 0x80402010u);
  // Each channel is its byte divided by 255, so red is 64 / 255, about 0.251.
  EXPECT_FLOAT_EQ(s.AmbientColour.r, 0x40 / 255.0f);
  EXPECT_FLOAT_EQ(s.AmbientColour.g, 0x20 / 255.0f);
  EXPECT_FLOAT_EQ(s.AmbientColour.b, 0x10 / 255.0f);
  EXPECT_FLOAT_EQ(s.AmbientColour.a, 0x80 / 255.0f);
  EXPECT_FLOAT_EQ(s.AmbientColourCopy.r, s.AmbientColour.r);
  CMTreeClass* tree = nullptr;
  EXPECT_TRUE(env->GetCMTree(tree));
  EXPECT_NE(tree, nullptr);
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(EnvironmentTest, ABareFileNameLeavesTheBitmapPathsEmpty) {
  const std::string path = WriteEnvironment(dir_, "orion.cm");
  // The working directory belongs to the whole process, so it is put back right after the load and
  // before the checks.
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(dir_.str());
  TEnvironmentClass* env = Load("orion.cm");
  std::filesystem::current_path(saved);
  EXPECT_EQ(env->Settings().SkyLuaName, "Nebula");
  // The name has no folder part to build on, so the paths stay empty instead of becoming relative
  // ones, while the sky itself is still found.
  EXPECT_EQ(env->Settings().SkyBitmapPath, "");
  EXPECT_EQ(env->Settings().Cap1Path, "");
  EXPECT_EQ(env->Settings().Cap2Path, "");
}

TEST_F(EnvironmentTest, AModelWithoutASkyIsReportedByName) {
  // The braces set ModelSpec::sky to false, which leaves "ground" as the model's one object.
  const std::string path = WriteEnvironment(dir_, "empty.cm", {false});
  TEnvironmentClass* env = Load(path);
  // ASSERT, because the next line reads the first box and there must be one.
  ASSERT_FALSE(sink.boxes.empty());
  EXPECT_EQ(sink.boxes[0].text,
            "TEnvironmentClass.LoadEnvironment: (" + path + ") pgeomobj=nil - sky sphere must have name \"sky:*\"");
  // Asking for the sky key before a load is its own fault.
  sink.boxes.clear();
  std::string key = "x";
  env->GetSkyLuaMeshName(key);
  ASSERT_FALSE(sink.boxes.empty());
  EXPECT_EQ(sink.boxes[0].text, "TEnvironmentClass.GetSkyLuaMeshName: env.SkyLuaName=\"\" - possible async call");
}

TEST_F(EnvironmentTest, SunLightsBecomeSunsInModelOrderInTheEnvironmentLayer) {
  TEnvironmentClass* env = Load(WriteEnvironment(dir_, "orion.cm"));
  const auto& suns = env->Settings().SunsList;
  ASSERT_EQ(suns.size(), 2u) << "\"lamp\" is no sun; \"sunlight_a\" is";
  auto* first = dynamic_cast<TSunsClass*>(suns[0]);
  auto* second = dynamic_cast<TSunsClass*>(suns[1]);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->GetName(), "SUNLIGHT_1");
  EXPECT_EQ(second->GetName(), "sunlight_a");
  EXPECT_EQ(first->Parent(), env);
  EXPECT_FLOAT_EQ(first->GetSortKey(), 0.14f);
  EXPECT_FLOAT_EQ(first->GetLightColor().g, 0.5f);
  EXPECT_TRUE(first->_Is(BRU_SUNS));
  // The shape gives the first sun its place and size and turns it to the camera.
  EXPECT_TRUE(first->_Is(BRU_BILLBOARD));
  // _42 is the y translation: 20 comes from the shape, where the light itself would give 200. The
  // radius 4 becomes the x scale of the initial matrix.
  EXPECT_FLOAT_EQ(first->GetLocalMatrix()._42, 20.0f);
  EXPECT_FLOAT_EQ(first->GetInitialMatrix()._11, 4.0f);
  EXPECT_FALSE(second->_Is(BRU_BILLBOARD));
  // With no shape to go by, the second sun stands at its light's own position and keeps a scale of
  // 1.
  EXPECT_FLOAT_EQ(second->GetLocalMatrix()._41, -5.0f);
  EXPECT_FLOAT_EQ(second->GetInitialMatrix()._11, 1.0f);
  EXPECT_EQ(env->GetLayer(), BRU_LAYER_ENVIRONMENT);
  for (TBaseRenderUnit* sun : suns) EXPECT_EQ(sun->GetLayer(), BRU_LAYER_ENVIRONMENT);
  // The specular colour of every sun is black.
  EXPECT_FLOAT_EQ(first->GetColor().r, 0.0f);
}

TEST_F(EnvironmentTest, AMissingLightIsFatalForASun) {
  const std::string path = WriteEnvironment(dir_, "orion.cm");
  // The tree is fetched straight from the manager and the sun is made without an environment, so
  // the missing name is the one thing that can raise the message.
  CMTreeClass* tree = CMTreeManager.GetCMTree(path);
  ASSERT_NE(tree, nullptr);
  auto* sun = Make<TSunsClass>(nullptr, "s");
  sun->LoadFromLight(*tree, "SUNLIGHT_9");
  ASSERT_FALSE(sink.boxes.empty());
  EXPECT_EQ(sink.boxes[0].text, "!_cmtree.GetLight(_objName,plight)");
}

}  // namespace
