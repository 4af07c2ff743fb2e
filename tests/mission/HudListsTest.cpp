// The in-flight lists, clocks and noise on a desktop built through the command protocol,
// over game objects in "obj": rows stack and close up, lists stand on each other, mission
// rows light their indicator while they flash, the clocks count and the timer services
// reach them, noise pictures take turns.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/EngineObject.h"
#include "game/GameFixture.h"
#include "game/GameParams.h"
#include "interface/DeskTop.h"
#include "interface/IE_EditNode.h"
#include "interface/InterfaceGlobals.h"
#include "interface/iTools.h"
#include "mission/Hud.h"
#include "mission/HudLists.h"
#include "mission/HudNoise.h"
#include "mission/HudTimer.h"
#include "mission/Player.h"
#include "platform/win/text.h"

namespace {

std::vector<std::string> g_lights;
void SpyLight(const std::string& control, bool on) { g_lights.push_back((on ? "+" : "-") + control); }

class HudListsTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    InitInterfaceGlobals();
    DeskTop = new TDeskTop;
    DeskTop->interfaceMode = 1;
    InstallHud();
    g_lights.clear();
    SetMissionLightSwitch(SpyLight);
  }
  void TearDown() override {
    SetMissionLightSwitch(nullptr);
    RemoveHud();
    if (DeskTop) DeskTop->Release();
    EODestroyManager().Process();
    DeskTop = nullptr;
    delete iTools;
    iTools = nullptr;
    GameTest::TearDown();
  }

  void Run(const std::vector<std::string>& words) {
    uint8_t flag = 0;
    iTools->RunScript(words, flag);
  }
  void Insert(const std::string& name, const std::string& parent, const std::string& cls) {
    Run({"insert", name, parent, "", cls});
  }
  void Update(const std::string& name, const std::vector<std::string>& pairs) {
    std::vector<std::string> words{"update", name};
    words.insert(words.end(), pairs.begin(), pairs.end());
    Run(words);
  }
  template <class T = TSimpleNode>
  T* Node(const std::string& name) {
    int failed = 0;
    return dynamic_cast<T*>(DeskTop->ChildByName(name, false, failed));
  }
  // The tree's tick and the end of the frame (released nodes are freed).
  void Tick(int ms, int times = 1) {
    for (int i = 0; i < times; ++i) {
      DeskTop->TickAll(ms);
      EODestroyManager().Process();
    }
  }
  // A game object in "obj" with a shown name.
  TBaseGameObject* Object(const std::string& name, const std::string& shown) {
    auto* o = new TBaseGameObjectList(name, GameObjectsList);
    (new TGameObjectStringParam("name", o))->setValue(shown);
    return o;
  }
  // A hidden row pattern of height 20 with the three named parts below it.
  void RowPattern(const std::string& name, const std::vector<std::string>& parts) {
    if (!Node("Patterns")) {
      Insert("Patterns", "desktop", "TMegaButton");
      Update("Patterns", {"VISIBLE", "0", "TICKED", "0"});
    }
    Insert(name, "Patterns", "TMegaButton");
    Update(name, {"WIDTH", "200", "HEIGHT", "20"});
    for (const auto& p : parts) {
      Insert(name + p, name, "TMegaButton");
      Update(name + p, {"NAME", p});
    }
  }
  std::vector<int> Tops(TListNode* list) {
    std::vector<int> tops;
    for (int i = 0; i < list->RowCount(); ++i) tops.push_back(list->Row(i)->Top());
    return tops;
  }
  std::string Boxes() {
    std::string all;
    for (const auto& b : sink_.boxes) all += b.text + "\n";
    sink_.boxes.clear();
    return all;
  }
};

