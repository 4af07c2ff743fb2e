// The status engine over a real player ship in the demo world: the status and target
// panels are built through the desktop command protocol, the ship's parameters are set
// frame by frame, and what the bound controls show and what the scripts hear is dumped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "InterfaceTarget.h"
#include "../game/DemoWorldFixture.h"
#include "core/ClassManager.h"
#include "core/Core.h"
#include "game/GameObject.h"
#include "game/GameParams.h"
#include "game/SmartLists.h"
#include "interface/DeskTop.h"
#include "interface/IE_VideoNode.h"
#include "interface/InterfaceGlobals.h"
#include "interface/iTools.h"
#include "mission/Hud.h"
#include "mission/HudBars.h"
#include "mission/HudIndicator.h"
#include "mission/Player.h"
#include "mission/ShipController.h"
#include "physics/BaseAIUnit.h"
#include "physics/CameraClass.h"
#include "render/RE_TextureManager.h"
#include "scene/EngineClass.h"

namespace {

// Indexed by the light number that SwitchLight receives, so the order must follow the indicator's
// numbering. The assert below catches a wrong count but not two names swapped.
const char* const kLightNames[] = {
    "itApproach", "itShieldOff", "itShieldOffPermanent", "itShieldDismount", "itArmorOff", "itArmorOffPermanent",
    "itArmorDismount", "itFire", "itCriticalDamageValue", "itAutopilot", "itMessage", "itDefendMode", "itAttackMode",
    "itHeatMode", "itFreezeMode", "itNormalizeMode", "itStealthMode", "itBerserkMode", "itIsDetected", "itImpact",
    "itMissileApproach", "itMissileDestroy", "itMineField", "itCriticalDamage", "itRepair", "itFreez", "itSafety",
    "itOnAim", "itOnGunning", "itNewMission", "itMissionComplete", "itMissionFailed", "itProtectWarning",
    "itFormation", "itCheckFormation"};
static_assert(std::size(kLightNames) == TIndicator::kLightCount);

// Records which lights each frame switches on, in order.
class SpyStatus : public TStatusEngine {
 public:
  // Grows until somebody clears it. The fixture's Tick does so before each frame; tests that call
  // status_.Tick directly leave it growing and do not read it.
  std::vector<int> on;

 protected:
  // Does not pass the call on to the base class, so the lights are recorded instead of switched.
  // Requests to switch a light off leave no trace, which is why the dump lists only lights turned
  // on.
  void SwitchLight(int light, bool lit) override {
    if (lit) on.push_back(light);
  }
};

// The panels with sizes the checks below count on: the speed scale 100 high at top 200,
// the temperature bar 200 wide.
const char* const kPanels = R"lua(
local function b(name, parent, class, ...)
  engine_Desktop("insert", name, parent, "", class or "TMegaButton")
  engine_Desktop("update", name, "WIDTH", 20, "HEIGHT", 20, ...)
end
b("bar_Speed", "desktop", nil, "TOP", 200, "IMAGEWIDTH", 10, "IMAGEHEIGHT", 100)
b("point_Speed", "desktop", nil, "IMAGEWIDTH", 10, "IMAGEHEIGHT", 100)
b("point_MaxSpeed", "desktop", nil, "IMAGEWIDTH", 10, "IMAGEHEIGHT", 100)
for _, n in ipairs({ "MaxSpeed", "MinSpeed", "P_SpeedValue", "cur_MaxSpeed", "MachSpeedIcon", "Deflection",
                     "MaxEnergy", "MinEnergy", "P_PowerValue", "Overheat", "ForsageTransporant",
                     "itCriticalDamageValue" }) do
  b(n, "desktop")
end
b("panel_Energy", "desktop", nil, "IMAGECOLOR", "FF336699")
b("bar_Energy", "desktop", nil, "IMAGEWIDTH", 10, "IMAGEHEIGHT", 100)
b("bar_Temperature", "desktop", nil, "IMAGEWIDTH", 200, "IMAGEHEIGHT", 10)
b("ParametersPanel", "desktop")
for _, n in ipairs({ "p_back_icon", "sp_icon", "ap_icon", "dp_icon", "sp_label", "ap_label", "dp_label" }) do
  b(n, "ParametersPanel")
end
for _, n in ipairs({ "sp_bar", "ap_bar", "dp_bar" }) do b(n, "ParametersPanel", "TActiveHelperBar") end
b("TargetPanel", "desktop")
b("RocketLockAnimPointer", "desktop", "TMovingNode")
b("TargetViewport", "TargetPanel", "TViewportNode")
for _, n in ipairs({ "EnemyShipInfo", "TargetAnimationPanel", "ShipName", "SpeedValue", "RangeValue", "KillMessage" }) do
  b(n, "TargetPanel")
end
for _, n in ipairs({ "TargetDurabilityBar", "TargetArmorBar", "TargetShieldBar" }) do
  b(n, "TargetPanel", "TAHObjParamBar")
end
engine_Desktop("update", "MachSpeedIcon", "VISIBLE", 0, "FLASHFREQUENCY", 100)
engine_Desktop("update", "KillMessage", "VISIBLE", 0)
-- What the scripts hear.
spy = {}
i_sound = { event_collision = "collision", event_incoming_missile = "missile", event_mine_field = "mines",
            event_on_aim = "aim", event_critical_damage = "critical" }
function play_ex(e) table.insert(spy, "play_ex(" .. tostring(e) .. ")") end
function showDistanceToRocket(d) table.insert(spy, "distance(" .. type(d) .. " " .. tostring(d) .. ")") end
iGame = iGame or {}
for _, n in ipairs({ "CorterModeOn", "CorterModeOff", "StealthModeOn", "StealthModeOff" }) do
  iGame[n] = function() table.insert(spy, n) end
end
function spy_take() local s = table.concat(spy, " ") spy = {} return s end
)lua";

