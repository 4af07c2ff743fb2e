#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/EngineMath.h"
#include "physics/BaseAIUnit.h"
#include "physics/FixedConfig.h"
#include "physics/NPCTestSupport.h"
#include "physics/NPCController.h"
#include "physics/NPCPhysicComponent.h"
#include "physics/PhVector.h"
#include "platform/win/text.h"
#include "scene/BaseRenderUnit.h"
#include "scene/SceneTestSupport.h"

namespace {

using phystest::DoneCounter;
using phystest::FixedConfig;
using phystest::FlightParams;
using phystest::SphereUnit;

struct Ship {
  TBaseRenderUnit* unit = nullptr;
  BaseAIUnitClass* bpu = nullptr;
  TNPCPhysicComponent* npc = nullptr;
};

class FormationTest : public scenetest::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    SeedMathRandom(4711);
  }
  void TearDown() override {
    // The engine lets its children go without discarding them: the ships end as the world
    // ends them, while the counters that followers losing their leader tell still live.
    for (TBaseRenderUnit* u : ships) u->Kill();
    TEngine->CleanAndRemoveZeroElementsFromChildsBRUList();
    EODestroyManager().Process();
    for (DoneCounter* c : counters) c->Free();
    SceneTest::TearDown();
  }
  // A unit of the engine's scene, ended with the test.
  template <class T = SphereUnit>
  T* MakeShip(const std::string& name) {
    T* unit = Make<T>(TEngine, name);
    unit->SetFlags(BRU_SHIP);
    unit->SetStrID(name);
    ships.push_back(unit);
    return unit;
  }
  // A ship of the engine's scene (the ship list finds it), placed at `at`.
  Ship Add(const D3DVECTOR& at, const TShipPhysicParams& p = FlightParams(PH_KIND_SMALL)) {
    auto* unit = MakeShip("ship" + std::to_string(++made));
    auto* config = new FixedConfig(p);
    Ship s;
    s.unit = unit;
    s.bpu = BaseAIUnitClass::Init(unit, config);
    config->Free();
    s.bpu->GetNPCControllerInterface(s.npc);
    s.npc->SetPosition({at.x, at.y, at.z}, nullptr);
    return s;
  }
  DoneCounter* Counter() {
    counters.push_back(new DoneCounter);
    return counters.back();
  }
  // Ends a ship as the world does: killed, discarded with its physics unit, freed.
  void Destroy(Ship& s) {
    std::erase(ships, s.unit);
    s.unit->Kill();
    TEngine->CleanAndRemoveZeroElementsFromChildsBRUList();
    EODestroyManager().Process();
    s = Ship{};
  }
  static void Step(const Ship& s, float ms = 30) {
    s.bpu->Tick(ms);
    s.bpu->UpdateBRUMatrix();
  }
  static D3DVECTOR Pos(const Ship& s) {
    D3DVECTOR p;
    s.bpu->GetPosition(p);
    return p;
  }
  static D3DVECTOR Slot(const Ship& leader, const Ship& follower) {
    D3DVECTOR p;
    leader.bpu->GetFormationPoint(follower.bpu, p);
    return p;
  }
  static float Dist(const D3DVECTOR& a, const D3DVECTOR& b) {
    D3DVECTOR d{a.x - b.x, a.y - b.y, a.z - b.z};
    return VectorLength(d);
  }
  static bool Linked(TNPCPhysicComponent* a, TNPCPhysicComponent* b) {
    return a->IsSubscriber(b) && b->IsSubscriber(a);
  }
  static bool Unlinked(TNPCPhysicComponent* a, TNPCPhysicComponent* b) {
    return !a->IsSubscriber(b) && !b->IsSubscriber(a);
  }
  // Whether `unit` still lists a subscriber, compared by address (it may be freed).
  static bool Holds(TEngineObject* unit, IEngineObject* subscriber) {
    const auto& subs = unit->Subscribers();
    return std::find(subs.begin(), subs.end(), subscriber) != subs.end();
  }
  static TShipPhysicParams ParamsOf(const Ship& s) {
    TShipPhysicParams p;
    s.bpu->GetPhysicParams(p);
    return p;
  }
  void ExpectFatal(const std::string& text) {
    ASSERT_EQ(sink.boxes.size(), 1u);
    EXPECT_EQ(sink.boxes[0].text, text);
    EXPECT_EQ(sink.events.back(), "shutdown");
    sink.boxes.clear();
    sink.events.clear();
  }

  std::vector<DoneCounter*> counters;
  std::vector<TBaseRenderUnit*> ships;
  int made = 0;
};