TEST_F(HudListsTest, RowsStackOnTheFootControlAndCloseUpWhenOneGoes) {
  RowPattern("EnemyRow", {"EnemyFlashPanel", "EnemyTextPanel", "EnemyDurabilityBar"});
  Insert("Foot", "desktop", "TMegaButton");
  Update("Foot", {"TOP", "500", "HEIGHT", "30"});
  Insert("Enemies", "desktop", "TEnemyList");
  Update("Enemies", {"VISIBLE", "0", "CHILDPATTERN", "EnemyRow", "PREFIX", "e_", "BODYIMAGE", "body.bmp", "FOOTIMAGE",
                     "foot.bmp", "FOOTIMAGEHEIGHT", "24", "FOOTCONTROL", "Foot", "FOOTDISTANCE", "4", "ADDTIME", "500"});
  TBaseGameObject* a = Object("a", "Alpha");
  Object("b", "Bravo");
  TBaseGameObject* c = Object("c", "Charlie");
  auto* list = Node<TEnemyList>("Enemies");
  ASSERT_NE(list, nullptr);
  for (const char* n : {"a", "b", "c"}) Update("Enemies", {"ADD", n});
  EXPECT_EQ(Boxes(), "");

  EXPECT_EQ(Tops(list), (std::vector<int>{0, 20, 40}));
  EXPECT_TRUE(list->Visible());
  EXPECT_EQ(list->Top(), 500 - 4 - 24 - 40) << "moved up by two rows above its foot";
  // Each row: its name, its object, flashing; under it the parts follow the object.
  TImageNode* first = list->Row(0);
  EXPECT_EQ(first->Name(), "e_a");
  EXPECT_TRUE(SameEngineObject(first->GetObject(), a));
  EXPECT_TRUE(first->Flashing());
  EXPECT_TRUE(Node<TFlashNode>("e_a")->Flashing());
  int failed = 0;
  EXPECT_TRUE(dynamic_cast<TFlashNode*>(list->Row(2)->ChildByName("EnemyFlashPanel", false, failed))->Flashing());
  EXPECT_EQ(dynamic_cast<TLabelNode*>(list->Row(2)->ChildByName("EnemyTextPanel", false, failed))->GetText(), "Charlie");
  EXPECT_TRUE(SameEngineObject(
      dynamic_cast<TObjectNode*>(list->Row(2)->ChildByName("EnemyDurabilityBar", false, failed))->GetObject(), c));
  // Every row but the last shows the body, the last the foot.
  const char* images[] = {"body.bmp", "body.bmp", "foot.bmp"};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(list->Row(i)->ImageName(), images[i]) << i;

  // REMOVE of the middle row: the last closes up and takes the foot picture.
  Update("Enemies", {"REMOVE", "b"});
  EXPECT_EQ(Tops(list), (std::vector<int>{0, 20}));
  EXPECT_EQ(list->Row(1)->Name(), "e_c");
  EXPECT_EQ(list->Row(1)->ImageName(), "foot.bmp");
  EXPECT_EQ(list->Row(0)->ImageName(), "body.bmp");
  EXPECT_EQ(list->Top(), 500 - 4 - 24 - 20);
  // A row whose object goes leaves with it at the end of the frame.
  a->Delete();
  Tick(16);
  ASSERT_EQ(list->RowCount(), 1);
  EXPECT_EQ(list->Row(0)->Name(), "e_c");
  EXPECT_EQ(Tops(list), (std::vector<int>{0}));
  EXPECT_EQ(list->Top(), 500 - 4 - 24);
  // A name that is no object, and a row that is not there: reported, nothing made.
  Update("Enemies", {"ADD", "nobody"});
  Update("Enemies", {"REMOVE", "nobody"});
  EXPECT_EQ(list->RowCount(), 1);
  const std::string boxes = Boxes();
  EXPECT_NE(boxes.find("no game object nobody"), std::string::npos) << boxes;
  EXPECT_NE(boxes.find("has no row e_nobody"), std::string::npos) << boxes;
  // The last row gone, the list hides.
  Update("Enemies", {"REMOVE", "c"});
  EXPECT_FALSE(list->Visible());
  EXPECT_EQ(Boxes(), "");
  // A script adding without end is stopped at the cap, with a message.
  for (int i = 0; i <= TListNode::kMaxRows; ++i) Update("Enemies", {"ADD", "c"});
  EXPECT_EQ(list->RowCount(), TListNode::kMaxRows);
  EXPECT_EQ(list->Row(TListNode::kMaxRows - 1)->Top(), 20 * (TListNode::kMaxRows - 1));
  EXPECT_NE(Boxes().find("rows already, ADD c refused"), std::string::npos);
}

