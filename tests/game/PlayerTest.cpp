// The player on placed demo ships: control handed over both ways, the selection and the
// cursor as the scripts see them, the rocket lock, the automatic regimes, calls to allies,
// shooting, the script actions and the cockpit view.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "render/RenderTestSupport.h"
#include "DemoWorldFixture.h"
#include "core/ObjectIds.h"
#include "game/GameTasks.h"
#include "game/PlanetSystem.h"
#include "game/ItemCockpit.h"
#include "game/ShipAI.h"
#include "game/Slots.h"
#include "game/SmartLists.h"
#include "mission/Player.h"
#include "mission/PlayerSettings.h"
#include "mission/PlayerShipRegimes.h"
#include "physics/BaseAIUnit.h"
#include "physics/CameraClass.h"
#include "platform/d3dx/d3dxmath.h"
#include "scene/ShipClass.h"
#include "platform/win/text.h"

namespace {

// Drives the player object through C++ calls, Lua commands and timed frames, then compares ship
// state, script globals, message boxes and rendered pixels. The fixture puts spies into the
// scripts, and its helpers reach into a ship's physics unit, effects and AI model. Many results
// appear only after a Frame call, because placement, regime changes and the freeing of deleted
// objects happen there. Message boxes gather in one sink, so a test that provokes an error clears
// them before it looks for the next one. The two constants give the size of the picture that the
// drawing test reads back and indexes.
constexpr int kWidth = 64, kHeight = 48;

// The shared device's render target as ARGB words, top row first.
std::vector<D3DCOLOR> ReadPixels() {
  // ChangedAround indexes by kWidth and kHeight without looking at the vector's length, so a
  // picture of another size is reported here. The expectation does not stop the test.
  std::vector<D3DCOLOR> out = rendertest::ReadPixels();
  EXPECT_EQ(out.size(), size_t(kWidth) * kHeight);
  return out;
}

// Pixels within `radius` of (x, y) whose red, green or blue differ by more than 8.
int ChangedAround(const std::vector<D3DCOLOR>& a, const std::vector<D3DCOLOR>& b, float x, float y, int radius) {
  int n = 0;
  // The square is clipped to the picture. With y = 24 and radius 4 the rows are 20 to 28; with y =
  // 2 they are 0 to 6. An unclipped square holds 81 pixels.
  for (int py = std::max(0, int(y) - radius); py < std::min(kHeight, int(y) + radius + 1); ++py)
    for (int px = std::max(0, int(x) - radius); px < std::min(kWidth, int(x) + radius + 1); ++px) {
      const D3DCOLOR ca = a[size_t(py) * kWidth + size_t(px)], cb = b[size_t(py) * kWidth + size_t(px)];
      // The alpha byte is left out. Each channel becomes an int before the subtraction, since an
      // unsigned difference would wrap for a darker pixel.
      for (int shift : {16, 8, 0})
        if (std::abs(int((ca >> shift) & 0xFF) - int((cb >> shift) & 0xFF)) > 8) {
          // Leaving the channel loop here counts a pixel once, even when all three colours
          // changed.
          ++n;
          break;
        }
    }
  return n;
}

class PlayerTest : public DemoWorldTest {
 protected:
  void SetUp() override {
    // The base set-up runs first, because the spies are defined through LuaMachine. They append to
    // one string, so a single comparison checks both which functions were called and in what
    // order. The selection spy reads player.selected at the moment of the call, which shows
    // whether the name was already set.
    DemoWorldTest::SetUp();
    // Spies on what the player tells the scripts, in order.
    LuaMachine->RunCommand(
        "player = player or {}\n"
        "calls = ''\n"
        "function updatePlayerShip() calls = calls .. 'ship;' end\n"
        "function updateSelectedShip() calls = calls .. 'sel:' .. tostring(player.selected) .. ';' end\n");
  }

