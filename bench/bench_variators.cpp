// Fifty running variators ticked together (a third of them on EXTERNAL curves that run
// their Lua), against the same curves worked on a plain array and written into plain
// integers. Two baselines: the Lua-free one with the EXTERNAL curve done in C++, and one
// that runs the same compiled Lua chunk for the EXTERNAL third straight through the C
// API. The ratios are printed, and the ticks' allocations are counted (a steady tick
// makes none).
#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "CountingAllocator.h"
#include "core/LuaMachine.h"
#include "interface/DeskTop.h"
#include "interface/IE_Variators.h"
#include "interface/InterfaceGlobals.h"
#include "interface/iTools.h"

namespace {

constexpr int kVariators = 50, kTargets = 10, kTickMs = 16;
constexpr double kPi = 3.14159265358979323846;
// The curves in turn; every third variator is EXTERNAL.
const char* const kCurves[] = {"LINE", "SQR", "SQRT", "SIN", "LAMBDA"};
const char* const kClasses[] = {"TVarLeft", "TVarTop", "TVarOpacity", "TVarImageColor", "TVarWidth"};

TSensNode* g_group = nullptr;

void Run(const std::vector<std::string>& words) {
  uint8_t flag = 0;
  iTools->RunScript(words, flag);
}

bool IsExternal(int i) { return i % 3 == 0; }

bool Start() {
  if (g_group) return true;
  LuaMachine = new TLuaMachine;
  LuaMachine->Init();
  InitInterfaceGlobals();
  DeskTop = new TDeskTop;
  for (int t = 0; t < kTargets; ++t) Run({"insert", "T" + std::to_string(t), "desktop", "", "TImageNode"});
  Run({"insert", "G", "desktop", "", "TVarNode"});
  for (int i = 0; i < kVariators; ++i) {
    const std::string name = "V" + std::to_string(i);
    const char* cls = kClasses[i % 5];
    const bool colour = std::string(cls) == "TVarImageColor";
    Run({"insert", name, "G", "", cls});
    Run({"update", name, "CONTROL", "T" + std::to_string(i % kTargets), "BEGINVALUE", colour ? "FF000000" : "0",
         "ENDVALUE", colour ? "FFFFFFFF" : "200", "TIME", std::to_string(700 + 37 * i), "REPEAT", "0", "REVERSE", "1",
         "FUNCTION", IsExternal(i) ? "EXTERNAL" : kCurves[i % 5], "EXTFUNC", "=vpr*vpr"});
  }
  Run({"G::STARTVAR"});
  int failed = 0;
  g_group = dynamic_cast<TSensNode*>(DeskTop->ChildByName("G", false, failed));
  return g_group != nullptr;
}

void Variators(benchmark::State& state) {
  if (!Start()) {
    state.SkipWithError("no variator group");
    return;
  }
  // The first tick compiles the EXTERNAL chunks: not a steady tick.
  g_group->TickTree(kTickMs);
  long allocations = 0, ticks = 0;
  for (auto _ : state) {
    const long before = g_allocations.load();
    g_group->TickTree(kTickMs);
    allocations += g_allocations.load() - before;
    ++ticks;
  }
  state.counters["allocs_per_tick"] = double(allocations) / double(ticks ? ticks : 1);
  state.counters["variators"] = kVariators;
}
BENCHMARK(Variators);

// What a variator keeps, as a plain record.
struct PlainVar {
  int curve;  // index into kCurves, or -1 for EXTERNAL
  int time, left;
  bool forward;
  int begin, end;
  int* out;
};
std::vector<PlainVar> g_plain;
std::vector<int> g_outputs(kVariators);
int g_chunkRef = LUA_NOREF;

void PlainStart() {
  if (!g_plain.empty()) return;
  for (int i = 0; i < kVariators; ++i)
    g_plain.push_back({IsExternal(i) ? -1 : i % 5, 700 + 37 * i, 700 + 37 * i, true, 0, 200, &g_outputs[size_t(i)]});
}

float ExternalByLua(lua_State* L, float t) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, g_chunkRef);
  lua_pushliteral(L, "vpr");
  lua_pushnumber(L, double(t));
  lua_rawset(L, LUA_GLOBALSINDEX);
  lua_pcall(L, 0, 0, 0);
  lua_pushliteral(L, "vpr");
  lua_rawget(L, LUA_GLOBALSINDEX);
  const float f = float(lua_tonumber(L, -1));
  lua_pop(L, 1);
  return f;
}

template <bool kLua>
void PlainTick(lua_State* L) {
  for (PlainVar& v : g_plain) {
    v.left = std::max(0, v.left - kTickMs);
    const float rest = float(v.left) / float(v.time);
    const float t = v.forward ? 1.0f - rest : rest;
    float f;
    switch (v.curve) {
      case -1: f = kLua ? ExternalByLua(L, t) : t * t; break;
      case 1: f = t * t; break;
      case 2: f = std::sqrt(t); break;
      case 3: f = float(std::sin(2 * kPi * double(t))); break;
      case 4: f = float(3510.0 * std::pow(double(t), 8.163) * std::exp(-8.163 * double(t))); break;
      default: f = t;
    }
    *v.out = int(std::nearbyint(double(v.begin) + double(f) * double(v.end - v.begin)));
    if (v.left == 0) {
      v.left = v.time;
      v.forward = !v.forward;
    }
  }
}

void PlainArray(benchmark::State& state) {
  PlainStart();
  for (auto _ : state) {
    PlainTick<false>(nullptr);
    benchmark::DoNotOptimize(g_outputs.data());
  }
}
BENCHMARK(PlainArray);

void PlainArrayWithLua(benchmark::State& state) {
  if (!Start()) {
    state.SkipWithError("no Lua machine");
    return;
  }
  PlainStart();
  lua_State* L = LuaMachine->State();
  if (g_chunkRef == LUA_NOREF) {
    luaL_loadstring(L, "vpr=vpr*vpr");
    g_chunkRef = luaL_ref(L, LUA_REGISTRYINDEX);
  }
  for (auto _ : state) {
    PlainTick<true>(L);
    benchmark::DoNotOptimize(g_outputs.data());
  }
}
BENCHMARK(PlainArrayWithLua);

}  // namespace

int main(int argc, char** argv) {
  return RunWithRatios(argc, argv,
                       {{"variators vs plain array", {"Variators", "PlainArray"}},
                        {"variators vs plain array running the same Lua", {"Variators", "PlainArrayWithLua"}}});
}
