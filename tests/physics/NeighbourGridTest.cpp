// Obstacles and collision candidates found through the grid of the engine's ship-like
// units must give what a walk over every unit gives: the same obstacle lists, records,
// steering forces, positions and contacts, bit for bit, over many steps of fleets that
// cluster, spread, fly in formation, sit on cell borders, meet stations larger than a
// cell, and gain and lose ships between steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/EngineMath.h"
#include "physics/BaseAIUnit.h"
#include "physics/FixedConfig.h"
#include "physics/NPCPhysicComponent.h"
#include "physics/NPCTestSupport.h"
#include "physics/PFObjectsManager.h"
#include "physics/PhVector.h"
#include "render/RE_RenderObject.h"
#include "scene/BSphere.h"
#include "scene/BaseRenderUnit.h"
#include "scene/CollDetector.h"
#include "scene/EngineClass.h"
#include "scene/MeshGeometry.h"
#include "scene/SceneTestSupport.h"
#include "scene/ShipsOps.h"
#include "scene/UnitGrid.h"

namespace {

using phystest::FixedConfig;
using phystest::FlightParams;

// A ship-like unit whose main sphere is moved where the physics put it when the unit
// takes its matrix, as a drawn unit's is, and never by being read.
class FleetUnit : public TBaseRenderUnit {
 public:
  BoundingSphereStruct* GetMainSphere() override { return &sphere; }
  void Sync() {
    const D3DMATRIX& m = GetLocalMatrix();
    sphere.WorldCentre = {m._41, m._42, m._43};
  }
  BoundingSphereStruct sphere;

 protected:
  friend class TBaseRenderUnit;
  FleetUnit() = default;
};

enum class Order { Point, Follow, Stop, Idle };

struct Spec {
  D3DVECTOR at{0, 0, 0};
  int32_t kind = PH_KIND_SMALL;
  float radius = 20;
  Order order = Order::Point;
  D3DVECTOR target{0, 0, 0};
  D3DVECTOR velocity{0, 0, 0};
};

// What happens to the fleet before a step: ships join, ships are freed, ships are put
// somewhere else.
struct Event {
  int step = 0;
  std::vector<Spec> add;
  std::vector<int> free;
  std::vector<std::pair<int, D3DVECTOR>> move;
  // The places moved to are in cells of the fleet's grid rather than in world units.
  bool inCells = false;
};

struct Fleet {
  const char* name;
  std::vector<Spec> ships;
  std::vector<Event> events{};
  int steps = 40;
};

std::string Hex(float v) {
  char b[32];
  std::snprintf(b, sizeof b, "%a", double(v));
  return b;
}
std::string Hex(const D3DVECTOR& v) { return Hex(v.x) + "," + Hex(v.y) + "," + Hex(v.z); }

class NeighbourGridTest : public scenetest::SceneTest {
 protected:
  void TearDown() override {
    Clear();
    TPFObjectsManager::SetUseGrid(true);
    CollDetectorClass::SetUseGrid(true);
    SceneTest::TearDown();
    for (TRenderObject* ro : boxes_) ro->Free();
    boxes_.clear();
    EODestroyManager().Process();
  }

  struct Ship {
    FleetUnit* unit = nullptr;
    BaseAIUnitClass* bpu = nullptr;
    CollDetectorClass* detector = nullptr;
  };

  static TNPCPhysicComponent* NPC(BaseAIUnitClass* bpu) {
    TNPCPhysicComponent* npc = nullptr;
    bpu->GetNPCControllerInterface(npc);
    return npc;
  }
  static void Place(BaseAIUnitClass* bpu, const D3DVECTOR& at) {
    D3DMATRIX m;
    D3DXMatrixIdentity(&m);
    m._41 = at.x;
    m._42 = at.y;
    m._43 = at.z;
    bpu->SetMatrix(m);
    bpu->UpdateBRUMatrix();
    bpu->GetOwnerBRU()->SmartTransform(nullptr);
    static_cast<FleetUnit*>(bpu->GetOwnerBRU())->Sync();
  }

