// The player's followers and their orders: what reaches the scripts, for whom, against
// which target, and when an order may be given again; and the panel that shows the orders'
// cool-downs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/EngineObject.h"
#include "core/ObjectIds.h"
#include "game/GameFixture.h"
#include "game/GameObject.h"
#include "game/GameParams.h"
#include "game/SmartLists.h"
#include "interface/IE_LabelNode.h"
#include "mission/Followers.h"
#include "mission/HudCommandPanel.h"
#include "mission/Player.h"
#include "platform/win/text.h"

namespace {

// Gives each test a player with the ship "hero" and Lua functions that write down the orders they
// get. An order given with the wrong hook_name gets " hook:" and that name added to its entry, so
// each plain expected text also proves that the hook was set during the call.
class FollowersTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    // Every order the scripts are asked to carry out, with the hook named while it runs.
    Run(R"lua(
got = {}
followers = { commands = {} }
for _, c in ipairs({ 'attackMyTarget', 'attackMyAttacker', 'rocketShot', 'guardMe', 'escape' }) do
  followers.commands[c] = function(f, t)
    table.insert(got, c .. '(' .. f .. ',' .. t .. ')' .. (hook_name == c and '' or ' hook:' .. tostring(hook_name)))
  end
end
player = {}
function updatePlayerShip() end
function updateSelectedShip() end
)lua");
    hero_ = Ship("hero");
    PlayerObj->setShip(hero_);
    // A fresh order is ready one second after the player is made.
    Frame(1000);
  }

  void Run(const std::string& lua) { LuaMachine->RunCommand(lua); }
  // args is pasted into the Lua call as it is, so strings in it must already be quoted. Send and
  // AddFollower use LuaQuote for that, which lets names hold quotes and brackets.
  void Exec(const std::string& args) { Run("engine_Execute('player.followers', " + args + ")"); }
  void Send(const std::string& command) { Exec("'sendCommand', " + LuaQuote(command)); }
  void AddFollower(const std::string& ship) { Exec("'addFollower', " + LuaQuote(ship)); }
  // The calls since the last look, separated by spaces.
  std::string Got() {
    // Reading empties the list, so a second look without a new order gives an empty string and
    // each check covers only the orders since the last one.
    const std::string out = Lua("table.concat(got, ' ')");
    Run("got = {}");
    return out;
  }
  std::string Ready(const std::string& command) {
    return Lua("tostring(engine_Execute('player.followers.commandList." + command + "', 'isReady'))");
  }
  // The ship is created in GameObjectsList, where tests later look it up by name to delete it.
  TGameObject* Ship(const std::string& name) {
    auto* ship = new TGameObject(name, GameObjectsList);
    ship->SOClass()->setValue(2);
    return ship;
  }
  TFollowerList* Followers() { return PlayerObj->Followers(); }
  TFollowerCommand* Command(int i) { return Followers()->CommandList()->Command(i); }
  int FollowerCount() { return Followers()->FollowerList()->Count(); }
  // Gives an empty string when there is no box, so it can also serve as the message of a check
  // that expects none.
  std::string LastBox() { return sink_.boxes.empty() ? std::string() : sink_.boxes.back().text; }
  void Wingmen() {
    for (const char* w : {"w1", "w2", "w3"}) {
      Ship(w);
      AddFollower(w);
    }
  }
  // Adds to the list of hero_ itself, not of the player's current ship, so attackers can be set up
  // whichever ship the player has. hero_ must have its "targeted" child.
  void Attacked(TGameObject* by) { dynamic_cast<TSmartList*>(hero_->findChild("targeted"))->AddObject(by); }

  TGameObject* hero_ = nullptr;
};

