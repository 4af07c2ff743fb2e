// Triggers on the demo system's helpers: fixed ones borrow a universal helper through the
// scripts' getHelperHex, dynamic ones place their own.
#include <gtest/gtest.h>

#include "DemoWorldFixture.h"
#include <cmath>

#include "core/EngineMath.h"
#include "game/GameParams.h"
#include "game/PlanetSystem.h"
#include "game/ObjectEffects.h"
#include "game/Triggers.h"

namespace {

using TriggersTest = DemoWorldTest;

// Follows triggers through frames of the demo system and checks which render unit each one ends up
// with. A fixed trigger must hand back the planet system's own helper, so the pointer fetched
// before the trigger exists is compared during its life and after its deletion. A dynamic trigger
// must hold a unit that stays put when its ship moves on. Triggers get their units during a frame,
// so the tests call Frame before reading GetBRU. The last test needs no trigger and checks helper
// geometry alone.
bool GetPlanetSystemUHelper(const std::string& name, TBaseRenderUnit*& helper) {
  WEPlanetSystemClass* system = GetPlanetSystem();
  return system && system->GetUHelper(name, helper) && helper;
}

TEST_F(TriggersTest, FixedTriggersBorrowAHelperAndLeaveIt) {
  TBaseRenderUnit* helper = nullptr;
  ASSERT_TRUE(GetPlanetSystemUHelper("wp_2", helper));
  // Names reach the script as they are: a quote is only text.
  LuaMachine->RunCommand("asked = {} local real = getHelperHex "
                         "function getHelperHex(n, l) table.insert(asked, n .. '|' .. l) return real(n, l) end");
  LuaMachine->RunCommand("engine_AddVar('obj', 'mark', 'TGameTrigger') engine_SetVar('obj.mark.max_name', 'wp_2')");
  auto* mark = dynamic_cast<TGameTrigger*>(FindGameObject("obj.mark"));
  ASSERT_NE(mark, nullptr);
  Frame(16);
  EXPECT_EQ(mark->GetBRU(), helper);
  EXPECT_TRUE(sink_.boxes.empty());
  // Deleting it leaves the location's helper in place.
  mark->Delete();
  Frame(16);
  TBaseRenderUnit* again = nullptr;
  EXPECT_TRUE(GetPlanetSystemUHelper("wp_2", again));
  EXPECT_EQ(again, helper);

  auto* quoted = new TGameTrigger("q", FindGameObject("obj"));
  quoted->MaxName()->setValue("wp\" .. os.exit() .. \"");
  Frame(16);
  // The first trigger's lookup filled asked[1], so this one is asked[2]. Nothing follows the bar
  // because the second argument is an empty text; nil would fail to concatenate.
  EXPECT_EQ(Lua("asked[2]"), "wp\" .. os.exit() .. \"|");
  EXPECT_EQ(quoted->GetBRU(), nullptr);
  // An unknown helper is reported with the trigger's context.
  bool named = false;
  for (const auto& b : sink_.boxes) named = named || b.text.find("TGameTrigger.onCreatedFunc error: ->q") != std::string::npos;
  EXPECT_TRUE(named);
}

TEST_F(TriggersTest, DynamicTriggersStayWhereTheirTargetWas) {
  auto* ship = Ship("target", "demo_fighter", "wp_3");
  Frame(16);
  ASSERT_NE(ship->GetBRU(), nullptr);
  const D3DVECTOR was = ship->GetBRU()->GetPosition();
  auto* dyn = new TGameDinamicTrigger("aim", FindGameObject("obj"));
  dyn->ParentShip()->setValue(ship);
  auto* none = new TGameDinamicTrigger("none", FindGameObject("obj"));
  Frame(16);
  EXPECT_EQ(none->GetBRU(), nullptr);
  ASSERT_NE(dyn->GetBRU(), nullptr);
  // A trigger that followed the ship would now read was.x + 500, far outside the 1e-3 tolerance.
  ship->GetBRU()->SetPosition({was.x + 500, was.y, was.z});
  ship->GetBRU()->SmartTransform(nullptr);
  Frame(16);
  const D3DVECTOR at = dyn->GetBRU()->GetPosition();
  EXPECT_NEAR(at.x, was.x, 1e-3);
  EXPECT_NEAR(at.y, was.y, 1e-3);
  EXPECT_NEAR(at.z, was.z, 1e-3);
}

TEST_F(TriggersTest, AsmHelpersLieAtTheAskedAngleAndDistance) {
  SeedMathRandom(7);
  const D3DVECTOR a{0, 0, 0}, b{100, 0, 0};
  TBaseRenderUnit* h = CreateAsmHelper(a, b, 0.5f, 40.0f);
  ASSERT_NE(h, nullptr);
  h->SmartTransform(&TEngine->GetWorldMatrix());
  const D3DVECTOR p = h->GetPosition();
  const D3DVECTOR v{p.x - b.x, p.y - b.y, p.z - b.z};
  const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  EXPECT_NEAR(len, 40.0f, 1e-2);
  // The line from a to b runs along +x, so v.x / len is the cosine of the asked angle: p.x should
  // be near 100 + 40 * 0.878 = 135.1.
  EXPECT_NEAR(std::acos(v.x / len), 0.5f, 1e-3);
}

}  // namespace
