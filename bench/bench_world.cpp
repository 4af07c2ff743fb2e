// A game frame of 300 world ships, as the game tick runs it for them: the "ticked" list
// (each ship's "onTick" and its ticking parameters), then the world's physics step
// (TEnv::TickPhys: each ship's physics unit steps and its render unit takes the matrix),
// against a plain loop over the same values (a per-ship counter for the tick; velocity +=
// force x dt, capped; position += velocity x dt; the matrix's place row written). The
// ships are demo ships made by the demo's scripts under "obj", placed at the demo system's
// "start" by their template, then spread over a lattice and sent flying. The frame must
// allocate nothing: the count per frame is printed as a counter and checked at the end.
#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchDevice.h"
#include "BenchRatio.h"
#include "CountingAllocator.h"
#include "core/EngineError.h"
#include "core/EngineMath.h"
#include "core/FastLog.h"
#include "core/LuaMachine.h"
#include "core/Paths.h"
#include "game/BaseGameObject.h"
#include "game/Env.h"
#include "game/GameEvents.h"
#include "game/GameLists.h"
#include "game/GameObject.h"
#include "game/GlobalObjects.h"
#include "game/ObjManagers.h"
#include "physics/BaseAIUnit.h"
#include "physics/NPCPhysicComponent.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/RE_D3DRoutine.h"
#include "scene/BaseRenderUnit.h"
#include "scene/EngineClass.h"

namespace {

constexpr int kShips = 300;
constexpr float kStepMs = 30.0f;
const std::string kBin = std::string(VANTREL_BIN_DIR) + "/";

// Reports go to stderr and are counted; none is expected.
class CountingSink : public IErrorSink {
 public:
  void ReleaseRenderDevice() override {}
  void ShowBox(const std::string& text, const std::string&, UINT) override {
    ++reports;
    std::fprintf(stderr, "bench_world: %s\n", text.c_str());
  }
  void Shutdown() override {}
  void EndProcess(int) override {}
  int reports = 0;
};

struct World {
  BenchDevice device;
  CountingSink sink;
  std::vector<BaseAIUnitClass*> ships;
  // The same bodies for the plain loop.
  std::vector<TDoubleVector3> position;
  std::vector<D3DVECTOR> velocity, force;
  std::vector<float> limit;
  std::vector<int32_t> ticks;
  std::vector<D3DMATRIX> matrix;

  bool Build() {
    if (!device.Open(320, 240)) return false;
    d3dd = device.dev;
    SetErrorSink(&sink);
    // The logs go to a folder of their own; the demo's scripts and models are the staged ones.
    LogsFolder = (std::filesystem::temp_directory_path() / "vantrel_bench_world").string();
    std::filesystem::create_directories(LogsFolder);
    DataPath = kBin + "data/";
    ProfilesPath = DataPath + "profiles/";
    std::filesystem::current_path(kBin);
    CreateEngineLogs();
    CreateObjManagersManager();
    CreateGlobalObjectsRoot();
    CreateGlobalObjectsLists();
    LUA_Init();
    LuaMachine->RunCommand("dofile(" + LuaQuote(DataPath + "Scripts/objects.lua") + ")");
    TEngine = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
    LuaMachine->RunCommand("dofile(" + LuaQuote(DataPath + "Scripts/main.lua") + ")");
    LuaMachine->RunCommand("engine_CreatePlanetSystem('data/Env/demo_env.cm')");

    std::vector<TGameObject*> objects;
    for (int i = 0; i < kShips; ++i) {
      const std::string name = "ship" + std::to_string(i);
      LuaMachine->RunCommand("engine_AddVar('obj', '" + name + "', 'TGameObject')");
      LuaMachine->RunCommand("engine_SetVar('obj." + name + ".spacemodel', 'demo_ship')");
      LuaMachine->RunCommand("engine_SetVar('obj." + name + ".max_name', 'start')");
      LuaMachine->RunCommand("engine_SetVar('obj." + name + ".SOClass', '2')");
      auto* o = dynamic_cast<TGameObject*>(FindGameObjectSoft("obj." + name));
      if (!o) return false;
      objects.push_back(o);
    }
    // The creation frame builds every ship's bodies and starts its ticking.
    CreatedObjects->Tick(10);
    LinkedObjects->Tick(10);
    CreatedObjects2->Tick(10);
    for (int i = 0; i < kShips; ++i) {
      auto* bpu = dynamic_cast<BaseAIUnitClass*>(objects[size_t(i)]->Ph()->getValue());
      if (!bpu) return false;
      // A lattice 60 apart, 10 x 10 x 3; each flies far out along its own line.
      const D3DVECTOR at{60.0f * float(i % 10), 60.0f * float(i / 10 % 10), 60.0f * float(i / 100)};
      D3DMATRIX m;
      D3DXMatrixIdentity(&m);
      m._41 = at.x;
      m._42 = at.y;
      m._43 = at.z;
      bpu->SetMatrix(m);
      bpu->UpdateBRUMatrix();
      TNPCPhysicComponent* npc = nullptr;
      if (!bpu->GetNPCControllerInterface(npc) || !npc) return false;
      npc->MoveToPoint({at.x * 400.0f + 1000.0f, at.y * 400.0f - 1000.0f, at.z * 400.0f + 500.0f}, nullptr, nullptr);
      ships.push_back(bpu);
    }
    // Let the orders take hold.
    for (int k = 0; k < 30; ++k) Frame();
    for (BaseAIUnitClass* bpu : ships) {
      TDoubleVector3 p;
      bpu->GetPositionD(p);
      position.push_back(p);
      velocity.push_back(bpu->GetVelocity());
      force.push_back({0.5f, -0.25f, 0.1f});
      limit.push_back(120.0f);
      ticks.push_back(0);
      D3DMATRIX m;
      D3DXMatrixIdentity(&m);
      matrix.push_back(m);
    }
    return sink.reports == 0;
  }