// Builds the world, the desktop, the HUD and the panels in that order, then binds status_ to the
// panels with Upload. status_ is the fixture's own engine with recorded lights, separate from the
// one Hud() returns. Tests set ship values, tick, and read the controls back by name.
class HudStatusTest : public DemoWorldTest {
 protected:
  void SetUp() override {
    DemoWorldTest::SetUp();
    // Image names are only recorded unless the test looks at the pictures.
    savedTextures_ = TextureManager;
    // SetUp and TearDown run on the fully built fixture, so an override in a derived class decides
    // here.
    if (WithPictures())
      CreateTextureManager();
    else
      TextureManager = nullptr;
    savedScale_[0] = ScreenScaleX, savedScale_[1] = ScreenScaleY;
    // At scale 1 on a 1024 by 768 view, virtual and screen pixels are the same, so control
    // positions compare directly with pixels.
    ScreenScaleX = ScreenScaleY = 1.0f;
    InitInterfaceGlobals();
    DeskTop = new TDeskTop;
    DeskTop->interfaceMode = 1;
    InstallHud();
    camera_.SetFOV(60.0f);
    camera_.SetViewportSize(1024, 768);
    const D3DVIEWPORT9 record{0, 0, 1024, 768, 0.0f, 1.0f};
    TEngine->Viewports().SetViewportRecord(TEngine->MainViewport(), record);
    // The engine is given the address of the fixture's camera, so later changes to camera_ are
    // seen without setting it again.
    TEngine->Viewports().SetCamera(TEngine->MainViewport(), &camera_);
    // The panels must exist before Upload further down, which looks for the controls to bind.
    LuaMachine->RunCommand(kPanels);
    // Two sides that hate each other and one that likes the player.
    LuaMachine->RunCommand(
        "for _, f in ipairs({'tp', 'te', 'tf'}) do engine_AddVar('fractions', f, 'TFraction') end "
        "engine_SetVar('fractions.tp.attitudes.te', '10') engine_SetVar('fractions.tp.attitudes.tf', '90')");

    hero_ = Ship("hero", "demo_fighter");
    // The frame runs before the ship's body is asked for; ShipAhead keeps the same order.
    Frame(10);
    ASSERT_NE(hero_->GetBRU(), nullptr);
    LuaMachine->RunCommand("engine_SetVar('obj.hero.fraction', 'tp')");
    PlayerObj->setShip(hero_);
    const D3DVECTOR p = hero_->GetBRU()->GetPosition();
    // The eye stands 60 beyond the hero along z and looks further the same way, so the hero is
    // behind it. A ship placed at eye_ plus some z is then in the middle of the view.
    eye_ = {p.x, p.y, p.z + 60};
    camera_.SetPosAndTarget(eye_, {eye_.x, eye_.y, eye_.z + 1000});
    camera_.SetUp({0, 1, 0});
    camera_.CalcMatrices(nullptr, false, nullptr, 150000.0f, 3.0f, nullptr);
    // Emptied first so that the boxes reported below come from Upload alone. Each one becomes a
    // failure with its text, naming the control that would not bind.
    sink_.boxes.clear();
    status_.Upload();
    for (const auto& box : sink_.boxes) ADD_FAILURE() << "binding: " << box.text;
    sink_.boxes.clear();
    // Throws away what the scripts heard during set-up, so the first Tick reports its own frame
    // only.
    Lua("spy_take()");
  }
  void TearDown() override {
    // The HUD goes before the desktop whose controls it is bound to, the reverse of the order in
    // SetUp.
    RemoveHud();
    if (DeskTop) DeskTop->Release();
    EODestroyManager().Process();
    DeskTop = nullptr;
    delete iTools;
    iTools = nullptr;
    if (!WithPictures()) TextureManager = savedTextures_;
    ScreenScaleX = savedScale_[0], ScreenScaleY = savedScale_[1];
    DemoWorldTest::TearDown();
  }

  virtual bool WithPictures() const { return false; }

  // Gives null when the control is missing or is not a T. Text, Alpha, BarValue and Shown use the
  // result unchecked, so call them only for controls that exist and are of the class they ask for.
  template <class T = TMegaButton>
  T* Control(const std::string& name) {
    int failed = 0;
    return dynamic_cast<T*>(DeskTop->ChildByName(name, false, failed));
  }
  std::string Text(const std::string& name) { return Control<TLabelNode>(name)->GetText(); }
  int Alpha(const std::string& name) { return Control<TImageNode>(name)->GetImageAlpha(); }
  float BarValue(const std::string& name) { return Control<TActiveHelperBar>(name)->Value(); }
  bool Shown(const std::string& name) { return Control<TSensNode>(name)->Visible(); }

  // The maximum is written first, so the new current value arrives with its own maximum already in
  // place. The parameter must exist on the ship.
  static void Set(TGameObject* ship, const char* param, float cur, float max) {
    TGameObjectParam* p = ship->Params()->Param(param);
    p->Max()->setValue(max);
    p->Cur()->setValue(cur);
  }
  // The child must exist and be an integer parameter, as the cast is not checked. Taking the base
  // object lets the tests use it for the ship and for the player alike.
  static void SetInt(TBaseGameObject* object, const char* name, int32_t v) {
    dynamic_cast<TGameObjectIntParam*>(object->findChild(name))->setValue(v);
  }

