// The tactical map: world places projected by offset, turn and scale; markers of game
// objects that follow them (or stay, when static), go with them, and show their icon; the
// service MAP that scripts place markers and set the map through.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../game/GameFixture.h"
#include "game/GameParams.h"
#include "game/SceneObjects.h"
#include "interface/DeskTop.h"
#include "interface/InterfaceGlobals.h"
#include "interface/iTools.h"
#include "mission/HUD_Map.h"
#include "render/RE_TextureManager.h"
#include "scene/MultiroleBRU.h"

namespace {

class MapTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    // Image names are only recorded here; another test of the program may have left the
    // process's texture manager, which would look for the files.
    savedTextures_ = TextureManager;
    TextureManager = nullptr;
    InitInterfaceGlobals();
    DeskTop = new TDeskTop;
    Desk("insert", {"TacticMap", "desktop", "", "TImageNode"});
    Desk("insert", {"Map", "desktop", "", "TMap"});
    Desk("insert", {"Plain", "desktop", "", "TMapNode"});
    Desk("update", {"Plain", "WIDTH", "8", "HEIGHT", "8"});
    Desk("insert", {"Still", "desktop", "", "TMapNode"});
    Desk("update", {"Still", "WIDTH", "8", "HEIGHT", "8", "STATIC", "1"});
    Desk("insert", {"Place", "desktop", "", "TMegaButton"});
    map_ = DeskTopMap();
    ASSERT_NE(map_, nullptr);
  }
  void TearDown() override {
    if (DeskTop) DeskTop->Release();
    EODestroyManager().Process();
    DeskTop = nullptr;
    for (TBaseRenderUnit* u : units_)
      if (u->DiscardBRU()) u->Release();
    EODestroyManager().Process();
    delete iTools;
    iTools = nullptr;
    TextureManager = savedTextures_;
    GameTest::TearDown();
  }
  void Desk(const std::string& command, const std::vector<std::string>& words) {
    std::string lua = "engine_Desktop('" + command + "'";
    for (const auto& w : words) lua += ", '" + w + "'";
    LuaMachine->RunCommand(lua + ")");
  }
  void Serv(const std::string& args) { LuaMachine->RunCommand("engine_Serv(" + args + ")"); }
  // A scene object of "obj" whose render unit stands at (x, y).
  TBaseGameSceneObject* Ship(const std::string& name, float x, float y) {
    auto* ship = new TBaseGameSceneObject(name, GameObjectsList);
    auto* unit = TBaseRenderUnit::CreateUnit<MultiroleBRUClass>(nullptr);
    units_.push_back(unit);
    PlaceUnit(unit, x, y);
    ship->SetBRUHex(unit);
    return ship;
  }
  // Where the scene's transform would leave it.
  static void PlaceUnit(TBaseRenderUnit* unit, float x, float y) {
    unit->SetPosition({x, y, 0});
    unit->SetWorldPosition({x, y, 0});
  }
  static void Move(TBaseGameSceneObject* ship, float x, float y) { PlaceUnit(ship->GetBRU(), x, y); }
  TMegaButton* Marker(const std::string& name) {
    int failed = 0;
    return dynamic_cast<TMegaButton*>(map_->ChildByName(name, false, failed));
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& b : sink_.boxes) out.push_back(b.text);
    return out;
  }

  TMap* map_ = nullptr;
  std::vector<TBaseRenderUnit*> units_;
  TextureManagerClass* savedTextures_ = nullptr;
};