  Ship Add(const Spec& s) {
    Ship ship;
    ship.unit = Make<FleetUnit>(TEngine, "ship" + std::to_string(made_++));
    ship.unit->SetFlags(BRU_SHIP);
    ship.unit->sphere.Radius = ship.unit->sphere.WorldRadius = s.radius;
    // The collision tree: one sphere of the unit's radius.
    auto* ro = new TRenderObject;
    ro->boxMin = {-s.radius, -s.radius, -s.radius};
    ro->boxMax = {s.radius, s.radius, s.radius};
    boxes_.push_back(ro);
    ship.unit->AddRenderObject(ro);
    NextFrame();
    ship.unit->CalcBoundingSphere(nullptr, nullptr, nullptr);
    ship.unit->CreateBSphereContainer();
    ship.unit->GetBSphereContainer()->AddSphere({0, 0, 0}, false, s.radius);
    ship.unit->SetRadius(s.radius);

    TShipPhysicParams p = FlightParams(s.kind);
    p.UseInFindWay = 1;
    p.CollDist = 1.2f;
    auto* config = new FixedConfig(p);
    ship.bpu = BaseAIUnitClass::Init(ship.unit, config);
    config->Free();
    Place(ship.bpu, s.at);
    ship.bpu->SetVelocity(s.velocity);
    if (s.kind == PH_KIND_SMALL) ship.detector = new CollDetectorClass(ship.unit);
    TNPCPhysicComponent* npc = NPC(ship.bpu);
    switch (s.order) {
      case Order::Point: npc->MoveToPoint(s.target, nullptr, nullptr); break;
      case Order::Follow:
        if (leader_) npc->DoFollowToObject(leader_->GetOwnerBRU(), true, nullptr, 2, 60.0f);
        break;
      case Order::Stop: npc->DoStop(); break;
      case Order::Idle: break;
    }
    if (s.order == Order::Point && s.kind == PH_KIND_SMALL) leader_ = ship.bpu;
    return ship;
  }

  void Free(Ship& ship) {
    if (ship.detector) ship.detector->Free();
    ship.unit->Kill();
    TEngine->CleanAndRemoveZeroElementsFromChildsBRUList();
    TEngine->PackChildLists();
    EODestroyManager().Process();
    ship = Ship{};
  }

  void Clear() {
    for (Ship& s : ships_)
      if (s.unit) Free(s);
    ships_.clear();
    leader_ = nullptr;
  }

  std::string Name(BaseAIUnitClass* bpu) { return bpu ? bpu->GetOwnerBRU()->GetName() : "-"; }
  std::string Name(TBaseRenderUnit* unit) { return unit ? unit->GetName() : "-"; }

  // One run of the fleet, with the grid or with the walk; everything the units computed,
  // as exact text. Announced: each step begins as the game's step loop begins it.
  std::string Run(const Fleet& fleet, bool grid, bool announced = false) {
    TPFObjectsManager::SetUseGrid(grid);
    CollDetectorClass::SetUseGrid(grid);
    SeedMathRandom(77);
    RenderFrameCounter().SetFrame(0);
    made_ = 0;
    for (const Spec& s : fleet.ships) ships_.push_back(Add(s));
    std::string trace;
    for (int step = 0; step < fleet.steps; ++step) {
      if (announced) TUnitGrid::Get().BeginStep();
      for (const Event& e : fleet.events) {
        if (e.step != step) continue;
        for (const Spec& s : e.add) ships_.push_back(Add(s));
        for (int i : e.free)
          if (ships_[size_t(i)].unit) Free(ships_[size_t(i)]);
        for (const auto& [i, at] : e.move)
          if (ships_[size_t(i)].bpu) Place(ships_[size_t(i)].bpu, at);
      }
      // A frame's ship list is collected afresh, as the engine's drawing does.
      TEngine->GetShipsOps()->ClearCache();
      TEngine->Tick(30.0f);
      trace += "step " + std::to_string(step) + "\n";
      for (Ship& s : ships_) {
        if (!s.unit) continue;
        s.bpu->Tick(30.0f);
        s.bpu->UpdateBRUMatrix();
        s.unit->SmartTransform(nullptr);
        s.unit->Sync();
        TNPCPhysicComponent* npc = NPC(s.bpu);
        trace += Name(s.unit) + " f " + Hex(npc->Resultant()) + " v " + Hex(s.bpu->GetVelocity());
        D3DVECTOR p;
        s.bpu->GetPosition(p);
        trace += " p " + Hex(p) + "\n";
      }
      for (Ship& s : ships_) {
        if (!s.unit) continue;
        TPFObjectsManager* m = NPC(s.bpu)->Obstacles();
        trace += Name(s.unit) + " lists";
        for (int i = 0; i < m->StaticCount(); ++i) trace += " s:" + Name(m->GetStatic(i));
        for (int i = 0; i < m->DynamicCount(); ++i) trace += " d:" + Name(m->GetDynamic(i));
        m->CollectObstacles(NPC(s.bpu));
        for (const TPFObstacleRecord& r : m->Records())
          trace += "\n  " + Name(r.unit) + " " + Hex(r.distance) + " " + Hex(r.influence) + " " + Hex(r.contact) +
                   " " + Hex(r.strength) + " " + Hex(r.offset) + (r.dynamic ? " dyn" : " static");
        trace += "\n";
      }
      for (Ship& s : ships_) {
        if (!s.detector) continue;
        CollDataClass* record = nullptr;
        if (s.detector->CheckCollision(record) && record) {
          trace += Name(s.unit) + " hits " + Name(record->GetTargetUnit()) + " at " + Hex(record->contact) + " n " +
                   Hex(record->normal) + "\n";
          ++hits_;
          record->Free();
        }
      }
    }
    Clear();
    return trace;
  }

