// The demo's wingmen as the player's followers and the command panel of its in-flight
// screen: the screen is the demo's, built through the desktop command protocol; the
// desktop binds the panel and steps it each frame.
#include <gtest/gtest.h>

#include <string>

#include "../game/DemoWorldFixture.h"
#include "interface/DeskTop.h"
#include "interface/HudHooks.h"
#include "interface/InterfaceGlobals.h"
#include "interface/iTools.h"
#include "mission/Followers.h"
#include "mission/Hud.h"
#include "mission/HudCommandPanel.h"
#include "mission/Player.h"
#include "render/RE_TextureManager.h"

namespace {

class HudFollowersTest : public DemoWorldTest {
 protected:
  void SetUp() override {
    DemoWorldTest::SetUp();
    savedTextures_ = TextureManager;
    TextureManager = nullptr;
    InitInterfaceGlobals();
    DeskTop = new TDeskTop;
    DeskTop->interfaceMode = 1;
    InstallHud();
    // The manoeuvres the ships' models queue, as the start makes them.
    LuaMachine->RunCommand("ai_Init()");
    // The orders' log lines, as the demo writes them.
    LuaMachine->RunCommand(
        "said = '' function log(v) v = tostring(v) if string.find(v, '^followers:') then said = said .. v .. ';' end end");
    LuaMachine->RunCommand("iHud.Build()");
    // The menu screen's map nodes, which the display binds too.
    LuaMachine->RunCommand("engine_Desktop('insert', 'TacticMap', 'desktop', '', 'TImageNode')");
    LuaMachine->RunCommand("engine_Desktop('insert', 'Map', 'desktop', '', 'TMap')");
    DeskTop->Upload();
    sink_.boxes.clear();
  }
  void TearDown() override {
    RemoveHud();
    if (DeskTop) DeskTop->Release();
    EODestroyManager().Process();
    DeskTop = nullptr;
    delete iTools;
    iTools = nullptr;
    TextureManager = savedTextures_;
    DemoWorldTest::TearDown();
  }
  TCommandPanel* Panel() {
    int failed = 0;
    return dynamic_cast<TCommandPanel*>(DeskTop->ChildByName("CommandPanel", false, failed));
  }
  // A frame of the world, the scripts' tick and the interface.
  void Step(int ms) {
    Frame(float(ms));
    LuaMachine->RunCommand("obj_Tick(" + std::to_string(ms) + ")");
    DeskTop->TickAll(ms);
  }
  // A key pressed and let go (DirectInput scan codes).
  void Key(int code) {
    DeskTop->KeyEvent(code, true);
    DeskTop->KeyEvent(code, false);
  }

  TextureManagerClass* savedTextures_ = nullptr;
};

TEST_F(HudFollowersTest, TheWingmenFollowThePlayerAndThePanelShowsTheirOrdersCoolingDown) {
  TCommandPanel* panel = Panel();
  ASSERT_NE(panel, nullptr) << "the desktop binds the demo's panel";
  for (int i = 0; i < TFollowerCommandList::kCount; ++i) {
    EXPECT_NE(panel->Label(i), nullptr) << i;
    EXPECT_NE(panel->Bar(i), nullptr) << i;
  }
  const int maxWidth = panel->BarMaxWidth();
  ASSERT_GT(maxWidth, 0);

  // The fleet's wingmen and the player ship come into the world: the wingmen join.
  TGameObject* hero = Ship("demo_player", "demo_fighter");
  for (const char* w : {"demo_wing_1", "demo_wing_2", "demo_wing_3"}) Ship(w, "demo_fighter");
  TGameObject* evil = Ship("evil", "demo_fighter");
  Step(10);
  PlayerObj->setShip(hero);
  Step(1000);
  TFollowerList* followers = PlayerObj->Followers();
  EXPECT_EQ(followers->FollowerList()->Count(), 3);
  for (const char* w : {"demo_wing_1", "demo_wing_2", "demo_wing_3"})
    EXPECT_EQ(Lua(std::string("engine_GetVar('obj.") + w + ".ai_model')"), "follower") << w;

  // F1: every wingman goes for the selection; the order then cools down on the panel.
  PlayerObj->setFlyTarget(evil);
  ASSERT_TRUE(followers->CommandList()->Command(0)->isReady());
  LuaMachine->RunCommand("said = ''");
  const int f1 = 59;
  Key(f1);
  EXPECT_EQ(Lua("said"),
            "followers: demo_wing_1 attacks evil;followers: demo_wing_2 attacks evil;followers: demo_wing_3 attacks evil;");
  const float coolDown = followers->CommandList()->Command(0)->Timer()->Max()->value();
  ASSERT_GT(coolDown, 1.0f);
  int last = -1;
  bool grew = true;
  for (int ms = 0; ms + 250 < int(coolDown * 1000); ms += 250) {
    Step(250);
    const int w = panel->Bar(0)->Width();
    grew = grew && w > last && w <= maxWidth;
    last = w;
  }
  EXPECT_TRUE(grew) << "the bar grows while the order cools down";
  EXPECT_GT(last, maxWidth * 3 / 4);
  Step(250);
  EXPECT_EQ(panel->Bar(0)->Width(), 0) << "gone once the order is ready";
  EXPECT_TRUE(followers->CommandList()->Command(0)->isReady());
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

TEST_F(HudFollowersTest, APanelControlAScriptDeletesIsNoneAndTheGameGoesOn) {
  ASSERT_NE(Panel(), nullptr);
  LuaMachine->RunCommand("engine_Desktop('delete', 'Command_guardMe_bar')");
  EXPECT_EQ(Panel()->Bar(3), nullptr);
  Step(16);
  EODestroyManager().Process();
  Step(16);
  // The whole panel goes: the desktop's step has nothing to update.
  LuaMachine->RunCommand("engine_Desktop('delete', 'CommandPanel')");
  Step(16);
  EODestroyManager().Process();
  Step(16);
  EXPECT_EQ(Panel(), nullptr);
}

}  // namespace
