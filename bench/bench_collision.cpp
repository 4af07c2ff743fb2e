// Segment tests against a unit's sphere tree (the hit sphere's few triangles) against
// the same segments tested against every triangle of the same low-poly mesh. A grid of
// 12,000 triangles is clipped into ten spheres along it.
//
// And the collision check of every moving unit of a world, 50 units against 1000 at the
// same density, per unit: the candidates come from the grid of the engine's ship-like
// units, so a unit should cost about the same in either world.
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "physics/BaseAIUnit.h"
#include "physics/CameraClass.h"
#include "render/FrameCounter.h"
#include "render/RE_RenderObject.h"
#include "scene/BSphere.h"
#include "scene/BaseRenderUnit.h"
#include "scene/CollDetector.h"
#include "scene/EngineClass.h"
#include "scene/MeshGeometry.h"
#include "scene/UnitGrid.h"
#include "scene/UpdaterManager.h"

namespace {

constexpr int kCellsX = 100, kCellsY = 60;  // 2 triangles a cell: 12,000
constexpr int kSpheres = 10;
constexpr int kSegments = 256;

struct Scene {
  TBaseRenderUnit* unit = nullptr;
  BSpheresContainerClass* container = nullptr;
  MeshGeometryClass* source = nullptr;
  TRenderObject* ro = nullptr;
  std::vector<D3DVECTOR> from, to;

  Scene() {
    CreateUpdaterManager();
    TEngine = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
    ro = new TRenderObject;
    ro->boxMin = {-80, -10, -1};
    ro->boxMax = {80, 10, 1};
    unit = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(nullptr);
    unit->AddRenderObject(ro);
    RenderFrameCounter().NextFrame();
    unit->CalcBoundingSphere(nullptr, nullptr, nullptr);

    // A flat grid in z = 0, x in [-80, 80], y in [-10, 10], facing +z.
    std::vector<D3DVECTOR> p, n;
    for (int j = 0; j <= kCellsY; ++j)
      for (int i = 0; i <= kCellsX; ++i) {
        p.push_back({-80.0f + 160.0f * float(i) / kCellsX, -10.0f + 20.0f * float(j) / kCellsY, 0});
        n.push_back({0, 0, 1});
      }
    source = new MeshGeometryClass(unit, "lowpoly");
    source->SetVertexData(p, p, n, n, int32_t(p.size()));
    std::vector<uint32_t>& idx = source->MutableIndices();
    for (int j = 0; j < kCellsY; ++j)
      for (int i = 0; i < kCellsX; ++i) {
        const uint32_t a = uint32_t(j * (kCellsX + 1) + i), b = a + 1, c = a + kCellsX + 1, d = c + 1;
        idx.insert(idx.end(), {a, b, c, b, d, c});
      }

    unit->CreateBSphereContainer();
    container = unit->GetBSphereContainer();
    for (int k = 0; k < kSpheres; ++k) container->AddSphere({-72.0f + 16.0f * float(k), 0, 0}, false, 11.0f);
    auto* builder = new BSMeshBuilderClass();
    builder->Build(container, source);
    builder->Free();
    unit->SmartTransform(nullptr);

    std::mt19937 rng(7);
    std::uniform_real_distribution<float> x(-79, 79), y(-9, 9);
    for (int s = 0; s < kSegments; ++s) {
      const float px = x(rng), py = y(rng);
      from.push_back({px, py, 5});
      to.push_back({px, py, -5});
    }
  }
};

Scene& TheScene() {
  static Scene* scene = new Scene;
  return *scene;
}

void TreeQuery(benchmark::State& state) {
  Scene& s = TheScene();
  int hits = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < s.from.size(); ++i) {
      BSphereClass* hit = nullptr;
      D3DVECTOR n, p;
      if (!CollDetectorClass::IsRayIntersectObject(s.container, s.from[i], hit, n, p, s.to[i])) continue;
      IMeshGeometry* mesh = hit->GetMeshGeometry();
      if (!mesh) continue;
      const D3DVECTOR *pos = nullptr, *nor = nullptr;
      const uint32_t* idx = nullptr;
      int32_t count = 0;
      mesh->GetWorldArrays(pos, nor, count, idx);
      const D3DVECTOR d{s.to[i].x - s.from[i].x, s.to[i].y - s.from[i].y, s.to[i].z - s.from[i].z};
      ColliseDetectorTriangles t(pos, 1.0f, 0.0f, count, idx, nor);
      hits += t.IntersectSegment(s.from[i], d, n, p);
    }
  }
  benchmark::DoNotOptimize(hits);
  state.counters["hits_per_pass"] = double(hits) / double(state.iterations());
}
BENCHMARK(TreeQuery);

