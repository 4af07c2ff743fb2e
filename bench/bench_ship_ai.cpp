// One decision pass of 50 fighting ships' AI models: each ship searches its best enemy
// among 60 targeted ships near its anchor, checks its anchor distance and its distance to
// the enemy, and queues the one sequence that distance asks for. Against the same picks
// made by a plain loop over arrays of positions, radii, attitudes and attacker counts.
// Prints the ratio, the allocations of the enemy search (none expected) and of a whole
// pass (queueing makes a task; the events' log lines are built).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "CountingAllocator.h"
#include "game/Detectors.h"
#include "game/Fractions.h"
#include "game/GameEvents.h"
#include "game/GameLists.h"
#include "game/GameObject.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"
#include "game/ObjManagers.h"
#include "game/ShipAIModel.h"
#include "scene/BaseRenderUnit.h"

namespace {

// Times the decisions of 50 hunters through the game's event objects, then the same choices made
// with arrays. World builds the managers, lists, fractions, station, targets and hunters; its Pass
// fires three events for each hunter and then ends the frame. PlainDecisionPass places its points
// with the same spot and radius functions and keeps its own attacker counts and range flags from
// pass to pass. main prints the allocation counts and turns an allocating enemy search into a
// failing exit code.
constexpr int kShips = 50;
constexpr int kTargets = 60;
constexpr float kAnchorRange = 3000;
// The order matters to readers of PlainDecisionPass: its queued numbers match positions here, such
// as 3 for goToCurAnchor and 6 for nothing.
const char* const kSequences[] = {"newAttackManeur", "continueAttackManeur", "leaveFromObj", "goToCurAnchor",
                                  "onInToCurAnchor", "patrolProcess", "nothing", "onShutdown"};

// Hunters on a ring round the anchor; targets spread round it, some beyond its range.
D3DVECTOR HunterSpot(int i) {
  const float a = float(i) * 6.2831853f / kShips;
  return {1000 * std::cos(a), 1000 * std::sin(a), float(i % 7) * 30};
}
D3DVECTOR TargetSpot(int i) {
  const float a = float(i) * 2.399963f;
  // Grows by 53 a target, from 400 for target 0 to 3,527 for target 59. Target 50, at 3,050, is
  // already beyond the anchor range of 3,000.
  const float r = 400 + float((i * 53) % 3200);
  return {r * std::cos(a), r * std::sin(a), float((i * 17) % 400) - 200};
}
// 7 and 60 share no factor, so the 60 targets get 60 different radii, from 20 to 79.
float TargetRadius(int i) { return float(20 + (i * 7) % 60); }
constexpr float kHunterRadius = 25;
// Every fifth target is a friend.
bool Friendly(int i) { return i % 5 == 0; }

// The new unit is also appended to units, the list World's destructor frees.
TBaseRenderUnit* MakeUnit(D3DVECTOR at, float radius, std::vector<TBaseRenderUnit*>& units) {
  auto* unit = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(nullptr);
  unit->SetPosition(at);
  unit->SmartTransform(nullptr);
  unit->SetRadius(radius);
  units.push_back(unit);
  return unit;
}

struct World {
  std::vector<TBaseRenderUnit*> units;
  std::vector<TGameObjectShipAIModel*> models;
  std::vector<TGameEvent*> search, anchorCheck, distanceCheck;
  World() {
    CreateObjManagersManager();
    CreateGlobalObjectsRoot();
    CreateGlobalObjectsLists();
    for (const char* id : kSequences) new TBaseGameObjectList(id, TaskSequences);
    auto* red = new TFraction("red", FractionsList);
    auto* blue = new TFraction("blue", FractionsList);
    // Blue regards red at 10 and itself at 100, the same two figures the plain pass holds against
    // its limit of 50. Both fractions are created before these lookups.
    static_cast<TGameObjectSubParam*>(blue->Attitudes()->findChild("red"))->setValue(10);
    static_cast<TGameObjectSubParam*>(blue->Attitudes()->findChild("blue"))->setValue(100);
    auto* station = new TGameObject("station", GameObjectsList);
    station->SOClass()->setValue(7);
    station->SetBRUHex(MakeUnit({0, 0, 0}, 200, units));
    for (int i = 0; i < kTargets; ++i) {
      auto* ship = new TGameObject("t" + std::to_string(i), GameObjectsList);
      ship->SOClass()->setValue(2);
      ship->SetBRUHex(MakeUnit(TargetSpot(i), TargetRadius(i), units));
      ship->Fraction()->setValue(Friendly(i) ? blue : red);
      ship->IsTargeted()->Activate();
    }
    for (int i = 0; i < kShips; ++i) {
      auto* ship = new TGameObject("h" + std::to_string(i), GameObjectsList);
      ship->SOClass()->setValue(2);
      ship->SetBRUHex(MakeUnit(HunterSpot(i), kHunterRadius, units));
      ship->Fraction()->setValue(blue);
      // A new ship already has a child named "ai". It is deleted first so that the model made next
      // takes over that name.
      ship->findChild("ai")->Delete();
      auto* m = new TGameObjectShipAIModel("ai", ship);
      m->CurAnchor()->setValue(station);
      m->MaxAnchorRange()->setValue(kAnchorRange);
      // Hunters start inside their anchor range, as inAnchor does in the plain pass.
      m->InAnchorRange()->setValue(1);
      m->Enemies()->setMainAnchor(station, kAnchorRange);
      models.push_back(m);
      // These ids must match the model's own spelling, odd as it is: Pass calls through the
      // resulting pointers.
      search.push_back(dynamic_cast<TGameEvent*>(m->findChild("searshBestEnemy")));
      anchorCheck.push_back(dynamic_cast<TGameEvent*>(m->findChild("werifyAnchorDistance")));
      distanceCheck.push_back(dynamic_cast<TGameEvent*>(m->findChild("werifyAttackDistance")));
    }
    Frame();
  }
  // Game objects were given these units, so the objects go first, then the units, and the managers
  // last.
  ~World() {
    DestroyGlobalObjects();
    for (TBaseRenderUnit* u : units) u->Free();
    DestroyObjManagersManager();
  }
  // The end of a frame: what the decisions deleted (old tasks, attacker links) is freed.
  static void Frame() {
    CreatedObjects->Tick(0.016f);
    LinkedObjects->Tick(0.016f);
    DeletedObjects->Tick(0.016f);
  }
  void Pass() {
    for (int i = 0; i < kShips; ++i) {
      // The search goes first because the attack distance is measured to the enemy it picks.
      // Hunters run one after another, so each pick can change the attacker counts the next hunter
      // sees.
      search[size_t(i)]->Event();
      anchorCheck[size_t(i)]->Event();
      distanceCheck[size_t(i)]->Event();
    }
    Frame();
  }
};

// Stays -1 if AiDecisionPass is not run, and main then returns 1, since it accepts only 0.
long g_searchAllocations = -1;
long g_passAllocations = -1;

void AiDecisionPass(benchmark::State& state) {
  World world;
  // Two passes let the first picks and their tasks happen before anything is counted.
  world.Pass();
  world.Pass();
  // The search alone, on a settled world.
  long before = g_allocations;
  TBaseGameObject* found = nullptr;
  for (TGameObjectShipAIModel* m : world.models) found = m->Enemies()->getBestEnemy();
  benchmark::DoNotOptimize(found);
  g_searchAllocations = g_allocations - before;
  // Taken again so that the search above is not counted in the passes.
  before = g_allocations;
  long passes = 0;
  for (auto _ : state) {
    world.Pass();
    ++passes;
  }
  // Includes the Frame call that ends each pass. Whole-number division drops any fraction.
  g_passAllocations = (g_allocations - before) / (passes ? passes : 1);
}
BENCHMARK(AiDecisionPass);

// The same picks over plain arrays.
void PlainDecisionPass(benchmark::State& state) {
  struct P {
    double x, y, z;
  };
  std::vector<P> hunter, target;
  std::vector<float> targetRadius, attitude;
  // These persist across iterations, as the models' state does. In current, -1 means no enemy yet.
  std::vector<int> attackers(kTargets, 0), current(kShips, -1), inAnchor(kShips, 1), near(kShips, 0),
      queued(kShips, -1);
  for (int i = 0; i < kShips; ++i) {
    const D3DVECTOR p = HunterSpot(i);
    hunter.push_back({p.x, p.y, p.z});
  }
  for (int i = 0; i < kTargets; ++i) {
    const D3DVECTOR p = TargetSpot(i);
    target.push_back({p.x, p.y, p.z});
    targetRadius.push_back(TargetRadius(i));
    attitude.push_back(Friendly(i) ? 100.0f : 10.0f);
  }
  const float stationRadius = 200;
  auto length = [](const P& a, const P& b) {
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
  };
  const P anchor{0, 0, 0};
  for (auto _ : state) {
    for (int i = 0; i < kShips; ++i) {
      int best = -1, bestCount = 99999;
      for (int t = 0; t < kTargets; ++t) {
        // The distance is cut to a whole number before the test, so 3,000.9 still counts as in
        // range. Friends, at 100, are skipped.
        if (float(int(length(target[size_t(t)], anchor))) > kAnchorRange || attitude[size_t(t)] >= 50) continue;
        // A strict comparison keeps the first of equals. In the first pass hunter 0 takes target
        // 1, since target 0 is a friend; hunter 1 then finds target 1 with one attacker and takes
        // target 2.
        if (attackers[size_t(t)] < bestCount) {
          bestCount = attackers[size_t(t)];
          best = t;
        }
      }
      // Counts move only when the pick changes, so each hunter is counted on at most one target.
      if (best != current[size_t(i)]) {
        if (current[size_t(i)] >= 0) --attackers[size_t(current[size_t(i)])];
        if (best >= 0) ++attackers[size_t(best)];
        current[size_t(i)] = best;
      }
      // The gap between surfaces, not centres: for hunter 0 it is 1000 - 25 - 200 = 775.
      const float toAnchor = float(int(length(hunter[size_t(i)], anchor) - kHunterRadius - stationRadius));
      // Two limits prevent flicker: a hunter is out beyond 3,000 and back in only at 1,800 or
      // less. In between, the flag keeps its value.
      if (toAnchor > kAnchorRange || (toAnchor > 0.6f * kAnchorRange && inAnchor[size_t(i)] == 0)) {
        inAnchor[size_t(i)] = 0;
        queued[size_t(i)] = 3;
      } else if (toAnchor <= 0.6f * kAnchorRange && inAnchor[size_t(i)] != 1) {
        inAnchor[size_t(i)] = 1;
        queued[size_t(i)] = 4;
      }
      if (best < 0) {
        queued[size_t(i)] = 6;
        continue;
      }
      const size_t b = size_t(best);
      const float d = float(int(length(hunter[size_t(i)], target[b]) - kHunterRadius - targetRadius[b]));
      if (d > 2500) {
        near[size_t(i)] = 0;
        queued[size_t(i)] = 0;
      } else if (d <= 1000 || near[size_t(i)] != 0) {
        near[size_t(i)] = 1;
        queued[size_t(i)] = 2;
      } else {
        queued[size_t(i)] = 1;
      }
    }
    benchmark::DoNotOptimize(queued.data());
    benchmark::DoNotOptimize(attackers.data());
  }
}
BENCHMARK(PlainDecisionPass);

}  // namespace

int main(int argc, char** argv) {
  const int rc = RunWithRatios(argc, argv, {{"ai decision pass", {"AiDecisionPass", "PlainDecisionPass"}}});
  std::printf("allocations of the enemy search of %d ships: %ld\n", kShips, g_searchAllocations);
  std::printf("allocations per decision pass: %ld\n", g_passAllocations);
  // The exit code is also 1 when the enemy search allocated, so a script can catch that without
  // reading the output.
  return rc != 0 || g_searchAllocations != 0 ? 1 : 0;
}
