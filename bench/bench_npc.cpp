// One physics tick of 50 and of 200 computer-flown ships, as the world runs it (each
// ship's NPC step, then its render unit takes the matrix), against a plain integration
// loop over the same bodies (velocity += force x dt, capped; position += velocity x dt).
// The ships are real demo ships of the render engine with their physics units: a quarter
// lead, flying to far points, half follow a leader in formation with speed matching, and
// the rest brake or slow to a standstill; a station stands among them. Obstacle lists are
// whatever the units' construction registers. The tick must allocate nothing: the count
// per tick is printed as a counter and checked at the end.
//
// The same tick of 1000 ships against 50, per ship, in two layouts: the rings above
// (clustered, every ship with close neighbours) and a lattice 1500 apart (spread, each
// ship alone). Obstacles come through the grid, so a ship should cost about the same in
// either fleet size. Each prints how many ships come within a ship's obstacle margin, per
// ship, so that the two sizes can be seen to ask a ship the same.
#include <SDL.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "BenchDevice.h"
#include "BenchRatio.h"
#include "BenchTableConfig.h"
#include "CountingAllocator.h"
#include "core/EngineMath.h"
#include "core/LuaAdapter.h"
#include "core/LuaMachine.h"
#include "core/Paths.h"
#include "core/VarList.h"
#include "physics/BaseAIUnit.h"
#include "physics/CameraClass.h"
#include "physics/NPCPhysicComponent.h"
#include "physics/PhConfig.h"
#include "platform/d3d/d3d9.h"
#include "platform/d3dx/d3dxmath.h"
#include "platform/win/window.h"
#include "render/RE_Buffers.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_TextureManager.h"
#include "scene/EngineClass.h"
#include "scene/EnvironmentClass.h"
#include "scene/ShipClass.h"
#include "scene/UnitGrid.h"
#include "scene/UpdaterManager.h"

namespace {

constexpr float kStepMs = 30.0f;
const std::string kData = std::string(VANTREL_BIN_DIR) + "/data/";

// Two mesh entries: the demo ship and the demo station.
uint32_t FindEntry(const std::string& name) { return name == "ship" ? 1 : name == "station" ? 2 : 0; }
std::map<std::pair<uint32_t, std::string>, std::string> g_written;
std::string ReadParam(uint32_t entry, const std::string& key) {
  if (key == "path") return kData + "Models";
  if (key == "name") return entry == 2 ? "demo_station" : "demo_ship";
  const auto written = g_written.find({entry, key});
  return written == g_written.end() ? std::string() : written->second;
}
// What the builder writes back into the entry (the sphere tree kept for the entry's later
// units), kept as the game's mesh table keeps it: without it every ship would build the
// tree again and leave one more copy under the root.
void WriteParam(uint32_t entry, const std::string& key, const std::string& value) { g_written[{entry, key}] = value; }
std::string Ini(const std::string& name) { return name == "poorfx" ? "1" : ""; }

// Ships are built under an environment.
TEnvironmentClass* g_environment = nullptr;
bool Environment(TBaseRenderUnit*& environment) {
  environment = g_environment;
  return true;
}

// The flight table of the demo's ships, and the station's: big, never moved, steered around.
TShipPhysicParams ShipParams() {
  TShipPhysicParams p;
  p.Kind = PH_KIND_SMALL;
  p.MaxVelocity = p.Velocity = 120;
  p.AccelerateTime = 2;
  p.StaticRotate90Time = 1.5f;
  p.CosStartMoveAngle = std::cos(30 / 57.3f);
  p.MaxPitchAngle = 60 / 57.3f;
  p.RotateForceMultiply = 4;
  p.RotateFading = 3;
  p.MaxRotateVelocity = 90 / 57.3f;
  p.RotateMass = 0.25f;
  p.RollForceMultiply = 12;
  p.RollFading = 4;
  p.MaxRollAngle = 35 / 57.3f;
  p.CollDist = 1.2f;
  p.PathFinderDist = 10;
  p.UseInFindWay = 1;
  return p;
}
TShipPhysicParams StationParams() {
  TShipPhysicParams p;
  p.Kind = PH_KIND_BIG;
  p.CollDist = 1.2f;
  p.PathFinderDist = 10;
  p.UseInFindWay = 1;
  return p;
}


BaseAIUnitClass* Place(ShipClass* ship, const TShipPhysicParams& params, const D3DVECTOR& at) {
  auto* config = new TableConfig(params);
  BaseAIUnitClass* bpu = BaseAIUnitClass::Init(ship, config);
  config->Free();
  if (!bpu) return nullptr;
  D3DMATRIX m;
  D3DXMatrixIdentity(&m);
  m._41 = at.x;
  m._42 = at.y;
  m._43 = at.z;
  bpu->SetMatrix(m);
  bpu->UpdateBRUMatrix();
  return bpu;
}

// The render engine with a device, the demo models and the ship table; made once.
struct Device {
  BenchDevice device;

