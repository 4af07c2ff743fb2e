// The weapons panel on a real ship of the demo world, on the demo's own in-flight screen:
// guns, a container holding a gun, a launcher and a repair pack in its slots; the items'
// and the player's events are spied on from Lua in the order they fire.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "InterfaceTarget.h"
#include "../game/DemoWorldFixture.h"
#include "core/Core.h"
#include "game/GameEvents.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"
#include "game/Item.h"
#include "game/Slots.h"
#include "interface/DeskTop.h"
#include "interface/IE_LabelNode.h"
#include "interface/InterfaceGlobals.h"
#include "interface/iTools.h"
#include "mission/Hud.h"
#include "mission/HudWeapons.h"
#include "mission/Player.h"
#include "render/RE_TextureManager.h"

namespace {

class HudWeaponsTest : public DemoWorldTest {
 protected:
  void SetUp() override {
    DemoWorldTest::SetUp();
    savedTextures_ = TextureManager;
    if (WithPictures()) CreateTextureManager();
    else TextureManager = nullptr;
    InitInterfaceGlobals();
    DeskTop = new TDeskTop;
    DeskTop->interfaceMode = 1;
    InstallHud();
    LuaMachine->RunCommand(
        "ev = {} sounds = {} i_sound = { event_weapon_select = 'gun', event_missile_select = 'rocket', "
        "event_packet_use = 'pack' } function play_ex(e) table.insert(sounds, e) end");
    LuaMachine->RunCommand("iHud.Build()");
    hero_ = Ship("hero", "demo_fighter");
    Frame(10);
    ASSERT_NE(hero_->GetBRU(), nullptr);
    PlayerObj->setShip(hero_);
    PlayerObj->SelfShipControl()->setValue(1);
    Spy(PlayerObj->OnStartShooting(), "P+");
    Spy(PlayerObj->OnEndShooting(), "P-");
    DeskTop->Upload();
    // The demo's cursor layer and map are not part of this test's screen.
    sink_.boxes.clear();
  }
  virtual bool WithPictures() const { return false; }
  void TearDown() override {
    RemoveHud();
    if (DeskTop) DeskTop->Release();
    EODestroyManager().Process();
    DeskTop = nullptr;
    delete iTools;
    iTools = nullptr;
    if (!WithPictures()) TextureManager = savedTextures_;
    DemoWorldTest::TearDown();
  }

  static void Spy(TGameEvent* e, const std::string& tag) { e->SetCode("table.insert(ev, '" + tag + "')"); }

  // An item of the demo's gun model, reloaded, with uncounted charge;
  // its enable and disable are spied on as its name + "+" and "-" (the start and end of
  // use only where a test asks: every end of shooting ends the use of every weapon).
  TGameItem* Item(const std::string& name, int cls, int bullet, int functional = 0) {
    auto* item = new TGameItem(name, ItemsList);
    item->Mesh()->setValue("demo_gun");
    item->Class()->setValue(cls);
    item->BulletType()->setValue(bullet);
    item->FunctionalType()->setValue(functional);
    item->Reloading()->Max()->setValue(2);
    item->Reloading()->Cur()->setValue(2);
    item->Reloading()->Speed()->setValue(1);
    item->Charge()->Max()->setValue(100);
    item->Charge()->Cur()->setValue(100);
    dynamic_cast<TGameObjectStringParam*>(item->findChild("shortName"))->setValue(name);
    Spy(item->OnEnable(), name + "+");
    Spy(item->OnDisable(), name + "-");
    return item;
  }
  static TGameSlot* Mount(TSlots* slots, const std::string& name, TGameItem* item) {
    auto* slot = new TGameSlot(name, slots);
    // A slot object of the hull and of the gun model alike (slots may share one).
    slot->Helper()->setValue("slot_left");
    slot->Class()->setValue("gun");
    slot->ItemType()->setValue(item->Class()->value());
    slot->Item()->setValue(item);
    return slot;
  }
  // The ship of the done-when list: two guns, a container holding a third, a launcher with
  // counted rockets and a repair pack.
  void Equip() {
    g1_ = Item("g1", 1, 2);
    g2_ = Item("g2", 1, 2);
    TGameItem* box = Item("box", 0, 0);
    g3_ = Item("g3", 1, 2);
    rocket_ = Item("rk", 1, 1);
    rocket_->Charge()->Speed()->setValue(-1);
    rocket_->Charge()->Cur()->setValue(8);
    pack_ = Item("pack", 3, 0, 1);
    pack_->Charge()->Speed()->setValue(-1);
    pack_->Charge()->Cur()->setValue(20);
    Spy(pack_->OnStartUse(), "packu");
    Spy(pack_->OnEndUse(), "packe");
    Mount(hero_->Slots(), "s1", g1_);
    Mount(hero_->Slots(), "s2", g2_);
    Mount(hero_->Slots(), "s3", box);
    Mount(box->Slots(), "inner", g3_);
    Mount(hero_->Slots(), "s4", rocket_);
    Mount(hero_->Slots(), "s5", pack_);
    Frame(10);
    // The engine cannot yet register a slot on an item's own unit (the gun model's unit
    // has no model file to look the slot object up in): the inner slot holds its gun
    // without a place to show it, which is all the panel needs.
    sink_.boxes.clear();
    // Unmounted, its gun is not enabled by the mount either.
    if (g3_->Status()->value() != 1) g3_->OnEnable()->Event();
    Guns().Update();
    Events();
  }