TEST_F(FollowersTest, EveryFollowerGetsTheOrderOnceAndTheOrderThenCoolsDown) {
  Wingmen();
  // The delay is in seconds while Frame takes milliseconds: 2500 + 2400 is 4.9 s, still short of
  // 5, and the 200 more below make 5.1 s.
  Run("engine_SetVar('bal.f_escapeDelay', '5')");
  ASSERT_EQ(Ready("escape"), "true");
  Send("escape");
  // The cool-down is the order's: all three hear it before it starts.
  EXPECT_EQ(Got(), "escape(w1,hero) escape(w2,hero) escape(w3,hero)");
  EXPECT_EQ(Lua("tostring(hook_name)"), "nil") << "the hook is emptied after each call";
  EXPECT_EQ(Ready("escape"), "false");
  Frame(2500);
  Frame(2400);
  EXPECT_EQ(Ready("escape"), "false") << "4.9 s after";
  Send("escape");
  EXPECT_EQ(Got(), "") << "not ready: nobody hears it";
  EXPECT_EQ(Ready("guardMe"), "true") << "another order has its own cool-down";
  Frame(200);
  EXPECT_EQ(Ready("escape"), "true") << "past 5 s";
  Send("escape");
  EXPECT_EQ(Got(), "escape(w1,hero) escape(w2,hero) escape(w3,hero)");

  // With no delay (the default) the order is ready again at once.
  Send("guardMe");
  Send("guardMe");
  EXPECT_EQ(Got(), "guardMe(w1,hero) guardMe(w2,hero) guardMe(w3,hero) guardMe(w1,hero) guardMe(w2,hero) guardMe(w3,hero)");
  EXPECT_EQ(Ready("guardMe"), "true");
  EXPECT_TRUE(sink_.boxes.empty()) << LastBox();
}