  // One status frame, then a line of what it shows and what the scripts heard.
  std::string Tick(const std::string& label, int dt = 20) {
    // Cleared before the frame, so the list holds this frame's lights only.
    status_.on.clear();
    status_.Tick(dt);
    std::string on;
    for (int light : status_.on) on += std::string(on.empty() ? "" : " ") + kLightNames[light];
    // A line over 511 characters would be cut short. The strings behind the c_str() calls are
    // temporaries that live until snprintf returns. spy_take also empties the scripts' log, so the
    // next line starts with nothing heard.
    char line[512];
    std::snprintf(line, sizeof line, "%s | on: %s | icons %d %d %d back %d | %s %s %s %s | bars %.2f %.2f %.2f | %s",
                  label.c_str(), on.c_str(), Alpha("sp_icon"), Alpha("ap_icon"), Alpha("dp_icon"),
                  Alpha("p_back_icon"), Text("sp_label").c_str(), Text("ap_label").c_str(), Text("dp_label").c_str(),
                  Text("itCriticalDamageValue").c_str(), BarValue("sp_bar"), BarValue("ap_bar"), BarValue("dp_bar"),
                  Lua("spy_take()").c_str());
    return line;
  }

  // A ship of the demo placed `ahead` units in front of the camera.
  TGameObject* ShipAhead(const std::string& name, float ahead, const char* fraction = "te") {
    // The distance counts from the eye and not from the hero: 1000 ahead is 1060 along z from the
    // hero's position. Names must differ between calls, as the ship is found again through
    // obj.<name>. The default side, te, is one the player's side hates.
    TGameObject* ship = Ship(name, "demo_fighter");
    Frame(10);
    EXPECT_NE(ship->GetBRU(), nullptr) << name;
    ship->SOClass()->setValue(2);
    LuaMachine->RunCommand("engine_SetVar('obj." + name + ".fraction', '" + fraction + "')");
    ship->GetBRU()->SetPosition({eye_.x, eye_.y, eye_.z + ahead});
    return ship;
  }
  static BaseAIUnitClass* Physics(TGameObject* ship) {
    // GetBPU fills the pointer through a reference. Callers use the result without a null check,
    // so pass only ships that have a body with physics.
    BaseAIUnitClass* bpu = nullptr;
    ship->GetBRU()->GetBPU(bpu);
    return bpu;
  }
  // Draws a headless frame so that units know where they are on screen.
  void Render() {
    TEngine->SmartTransform(nullptr);
    TEngine->BeginScene();
    TEngine->RenderScene();
    TEngine->EndScene();
  }

  SpyStatus status_;
  CameraClass camera_;
  D3DVECTOR eye_{};
  TGameObject* hero_ = nullptr;
  TextureManagerClass* savedTextures_ = nullptr;
  float savedScale_[2] = {1, 1};
};