TEST_F(HudListsTest, AChainedListFollowsTheListItStandsOn) {
  RowPattern("EnemyRow", {"EnemyFlashPanel", "EnemyTextPanel", "EnemyDurabilityBar"});
  RowPattern("FriendRow", {"FriendFlashPanel", "FriendTextPanel", "FriendComplexBar"});
  Insert("Foot", "desktop", "TMegaButton");
  Update("Foot", {"TOP", "600"});
  Insert("Enemies", "desktop", "TEnemyList");
  Insert("Friends", "desktop", "TFriendList");
  Update("Enemies", {"VISIBLE", "0", "CHILDPATTERN", "EnemyRow", "FOOTCONTROL", "Foot", "HEADCONTROL", "Friends"});
  Update("Friends", {"VISIBLE", "0", "CHILDPATTERN", "FriendRow", "FOOTCONTROL", "Enemies", "FOOTDISTANCE", "30"});
  for (const char* n : {"a", "b", "f"}) Object(n, n);
  auto* enemies = Node<TListNode>("Enemies");
  auto* friends = Node<TListNode>("Friends");

  // Below it an empty (hidden) list: it stands on that list's foot.
  Update("Friends", {"ADD", "f"});
  EXPECT_TRUE(friends->Visible());
  EXPECT_EQ(friends->Top(), 600 - 30);
  // The list below fills and moves up; the one on it follows.
  Update("Enemies", {"ADD", "a"});
  Update("Enemies", {"ADD", "b"});
  EXPECT_EQ(enemies->Top(), 600 - 20);
  EXPECT_EQ(friends->Top(), 600 - 20 - 30);
  Update("Enemies", {"REMOVE", "a"});
  EXPECT_EQ(enemies->Top(), 600);
  EXPECT_EQ(friends->Top(), 600 - 30);

  // A ring of lists refreshes each once and ends.
  Update("Friends", {"HEADCONTROL", "Enemies"});
  Update("Enemies", {"ADD", "a"});
  EXPECT_EQ(friends->Top(), 600 - 20 - 30);
  EXPECT_EQ(Boxes(), "");

  // The foot deleted by a script is none: the list no longer follows it, and nothing
  // reads the freed node.
  Run({"delete", "Foot"});
  Tick(16);
  const int before = enemies->Top();
  Update("Enemies", {"ADD", "b"});
  EXPECT_EQ(enemies->Top(), before);
  EXPECT_EQ(Tops(enemies), (std::vector<int>{0, 20, 40}));
  // So is a head list deleted by a script.
  Run({"delete", "Friends"});
  Tick(16);
  Update("Enemies", {"REMOVE", "b"});
  EXPECT_EQ(Tops(enemies), (std::vector<int>{0, 20}));
  EXPECT_EQ(Boxes(), "");
}

