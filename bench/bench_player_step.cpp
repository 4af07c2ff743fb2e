// One step of the player's flight with collision, among 60 ships and beside a station
// whose hull has 2,000 triangles, against the same arithmetic on plain arrays: the sphere
// tests of the broad phase over the same spheres and the box against every triangle of
// the same hull. The ship flies just clear of the hull, so each step looks at every
// triangle and touches none.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "BenchTableConfig.h"
#include "CountingAllocator.h"
#include "core/EngineMath.h"
#include "core/LuaAdapter.h"
#include "physics/BaseAIUnit.h"
#include "physics/PhConfig.h"
#include "physics/PhVector.h"
#include "physics/PlayerCollision.h"
#include "physics/PlayerPhysicComponent.h"
#include "render/FrameCounter.h"
#include "scene/BaseRenderUnit.h"
#include "scene/CollDetector.h"
#include "scene/EngineClass.h"
#include "scene/MeshGeometry.h"
#include "scene/PhysicOps.h"
#include "scene/UpdaterManager.h"

namespace {

// Times one collision step of the player through the engine, then the same sphere and triangle
// tests over plain vectors. A single World, built on first use, holds the engine, the ships, the
// station and the player, and both benchmarks work on it. PlayerStep resets and ticks the player's
// unit, while PlainStep copies the spheres the World has placed and walks its hull and index
// vectors. Two globals carry the allocation and triangle counts out to main, which prints them
// after the run.
constexpr int kShips = 60;
constexpr int kCells = 32;  // 2 triangles a cell, 31 x 32 cells: 1,984 triangles
constexpr float kCell = 4.0f;

// Only the collision switch is answered, with 1. For other keys the result is false and value
// stays untouched.
bool ReadIni(IniKey key, int32_t& value) {
  if (key != IniKey::useCollision) return false;
  value = 1;
  return true;
}

TShipPhysicParams Params() {
  TShipPhysicParams p;
  p.Kind = PH_KIND_SMALL;
  p.MaxVelocity = p.Velocity = 100;
  p.AccelerateTime = 2;
  p.MaxRotateVelocity = 1.5f;
  p.RotateMass = 0.25f;
  p.MaxRollAngle = 0.5f;
  p.RollForceMultiply = 10;
  p.RollFading = 3;
  p.CollDist = 1.5f;
  return p;
}


// The units source captures this and hands out a pointer to units, so a World must not move or die
// while the detector can still ask.
struct World {
  std::vector<TBaseRenderUnit*> units;  // the world's ships and the station
  TBaseRenderUnit* station = nullptr;
  TBaseRenderUnit* player = nullptr;
  BaseAIUnitClass* bpu = nullptr;
  std::vector<D3DVECTOR> hull;
  std::vector<uint32_t> indices;