TEST_F(MapTest, WorldPlacesAreTurnedScaledAndTruncatedTowardZero) {
  EXPECT_EQ(map_->XOffset(), 90);
  EXPECT_EQ(map_->YOffset(), 0);
  EXPECT_EQ(map_->Angle(), 0.0);
  EXPECT_EQ(map_->Scale(), 1.0f / 700.0f);
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();
  struct Case {
    int32_t dx, dy;
    double degrees;
    float scale;
    float x, y;
    int32_t mapX, mapY;
  } cases[] = {
      {90, 0, 0, 1.0f / 700.0f, 1000, 1000, 1, 1},
      {90, 0, 0, 1.0f / 700.0f, -1000, -1000, -1, -1},
      // A quarter turn: the map's x is the world's y, its y the world's -x.
      {0, 0, 90, 1.0f / 1000.0f, 1000, 2000, 2, -1},
      {0, 0, 90, 1.0f / 1000.0f, -3000, 0, 0, 3},
      {0, 0, 0, 1.0f / 1000.0f, -2500, 3999, -2, 3},
      {500, -500, 0, 1.0f / 1000.0f, 1000, 1000, 1, 0},
      // Far beyond the integer range, and no number at all.
      {0, 0, 0, 1.0f, 3e38f, -3e38f, kMax, kMin},
      {0, 0, 0, 1.0f, std::numeric_limits<float>::infinity(), 5, kMax, 0},
      {0, 0, 0, 1.0f, std::numeric_limits<float>::quiet_NaN(), 5, 0, 0},
  };
  for (const Case& c : cases) {
    map_->SetMap("", c.dx, c.dy, c.degrees, c.scale);
    int32_t x = 7, y = 7;
    map_->WorldToMap(c.x, c.y, x, y);
    EXPECT_EQ(x, c.mapX) << c.degrees << "deg (" << c.x << ", " << c.y << ")";
    EXPECT_EQ(y, c.mapY) << c.degrees << "deg (" << c.x << ", " << c.y << ")";
  }
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(MapTest, MarkersFollowTheirObjectsUnlessStaticShowTheirIconAndGoWithThem) {
  TBaseGameSceneObject* player = Ship("player", 1000, 1000);
  TBaseGameSceneObject* base = Ship("base", 1000, 1000);
  (new TGameObjectStringParam("list_icon", base))->stringUpdate("interface/base.bmp");
  Serv("'MAP', 'ADD', 'playerMark', 'Plain', 'player', '5', '5'");
  Serv("'MAP', 'ADD', 'baseMark', 'Still', 'base'");
  TMegaButton* plain = Marker("playerMark");
  TMegaButton* still = Marker("baseMark");
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(still, nullptr);
  EXPECT_NE(dynamic_cast<TMapNode*>(plain), nullptr);
  EXPECT_EQ(plain->ImageName(), "???");
  EXPECT_EQ(still->ImageName(), "interface/base.bmp");
  EXPECT_EQ(plain->Width(), 8) << "made from its pattern";
  // The static one is placed when made, the other at its tick.
  EXPECT_EQ(still->Left(), 1);
  EXPECT_EQ(still->Top(), -1);
  DeskTop->TickAll(16);
  EXPECT_EQ(plain->Left(), 1);
  EXPECT_EQ(plain->Top(), -1);

  Move(player, 7260, -2950);
  Move(base, 7260, -2950);
  DeskTop->TickAll(16);
  EXPECT_EQ(plain->Left(), 10);
  EXPECT_EQ(plain->Top(), 4);
  EXPECT_EQ(still->Left(), 1);
  EXPECT_EQ(still->Top(), -1);

  // The object going away takes its marker with it in that frame.
  player->Delete();
  EXPECT_TRUE(plain->IsReleased());
  EXPECT_EQ(Marker("playerMark"), nullptr);
  DeskTop->TickAll(16);
  Frame(16);
  EODestroyManager().Process();
  EXPECT_NE(Marker("baseMark"), nullptr);
  EXPECT_TRUE(sink_.boxes.empty()) << Texts().front();
}

TEST_F(MapTest, TheServicePlacesAndDeletesFixedMarkersAndSetsTheMap) {
  // Places are lenient: text that is no integer gives 0.
  Serv("'MAP', 'ADD', 'gate', 'Place', '', 'x', '25'");
  TMegaButton* gate = Marker("gate");
  ASSERT_NE(gate, nullptr);
  EXPECT_EQ(dynamic_cast<TMapNode*>(gate), nullptr);
  EXPECT_EQ(gate->Left(), 0);
  EXPECT_EQ(gate->Top(), 25);
  Serv("'MAP', 'DEL', 'gate'");
  EXPECT_EQ(Marker("gate"), nullptr);

  Serv("'map', 'set', 'interface/tactic.bmp', '10', '-20', '90', '1000'");
  EXPECT_EQ(map_->XOffset(), 10);
  EXPECT_EQ(map_->YOffset(), -20);
  EXPECT_DOUBLE_EQ(map_->Angle(), M_PI / 2);
  EXPECT_EQ(map_->Scale(), 1.0f / 1000.0f);
  int failed = 0;
  auto* picture = dynamic_cast<TImageNode*>(DeskTop->ChildByName("TacticMap", false, failed));
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->ImageName(), "interface/tactic.bmp");
  EXPECT_TRUE(sink_.boxes.empty());

  // A zero divisor and a word where a number belongs are the service's fault; the map
  // keeps its settings.
  for (const char* args : {"'MAP', 'SET', 'other.bmp', '0', '0', '0', '0'",
                           "'MAP', 'SET', 'other.bmp', 'x', '0', '0', '700'"}) {
    sink_.boxes.clear();
    Serv(args);
    ASSERT_EQ(sink_.boxes.size(), 1u) << args;
    EXPECT_EQ(sink_.boxes[0].text.rfind("engine_Serv fault - critical error; Service: MAP, Command: SET", 0), 0u)
        << sink_.boxes[0].text;
  }
  EXPECT_EQ(map_->Scale(), 1.0f / 1000.0f);
  EXPECT_EQ(map_->XOffset(), 10);
  EXPECT_EQ(picture->ImageName(), "interface/tactic.bmp");
}

TEST_F(MapTest, MissingObjectsAndControlsAreReported) {
  map_->AddMarker("ghost", "Plain", nullptr);
  EXPECT_EQ(Texts(), std::vector<std::string>{"TMap.AddMarker fault: _object=nil"});
  EXPECT_EQ(Marker("ghost"), nullptr);

  // The upload binds the cursor, the map and the map's picture.
  Desk("insert", {"CursorLayer", "desktop", "", "TImageNode"});
  Desk("insert", {"Arrow", "CursorLayer", "", "TImageNode"});
  sink_.boxes.clear();
  DeskTop->Upload();
  EXPECT_TRUE(sink_.boxes.empty());
  Desk("delete", {"TacticMap"});
  sink_.boxes.clear();
  DeskTop->Upload();
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text.rfind("TDesktop.GetChild fault: control not found", 0), 0u);
  Desk("delete", {"Map"});
  sink_.boxes.clear();
  DeskTop->Upload();
  EXPECT_EQ(Texts(), std::vector<std::string>{"TDeskTop.Upload fault: Map interface control not found"});
  // Without a map the service has nothing to place markers on.
  sink_.boxes.clear();
  Serv("'MAP', 'ADD', 'gate', 'Place', '', '1', '2'");
  EXPECT_TRUE(sink_.boxes.empty());
}

}  // namespace