  TGunController& Guns() { return Hud()->Guns(); }
  template <class T = TLabelNode>
  T* Node(const std::string& name) {
    int failed = 0;
    return dynamic_cast<T*>(DeskTop->ChildByName(name, false, failed));
  }
  std::vector<std::string> List(const std::string& table) {
    std::vector<std::string> out;
    const int n = std::stoi(Lua("table.getn(" + table + ")"));
    for (int i = 1; i <= n; ++i) out.push_back(Lua(table + "[" + std::to_string(i) + "]"));
    LuaMachine->RunCommand(table + " = {}");
    return out;
  }
  std::vector<std::string> Events() { return List("ev"); }
  std::vector<std::string> Sounds() { return List("sounds"); }
  std::vector<std::string> Boxes() {
    std::vector<std::string> out;
    for (const auto& b : sink_.boxes) out.push_back(b.text);
    sink_.boxes.clear();
    return out;
  }
  void ExpectNoBoxes() {
    for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
    sink_.boxes.clear();
  }
  // The place the demo's screen gives entry n of a kind.
  static int Place(int n) { return 620 + n * 22; }
  static int RocketPlace(int n) { return 632 + n * 22; }

  TGameObject* hero_ = nullptr;
  TGameItem *g1_ = nullptr, *g2_ = nullptr, *g3_ = nullptr, *rocket_ = nullptr, *pack_ = nullptr;
  TextureManagerClass* savedTextures_ = nullptr;
};

using Strings = std::vector<std::string>;

TEST_F(HudWeaponsTest, TheShipsWeaponsFillTheLowestPlacesWithTheirNamesAndCounts) {
  Equip();
  TGunController& guns = Guns();
  EXPECT_EQ(guns.GunCount(), 3);
  EXPECT_EQ(guns.RocketCount(), 1);
  EXPECT_EQ(guns.CurrentItem(), 0);
  // Listed in slot order, the container's gun after the two beside it, in the three
  // lowest of the five places.
  const char* names[] = {"g1", "g2", "g3"};
  for (int i = 0; i < 3; ++i) {
    TLabelNode* entry = Node("Gun_" + std::to_string(i));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->Visible()) << i;
    EXPECT_EQ(entry->Top(), Place(i + 2)) << i;
    EXPECT_EQ(entry->GetText(), names[i]) << "an uncounted charge has no count";
    EXPECT_TRUE(guns.GunActive(i)) << "mounted guns are enabled";
  }
  EXPECT_EQ(guns.GunItem(2), g3_);
  for (const char* hidden : {"Gun_3", "Gun_4", "Rocket_1", "Rocket_4"}) EXPECT_FALSE(Node(hidden)->Visible()) << hidden;
  TLabelNode* launcher = Node("Rocket_0");
  EXPECT_TRUE(launcher->Visible());
  EXPECT_EQ(launcher->Top(), RocketPlace(4));
  EXPECT_EQ(launcher->GetText(), "[8] rk");
  // The repair pack is the first item kind: its node and count.
  EXPECT_TRUE(Node("LItems_1")->Visible());
  EXPECT_EQ(Node("LItems_1_count")->GetText(), "[20]");
  for (const char* hidden : {"LItems_2", "LItems_3", "LItems_4"}) EXPECT_FALSE(Node(hidden)->Visible()) << hidden;