void ExpectPoint(const D3DVECTOR& got, const D3DVECTOR& want) {
  EXPECT_NEAR(got.x, want.x, 1e-3f);
  EXPECT_NEAR(got.y, want.y, 1e-3f);
  EXPECT_NEAR(got.z, want.z, 1e-3f);
}

// Leader at (1000, 500, 0) looking along +x; both main spheres 20, CollDist 1.5.
TEST_F(FormationTest, FollowersTakeSlotsInJoiningOrderAndMoveUpWhenOneLeaves) {
  Ship leader = Add({1000, 500, 0});
  D3DVECTOR d, s, u;
  leader.bpu->GetAxes(&d, &s, &u);
  ASSERT_EQ(d.x, 1.0f);
  ASSERT_EQ(s.y, 1.0f);
  std::vector<Ship> followers;
  for (int i = 0; i < 5; ++i) {
    followers.push_back(Add({0, float(100 * i), 0}));
    followers.back().npc->DoFollowToObject(leader.unit, false, nullptr, 2, 300);
  }
  EXPECT_TRUE(sink.boxes.empty());
  // One without a slot flies straight behind, clear of both collision spheres (30 + 30).
  Ship loose = Add({0, -300, 0});
  loose.npc->DoFollowToObject(leader.unit, false, nullptr, 0, 300);

  // Slot k of -1, 1, -2, 2, -3: 125 + (1 - |k|) 50 ahead, sign(k) 40 + 100 k aside.
  const D3DVECTOR slots[] = {{1125, 360, 0}, {1125, 640, 0}, {1075, 260, 0}, {1075, 740, 0}, {1025, 160, 0}};
  ASSERT_EQ(leader.npc->Formation().size(), 5u);
  ASSERT_EQ(leader.npc->Followers().size(), 6u);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(leader.npc->Formation()[i], followers[i].npc);
    ExpectPoint(Slot(leader, followers[i]), slots[i]);
    EXPECT_TRUE(Linked(leader.npc, followers[i].npc));
    EXPECT_EQ(followers[i].npc->FollowedLeader(), leader.npc);
    EXPECT_EQ(followers[i].npc->FollowDistance(), 300.0f) << "kept with the command";
    EXPECT_TRUE(leader.bpu->IsFollower(followers[i].bpu));
  }
  ExpectPoint(Slot(leader, loose), {940, 500, 0});
  EXPECT_TRUE(leader.npc->IsFollower(loose.npc));

  // The first leaves for a point of its own: its link goes, the others move up a slot.
  followers[0].npc->MoveToPoint({5000, 0, 0}, nullptr, nullptr);
  EXPECT_FALSE(leader.npc->IsFollower(followers[0].npc));
  EXPECT_TRUE(Unlinked(leader.npc, followers[0].npc));
  EXPECT_EQ(followers[0].npc->FollowedLeader(), nullptr);
  ASSERT_EQ(leader.npc->Formation().size(), 4u);
  for (int i = 1; i < 5; ++i) {
    SCOPED_TRACE(i);
    ExpectPoint(Slot(leader, followers[i]), slots[i - 1]);
  }
  // Rejoining is a fresh join at the end, not a double one.
  followers[0].npc->DoFollowToObject(leader.unit, true, nullptr, 2, 150);
  EXPECT_TRUE(sink.boxes.empty());
  ExpectPoint(Slot(leader, followers[0]), slots[4]);
  EXPECT_TRUE(followers[0].npc->HasState(PH_STATE_FOLLOWUSERUNDOWN));
}

TEST_F(FormationTest, BadFollowTargets) {
  Ship follower = Add({0, 0, 0});
  Ship leader = Add({500, 0, 0});
  follower.npc->DoFollowToObject(nullptr, false, nullptr, 2, 150);
  ExpectFatal("TNPCPhysicComponent.DoFollowToObject: bru = nil");

  auto* bare = MakeShip("bare");
  follower.npc->DoFollowToObject(bare, false, nullptr, 2, 150);
  ExpectFatal("TNPCPhysicComponent.DoFollowToObject: bpu=nil: ");

  // A unit that is no ship of the scene (any more) is silently not followed.
  auto* stray = Make<SphereUnit>(nullptr, "stray");
  follower.npc->MoveToPoint({100, 0, 0}, nullptr, nullptr);
  follower.npc->DoFollowToObject(stray, false, nullptr, 2, 150);
  EXPECT_TRUE(sink.boxes.empty());
  EXPECT_EQ(follower.npc->States(), 0u) << "the previous command is reset all the same";

  follower.npc->DoFollowToObject(follower.unit, false, nullptr, 2, 150);
  ExpectFatal("TNPCPhysicComponent.DoFollowToObject: a unit cannot follow itself: " + follower.unit->GetStrID());
  EXPECT_EQ(follower.npc->States(), 0u);

  // A second join without leaving first is fatal and changes no list.
  follower.npc->DoFollowToObject(leader.unit, false, nullptr, 2, 150);
  int type = 2;
  leader.npc->Message(follower.npc, 4, reinterpret_cast<intptr_t>(&type));
  ExpectFatal(W1251("TNPCPhysicComponent.AddFollower - уже существует"));
  EXPECT_EQ(leader.npc->Followers().size(), 1u);
  EXPECT_EQ(leader.npc->Formation().size(), 1u);
}

