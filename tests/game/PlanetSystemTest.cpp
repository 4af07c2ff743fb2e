// The planet system owns the environment the render engine asks for.
#include <gtest/gtest.h>

#include <string>

#include "core/EngineObject.h"
#include "game/PlanetSystem.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/CM_File.h"
#include "render/CM_Tree.h"
#include "scene/EnvironmentClass.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"

namespace {

// Writes a one-triangle sky model to disk, then follows the environment through the life of a
// planet system: no system, a system without an environment, a first load, a replacement and the
// end. The colour stored in the model file comes back as the environment's SceneColour, which ties
// the writer to the test. The RE_ lookups go through the system given to SetPlanetSystem, so the
// steps depend on their order.
std::string WriteSkyModel(const TempDir& dir) {
  CMSceneClass* scene = CMSceneClass::Create();
  scene->SetSceneColor(0xFF808080u);
  CMGeomObjClass* o = CMGeomObjClass::Create(scene->GetStrings());
  o->SetNames("sky:Demo", "", "");
  o->SetVertices(3);
  o->SetVertex(0, {0, 0, 0}, 0, 0, {0, 0, -1});
  o->SetVertex(1, {0, 1, 0}, 0, 1, {0, 0, -1});
  o->SetVertex(2, {1, 0, 0}, 1, 0, {0, 0, -1});
  o->SetIndices(3);
  for (int i = 0; i < 3; ++i) o->SetIndex(i, uint32_t(i));
  D3DMATRIX m;
  D3DXMatrixIdentity(&m);
  o->SetMatrix(m);
  scene->AddGeomObj(o);
  const std::string path = (dir / "sys.cm").string();
  std::string error;
  EXPECT_TRUE(scene->SaveToFile(path, &error)) << error;
  scene->Free();
  return path;
}

TEST(PlanetSystemTest, ANewEnvironmentReplacesTheOldAndEndsWithItsSystem) {
  RecordingSink sink;
  TempDir dir;
  const std::string path = WriteSkyModel(dir);
  TBaseRenderUnit* none = nullptr;
  EXPECT_FALSE(RE_GetEnvironment(none)) << "no planet system yet";

  auto* system = TBaseRenderUnit::CreateUnit<WEPlanetSystemClass>(nullptr);
  SetPlanetSystem(system);
  EXPECT_FALSE(RE_GetEnvironment(none)) << "a system without an environment";
  system->SetEnvironment(path);
  TEnvironmentClass* first = system->GetEnvironment();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetName(), "Environment");
  EXPECT_FLOAT_EQ(first->GetSortKey(), 0.0f);
  TBaseRenderUnit* found = nullptr;
  ASSERT_TRUE(RE_GetEnvironment(found));
  EXPECT_EQ(found, first);
  EXPECT_EQ(found->GetLayer(), BRU_LAYER_ENVIRONMENT);
  TEnvironmentSet* settings = nullptr;
  ASSERT_TRUE(RE_GetEnvironmentSet(settings));
  EXPECT_EQ(settings->SceneColour, 0xFF808080u);

  // The same path still builds a new object. The old one is renamed and marked as killed, and can
  // still be read here because the destroy manager is run only at the end of the test.
  system->SetEnvironment(path);
  TEnvironmentClass* second = system->GetEnvironment();
  ASSERT_NE(second, first);
  EXPECT_EQ(first->GetName(), "Environment_DEAD");
  EXPECT_TRUE(first->_Is(BRU_KILLED));
  EXPECT_EQ(second->GetName(), "Environment");
  ASSERT_TRUE(RE_GetEnvironment(found));
  EXPECT_EQ(found, second);

  // Freeing the system also clears the global pointer, so the lookup fails without
  // SetPlanetSystem(nullptr).
  system->Free();
  EXPECT_EQ(GetPlanetSystem(), nullptr);
  EXPECT_FALSE(RE_GetEnvironment(found));
  EODestroyManager().Process();
  CMTreeManager.Clear();
  EXPECT_TRUE(sink.boxes.empty());
}

}  // namespace