  // A gun taken out: the other two move down, the freed place is hidden.
  dynamic_cast<TGameSlot*>(hero_->Slots()->findChild("s1"))->Item()->setValue(nullptr);
  Frame(10);
  DeskTop->TickAll(16);
  EXPECT_EQ(guns.GunCount(), 2);
  EXPECT_EQ(Node("Gun_0")->GetText(), "g2");
  EXPECT_EQ(Node("Gun_0")->Top(), Place(3));
  EXPECT_EQ(Node("Gun_1")->Top(), Place(4));
  EXPECT_FALSE(Node("Gun_2")->Visible());
  ExpectNoBoxes();
}

TEST_F(HudWeaponsTest, TooManyWeaponsOrItemsAndAnUnknownBulletTypeAreReported) {
  Equip();
  for (const char* extra : {"g4", "g5", "g6"}) Mount(hero_->Slots(), std::string("x") + extra, Item(extra, 1, 2));
  Mount(hero_->Slots(), "x7", Item("cool", 3, 0, 2));
  Frame(10);
  Guns().Update();
  EXPECT_EQ(Boxes(), (Strings{"TGunController.Update fault: Gun slots overflow!",
                              "TGunController.Update fault: Item slots overflow!"}));
  EXPECT_EQ(Guns().GunCount(), 5);
  EXPECT_EQ(Node("Gun_4")->GetText(), "g5");
  EXPECT_EQ(Guns().CurrentItem(), 0) << "the first item stays the current one";

  sink_.events.clear();
  Mount(hero_->Slots(), "x8", Item("odd", 1, 3));
  Frame(10);
  Guns().Update();
  const Strings boxes = Boxes();
  ASSERT_FALSE(boxes.empty());
  EXPECT_NE(boxes.back().find("TGunController.Update fault - uncknow bulletType..."), std::string::npos) << boxes.back();
  EXPECT_NE(std::find(sink_.events.begin(), sink_.events.end(), "shutdown"), sink_.events.end())
      << "the interface error at level 2 ends the program";
}