  bool Init() {
    if (!device.Open(320, 240)) return false;
    StartDemoEngine(device.dev, kData,
                    "mesh = { ship = { tesksubobjects = { 'wings', 'slot_left', 'slot_right', 'radar' } }, "
                    "station = {} }",
                    {.findEntry = FindEntry, .readParam = ReadParam, .iniParam = Ini, .writeParam = WriteParam});
    g_environment = TBaseRenderUnit::CreateUnit<TEnvironmentClass>(nullptr);
    g_environment->Settings().SkyLuaName = "Sky";
    RE_SetEnvironmentQuery(Environment);
    return true;
  }
};

// One world of `count` ships and a station, under a render engine of its own: the units'
// construction registers obstacles among the ships of the engine they are made under.
struct World {
  TEngineClass* engine = nullptr;
  std::vector<BaseAIUnitClass*> ships;
  // The same bodies for the plain loop: positions, velocities, forces, speed limits.
  std::vector<TDoubleVector3> position;
  std::vector<D3DVECTOR> velocity, force;
  std::vector<float> limit;

  bool Build(int count, int layout) {
    const bool spread = layout == 1;
    engine = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
    TEngine = engine;
    ShipClass* station = TEngine->AddShip("station", "station");
    if (!station || !Place(station, StationParams(), {0, 0, 0})) return false;
    BaseAIUnitClass* leader = nullptr;
    for (int i = 0; i < count; ++i) {
      ShipClass* ship = TEngine->AddShip("ship", "ship" + std::to_string(i));
      // Rings around the station, 30 apart, from 120 out.
      const float a = 6.2831853f * float(i % 20) / 20.0f, r = 120.0f + 30.0f * float(i / 20);
      const D3DVECTOR at = spread ? D3DVECTOR{1500.0f * float(i % 10 + 1), 1500.0f * float(i / 10 % 10),
                                              1500.0f * float(i / 100)}
                                  : D3DVECTOR{r * std::cos(a), r * std::sin(a), float(i % 3) * 10.0f};
      BaseAIUnitClass* bpu = ship ? Place(ship, ShipParams(), at) : nullptr;
      if (!bpu) return false;
      bpu->SetVelocity({-60.0f * std::sin(a), 60.0f * std::cos(a), 0});
      TNPCPhysicComponent* npc = nullptr;
      bpu->GetNPCControllerInterface(npc);
      switch (i % 8) {
        case 0:
        case 4: {
          // Leaders fly across the field and far beyond it.
          const D3DVECTOR far{-at.x * 400.0f, -at.y * 400.0f, 50.0f};
          npc->MoveToPoint(far, nullptr, nullptr);
          leader = bpu;
          break;
        }
        case 1:
        case 2:
        case 5:
        case 6:
          npc->DoFollowToObject(leader->GetOwnerBRU(), true, nullptr, 2, 150.0f);
          break;
        case 3:
          npc->DoStop();
          break;
        default:
          npc->MoveToPoint({at.x * 2, at.y * 2, 0}, nullptr, nullptr);
          npc->AISetSpeed(0);
          break;
      }
      ships.push_back(bpu);
    }
    // Let the orders take hold: followers link up, brakes bite. Drawn between steps as
    // the game draws them: undrawn, every main sphere would still stand where the ship was
    // made, and each ship would steer around ships that are not there.
    for (int k = 0; k < 30; ++k) {
      Tick();
      Draw();
    }
    for (BaseAIUnitClass* bpu : ships) {
      TDoubleVector3 p;
      bpu->GetPositionD(p);
      position.push_back(p);
      velocity.push_back(bpu->GetVelocity());
      force.push_back({0.5f, -0.25f, 0.1f});
      limit.push_back(120.0f);
    }
    return true;
  }

