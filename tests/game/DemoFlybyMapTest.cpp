// The demo's start as the game runs it: the intro cut scene flies its recorded tracks, and
// once they end the flight begins and the tactical map shows a marker for each placed ship.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "GameFixture.h"
#include "core/Paths.h"
#include "game/TCameraPlayer.h"
#include "interface/DeskTop.h"
#include "interface/InterfaceGlobals.h"
#include "interface/iTools.h"
#include "mission/HUD_Map.h"
#include "physics/GameCamera.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_DeviceStates.h"
#include "render/RenderTestSupport.h"
#include "scene/BaseRenderUnit.h"
#include "scene/EngineClass.h"
#include "scene/FXBase.h"

namespace {

class DemoFlybyMapTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    InitInterfaceGlobals();
    DeskTop = new TDeskTop;
    d3dd = rendertest::SharedDevice::Get();
    ASSERT_NE(d3dd, nullptr);
    RE_ForgetDeviceObjects();
    savedCamera_ = GameCamera;
    GameCamera = &camera_;
    camera_.CreateCamera();
    TEngine = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
    CreateStandardManagers();
    savedDir_ = std::filesystem::current_path();
    savedData_ = DataPath;
    std::filesystem::current_path(VANTREL_BIN_DIR);
    DataPath = "data/";
    LuaMachine->RunCommand("dofile(" + LuaQuote(std::string(VANTREL_SOURCE_DIR) + "/data/Scripts/main.lua") + ")");
    LoadFXTemplates();
    LuaMachine->RunCommand("logged = {} function log(s) table.insert(logged, tostring(s)) end");
  }
  void TearDown() override {
    if (CameraPlayerObj) CameraPlayerObj->stopTracks();
    if (DeskTop) DeskTop->Release();
    EODestroyManager().Process();
    DeskTop = nullptr;
    TEngine->Free();
    TEngine = nullptr;
    EODestroyManager().Process();
    delete iTools;
    iTools = nullptr;
    GameCamera = savedCamera_;
    DataPath = savedData_;
    std::filesystem::current_path(savedDir_);
    RE_ForgetDeviceObjects();
    d3dd = nullptr;
    GameTest::TearDown();
  }
  // One 100 ms step of the game: the frame lists, the camera, the scripts' tick.
  void Step() {
    Frame(0.1f);
    camera_.Tick(100);
    LuaMachine->RunCommand("obj_Tick(100)");
  }
  TMapNode* Marker(TMap* map, const std::string& name) {
    int failed = 0;
    return dynamic_cast<TMapNode*>(map->ChildByName("MapMark_" + name, false, failed));
  }

  TGameCamera camera_;
  TGameCamera* savedCamera_ = nullptr;
  std::filesystem::path savedDir_;
  std::string savedData_;
};

TEST_F(DemoFlybyMapTest, TheIntroFliesItsTracksThenTheMapMarksEveryPlacedShip) {
  LuaMachine->RunCommand("beh_Init()");
  for (int i = 0; i < 5; ++i) Step();

  // The intro's three tracks are loaded and flying; the map waits, hidden.
  ASSERT_NE(CameraPlayerObj, nullptr);
  for (const char* name : {"approach", "pass", "depart"}) {
    SCOPED_TRACE(name);
    auto* track = dynamic_cast<TCameraTrack*>(CameraPlayerObj->Tracks()->findChild(name));
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->Points()->Children().size(), 3u);
  }
  EXPECT_TRUE(CameraPlayerObj->Playing());
  EXPECT_EQ(Lua("tostring(scene_intro.running)"), "true");
  TMap* map = DeskTopMap();
  ASSERT_NE(map, nullptr);
  EXPECT_FALSE(map->Visible());

  // The tracks end (about twelve seconds), the callback lets the flight start.
  int steps = 0;
  while (Lua("tostring(scene_intro.running)") == "true" && steps < 400) Step(), ++steps;
  EXPECT_GT(steps, 60) << "the fly-by lasts its recorded time";
  EXPECT_LT(steps, 200) << "ended by the tracks, not by the fallback";
  EXPECT_FALSE(CameraPlayerObj->Playing());
  for (int i = 0; i < 30; ++i) Step();

  map = DeskTopMap();
  ASSERT_NE(map, nullptr);
  EXPECT_TRUE(map->Visible());
  // The scene's scale: the demo's places spread over the map, not onto its centre pixel.
  EXPECT_EQ(map->Scale(), 1.0f / 18.0f);
  // A marker for each placed ship of each kind, bound to its object; the starbase stays.
  struct Mark {
    const char* object;
    bool isStatic;
  } marks[] = {{"demo_player", false}, {"demo_raider_1", false}, {"demo_raider_2", false},
               {"demo_leader", false}, {"demo_starbase", true}};
  for (const Mark& m : marks) {
    SCOPED_TRACE(m.object);
    TMapNode* marker = Marker(map, m.object);
    ASSERT_NE(marker, nullptr);
    ASSERT_NE(marker->GetObject(), nullptr);
    EXPECT_EQ(marker->GetObject()->GetSelf(), FindGameObjectSoft(std::string("obj.") + m.object));
    EXPECT_EQ(marker->IsStatic(), m.isStatic);
    EXPECT_EQ(marker->ImageName(), "") << "a plain square, no missing picture";
  }
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

}  // namespace