// How an entry looks by its state; the demo's screen gives the bars an IMAGELEFT of 170.
TEST_F(HudWeaponsTest, AnEntryShowsItsStateChargeAndReload) {
  Equip();
  TLabelNode* on = Node("dataWeaponOn");
  TLabelNode* off = Node("dataWeaponOff");
  ASSERT_NE(on, nullptr);
  ASSERT_NE(off, nullptr);
  struct Case {
    const char* what;
    float cur, max, speed;  // reloading
    float charge, chargeSpeed;
    int status;
    int imageLeft;
    uint32_t fill;
    int barWidth, barAlpha;
    bool flashing;
    const char* text;
  };
  const Case cases[] = {
      {"reloaded", 2, 2, 1, 100, 0, 1, 170, on->FillColor(), 0, 100, false, "g1"},
      {"half reloaded, 2 s", 1, 2, 1, 100, 0, 1, 170, 0, 85, 50, false, "g1"},
      {"half reloaded, 1 s: no bar", 0.5f, 1, 1, 100, 0, 1, 170, 0, 85, 0, false, "g1"},
      {"IMAGELEFT 0: no width", 1, 2, 1, 100, 0, 1, 0, 0, 0, 50, false, "g1"},
      {"counted", 2, 2, 1, 3.7f, -1, 1, 170, on->FillColor(), 0, 100, false, "[3] g1"},
      {"out of charge flashes", 2, 2, 1, 0, -1, 1, 170, on->FillColor(), 0, 100, true, "[0] g1"},
      {"inactive", 1, 2, 1, 100, 0, 0, 170, off->FillColor(), 0, 0, false, "g1"},
  };
  TLabelNode* entry = Node("Gun_0");
  auto* bar = Node<TImageNode>("Gun_Bar_0");
  ASSERT_NE(bar, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    entry->SetFlash(false);
    entry->SetFillColor(on->FillColor());
    bar->SetWidth(0);
    bar->SetFillAlpha(100);
    bar->SetImageLeft(c.imageLeft);
    g1_->Reloading()->Max()->setValue(c.max);
    g1_->Reloading()->Cur()->setValue(c.cur);
    g1_->Reloading()->Speed()->setValue(c.speed);
    g1_->Charge()->Cur()->setValue(c.charge);
    g1_->Charge()->Speed()->setValue(c.chargeSpeed);
    g1_->Status()->setValue(c.status);
    Guns().Update();
    EXPECT_EQ(entry->GetText(), c.text);
    EXPECT_EQ(entry->Flashing(), c.flashing);
    if (c.flashing) continue;
    EXPECT_EQ(entry->FillColor(), c.fill);
    EXPECT_EQ(TPolygonNode::AlphaPercent(bar->FillColor()), c.barAlpha);
    if (c.status) {
      EXPECT_EQ(bar->Width(), c.barWidth);
      EXPECT_EQ(entry->FrameColor(), on->FrameColor());
      EXPECT_EQ(entry->TextColor(), on->TextColor());
    } else {
      EXPECT_EQ(entry->FrameColor(), off->FrameColor());
      EXPECT_EQ(entry->TextColor(), off->TextColor());
    }
  }
  // An active launcher still reloading takes the inactive fill (a gun is bare there).
  Guns().SelectRocket(0);
  rocket_->Reloading()->Cur()->setValue(1);
  Guns().Update();
  EXPECT_EQ(Node("Rocket_0")->FillColor(), off->FillColor());
  ExpectNoBoxes();
}

TEST_F(HudWeaponsTest, SelectingAndSwitchingFireTheItemsEventsAndSounds) {
  Equip();
  TGunController& guns = Guns();
  guns.SelectGun(1);
  EXPECT_EQ(Events(), (Strings{"g1-", "g2-", "g3-", "g2+"})) << "all out, then the chosen one on";
  EXPECT_EQ(Sounds(), (Strings{"gun"}));
  EXPECT_EQ(guns.SelectedGun(), 1);
  EXPECT_FALSE(guns.GunActive(0));
  EXPECT_TRUE(guns.GunActive(1));

  // Reselecting, a place past the count and an index out of range do nothing; the last is
  // reported.
  guns.SelectGun(1);
  guns.SelectGun(4);
  guns.SelectGun(7);
  guns.SwitchRocket(-1);
  EXPECT_TRUE(Events().empty());
  EXPECT_TRUE(Sounds().empty());
  EXPECT_EQ(Boxes(), (Strings{"TGunController.SelectGun fault: wrong Gun Index - 7",
                              "TGunController.SwitchRocket fault: wrong Rocket Index - -1"}));

  guns.SwitchGun(2);
  EXPECT_EQ(Events(), (Strings{"g3+"}));
  guns.SwitchGun(2);
  EXPECT_EQ(Events(), (Strings{"g3-"}));
  guns.NextGun();
  EXPECT_EQ(Events(), (Strings{"g2-", "g3+"}));
  EXPECT_EQ(Sounds(), (Strings{"gun"}));
  guns.NextGun();
  EXPECT_EQ(Events(), (Strings{"g3-", "g1+"})) << "past the last comes the first";
  EXPECT_EQ(Sounds(), (Strings{"gun"}));
  guns.SelectGunByItem(g3_->ObjectId());
  EXPECT_EQ(Events(), (Strings{"g1-", "g3+"}));

  // The launcher's state is the panel's own: no events.
  guns.SelectRocket(0);
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(Sounds(), (Strings{"rocket"}));
  EXPECT_TRUE(guns.RocketActive(0));
  guns.NextRocket();
  EXPECT_TRUE(Sounds().empty()) << "one launcher: no sound";
  EXPECT_TRUE(guns.RocketActive(0));
  ExpectNoBoxes();
}

