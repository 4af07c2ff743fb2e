// A gun tick of 100 armed ships: each gun is reloaded, checks its charge, takes a bullet
// and a damage copy from their pools, draws its delay, places its aim at the target's lead
// point and scales the damage; against the same arithmetic on plain arrays. The fired
// bullets go back to their pool between the timed ticks. Prints the ratio and the
// allocations per tick (none expected once the pools are warm).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "CountingAllocator.h"
#include "core/EngineMath.h"
#include "core/LuaMachine.h"
#include "core/ObjectIds.h"
#include "game/Bullet.h"
#include "game/GameEvents.h"
#include "game/GameLists.h"
#include "game/GameObject.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"
#include "game/Guns.h"
#include "game/Item.h"
#include "game/ObjManagers.h"
#include "game/ObjectEffects.h"
#include "scene/BaseRenderUnit.h"
#include "scene/EngineClass.h"

namespace {

constexpr int kShips = 100;

D3DVECTOR Spot(int i) { return {float((i * 37) % 2000), float((i * 91) % 2000), float((i * 13) % 300)}; }

struct World {
  std::vector<TBaseRenderUnit*> units;
  std::vector<TGameItem*> items;
  std::vector<TGameObjectGunEffect*> guns;
  std::vector<TGameObject*> ships;
  TDynamicObjManager* bullets = nullptr;

  // Each unit is also recorded in `units`, through which the destructor frees it after the game
  // objects are gone.
  TBaseRenderUnit* Unit(D3DVECTOR at) {
    auto* u = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(nullptr);
    u->SetPosition(at);
    u->SmartTransform(nullptr);
    u->SetRadius(10);
    units.push_back(u);
    return u;
  }