TEST_F(FollowersTest, EachOrderPicksItsTargetAndWithoutOneNothingIsSentOrCooled) {
  Wingmen();
  // Each order gets a 3 s cool-down, so that a send can be told from a refusal by isReady. The
  // Frame(3000) at the end of each case lets it run out before the next case uses the same order.
  for (const char* c : TFollowerCommandList::kNames)
    Run(std::string("engine_SetVar('bal.f_") + c + "Delay', '3')");
  TGameObject* evil = Ship("evil");
  // ghost and seen are both invisible; only seen is later marked as detected, so the two differ in
  // nothing else that the attacker's choice depends on here.
  TGameObject* ghost = Ship("ghost");
  ghost->Invisible()->Active()->setValue(1);
  TGameObject* seen = Ship("seen");
  seen->Invisible()->Active()->setValue(1);

  struct Case {
    const char* what;
    const char* command;
    std::vector<TGameObject*> attackers;  // added to the player ship's list before sending
    TGameObject* selected;
    bool withShip;
    const char* target;  // empty: nothing is sent
  };
  // With attackers ghost, evil and seen the order goes to evil: ghost is passed over and the first
  // one that can be seen wins. With ghost and seen it goes to seen.
  const std::vector<Case> cases = {
      {"the selection", "attackMyTarget", {}, evil, true, "evil"},
      {"no selection", "attackMyTarget", {}, nullptr, true, ""},
      {"rocket at the selection", "rocketShot", {}, evil, true, "evil"},
      {"rocket, no selection", "rocketShot", {}, nullptr, true, ""},
      {"only an invisible attacker", "attackMyAttacker", {ghost}, nullptr, true, ""},
      {"the first visible attacker", "attackMyAttacker", {ghost, evil, seen}, nullptr, true, "evil"},
      {"a detected cloak counts as seen", "attackMyAttacker", {ghost, seen}, nullptr, true, "seen"},
      {"guard the player ship", "guardMe", {}, nullptr, true, "hero"},
      {"no player ship to guard", "guardMe", {}, nullptr, false, ""},
      {"no player ship to flee to", "escape", {}, nullptr, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* targeted = dynamic_cast<TSmartList*>(hero_->findChild("targeted"));
    // Clears the attackers of the case before; otherwise evil would still be the first visible one
    // when the next case expects seen.
    targeted->DeleteChildren();
    for (TGameObject* a : c.attackers) Attacked(a);
    PlayerObj->setShip(c.withShip ? hero_ : nullptr);
    PlayerObj->setFlyTarget(c.selected);
    seen->Invisible()->Detected()->setValue(1);  // cloaked, but found out
    Send(c.command);
    const std::string t = c.target;
    // One call for each of the three wingmen in the order they were added, or nothing at all when
    // the order finds no target.
    EXPECT_EQ(Got(), t.empty() ? "" : std::string(c.command) + "(w1," + t + ") " + c.command + "(w2," + t + ") " +
                                          c.command + "(w3," + t + ")");
    EXPECT_EQ(Ready(c.command), t.empty() ? "true" : "false") << "a cool-down only after a send";
    Frame(3000);
  }
  // The last cases leave the player without a ship; this restores the state SetUp made.
  PlayerObj->setShip(hero_);
  EXPECT_TRUE(sink_.boxes.empty()) << LastBox();
}

TEST_F(FollowersTest, TheFollowerListKeepsOneEntryAShipAndDropsShipsThatAreGone) {
  Wingmen();
  AddFollower("w2");
  EXPECT_EQ(FollowerCount(), 3) << "twice the same ship: one entry";
  // An entry is named "f_" and the ship's name, and its value is the ship's name.
  EXPECT_EQ(Lua("engine_GetVar('player.followers.followerList.f_w2')"), "w2");

  Exec("'delFollower', 'w2'");
  // Removing a name that is not in the list changes nothing and opens no box.
  Exec("'delFollower', 'nobody'");
  EXPECT_EQ(FollowerCount(), 2);
  Send("guardMe");
  EXPECT_EQ(Got(), "guardMe(w1,hero) guardMe(w3,hero)");

  // A ship that leaves "obj" is dropped at the next order, not before.
  GameObjectsList->findChild("w1")->Delete();
  // The entry outlives its ship; the next send finds no ship for it and takes it out, which leaves
  // w3 alone.
  EXPECT_EQ(FollowerCount(), 2);
  Send("guardMe");
  EXPECT_EQ(Got(), "guardMe(w3,hero)");
  EXPECT_EQ(FollowerCount(), 1);

  // Switched off: nothing is sent, nothing dropped.
  GameObjectsList->findChild("w3")->Delete();
  Run("engine_SetVar('player.followers.enableCommand', '0')");
  Send("guardMe");
  EXPECT_EQ(Got(), "");
  // While orders are switched off the list is not looked through, so the entry of the deleted w3
  // stays. The same order after switching on removes it and the count drops to 0.
  EXPECT_EQ(FollowerCount(), 1);
  Run("engine_SetVar('player.followers.enableCommand', '1')");
  Send("guardMe");
  EXPECT_EQ(FollowerCount(), 0);

  // No follower: nobody hears it, and it does not cool down.
  Run("engine_SetVar('bal.f_guardMeDelay', '2')");
  Send("guardMe");
  EXPECT_EQ(Got(), "");
  EXPECT_EQ(Ready("guardMe"), "true");

  Wingmen();
  Exec("'clear'");
  EXPECT_EQ(FollowerCount(), 0);
  EXPECT_TRUE(sink_.boxes.empty()) << LastBox();
}

TEST_F(FollowersTest, NamesReachTheScriptsAsTheyAre) {
  // The names hold a double quote, a single quote and long brackets, so pasting them into Lua code
  // in any plain form of quoting would end the string too early.
  const std::string wing = "w\"1]]'x", target = "e]]v[[il\"";
  Ship(wing);
  AddFollower(wing);
  PlayerObj->setFlyTarget(Ship(target));
  Send("attackMyTarget");
  EXPECT_EQ(Got(), "attackMyTarget(" + wing + "," + target + ")");
  // The command keeps the name of the target it was last sent against.
  EXPECT_EQ(Command(0)->Target(), target);
  EXPECT_TRUE(sink_.boxes.empty()) << LastBox();
}

TEST_F(FollowersTest, ScriptsThatOrderOrDropFollowersWhileAnOrderGoesOutDoNotLoopOrCrash) {
  Wingmen();
  Run("engine_SetVar('bal.f_escapeDelay', '5')");
  // The order's script gives the same order again (still ready while it goes out) and
  // drops the next follower; a new follower waits for the next order.
  Run(R"lua(
followers.commands.escape = function(f, t)
  table.insert(got, f)
  engine_Execute('player.followers', 'sendCommand', 'escape')
  if f == 'w1' then engine_Execute('player.followers', 'delFollower', 'w2') end
  engine_Execute('player.followers', 'addFollower', 'w1')
end
)lua");
  Ship("late");
  Run("followers.commands.guardMe = function(f) table.insert(got, f) engine_Execute('player.followers', 'addFollower', 'late') end");
  // w1 hears the order and sends it again, which is ignored although the order is still ready,
  // then drops w2 and adds itself without a second entry. The round goes on with w3, so each
  // remaining follower hears it once.
  Send("escape");
  EXPECT_EQ(Got(), "w1 w3");
  EXPECT_EQ(Ready("escape"), "false");
  Send("guardMe");
  // w1's script adds "late" during this send, but the send keeps to the followers it started with.
  // "late" hears only the next one.
  EXPECT_EQ(Got(), "w1 w3");
  Send("guardMe");
  EXPECT_EQ(Got(), "w1 late w3") << "in list order: the new entry took the dropped one's place";
  EXPECT_TRUE(sink_.boxes.empty()) << LastBox();
}

TEST_F(FollowersTest, UnknownActionsAndOrdersAreReported) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"engine_Execute('player.followers', 'jump')",
       W1251("TFollowerList.Execute error: action- \"jump\" не используется")},
      {"engine_Execute('player.followers.commandList.escape', 'go')",
       W1251("TFollowerCommand.Execute error: action- \"go\" не используется")},
      {"engine_Execute('player.followers', 'sendCommand', 'dance')", "dance"},
  };
  // Looks for a part of the box text, since for the unknown order "dance" only its name is
  // expected.
  for (const auto& [lua, text] : cases) {
    sink_.boxes.clear();
    Run(lua);
    EXPECT_NE(LastBox().find(text), std::string::npos) << lua << ": " << LastBox();
  }
  // A script with no function for an order: the game goes on and the order still cools.
  AddFollower("hero");
  Run("followers.commands.escape = nil engine_SetVar('bal.f_escapeDelay', '1')");
  sink_.boxes.clear();
  Send("escape");
  // The cool-down depends on the order having a follower and a target, not on whether the script
  // could carry it out.
  EXPECT_EQ(Ready("escape"), "false");
}