TEST_F(HudListsTest, TargetRowsShowTheirIconAndSelectNextWalksThemAndWraps) {
  RowPattern("TargetRow", {"TargetFlashPanel", "TargetTextPanel", "TargetComplexBar"});
  Insert("TargetIcon", "TargetFlashPanel", "TMegaButton");
  Insert("spaceAH", "desktop", "TAHLayer");
  for (const char* layer : {"WaypointAHLayer", "FriendAHLayer", "EnemyAHLayer"}) Insert(layer, "spaceAH", "TMegaButton");
  Insert("Map", "desktop", "TMap");
  DeskTop->Upload();
  sink_.boxes.clear();
  // The selection's sound and the scripts' record of it.
  LuaMachine->RunCommand("i_sound = {} function play_ex() end player = {} function updateSelectedShip() end");
  Insert("Targets", "desktop", "TTargetList");
  Update("Targets", {"CHILDPATTERN", "TargetRow", "ICONCOLOR", "FF00FF00"});
  TBaseGameObject* a = Object("a", "A");
  TBaseGameObject* b = Object("b", "B");
  (new TGameObjectStringParam("list_icon", a))->setValue("interface/icon_a.bmp");
  auto* list = Node<TTargetList>("Targets");

  Run({"Targets::SELECTNEXT"});
  EXPECT_EQ(PlayerObj->getSelected(), nullptr) << "no rows: nothing";
  Update("Targets", {"ADD", "a"});
  Update("Targets", {"ADD", "b"});
  Update("Targets", {"SELECT", "nobody"});  // selects nothing and reports nothing
  EXPECT_EQ(Boxes(), "");
  int failed = 0;
  auto icon = [&](int row) { return dynamic_cast<TImageNode*>(list->Row(row)->ChildByName("TargetIcon", false, failed)); };
  EXPECT_EQ(icon(0)->ImageName(), "interface/icon_a.bmp");
  EXPECT_EQ(icon(1)->ImageName(), "???");

  std::vector<TBaseGameObject*> seen;
  for (int i = 0; i < 3; ++i) {
    Run({"Targets::SELECTNEXT"});
    seen.push_back(PlayerObj->getSelected());
  }
  EXPECT_EQ(seen, (std::vector<TBaseGameObject*>{a, b, a}));
  EXPECT_EQ(list->CurrentIndex(), 0);
  EXPECT_EQ(Boxes(), "");
}

TEST_F(HudListsTest, MissionRowsLightTheirIndicatorWhileTheyFlashAndCompletedOnesGo) {
  Insert("Missions", "desktop", "TMissionList");
  Update("Missions", {"VISIBLE", "0", "ADDTIME", "100", "COMPLETETIME", "300", "ADD_MSGID", "itNewMission",
                      "COMPLETE_MSGID", "itMissionComplete", "FAILED_MSGID", "itMissionFailed", "FONTSIZE", "12"});
  auto* list = Node<TMissionList>("Missions");
  Update("Missions", {"MISSIONTEXT", "Destroy#Rthe raiders", "ADD", "raiders"});
  Update("Missions", {"MISSIONTEXT", "Keep together", "ADD", "fleet"});
  ASSERT_EQ(list->RowCount(), 2);
  auto* first = dynamic_cast<TLabelNode*>(list->Row(0));
  auto* second = dynamic_cast<TLabelNode*>(list->Row(1));
  EXPECT_EQ(first->GetText(), "Destroy#Rthe raiders");
  EXPECT_EQ(first->Height(), 2 * (12 + 2)) << "two lines";
  EXPECT_EQ(second->Height(), 12 + 2);
  EXPECT_EQ(second->Top(), first->Height()) << "under the first";
  EXPECT_TRUE(list->Visible());
  EXPECT_EQ(g_lights, (std::vector<std::string>{"+itNewMission", "+itNewMission"}));

  // The add flash ends: its light goes out, the rows stay.
  g_lights.clear();
  Tick(50, 2);
  EXPECT_TRUE(g_lights.empty());
  Tick(50, 2);
  EXPECT_EQ(g_lights, (std::vector<std::string>{"-itNewMission", "-itNewMission"}));
  EXPECT_EQ(list->RowCount(), 2);

  // Completed: lit while it flashes, then the light goes out and the row goes; the rest
  // closes up.
  g_lights.clear();
  Update("Missions", {"MISSIONCOMPLETE", "raiders"});
  Update("Missions", {"MISSIONCOMPLETE", "raiders"});  // again: the same one flash
  EXPECT_EQ(g_lights, (std::vector<std::string>{"+itMissionComplete", "+itMissionComplete"}));
  Tick(100, 2);
  EXPECT_EQ(list->RowCount(), 2) << "still flashing";
  EXPECT_TRUE(first->Flashing());
  Tick(100, 2);
  EXPECT_EQ(g_lights.back(), "-itMissionComplete");
  EXPECT_EQ(std::count(g_lights.begin(), g_lights.end(), "-itMissionComplete"), 1);
  ASSERT_EQ(list->RowCount(), 1);
  EXPECT_EQ(list->Row(0), second);
  EXPECT_EQ(second->Top(), 0);

  // Failed: the same with its own light; the list empties and hides.
  g_lights.clear();
  Update("Missions", {"MISSIONFAILED", "fleet"});
  Tick(100, 4);
  EXPECT_EQ(g_lights, (std::vector<std::string>{"+itMissionFailed", "-itMissionFailed"}));
  EXPECT_EQ(list->RowCount(), 0);
  EXPECT_FALSE(list->Visible());
  EXPECT_EQ(Boxes(), "");

  // A row a script removes while it flashes puts its light out too.
  g_lights.clear();
  Update("Missions", {"ADD", "x"});
  Update("Missions", {"REMOVE", "x"});
  Tick(16);
  EXPECT_EQ(g_lights, (std::vector<std::string>{"+itNewMission", "-itNewMission"}));
  // Without a text of its own a row says "new task"; without indicator names nothing is lit.
  Insert("Plain", "desktop", "TMissionList");
  g_lights.clear();
  Update("Plain", {"ADD", "y"});
  ASSERT_EQ(Node<TListNode>("Plain")->RowCount(), 1);
  EXPECT_EQ(dynamic_cast<TLabelNode*>(Node<TListNode>("Plain")->Row(0))->GetText(), W1251("Новое задание"));
  EXPECT_TRUE(g_lights.empty());
  EXPECT_EQ(Boxes(), "");
}

