// A frame of 200 pooled damage hits, each with a splash over 300 registered ships, against
// the same arithmetic (gaps, falloffs, defence factors, the layers of the base rule) on
// plain arrays. Prints the ratio and the allocations per frame (none expected).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "CountingAllocator.h"
#include "game/Detectors.h"
#include "game/GameEvents.h"
#include "game/GameLists.h"
#include "game/GameObject.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"
#include "game/ObjManagers.h"
#include "game/ObjectEffects.h"
#include "scene/BaseRenderUnit.h"

namespace {

constexpr int kShips = 300;
constexpr int kHits = 200;
constexpr float kSplash = 300;

D3DVECTOR Spot(int i) { return {float((i * 37) % 2000), float((i * 91) % 2000), float((i * 13) % 300)}; }
float Radius(int i) { return float(10 + i % 40); }
float Defence(int i) { return float(50 + i % 50); }

// Shields far above what the frames take: the hits stay in the shield layer and no ship
// is ever destroyed, so every frame does the same work.
constexpr float kShield = 1e9f;

struct World {
  std::vector<TBaseRenderUnit*> units;
  std::vector<TGameObject*> ships;
  TDynamicObjManager* pool = nullptr;
  TBaseGameObject* effects = nullptr;
  World() {
    CreateObjManagersManager();
    CreateGlobalObjectsRoot();
    CreateGlobalObjectsLists();
    ObjManagersManager()->createStandartManagers();
    pool = ObjManagersManager()->StandardManager("TDamageEffect");
    for (int i = 0; i < kShips; ++i) {
      auto* ship = new TGameObject("s" + std::to_string(i), GameObjectsList);
      auto* unit = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(nullptr);
      unit->SetPosition(Spot(i));
      unit->SmartTransform(nullptr);
      unit->SetRadius(Radius(i));
      units.push_back(unit);
      ship->SetBRUHex(unit);
      ship->SOClass()->setValue(2);
      ship->IsTargeted()->Activate();
      ship->Params()->Param("defencefactor")->Cur()->setValue(Defence(i));
      ship->Params()->Param("shield")->Cur()->setValue(kShield);
      ships.push_back(ship);
    }
    // The projectile whose effects list the hits are taken into.
    effects = ships[0]->Effects();
  }
  ~World() {
    DestroyGlobalObjects();
    DestroyObjManagersManager();
    for (TBaseRenderUnit* u : units) u->Free();
  }
  void Frame() {
    for (int h = 0; h < kHits; ++h) {
      auto* d = static_cast<TDamageEffect*>(pool->getObject());
      d->reinit("dmg_", effects);
      d->Damage()->setValue(10);
      d->ShieldDamage()->setValue(1);
      d->ArmorDamage()->setValue(5);
      d->Splash()->setValue(kSplash);
      d->OnEnable()->SetEventData(ships[size_t(h * 7 % kShips)]);
      d->OnEnable()->Event();
    }
    // The frame's end hands the used records back to their pool.
    DeletedObjects->Tick(0);
  }
};

long g_frameAllocations = -1;

void PooledHits(benchmark::State& state) {
  World world;
  world.Frame();
  world.Frame();
  const long before = g_allocations;
  long frames = 0;
  for (auto _ : state) {
    world.Frame();
    ++frames;
  }
  g_frameAllocations = (g_allocations - before) / (frames ? frames : 1);
}
BENCHMARK(PooledHits);

void PlainHits(benchmark::State& state) {
  std::vector<D3DVECTOR> pos;
  std::vector<float> radius, defence, shield, armor, durability, temperature;
  for (int i = 0; i < kShips; ++i) {
    pos.push_back(Spot(i));
    radius.push_back(Radius(i));
    defence.push_back(Defence(i));
    shield.push_back(kShield);
    armor.push_back(0);
    durability.push_back(1000);
    temperature.push_back(0);
  }
  auto apply = [&](int s, float damage, float shieldDamage, float armorDamage) {
    if (shield[s] > 0) shield[s] -= shieldDamage;
    if (!(shield[s] > 0) && armor[s] > 0) armor[s] -= armorDamage;
    if (!(shield[s] > 0) && !(armor[s] > 0)) durability[s] -= damage;
    temperature[s] += 0;
  };
  for (auto _ : state) {
    for (int h = 0; h < kHits; ++h) {
      const int hit = h * 7 % kShips;
      const float x = defence[hit] * 0.01f;
      apply(hit, 10 * x, 1 * x, 5 * x);
      for (int s = 0; s < kShips; ++s) {
        if (s == hit) continue;
        const double dx = double(pos[hit].x) - pos[s].x, dy = double(pos[hit].y) - pos[s].y,
                     dz = double(pos[hit].z) - pos[s].z;
        float d = float(int(std::trunc(std::sqrt(dx * dx + dy * dy + dz * dz) - radius[hit] - radius[s])));
        if (d > kSplash) continue;
        if (d < 0) d = 0;
        const float f = (1 - d * d / (kSplash * kSplash)) * defence[s] * 0.01f;
        apply(s, 10 * f, 1 * f, 5 * f);
      }
    }
    benchmark::DoNotOptimize(shield.data());
  }
}
BENCHMARK(PlainHits);

}  // namespace

int main(int argc, char** argv) {
  const int rc = RunWithRatios(argc, argv, {{"pooled damage hits with splash", {"PooledHits", "PlainHits"}}});
  std::printf("allocations per frame of %d hits: %ld\n", kHits, g_frameAllocations);
  return rc;
}