  World() {
    CreateObjManagersManager();
    CreateGlobalObjectsRoot();
    CreateGlobalObjectsLists();
    LUA_Init();
    ObjManagersManager()->createStandartManagers();
    bullets = ObjManagersManager()->StandardManager("TGameObjectBullet");
    TEngine = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
    // The keys must match the effect names given to each shot below: "shot", "burst" and "muzzle".
    LuaMachine->RunCommand("fx = { shot = { hex = 11 }, burst = { hex = 12 }, muzzle = { hex = 13 } }");
    for (int i = 0; i < kShips; ++i) {
      auto* ship = new TGameObject("s" + std::to_string(i), GameObjectsList);
      ship->SetBRUHex(Unit(Spot(i)));
      ship->SOClass()->setValue(2);
      ship->Params()->Param("damagefactor")->Cur()->setValue(80);
      ships.push_back(ship);
    }
    for (int i = 0; i < kShips; ++i) {
      auto* item = new TGameItem("gun" + std::to_string(i), ItemsList);
      item->Mesh()->setValue("bench_gun");
      item->ParentShip()->setValue(ships[size_t(i)]);
      const D3DVECTOR at = Spot(i);
      // The gun sits 5 above its ship's centre; PlainTick starts its aim from the same raised
      // point.
      item->SetBRUHex(Unit({at.x, at.y, at.z + 5}));
      // Large enough that firing never empties the gun. In the plain loop's float arithmetic 1e9 -
      // 1 even rounds back to 1e9, as neighbouring floats there are 64 apart.
      item->Charge()->Max()->setValue(1e9f);
      item->Charge()->Cur()->setValue(1e9f);
      item->Reloading()->Max()->setValue(1);
      item->BulletType()->setValue(1);
      auto* gun = new TGameObjectGunEffect("gun", item->Effects());
      auto* shot = new TGameObjectShotEffect("shot", gun->Shots());
      shot->MainFx()->setValue("shot");
      shot->EndFx()->setValue("burst");
      shot->StartFx()->setValue("muzzle");
      shot->HelperId()->setValue("weapon");
      shot->ShotMaxDelay()->setValue(0.2f);
      shot->BulletType()->setValue("TGameObjectBullet");
      auto* damage = new TDamageEffect("dmg", shot->ShotEffects());
      damage->SetDamage(10);
      damage->SetShieldDamage(4);
      damage->SetArmorDamage(2);
      items.push_back(item);
      guns.push_back(gun);
    }
    CreatedObjects->Tick(0);
    for (int i = 0; i < kShips; ++i) {
      // Targets form a ring: gun 0 aims at ship 1 and gun 99 at ship 0. This needs all the ships
      // to exist, hence a loop of its own.
      guns[size_t(i)]->OnEnable()->SetEventData(ships[size_t((i + 1) % kShips)]);
      guns[size_t(i)]->OnEnable()->Event();
    }
    // Enabling may already have taken bullets, so they are handed back before the first tick.
    ReturnBullets();
  }
  ~World() {
    DestroyGlobalObjects();
    DestroyObjManagersManager();
    TEngine->Free();
    TEngine = nullptr;
    for (TBaseRenderUnit* u : units) u->Free();
    EODestroyManager().Process();
  }
  void Tick() {
    for (size_t i = 0; i < guns.size(); ++i) {
      // Refilled to its maximum of 1 before the event, so that every gun is ready on every tick;
      // the plain loop does the same with `reload`.
      items[i]->Reloading()->Cur()->setValue(1);
      guns[i]->OnTick()->Event();
    }
  }
  // The bullets of the last tick back to their pool. Fired bullets hang nowhere: they are
  // known by identifier (given when a gun names them), looked for again only when a tick
  // used one not seen before.
  void ReturnBullets() {
    size_t returned = 0;
    // The quick path: once the pool's bullets have all been seen, their identifiers are enough.
    // Those that no longer resolve, or are already deleted, are skipped and not counted.
    for (uint32_t id : known_)
      if (auto* b = FindById<TGameObjectBullet>(id); b && !b->IsDeleted()) {
        b->Delete();
        ++returned;
      }
    // A tick is expected to fire one bullet per ship, so fewer than 100 returned means some may be
    // unknown, and the slow search runs.
    if (returned < size_t(kShips)) {
      auto* probe = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(nullptr);
      // A fresh object's identifier serves as the upper bound of the search: with 5001,
      // identifiers 1 to 5000 are tried. This relies on identifiers being handed out in rising
      // order.
      const uint32_t top = probe->ObjectId();
      probe->Free();
      for (uint32_t id = 1; id < top; ++id)
        if (auto* b = FindById<TGameObjectBullet>(id); b && !b->IsDeleted()) {
          // The IsDeleted test above keeps bullets deleted by the first loop from being recorded
          // twice.
          known_.push_back(id);
          b->Delete();
        }
    }
    // Deleted bullets reach their pool only here, so this must follow both loops and come before
    // the next tick.
    DeletedObjects->Tick(0);
  }
  std::vector<uint32_t> known_;
};

long g_tickAllocations = -1;

void GunTick(benchmark::State& state) {
  World world;
  // Warm-up ticks let the pools and `known_` grow before anything is counted.
  for (int i = 0; i < 3; ++i) {
    world.Tick();
    world.ReturnBullets();
  }
  long allocations = 0, ticks = 0;
  for (auto _ : state) {
    // Counted around Tick alone, because ReturnBullets may itself allocate, for its probe or when
    // `known_` grows.
    const long before = g_allocations;
    world.Tick();
    allocations += g_allocations - before;
    ++ticks;
    state.PauseTiming();
    world.ReturnBullets();
    state.ResumeTiming();
  }
  g_tickAllocations = allocations / (ticks ? ticks : 1);
}
BENCHMARK(GunTick);

void PlainTick(benchmark::State& state) {
  // The defaults repeat what World sets up: damage 10, 4 and 2, factor 80, a delay of up to 0.2
  // and a full reload of 1.
  struct Gun {
    float charge = 1e9f, chargeSpeed = -1, reload = 0, reloadMax = 1, reloadSpeed = 0;
    float minDelay = 0, maxDelay = 0.2f, delay = 0;
    D3DVECTOR from{}, aim{};
    float damage = 10, shieldDamage = 4, armorDamage = 2, factor = 80, temperature = 0;
    int target = 0;
  };
  struct Shot {
    float delay, damage, shieldDamage, armorDamage;
    D3DVECTOR aim;
  };
  std::vector<Gun> guns(kShips);
  std::vector<D3DVECTOR> pos(kShips), vel(kShips);
  for (int i = 0; i < kShips; ++i) {
    pos[size_t(i)] = Spot(i);
    vel[size_t(i)] = {0, 0, 0};
    guns[size_t(i)].from = {pos[size_t(i)].x, pos[size_t(i)].y, pos[size_t(i)].z + 5};
    guns[size_t(i)].target = (i + 1) % kShips;
  }
  // Sized once outside the timed loop; each gun adds at most one shot, so `n` cannot pass kShips.
  std::vector<Shot> shots(kShips);
  for (auto _ : state) {
    size_t n = 0;
    for (Gun& g : guns) {
      g.reload = g.reloadMax;
      g.reloadSpeed = 100.0f / 100.0f;
      // The charge is rounded before the test, so 0.4 counts as empty.
      if (std::nearbyint(g.charge) == 0 || g.reload != g.reloadMax) continue;
      g.charge = std::nearbyint(g.charge + g.chargeSpeed);
      g.reload = 0;
      // The delay is drawn in steps of 1/100000: a range of 0.2 gives a span of 20000, and a draw
      // of 5000 becomes 0.05. A span below 1 skips the draw and leaves the minimum delay.
      const float span = std::nearbyint((g.maxDelay - g.minDelay) * 100000.0f);
      const int32_t r = span >= 1 ? MathRandomWhole(int32_t(span)) : 0;
      const D3DVECTOR t = pos[size_t(g.target)], v = vel[size_t(g.target)];
      const float dx = t.x - g.from.x, dy = t.y - g.from.y, dz = t.z - g.from.z;
      const float k = std::sqrt(dx * dx + dy * dy + dz * dz) / 3000.0f;
      const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
      // The lead is the target's velocity times distance / 3000, so 0.5 at a distance of 1500.
      // Velocities are zero here, so the aim is the target's own position, though the distance and
      // speed are still computed.
      const D3DVECTOR aim = speed >= 1 ? D3DVECTOR{t.x + v.x * k, t.y + v.y * k, t.z + v.z * k} : t;
      // A factor of 80 scales by 0.8: damage 10 becomes 8, shield damage 4 becomes 3.2 and armour
      // damage 2 becomes 1.6.
      const float f = g.factor * 0.01f;
      g.temperature += 0;
      shots[n++] = {float(r) / 100000.0f + g.minDelay, g.damage * f, g.shieldDamage * f, g.armorDamage * f, aim};
    }
    benchmark::DoNotOptimize(shots.data());
  }
}
BENCHMARK(PlainTick);

}  // namespace

int main(int argc, char** argv) {
  const int rc = RunWithRatios(argc, argv, {{"gun tick of 100 armed ships", {"GunTick", "PlainTick"}}});
  std::printf("allocations per gun tick of %d ships: %ld\n", kShips, g_tickAllocations);
  return rc;
}