TEST_F(HudListsTest, ClocksCountUpAndDownHideAtZeroAndHoldWhilePaused) {
  Insert("Clock", "desktop", "TGameTimer");
  auto* clock = Node<TGameTimer>("Clock");
  ASSERT_NE(clock, nullptr);
  struct Case {
    const char* what;
    bool countdown;
    int start;
    int ticks, ms;
    const char* text;
    bool visible;
  } cases[] = {
      {"down, first tick", true, 90, 1, 20, "1:29:98", true},
      {"down, past a minute", true, 90, 301, 100, "0:59:90", true},
      {"down to the end", true, 2, 21, 100, "", false},
      {"up, 61.5 s", false, 0, 615, 100, "1:01", true},
      {"up from 59 s", false, 59, 10, 100, "1:00", true},
  };
  for (const Case& c : cases) {
    Update("Clock", {"TEXT", "", "COUNTDOWN", c.countdown ? "1" : "0", "TIMER", std::to_string(c.start), "LEFT", "300"});
    EXPECT_TRUE(clock->Visible()) << c.what;
    Tick(c.ms, c.ticks);
    EXPECT_EQ(clock->Visible(), c.visible) << c.what;
    if (c.visible) {
      EXPECT_EQ(clock->GetText(), c.text) << c.what;
      EXPECT_EQ(clock->Left(), 15) << c.what;
      EXPECT_EQ(clock->Top(), 400) << c.what;
    }
  }
  // At 0 a countdown stays as it is, wherever a script put it.
  Update("Clock", {"COUNTDOWN", "1", "TIMER", "0", "LEFT", "300", "TOP", "20", "TEXT", "x"});
  EXPECT_TRUE(clock->Visible());
  Tick(100, 3);
  EXPECT_EQ(clock->Time(), 0);
  EXPECT_EQ(clock->GetText(), "x");
  EXPECT_EQ(clock->Left(), 300);
  EXPECT_EQ(clock->Top(), 20);
  // Paused, a running countdown holds.
  Update("Clock", {"TIMER", "10"});
  Tick(100);
  DeskTop->paused = 1;
  Tick(100, 5);
  EXPECT_EQ(clock->Time(), 9900);
  DeskTop->paused = 0;
  Tick(100);
  EXPECT_EQ(clock->Time(), 9800);
  Run({"Clock::STOPTIMER"});
  EXPECT_FALSE(clock->Visible());
  EXPECT_EQ(clock->Time(), 0);
  EXPECT_EQ(Boxes(), "");
}