void BruteForce(benchmark::State& state) {
  Scene& s = TheScene();
  const D3DVECTOR *pos = nullptr, *nor = nullptr;
  const uint32_t* idx = nullptr;
  int32_t count = 0;
  s.source->GetWorldArrays(pos, nor, count, idx);
  int hits = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < s.from.size(); ++i) {
      const D3DVECTOR d{s.to[i].x - s.from[i].x, s.to[i].y - s.from[i].y, s.to[i].z - s.from[i].z};
      ColliseDetectorTriangles t(pos, 1.0f, 0.0f, count, idx, nor);
      D3DVECTOR n, p;
      hits += t.IntersectSegment(s.from[i], d, n, p);
    }
  }
  benchmark::DoNotOptimize(hits);
  state.counters["hits_per_pass"] = double(hits) / double(state.iterations());
}
BENCHMARK(BruteForce);

// A world of moving units 100 apart on a lattice, each with a one-sphere tree and a
// detector, under its own render engine.
struct World {
  TEngineClass* engine = nullptr;
  std::vector<CollDetectorClass*> detectors;

  explicit World(int count) {
    engine = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
    TEngine = engine;
    // A cube of units at the same spacing whatever their number.
    const int side = int(std::ceil(std::cbrt(double(count))));
    for (int i = 0; i < count; ++i) {
      TBaseRenderUnit* u = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(engine);
      engine->AddChild(u);
      u->SetFlags(BRU_SHIP);
      u->SetPosition({100.0f * float(i % side), 100.0f * float(i / side % side), 100.0f * float(i / (side * side))});
      auto* ro = new TRenderObject;
      ro->boxMin = {-10, -10, -10};
      ro->boxMax = {10, 10, 10};
      u->AddRenderObject(ro);
      RenderFrameCounter().NextFrame();
      u->CalcBoundingSphere(nullptr, nullptr, nullptr);
      u->CreateBSphereContainer();
      u->GetBSphereContainer()->AddSphere({0, 0, 0}, false, 10);
      u->SmartTransform(nullptr);
      // Drawn once where it stands, as the game draws every unit: its main sphere is there.
      u->Render();
      auto* bpu = new BaseAIUnitClass();
      TShipPhysicParams params;
      params.Kind = 2;
      params.MaxVelocity = params.Velocity = 120;
      bpu->SetPhysicParams(params);
      bpu->SetVelocity({30.0f, float(i % 7) - 3.0f, 0});
      bpu->SetOwnerBRU(u);
      u->SetBPU(bpu);
      detectors.push_back(new CollDetectorClass(u));
    }
    engine->Tick(30.0f);
  }

  int Tick() {
    // A step of the game's loop: neighbours are found anew.
    TUnitGrid::Get().BeginStep();
    int hits = 0;
    for (CollDetectorClass* d : detectors) {
      CollDataClass* record = nullptr;
      if (d->CheckCollision(record) && record) {
        ++hits;
        record->Free();
      }
    }
    return hits;
  }
};

World& WorldOf(int count) {
  static std::map<int, World*> worlds;
  auto it = worlds.find(count);
  if (it == worlds.end()) it = worlds.emplace(count, new World(count)).first;
  TEngine = it->second->engine;
  return *it->second;
}

void CollisionCheck(benchmark::State& state) {
  TheScene();
  World& w = WorldOf(int(state.range(0)));
  int hits = 0;
  for (auto _ : state) hits += w.Tick();
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(CollisionCheck)->Arg(50)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Targets: the tree at most a quarter of the brute-force time; a unit of the large world
  // at most 1.5 times a unit of the small one.
  return RunWithPerItemRatios(argc, argv,
                              {{"tree query vs all triangles", "TreeQuery", "BruteForce"},
                               {"per-unit collision check, 1000 vs 50 units", "CollisionCheck/1000",
                                "CollisionCheck/50", 1000, 50}},
                              "");
}
