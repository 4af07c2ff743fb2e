// The aiming step of tracking turrets: 500 turrets built from the generated test turret,
// each following a target that circles around it, against the same arithmetic (spherical
// angles through the two inverse matrices, short-way yaw and pitch steps) on flat arrays.
// The allocations per tick are counted: a steady aiming tick makes none.
//
// Then the turrets' own AI models: 20 turret items on carriers among 300 ships, each model
// choosing the nearest visible hostile ship in its range and aiming at it every tick,
// against the same gap and attitude loop on plain arrays.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchDevice.h"
#include "BenchRatio.h"
#include "CountingAllocator.h"
#include "core/EngineMath.h"
#include "game/Detectors.h"
#include "game/Fractions.h"
#include "game/GameEvents.h"
#include "game/GameLists.h"
#include "game/GameObject.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"
#include "game/Item.h"
#include "game/ObjManagers.h"
#include "game/ObjectEffects.h"
#include "game/TurretAIModel.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/RE_ObjManagers.h"
#include "scene/BaseRenderUnit.h"
#include "scene/MeshClass.h"
#include "scene/TurretClass.h"

namespace {

// Times turret aiming and target choice in the engine's objects and again in plain loops fed with
// the same geometry. TheScene builds the turrets and targets once and every benchmark shares them,
// skipping with an error when there are too few. ModelWorld borrows the first 20 turrets for its
// items and gives them back when it is destroyed. The plain choice takes its ships from the same
// small functions as ModelWorld, so both sides search the same layout. The model benchmark leaves
// its results in two globals, which main prints after the run.
constexpr int kTurrets = 500;
const std::string kData = std::string(VANTREL_BIN_DIR) + "/data/";

uint32_t NoEntry(const std::string&) { return 0; }

struct Scene {
  BenchDevice device;
  std::vector<TurretClass*> turrets;
  std::vector<TBaseRenderUnit*> targets;
  bool Init() {
    if (!device.Open(64, 48)) return false;
    MeshEntryAccess access;
    access.findEntry = NoEntry;
    StartDemoEngine(device.dev, kData,
                    "mesh = { guns = { path = " + LuaQuote(kData + "Models") +
                        " } } gunmodel = { test_turret = { mesh = 'guns' } }",
                    access);
    for (int i = 0; i < kTurrets; ++i) {
      auto* t = TBaseRenderUnit::CreateUnit<TurretClass>(nullptr);
      t->LoadFromFile("test_turret");
      D3DMATRIX place;
      // A grid of 25 columns and 20 rows, 10 units apart: turret 26 stands at x = 10, y = 10.
      D3DXMatrixTranslation(&place, float(i % 25) * 10, float(i / 25) * 10, 0);
      t->SetInitialMatrix(place);
      t->SmartTransform(nullptr);
      auto* target = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(nullptr);
      // This is the spot Move gives for angle 0: 20 units along x, at height 5.
      target->SetPosition({place._41 + 20, place._42, 5});
      target->SmartTransform(nullptr);
      t->SetTarget(target, {});
      turrets.push_back(t);
      targets.push_back(target);
    }
    return true;
  }
  // The targets circle their turrets, so every turret keeps turning.
  void Move(float angle) {
    for (size_t i = 0; i < targets.size(); ++i) {
      // Target i belongs to turret i, so the two vectors must keep the same order. The circle is
      // centred on the turret's initial matrix.
      const D3DMATRIX& at = turrets[i]->GetInitialMatrix();
      targets[i]->SetPosition({at._41 + 20 * std::cos(angle), at._42 + 20 * std::sin(angle), 5});
      targets[i]->SmartTransform(nullptr);
    }
  }
};

// The scene is built on the first call and kept until the process ends. A failed Init is not tried
// again; it leaves turrets empty, and that is what the benchmarks test for.
Scene& TheScene() {
  static Scene* scene = [] {
    auto* s = new Scene;
    if (!s->Init()) s->turrets.clear();
    return s;
  }();
  return *scene;
}

void TurretAiming(benchmark::State& state) {
  Scene& s = TheScene();
  if (s.turrets.empty()) {
    state.SkipWithError("no device");
    return;
  }
  float angle = 0;
  long ticks = 0;
  long before = g_allocations;
  for (auto _ : state) {
    // On a circle of radius 20, a step of 0.01 radians moves each target about 0.2 units per tick.
    angle += 0.01f;
    s.Move(angle);
    // The 20.0f here goes with the 0.02f in the speed of FlatTurrets; change them together or the
    // two sides turn by different steps.
    for (TurretClass* t : s.turrets) t->Tick(20.0f);
    ++ticks;
  }
  // The count covers Move as well as the turret ticks. The fallback to 1 avoids dividing by zero
  // when no tick ran.
  state.counters["allocations_per_tick"] = double(g_allocations - before) / double(ticks ? ticks : 1);
}
BENCHMARK(TurretAiming);

// The same per tick on flat arrays: the target moved, its angles through the turret's and
// the barrel's inverse matrices, then the limited short-way yaw and pitch steps and the
// two rotations.
struct Flat {
  std::vector<D3DMATRIX> turret, barrel;
  std::vector<D3DVECTOR> target;
  std::vector<float> yaw, pitch;
};

void FlatTurrets(benchmark::State& state) {
  Scene& s = TheScene();
  if (s.turrets.empty()) {
    state.SkipWithError("no device");
    return;
  }
  Flat f;
  for (TurretClass* t : s.turrets) {
    f.turret.push_back(t->GetInitialMatrix());
    D3DMATRIX b;
    // With row vectors the left matrix applies first, so this carries the barrel's placement
    // through the turret's into world space. It is worked out once, before the timing, and does
    // not follow the yaw.
    D3DXMatrixMultiply(&b, &t->Burel()->GetInitialMatrix(), &t->GetInitialMatrix());
    f.barrel.push_back(b);
    f.target.push_back({});
    f.yaw.push_back(0);
    f.pitch.push_back(0);
  }
  // 50 degrees a second over 0.02 seconds, in radians: about 0.01745 per tick.
  const float pi = 3.14159265f, speed = 50 / 57.3f * 0.02f;
  float angle = 0;
  float sum = 0;
  for (auto _ : state) {
    angle += 0.01f;
    for (size_t i = 0; i < f.turret.size(); ++i) {
      const D3DMATRIX& at = f.turret[i];
      f.target[i] = {at._41 + 20 * std::cos(angle), at._42 + 20 * std::sin(angle), 5};
    }
    for (size_t i = 0; i < f.turret.size(); ++i) {
      D3DMATRIX inv, inv2, rz, ry;
      D3DVECTOR v, w;
      MatrixInvert(inv, f.turret[i]);
      D3DXVec3TransformCoord(&v, &f.target[i], &inv);
      const float flat = std::sqrt(v.x * v.x + v.y * v.y);
      // acos gives only 0 to pi, so the sign comes from y: v = (0, -20) gives -pi/2. A target
      // straight above or below has no direction in the plane and gets 0 instead of a division by
      // zero.
      const float ty = flat > 0 ? std::acos(v.x / flat) * (v.y > 0 ? 1.0f : -1.0f) : 0.0f;
      MatrixInvert(inv2, f.barrel[i]);
      D3DXVec3TransformCoord(&w, &f.target[i], &inv2);
      const float len = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
      // The elevation above the barrel's own xy plane, signed by z: w = (20, 0, 5) gives about
      // 0.245.
      const float tp = len > 0.0001f ? std::acos(std::sqrt(w.x * w.x + w.y * w.y) / len) * (w.z > 0 ? 1.0f : -1.0f) : 0;
      float d = ty - f.yaw[i];
      if (std::fabs(d) > pi) d = -(d > 0 ? 1.0f : -1.0f) * (2 * pi - std::fabs(d));
      if (std::fabs(d) > speed) d = (d > 0 ? speed : -speed);
      f.yaw[i] += d;
      // Pitch is kept with the opposite sign to the elevation, so an elevation of 0.245 is
      // approached as -0.245.
      float e = -tp - f.pitch[i];
      if (std::fabs(e) > speed) e = (e > 0 ? speed : -speed);
      f.pitch[i] += e;
      D3DXMatrixRotationZ(&rz, f.yaw[i]);
      D3DXMatrixRotationY(&ry, f.pitch[i]);
      // Summing one element of each matrix, and handing the sum to DoNotOptimize at the end, keeps
      // the compiler from dropping the rotations.
      sum += rz._11 + ry._11;
    }
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(FlatTurrets);

constexpr int kModels = 20;
constexpr int kShips = 300;
constexpr float kMaxRange = 400;

// Ship i's place round turret i % kModels: above its mount plane, out to beyond its range.
D3DVECTOR ShipSpot(const D3DMATRIX& turret, int i) {
  const float a = float(i) * 2.399963f;
  // r lies between 30 and 629; ship 17 gets 30 + 629 % 600 = 59. With 0.7 r both outwards and
  // upwards, the true distance is about 0.99 r.
  const float r = 30 + float((i * 37) % 600);
  return {turret._41 + r * 0.7f * std::cos(a), turret._42 + r * 0.7f * std::sin(a), turret._43 + r * 0.7f};
}
// Radii cycle from 2 to 6. This function and the two below set up both the engine's ships and the
// plain arrays, so a change here reaches both sides.
float ShipRadius(int i) { return float(2 + i % 5); }
bool Hostile(int i) { return i % 3 != 0; }
// Hides 28 of the 300 ships. Of the 200 hostile ones 18 are hidden, which leaves 182 to choose
// from.
bool Hidden(int i) { return i % 11 == 0; }

struct ModelWorld {
  std::vector<TBaseRenderUnit*> units;
  std::vector<TGameObjectTurretAIModel*> models;
  bool ready = false;
  explicit ModelWorld(Scene& s) {
    // Leaves ready false with nothing created, so the destructor has nothing to undo.
    if (s.turrets.size() < size_t(kModels)) return;
    CreateObjManagersManager();
    CreateGlobalObjectsRoot();
    CreateGlobalObjectsLists();
    if (TBaseGameObject* ini = GlobalObjects()->findChild("ini"))
      if (TBaseGameObject* on = ini->findChild("turretsEnabled")) on->stringUpdate("1");
    auto* red = new TFraction("red", FractionsList);
    auto* blue = new TFraction("blue", FractionsList);
    // The carriers are blue, so this value of 10 is what makes red ships hostile to the turrets.
    // The plain version repeats it as its hostile attitude. The entry is used without a null test,
    // so it has to exist by now.
    static_cast<TGameObjectSubParam*>(blue->Attitudes()->findChild("red"))->setValue(10);
    for (int i = 0; i < kShips; ++i) {
      auto* ship = new TGameObject("s" + std::to_string(i), GameObjectsList);
      ship->SOClass()->setValue(2);
      auto* unit = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(nullptr);
      unit->SetPosition(ShipSpot(s.turrets[size_t(i % kModels)]->GetInitialMatrix(), i));
      unit->SmartTransform(nullptr);
      unit->SetRadius(ShipRadius(i));
      // Kept so that the destructor can free the units after the ships that use them are gone.
      units.push_back(unit);
      ship->SetBRUHex(unit);
      ship->Fraction()->setValue(Hostile(i) ? red : blue);
      ship->Invisible()->setValue(Hidden(i) ? 1 : 0);
      ship->IsTargeted()->Activate();
    }
    auto* items = new TBaseGameObjectList("benchTurrets", GlobalObjects());
    for (int i = 0; i < kModels; ++i) {
      auto* carrier = new TGameObject("c" + std::to_string(i), GameObjectsList);
      carrier->SOClass()->setValue(2);
      carrier->Fraction()->setValue(blue);
      auto* item = new TGameItem("t" + std::to_string(i), items);
      // Not made from a mesh: its unit is the aiming scene's turret.
      item->OnCreated()->Deactivate();
      // A borrowed unit: it is not added to units, so the destructor's loop does not free it.
      item->SetBRUHex(s.turrets[size_t(i)]);
      item->ParentShip()->setValue(carrier);
      item->Status()->setValue(1);
      auto* gun = new TGameObjectEffect("gun", item->Effects());
      // The plain loop starts its limit from the same constant, so both sides search the same
      // range.
      static_cast<TGameObjectSubParam*>(new TGameObjectSubParam("maxRange", gun))->setValue(kMaxRange);
      new TGameObjectFreeLink("curTarget", gun);
      auto* model = new TGameObjectTurretAIModel("ai", gun);
      models.push_back(model);
    }
    // One pass of the managers comes after all the objects are made and before a model ticks.
    Frame();
    ready = true;
  }
  ~ModelWorld() {
    if (!ready) return;
    // The turret units belong to the aiming scene: the items give them back first.
    DestroyGlobalObjects();
    // Freed only after the global objects, because the ships hold these units until then.
    for (TBaseRenderUnit* u : units) u->Free();
    DestroyObjManagersManager();
  }
  static void Frame() {
    CreatedObjects->Tick(0.016f);
    LinkedObjects->Tick(0.016f);
    DeletedObjects->Tick(0.016f);
  }
  void Tick() {
    // The handler is called directly, so a tick here runs the models alone, without the managers'
    // pass in Frame.
    for (TGameObjectTurretAIModel* m : models) m->onTickFunc(nullptr, nullptr);
  }
};

// Stays at -1 when the model benchmark was skipped or filtered out, which tells that apart from a
// measured zero.
long g_modelAllocations = -1;
int g_modelsAiming = 0;

void TurretModelTick(benchmark::State& state) {
  Scene& s = TheScene();
  // The world is built and torn down on each call, and the library may call this function several
  // times with different iteration counts. The globals keep the last call's values.
  ModelWorld world(s);
  if (!world.ready) {
    state.SkipWithError("no device");
    return;
  }
  // An untimed first tick lets the models choose their targets, so that the loop below can count
  // how many are aiming.
  world.Tick();
  g_modelsAiming = 0;
  for (TGameObjectTurretAIModel* m : world.models)
    if (m->BestEnemy()->getValue()) ++g_modelsAiming;
  // A settled tick: every model keeps its target; then one that chooses anew each time.
  long before = g_allocations;
  long ticks = 0;
  for (auto _ : state) {
    // With no enemy held over, each tick starts as the plain loop does with chosen = -1. The reset
    // is inside the timed loop, so its cost is part of the result.
    for (TGameObjectTurretAIModel* m : world.models) m->BestEnemy()->setValue(nullptr);
    world.Tick();
    ++ticks;
  }
  // Whole-number division: 5 allocations over 1000 ticks come out as 0.
  g_modelAllocations = (g_allocations - before) / (ticks ? ticks : 1);
  state.counters["allocations_per_tick"] = double(g_modelAllocations);
  state.counters["models_aiming"] = g_modelsAiming;
}
BENCHMARK(TurretModelTick);

// The same choice on plain arrays: per turret, every ship's gap and attitude.
void PlainTurretChoice(benchmark::State& state) {
  Scene& s = TheScene();
  if (s.turrets.size() < size_t(kModels)) {
    state.SkipWithError("no device");
    return;
  }
  std::vector<D3DVECTOR> turret, ship;
  std::vector<float> turretRadius, shipRadius, attitude;
  std::vector<int> hidden, best(kModels, -1);
  for (int i = 0; i < kModels; ++i) {
    const D3DMATRIX& m = s.turrets[size_t(i)]->GetInitialMatrix();
    turret.push_back({m._41, m._42, m._43});
    turretRadius.push_back(s.turrets[size_t(i)]->GetRadius());
  }
  for (int i = 0; i < kShips; ++i) {
    ship.push_back(ShipSpot(s.turrets[size_t(i % kModels)]->GetInitialMatrix(), i));
    shipRadius.push_back(ShipRadius(i));
    // Only values under 50 pass the test in the loop, so the friendly ships' 50 just fails it.
    attitude.push_back(Hostile(i) ? 10.0f : 50.0f);
    hidden.push_back(Hidden(i) ? 1 : 0);
  }
  for (auto _ : state) {
    for (int t = 0; t < kModels; ++t) {
      // The limit starts as the range and shrinks to the best gap so far, so one comparison does
      // both the range test and the nearest test. If no ship passes, chosen stays -1.
      float limit = kMaxRange;
      int chosen = -1;
      for (int i = 0; i < kShips; ++i) {
        if (hidden[size_t(i)] || !(attitude[size_t(i)] < 50)) continue;
        const float dx = ship[size_t(i)].x - turret[size_t(t)].x, dy = ship[size_t(i)].y - turret[size_t(t)].y,
                    dz = ship[size_t(i)].z - turret[size_t(t)].z;
        // The gap runs from surface to surface and is cut to a whole number: distance 100.7 with
        // radii 3 and 4 gives 93. Since the test below accepts equality, a later ship that also
        // comes to 93 replaces the earlier one.
        const float gap = float(int(std::sqrt(dx * dx + dy * dy + dz * dz) - turretRadius[size_t(t)] -
                                    shipRadius[size_t(i)]));
        if (gap <= limit) {
          limit = gap;
          chosen = i;
        }
      }
      best[size_t(t)] = chosen;
    }
    benchmark::DoNotOptimize(best.data());
  }
}
BENCHMARK(PlainTurretChoice);

}  // namespace

int main(int argc, char** argv) {
  // The run comes before the printf because TurretModelTick fills the figures printed there. The
  // names in the pairs must match the registered benchmark functions.
  const int rc = RunWithRatios(argc, argv,
                               {{"turret aiming vs flat arrays", {"TurretAiming", "FlatTurrets"}},
                                {"turret models among 300 ships vs plain arrays", {"TurretModelTick", "PlainTurretChoice"}}});
  std::printf("turret models: %d of %d aiming; allocations per tick: %ld (none expected)\n", g_modelsAiming, kModels,
              g_modelAllocations);
  return rc;
}
