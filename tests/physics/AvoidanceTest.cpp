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
#include "physics/PFObjectsManager.h"
#include "physics/PhConfig.h"
#include "physics/PhVector.h"
#include "scene/BaseRenderUnit.h"
#include "scene/SceneTestSupport.h"

namespace {

using phystest::FixedConfig;
using phystest::FlightParams;

// A ship-like unit whose main sphere has a fixed radius and sits where the physics put
// the unit last (the game reads it where the unit was last drawn, a frame behind).
class ObstacleUnit : public TBaseRenderUnit {
 public:
  BoundingSphereStruct* GetMainSphere() override {
    if (noSphere) return nullptr;
    const D3DMATRIX& m = GetLocalMatrix();
    sphere.WorldCentre = {m._41, m._42, m._43};
    return &sphere;
  }
  void SetSphereRadius(float r) { sphere.Radius = sphere.WorldRadius = r; }
  BoundingSphereStruct sphere;
  bool noSphere = false;

 protected:
  friend class TBaseRenderUnit;
  ObstacleUnit() = default;
};

struct ShipSpec {
  int32_t kind = PH_KIND_SMALL;
  D3DVECTOR at{0, 0, 0};
  float radius = 20;
  bool useInFindWay = false;
  float collDist = 1.5f;
};

class AvoidanceTest : public scenetest::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    SeedMathRandom(4242);
  }
  void TearDown() override {
    while (!units.empty()) FreeUnit(units.back());
    SceneTest::TearDown();
  }
  static TShipPhysicParams Params(const ShipSpec& s) {
    TShipPhysicParams p = FlightParams(s.kind);
    p.CollDist = s.collDist;
    p.UseInFindWay = s.useInFindWay ? 1 : 0;
    return p;
  }
  // A ship of the engine, bound to a physics unit and placed.
  BaseAIUnitClass* Ship(const ShipSpec& s) {
    auto* unit = Make<ObstacleUnit>(TEngine, "unit" + std::to_string(made++));
    unit->SetFlags(BRU_SHIP);
    unit->SetSphereRadius(s.radius);
    units.push_back(unit);
    auto* config = new FixedConfig(Params(s));
    BaseAIUnitClass* bpu = BaseAIUnitClass::Init(unit, config);
    config->Free();
    Place(bpu, s.at);
    return bpu;
  }
  static void Place(BaseAIUnitClass* bpu, const D3DVECTOR& at) {
    D3DMATRIX m;
    D3DXMatrixIdentity(&m);
    m._41 = at.x;
    m._42 = at.y;
    m._43 = at.z;
    bpu->SetMatrix(m);
    bpu->UpdateBRUMatrix();
    // Stations are drawn where they stand: their extra spheres follow the drawn matrix.
    TBaseRenderUnit* unit = bpu->GetOwnerBRU();
    unit->SmartTransform(nullptr);
    unit->Render();
    RenderFrameCounter().NextFrame();
  }
  // As the world ends a ship: killed, discarded by the engine's clean-up, freed with the
  // destroy queue.
  void FreeUnit(TBaseRenderUnit* unit) {
    std::erase(units, unit);
    unit->Kill();
    TEngine->CleanAndRemoveZeroElementsFromChildsBRUList();
    TEngine->PackChildLists();
    EODestroyManager().Process();
  }
  static TNPCPhysicComponent* NPC(BaseAIUnitClass* bpu) {
    TNPCPhysicComponent* npc = nullptr;
    bpu->GetNPCControllerInterface(npc);
    return npc;
  }
  static TPFObjectsManager* Obstacles(BaseAIUnitClass* bpu) { return NPC(bpu)->Obstacles(); }
  static void Step(BaseAIUnitClass* bpu, float ms = 30) {
    bpu->Tick(ms);
    bpu->UpdateBRUMatrix();
  }
  static D3DVECTOR Pos(BaseAIUnitClass* bpu) {
    D3DVECTOR p;
    bpu->GetPosition(p);
    return p;
  }
  static float Dist(const D3DVECTOR& a, const D3DVECTOR& b) { return VectorLength({a.x - b.x, a.y - b.y, a.z - b.z}); }
  static bool Lists(TPFObjectsManager* m, const TBaseRenderUnit* unit, bool dynamic) {
    const int n = dynamic ? m->DynamicCount() : m->StaticCount();
    for (int i = 0; i < n; ++i)
      if ((dynamic ? m->GetDynamic(i) : m->GetStatic(i)) == unit) return true;
    return false;
  }
  static bool Lists(TPFObjectsManager* m, BaseAIUnitClass* other, bool dynamic) {
    return Lists(m, other->GetOwnerBRU(), dynamic);
  }
  // The forces of one step of a ship flying at 100 along +x with a state that adds no
  // force of its own: what is left are the avoidance forces.
  static D3DVECTOR AvoidanceOfOneStep(BaseAIUnitClass* ship) {
    TNPCPhysicComponent* npc = NPC(ship);
    ship->SetVelocity({100, 0, 0});
    npc->SetState(PH_STATE_HORIZONTALALIGN);
    Step(ship);
    return npc->Resultant();
  }
  // This step's records of a ship that has ticked once (its main sphere is known then).
  static std::vector<TPFObstacleRecord> RecordsOf(BaseAIUnitClass* ship) {
    TPFObjectsManager* m = Obstacles(ship);
    m->CollectObstacles(NPC(ship));
    return m->Records();
  }
  static bool HasRecordOf(const std::vector<TPFObstacleRecord>& records, BaseAIUnitClass* unit) {
    return std::any_of(records.begin(), records.end(), [unit](const TPFObstacleRecord& r) { return r.unit == unit; });
  }

  std::vector<TBaseRenderUnit*> units;
  int made = 0;
};