  // One physics step, announced as the game's step loop announces it.
  void Tick() {
    TUnitGrid::Get().BeginStep();
    const size_t n = ships.size();
    for (size_t i = 0; i < n; ++i) {
      for (size_t k = 3; k >= 1; --k)
        if (i + k < n) ships[i + k]->PrefetchAhead(int(k));
      BaseAIUnitClass* bpu = ships[i];
      bpu->Tick(kStepMs);
      if (TBaseRenderUnit* unit = bpu->GetOwnerBRU()) unit->SyncBRUWithBPU();
    }
  }

  // What a frame does to the ships between physics steps: their matrices, collision trees
  // and spheres move to where the ship is drawn.
  void Draw() {
    for (BaseAIUnitClass* bpu : ships)
      if (TBaseRenderUnit* unit = bpu->GetOwnerBRU()) {
        unit->SmartTransform(nullptr);
        unit->TransformSpheres(unit->GetWorldMatrix());
      }
  }

  // Ships whose main sphere comes within the obstacle margin of a ship's own, per ship:
  // what a ship's avoidance has to look at, which must be alike for fleets compared per ship.
  double NeighboursPerShip() {
    std::vector<BoundingSphereStruct*> spheres;
    for (BaseAIUnitClass* bpu : ships)
      if (TBaseRenderUnit* unit = bpu->GetOwnerBRU())
        if (BoundingSphereStruct* s = unit->GetMainSphere()) spheres.push_back(s);
    long pairs = 0;
    for (const BoundingSphereStruct* a : spheres)
      for (const BoundingSphereStruct* b : spheres) {
        if (a == b) continue;
        const float dx = a->WorldCentre.x - b->WorldCentre.x, dy = a->WorldCentre.y - b->WorldCentre.y,
                    dz = a->WorldCentre.z - b->WorldCentre.z, r = a->WorldRadius + b->WorldRadius + 150.0f;
        if (dx * dx + dy * dy + dz * dz < r * r) ++pairs;
      }
    return spheres.empty() ? 0.0 : double(pairs) / double(spheres.size());
  }