  // Gives null while the ship has no physics unit, which is the case before its first frame, so
  // callers can test for placement with it.
  static BaseAIUnitClass* Bpu(TGameObject* o) { return dynamic_cast<BaseAIUnitClass*>(o->Ph()->getValue()); }
  static TEngineObject* RocketTarget(TBaseGameObject* ship) {
    return dynamic_cast<TGameObjectFreeLink*>(ship->Get("rocketTarget"))->getValue();
  }
  static TGameObjectParam* Temperature(TGameObject* ship) { return ship->Params()->Param("temperature"); }
  // Null when there is no \"ai\" child or when it is of another class.
  static TGameObjectEmptyShipAIModel* Model(TBaseGameObject* ship) {
    return dynamic_cast<TGameObjectEmptyShipAIModel*>(ship->findChild("ai"));
  }
  std::string LastBox() { return sink_.boxes.empty() ? std::string() : sink_.boxes.back().text; }
  void ExpectNoBoxes() {
    for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
    // Cleared after reporting, so that a later check in the same test sees new boxes only.
    sink_.boxes.clear();
  }
  // The class of the effect in the player ship's slot, or "" for an empty slot.
  static std::string SlotClass(TGameObject* ship, const char* slot) {
    // Looks for the child directly. The player's regime getters would fill an empty slot with a
    // default effect and so change what is being checked.
    TBaseGameObject* e = ship->Effects()->findChild(slot);
    return e ? e->ClassName() : std::string();
  }
  // A ship placed at the start helper and made the player's.
  TGameObject* PlayerShip() {
    TGameObject* hero = Ship("hero", "demo_fighter");
    // The frame places the ship and gives it a physics unit, so setShip here meets a placed ship.
    // The control test below uses the opposite order on purpose.
    Frame(10);
    PlayerObj->setShip(hero);
    return hero;
  }
};

TEST_F(PlayerTest, ControlIsHandedOverBothWaysAndReachesAShipPlacedLater) {
  TGameObject* hero = Ship("hero", "demo_fighter");
  // Not placed yet: the switch has no physics unit to tell and is skipped.
  PlayerObj->SelfShipControl()->setValue(1);
  PlayerObj->setShip(hero);
  // The scripts hear of the new ship at once, although it has no physics unit yet.
  EXPECT_EQ(Lua("calls"), "ship;");
  ASSERT_EQ(Bpu(hero), nullptr);
  Frame(10);
  ASSERT_NE(Bpu(hero), nullptr);
  EXPECT_TRUE(Bpu(hero)->IsPlayerControl()) << "placement hands the ship to the user";

  // On a placed ship the switch acts immediately; the frame that follows only shows that the
  // player's tick leaves the choice alone.
  PlayerObj->SelfShipControl()->setValue(0);
  EXPECT_FALSE(Bpu(hero)->IsPlayerControl());
  Frame(10);
  EXPECT_FALSE(Bpu(hero)->IsPlayerControl()) << "the tick does not undo the switch";
  PlayerObj->SelfShipControl()->setValue(1);
  EXPECT_TRUE(Bpu(hero)->IsPlayerControl());

  // The temperature limits come from the constants.
  EXPECT_FLOAT_EQ(Temperature(hero)->Max()->value(), 100.0f);
  EXPECT_FLOAT_EQ(Temperature(hero)->Min()->value(), -100.0f);

  // The two control tasks act on their owner's physics unit; an unplaced owner is passed by.
  auto* tasks = dynamic_cast<TGameObjTaskManager*>(hero->Get("tasks"));
  // The task goes into the ship's own queue but is told separately, through SelfObj, which object
  // to act on. Its effect is checked without a frame in between.
  auto* toNpc = new TTaskSetNPCPhType("toNpc", tasks);
  toNpc->SelfObj()->setValue(hero);
  toNpc->isLastFunc();
  tasks->StartNext();
  EXPECT_FALSE(Bpu(hero)->IsPlayerControl());
  for (int i = 0; i < 5; ++i) Frame(100);
  auto* toUser = new TTaskSetPShipPhType("toUser", tasks);
  toUser->SelfObj()->setValue(hero);
  toUser->isLastFunc();
  tasks->StartNext();
  EXPECT_TRUE(Bpu(hero)->IsPlayerControl());

  // This ship gets neither model nor place, so its task finds no physics unit. The check is that
  // it passes quietly, without a message box.
  TGameObject* bare = Ship("bare", "", "");
  auto* bareTask = new TTaskSetPShipPhType("toUser", dynamic_cast<TGameObjTaskManager*>(bare->Get("tasks")));
  bareTask->SelfObj()->setValue(bare);
  bareTask->isLastFunc();
  bareTask->Queue()->StartNext();
  ExpectNoBoxes();
}

TEST_F(PlayerTest, TheSelectionReachesTheScriptsQuotedOnceAndIsForgottenWhenDeleted) {
  TGameObject* hero = PlayerShip();
  // A name that would set a global of its own if it were spliced into Lua text.
  const std::string evilName = "a\" injected=1 b=\"";
  // Put between double quotes in an assignment, this name would give player.selected = \"a\"
  // injected=1 b=\"\", which is three valid Lua statements. The global `injected` would then
  // exist, and the check below looks for exactly that.
  auto* evil = new TGameObject(evilName, GameObjectsList);
  PlayerObj->OnChangeSelect()->SetCode("changes = (changes or 0) + 1");

  PlayerObj->setFlyTarget(evil);
  EXPECT_EQ(Lua("player.selected"), evilName);
  EXPECT_EQ(Lua("tostring(injected)"), "nil");
  EXPECT_EQ(Lua("calls"), "ship;sel:" + evilName + ";") << "the name is set before the scripts hear of it";
  // The event's code counts its own runs, starting from an undefined global, so \"1\" means it was
  // raised exactly once.
  EXPECT_EQ(Lua("changes"), "1");
  EXPECT_EQ(PlayerObj->getSelected(), evil);
  EXPECT_EQ(RocketTarget(hero), evil) << "the rocket aims at the selection";

  // The same object again: no Lua, no event.
  LuaMachine->RunCommand("player.selected = 'sentinel'");
  PlayerObj->setFlyTarget(evil);
  // The sentinel survives because choosing the current selection again writes nothing to Lua.
  // Comparing with the real name could not tell a skipped write from a repeated one.
  EXPECT_EQ(Lua("player.selected"), "sentinel");
  EXPECT_EQ(Lua("changes"), "1");

  // The cursor names the same object: deleting it leaves both references empty.
  PlayerObj->setCursorTarget(evil);
  EXPECT_EQ(Lua("player.cursor"), evilName);
  // Delete empties both references at once, while the object itself stays readable until the next
  // frame. The subscription checks below use its pointer and therefore have to come before that
  // frame.
  evil->Delete();
  EXPECT_EQ(PlayerObj->getSelected(), nullptr);
  EXPECT_EQ(PlayerObj->getCursorTarget(), nullptr);
  EXPECT_FALSE(PlayerObj->IsSubscriber(evil)) << "the player no longer listens to it";
  EXPECT_FALSE(evil->IsSubscriber(PlayerObj));
  Frame(10);  // the object is freed

  // A new selection after the old one ended touches nothing of it.
  auto* next = new TGameObject("next", GameObjectsList);
  PlayerObj->setFlyTarget(next);
  PlayerObj->setCursorTarget(next);
  EXPECT_EQ(Lua("player.selected"), "next");
  // The count was 1 before the deletion. Losing the old selection and choosing a new one have
  // together added one event, not two.
  EXPECT_EQ(Lua("changes"), "2");
  PlayerObj->setFlyTarget(nullptr);
  PlayerObj->setCursorTarget(nullptr);
  EXPECT_EQ(Lua("tostring(player.selected)"), "nil");
  EXPECT_EQ(Lua("tostring(player.cursor)"), "nil");
  // Clearing the selection takes the rocket's aim away too, in step with setting it.
  EXPECT_EQ(RocketTarget(hero), nullptr);
  ExpectNoBoxes();
}

TEST_F(PlayerTest, TheScriptGlobalsBindTheShipTheSelectionAndTheCursor) {
  TGameObject* hero = Ship("hero", "demo_fighter");
  TGameObject* raider = Ship("raider", "demo_fighter");
  Frame(10);
  // The ship is handed over by name through player.ship, whereas the selection and the cursor
  // below take an object's number.
  LuaMachine->RunCommand("player.ship = 'hero'; engine_UpdatePlayerShip()");
  EXPECT_EQ(PlayerObj->getPShip(), hero);
  ExpectNoBoxes();

  // The number is joined into the Lua text, bare for a numeric argument and inside quotes for a
  // string argument.
  const std::string id = ObjIdText(raider);
  LuaMachine->RunCommand("engine_UpdateSelectedShip(" + id + ")");
  EXPECT_EQ(PlayerObj->getSelected(), raider);
  // Zero is the accepted way to select nothing; it clears the selection without a message box.
  LuaMachine->RunCommand("engine_UpdateSelectedShip(0)");
  EXPECT_EQ(PlayerObj->getSelected(), nullptr);
  LuaMachine->RunCommand("engine_UpdateSelectedShip('" + id + "')");
  EXPECT_EQ(PlayerObj->getSelected(), raider) << "text and number name the same object";

  // The cursor's number is cut towards zero.
  LuaMachine->RunCommand("engine_SetCursorObj(" + id + ".9)");
  // If the number were 12, the script would pass 12.9. Cutting gives 12 again, whereas rounding
  // would name object 13.
  EXPECT_EQ(PlayerObj->getCursorTarget(), raider);
  EXPECT_EQ(Lua("player.cursor"), "raider");
  ExpectNoBoxes();

  // `box` is a fragment looked for in the first message, not its whole text.
  struct Case {
    const char* call;
    const char* box;
  };
  const Case cases[] = {
      {"engine_UpdateSelectedShip('raider')", "engine_UpdateSelectedShip fault"},
      {"engine_SetCursorObj(-5)", "engine_SetCursorObj fault"},
      {"player.ship = 'nobody'; engine_UpdatePlayerShip()", "nobody"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // Emptied for each call, so that front() belongs to this case and not to an earlier one.
    sink_.boxes.clear();
    LuaMachine->RunCommand(c.call);
    ASSERT_FALSE(sink_.boxes.empty());
    EXPECT_NE(sink_.boxes.front().text.find(c.box), std::string::npos) << sink_.boxes.front().text;
  }
  EXPECT_EQ(PlayerObj->getPShip(), hero) << "a missing name leaves the ship as it was";
  // The object's name, unlike its number given as text, is refused and leaves the earlier
  // selection in place.
  EXPECT_EQ(PlayerObj->getSelected(), raider);
}

TEST_F(PlayerTest, TheRocketLockTakesThreeSecondsAndThenStops) {
  TGameObject* hero = PlayerShip();
  TGameObject* raider = Ship("raider", "demo_fighter");
  Frame(10);
  // The object under lock waits in TmpRocketTarget and becomes the ship's rocket target only when
  // the timer has run out. The test sets the count to zero and starts the tick by hand.
  PlayerObj->TmpRocketTarget()->setValue(raider);
  PlayerObj->RocketTimer()->Cur()->setValue(0);
  PlayerObj->RocketTimer()->OnTick()->Activate();
  // These are 28 frames of 100 ms, or 2.8 s. The four that follow bring the total to 3.2 s, which
  // leaves room for a tick that sees the third second slightly late.
  for (int i = 0; i < 28; ++i) Frame(100);
  EXPECT_EQ(RocketTarget(hero), nullptr) << "not locked at 2.8 s";
  for (int i = 0; i < 4; ++i) Frame(100);
  EXPECT_EQ(RocketTarget(hero), raider) << "locked after 3 s";
  // The timer stops its own tick after the lock, which is why the later change of TmpRocketTarget
  // has no effect.
  EXPECT_FALSE(PlayerObj->RocketTimer()->OnTick()->IsActive());
  // Once locked, the lock is not renewed: the script's new choice waits for a new timer.
  PlayerObj->TmpRocketTarget()->setValue(hero);
  Frame(100);
  EXPECT_EQ(RocketTarget(hero), raider);
  ExpectNoBoxes();
}

TEST_F(PlayerTest, TheAutomaticRegimeFollowsTheTemperatureAndTheExtremesEndTheAfterburner) {
  TGameObject* hero = PlayerShip();
  TGameObjectParam* t = Temperature(hero);
  // With no rate of change, the temperature stays where each step below puts it while the frames
  // run.
  t->Speed()->setValue(0);
  // An empty slot stays empty until read.
  t->Cur()->setValue(50);
  Frame(10);
  EXPECT_EQ(SlotClass(hero, "pshipRegimeAuto"), "");
  // Reading the slot is what fills it. The default is the base regime even at a temperature of 50,
  // where the tick would choose berserk.
  ASSERT_NE(PlayerObj->getPShipRegimeAuto(), nullptr);
  EXPECT_EQ(SlotClass(hero, "pshipRegimeAuto"), "TPlayerShipBaseRegime");

  struct Case {
    float temperature;
    const char* regime;
  };
  // Both limits belong to the outer regimes: 35 is already berserk and 34.9 is base, -35 is
  // already stealth and -34.9 is base. The cases also run in sequence, so each change starts from
  // the regime the previous one left.
  const Case cases[] = {
      {35.0f, "TPlayerShipBerserkRegime"},  {34.9f, "TPlayerShipBaseRegime"},
      {-35.0f, "TPlayerShipStealthRegime"}, {-34.9f, "TPlayerShipBaseRegime"},
      {0.0f, "TPlayerShipBaseRegime"},      {100.0f, "TPlayerShipBerserkRegime"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.temperature);
    t->Cur()->setValue(c.temperature);
    Frame(10);
    EXPECT_EQ(SlotClass(hero, "pshipRegimeAuto"), c.regime);
  }

  // The same class keeps the running effect.
  TBaseGameObject* berserk = hero->Effects()->findChild("pshipRegimeAuto");
  Frame(10);
  // Comparing addresses shows that the effect was not replaced by a new one of the same class,
  // which the class name alone would not reveal.
  EXPECT_EQ(hero->Effects()->findChild("pshipRegimeAuto"), berserk);

  // At the top of the scale the afterburner gives way to the base regime.
  ASSERT_NE(PlayerObj->getPShipRegimeForsage(), nullptr);
  // The last case left the temperature at 100, the very value that ends the afterburner. It goes
  // back to the middle first, so that the afterburner can be seen running before the limit is
  // reached.
  t->Cur()->setValue(0);
  Frame(10);
  PlayerObj->setPShipRegimeForsage("TPlayerShipForsageRegime");
  EXPECT_EQ(SlotClass(hero, "pshipRegimeForsage"), "TPlayerShipForsageRegime");
  // Reaching the maximum exactly is enough; the value need not pass it.
  t->Cur()->setValue(100);
  Frame(10);
  EXPECT_EQ(SlotClass(hero, "pshipRegimeForsage"), "TPlayerShipBaseRegime");

  // While hidden, the afterburner cannot be switched.
  t->Cur()->setValue(-50);
  // The tick has to put the stealth regime in place before the afterburner is tried, hence the
  // frame and the ASSERT that follows it.
  Frame(10);
  ASSERT_EQ(SlotClass(hero, "pshipRegimeAuto"), "TPlayerShipStealthRegime");
  PlayerObj->setPShipRegimeForsage("TPlayerShipForsageRegime");
  EXPECT_EQ(SlotClass(hero, "pshipRegimeForsage"), "TPlayerShipBaseRegime");

  // The other slots read their own defaults; a setter leaves an empty slot empty.
  PlayerObj->setPShipRegime("TPlayerShipAttackRegime");
  EXPECT_EQ(SlotClass(hero, "pshipRegime"), "");
  EXPECT_NE(dynamic_cast<TPlayerShipStabilizationRegime*>(PlayerObj->getPShipRegime2()), nullptr);
  // This read puts the default effect into the slot. Only then does the same setter call, which
  // did nothing a few lines above, take effect.
  ASSERT_NE(PlayerObj->getPShipRegime(), nullptr);
  PlayerObj->setPShipRegime("TPlayerShipAttackRegime");
  EXPECT_NE(dynamic_cast<TPlayerShipAttackRegime*>(PlayerObj->getPShipRegime()), nullptr);
  ExpectNoBoxes();
  // The name of a class that is no regime is reported, and the attack regime already in the slot
  // stays.
  PlayerObj->setPShipRegime("TGameObject");
  EXPECT_NE(LastBox().find("TGameObject"), std::string::npos);
  EXPECT_EQ(SlotClass(hero, "pshipRegime"), "TPlayerShipAttackRegime");
}

TEST_F(PlayerTest, HelpAndAssistNameTheirObjectOnlyWhenThereIsOne) {
  // The script side comes first: the side \"blue\" with its attitude to itself, and the `ai` table
  // whose \"wing\" entry names the model class. The wingman's ai_model is set to that entry below,
  // so the table has to exist by then. `heard` collects what the wingman is told.
  LuaMachine->RunCommand(
      "engine_AddVar('fractions', 'blue', 'TFraction') engine_SetVar('fractions.blue.attitudes.blue', '100') "
      "function length(t) if type(t) ~= 'table' then return nil end local n = 0 "
      "for _ in pairs(t) do n = n + 1 end return n end "
      "ai = { wing = { engineType = 'TGameObjectEmptyShipAIModel' } } heard = ''");
  TGameObject* hero = PlayerShip();
  TGameObject* raider = Ship("raider", "demo_fighter");
  // A wingman on the player's side beside the player hears what is said.
  TGameObject* wingman = Ship("wingman", "demo_fighter");
  Frame(10);
  // Both ships join the same side, which makes the wingman somebody the player's calls are meant
  // for.
  for (TGameObject* o : {hero, wingman}) o->Fraction()->stringUpdate("blue");
  wingman->SOClass()->setValue(2);  // a ship
  wingman->findChild("ai_model")->stringUpdate("wing");
  // Each handler adds its own name to `heard`, so the string records both the calls and their
  // order.
  for (const char* call : {"help", "assist"})
    Model(wingman)->Get(call)->stringUpdate(std::string("heard = heard .. '") + call + ";'");
  TGameObjectEmptyShipAIModel* model = Model(hero);
  ASSERT_NE(model, nullptr);

  // Nobody attacks and nothing is selected: nothing is said.
  model->DefCurObj()->setValue(hero);
  // The hero itself stands in DefCurObj as a marker. If either command had named an object, the
  // marker would have been replaced.
  PlayerObj->sendCommand("help");
  PlayerObj->sendCommand("assist");
  EXPECT_EQ(model->DefCurObj()->getValue(), hero);
  EXPECT_EQ(Lua("heard"), "");

  auto* targeted = dynamic_cast<TSmartList*>(hero->Get("targeted"));
  // Putting the raider into the ship's \"targeted\" list by hand stands for an attack, so no
  // fighting has to be simulated.
  targeted->AddObject(raider);
  dynamic_cast<TGameEvent*>(PlayerObj->Get("sayHelp"))->Event();
  EXPECT_EQ(model->DefCurObj()->getValue(), raider) << "help names the attacker";

  auto* other = new TGameObject("other", GameObjectsList);
  // The selection differs from the attacker, so the test can tell which of the two each call
  // names.
  PlayerObj->setFlyTarget(other);
  dynamic_cast<TGameEvent*>(PlayerObj->Get("sayAssist"))->Event();
  EXPECT_EQ(model->DefCurObj()->getValue(), other) << "assist names the selection";
  // One entry for each call also proves that the two earlier commands, sent without an object,
  // never reached the wingman.
  EXPECT_EQ(Lua("heard"), "help;assist;");
  EXPECT_EQ(dynamic_cast<TGameEvent*>(Model(wingman)->Get("assist"))->GetEventData(), other);
  ExpectNoBoxes();

  // An unknown command is reported by name. The expected text passes through W1251 because the box
  // holds it in that encoding.
  PlayerObj->sendCommand("retreat");
  EXPECT_EQ(LastBox(), W1251("TPlayer.sendCommand error: команда \"retreat\" не поддерживается"));
}

TEST_F(PlayerTest, ShootingReachesTheShipOnlyUnderTheUsersControl) {
  TGameObject* hero = PlayerShip();
  auto* begin = dynamic_cast<TGameEvent*>(hero->Events()->Get("onShipBeginShot"));
  auto* end = dynamic_cast<TGameEvent*>(hero->Events()->Get("onShipEndShot"));
  // The counters start as undefined globals, so \"nil\" below means that the event's code has not
  // run at all.
  begin->SetCode("begins = (begins or 0) + 1");
  end->SetCode("ends = (ends or 0) + 1");

  // With the switch off, the player's event still fires but is not passed on to the ship.
  PlayerObj->SelfShipControl()->setValue(0);
  PlayerObj->OnStartShooting()->Event();
  EXPECT_EQ(Lua("tostring(begins)"), "nil");
  PlayerObj->SelfShipControl()->setValue(1);
  PlayerObj->OnStartShooting()->Event();
  EXPECT_EQ(Lua("begins"), "1");
  // The event carries the cursor object itself, not whatever the cursor points at.
  EXPECT_EQ(begin->GetEventData(), PlayerObj->Cursor()) << "the shot aims at the cursor";
  PlayerObj->OnEndShooting()->Event();
  EXPECT_EQ(Lua("ends"), "1");
  ExpectNoBoxes();
}

TEST_F(PlayerTest, ScriptActionsAnswerOrSayWhatIsNotThere) {
  // The new name is built from the number of saves: 7 gives \"save_7\". Assigning the result to a
  // global lets the test read what the action returned.
  PlayerSettingsObj->NumberSaves()->setValue(7);
  LuaMachine->RunCommand("id = engine_Execute('player', 'getNewSaveId')");
  EXPECT_EQ(Lua("id"), "save_7");
  ExpectNoBoxes();

  // Without a current profile the save and profile actions refuse; the game goes on.
  for (const char* action : {"save", "load", "saveCurProfile", "delProfile", "fastSave"}) {
    SCOPED_TRACE(action);
    // Message boxes are not examined in this loop. The only thing ruled out is a \"shutdown\"
    // event caused by the action at hand.
    sink_.events.clear();
    LuaMachine->RunCommand(std::string("engine_Execute('player', '") + action + "', 'x')");
    for (const std::string& e : sink_.events) EXPECT_NE(e, "shutdown");
  }

  struct Case {
    const char* path;
    const char* action;
    const char* text;
  };
  // What the player keeps by address stays.
  for (const char* part : {"player.cursor", "player.ship", "player.events.onTick", "player.rocketTimer"}) {
    SCOPED_TRACE(part);
    LuaMachine->RunCommand(std::string("engine_DelVar('") + part + "')");
    // Deletion by script is refused with a message. The part is then looked up again by its path,
    // to show that the refusal left it alive.
    EXPECT_NE(LastBox().find("cannot be deleted"), std::string::npos) << LastBox();
    EXPECT_FALSE(FindGameObject(part)->IsDeleted());
  }

  const Case unknown[] = {
      {"player", "fly", "TPlayer.Execute error: action- \"fly\" не используется"},
      {"player.cockpit", "spin", "TGameCockpitComponent.Execute error: action- \"spin\" не используется"},
  };
  for (const Case& c : unknown) {
    SCOPED_TRACE(c.action);
    // The player and its cockpit each report an unknown action under their own class name, so the
    // two expected texts differ.
    LuaMachine->RunCommand(std::string("engine_Execute('") + c.path + "', '" + c.action + "')");
    EXPECT_EQ(LastBox(), W1251(c.text));
  }
}

TEST_F(PlayerTest, CockpitLookSaturatesAtOneInEachDirection) {
  TGameCockpitComponent* look = PlayerObj->Cockpit();
  // dx and dy are the step to take; lr and ud are the position expected after it.
  struct Case {
    float dx, dy, lr, ud;
  };
  // The steps add up. After 0.6 + 0.6 the value is held at 1.0, not 1.2, and a third push leaves
  // it there. The step of -0.5 then gives 0.5 at once, so the excess is dropped rather than
  // stored. From 0.5 a step of -3 ends at -1.
  const Case steps[] = {
      {0.6f, -0.3f, 0.6f, -0.3f}, {0.6f, -0.9f, 1.0f, -1.0f}, {0.6f, -0.9f, 1.0f, -1.0f},
      {-0.5f, 0.5f, 0.5f, -0.5f}, {-3.0f, 3.0f, -1.0f, 1.0f},
  };
  for (const Case& s : steps) {
    look->Look(s.dx, s.dy);
    EXPECT_FLOAT_EQ(look->LeftRight(), s.lr);
    EXPECT_FLOAT_EQ(look->UpDown(), s.ud);
  }
  LuaMachine->RunCommand("engine_Execute('player.cockpit', 'center')");
  EXPECT_EQ(look->LeftRight(), 0.0f);
  EXPECT_EQ(look->UpDown(), 0.0f);
  ExpectNoBoxes();
}

TEST_F(PlayerTest, TheCockpitViewShowsTheCockpitModelInPlaceOfTheHull) {
  TGameObject* hero = PlayerShip();
  auto* cockpit = new TGameItemCockpit("cockpit1", ItemsList);
  EXPECT_EQ(cockpit->Class()->value(), kCockpitItemClass);
  // A full charge of 1 out of 1, so that the missing helpers are what stops the cockpit below.
  cockpit->Charge()->Max()->setValue(1);
  cockpit->Charge()->Cur()->setValue(1);
  cockpit->ParentShip()->setValue(hero);
  // cockpitOn takes no argument; the cockpit is reached through this slot of the player's ship.
  auto* slot = new TGameSlot("cockpit", hero->Slots());
  slot->Item()->setValue(cockpit);

  // Without its camera helpers the cockpit cannot start.
  PlayerObj->cockpitOn();
  // cam_pos is looked for first. With that helper added, the next attempt gets further and names
  // cam_dir instead.
  EXPECT_EQ(LastBox(), W1251("TGameItemCockpit.onStartUseFunc error: в кокпите ") + cockpit->GetFullName() +
                           W1251(" не приписан один из хелперов камеры (cam_pos)"));
  sink_.boxes.clear();

  TBaseRenderUnit* unit = TEngine->AddShip("demo_fighter", "cockpitUnit");
  ASSERT_NE(unit, nullptr);
  unit->AddHelper("cam_pos", {0, 1, 0});
  cockpit->SetBRUHex(unit);
  PlayerObj->cockpitOn();
  EXPECT_EQ(LastBox(), W1251("TGameItemCockpit.onStartUseFunc error: в кокпите ") + cockpit->GetFullName() +
                           W1251(" не приписан один из хелперов камеры (cam_dir)"));
  sink_.boxes.clear();
  unit->AddHelper("cam_dir", {0, 1, 10});
  // Hidden by hand, so that its being visible later can only come from cockpitOn.
  unit->SetVisibleTree(false);

  PlayerObj->cockpitOn();
  EXPECT_EQ(PlayerObj->IsCockpitMode()->value(), 1);
  EXPECT_TRUE(unit->_Is(BRU_VISIBLE)) << "the cockpit is drawn";
  EXPECT_FALSE(hero->GetBRU()->_Is(BRU_VISIBLE)) << "the hull is not";

  // The ordinary start of use marks the item used; the end of use turns it all back.
  cockpit->Used()->setValue(1);
  // The start of use above did not go through the usual path, so Used was set by hand before this
  // call. Switching off must both hide the cockpit and bring the hull back.
  PlayerObj->cockpitOff();
  EXPECT_EQ(PlayerObj->IsCockpitMode()->value(), 0);
  EXPECT_FALSE(unit->_Is(BRU_VISIBLE));
  EXPECT_TRUE(hero->GetBRU()->_Is(BRU_VISIBLE));
  ExpectNoBoxes();
}

TEST_F(PlayerTest, WithTheCockpitOnTheCockpitModelIsDrawnAndTheHullIsNot) {
  CameraClass camera;
  camera.SetFOV(60.0f);
  camera.SetViewportSize(kWidth, kHeight);
  // The viewport has the size of the picture read back, so projected points can serve directly as
  // pixel positions.
  const D3DVIEWPORT9 record{0, 0, kWidth, kHeight, 0.0f, 1.0f};
  TEngine->Viewports().SetViewportRecord(TEngine->MainViewport(), record);
  TEngine->Viewports().SetCamera(TEngine->MainViewport(), &camera);

  TGameObject* hero = Ship("hero", "demo_ship");
  Frame(10);
  ASSERT_NE(hero->GetBRU(), nullptr);
  PlayerObj->setShip(hero);
  const D3DVECTOR p = hero->GetBRU()->GetPosition();
  // The cockpit model stands beside the hull, so each is seen in its own part of the view.
  TBaseRenderUnit* unit = TEngine->AddShip("demo_ship", "cockpitUnit");
  ASSERT_NE(unit, nullptr);
  // Eight units to the side along x. The camera below looks at the midpoint, p.x + 4, which keeps
  // both models in view.
  const D3DVECTOR q{p.x + 8, p.y, p.z};
  unit->SetPosition(q);
  unit->AddHelper("cam_pos", {0, 1, 0});
  unit->AddHelper("cam_dir", {0, 1, 10});
  auto* cockpit = new TGameItemCockpit("cockpit1", ItemsList);
  cockpit->Charge()->Max()->setValue(1);
  cockpit->Charge()->Cur()->setValue(1);
  cockpit->ParentShip()->setValue(hero);
  cockpit->SetBRUHex(unit);
  // A slot at a model object of the hull, so that linking the item mounts it there.
  auto* slot = new TGameSlot("cockpit", hero->Slots());
  slot->Helper()->setValue("slot_left");
  slot->Item()->setValue(cockpit);
  cockpit->OnInSlot()->Event();  // mounted: hidden until the view is on

  camera.SetPosAndTarget({p.x + 4, p.y + 5, p.z - 16}, {p.x + 4, p.y, p.z});
  camera.SetUp({0, 1, 0});
  // The matrices are read just below, so they have to be calculated after the position, target and
  // up vector are set.
  camera.CalcMatrices(nullptr, false, nullptr, 150000.0f, 3.0f, nullptr);
  D3DXMATRIX viewProj;
  D3DXMatrixMultiply(&viewProj, &camera.GetViewMatrix(), &camera.GetProjMatrix());
  // Projects a point and turns the range -1 to 1 into pixels: x = 0 lands in column 32, and y = 1
  // in row 0, because rows count downwards.
  auto seen = [&](const D3DVECTOR& v, float& x, float& y) {
    D3DXVECTOR3 out;
    const D3DXVECTOR3 at(v.x, v.y, v.z);
    D3DXVec3TransformCoord(&out, &at, &viewProj);
    x = (out.x + 1) * 0.5f * kWidth;
    y = (1 - out.y) * 0.5f * kHeight;
  };
  float hx, hy, cx, cy;
  seen(p, hx, hy);
  seen(q, cx, cy);
  // The squares compared below reach 4 pixels to each side, so with centres more than 16 apart
  // they cannot share a pixel.
  ASSERT_GT(std::abs(cx - hx), 16.0f) << "the two are apart in the view";

  // Transforms are brought up to date before drawing, so changes made since the last picture show
  // in this one.
  auto draw = [&] {
    TEngine->SmartTransform(nullptr);
    TEngine->BeginScene();
    TEngine->RenderScene();
    TEngine->EndScene();
    return ReadPixels();
  };
  draw();  // places the bounding spheres and chooses the levels
  const std::vector<D3DCOLOR> off = draw();
  hero->GetBRU()->SetVisibleTree(false);
  // The reference picture: the hull is hidden by hand and the cockpit is still in its mounted
  // state. That the cockpit is absent here as well is shown later, when switching the view on
  // changes the pixels around (cx, cy).
  const std::vector<D3DCOLOR> empty = draw();
  // The hull is made visible again, so that its absence from the last picture is the work of
  // cockpitOn.
  hero->GetBRU()->SetVisibleTree(true);

  EXPECT_GT(ChangedAround(off, empty, hx, hy, 4), 10) << "cockpit off: the hull is drawn";
  EXPECT_EQ(ChangedAround(off, empty, cx, cy, 4), 0) << "cockpit off: the mounted cockpit is not";

  PlayerObj->cockpitOn();
  const std::vector<D3DCOLOR> on = draw();
  EXPECT_EQ(ChangedAround(on, empty, hx, hy, 4), 0) << "cockpit on: the hull is not drawn";
  EXPECT_GT(ChangedAround(on, empty, cx, cy, 4), 10) << "cockpit on: the cockpit model is";
  for (const auto& box : sink_.boxes) ADD_FAILURE() << box.text;
}

}  // namespace