  World() {
    CreateUpdaterManager();
    TEngine = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
    SetIniFieldAccess({&ReadIni, nullptr});
    // A fixed seed gives the same ship positions on each run, so timings can be compared.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> spread(-1500, 1500);
    for (int i = 0; i < kShips; ++i) {
      TBaseRenderUnit* u = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(nullptr);
      D3DMATRIX m;
      D3DXMatrixTranslation(&m, spread(rng), spread(rng), spread(rng) + 100);
      u->SetLocalMatrix(m);
      u->SmartTransform(nullptr);
      u->AddExtraSphere({{0, 0, 0}, 15});
      u->AddExtraSphere({{10, 0, 0}, 10});
      units.push_back(u);
    }
    // The station: a flat hull in z = -3 round the player, spheres over it.
    station = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(nullptr);
    // Both loops include kCells, giving 33 x 33 = 1,089 vertices with x and y from (0 - 16) * 4 =
    // -64 to 64.
    for (int j = 0; j <= kCells; ++j)
      for (int i = 0; i <= kCells; ++i)
        hull.push_back({(float(i) - kCells / 2) * kCell, (float(j) - kCells / 2) * kCell, -3});
    // One row of cells fewer than the vertices allow: the last triangles end at y = (31 - 16) * 4
    // = 60, and the vertex row at y = 64 is in no triangle.
    for (int j = 0; j < kCells - 1; ++j)
      for (int i = 0; i < kCells; ++i) {
        // A vertex row is kCells + 1 long. The first cell has a = 0, b = 1, c = 33, d = 34, giving
        // triangles 0, 1, 33 and 1, 34, 33.
        const uint32_t a = uint32_t(j * (kCells + 1) + i), b = a + 1, c = a + kCells + 1, d = c + 1;
        indices.insert(indices.end(), {a, b, c, b, d, c});
      }
    void* out = nullptr;
    station->QueryInterface(IID_IPhysicOps, &out);
    IMeshGeometry* g = nullptr;
    static_cast<IPhysicOps*>(out)->GetMeshGeometry(g);
    auto* mesh = static_cast<MeshGeometryClass*>(g->GetSelf());
    mesh->MutableIndices() = indices;
    std::vector<D3DVECTOR> normals(hull.size(), D3DVECTOR{0, 0, 1});
    mesh->SetVertexData(hull, hull, normals, normals, int32_t(hull.size()));
    station->AddExtraSphere({{0, 0, 0}, 100});
    station->SmartTransform(nullptr);
    // Placed at index 30, so a walk of the list meets half the ships before the station.
    units.insert(units.begin() + kShips / 2, station);
    CollDetectorClass::SetWorldUnitsSource([this]() -> const std::vector<TBaseRenderUnit*>* { return &units; });

    // The player is not put into units, so the list given to the detector does not contain the
    // player itself.
    player = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(nullptr);
    auto* tuning = new TableConfig(Params());
    bpu = BaseAIUnitClass::Init(player, tuning);
    tuning->Free();
    bpu->SetPlayerControl();
    bpu->SetSpeed(100);
    RenderFrameCounter().NextFrame();
    // The spheres where the units stand (a drawn frame would put them there).
    for (TBaseRenderUnit* u : units) {
      u->GetBoundingSpheres();
      u->TransformSpheres(u->GetWorldMatrix());
    }
  }
  // Back to the start each step, so every step does the same work.
  void Reset() {
    bpu->SetPositionD({0, 0, 0});
    bpu->GetVelocityVector()->SetValue({100, 0, 0});
  }
};

// Built on the first call and kept for the whole process, so set-up is paid once and the address
// captured in the World stays valid.
World& TheWorld() {
  static World* world = new World;
  return *world;
}

// Stays -1 if PlayerStep is not run.
long g_stepAllocations = -1;
int g_triangles = 0;

void PlayerStep(benchmark::State& state) {
  World& w = TheWorld();
  w.Reset();
  // One step before counting keeps first-use allocations out of the figure.
  w.bpu->Tick(16);
  TPlayerCollisionPhysicComponent* flight = nullptr;
  w.bpu->GetPlayerControllerInterface(flight);
  const long before = g_allocations;
  long steps = 0;
  for (auto _ : state) {
    w.Reset();
    w.bpu->Tick(16);
    ++steps;
  }
  // Whole-number division: 3 allocations over 1,000 steps show as 0. The inner test avoids
  // dividing by zero steps.
  g_stepAllocations = (g_allocations - before) / (steps ? steps : 1);
  benchmark::DoNotOptimize(flight->Collision().HasContact());
  state.counters["candidates"] = flight->Collision().CandidateCount();
}
BENCHMARK(PlayerStep);

void PlainStep(benchmark::State& state) {
  World& w = TheWorld();
  // The same spheres and hull, read out once into arrays.
  struct Sphere {
    D3DVECTOR c;
    float r;
  };
  // mains, extras and w.units share one index, which lets a candidate number lead back to its
  // unit.
  std::vector<Sphere> mains;
  std::vector<std::vector<Sphere>> extras;
  for (TBaseRenderUnit* u : w.units) {
    mains.push_back({u->GetMainSphere()->WorldCentre, u->GetMainSphere()->WorldRadius});
    extras.emplace_back();
    for (const BoundingSphereStruct& s : *u->GetBoundingSpheres()) extras.back().push_back({s.WorldCentre, s.WorldRadius});
  }
  D3DMATRIX m;
  D3DXMatrixIdentity(&m);
  TOBBClass box(nullptr);
  D3DVECTOR pos{0, 0, 0}, vel{100, 0, 0};
  int touched = 0;
  for (auto _ : state) {
    pos = {0, 0, 0};
    vel = {100, 0, 0};
    // Only the translation row changes, so the rotation stays identity.
    m._41 = pos.x;
    m._42 = pos.y;
    m._43 = pos.z;
    box.Set(m, {1, 1, 1});
    int candidates[10];
    int count = 0;
    // Stopping at 10 keeps writes inside candidates; units after the tenth hit are not looked at.
    for (size_t i = 0; i < mains.size() && count < 10; ++i) {
      if (!box.SphereOverlaps(mains[i].c, mains[i].r)) continue;
      // One overlapping extra sphere is enough, and the break enters the unit only once.
      for (const Sphere& s : extras[i])
        if (box.SphereOverlaps(s.c, s.r)) {
          candidates[count++] = int(i);
          break;
        }
    }
    for (int k = 0; k < count; ++k) {
      // Only the station has triangles here, so ships that pass the sphere tests cost nothing
      // more.
      if (w.units[size_t(candidates[k])] != w.station) continue;
      for (size_t t = 0; t + 2 < w.indices.size(); t += 3) {
        const D3DVECTOR& a = w.hull[w.indices[t]];
        const D3DVECTOR& b = w.hull[w.indices[t + 1]];
        const D3DVECTOR& c = w.hull[w.indices[t + 2]];
        D3DVECTOR centre;
        float radius;
        TriangleBoundingSphere(radius, centre, a, b, c);
        const float dx = centre.x - box.Centre().x, dy = centre.y - box.Centre().y, dz = centre.z - box.Centre().z;
        const float reach = radius + box.Radius();
        // Comparing squares saves a square root. Spheres that just touch, with both sides equal,
        // are skipped.
        if (!(reach * reach > dx * dx + dy * dy + dz * dz)) continue;
        if (box.TriangleOverlaps(a, b, c)) {
          ++touched;
          break;
        }
      }
    }
    // 16 ms at speed 100 moves x by 1.6. The next iteration starts from zero again, so
    // DoNotOptimize is what keeps this work alive.
    pos = {pos.x + vel.x * 0.016f, pos.y + vel.y * 0.016f, pos.z + vel.z * 0.016f};
    benchmark::DoNotOptimize(pos);
  }
  benchmark::DoNotOptimize(touched);
  // 31 * 32 * 6 = 5,952 indices, so 1,984 triangles.
  g_triangles = int(w.indices.size() / 3);
}
BENCHMARK(PlainStep);

}  // namespace

int main(int argc, char** argv) {
  const int rc = RunWithRatios(argc, argv, {{"player step with collision", {"PlayerStep", "PlainStep"}}});
  // The globals are filled while the benchmarks run, so they are printed after RunWithRatios
  // returns.
  std::printf("hull triangles: %d, ships: %d\n", g_triangles, kShips);
  std::printf("allocations per player step: %ld\n", g_stepAllocations);
  return rc;
}