// Steps one engine through a sequence of ship states and compares the whole dump with the golden
// text. State carries over from line to line: flashes run on, and lights depend on what changed
// since the last frame. A step added in the middle can therefore change the lines after it.
TEST_F(HudStatusTest, GoldenDumpOverScriptedShipStates) {
  std::vector<std::string> dump;
  Set(hero_, "shield", 100, 100), Set(hero_, "armor", 50, 50), Set(hero_, "durability", 200, 200);
  dump.push_back(Tick("full"));
  // The percentage is the sum of the three current values over the sum of their maxima, cut to a
  // whole number: (60 + 50 + 200) / (100 + 50 + 200) = 88.57, shown as 88%.
  Set(hero_, "shield", 60, 100);
  dump.push_back(Tick("shield hit"));
  // These three frames follow the flash after the hit. The shield icon is at 100 only in the hit's
  // own frame and then drops to 50, while the back icon holds 100 for two more frames and is at 70
  // in the line for 60 ms.
  dump.push_back(Tick("20 ms on"));
  dump.push_back(Tick("40 ms on"));
  dump.push_back(Tick("60 ms on"));
  // 5 of 100 is 0.05. itShieldOff is lit only in the frame of the fall, while itShieldOffPermanent
  // and the critical warning come again in the next frame, where nothing has changed.
  Set(hero_, "shield", 5, 100);
  dump.push_back(Tick("shield falls below 0.1"));
  dump.push_back(Tick("stays low"));
  Set(hero_, "armor", 0, 50);
  dump.push_back(Tick("armour gone"));
  // A maximum of 0 means there is no shield at all: itShieldDismount replaces the lights for a
  // shield that is down, and the shield leaves the percentage, 200 / (50 + 200) = 80%. The
  // critical warning stays, as the armour is still 0 of 50.
  Set(hero_, "shield", 0, 0);
  dump.push_back(Tick("no shield"));
  // With all maxima 0 there is nothing to divide by. The bars show 0.00, the percentage shows
  // 100%, and the critical warning is not given.
  Set(hero_, "armor", 0, 0), Set(hero_, "durability", 0, 0);
  dump.push_back(Tick("all maxima 0"));
  // Durability is 20 of 200, exactly 0.10, and no light comes on. The percentage is 170 / 350 =
  // 48.57, shown as 48%.
  Set(hero_, "shield", 100, 100), Set(hero_, "armor", 50, 50), Set(hero_, "durability", 20, 200);
  dump.push_back(Tick("repaired, durability low"));

  // Two rockets coming: the nearer is 450 from the ship's surface.
  TGameObject* far = ShipAhead("farRocket", 0), *near = ShipAhead("nearRocket", 0);
  const D3DVECTOR p = hero_->GetBRU()->GetPosition();
  // The sum of both radii, added to each offset below so that the gap is measured between surfaces
  // and not centres.
  const float reach = hero_->GetBRU()->GetRadius() + near->GetBRU()->GetRadius();
  far->GetBRU()->SetPosition({p.x + reach + 900.5f, p.y, p.z});
  near->GetBRU()->SetPosition({p.x, p.y - reach - 450.5f, p.z});
  TEngine->SmartTransform(nullptr);
  auto* rockets = dynamic_cast<TSmartList*>(hero_->findChild("targetedRocketList"));
  // The farther rocket goes in first, so taking the first entry of the list would give the wrong
  // distance. The scripts hear only the nearer one, as the string 0.45 for 450 units.
  rockets->AddObject(far);
  rockets->AddObject(near);
  // The count and the list are set separately. The next frames show the difference: the count
  // alone lights itMissileApproach and plays the sound, while a distance is sent only when the
  // list holds a rocket.
  SetInt(hero_, "targetedRocket", 2);
  dump.push_back(Tick("two rockets"));
  rockets->RemoveObject(far);
  rockets->RemoveObject(near);
  dump.push_back(Tick("rocket counted, list empty"));
  SetInt(hero_, "targetedRocket", 0);

  SetInt(hero_, "targetedMines", 1), SetInt(hero_, "repairedCount", 1), SetInt(hero_, "coolingCount", 2);
  // This count belongs to the player object, unlike the ones above, which are the ship's.
  SetInt(PlayerObj, "targetedBullets", 3);
  auto* targeted = dynamic_cast<TSmartList*>(hero_->findChild("targeted"));
  targeted->AddObject(far);
  // Raises the ship's collision event directly; no ship has to be flown into another. Of the six
  // lights in this frame, three come with a sound: collision, mines and aim.
  hero_->OnCollision()->Event();
  dump.push_back(Tick("mines, repair, cooling, shots, collision"));
  SetInt(hero_, "targetedMines", 0), SetInt(hero_, "repairedCount", 0), SetInt(hero_, "coolingCount", 0);
  // The collision and the shots are not taken back here, yet the golden line shows no light, so
  // each of them lights up for one frame only.
  targeted->RemoveObject(far);
  dump.push_back(Tick("all clear"));

  // The player has three regime slots, each set on its own. The scripts hear about the first one
  // only, here as CorterModeOff and StealthModeOn.
  PlayerObj->setPShipRegimeAuto("TPlayerShipStealthRegime");
  PlayerObj->setPShipRegime("TPlayerShipAttackRegime");
  PlayerObj->setPShipRegime2("TPlayerShipHeatRegime");
  dump.push_back(Tick("stealth, attack, heat"));
  // Lights for the second and third slots come on again in each frame, while itStealthMode is
  // listed only in the frame where the regime changed. The scripts are not called again either.
  dump.push_back(Tick("unchanged"));
  PlayerObj->setPShipRegimeAuto("TPlayerShipBerserkRegime");
  PlayerObj->setPShipRegime("TPlayerShipDefenceRegime");
  PlayerObj->setPShipRegime2("TPlayerShipFreezeRegime");
  dump.push_back(Tick("berserk, defence, freeze"));
  // Only the first slot goes back to its base regime, so the freeze and defence lights stay on.
  PlayerObj->setPShipRegimeAuto("TPlayerShipBaseRegime");
  dump.push_back(Tick("base"));

  // Lights listed are those switched on in the frame; the last field is what the scripts heard.
  const std::vector<std::string> golden = {
      "full | on:  | icons 80 100 100 back 70 | 100 50 200 100% | bars 1.00 1.00 1.00 | CorterModeOff StealthModeOff",
      "shield hit | on:  | icons 100 100 100 back 100 | 60 50 200 88% | bars 0.60 1.00 1.00 | ",
      "20 ms on | on:  | icons 50 100 100 back 100 | 60 50 200 88% | bars 0.60 1.00 1.00 | ",
      "40 ms on | on:  | icons 50 100 100 back 100 | 60 50 200 88% | bars 0.60 1.00 1.00 | ",
      "60 ms on | on:  | icons 50 100 100 back 70 | 60 50 200 88% | bars 0.60 1.00 1.00 | ",
      "shield falls below 0.1 | on: itShieldOff itShieldOffPermanent itCriticalDamage | icons 100 100 100 back 100 | "
      "5 50 200 72% | bars 0.05 1.00 1.00 | play_ex(critical)",
      "stays low | on: itShieldOffPermanent itCriticalDamage | icons 8 100 100 back 100 | 5 50 200 72% | "
      "bars 0.05 1.00 1.00 | play_ex(critical)",
      "armour gone | on: itShieldOffPermanent itArmorOff itArmorOffPermanent itCriticalDamage | icons 8 100 100 back 100 | "
      "5 0 200 58% | bars 0.05 0.00 1.00 | play_ex(critical)",
      "no shield | on: itShieldDismount itArmorOffPermanent itCriticalDamage | icons 100 5 100 back 100 | 0 0 200 80% | "
      "bars 0.00 0.00 1.00 | play_ex(critical)",
      "all maxima 0 | on: itShieldDismount itArmorDismount | icons 5 5 100 back 100 | 0 0 0 100% | bars 0.00 0.00 0.00 | ",
      "repaired, durability low | on:  | icons 80 100 14 back 100 | 100 50 20 48% | bars 1.00 1.00 0.10 | ",
      "two rockets | on: itMissileApproach | icons 80 100 14 back 100 | 100 50 20 48% | bars 1.00 1.00 0.10 | "
      "play_ex(missile) distance(string 0.45)",
      "rocket counted, list empty | on: itMissileApproach | icons 80 100 14 back 70 | 100 50 20 48% | "
      "bars 1.00 1.00 0.10 | play_ex(missile)",
      "mines, repair, cooling, shots, collision | on: itImpact itMineField itRepair itFreez itOnAim itOnGunning | "
      "icons 80 100 14 back 70 | 100 50 20 48% | bars 1.00 1.00 0.10 | play_ex(collision) play_ex(mines) play_ex(aim)",
      "all clear | on:  | icons 80 100 14 back 70 | 100 50 20 48% | bars 1.00 1.00 0.10 | ",
      "stealth, attack, heat | on: itStealthMode itHeatMode itAttackMode | icons 80 100 14 back 70 | 100 50 20 48% | "
      "bars 1.00 1.00 0.10 | CorterModeOff StealthModeOn",
      "unchanged | on: itHeatMode itAttackMode | icons 80 100 14 back 70 | 100 50 20 48% | bars 1.00 1.00 0.10 | ",
      "berserk, defence, freeze | on: itBerserkMode itFreezeMode itDefendMode | icons 80 100 14 back 70 | "
      "100 50 20 48% | bars 1.00 1.00 0.10 | StealthModeOff CorterModeOn",
      "base | on: itFreezeMode itDefendMode | icons 80 100 14 back 70 | 100 50 20 48% | bars 1.00 1.00 0.10 | "
      "CorterModeOff StealthModeOff",
  };
  // Joined into one text, so that a failure shows all the differing lines together and a missing
  // or extra line counts as well.
  std::string all;
  for (const auto& line : dump) all += line + "\n";
  std::string want;
  for (const auto& line : golden) want += line + "\n";
  EXPECT_EQ(all, want);
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

TEST_F(HudStatusTest, TargetPanelFollowsTheSelectionAndTheAimMarkOnlyAMovingNearEnemy) {
  Set(hero_, "shield", 100, 100), Set(hero_, "armor", 50, 50), Set(hero_, "durability", 200, 200);
  // The aim mark needs three things at once: an enemy, moving, and within 5000. The first case
  // meets them all, and each of the others breaks just one.
  struct Case {
    const char* what;
    float ahead, speed;
    const char* fraction;
    bool aim;
  };
  const Case cases[] = {
      {"moving enemy", 1000, 100, "te", true},
      {"enemy standing still", 1000, 0, "te", false},
      {"moving friend", 1000, 100, "tf", false},
      {"enemy beyond 5000", 6000, 100, "te", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a ship of its own under a new name. The earlier ships stay in the world, so
    // the checks also show that the panel follows the selection.
    const std::string name = "target" + std::to_string(++n);
    TGameObject* target = ShipAhead(name, c.ahead, c.fraction);
    LuaMachine->RunCommand("engine_SetVar('obj." + name + ".name', 'Raider " + std::to_string(n) + "')");
    Physics(target)->SetVelocity({0, 0, c.speed});
    PlayerObj->setFlyTarget(target);
    // Must come after the ship is placed and before the tick: the mark is put where the drawn
    // frame found the target on screen.
    Render();
    status_.Tick(20);
    EXPECT_TRUE(Shown("EnemyShipInfo"));
    EXPECT_FALSE(Shown("TargetAnimationPanel"));
    EXPECT_FALSE(Control<TSensNode>("TargetAnimationPanel")->Ticked());
    auto* view = Control<TViewportNode>("TargetViewport");
    EXPECT_TRUE(view->Visible());
    EXPECT_EQ(view->Mode(), 1);
    EXPECT_EQ(view->ViewName(), "demo_fighter");
    EXPECT_EQ(Text("ShipName"), "Raider " + std::to_string(n));
    EXPECT_EQ(Text("SpeedValue"), std::to_string(int(c.speed)));
    // Expected from the same function on the same two bodies, so this checks that the panel shows
    // the right pair and not that the distance itself is right.
    EXPECT_EQ(Text("RangeValue"), std::to_string(hud::Distance(target->GetBRU(), hero_->GetBRU())));
    EXPECT_EQ(Shown("Deflection"), c.aim);
    if (c.aim) {
      // Straight ahead of the camera: the mark sits round the screen's centre.
      auto* mark = Control("Deflection");
      EXPECT_NEAR(mark->Left() + mark->Width() / 2, 512, 40);
      EXPECT_NEAR(mark->Top() + mark->Height() / 2, 384, 40);
    }
  }
  // Nothing selected: the panel shows its idle animation only.
  PlayerObj->setFlyTarget(nullptr);
  status_.Tick(20);
  EXPECT_FALSE(Shown("EnemyShipInfo"));
  EXPECT_TRUE(Shown("TargetAnimationPanel"));
  EXPECT_TRUE(Control<TSensNode>("TargetAnimationPanel")->Ticked());
  EXPECT_FALSE(Shown("TargetViewport"));
  EXPECT_FALSE(Shown("Deflection"));
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

TEST_F(HudStatusTest, SpeedMatchingMarkFollowsTheControllerAndEndsWithTheKill) {
  // Works on the HUD's own engine and not on status_, because the ship controller's calls show up
  // there. SetUp bound only status_, so this one needs its own Upload.
  TStatusEngine& status = Hud()->StatusEngine();
  status.Upload();
  TShipController* controller = ShipControllerObj();
  ASSERT_NE(controller, nullptr);
  TGameObject* enemy = ShipAhead("prey", 1000);
  PlayerObj->setFlyTarget(enemy);
  status.Tick(20);
  EXPECT_FALSE(Shown("KillMessage"));

  controller->ToggleMatchSpeed();
  // No tick in between: the toggle shows the mark at once. The same holds for SpeedUp and for the
  // kill further down.
  EXPECT_TRUE(Shown("MachSpeedIcon"));
  // Held off after a manual change: the mark flashes until the hold is over.
  controller->SetMinSpeed();
  status.Tick(20);
  EXPECT_TRUE(Control<TFlashNode>("MachSpeedIcon")->Flashing());
  // The single 20 ms tick has come off the hold, so the status engine's tick also moves the
  // controller's clock.
  EXPECT_EQ(controller->HoldRemaining(), controller->HoldTime() - 20);
  // Back at normal speed the flashing ends although the hold had only just begun. The mark stays,
  // since matching itself is still on.
  controller->SetNormSpeed();
  status.Tick(20);
  EXPECT_FALSE(Control<TFlashNode>("MachSpeedIcon")->Flashing());
  EXPECT_TRUE(Shown("MachSpeedIcon"));
  // A manual step ends matching.
  controller->SpeedUp();
  EXPECT_FALSE(Shown("MachSpeedIcon"));
  EXPECT_FALSE(controller->Matching());

  controller->ToggleMatchSpeed();
  ASSERT_TRUE(Shown("MachSpeedIcon"));
  // Calls the ship's destruction handler directly, so the reaction can be checked without shooting
  // the ship down.
  enemy->onDestroyedFunc(nullptr, nullptr);
  EXPECT_TRUE(Shown("KillMessage"));
  EXPECT_FALSE(Shown("MachSpeedIcon"));
  EXPECT_FALSE(controller->Matching());
  // A new target takes the message away.
  PlayerObj->setFlyTarget(ShipAhead("next", 1200));
  // Unlike the changes above, the message goes away only with a tick, when the engine sees the new
  // target.
  status.Tick(20);
  EXPECT_FALSE(Shown("KillMessage"));
}

TEST_F(HudStatusTest, AnUnknownRegimeClassIsFatal) {
  // The regimes are real ones put into the wrong slot: the heat regime, for one, is accepted by
  // setPShipRegime2 in the golden test but not by setPShipRegimeAuto. The setter is kept as a
  // member pointer, so one loop serves all three slots.
  struct Case {
    void (TPlayer::*set)(std::string_view);
    const char* regime;
    const char* message;
  };
  const Case cases[] = {
      {&TPlayer::setPShipRegimeAuto, "TPlayerShipHeatRegime",
       "TStatusEngine.UpdateShipInfo fault: unknow value of Player.getPShipRegimeAuto.getRegimeClass"},
      {&TPlayer::setPShipRegime2, "TPlayerShipAttackRegime",
       "TStatusEngine.UpdateShipInfo fault: unknow value of Player.getPShipRegime2.getRegimeClass"},
      {&TPlayer::setPShipRegime, "TPlayerShipFreezeRegime",
       "TStatusEngine.UpdateShipInfo fault: unknow value of Player.getPShipRegime.getRegimeClass"},
  };
  status_.Tick(20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.regime);
    sink_.boxes.clear();
    (PlayerObj->*c.set)(c.regime);
    status_.Tick(20);
    // An assertion that stops the test, because the next line reads the first box.
    ASSERT_EQ(sink_.boxes.size(), 1u);
    EXPECT_NE(sink_.boxes[0].text.find(c.message), std::string::npos) << sink_.boxes[0].text;
    (PlayerObj->*c.set)(c.set == &TPlayer::setPShipRegime2 ? "TPlayerShipStabilizationRegime" : "TPlayerShipBaseRegime");
    // The slot has just been given a regime it accepts, which is the stabilization one for the
    // second slot and the base one for the others. A frame without a box then shows that the
    // engine goes on working, and the next case starts from a good state.
    sink_.boxes.clear();
    status_.Tick(20);
    EXPECT_TRUE(sink_.boxes.empty());
  }
}

TEST_F(HudStatusTest, GaugesAndLabelsRideTheSpeedScale) {
  Set(hero_, "shield", 100, 100), Set(hero_, "armor", 50, 50), Set(hero_, "durability", 200, 200);
  // The throttle stands at 50 and the engine's limit at 75, both in percent; the marks and
  // cur_MaxSpeed below are worked out from these two.
  Set(hero_, "p_engine", 50, 75);
  BaseAIUnitClass* bpu = Physics(hero_);
  const float vmax = bpu->GetMaxVelocity();
  // The speeds in the cases are fractions of this, so at 0 they would all be the same.
  ASSERT_GT(vmax, 0);
  struct Case {
    const char* what;
    float speed;  // of vmax
    float tCur, tMin, tMax;
    // temperature bar: clip left, clip right (of 200), colour
    int left, right;
    // The tint starts from grey 80 and moves one channel with the heat. 50 of 100 adds half of 127
    // to red: 128 + 63.5 = 191, which is BF. Cold does the same to blue.
    uint32_t colour;
    // The room left below the temperature's maximum: 100 - 50 gives 50, while 100 - (-50) = 150 is
    // shown as 100. With both limits 0 it shows 0.
    const char* power;
  };
  const Case cases[] = {
      {"standing, cold", 0, 0, -100, 100, 100, 100, 0xFF808080, "100"},
      {"half speed, warm", 0.5f, 50, -100, 100, 150, 100, 0xFFBF8080, "50"},
      {"over the top, at the maximum", 2, 100, -100, 100, 200, 100, 0xFFFF8080, "0"},
      // The headroom above the maximum shows as the maximum.
      {"frozen", 0.25f, -50, -100, 100, 100, 50, 0xFF8080BF, "100"},
      {"no limits at all", 0.25f, 10, 0, 0, 100, 100, 0xFF808080, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bpu->SetVelocity({0, 0, c.speed * vmax});
    TGameObjectParam* t = hero_->Params()->Param("temperature");
    t->Max()->setValue(c.tMax), t->Min()->setValue(c.tMin), t->Cur()->setValue(c.tCur);
    status_.Tick(20);
    auto* bar = Control<TImageNode>("bar_Speed");
    // The gauge stops at full, while the label beside it goes on: at twice the maximum speed the
    // bar is whole and the text shows the doubled value.
    const float r = std::min(c.speed, 1.0f);
    // Cut to whole rows of the 100-high picture. At a quarter speed the clip is 0.75, which leaves
    // the lowest 25 rows.
    EXPECT_FLOAT_EQ(bar->ClipTop(), float(int((1 - r) * 100)) / 100);
    EXPECT_EQ(Text("P_SpeedValue"), std::to_string(int(std::nearbyint(c.speed * vmax))));
    EXPECT_EQ(Text("MaxSpeed"), std::to_string(int(vmax)));
    EXPECT_EQ(Text("cur_MaxSpeed"), std::to_string(int(75 * vmax / 100)));
    // The throttle mark is a strip 4 high at 50 %, the engine's limit one at 75 %.
    EXPECT_FLOAT_EQ(Control<TImageNode>("point_Speed")->ClipTop(), 0.50f);
    EXPECT_FLOAT_EQ(Control<TImageNode>("point_Speed")->ClipBottom(), 0.54f);
    // The limit of 75 % measured down from the top: 1 - 0.75.
    EXPECT_FLOAT_EQ(Control<TImageNode>("point_MaxSpeed")->ClipTop(), 0.25f);
    // Labels: top = (1 - f) x 100 + 200, right of the scale by (f - 0.5)^2 x 50 + 60.
    EXPECT_EQ(Control("P_SpeedValue")->Top(), int((1 - r) * 100) + 200);
    // At a quarter speed the top is 75 + 200 = 275 and the left is 0.0625 x 50 = 3.125, cut to 3,
    // plus 60 = 63. At full speed they are 200 and 72, the place where MaxSpeed stands.
    EXPECT_EQ(Control("P_SpeedValue")->Left(), int((r - 0.5f) * (r - 0.5f) * 50) + 60);
    EXPECT_EQ(Control("MaxSpeed")->Top(), 200);
    EXPECT_EQ(Control("MaxSpeed")->Left(), 72);
    auto* temperature = Control<TImageNode>("bar_Temperature");
    // The lit part lies between the right clip and the left clip, in that order. 50 of 100 gives
    // 150 and 100, so columns 100 to 149 are lit; -50 gives 100 and 50, so it is columns 50 to 99.
    // Equal values light nothing.
    EXPECT_FLOAT_EQ(temperature->ClipLeft(), float(c.left) / 200);
    EXPECT_FLOAT_EQ(temperature->ClipRight(), float(c.right) / 200);
    EXPECT_EQ(temperature->ImageColor(), c.colour);
    EXPECT_EQ(Text("P_PowerValue"), c.power);
    // This colour was given to panel_Energy and not to the bar, so the bar must have taken it from
    // the panel.
    EXPECT_EQ(Control<TImageNode>("bar_Energy")->ImageColor(), 0xFF336699u);
    EXPECT_FALSE(Shown("Overheat"));
  }
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

TEST_F(HudStatusTest, DeletedControlsAreNone) {
  Set(hero_, "shield", 100, 100), Set(hero_, "armor", 50, 50), Set(hero_, "durability", 200, 200);
  // A frame with all the controls in place comes first, so the ones deleted next have already been
  // in use.
  status_.Tick(20);
  for (const char* name : {"sp_label", "sp_bar", "bar_Speed", "TargetViewport", "MachSpeedIcon", "ParametersPanel"})
    LuaMachine->RunCommand(std::string("engine_Desktop('delete', '") + name + "')");
  Set(hero_, "shield", 10, 100);
  // Ticks after the delete commands but before the destruction queue is run; the later round
  // repeats the check once it has been.
  status_.Tick(20);
  // Called straight on the engine after the icon was deleted: both must do nothing, and the mark
  // must count as not shown.
  status_.ShowSpeedMatch();
  status_.StartSpeedMatchFlash();
  EXPECT_FALSE(status_.SpeedMatchShown());
  EODestroyManager().Process();
  Set(hero_, "shield", 5, 100);
  PlayerObj->setFlyTarget(ShipAhead("late", 1000));
  status_.Tick(20);
  // Read from a control that was kept. (5 + 50 + 200) / 350 = 72.86 shows that the last shield
  // value still got through with the other controls gone.
  EXPECT_EQ(Text("itCriticalDamageValue"), "72%");
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

// The gauges painted through the graphics layer: only the part the clips leave is lit.
class HudStatusPixels : public HudStatusTest {
 protected:
  bool WithPictures() const override { return true; }
  void SetUp() override {
    HudStatusTest::SetUp();
    // An assertion that fails in the base SetUp only leaves that function, so without this check
    // the set-up would go on with a half-built world.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(screen_.Begin(1024, 768));
    // The two gauges alone, on black: a bar picture, no plate.
    LuaMachine->RunCommand(
        "engine_Desktop('update', 'bar_Speed', 'IMAGE', 'interface/bar.bmp', 'IMAGECOLOR', 'FFFFFFFF', 'COLOR', '00000000', "
        "'FRAMECOLOR', '00000000') "
        "engine_Desktop('update', 'bar_Temperature', 'IMAGE', 'interface/bar.bmp', 'TOP', 400, 'COLOR', '00000000', "
        "'FRAMECOLOR', '00000000')");
    Set(hero_, "shield", 100, 100), Set(hero_, "armor", 50, 50), Set(hero_, "durability", 200, 200);
  }
  void TearDown() override {
    // Closed before the base takes down the desktop and the world, as it was opened after they
    // were built.
    screen_.End();
    HudStatusTest::TearDown();
  }
  // A frame as the game draws it (the scene, the interface's tick), then the interface alone
  // on black, read back.
  void Paint() {
    Render();
    DeskTop->TickAll(16);
    screen_.Paint(pixels_);
  }
  // The lit pixels' extent in a rectangle: first and last row and column, and the mean
  // colour's red and blue.
  struct Extent {
    // The start values mean nothing found: the first lit pixel replaces them all. The ends are
    // inclusive, so a bar 10 wide from the left edge has x1 at 9.
    int x0 = 9999, y0 = 9999, x1 = -1, y1 = -1, count = 0;
    double red = 0, blue = 0;
  };
  Extent Lit(int left, int top, int right, int bottom) const {
    Extent e;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) {
        // 1024 is the width given to screen_.Begin in SetUp; the two must stay equal.
        const uint32_t p = pixels_[size_t(y) * 1024 + size_t(x)];
        // Any pixel that is not pure black counts, whatever its alpha. This works because the
        // interface is painted on black and SetUp made the plates and frames of both gauges
        // transparent.
        if ((p & 0xFFFFFF) == 0) continue;
        e.x0 = std::min(e.x0, x), e.x1 = std::max(e.x1, x), e.y0 = std::min(e.y0, y), e.y1 = std::max(e.y1, y);
        ++e.count;
        e.red += (p >> 16) & 0xFF, e.blue += p & 0xFF;
      }
    // Turns the sums into means. With nothing lit they stay 0, and the division is skipped.
    if (e.count) e.red /= e.count, e.blue /= e.count;
    return e;
  }

  TInterfaceTarget screen_;
  std::vector<D3DCOLOR> pixels_;
};

TEST_F(HudStatusPixels, TheSpeedGaugeShowsOnlyTheSpeedFromTheBottom) {
  BaseAIUnitClass* bpu = Physics(hero_);
  const float vmax = bpu->GetMaxVelocity();
  // The scale is 100 high from top 200, 10 wide at the left edge.
  for (float r : {1.0f, 0.5f, 0.25f}) {
    SCOPED_TRACE(r);
    bpu->SetVelocity({0, 0, r * vmax});
    status_.Tick(20);
    Paint();
    // The window is wider and taller than the gauge, so pixels lit outside its 10 by 100 area
    // would stretch the extent and fail the checks.
    const Extent e = Lit(0, 150, 12, 350);
    ASSERT_GT(e.count, 0);
    // At a quarter speed the first lit row is 200 + 75 = 275. The last stays at 299 for all three
    // speeds, so the bar shrinks from the top only.
    EXPECT_NEAR(e.y0, 200 + (1 - r) * 100, 1.5);
    EXPECT_NEAR(e.y1, 299, 1.5);
    EXPECT_NEAR(e.x1, 9, 1.5);
  }
}

TEST_F(HudStatusPixels, TheTemperatureBarGrowsFromTheMiddleRedwardsOrBluewards) {
  TGameObjectParam* t = hero_->Params()->Param("temperature");
  t->Max()->setValue(100), t->Min()->setValue(-100);
  // The bar is 200 wide at top 400: warm grows right of 100, cold left of it.
  struct Case {
    float t;
    int from, to;
  };
  // The tint's red falls from the hottest to the coldest (the picture itself has no blue).
  double lastRed = 1e9;
  // The order matters, as each red is compared with the one before; the huge start value lets the
  // first case pass. The tints' red goes 255, 191, 128.
  for (const Case& c : {Case{100, 100, 200}, Case{50, 100, 150}, Case{-50, 50, 100}}) {
    SCOPED_TRACE(c.t);
    t->Cur()->setValue(c.t);
    status_.Tick(20);
    Paint();
    const Extent e = Lit(0, 395, 260, 415);
    ASSERT_GT(e.count, 0);
    EXPECT_NEAR(e.x0, c.from, 1.5);
    // One less because the extent is inclusive while the case gives the end as exclusive: at 50
    // the lit columns are 100 to 149.
    EXPECT_NEAR(e.x1, c.to - 1, 1.5);
    EXPECT_NEAR(e.y0, 400, 1.5);
    EXPECT_LT(e.red, lastRed);
    lastRed = e.red;
  }
}

}  // namespace