  std::vector<Ship> ships_;
  std::vector<TRenderObject*> boxes_;
  BaseAIUnitClass* leader_ = nullptr;
  int made_ = 0;
  int hits_ = 0;
};

// Ships on a ring flying through its centre: they crowd there and pass each other.
std::vector<Spec> Ring(int count, float radius, float z = 0) {
  std::vector<Spec> out;
  for (int i = 0; i < count; ++i) {
    const float a = 6.2831853f * float(i) / float(count);
    Spec s;
    s.at = {radius * std::cos(a), radius * std::sin(a), z + float(i % 3) * 7.0f};
    s.target = {-s.at.x, -s.at.y, s.at.z};
    s.velocity = {-std::cos(a) * 80.0f, -std::sin(a) * 80.0f, 0};
    s.order = i % 4 == 3 ? Order::Follow : i % 7 == 5 ? Order::Stop : Order::Point;
    out.push_back(s);
  }
  return out;
}

std::vector<Fleet> Fleets() {
  std::vector<Fleet> out;
  out.push_back({"clustered", Ring(28, 120)});
  {
    // Far apart in pairs, each pair close enough to steer around each other.
    Fleet f{"spread", {}};
    for (int i = 0; i < 24; ++i) {
      Spec s;
      s.at = {float(i / 2 % 6) * 3000.0f + float(i % 2) * 60.0f, float(i / 12) * 2500.0f, float(i / 2 % 5) * 400.0f};
      s.target = {s.at.x + (i % 2 ? -500.0f : 500.0f), s.at.y, s.at.z};
      s.velocity = {i % 2 ? -90.0f : 90.0f, 0, 0};
      f.ships.push_back(s);
    }
    out.push_back(f);
  }
  {
    // A leader and its wing in formation, matching speed, past a station.
    Fleet f{"formation", {}};
    Spec lead;
    lead.at = {0, 0, 0};
    lead.target = {3000, 50, 0};
    lead.velocity = {60, 0, 0};
    f.ships.push_back(lead);
    for (int i = 0; i < 8; ++i) {
      Spec s;
      s.at = {-40.0f * float(i + 1), float(i % 2 ? 40 : -40) * float(i / 2 + 1), 0};
      s.order = Order::Follow;
      s.velocity = {60, 0, 0};
      f.ships.push_back(s);
    }
    Spec station;
    station.kind = PH_KIND_BIG;
    station.radius = 150;
    station.order = Order::Idle;
    station.at = {700, 120, 0};
    f.ships.push_back(station);
    f.steps = 60;
    out.push_back(f);
  }
  {
    // Units straddling cell borders: after the first step they are put at multiples of
    // the cell size, and a little either side of them, moving across.
    Fleet f{"cell borders", Ring(12, 400)};
    Event e;
    e.step = 1;
    e.inCells = true;
    for (int i = 0; i < 12; ++i) {
      const float k = float(i / 3 - 2), side = float(i % 3 - 1) * 1.0e-4f;
      e.move.push_back({i, {k + side, (i % 2 ? 1.0f : -1.0f) + side, side * 3}});
    }
    f.events.push_back(e);
    out.push_back(f);
  }
  {
    // A station far larger than a cell with ships flying at and past it, and one larger
    // than a few cells.
    Fleet f{"large station", {}};
    Spec huge;
    huge.kind = PH_KIND_BIG;
    huge.radius = 2500;
    huge.order = Order::Idle;
    huge.at = {0, 0, 0};
    f.ships.push_back(huge);
    Spec big = huge;
    big.radius = 500;
    big.at = {3600, 0, 0};
    f.ships.push_back(big);
    for (int i = 0; i < 10; ++i) {
      Spec s;
      s.at = {-2900.0f + float(i) * 700.0f, 2560.0f + float(i % 3) * 30.0f, float(i % 2) * 40.0f};
      s.target = {s.at.x, -3000.0f, 0};
      s.velocity = {0, -95, 0};
      f.ships.push_back(s);
    }
    out.push_back(f);
  }
  {
    // Ships join and are freed between steps, a leader among the freed.
    Fleet f{"added and freed", Ring(16, 150)};
    Event join;
    join.step = 8;
    for (const Spec& s : Ring(5, 90, 20)) join.add.push_back(s);
    Event leave;
    leave.step = 16;
    leave.free = {0, 3, 17};
    Event again;
    again.step = 24;
    again.add = Ring(3, 60, -15);
    again.free = {5};
    f.events = {join, leave, again};
    out.push_back(f);
  }
  return out;
}

TEST_F(NeighbourGridTest, GridGivesWhatTheWalkGives) {
  int hits = 0;
  for (Fleet fleet : Fleets()) {
    SCOPED_TRACE(fleet.name);
    if (std::any_of(fleet.events.begin(), fleet.events.end(), [](const Event& e) { return e.inCells; })) {
      // The cells of this fleet's grid, as it is built for the fleet where it starts.
      for (const Spec& s : fleet.ships) ships_.push_back(Add(s));
      TUnitGrid& cells = TUnitGrid::Get();
      cells.MarkDirty();
      cells.RefreshShared();
      const float cell = cells.CellSize();
      Clear();
      for (Event& e : fleet.events)
        if (e.inCells)
          for (auto& [i, at] : e.move) at = {at.x * cell, at.y * cell, at.z * cell};
    }
    hits_ = 0;
    const std::string walk = Run(fleet, false);
    const int walkHits = hits_;
    const std::string grid = Run(fleet, true);
    // Rebuilt as the game's loop announces its steps, and by the clients' asking.
    const std::string stepped = Run(fleet, true, true);
    hits += walkHits;
    // The fleets do meet: ships steer around ships or stations.
    EXPECT_NE(walk.find("\n  ship"), std::string::npos);
    EXPECT_EQ(walk, grid);
    EXPECT_EQ(walk, stepped);
    EXPECT_EQ(hits_, 3 * walkHits);
    EXPECT_TRUE(sink.boxes.empty());
  }
  // And some collide.
  EXPECT_GT(hits, 0);
}

TEST_F(NeighbourGridTest, AQueryReadsOnlyTheCellsAroundIt) {
  // Far-apart ships: a question about one of them answers a few, not the fleet.
  Fleet fleet = Fleets()[1];
  for (const Spec& s : fleet.ships) ships_.push_back(Add(s));
  TUnitGrid& grid = TUnitGrid::Get();
  grid.MarkDirty();
  grid.RefreshShared();
  ASSERT_EQ(grid.Count(), fleet.ships.size());
  std::vector<uint32_t> near;
  const D3DVECTOR at = fleet.ships[0].at;
  grid.Query({at.x - 200, at.y - 200, at.z - 200}, {at.x + 200, at.y + 200, at.z + 200}, near);
  EXPECT_EQ(near.size(), 2u);
  // A unit freed leaves the grid before anything reads it again.
  Free(ships_[0]);
  grid.RefreshShared();
  EXPECT_EQ(grid.Count(), fleet.ships.size() - 1);
}

TEST(PtrIndexMap, InsertsFindsAndErasesAcrossCollisionsAndGrowth) {
  TPtrIndexMap map;
  std::vector<int> storage(3000);
  for (size_t i = 0; i < storage.size(); ++i) EXPECT_TRUE(map.Insert(&storage[i], i));
  EXPECT_FALSE(map.Insert(&storage[7], 99));
  for (size_t i = 0; i < storage.size(); i += 2) EXPECT_TRUE(map.Erase(&storage[i]));
  EXPECT_FALSE(map.Erase(&storage[0]));
  EXPECT_EQ(map.Size(), storage.size() / 2);
  for (size_t i = 0; i < storage.size(); ++i) {
    const uint64_t* v = map.Find(&storage[i]);
    if (i % 2) {
      ASSERT_NE(v, nullptr) << i;
      EXPECT_EQ(*v, i);
    } else {
      EXPECT_EQ(v, nullptr) << i;
    }
  }
}

}  // namespace
