// A launcher item on a ship: when it launches and what it costs, what each rocket takes
// from its definition and its ship, and the reports of definitions and launchers that
// cannot work.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "EquipmentFixture.h"
#include "game/Damage.h"
#include "game/ItemEffects.h"
#include "game/Launchers.h"
#include "game/Mines.h"
#include "game/Rocket.h"
#include "platform/win/text.h"

namespace {

// A test calls Launcher() first and Shot() after it, because Shot() hangs its definition on the
// launcher that launcher_ points to. Firing then takes two events on the item, OnEnable and
// OnStartUse, and Rockets() shows what came of it.
class LauncherTest : public EquipmentTest {
 protected:
  void SetUp() override {
    EquipmentTest::SetUp();
    // The assignment replaces the whole fx table, so "boom" and "flash" are the only templates a
    // definition can name here. Their hex values are read back as numbers in the last test.
    LuaMachine->RunCommand("fx = { boom = { hex = '900042' }, flash = { hex = '900017' } }");
  }
  // A launcher item on `ship` with its unit, reloaded and with `charge`, one use a charge.
  TGameItem* Launcher(const std::string& name, TGameObject* ship, float charge = 5) {
    TGameItem* item = Item(name, ship, charge);
    item->SetBRUHex(Unit({0, 0, 0}, 1));
    // A speed of -1 makes a use take one charge, 5 to 4. Cur is set equal to Max below so that the
    // item starts fully reloaded.
    item->Charge()->Speed()->setValue(-1);
    item->Reloading()->Max()->setValue(3);
    item->Reloading()->Cur()->setValue(3);
    // Each call overwrites launcher_, so later Shot() calls add to the newest launcher and an
    // earlier one can no longer be reached through it.
    launcher_ = new TGameObjectLauncherEffect("launcher", item->Effects());
    return item;
  }
  // A definition in the launcher's "shots" building `rocketClass`.
  TGameObjectLaunchEffect* Shot(const std::string& name, const std::string& rocketClass = "TGameObjectRocket") {
    auto* shot = new TGameObjectLaunchEffect(name, launcher_->Shots());
    // An empty class name leaves the "bulletType" parameter out altogether, which differs from
    // having it with an empty value.
    if (!rocketClass.empty()) (new TGameObjectStringParam("bulletType", shot))->setValue(rocketClass);
    shot->Lifetime()->setValue(7);
    shot->HelperId()->setValue("weapon");
    shot->SpaceModel()->setValue("demo_mine");
    shot->EndFx()->setValue("boom");
    shot->StartFx()->setValue("flash");
    return shot;
  }
  static std::vector<TGameObjectRocket*> Rockets() {
    std::vector<TGameObjectRocket*> out;
    // Looks only at the direct children of the global list, whichever launcher they came from.
    // Rockets already marked deleted are skipped, though they may still be in the list.
    for (TBaseGameObject* c : static_cast<TBaseGameObject*>(GameObjectsList)->Children())
      if (auto* r = dynamic_cast<TGameObjectRocket*>(c); r && !r->IsDeleted()) out.push_back(r);
    return out;
  }
  TGameObjectLauncherEffect* launcher_ = nullptr;
};

// Every case gets its own ship and item, numbered by n, so names do not repeat between cases. One
// use costs one charge however many definitions the launcher holds: with two definitions two
// rockets appear, yet the charge still goes from 5 to 4.
TEST_F(LauncherTest, OneUseLaunchesOnceFromEachDefinitionWhenChargedAndReloaded) {
  struct Case {
    const char* what;
    int used;
    float charge, reloading;
    int shots;
    int rockets;
  };
  // The last two rows each miss one condition: 2.5 of 3 is not fully reloaded, and a charge of 0.4
  // rounds to 0 although it is above zero.
  const Case cases[] = {
      {"not in use, charged and reloaded", 0, 5, 3, 1, 0},
      {"in use, one definition", 1, 5, 3, 1, 1},
      {"in use, two definitions at once", 1, 5, 3, 2, 2},
      {"still reloading", 1, 5, 2.5f, 1, 0},
      {"charge rounds to nothing", 1, 0.4f, 3, 1, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TGameObject* ship = Ship("s" + std::to_string(n));
    TGameItem* item = Launcher("l" + std::to_string(n++), ship, c.charge);
    for (int s = 0; s < c.shots; ++s) Shot("shot" + std::to_string(s));
    // Launcher() has filled the reloading to 3, so the case's own value must be set after it.
    item->Reloading()->Cur()->setValue(c.reloading);
    item->OnEnable()->Event();
    Frame(0);
    if (c.used) {
      // The rockets are counted with no frame in between, so the launch has to happen within this
      // event.
      item->OnStartUse()->Event();
    } else {
      // The flag alone, without the use: the tick still only launches for a use.
      item->Used()->setValue(0);
      Frame(16);
    }
    const std::vector<TGameObjectRocket*> rockets = Rockets();
    EXPECT_EQ(int(rockets.size()), c.rockets);
    if (c.rockets > 0) {
      EXPECT_EQ(item->Used()->value(), 0) << "the launch ends the use";
      EXPECT_FLOAT_EQ(item->Charge()->Cur()->value(), 4);
      EXPECT_FLOAT_EQ(item->Reloading()->Cur()->value(), 0);
      EXPECT_EQ(launcher_->CurHex()->getValue(), item->GetBRU());
      // Reloaded again, but the use has ended: nothing until a new use starts.
      item->Reloading()->Cur()->setValue(3);
      Frame(16);
      EXPECT_EQ(int(Rockets().size()), c.rockets);
      // The first rockets are still in the list, so a second launch doubles the count, and the
      // second use brings the charge from 4 to 3.
      item->OnStartUse()->Event();
      EXPECT_EQ(int(Rockets().size()), 2 * c.rockets);
      EXPECT_FLOAT_EQ(item->Charge()->Cur()->value(), 3);
    }
    // Rockets() counts over the whole game, so rockets left over from this case would be added to
    // the next one's count.
    for (TGameObjectRocket* r : Rockets()) r->Delete();
    Frame(0);
  }
  ExpectNoBoxes();
}

// A damage factor of 50 halves every damage figure on the rocket's copy: 40, 20 and 10 become 20,
// 10 and 5, and the plain effect's 8 becomes 4. The heat is not scaled: each rocket adds its full
// 5 to the ship, so two take it from 10 to 20.
TEST_F(LauncherTest, EachRocketTakesItsDefinitionAndItsShipsDamageFactorAndHeat) {
  TGameObject* ship = Ship("hunter");
  P(ship, "damagefactor")->Cur()->setValue(50);
  Set(P(ship, "temperature"), 10, 100);
  TGameItem* item = Launcher("rack", ship);
  for (const char* name : {"a", "b"}) {
    TGameObjectLaunchEffect* shot = Shot(name);
    auto* kinetic = new TDamageKinetic("kinetic", shot->ShotEffects());
    kinetic->SetDamage(40);
    kinetic->SetShieldDamage(20);
    kinetic->SetArmorDamage(10);
    kinetic->SetTemperatureSelf(5);
    auto* plain = new TDamageEffect("plain", shot->ShotEffects());
    plain->SetDamage(8);
  }
  item->OnEnable()->Event();
  item->OnStartUse()->Event();
  const std::vector<TGameObjectRocket*> rockets = Rockets();
  ASSERT_EQ(rockets.size(), 2u);
  for (TGameObjectRocket* r : rockets) {
    SCOPED_TRACE(r->Name());
    EXPECT_EQ(r->Name(), "bullet_" + ObjIdText(r));
    EXPECT_EQ(typeid(*r), typeid(TGameObjectRocket));
    EXPECT_EQ(r->Spawner()->getValue(), ship);
    EXPECT_EQ(r->GetGun(), item->GetBRU());
    EXPECT_EQ(r->GetCurTarget(), nullptr) << "a launched rocket is given no target";
    EXPECT_FLOAT_EQ(r->Lifetime()->value(), 7);
    EXPECT_EQ(r->HelperId()->value(), "weapon");
    EXPECT_EQ(r->GetMesh()->Name(), "demo_mine");
    EXPECT_EQ(r->SOClass()->value(), 3) << "created at once";
    auto* kinetic = r->Effects()->findChild("kinetic");
    auto* plain = r->Effects()->findChild("plain");
    ASSERT_NE(kinetic, nullptr);
    ASSERT_NE(plain, nullptr);
    // typeid compares the exact class, so a copy built as a base or derived class of the damage
    // effect fails here, where a dynamic_cast could let a derived one through.
    EXPECT_EQ(typeid(*kinetic), typeid(TDamageKinetic)) << "the copy keeps its kind";
    EXPECT_EQ(typeid(*plain), typeid(TDamageEffect));
    auto* k = static_cast<TDamageKinetic*>(kinetic);
    EXPECT_FLOAT_EQ(k->GetDamage(), 20);
    EXPECT_FLOAT_EQ(k->GetShieldDamage(), 10);
    EXPECT_FLOAT_EQ(k->GetArmorDamage(), 5);
    EXPECT_FLOAT_EQ(static_cast<TDamageEffect*>(plain)->GetDamage(), 4);
    // The initiator is kept twice, as the ship's name and as a link to the ship itself, and the
    // two must agree.
    EXPECT_EQ(k->Initiator()->value(), "hunter");
    EXPECT_EQ(k->InitiatorLink()->getValue(), ship);
  }
  EXPECT_FLOAT_EQ(P(ship, "temperature")->Cur()->value(), 10 + 2 * 5) << "5 per rocket";
  // The definitions stay as they were.
  auto* first = static_cast<TDamageKinetic*>(launcher_->Shots()->findChild("a")->findChild("effects")->findChild("kinetic"));
  EXPECT_FLOAT_EQ(first->GetDamage(), 40);
  ExpectNoBoxes();
}

// Each case breaks one thing and expects exactly one box with no rocket. The boxes are cleared at
// the start of every round, so a report cannot be mistaken for that of the previous case.
TEST_F(LauncherTest, DefinitionsAndLaunchersThatCannotLaunchAreReportedByName) {
  TGameObject* ship = Ship("s");
  struct Case {
    const char* what;
    const char* rocketClass;
    bool onShip;
  };
  const Case cases[] = {{"no bulletType", "", true},
                        {"unknown class", "TNoSuchRocket", true},
                        {"a class that is no rocket", "TGameItem", true},
                        {"no ship", "TGameObjectRocket", false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sink_.boxes.clear();
    TGameItem* item = Launcher("l" + std::to_string(n++), c.onShip ? ship : nullptr);
    TGameObjectLaunchEffect* shot = Shot("shot", c.rocketClass);
    item->OnEnable()->Event();
    item->OnStartUse()->Event();
    EXPECT_TRUE(Rockets().empty());
    ASSERT_EQ(sink_.boxes.size(), 1u);
    const std::string& text = sink_.boxes[0].text;
    if (std::string(c.rocketClass).empty())
      EXPECT_EQ(text, "TGameObjectLauncherEffect.onLaunchFunc error: " + shot->GetFullName() + " has no bulletType");
    else if (!c.onShip)
      EXPECT_EQ(text, "TGameObjectLauncherEffect.onLaunchFunc error: lpShip=nil " + launcher_->GetFullName());
    else if (std::string(c.rocketClass) == "TGameItem")
      EXPECT_EQ(text, "TGameObjectLauncherEffect.onLaunchFunc error: bulletType TGameItem of " + shot->GetFullName() +
                          " is no rocket class");
    else
      EXPECT_NE(text.find("TNoSuchRocket"), std::string::npos) << text;
    // A launch that fails still ends the use, so the item does not stay in use after the report.
    EXPECT_EQ(item->Used()->value(), 0);
    Frame(0);
  }
  // A launcher outside any item: its tick does nothing, a launch is reported.
  sink_.boxes.clear();
  // This launcher sits directly in the ship's effects, with no item above it to supply charge,
  // reloading or a unit. "curHex" is therefore set by hand below, to get the launch as far as its
  // report.
  auto* stray = new TGameObjectLauncherEffect("stray", ship->Effects());
  stray->OnTick()->Event();
  EXPECT_TRUE(sink_.boxes.empty());
  stray->CurHex()->setValue(ship->GetBRU());
  stray->OnLaunch()->Event();
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_NE(sink_.boxes[0].text.find(stray->GetFullName()), std::string::npos);
  // Without "curHex" a launch does nothing.
  sink_.boxes.clear();
  stray->CurHex()->setValue(nullptr);
  stray->OnLaunch()->Event();
  EXPECT_TRUE(sink_.boxes.empty());
}

// Of 70 definitions the first 64 launches use up the limit and the other 6 are dropped. They share
// a single report instead of one each, and the use ends as after a normal launch.
TEST_F(LauncherTest, ALaunchBuildsAtMostSixtyFourRocketsAndSaysSo) {
  TGameItem* item = Launcher("battery", Ship("s"));
  for (int s = 0; s < 70; ++s) Shot("shot" + std::to_string(s));
  item->OnEnable()->Event();
  item->OnStartUse()->Event();
  EXPECT_EQ(Rockets().size(), 64u);
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text, "TGameObjectLauncherEffect.onLaunchFunc error: \"shots\" of " +
                                     launcher_->GetFullName() + " holds more than 64 definitions; the rest are not "
                                     "launched");
  EXPECT_EQ(item->Used()->value(), 0);
}

TEST_F(LauncherTest, ADefinitionReadsItsTemplatesAsQuotedKeysAndNamesAMissingOne) {
  LuaMachine->RunCommand("hacked = nil");
  TGameItem* item = Launcher("l", Ship("s"));
  (void)item;
  TGameObjectLaunchEffect* good = Shot("good");
  good->EndFx()->setValue("boom");
  good->StartFx()->setValue("flash");
  // Evaluated as Lua code, this text would call the function and set hacked to 1, since a is nil.
  // Used as a quoted key it is only a name that fx does not hold, so hacked stays nil and reads
  // back as an empty string.
  const std::string sly = "a or (function() hacked = 1 end)() or b";
  TGameObjectLaunchEffect* bad = Shot("bad");
  bad->EndFx()->setValue("boom");
  bad->StartFx()->setValue(sly);
  // The template names are set before this frame; the links and the report are read after it.
  Frame(0);
  EXPECT_EQ(good->EndFxLink()->value(), 900042);
  EXPECT_EQ(good->StartFxLink()->value(), 900017);
  EXPECT_EQ(bad->EndFxLink()->value(), 900042);
  // The missing start template leaves its link at 0 without keeping the end template of the same
  // definition from being found.
  EXPECT_EQ(bad->StartFxLink()->value(), 0);
  EXPECT_EQ(Lua("hacked"), "");
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text, "tesks2i: _str=\"\": TGameObjectLaunchEffect.onCreatedFunc error: (" +
                                     bad->GetFullName() + ")" + W1251(" визуального эффекта ") + sly +
                                     W1251(" не существует"));
}

}  // namespace