// --- the panel ---

// A label whose text colour the test can read.
class ProbeLabel : public TLabelNode {
 public:
  uint32_t Colour() const { return textColour_; }
};

// Builds the panel's controls by hand: for each order a label such as "Command_escape" under the
// panel, and an image "Command_escape_bar" under that label. The panel finds them by these names.
class CommandPanelTest : public FollowersTest {
 protected:
  void SetUp() override {
    FollowersTest::SetUp();
    panel_ = dynamic_cast<TCommandPanel*>(TSimpleNode::NewNode("TCommandPanel"));
    ASSERT_NE(panel_, nullptr);
    for (const char* c : TFollowerCommandList::kNames) {
      TSimpleNode* label = new ProbeLabel;
      label->SetName(std::string("Command_") + c);
      panel_->AddChild(label, false);
      label->SetParent(panel_);
      TSimpleNode* bar = new TImageNode;
      bar->SetName(std::string("Command_") + c + "_bar");
      label->AddChild(bar, false);
      bar->SetParent(label);
    }
    for (const auto& [k, v] : std::vector<std::pair<std::string, std::string>>{
             {"BARMAXWIDTH", "100"}, {"TEXTENABLECOLOR", "FF00FF00"}, {"TEXTDISABLECOLOR", "FFFF0000"}})
      ASSERT_TRUE(panel_->SetPropertyText(k, v)) << k;
    // Binds the controls, so the whole tree and its names must be ready before this call.
    panel_->Upload();
  }
  void TearDown() override {
    // The panel is released and the destroy queue worked off while the game objects still exist;
    // the base TearDown comes last.
    panel_->Release();
    EODestroyManager().Process();
    FollowersTest::TearDown();
  }
  int Width(int i) { return panel_->Bar(i)->Width(); }
  // The cast holds because SetUp made every label a ProbeLabel. The index follows the order of
  // kNames, as in Width.
  uint32_t Colour(int i) { return dynamic_cast<ProbeLabel*>(panel_->Label(i))->Colour(); }

