// Mines and containers among ships placed by hand: the side a mine takes, its arming, whom
// it chases and when it gives up, the commands it sends (recorded by a Lua spy as their
// arguments came) and the attacker counts it leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EquipmentFixture.h"
#include "core/ObjectIds.h"
#include "game/ItemEffects.h"
#include "game/Mines.h"
#include "game/Triggers.h"

namespace {

// Each test lays mines, runs frames to create and arm them, then compares what the Lua spy noted.
// Reading a spy list through LuaList also empties it, so a comparison sees only what came since
// the last read.
class MinesTest : public EquipmentTest {
 protected:
  void SetUp() override {
    EquipmentTest::SetUp();
    Fractions({"player", "enemy", "other"});
  }
  // A mine laid by `spawner` at x on the x axis (radius 2), created at the next frame.
  TGameObjectMine* Lay(const std::string& name, TEngineObject* spawner, float x, float radius = 100,
                       float armAfter = 0) {
    auto* m = new TGameObjectMine(name, GameObjectsList);
    m->Spawner()->setValue(spawner);
    m->ActivateRadius()->setValue(radius);
    m->ActivateTime()->setValue(armAfter);
    // In seconds, far more than a test's frames add up to, so no mine runs out unless the test
    // lowers it.
    m->SetLifetime(1000);
    m->SetBRUHex(Unit({x, 0, 0}, 2));
    return m;
  }
  static bool Armed(TGameObjectMine* m) { return m->StandingHelper()->getValue() != nullptr; }
  // Reads the count from the ship itself, so the ship must still exist; the deleted-target case
  // skips this check for that reason.
  static int32_t Mines(TGameObject* ship) {
    return dynamic_cast<TGameObjectIntParam*>(ship->findChild("targetedMines"))->value();
  }
  // Creation and arming of what was laid ("activateTime" 0): the timer starts in the frame
  // after the mine's creation at the latest and arms it at its first tick.
  void Settle() {
    // Creation and arming use at most two of these frames, so the armed mine also ticks in here
    // and may already have sent its chase command.
    for (int i = 0; i < 3; ++i) Frame(0);
    // Read only to drop the announcements. The commands stay in their list, so a test still finds
    // the stop sent on arming.
    LuaList("marked");
  }
  // The post a mine keeps, given a unit as a scene would place it.
  TBaseRenderUnit* PlacePost(TGameObjectMine* m) {
    // The post exists only once the mine has armed, so call this after Settle.
    auto* post = dynamic_cast<TGameDinamicTrigger*>(m->StandingHelper()->getValue());
    EXPECT_NE(post, nullptr);
    if (!post) return nullptr;
    TBaseRenderUnit* unit = Unit(m->GetBRU()->GetPosition(), 0);
    post->SetBRUHex(unit);
    return unit;
  }
};

TEST_F(MinesTest, AMineTakesItsSideArmsAfterItsTimeAndStandsAtItsPost) {
  // A thousand units from the nearest mine (the fourth, at 4000), well outside its radius of 100.
  TGameObject* layer = Ship("layer", 5000);
  layer->Fraction()->stringUpdate("enemy");
  auto* rocket = new TGameObjectRocket("carrier", GameObjectsList);
  rocket->SetLifetime(1000);
  struct Case {
    const char* what;
    TEngineObject* spawner;
    const char* ownFraction;
    const char* expected;
    float armAfter;
  };
  // A spawning ship's side wins over the mine's own: enemy replaces other. With no spawner the
  // mine keeps its own side, or takes player if it has none. A spawner that is no ship gives no
  // side, and the player default does not apply either.
  const Case cases[] = {
      {"laid by a ship", layer, "other", "enemy", 0},
      {"laid by nothing, no side", nullptr, "", "player", 0.5f},
      {"laid by nothing, own side", nullptr, "other", "other", 0},
      {"laid by no ship", rocket, "", "", 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++n;
    TGameObjectMine* m = Lay("mine" + std::to_string(n), c.spawner, 1000.0f * n, 100, c.armAfter);
    m->Fraction()->stringUpdate(c.ownFraction);
    Frame(0);
    EXPECT_EQ(m->SOClass()->value(), 14);
    TBaseGameObject* side = m->Fraction()->getValue();
    EXPECT_EQ(side ? side->Name() : std::string(), c.expected);
    auto* timer = dynamic_cast<TGameTimeEffect*>(m->Effects()->findChild("reffect"));
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->FuncLink()->getValue(), m->OnReady());
    EXPECT_FLOAT_EQ(timer->TimeMax()->value(), c.armAfter);
    EXPECT_FALSE(m->OnTick()->IsActive());
    EXPECT_FALSE(m->OnCollision()->IsActive());
    EXPECT_EQ(LuaList("marked"), std::vector<std::string>{ObjIdText(m)}) << "announced by its handle";
    // Armed at the first tick of its timer that reaches its time: with no time, by the end
    // of the frame after the one that made it (125 ms steps add up exactly).
    int frames = 0;
    // The limit ends the loop if the mine fails to arm. With 0.5 s the count is exactly 4, as 4 x
    // 0.125 = 0.5.
    while (!Armed(m) && frames < 20) {
      Frame(125);
      ++frames;
    }
    if (c.armAfter == 0)
      EXPECT_LE(frames, 1);
    else
      EXPECT_EQ(frames, 4);
    auto* post = dynamic_cast<TGameDinamicTrigger*>(m->StandingHelper()->getValue());
    ASSERT_NE(post, nullptr);
    EXPECT_EQ(post->Name(), "sh");
    EXPECT_EQ(post->Parent(), m);
    EXPECT_EQ(post->ParentShip()->getValue(), m);
    EXPECT_EQ(LuaList("phcalls"), std::vector<std::string>{"obj." + m->Name() + "|stop||0"});
    EXPECT_TRUE(m->OnTick()->IsActive());
    EXPECT_TRUE(m->OnCollision()->IsActive());
    EXPECT_EQ(m->Effects()->findChild("reffect"), nullptr) << "the timer went";
  }
  ExpectNoBoxes();
}

TEST_F(MinesTest, AMineChasesTheFirstHostileVisibleShipInItsRadiusOnly) {
  struct Case {
    const char* what;
    float attitude;
    float gap;
    int invisible;
    bool chased;
  };
  // The mine (radius 2) at the origin, radius 100; each ship (radius 10) alone with it.
  const Case cases[] = {
      {"hostile at 49", 49, 50, 0, true},      {"neutral at exactly 50", 50, 50, 0, false},
      {"hostile at the radius", 0, 100, 0, true}, {"hostile a unit beyond", 0, 101, 0, false},
      {"hostile but invisible", 0, 50, 1, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Attitude("player", "enemy", c.attitude);
    // The gap runs between the hulls: the radii 2 + 10 make 12, so a gap of 100 puts the centre at
    // x = 112, still in reach, while 113 is not.
    TGameObject* ship = Ship("target" + std::to_string(n++), 12 + c.gap);
    ship->Fraction()->stringUpdate("enemy");
    ship->Invisible()->setValue(c.invisible);
    TGameObjectMine* m = Lay("mine", nullptr, 0);
    Settle();
    Frame(16);
    EXPECT_EQ(m->EnemyFound()->value(), c.chased ? 1 : 0);
    EXPECT_EQ(m->GetCurTarget(), c.chased ? ship : nullptr);
    EXPECT_EQ(Mines(ship), c.chased ? 1 : 0);
    // Arming sends the stop, taking a target sends one approach. The mine has ticked more than
    // once by now, so an approach repeated on every tick would fail here.
    std::vector<std::string> calls = {"obj.mine|stop||0"};
    if (c.chased) calls.push_back("obj.mine|approachToObj||" + ship->Name() + "|0|0|1");
    EXPECT_EQ(LuaList("phcalls"), calls);
    // The mine goes first, while the ship is still there to have its count read. The frame after
    // each Delete completes it, so the next mine, which reuses the name, meets only its own ship.
    m->Delete();
    Frame(0);
    EXPECT_EQ(Mines(ship), 0) << "a mine that goes leaves the count";
    ship->Delete();
    Frame(0);
  }
  ExpectNoBoxes();
}

TEST_F(MinesTest, AMineGivesUpATargetThatLeavesOrHidesAndGoesBackToItsPost) {
  enum End { kLeaves, kHides, kGone };
  const struct {
    const char* what;
    End end;
  } cases[] = {{"leaves the radius", kLeaves}, {"turns invisible", kHides}, {"is deleted", kGone}};
  Attitude("player", "enemy", 0);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TGameObject* ship = Ship("prey" + std::to_string(n++), 12 + 50);
    ship->Fraction()->stringUpdate("enemy");
    TGameObjectMine* m = Lay("mine", nullptr, 0);
    Settle();
    // Needed before the chase ends, because the return command names the post's unit by its
    // handle.
    TBaseRenderUnit* post = PlacePost(m);
    Frame(16);
    ASSERT_EQ(m->GetCurTarget(), ship);
    ASSERT_EQ(Mines(ship), 1);
    // Drops the stop and the approach, leaving only what giving up sends.
    LuaList("phcalls");
    switch (c.end) {
      case kLeaves:
        Move(ship->GetBRU(), {12 + 101, 0, 0});
        break;
      case kHides:
        ship->Invisible()->setValue(1);
        break;
      case kGone:
        // The frame that follows carries the deletion out; after it the pointer must not be used.
        ship->Delete();
        Frame(0);
        break;
    }
    Frame(16);
    const std::string path = "obj." + m->Name();
    EXPECT_EQ(LuaList("phcalls"),
              (std::vector<std::string>{path + "|stop||0", path + "|goToHelperHex||" + ObjIdText(post)}));
    EXPECT_EQ(m->EnemyFound()->value(), 0);
    EXPECT_EQ(m->GetCurTarget(), nullptr);
    EXPECT_FALSE(m->IsDeleted()) << "given up, not lost like a rocket";
    if (c.end != kGone) {
      EXPECT_EQ(Mines(ship), 0) << "the attacker count is back to 0";
      // Back in reach and seen again: chased again, counted once.
      Move(ship->GetBRU(), {12 + 50, 0, 0});
      ship->Invisible()->setValue(0);
      Frame(16);
      Frame(16);
      EXPECT_EQ(m->GetCurTarget(), ship);
      EXPECT_EQ(Mines(ship), 1);
      ship->Delete();
    }
    m->Delete();
    Frame(0);
  }
  ExpectNoBoxes();
}

// The ship's name would close a single-quoted Lua string, the mine's a double-quoted one. Pasted
// into a command's source they could set the global hacked; passed as arguments, they reach the
// spy unchanged.
TEST_F(MinesTest, NamesReachTheCommandsAsTheyAre) {
  Attitude("player", "enemy", 0);
  TGameObject* ship = Ship("x', 0) hacked = 1 --", 12 + 50);
  ship->Fraction()->stringUpdate("enemy");
  TGameObjectMine* m = Lay("m\" .. (function() hacked = 2 end)() .. \"", nullptr, 0);
  Settle();
  const std::string path = "obj." + m->Name();
  EXPECT_EQ(LuaList("phcalls"),
            (std::vector<std::string>{path + "|stop||0", path + "|approachToObj||" + ship->Name() + "|0|0|1"}));
  EXPECT_EQ(Lua("hacked"), "");
  m->Delete();
  Frame(0);
  ExpectNoBoxes();
}

TEST_F(MinesTest, AMineWithNoLifetimeExplodesWhenItArms) {
  TGameObjectMine* m = Lay("mine", nullptr, 0);
  m->SetLifetime(0);
  for (int i = 0; i < 3 && !Armed(m); ++i) Frame(16);
  ASSERT_TRUE(Armed(m));
  // Arming and the first tick may fall in one frame or in two, so another frame runs only if the
  // mine still stands.
  if (m->IsDestroyed()->value() == 0) Frame(16);
  EXPECT_EQ(m->IsDestroyed()->value(), 1);
  EXPECT_LE(m->Timeleft()->value(), 0.016f) << "at its first tick";
}

TEST_F(MinesTest, AContainerStopsAndEnablesItsEffectsOnItself) {
  auto* empty = new TGameObjectContainer("crate", GameObjectsList);
  auto* full = new TGameObjectContainer("box", GameObjectsList);
  // Hung on the box before its first frame, so the effect is already there when the container is
  // created and enables what it holds.
  auto* magnet = new TMagnitEffect("pull", full->Effects());
  Frame(0);
  EXPECT_EQ(empty->SOClass()->value(), 5);
  EXPECT_EQ(full->SOClass()->value(), 5);
  EXPECT_EQ(LuaList("phcalls"), (std::vector<std::string>{"obj.crate|stop||0", "obj.box|stop||0"}));
  EXPECT_TRUE(magnet->Enabled());
  EXPECT_EQ(magnet->DamagingObject()->getValue(), full);
  EXPECT_TRUE(LuaList("marked").empty()) << "containers are not announced";
  ExpectNoBoxes();
}

}  // namespace