  void PlainTick() {
    const float dt = kStepMs * 0.001f;
    for (size_t i = 0; i < position.size(); ++i) {
      D3DVECTOR& v = velocity[i];
      v = {v.x + force[i].x * dt, v.y + force[i].y * dt, v.z + force[i].z * dt};
      const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
      if (speed > limit[i]) {
        const float k = limit[i] / speed;
        v = {v.x * k, v.y * k, v.z * k};
      }
      TDoubleVector3& p = position[i];
      p = {p.x + double(v.x) * dt, p.y + double(v.y) * dt, p.z + double(v.z) * dt};
    }
  }
};

Device g_device;
bool g_ready = false;
std::map<int, World> g_worlds;
std::map<int, double> g_allocationsPerTick;

// Layout 0 clustered, 1 spread, 2 clustered for the per-ship comparison: a fleet timed
// for the comparison is never one another benchmark has flown on (its leaders would have
// drawn away, leaving a sparser fleet than the other size's).
World* WorldOf(int count, int layout = 0) {
  if (!g_ready) return nullptr;
  const int key = count + layout * 100000;
  auto it = g_worlds.find(key);
  if (it == g_worlds.end()) {
    it = g_worlds.emplace(key, World{}).first;
    if (!it->second.Build(count, layout)) {
      g_worlds.erase(it);
      return nullptr;
    }
  }
  TEngine = it->second.engine;
  return &it->second;
}

void PhysicsTick(benchmark::State& state) {
  World* w = WorldOf(int(state.range(0)));
  if (!w) {
    state.SkipWithError("no GL context or no ships");
    return;
  }
  long ticks = 0;
  const long before = g_allocations;
  for (auto _ : state) {
    w->Tick();
    ++ticks;
  }
  const double perTick = double(g_allocations - before) / double(ticks ? ticks : 1);
  state.counters["allocations_per_tick"] = perTick;
  g_allocationsPerTick[int(state.range(0))] = perTick;
}
BENCHMARK(PhysicsTick)->Arg(50)->Arg(200);

void PlainIntegration(benchmark::State& state) {
  World* w = WorldOf(int(state.range(0)));
  if (!w) {
    state.SkipWithError("no GL context or no ships");
    return;
  }
  for (auto _ : state) {
    w->PlainTick();
    benchmark::DoNotOptimize(w->position.data());
  }
}
BENCHMARK(PlainIntegration)->Arg(50)->Arg(200);

// Per ship: the time of one tick of the fleet divided by its ships.
void FleetTick(benchmark::State& state, int layout) {
  const int count = int(state.range(0));
  World* w = WorldOf(count, layout);
  if (!w) {
    state.SkipWithError("no GL context or no ships");
    return;
  }
  w->Draw();
  double neighbours = 0;
  for (auto _ : state) {
    w->Tick();
    state.PauseTiming();
    w->Draw();
    neighbours += w->NeighboursPerShip();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["neighbours_per_ship"] = neighbours / double(state.iterations() ? state.iterations() : 1);
}
void ClusteredTick(benchmark::State& state) { FleetTick(state, 2); }
void SpreadTick(benchmark::State& state) { FleetTick(state, 1); }
// A fleet changes as it flies (leaders draw away, idle ships stop): both sizes are timed
// over the same steps after the same start, so that they are the same fleet per ship.
BENCHMARK(ClusteredTick)->Arg(50)->Arg(1000)->Iterations(60)->Unit(benchmark::kMicrosecond);
BENCHMARK(SpreadTick)->Arg(50)->Arg(1000)->Iterations(60)->Unit(benchmark::kMicrosecond);


// Placing a fleet: each new ship registers as an obstacle of every other and takes every
// other as its own, so the pairs grow with the square of the fleet; what must not grow is
// the cost of one pair. Per ship, 1000 against 50, on the spread lattice, each placement
// into an engine of its own that is freed untimed.
void PlaceFleet(benchmark::State& state) {
  if (!g_ready) {
    state.SkipWithError("no GL context");
    return;
  }
  const int count = int(state.range(0));
  TBaseRenderUnit* previous = TEngine;
  for (auto _ : state) {
    TEngine = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
    for (int i = 0; i < count; ++i) {
      ShipClass* ship = TEngine->AddShip("ship", "ship" + std::to_string(i));
      const D3DVECTOR at{1500.0f * float(i % 10 + 1), 1500.0f * float(i / 10 % 10), 1500.0f * float(i / 100)};
      if (!ship || !Place(ship, ShipParams(), at)) {
        state.SkipWithError("no ships");
        break;
      }
    }
    state.PauseTiming();
    // The ships end with the tree, their physics units with them.
    TEngine->DiscardBRU();
    TEngine->Free();
    EODestroyManager().Process();
    state.ResumeTiming();
  }
  TEngine = static_cast<TEngineClass*>(previous);
  state.SetItemsProcessed(state.iterations() * count);
}
// Pairs per ship grow with the fleet: 1000 ships are placed fewer times.
BENCHMARK(PlaceFleet)->Arg(50)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(PlaceFleet)->Arg(1000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!SDL_getenv("SDL_VIDEODRIVER")) SDL_setenv("SDL_VIDEODRIVER", "offscreen", 0);
  g_ready = g_device.Init();
  if (!g_ready) std::fprintf(stderr, "bench_npc: no GL context\n");
  const char* kPerShip = "per-ship NPC tick, 1000 vs 50 ships";
  const int status = RunWithPerItemRatios(
      argc, argv,
      {{"NPC physics tick vs plain integration, 50 ships", "PhysicsTick/50", "PlainIntegration/50"},
       {"NPC physics tick vs plain integration, 200 ships", "PhysicsTick/200", "PlainIntegration/200"},
       {std::string(kPerShip) + ", clustered", "ClusteredTick/1000/iterations:60", "ClusteredTick/50/iterations:60", 1000, 50, true},
       {std::string(kPerShip) + ", spread", "SpreadTick/1000/iterations:60", "SpreadTick/50/iterations:60", 1000, 50, true},
       {"per-ship placement, 1000 vs 50 ships", "PlaceFleet/1000/iterations:3", "PlaceFleet/50/iterations:40", 1000, 50}},
      kPerShip);
  for (const auto& [count, perTick] : g_allocationsPerTick)
    if (perTick > 0) std::printf("bench_npc: the tick of %d ships allocates (%.2f a tick)\n", count, perTick);
  return status;
}