TEST_F(HudWeaponsTest, NextGunWithOneGunKeepsItActiveQuietly) {
  TGameItem* only = Item("only", 1, 2);
  Mount(hero_->Slots(), "s1", only);
  Frame(10);
  Guns().Update();
  Events();
  for (int i = 0; i < 3; ++i) Guns().NextGun();
  EXPECT_TRUE(Events().empty());
  EXPECT_TRUE(Sounds().empty());
  EXPECT_TRUE(Guns().GunActive(0));
  EXPECT_EQ(Guns().SelectedGun(), 0);
  ExpectNoBoxes();
}

TEST_F(HudWeaponsTest, ResetAndLaunchFireTheirEventsInOrder) {
  Equip();
  TGunController& guns = Guns();
  guns.ResetWeapons();
  EXPECT_EQ(Events(), (Strings{"g1-", "g2-", "g3-", "rk-", "g1+"}));
  EXPECT_EQ(Sounds(), (Strings{"rocket", "gun"}));
  EXPECT_EQ(guns.SelectedGun(), 0);
  EXPECT_EQ(guns.SelectedRocket(), 0);

  // Not shooting: the guns go out, the launcher alone fires, the active gun comes back, and
  // the shooting ends.
  guns.FireRocket();
  EXPECT_EQ(Events(), (Strings{"P-", "g1-", "g2-", "g3-", "rk+", "P+", "rk-", "g1+", "P-"}));
  // Shooting: it goes back to shooting.
  guns.StartShooting();
  EXPECT_TRUE(guns.Shooting());
  Events();
  guns.FireRocket();
  const Strings shooting = Events();
  ASSERT_GE(shooting.size(), 2u);
  EXPECT_EQ(shooting[0], "P-");
  EXPECT_EQ(shooting.back(), "P+") << "back to the guns";
  guns.StopShooting();
  EXPECT_EQ(Events().front(), "P-");
  EXPECT_FALSE(guns.Shooting());
  ExpectNoBoxes();
}

// Shooting and launching only in flight: game mode or the interface hidden, unpaused, with
// the interface tools (the mouse flies the ship).
TEST_F(HudWeaponsTest, ShootingAndLaunchingOnlyInFlight) {
  Equip();
  struct Case {
    const char* what;
    uint8_t mode;
    bool paused, tools;
    bool fires;
  } const cases[] = {
      {"game", 1, false, true, true},  {"interface hidden", 9, false, true, true},
      {"paused", 1, true, true, false}, {"shell", 2, false, true, false},
      {"no mouse flight", 1, false, false, false},
  };
  TiTools* tools = iTools;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeskTop->interfaceMode = c.mode;
    DeskTop->paused = c.paused;
    iTools = c.tools ? tools : nullptr;
    Guns().StopShooting();
    Events();
    Guns().StartShooting();
    EXPECT_EQ(Guns().Shooting(), c.fires);
    EXPECT_EQ(!Events().empty(), c.fires);
    Guns().SelectRocket(0);
    Guns().FireRocket();
    if (c.tools) {
      EXPECT_EQ(!Events().empty(), c.fires);
    }
    Events();
  }
  iTools = tools;
  DeskTop->interfaceMode = 1;
  DeskTop->paused = 0;
  ExpectNoBoxes();
}