// Own radius 20, speed 100, AccelerateTime 2: strength 300. A station of radius 100 beside
// the course: contact at 20 + 100 + 50 = 170, influence at 20 + 200 + 100 = 320.
TEST_F(AvoidanceTest, AStationPushesFullyInsideContactFadingToNothingAtItsInfluence) {
  struct Case {
    const char* name;
    int32_t kind;
    bool marked;
    float distance;
    float force;
  };
  const Case cases[] = {
      {"big, overlapping", PH_KIND_BIG, true, 90, 300},
      {"big, inside contact", PH_KIND_BIG, true, 150, 300},
      {"big, half way", PH_KIND_BIG, true, 245, 150},
      {"big, beyond influence", PH_KIND_BIG, true, 330, 0},
      {"field, inside contact", PH_KIND_FIELD, true, 160, 300},
      {"field, half way", PH_KIND_FIELD, true, 245, 150},
      {"field_nsc, a fifth in", PH_KIND_FIELD_NSC, true, 290, 60},
      {"not marked for path finding", PH_KIND_BIG, false, 150, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BaseAIUnitClass* station = Ship({c.kind, {0, c.distance, 0}, 100, c.marked});
    BaseAIUnitClass* ship = Ship({PH_KIND_SMALL, {0, 0, 0}, 20});
    const D3DVECTOR f = AvoidanceOfOneStep(ship);
    EXPECT_NEAR(f.y, -c.force, 0.05f) << "away from the station";
    EXPECT_NEAR(f.x, 0, 1e-3f) << "across the course";
    EXPECT_NEAR(f.z, 0, 1e-3f);
    FreeUnit(ship->GetOwnerBRU());
    FreeUnit(station->GetOwnerBRU());
  }
}

// The modelled spheres of a station count with their collision radius (radius x CollDist).
// Own radius 20 and a sphere of radius 50: contact at 120, inclusion up to 270.
TEST_F(AvoidanceTest, ExtraSpheresOfAStationCountWithTheirCollisionRadiusAndNeverPull) {
  struct Case {
    const char* name;
    float collDist;
    float distance;
    float force;
  };
  const Case cases[] = {
      {"influence 320, inside contact", 2.0f, 110, 300},
      {"influence 320, half way", 2.0f, 220, 150},
      {"influence 320, not included", 2.0f, 280, 0},
      {"influence 245, half way", 0.5f, 182.5f, 150},
      // Included (within 270) but beyond the influence: a fade would turn into a pull.
      {"influence 245, beyond it", 0.5f, 260, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BaseAIUnitClass* station = Ship({PH_KIND_BIG, {0, c.distance, 0}, 300, true, c.collDist});
    auto* unit = static_cast<ObstacleUnit*>(station->GetOwnerBRU());
    unit->SetFlags2(BRU2_SPHERES);
    unit->AddExtraSphere({{0, 0, 0}, 50});
    Place(station, {0, c.distance, 0});
    BaseAIUnitClass* ship = Ship({PH_KIND_SMALL, {0, 0, 0}, 20});
    const D3DVECTOR f = AvoidanceOfOneStep(ship);
    EXPECT_NEAR(f.y, -c.force, 0.05f);
    EXPECT_LE(f.y, 0.0f) << "never toward the station";
    FreeUnit(ship->GetOwnerBRU());
    FreeUnit(station->GetOwnerBRU());
  }
}

// Straight at a station, the offset has no sideways part at all.
TEST_F(AvoidanceTest, AHeadOnApproachTurnsSidewaysAndMissesTheStation) {
  BaseAIUnitClass* station = Ship({PH_KIND_BIG, {700, 0, 0}, 100, true});
  BaseAIUnitClass* ship = Ship({PH_KIND_SMALL, {0, 0, 0}, 20});
  NPC(ship)->MoveToPoint({3000, 0, 0}, nullptr, nullptr);
  ship->SetVelocity({100, 0, 0});
  float closest = 1e9f, offAxis = 0;
  for (int i = 0; i < 1500 && Pos(ship).x < 1400; ++i) {
    Step(ship);
    closest = std::min(closest, Dist(Pos(ship), Pos(station)));
    offAxis = std::max(offAxis, std::hypot(Pos(ship).y, Pos(ship).z));
  }
  EXPECT_GT(closest, 100.0f + 20.0f) << "the spheres never touch";
  EXPECT_GT(offAxis, 100.0f) << "it went round";
  EXPECT_GT(Pos(ship).x, 1000.0f) << "and on past it";
}

// The gather point starts at the origin; the first position update gathers around it.
TEST_F(AvoidanceTest, AStationNearTheOriginIsGatheredAtOnceAndAvoided) {
  BaseAIUnitClass* station = Ship({PH_KIND_BIG, {150, 30, 0}, 100, true});
  BaseAIUnitClass* ship = Ship({PH_KIND_SMALL, {-150, 0, 0}, 20});
  NPC(ship)->MoveToPoint({2000, 0, 0}, nullptr, nullptr);
  ship->SetVelocity({100, 0, 0});
  Step(ship);
  EXPECT_EQ(Obstacles(ship)->StaticCount(), 1);
  float closest = 1e9f;
  for (int i = 0; i < 300; ++i) {
    Step(ship);
    closest = std::min(closest, Dist(Pos(ship), Pos(station)));
  }
  EXPECT_GT(closest, 100.0f + 20.0f);
}

// Between two gatherings a ship covers the search radius; a station ahead that was just
// out of reach at the last one must still be listed before the ship is upon it.
TEST_F(AvoidanceTest, AStationJustOutOfReachAtAGatheringIsListedBeforeTheShipIsUponIt) {
  for (float x : {470.0f, 500.0f, 522.0f, 560.0f, 600.0f}) {
    SCOPED_TRACE(x);
    BaseAIUnitClass* station = Ship({PH_KIND_BIG, {x, 0, 0}, 100, true});
    BaseAIUnitClass* ship = Ship({PH_KIND_SMALL, {0, 0, 0}, 20});
    NPC(ship)->MoveToPoint({3000, 0, 0}, nullptr, nullptr);
    ship->SetVelocity({100, 0, 0});
    float closest = 1e9f;
    for (int i = 0; i < 1500 && Pos(ship).x < x + 600; ++i) {
      Step(ship);
      const float d = Dist(Pos(ship), Pos(station));
      if (d < 100 + 20 + 200) {
        EXPECT_EQ(Obstacles(ship)->StaticCount(), 1) << "within influence, listed";
      }
      closest = std::min(closest, d);
    }
    EXPECT_GT(closest, 100.0f + 20.0f);
    FreeUnit(ship->GetOwnerBRU());
    FreeUnit(station->GetOwnerBRU());
  }
}

// Another ship in reach: speed x (1 - cos(velocity, offset)) / 2 x 1.5, across the course.
TEST_F(AvoidanceTest, AnotherShipPushesMostWhenStraightAheadAndNotAtAllWhenBehind) {
  struct Case {
    const char* name;
    D3DVECTOR at;
    float force;
  };
  const Case cases[] = {
      {"straight ahead", {100, 0, 0}, 150},
      {"beside", {0, 100, 0}, 75},
      {"ahead at 45 degrees", {70.710678f, 70.710678f, 0}, 75 * (1 + 0.70710678f)},
      {"straight behind", {-100, 0, 0}, 0},
      {"out of reach (20 + 150 + 20)", {0, 195, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BaseAIUnitClass* other = Ship({PH_KIND_SMALL, c.at, 20, true});
    BaseAIUnitClass* ship = Ship({PH_KIND_SMALL, {0, 0, 0}, 20});
    ASSERT_TRUE(Lists(Obstacles(ship), other, true));
    const D3DVECTOR f = AvoidanceOfOneStep(ship);
    EXPECT_NEAR(VectorLength(f), c.force, 0.05f);
    EXPECT_NEAR(f.x, 0, 1e-3f) << "across the course";
    if (c.force > 0 && c.at.y > 0) {
      EXPECT_LT(f.y, 0.0f) << "away from the other ship";
    }
    FreeUnit(ship->GetOwnerBRU());
    FreeUnit(other->GetOwnerBRU());
  }
}

TEST_F(AvoidanceTest, ShipsRegisterWithEachOtherAtConstructionByUseInFindWay) {
  struct Case {
    const char* name;
    ShipSpec first, second;
    bool firstListsSecond, secondListsFirst;
  };
  const Case cases[] = {
      {"neither marked", {PH_KIND_SMALL}, {PH_KIND_SMALL}, false, false},
      {"first marked", {PH_KIND_SMALL, {}, 20, true}, {PH_KIND_SMALL}, false, true},
      {"second marked", {PH_KIND_SMALL}, {PH_KIND_SMALL, {}, 20, true}, true, false},
      {"both marked", {PH_KIND_PLAYER, {}, 20, true}, {PH_KIND_SMALL, {}, 20, true}, true, true},
      // Small and player ships avoid small, barga and player; a barga only bargas; a
      // container small, barga, player and container.
      {"small and container", {PH_KIND_SMALL, {}, 20, true}, {PH_KIND_CONTAINER, {}, 20, true}, false, true},
      {"barga and small", {PH_KIND_BARGA, {}, 20, true}, {PH_KIND_SMALL, {}, 20, true}, false, true},
      {"two bargas", {PH_KIND_BARGA, {}, 20, true}, {PH_KIND_BARGA, {}, 20, true}, true, true},
      {"a station is no dynamic obstacle", {PH_KIND_SMALL, {}, 20, true}, {PH_KIND_BIG, {}, 20, true}, false, false},
      {"a missile keeps no lists", {PH_KIND_SMALL, {}, 20, true}, {PH_KIND_MISSILE, {}, 20, true}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BaseAIUnitClass* a = Ship(c.first);
    BaseAIUnitClass* b = Ship(c.second);
    EXPECT_EQ(Lists(Obstacles(a), b, true), c.firstListsSecond);
    EXPECT_EQ(Lists(Obstacles(b), a, true), c.secondListsFirst);
    EXPECT_EQ(NPC(a)->ObstacleKindMask(), c.first.kind == PH_KIND_BARGA ? 4u : 22u);
    FreeUnit(b->GetOwnerBRU());
    FreeUnit(a->GetOwnerBRU());
  }
  // Registering again by hand changes nothing: each unit is listed once.
  BaseAIUnitClass* a = Ship({PH_KIND_SMALL});
  BaseAIUnitClass* b = Ship({PH_KIND_SMALL, {}, 20, true});
  NPC(a)->AddDynamicObstacle(b->GetOwnerBRU());
  EXPECT_EQ(Obstacles(a)->DynamicCount(), 1);
  EXPECT_EQ(NPC(Ship({PH_KIND_CONTAINER}))->ObstacleKindMask(), 86u);
}

TEST_F(AvoidanceTest, AFreedUnitLeavesEveryListThatHeldIt) {
  BaseAIUnitClass* station = Ship({PH_KIND_BIG, {300, 100, 0}, 100, true});
  BaseAIUnitClass* a = Ship({PH_KIND_SMALL, {0, 0, 0}, 20, true});
  BaseAIUnitClass* b = Ship({PH_KIND_SMALL, {0, 200, 0}, 20, true});
  BaseAIUnitClass* c = Ship({PH_KIND_SMALL, {0, -200, 0}, 20, true});
  for (BaseAIUnitClass* s : {a, b, c}) {
    NPC(s)->MoveToPoint({5000, 0, 0}, nullptr, nullptr);
    Step(s);
  }
  ASSERT_TRUE(Lists(Obstacles(a), b, true) && Lists(Obstacles(c), b, true));
  ASSERT_TRUE(Lists(Obstacles(a), station, false) && Lists(Obstacles(b), station, false));
  TBaseRenderUnit* aUnit = a->GetOwnerBRU();
  const auto links = [](TBaseRenderUnit* u) {
    return std::count_if(u->Subscribers().begin(), u->Subscribers().end(), [](IEngineObject* s) { return s; });
  };
  const auto before = links(aUnit);

  TBaseRenderUnit* bUnit = b->GetOwnerBRU();
  FreeUnit(bUnit);
  EXPECT_FALSE(Lists(Obstacles(a), bUnit, true));
  EXPECT_FALSE(Lists(Obstacles(c), bUnit, true));
  EXPECT_EQ(Obstacles(a)->DynamicCount(), 1);
  EXPECT_LT(links(aUnit), before) << "the freed ship's own lists let go of the others";

  FreeUnit(station->GetOwnerBRU());
  EXPECT_EQ(Obstacles(a)->StaticCount(), 0);
  EXPECT_EQ(Obstacles(c)->StaticCount(), 0);
  BoundingSphereStruct* sphere = nullptr;
  EXPECT_FALSE(Obstacles(a)->GetStaticSphere(0, sphere));
  EXPECT_EQ(Obstacles(a)->GetStatic(0), nullptr);
  // The survivors fly on over lists that no longer name the freed units.
  for (int i = 0; i < 50; ++i) {
    Step(a);
    Step(c);
  }
  EXPECT_TRUE(sink.boxes.empty());
}

// A ship that gathers again and again beside a station (a patrol, a fleet flying past it)
// keeps one link with it: neither subscriber list grows with the gatherings. One that
// gathers out of its reach lets go of it.
TEST_F(AvoidanceTest, GatheringAgainKeepsOneLinkToAStationStillInReach) {
  BaseAIUnitClass* station = Ship({PH_KIND_BIG, {0, 0, 0}, 100, true});
  BaseAIUnitClass* ship = Ship({PH_KIND_SMALL, {0, 0, 0}, 20});
  TPFObjectsManager* m = Obstacles(ship);
  TBaseRenderUnit* stationUnit = station->GetOwnerBRU();
  const float hop = m->SearchRadius() * 0.6f;
  ASSERT_GT(hop, 0.0f);
  m->UpdatePosition({hop, 0, 0});
  ASSERT_TRUE(Lists(m, station, false));
  const size_t stationSlots = stationUnit->Subscribers().size(), ownSlots = m->Subscribers().size();
  for (int i = 0; i < 20; ++i) {
    // Each hop is farther than the search radius: a gathering every time.
    const D3DVECTOR at{i % 2 ? hop : -hop, 0, 0};
    m->UpdatePosition(at);
    ASSERT_EQ(m->GatherPosition().x, at.x);
    ASSERT_TRUE(Lists(m, station, false));
  }
  EXPECT_EQ(stationUnit->Subscribers().size(), stationSlots);
  EXPECT_EQ(m->Subscribers().size(), ownSlots);
  EXPECT_TRUE(stationUnit->IsSubscriber(m));
  EXPECT_TRUE(m->IsSubscriber(stationUnit));

  m->UpdatePosition({50000, 0, 0});
  EXPECT_EQ(m->StaticCount(), 0);
  EXPECT_FALSE(stationUnit->IsSubscriber(m));
  EXPECT_FALSE(m->IsSubscriber(stationUnit));
}

TEST_F(AvoidanceTest, OnlySmallAndPlayerShipsUnderACommandSteerAround) {
  struct Case {
    const char* name;
    int32_t kind;
    bool command;
    bool collDisable;
    int forces;  // besides the move force
  };
  const Case cases[] = {
      {"small", PH_KIND_SMALL, true, false, 2},
      {"player kind", PH_KIND_PLAYER, true, false, 2},
      {"small without a command", PH_KIND_SMALL, false, false, 0},
      {"small with COLLDISABLE", PH_KIND_SMALL, true, true, 0},
      {"barga", PH_KIND_BARGA, true, false, 0},
      {"missile", PH_KIND_MISSILE, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BaseAIUnitClass* station = Ship({PH_KIND_BIG, {0, 150, 0}, 100, true});
    BaseAIUnitClass* other = Ship({c.kind, {0, -100, 0}, 20, true});
    BaseAIUnitClass* ship = Ship({c.kind, {0, 0, 0}, 20});
    TNPCPhysicComponent* npc = NPC(ship);
    ship->SetVelocity({100, 0, 0});
    if (c.command) npc->MoveToPoint({5000, 0, 0}, nullptr, nullptr);
    if (c.collDisable) npc->SetState(PH_STATE_COLLDISABLE);
    Step(ship);
    EXPECT_EQ(npc->ForceCount(), (c.command ? 1 : 0) + c.forces);
    for (BaseAIUnitClass* u : {ship, other, station}) FreeUnit(u->GetOwnerBRU());
  }
}

TEST_F(AvoidanceTest, ADynamicObstacleNeedsAMainSphere) {
  BaseAIUnitClass* ship = Ship({PH_KIND_SMALL});
  BaseAIUnitClass* other = Ship({PH_KIND_SMALL, {100, 0, 0}});
  TPFObjectsManager* m = Obstacles(ship);
  auto* unit = static_cast<ObstacleUnit*>(other->GetOwnerBRU());
  unit->noSphere = true;
  m->AddDynamicObj(unit);
  m->AddDynamicObj(nullptr);
  ASSERT_EQ(sink.boxes.size(), 2u);
  for (const auto& box : sink.boxes) EXPECT_EQ(box.text, "TPFObjectsManager.AddDynamicObj : pSphere = nil");
  EXPECT_EQ(m->DynamicCount(), 0);
  unit->noSphere = false;
  m->AddDynamicObj(unit);
  m->AddDynamicObj(unit);
  EXPECT_EQ(m->DynamicCount(), 1) << "listed once";
  BoundingSphereStruct* sphere = nullptr;
  ASSERT_TRUE(m->GetDynamicSphere(0, sphere));
  EXPECT_EQ(sphere, &unit->sphere);
  EXPECT_FALSE(m->GetDynamicSphere(1, sphere));
  EXPECT_EQ(m->GetDynamic(-1), nullptr);
}

// A follower flies close to its leader: it keeps only 25 units of margin to it.
TEST_F(AvoidanceTest, AFollowerKeepsASmallMarginToItsLeader) {
  BaseAIUnitClass* leader = Ship({PH_KIND_SMALL, {0, 0, 0}, 20, true});
  BaseAIUnitClass* near = Ship({PH_KIND_SMALL, {0, 60, 0}, 20, true});
  BaseAIUnitClass* follower = Ship({PH_KIND_SMALL, {0, 0, 0}, 20, true});
  NPC(follower)->DoFollowToObject(leader->GetOwnerBRU(), false, nullptr, 2, 150);
  ASSERT_EQ(NPC(follower)->FollowedLeader(), NPC(leader));
  struct Case {
    D3DVECTOR at;
    bool leaderRecord;
  };
  // Inclusion: leader radius 20 + own 20 + 25 = 65; any other ship is seen from 190.
  for (const Case& c : {Case{{-100, 0, 0}, false}, Case{{-60, 0, 0}, true}}) {
    SCOPED_TRACE(c.at.x);
    Place(follower, c.at);
    Step(follower);
    const auto records = RecordsOf(follower);
    EXPECT_EQ(HasRecordOf(records, leader), c.leaderRecord);
    EXPECT_TRUE(HasRecordOf(records, near)) << "another ship at " << Dist(c.at, {0, 60, 0});
    for (const auto& r : records)
      if (r.unit == leader) {
        EXPECT_FLOAT_EQ(r.influence, 20 + 25 + 20);
      }
  }
}

// Followers of one leader fly in formation close to each other and to the leader.
TEST_F(AvoidanceTest, FollowersOfOneLeaderIgnoreEachOtherAndTheLeaderIgnoresThem) {
  BaseAIUnitClass* leader = Ship({PH_KIND_SMALL, {0, 0, 0}, 20, true});
  // Leader within 20 + 20 + 25 of the first follower; the followers 80 apart, the
  // stranger within 190 of everyone.
  BaseAIUnitClass* f1 = Ship({PH_KIND_SMALL, {-30, 40, 0}, 20, true});
  BaseAIUnitClass* f2 = Ship({PH_KIND_SMALL, {-30, -40, 0}, 20, true});
  BaseAIUnitClass* stranger = Ship({PH_KIND_SMALL, {-50, 0, 0}, 20, true});
  for (BaseAIUnitClass* f : {f1, f2}) NPC(f)->DoFollowToObject(leader->GetOwnerBRU(), false, nullptr, 2, 150);
  ASSERT_EQ(NPC(leader)->Followers().size(), 2u);
  NPC(leader)->MoveToPoint({5000, 0, 0}, nullptr, nullptr);
  for (BaseAIUnitClass* s : {leader, f1, f2, stranger}) Step(s);

  const auto r1 = RecordsOf(f1);
  EXPECT_FALSE(HasRecordOf(r1, f2)) << "a co-follower";
  EXPECT_TRUE(HasRecordOf(r1, leader));
  EXPECT_TRUE(HasRecordOf(r1, stranger));
  const auto rl = RecordsOf(leader);
  EXPECT_FALSE(HasRecordOf(rl, f1)) << "its own follower";
  EXPECT_FALSE(HasRecordOf(rl, f2));
  EXPECT_TRUE(HasRecordOf(rl, stranger));
}

}  // namespace
