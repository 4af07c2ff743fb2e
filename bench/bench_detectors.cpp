// The detectors' pass over 300 targeted ships and 30 detectors, against the same loop over
// plain arrays of positions, radii, reaches and attitudes. Prints the ratio and the
// allocations per pass (none expected).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "BenchRatio.h"
#include "CountingAllocator.h"
#include "game/Detectors.h"
#include "game/Fractions.h"
#include "game/GameLists.h"
#include "game/GameObject.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"
#include "game/ObjManagers.h"
#include "scene/BaseRenderUnit.h"

namespace {

constexpr int kTargets = 300;
constexpr int kDetectors = 30;

// Positions follow from the index alone, so the plain arrays get the same layout as the engine's
// objects: index 60 gives x 2220 % 2000 = 220, y 5460 % 2000 = 1460 and z 780 % 300 = 180.
D3DVECTOR Spot(int i) { return {float((i * 37) % 2000), float((i * 91) % 2000), float((i * 13) % 300)}; }

struct World {
  std::vector<TBaseRenderUnit*> units;
  World() {
    CreateObjManagersManager();
    CreateGlobalObjectsRoot();
    CreateGlobalObjectsLists();
    auto* red = new TFraction("red", FractionsList);
    auto* blue = new TFraction("blue", FractionsList);
    // The child is used unchecked, so an entry named "red" must exist here. The value 10 lies
    // under the 50 that the plain loop tests attitudes against.
    static_cast<TGameObjectSubParam*>(blue->Attitudes()->findChild("red"))->setValue(10);
    // Indices 0 to 299 become targets and 300 to 329 detectors; PlainPass splits its arrays at the
    // same index.
    for (int i = 0; i < kTargets + kDetectors; ++i) {
      auto* ship = new TGameObject("s" + std::to_string(i), GameObjectsList);
      auto* unit = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(nullptr);
      unit->SetPosition(Spot(i));
      unit->SmartTransform(nullptr);
      unit->SetRadius(float(10 + i % 90));
      units.push_back(unit);
      ship->SetBRUHex(unit);
      if (i < kTargets) {
        ship->Fraction()->setValue(red);
        ship->IsTargeted()->Activate();
      } else {
        ship->Fraction()->setValue(blue);
        ship->DetectRange()->setValue(150);
        ship->IsDetector()->setValue(1);
      }
    }
  }
  ~World() {
    DestroyGlobalObjects();
    for (TBaseRenderUnit* u : units) u->Free();
    DestroyObjManagersManager();
  }
};

long g_passAllocations = -1;

void DetectorPass(benchmark::State& state) {
  World world;
  // One pass runs before the count is taken, so allocations made only on the first pass are left
  // out.
  GameDetectors->onTickFunc(nullptr, nullptr);
  const long before = g_allocations;
  long passes = 0;
  for (auto _ : state) {
    GameDetectors->onTickFunc(nullptr, nullptr);
    ++passes;
  }
  // Whole-number division: 5 allocations over 1000 passes print as 0. The inner test avoids
  // dividing by zero passes.
  g_passAllocations = (g_allocations - before) / (passes ? passes : 1);
}
BENCHMARK(DetectorPass);

void PlainPass(benchmark::State& state) {
  std::vector<D3DVECTOR> pos;
  std::vector<float> radius, reach, attitude;
  std::vector<int> detected(kTargets);
  for (int i = 0; i < kTargets + kDetectors; ++i) {
    pos.push_back(Spot(i));
    radius.push_back(float(10 + i % 90));
    reach.push_back(150);
    attitude.push_back(10);
  }
  for (auto _ : state) {
    for (int& d : detected) d = 0;
    for (int t = 0; t < kTargets; ++t) {
      for (int d = kTargets; d < kTargets + kDetectors; ++d) {
        const double dx = double(pos[d].x) - pos[t].x, dy = double(pos[d].y) - pos[t].y,
                     dz = double(pos[d].z) - pos[t].z;
        // The gap runs from surface to surface and is cut toward zero. A distance of 250.7 with
        // radii 40 and 60 leaves 150.7, cut to 150, which is still within a reach of 150.
        const float gap = float(int(std::trunc(std::sqrt(dx * dx + dy * dy + dz * dz) - radius[d] - radius[t])));
        if (gap > reach[d]) continue;
        if (attitude[d] < 50) {
          detected[t] = 1;
          // One detector is enough, so the cost of a target depends on how early in the list a
          // detector in reach stands.
          break;
        }
      }
    }
    benchmark::DoNotOptimize(detected.data());
  }
}
BENCHMARK(PlainPass);

}  // namespace

int main(int argc, char** argv) {
  const int rc = RunWithRatios(argc, argv, {{"detector pass", {"DetectorPass", "PlainPass"}}});
  // Must come after the run, which fills the figure in; it stays -1 if DetectorPass did not run.
  std::printf("allocations per detector pass: %ld\n", g_passAllocations);
  return rc;
}
