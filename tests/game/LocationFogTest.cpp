// Locations of the demo system with fog at their "fog:" helpers: the effect a helper names,
// a helper that names none, and the fog and child locations going with their location.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DemoWorldFixture.h"
#include "game/PlanetSystem.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/CM_File.h"
#include "scene/FXParticle.h"

namespace {

struct FogHelper {
  const char* name;
  D3DVECTOR at;
  float radius;  // a shape helper carries a radius; 0: a plain helper
};

// A location model with these helpers (plain ones first, then the shapes, as the model's
// universal helpers list them) and a box to carry them.
std::string WriteLocation(const std::string& path, const std::vector<FogHelper>& helpers) {
  CMSceneClass* scene = CMSceneClass::Create();
  scene->SetSceneName("fog_test");
  CMGeomObjClass* o = CMGeomObjClass::Create(scene->GetStrings());
  o->SetNames("hull", "", "");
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
  for (const FogHelper& h : helpers) {
    D3DMATRIX at = m;
    at._41 = h.at.x;
    at._42 = h.at.y;
    at._43 = h.at.z;
    if (h.radius > 0)
      scene->AddShape({h.name, "", h.at, h.radius, at});
    else
      scene->AddHelper({h.name, "", h.at, at, std::nullopt});
  }
  std::string error;
  EXPECT_TRUE(scene->SaveToFile(path, &error)) << error;
  scene->Free();
  return path;
}

class LocationFogTest : public DemoWorldTest {
 protected:
  void SetUp() override {
    DemoWorldTest::SetUp();
    // Two effects of the names the helpers below give.
    LuaMachine->RunCommand(
        "fx.smoke = { id = 'smoke', type = 'particle', texture = 'fx/glow', sounds = {} } "
        "fx.Mist = { id = 'Mist', type = 'particle', texture = 'fx/glow', sounds = {} } "
        "engine_ReloadFx()");
  }
  // A location of the system loaded from `path`, by the script global.
  WELocationClass* Load(const std::string& path) {
    LuaMachine->RunCommand("loc = engine_LoadLocation(" + LuaQuote(path) + ")");
    return FindById<WELocationClass>(uint32_t(std::stoul(Lua("loc"))));
  }
  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const auto& b : sink_.boxes) texts.push_back(b.text);
    return texts;
  }
};

TEST_F(LocationFogTest, HelpersNameTheirEffectBetweenFogAndTwoLastCharactersAndShortNamesAreReported) {
  const std::string path =
      WriteLocation(dir_.str() + "/fog_names.cm", {{"fog:smoke_1", {0, 0, 10}, 0},
                                                   {"FOG:Mist01", {0, 20, 0}, 0},
                                                   {"fog:a", {5, 0, 0}, 0},
                                                   {"fog:ab", {6, 0, 0}, 0},
                                                   {"dock", {0, 0, -10}, 0},
                                                   {"fog:smoke_2", {0, -30, 0}, 40}});
  WELocationClass* location = Load(path);
  ASSERT_NE(location, nullptr);
  LuaMachine->RunCommand("engine_AssignLocationToUHelper(loc, 'station_point')");

  // The two short names are reported by name, and the others spawn: the smoke, the mist
  // and the shape's smoke, in the order of the helpers.
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"WELocationClass.CreateFog: helper \"fog:a\" names no effect",
                                               "WELocationClass.CreateFog: helper \"fog:ab\" names no effect"}));
  const std::vector<TBaseRenderUnit*>& fog = location->FogList();
  ASSERT_EQ(fog.size(), 3u);
  struct Expected {
    const char* fx;
    D3DVECTOR at;  // station_point (600, 400, 0) plus the helper's place
    int index;     // among the model's universal helpers
  };
  const Expected expected[] = {{"smoke", {600, 400, 10}, 0}, {"Mist", {600, 420, 0}, 1}, {"smoke", {600, 370, 0}, 5}};
  for (size_t i = 0; i < fog.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(fog[i]->GetTemplate(), nullptr);
    EXPECT_EQ(fog[i]->GetTemplate()->GetName(), expected[i].fx);
    // Under the scene root: its local place is its place in the world.
    const D3DMATRIX& at = fog[i]->GetLocalMatrix();
    EXPECT_NEAR(at._41, expected[i].at.x, 1e-3f);
    EXPECT_NEAR(at._42, expected[i].at.y, 1e-3f);
    EXPECT_NEAR(at._43, expected[i].at.z, 1e-3f);
    EXPECT_FLOAT_EQ(fog[i]->GetSortKey(), 0.98f + float(expected[i].index) / 100000.0f);
  }
  void* size = nullptr;
  ASSERT_EQ(fog[2]->QueryInterface(IID_IFXSize, &size), S_OK);
  EXPECT_FLOAT_EQ(static_cast<IFXSize*>(size)->GetSize(), 40.0f) << "a shape's radius sizes its fog";
}

TEST_F(LocationFogTest, FreeingALocationKillsItsFogAndItsChildLocationsWithTheirs) {
  const std::string path = WriteLocation(dir_.str() + "/fog_parent.cm", {{"fog:smoke_1", {0, 0, 10}, 0}});
  WELocationClass* outer = Load(path);
  ASSERT_NE(outer, nullptr);
  LuaMachine->RunCommand("engine_AssignLocationToUHelper(loc, 'station_point')");
  // A location inside the location, with fog of its own.
  auto* inner = TBaseRenderUnit::CreateUnit<WELocationClass>(outer);
  inner->LoadFromFile(WriteLocation(dir_.str() + "/fog_child.cm", {{"FOG:Mist01", {0, 20, 0}, 0}}));
  outer->AddChild(inner);
  inner->CreateFog();
  ASSERT_EQ(outer->FogList().size(), 1u);
  ASSERT_EQ(inner->FogList().size(), 1u);
  const uint32_t outerId = outer->ObjectId(), innerId = inner->ObjectId();
  // The fog stands under the scene root, apart from its locations.
  TBaseRenderUnit* outerFog = outer->FogList()[0];
  TBaseRenderUnit* innerFog = inner->FogList()[0];
  // Killed, the location is let go by its system's cleanup and freed at the frame's end.
  outer->Kill();
  GetPlanetSystem()->CleanAndRemoveZeroElementsFromChildsBRUList();
  EODestroyManager().Process();
  EXPECT_TRUE(outerFog->_Is(BRU_KILLED));
  EXPECT_TRUE(innerFog->_Is(BRU_KILLED));
  EXPECT_FALSE(GetPlanetSystem()->_Is(BRU_KILLED));
  EXPECT_EQ(FindById<WELocationClass>(outerId), nullptr) << "the location is gone";
  EXPECT_EQ(FindById<WELocationClass>(innerId), nullptr) << "and so is the one inside it";
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

}  // namespace
