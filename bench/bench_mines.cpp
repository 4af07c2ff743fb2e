// A tick of 100 armed mines and 5 magnets among 300 ships, against the same gaps and
// attitude reads on plain arrays. The ships are friends of the mines' side, so every mine
// looks round every tick and nothing is chased or destroyed: each frame does the same work.
// Prints the ratio and the allocations per tick (none expected).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "CountingAllocator.h"
#include "game/Fractions.h"
#include "game/GameEvents.h"
#include "game/GameLists.h"
#include "game/GameObject.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"
#include "game/ItemEffects.h"
#include "game/Mines.h"
#include "game/ObjManagers.h"
#include "scene/BaseRenderUnit.h"

namespace {

constexpr int kShips = 300;
constexpr int kMines = 100;
constexpr int kMagnets = 5;
constexpr float kMineRadius = 1000;
constexpr float kMagnetSplash = 50;
constexpr float kFriendly = 80;

D3DVECTOR ShipSpot(int i) { return {float((i * 37) % 2000), float((i * 91) % 2000), float((i * 13) % 300)}; }
// Mines float above the ships: out of the magnets' reach, with many ships in their own.
D3DVECTOR MineSpot(int i) { return {float((i * 53) % 2000), float((i * 29) % 2000), 1000.0f + float(i % 7)}; }
float ShipRadius(int i) { return float(10 + i % 40); }
constexpr float kMineBody = 2;

struct World {
  std::vector<TBaseRenderUnit*> units;
  std::vector<TGameObject*> ships;
  std::vector<TGameObjectMine*> mines;
  World() {
    CreateObjManagersManager();
    CreateGlobalObjectsRoot();
    CreateGlobalObjectsLists();
    auto* minesSide = new TFraction("layers", FractionsList);
    new TFraction("fleet", FractionsList);
    static_cast<TGameObjectSubParam*>(minesSide->Attitudes()->findChild("fleet"))->setValue(kFriendly);
    for (int i = 0; i < kShips; ++i) {
      auto* ship = new TGameObject("s" + std::to_string(i), GameObjectsList);
      ship->SetBRUHex(Place(ShipSpot(i), ShipRadius(i)));
      ship->SOClass()->setValue(2);
      ship->Fraction()->stringUpdate("fleet");
      ships.push_back(ship);
    }
    for (int i = 0; i < kMines; ++i) {
      auto* mine = new TGameObjectMine("m" + std::to_string(i), GameObjectsList);
      mine->SetBRUHex(Place(MineSpot(i), kMineBody));
      // Armed as its timer leaves it: a mine, ticking, with a lifetime that never ends here.
      mine->SOClass()->setValue(14);
      mine->Fraction()->stringUpdate("layers");
      mine->ActivateRadius()->setValue(kMineRadius);
      mine->SetLifetime(1e30f);
      mine->OnTick()->Activate();
      mines.push_back(mine);
    }
    for (int i = 0; i < kMagnets; ++i) {
      auto* magnet = new TMagnitEffect("magnet", ships[size_t(i * 50)]->Effects());
      magnet->SetRadius(kMagnetSplash);
      magnet->OnEnable()->SetEventData(ships[size_t(i * 50)]);
      magnet->OnEnable()->Event();
    }
  }
  TBaseRenderUnit* Place(D3DVECTOR at, float radius) {
    auto* unit = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(nullptr);
    unit->SetPosition(at);
    unit->SmartTransform(nullptr);
    unit->SetRadius(radius);
    units.push_back(unit);
    return unit;
  }
  ~World() {
    DestroyGlobalObjects();
    DestroyObjManagersManager();
    for (TBaseRenderUnit* u : units) u->Free();
  }
  // The game's tick list: the mines' and the magnets' ticks.
  void Tick() { TickedObjects->Tick(16); }
};

long g_tickAllocations = -1;
int g_chasing = -1;

void MinesAndMagnets(benchmark::State& state) {
  World world;
  world.Tick();
  world.Tick();
  const long before = g_allocations;
  long ticks = 0;
  for (auto _ : state) {
    world.Tick();
    ++ticks;
  }
  g_tickAllocations = (g_allocations - before) / (ticks ? ticks : 1);
  g_chasing = 0;
  for (TGameObjectMine* m : world.mines) g_chasing += m->EnemyFound()->value();
}
BENCHMARK(MinesAndMagnets);

int32_t Gap(const D3DVECTOR& a, float ra, const D3DVECTOR& b, float rb) {
  const double dx = double(a.x) - b.x, dy = double(a.y) - b.y, dz = double(a.z) - b.z;
  return int32_t(std::trunc(std::sqrt(dx * dx + dy * dy + dz * dz) - ra - rb));
}

void PlainArrays(benchmark::State& state) {
  // "obj" as the tick walks it: the ships, then the mines.
  struct Entry {
    D3DVECTOR at;
    float radius;
    int soClass;
    int side;
  };
  std::vector<Entry> objects;
  for (int i = 0; i < kShips; ++i) objects.push_back({ShipSpot(i), ShipRadius(i), 2, 1});
  for (int i = 0; i < kMines; ++i) objects.push_back({MineSpot(i), kMineBody, 14, 0});
  const float attitude[2][2] = {{50, kFriendly}, {50, 50}};
  std::vector<float> timeleft(kMines, 0);
  int found = 0, destroyed = 0;
  for (auto _ : state) {
    for (int m = 0; m < kMines; ++m) {
      const Entry& mine = objects[size_t(kShips + m)];
      for (const Entry& o : objects) {
        if (&o == &mine || o.soClass != 2) continue;
        if (float(Gap(mine.at, mine.radius, o.at, o.radius)) > kMineRadius) continue;
        if (attitude[mine.side][o.side] < 50) ++found;
      }
      timeleft[size_t(m)] += 0.016f;
    }
    for (int g = 0; g < kMagnets; ++g) {
      const Entry& centre = objects[size_t(g * 50)];
      for (const Entry& o : objects) {
        if (&o == &centre || (o.soClass != 3 && o.soClass != 14)) continue;
        if (float(Gap(centre.at, centre.radius, o.at, o.radius)) <= kMagnetSplash) ++destroyed;
      }
    }
    benchmark::DoNotOptimize(found);
    benchmark::DoNotOptimize(destroyed);
    benchmark::DoNotOptimize(timeleft.data());
  }
}
BENCHMARK(PlainArrays);

}  // namespace

int main(int argc, char** argv) {
  const int rc = RunWithRatios(argc, argv, {{"mines and magnets tick", {"MinesAndMagnets", "PlainArrays"}}});
  std::printf("allocations per tick of %d mines and %d magnets among %d ships: %ld (mines chasing: %d)\n", kMines,
              kMagnets, kShips, g_tickAllocations, g_chasing);
  return rc;
}