TEST_F(HudListsTest, TheTimerServicesReachTheClocksTheDesktopBound) {
  Insert("CountdownTimer", "desktop", "TGameTimer");
  Insert("GameTimer", "desktop", "TGameTimer");
  Update("CountdownTimer", {"COUNTDOWN", "1", "VISIBLE", "0"});
  Update("GameTimer", {"VISIBLE", "0"});
  Insert("Map", "desktop", "TMap");
  DeskTop->Upload();
  sink_.boxes.clear();
  auto* countdown = Node<TGameTimer>("CountdownTimer");
  auto* mission = Node<TGameTimer>("GameTimer");
  ASSERT_EQ(Hud()->Timers().Countdown(), countdown);
  ASSERT_EQ(Hud()->Timers().Mission(), mission);

  LuaMachine->RunCommand("engine_Serv('TIMER', 'SET', 90) engine_Serv('missiontimer', 'set', '5')");
  EXPECT_TRUE(countdown->Visible());
  EXPECT_TRUE(mission->Visible());
  Tick(100, 15);
  EXPECT_EQ(Lua("engine_Serv('TIMER', 'GET')"), "88") << "whole seconds of 88.5";
  EXPECT_EQ(Lua("engine_Serv('MISSIONTIMER', 'GET')"), "6");
  LuaMachine->RunCommand("engine_Serv('TIMER', 'STOP')");
  EXPECT_FALSE(countdown->Visible());
  EXPECT_EQ(Lua("engine_Serv('TIMER', 'GET')"), "0");
  EXPECT_EQ(Boxes(), "");

  // A clock a script deletes is none: the services do nothing and read 0.
  Run({"delete", "CountdownTimer"});
  Tick(16);
  EXPECT_EQ(Hud()->Timers().Countdown(), nullptr);
  LuaMachine->RunCommand("engine_Serv('TIMER', 'SET', 30) engine_Serv('TIMER', 'STOP')");
  EXPECT_EQ(Lua("engine_Serv('TIMER', 'GET')"), "0");
  EXPECT_EQ(Boxes(), "");
  // An unknown command is the service fault.
  LuaMachine->RunCommand("engine_Serv('TIMER', 'PAUSE')");
  const std::string boxes = Boxes();
  EXPECT_NE(boxes.find("incorrect command (PAUSE)"), std::string::npos) << boxes;
}

TEST_F(HudListsTest, NoisePicturesTakeTurnsAndASplashFallsBackToTheBasicLevel) {
  Insert("Noise", "desktop", "TNoiseGenerator");
  auto* noise = Node<TNoiseGenerator>("Noise");
  ASSERT_NE(noise, nullptr);
  // Without pictures there is nothing to show and nothing to report.
  Tick(16, 3);
  EXPECT_EQ(Boxes(), "");

  std::vector<TImageNode*> pictures;
  for (int i = 0; i < 4; ++i) {
    const std::string name = "Noise" + std::to_string(i);
    Insert(name, "Noise", "TMegaButton");
    pictures.push_back(Node<TImageNode>(name));
  }
  std::vector<int> shown;
  for (int t = 0; t < 5; ++t) {
    Tick(16);
    int visible = -1, count = 0;
    for (int i = 0; i < 4; ++i)
      if (pictures[size_t(i)]->Visible()) visible = i, ++count;
    EXPECT_EQ(count, 1);
    shown.push_back(visible);
  }
  EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 0, 1}));

  // A level applies to every picture at once; a splash of no time leaves it raised.
  Update("Noise", {"NOISELEVEL", "40", "SPLASHTIME", "0"});
  for (TImageNode* p : pictures) EXPECT_EQ(p->GetImageAlpha(), 40);
  Run({"Noise::SPLASH"});
  Tick(100, 3);
  EXPECT_EQ(noise->NoiseLevel(), 40);
  // A timed splash holds it, then falls back to the basic level.
  Update("Noise", {"NOISELEVEL", "90", "SPLASHTIME", "250", "BASICNOISELEVEL", "10"});
  Run({"Noise::SPLASH"});
  Tick(100, 2);
  EXPECT_EQ(noise->NoiseLevel(), 90);
  Tick(100);
  EXPECT_EQ(noise->NoiseLevel(), 10);
  for (TImageNode* p : pictures) EXPECT_EQ(p->GetImageAlpha(), 10);
  std::string level;
  noise->GetPropertyText("NOISELEVEL", level);
  EXPECT_EQ(level, "10");
  EXPECT_EQ(Boxes(), "");
}

}  // namespace