TEST_F(HudWeaponsTest, TheItemStartsAndEndsItsUseAndFlashesWhileUsed) {
  Equip();
  Guns().UseItem(2);
  EXPECT_TRUE(Events().empty());
  Guns().UseItem(0);
  EXPECT_EQ(Events(), (Strings{"packu"}));
  EXPECT_EQ(Sounds(), (Strings{"pack"}));
  EXPECT_EQ(pack_->Used()->value(), 1);
  Guns().Update();
  auto* node = Node<TImageNode>("LItems_1");
  EXPECT_TRUE(node->Flashing());
  EXPECT_TRUE(node->Ticked());
  Guns().UseItem(0);
  EXPECT_EQ(Events(), (Strings{"packe"}));
  EXPECT_TRUE(Sounds().empty());
  Guns().Update();
  EXPECT_FALSE(node->Flashing());
  EXPECT_FALSE(node->Ticked());
  ExpectNoBoxes();

  sink_.events.clear();
  Guns().UseItem(1);
  EXPECT_EQ(Boxes(), (Strings{"TGunController.UseItem fault: second slot not supported"}));
  EXPECT_NE(std::find(sink_.events.begin(), sink_.events.end(), "shutdown"), sink_.events.end());
}

// The services: commands reach the panel; a bad index text is a fault of the dispatcher,
// a wrong command its own.
TEST_F(HudWeaponsTest, TheServicesDriveThePanel) {
  Equip();
  auto serv = [&](const std::string& args) { LuaMachine->RunCommand("engine_Serv(" + args + ")"); };
  serv("'guns', 'select', '2'");
  EXPECT_EQ(Guns().SelectedGun(), 2);
  serv("'GUNS', 'PRESET', '" + std::to_string(g1_->ObjectId()) + "'");
  EXPECT_TRUE(Guns().GunActive(0));
  EXPECT_FALSE(Guns().GunActive(2));
  serv("'GUNS', 'SWITCH', 1");
  EXPECT_TRUE(Guns().GunActive(1)) << "its item was disabled";
  serv("'GUNS', 'REVOLVE'");
  EXPECT_EQ(Guns().SelectedGun(), 0);
  serv("'ROCKETS', 'SELECT', 0");
  EXPECT_TRUE(Guns().RocketActive(0));
  serv("'GUNS', 'SHOOTON'");
  EXPECT_TRUE(Guns().Shooting());
  serv("'GUNS', 'SHOOTOFF'");
  EXPECT_FALSE(Guns().Shooting());
  Events();
  serv("'ROCKETS', 'LAUNCH'");
  EXPECT_EQ(Events().front(), "P-");
  serv("'USESLOT', 'WHATEVER'");
  EXPECT_EQ(pack_->Used()->value(), 1);
  serv("'GUNENGINE', 'RESET'");
  EXPECT_EQ(Guns().SelectedGun(), 0);
  ExpectNoBoxes();

  serv("'GUNS', 'SELECT', 'two'");
  serv("'ROCKETS', 'FIRE'");
  EXPECT_EQ(Boxes(), (Strings{"engine_Serv fault - critical error; Service: GUNS, Command: SELECT, ParamCount= 3; "
                              "Params: \"two\";",
                              "engine_Serv fault - incorrect command (FIRE); Service: ROCKETS, Command: FIRE, "
                              "ParamCount= 2"}));
}

// A script may delete any of the panel's controls: the panel goes on without them.
TEST_F(HudWeaponsTest, ControlsAScriptDeletesAreNone) {
  Equip();
  for (const char* name : {"Gun_0", "Gun_Bar_1", "dataWeaponOn", "dataWeaponOff", "LItems_1_count", "Rocket_0"})
    LuaMachine->RunCommand(std::string("engine_Desktop('delete', '") + name + "')");
  Guns().Update();
  EXPECT_EQ(Guns().GunCount(), 3);
  // Gone for good at the end of the frame.
  EODestroyManager().Process();
  for (int i = 0; i < 3; ++i) {
    g1_->Reloading()->Cur()->setValue(float(i) / 2);
    Guns().Update();
    Guns().NextGun();
    DeskTop->TickAll(16);
  }
  EXPECT_EQ(Node("Gun_1")->Top(), Place(3));
  EXPECT_EQ(Node("Gun_1")->GetText(), "g2");
  ExpectNoBoxes();
}

