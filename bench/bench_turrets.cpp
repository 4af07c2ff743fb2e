// The aiming step of tracking turrets: 500 turrets built from the generated test turret,
// each following a target that circles around it, against the same arithmetic (spherical
// angles through the two inverse matrices, short-way yaw and pitch steps) on flat arrays.
// The allocations per tick are counted: a steady aiming tick makes none.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "BenchDevice.h"
#include "BenchRatio.h"
#include "CountingAllocator.h"
#include "core/EngineMath.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/RE_ObjManagers.h"
#include "scene/BaseRenderUnit.h"
#include "scene/MeshClass.h"
#include "scene/TurretClass.h"

namespace {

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
      D3DXMatrixTranslation(&place, float(i % 25) * 10, float(i / 25) * 10, 0);
      t->SetInitialMatrix(place);
      t->SmartTransform(nullptr);
      auto* target = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(nullptr);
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
      const D3DMATRIX& at = turrets[i]->GetInitialMatrix();
      targets[i]->SetPosition({at._41 + 20 * std::cos(angle), at._42 + 20 * std::sin(angle), 5});
      targets[i]->SmartTransform(nullptr);
    }
  }
};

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
    angle += 0.01f;
    s.Move(angle);
    for (TurretClass* t : s.turrets) t->Tick(20.0f);
    ++ticks;
  }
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
    D3DXMatrixMultiply(&b, &t->Burel()->GetInitialMatrix(), &t->GetInitialMatrix());
    f.barrel.push_back(b);
    f.target.push_back({});
    f.yaw.push_back(0);
    f.pitch.push_back(0);
  }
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
      const float ty = flat > 0 ? std::acos(v.x / flat) * (v.y > 0 ? 1.0f : -1.0f) : 0.0f;
      MatrixInvert(inv2, f.barrel[i]);
      D3DXVec3TransformCoord(&w, &f.target[i], &inv2);
      const float len = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
      const float tp = len > 0.0001f ? std::acos(std::sqrt(w.x * w.x + w.y * w.y) / len) * (w.z > 0 ? 1.0f : -1.0f) : 0;
      float d = ty - f.yaw[i];
      if (std::fabs(d) > pi) d = -(d > 0 ? 1.0f : -1.0f) * (2 * pi - std::fabs(d));
      if (std::fabs(d) > speed) d = (d > 0 ? speed : -speed);
      f.yaw[i] += d;
      float e = -tp - f.pitch[i];
      if (std::fabs(e) > speed) e = (e > 0 ? speed : -speed);
      f.pitch[i] += e;
      D3DXMatrixRotationZ(&rz, f.yaw[i]);
      D3DXMatrixRotationY(&ry, f.pitch[i]);
      sum += rz._11 + ry._11;
    }
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(FlatTurrets);

}  // namespace

int main(int argc, char** argv) {
  return RunWithRatios(argc, argv, {{"turret aiming vs flat arrays", {"TurretAiming", "FlatTurrets"}}});
}