  // The frame's steps for the world's objects, in the game tick's order.
  void Frame() {
    TickedObjects->Tick(kStepMs);
    Env().TickPhys(kStepMs);
  }

  void PlainFrame() {
    const float dt = kStepMs * 0.001f;
    for (size_t i = 0; i < position.size(); ++i) {
      ++ticks[i];
      D3DVECTOR& v = velocity[i];
      v = {v.x + force[i].x * dt, v.y + force[i].y * dt, v.z + force[i].z * dt};
      const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
      if (speed > limit[i]) {
        const float k = limit[i] / speed;
        v = {v.x * k, v.y * k, v.z * k};
      }
      TDoubleVector3& p = position[i];
      p = {p.x + double(v.x) * dt, p.y + double(v.y) * dt, p.z + double(v.z) * dt};
      matrix[i]._41 = float(p.x);
      matrix[i]._42 = float(p.y);
      matrix[i]._43 = float(p.z);
    }
  }
};

World g_world;
bool g_ready = false;
double g_allocationsPerFrame = -1;

void WorldFrame(benchmark::State& state) {
  if (!g_ready) {
    state.SkipWithError("no GL context or no world");
    return;
  }
  long frames = 0;
  const long before = g_allocations;
  for (auto _ : state) {
    g_world.Frame();
    ++frames;
  }
  g_allocationsPerFrame = double(g_allocations - before) / double(frames ? frames : 1);
  state.counters["allocations_per_frame"] = g_allocationsPerFrame;
}
BENCHMARK(WorldFrame)->Unit(benchmark::kMicrosecond);

void PlainFrame(benchmark::State& state) {
  if (!g_ready) {
    state.SkipWithError("no GL context or no world");
    return;
  }
  for (auto _ : state) {
    g_world.PlainFrame();
    benchmark::DoNotOptimize(g_world.matrix.data());
  }
}
BENCHMARK(PlainFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (!SDL_getenv("SDL_VIDEODRIVER")) SDL_setenv("SDL_VIDEODRIVER", "offscreen", 0);
  g_ready = g_world.Build();
  if (!g_ready) std::fprintf(stderr, "bench_world: no GL context, or the world was not built\n");
  const int status =
      RunWithRatios(argc, argv,
                    {{"world frame of 300 ships vs plain loop", {"WorldFrame", "PlainFrame"}},
                     // With --benchmark_repetitions: the medians of the repetitions.
                     {"world frame of 300 ships vs plain loop, medians", {"WorldFrame_median", "PlainFrame_median"}}});
  if (g_allocationsPerFrame > 0)
    std::printf("bench_world: the frame of %d ships allocates (%.2f a frame)\n", kShips, g_allocationsPerFrame);
  if (g_world.sink.reports > 0) std::printf("bench_world: %d reports\n", g_world.sink.reports);
  return status;
}