TEST_F(FormationTest, SpeedMatchingThresholds) {
  struct Case {
    const char* name;
    float leaderMax;     // leader MaxVelocity
    float leaderSpeed;   // leader's current speed
    float leaderBurner;  // > 0: the leader's afterburner at this speed
    float ownBurner;     // > 0: own afterburner at this speed before the step
    float x;             // own position (leader at the origin, slot at -60)
    bool engaged;        // own afterburner after one step
    bool rampsDown;
    float limit;         // own speed limit after one step (when not ramping down)
    float settles;       // own speed limit once the ramp-down has run; < 0: not checked
  };
  const Case cases[] = {
      {"leader in afterburner: twice its limit", 100, 100, 300, 0, -400, true, false, 600, -1},
      {"leader in afterburner: at most 14000", 100, 100, 9000, 0, -400, true, false, 14000, -1},
      {"far off: twice the larger MaxVelocity", 150, 100, 0, 0, -3000, true, false, 300, -1},
      {"leader slower than 0.9 own MaxVelocity: off", 100, 89, 0, 200, -400, true, true, 0, 100},
      {"leader fast: 1.1 its MaxVelocity", 120, 90, 0, 0, -400, true, false, 132, -1},
      {"leader fast, own afterburner faster: down to 1.1", 120, 90, 0, 300, -400, true, true, 0, 132},
      {"leader fast, own afterburner slower: kept", 120, 90, 0, 115, -400, true, false, 115, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ship leader = Add({0, 0, 0}, FlightParams(PH_KIND_BARGA, c.leaderMax));
    Ship follower = Add({c.x, 0, 0});
    leader.bpu->SetVelocity({c.leaderSpeed, 0, 0});
    if (c.leaderBurner > 0) leader.npc->OnForsage(c.leaderBurner);
    follower.npc->DoFollowToObject(leader.unit, true, nullptr, 0, 150);
    follower.bpu->SetVelocity({100, 0, 0});
    if (c.ownBurner > 0) follower.npc->OnForsage(c.ownBurner);
    Step(follower);
    EXPECT_EQ(follower.npc->IsForsage(), c.engaged);
    EXPECT_EQ((follower.npc->ForsageFlags() & PH_FORSAGE_RAMPDOWN) != 0, c.rampsDown);
    if (!c.rampsDown) {
      EXPECT_FLOAT_EQ(ParamsOf(follower).Velocity, c.limit);
    }
    if (c.settles >= 0) {
      for (int i = 0; i < 300; ++i) Step(follower);
      EXPECT_FALSE(follower.npc->ForsageFlags() & PH_FORSAGE_RAMPDOWN);
      EXPECT_FLOAT_EQ(ParamsOf(follower).Velocity, c.settles);
    }
    EXPECT_TRUE(sink.boxes.empty());
  }
}

TEST_F(FormationTest, AFollowerClosesUpOnAMovingLeader) {
  Ship leader = Add({0, 0, 0}, FlightParams(PH_KIND_BARGA, 60));
  leader.npc->MoveToPoint({100000, 0, 0}, nullptr, nullptr);
  Ship follower = Add({-1200, 600, 0});
  follower.npc->DoFollowToObject(leader.unit, true, nullptr, 2, 150);
  const float start = Dist(Pos(follower), Slot(leader, follower));
  ASSERT_GT(start, 1000.0f);
  float closest = start;
  for (int i = 0; i < 2000; ++i) {
    Step(leader);
    Step(follower);
    const D3DVECTOR p = Pos(follower);
    ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    closest = std::min(closest, Dist(p, Slot(leader, follower)));
  }
  // The slot is held loosely: thrust stops within 150 + 50 of it, and the follower then
  // keeps the leader's pace.
  EXPECT_LT(closest, 210.0f);
  EXPECT_LT(Dist(Pos(follower), Slot(leader, follower)), 250.0f);
  EXPECT_NEAR(follower.bpu->GetSpeed(), 60.0f, 6.0f);
  EXPECT_GT(Pos(follower).x, 1000.0f) << "it went along with the leader";
  EXPECT_TRUE(follower.npc->HasState(PH_STATE_DOFOLLOWTOOBJECT));
}

// A leader flying its own command: neither a follower freed while following nor one freed
// after it left ends that command.
TEST_F(FormationTest, ALeaderKeepsItsCommandWhenAFollowerIsFreed) {
  for (bool leftFirst : {false, true}) {
    SCOPED_TRACE(leftFirst ? "former follower" : "current follower");
    Ship leader = Add({0, 0, 0});
    DoneCounter* leaderDone = Counter();
    leader.npc->MoveToPoint({50000, 0, 0}, nullptr, leaderDone);
    Ship follower = Add({-300, 0, 0});
    Ship other = Add({-300, 200, 0});
    follower.npc->DoFollowToObject(leader.unit, false, nullptr, 2, 150);
    other.npc->DoFollowToObject(leader.unit, false, nullptr, 2, 150);
    if (leftFirst) follower.npc->DoStop();
    IEngineObject* gone = follower.npc;
    Destroy(follower);
    EXPECT_EQ(leaderDone->done, 0);
    EXPECT_TRUE(leader.npc->HasState(PH_STATE_DOMOVETOPOINT));
    EXPECT_FALSE(Holds(leader.npc, gone));
    ASSERT_EQ(leader.npc->Followers().size(), 1u);
    EXPECT_EQ(leader.npc->Followers()[0], other.npc);
    ASSERT_EQ(leader.npc->Formation().size(), 1u);
    for (int i = 0; i < 10; ++i) {
      Step(leader);
      Step(other);
    }
    EXPECT_EQ(leaderDone->done, 0);
    EXPECT_TRUE(leader.npc->HasState(PH_STATE_DOMOVETOPOINT));
    EXPECT_TRUE(sink.boxes.empty());
  }
}

TEST_F(FormationTest, AFollowerWhoseLeaderIsFreedStopsOnce) {
  Ship leader = Add({0, 0, 0});
  Ship follower = Add({-300, 0, 0});
  Ship second = Add({-300, 300, 0});
  DoneCounter* done = Counter();
  follower.npc->DoFollowToObject(leader.unit, true, done, 2, 150);
  second.npc->DoFollowToObject(leader.unit, false, nullptr, 2, 150);
  // Followers of one leader are not linked to each other.
  EXPECT_TRUE(Unlinked(follower.npc, second.npc));
  for (int i = 0; i < 5; ++i) Step(follower);
  IEngineObject* gone = leader.npc;
  Destroy(leader);
  EXPECT_EQ(done->done, 1);
  EXPECT_EQ(follower.npc->States(), 0u);
  EXPECT_EQ(follower.npc->FollowedLeader(), nullptr);
  EXPECT_FALSE(Holds(follower.npc, gone));
  for (int i = 0; i < 20; ++i) {
    Step(follower);
    Step(second);
  }
  EXPECT_EQ(done->done, 1) << "fired once";
  EXPECT_EQ(second.npc->States(), 0u);
  EXPECT_TRUE(sink.boxes.empty());
  // A new command no longer reaches the freed leader.
  follower.npc->MoveToPoint({1000, 0, 0}, nullptr, nullptr);
  EXPECT_TRUE(sink.boxes.empty());
}

// Two units following each other share one link; it goes when the second of them leaves.
TEST_F(FormationTest, MutualFollowersKeepTheirLinkUntilBothLeave) {
  Ship a = Add({0, 0, 0});
  Ship b = Add({500, 0, 0});
  a.npc->DoFollowToObject(b.unit, false, nullptr, 2, 150);
  b.npc->DoFollowToObject(a.unit, false, nullptr, 2, 150);
  EXPECT_TRUE(Linked(a.npc, b.npc));
  EXPECT_TRUE(a.npc->IsFollower(b.npc));
  EXPECT_TRUE(b.npc->IsFollower(a.npc));
  const auto& subs = a.npc->Subscribers();
  EXPECT_EQ(std::count(subs.begin(), subs.end(), static_cast<IEngineObject*>(b.npc)), 1) << "linked once";
  a.npc->DoStop();
  EXPECT_FALSE(b.npc->IsFollower(a.npc));
  EXPECT_TRUE(Linked(a.npc, b.npc)) << "b still follows a";
  b.npc->DoStop();
  EXPECT_TRUE(Unlinked(a.npc, b.npc));
  EXPECT_TRUE(a.npc->Followers().empty());
  EXPECT_TRUE(sink.boxes.empty());
}

}  // namespace
