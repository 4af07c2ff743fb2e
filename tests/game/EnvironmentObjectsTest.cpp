// Planets added from scripts: engine_AddEnvObj builds the planet of a game object of "obj"
// and tells the script its identifier; a new planet system starts from an empty "obj".
#include <gtest/gtest.h>

#include <string>

#include "GameFixture.h"
#include "game/GameParams.h"
#include "game/PlanetSystem.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/CM_File.h"
#include "render/CM_Tree.h"
#include "scene/EnvironmentClass.h"
#include "scene/PlanetClass.h"

namespace {

// An environment with a sky and a planet object; a planet model "globe" beside it.
void WriteModels(const TempDir& dir) {
  for (const char* file : {"env.cm", "globe.cm"}) {
    CMSceneClass* scene = CMSceneClass::Create();
    const bool env = std::string(file) == "env.cm";
    const std::vector<const char*> names = env ? std::vector<const char*>{"sky:Demo", "world_1"}
                                               : std::vector<const char*>{"globe"};
    for (const char* name : names) {
      CMGeomObjClass* o = CMGeomObjClass::Create(scene->GetStrings());
      o->SetNames(name, "", "");
      o->SetVertices(3);
      for (int i = 0; i < 3; ++i) o->SetVertex(i, {float(i), float(i == 1), 0}, 0, 0, {0, 0, -1});
      o->SetIndices(3);
      for (int i = 0; i < 3; ++i) o->SetIndex(i, uint32_t(i));
      D3DMATRIX m;
      D3DXMatrixIdentity(&m);
      o->SetMatrix(m);
      scene->AddGeomObj(o);
    }
    std::string error;
    EXPECT_TRUE(scene->SaveToFile((dir / file).string(), &error)) << error;
    scene->Free();
  }
}

class EnvironmentObjectsTest : public GameTest {
 protected:
  void TearDown() override {
    if (WEPlanetSystemClass* system = GetPlanetSystem()) {
      SetPlanetSystem(nullptr);
      system->Free();
    }
    EODestroyManager().Process();
    CMTreeManager.Clear();
    GameTest::TearDown();
  }
};

TEST_F(EnvironmentObjectsTest, APlanetOfAnOddlyNamedObjectIsAddedAndItsIdentifierWrittenBack) {
  WriteModels(dir_);
  // A name that would end the Lua string and run code if it were spliced in.
  const std::string name = "moon\"]=nil os.exit(3) --";
  LuaMachine->RunCommand(R"(
    function length(t) if type(t) ~= "table" then return nil end local n = 0 for _ in pairs(t) do n = n + 1 end return n end
    mesh = { Demo = {}, globe = { path = "", name = "globe" } }
    spacemodel = { globe = { mesh = "globe", base_geomobject = "globe", atmosphere = {} } }
  )");
  LuaMachine->RunCommand("engine_AddVar('obj', 'old', 'TBaseGameObjectList')");
  LuaMachine->RunCommand("engine_CreatePlanetSystem(" + LuaQuote(dir_.str() + "/env.cm") + ")");
  EXPECT_EQ(Lua("engine_IsVar('obj.old')"), "0") << "a new planet system starts from an empty obj";
  // The planet's game object, made as the world makes objects (names need no escaping there).
  auto* object = new TBaseGameObjectList(name, FindGameObject("obj"));
  (new TGameObjectStringParam("max_name", object))->stringUpdate("world_1");
  (new TGameObjectStringParam("spacemodel", object))->stringUpdate("globe");
  LuaMachine->RunCommand("obj = { [" + LuaQuote(name) + "] = {} }");
  LuaMachine->RunCommand("id = engine_AddEnvObj(" + LuaQuote(name) + ")");
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
  const std::string id = Lua("id");
  ASSERT_NE(id, "");
  EXPECT_EQ(Lua("obj[" + LuaQuote(name) + "].hex"), id);
  TEnvironmentClass* env = GetPlanetSystem()->GetEnvironment();
  ASSERT_NE(env, nullptr);
  PlanetClass* planet = nullptr;
  for (TBaseRenderUnit* child : *env->Children())
    if (auto* p = dynamic_cast<PlanetClass*>(child)) planet = p;
  ASSERT_NE(planet, nullptr);
  EXPECT_EQ(std::to_string(planet->ObjectId()), id);
  EXPECT_EQ(planet->LuaName(), name);
}

}  // namespace