  TCommandPanel* panel_ = nullptr;
};

TEST_F(CommandPanelTest, TheBarGrowsWithTheCoolDownAndGoesWhenTheOrderIsReady) {
  AddFollower("hero");
  Run("engine_SetVar('bal.f_rocketShotDelay', '4')");
  PlayerObj->setFlyTarget(hero_);
  Send("rocketShot");
  const int rocket = 2;
  std::vector<int> widths;
  // The panel is read before time moves on, so step 0 sees no time gone. With a delay of 4 s and a
  // full width of 100, each second adds 25: 0, 25, 50, 75. At step 4 the order is ready, so the
  // bar goes back to 0 and the label to its enabled colour.
  for (int step = 0; step < 5; ++step) {
    panel_->Update(16);
    widths.push_back(Width(rocket));
    EXPECT_EQ(Colour(rocket), step < 4 ? 0xFFFF0000u : 0xFF00FF00u) << step;
    Frame(1000);
  }
  EXPECT_EQ(widths, (std::vector<int>{0, 25, 50, 75, 0}));
  // A quarter of a second short of ready: round(100 / 4 x 3.75) = 94.
  Send("rocketShot");
  Frame(3750);
  panel_->Update(16);
  EXPECT_EQ(Width(rocket), 94);
  // The other four orders were never sent, so a cool-down of one must not touch their bars or
  // colours.
  for (int other : {0, 1, 3, 4}) {
    EXPECT_EQ(Width(other), 0);
    EXPECT_EQ(Colour(other), 0xFF00FF00u);
  }

  // BARMAXWIDTH 0: no bar, only the colours change.
  ASSERT_TRUE(panel_->SetPropertyText("BARMAXWIDTH", "0"));
  // The order is still 0.25 s short of ready, so the label must keep the disabled colour even
  // though no bar is drawn.
  panel_->Update(16);
  EXPECT_EQ(Width(rocket), 0);
  EXPECT_EQ(Colour(rocket), 0xFFFF0000u);

  sink_.boxes.clear();
  EXPECT_FALSE(panel_->SetPropertyText("BARMAXWIDTH", "wide"));
  EXPECT_EQ(LastBox(), "TCommandPanel.SetProperty fault: property - BARMAXWIDTH, value - wide");
}

TEST_F(CommandPanelTest, ControlsScriptsDeleteAreNone) {
  AddFollower("hero");
  Run("engine_SetVar('bal.f_escapeDelay', '2')");
  Send("escape");
  Frame(1000);
  const int escape = 4;
  // The bar goes first, as it is a child of the label. Both must read as nullptr at once, before
  // the destroy queue has run.
  panel_->Bar(escape)->Release();
  panel_->Label(escape)->Release();
  EXPECT_EQ(panel_->Bar(escape), nullptr);
  EXPECT_EQ(panel_->Label(escape), nullptr);
  // The order is 1 s into its 2 s delay, so the panel would have a bar to draw here. Update runs
  // once with the controls released and once after the queue is worked off, and must leave them
  // alone both times.
  panel_->Update(16);
  EODestroyManager().Process();
  panel_->Update(16);
  EXPECT_EQ(panel_->Bar(escape), nullptr);
  // A missing control is reported when bound; the rest still work.
  sink_.boxes.clear();
  // Binding again finds no controls for escape but must still find those of the other orders.
  panel_->Upload();
  EXPECT_EQ(panel_->Bar(escape), nullptr);
  EXPECT_NE(panel_->Bar(0), nullptr);
}

}  // namespace