// A steady frame gives no label a new text (a new text lays the label out again): a text
// a script writes on an entry stays until the entry's own text changes.
TEST_F(HudWeaponsTest, ALabelIsOnlyGivenItsTextWhenItChanges) {
  Equip();
  TLabelNode* launcher = Node("Rocket_0");
  launcher->SetText("mine");
  for (int i = 0; i < 3; ++i) DeskTop->TickAll(16);
  EXPECT_EQ(launcher->GetText(), "mine");
  rocket_->Charge()->Cur()->setValue(7);
  DeskTop->TickAll(16);
  EXPECT_EQ(launcher->GetText(), "[7] rk");
  ExpectNoBoxes();
}

// ---------------------------------------------------------------- pixels

// The panel painted through the graphics layer into a target of the screen's size.
class HudWeaponsPixels : public HudWeaponsTest {
 protected:
  bool WithPictures() const override { return true; }
  void SetUp() override {
    HudWeaponsTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(screen_.Begin(1024, 768));
  }
  void TearDown() override {
    screen_.End();
    HudWeaponsTest::TearDown();
  }
  // The interface's tick (the panel's rebuild), then the interface alone on black, read back.
  void Paint() {
    DeskTop->TickAll(16);
    screen_.Paint(pixels_);
  }
  // Pixels within 40 of the colour on each channel in [left, right) x [top, bottom).
  int Count(D3DCOLOR colour, int left, int top, int right, int bottom) const {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) {
        const D3DCOLOR p = pixels_[size_t(y) * 1024 + size_t(x)];
        bool near = true;
        for (int k : {16, 8, 0}) near &= std::abs(int((p >> k) & 0xFF) - int((colour >> k) & 0xFF)) <= 40;
        n += near;
      }
    return n;
  }

  TInterfaceTarget screen_;
  std::vector<D3DCOLOR> pixels_;
};

// The demo's looks: active frames light blue, inactive grey; the bar yellow at the
// reload's alpha over black.
constexpr D3DCOLOR kOnFrame = 0x40C0FF, kOffFrame = 0x505050, kHalfBar = 0x806020;

TEST_F(HudWeaponsPixels, ActiveAndInactiveEntriesAndAReloadBarAreDrawnInTheirPlaces) {
  Equip();
  // g1 half reloaded over 2 s; g2 switched off; g3 reloaded.
  g1_->Reloading()->Cur()->setValue(1);
  Guns().SwitchGun(1);
  Paint();
  ASSERT_EQ(Guns().GunCount(), 3);
  // Gun_0 at 664, Gun_1 at 686, Gun_2 at 708; 170 wide from 16.
  EXPECT_GT(Count(kOnFrame, 10, 660, 192, 684), 100) << "the active entry's frame";
  EXPECT_GT(Count(kOffFrame, 10, 683, 192, 705), 100) << "the inactive entry's frame";
  EXPECT_EQ(Count(kOnFrame, 10, 683, 192, 705), 0);
  // The bar along the active entry's foot: half the width, nothing past it.
  EXPECT_GT(Count(kHalfBar, 18, 679, 98, 682), 60);
  EXPECT_EQ(Count(kHalfBar, 106, 677, 184, 682), 0);
  EXPECT_EQ(Count(kHalfBar, 18, 701, 184, 705), 0) << "no bar on the inactive entry";
  // Nothing in the two free places above.
  EXPECT_EQ(Count(kOnFrame, 10, 616, 192, 660) + Count(kOffFrame, 10, 616, 192, 660), 0);

  // Reloaded: the bar is gone, and the entry takes the active fill.
  g1_->Reloading()->Cur()->setValue(2);
  Paint();
  EXPECT_EQ(Count(kHalfBar, 18, 679, 98, 682), 0);
  ExpectNoBoxes();
}

}  // namespace
