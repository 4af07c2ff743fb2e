// One scene tick of 2000 units, half of them key-animated, each asked for its bounding
// sphere and whether it is on screen, against the same matrix work on a flat array. The
// scene side must allocate nothing per tick: the count is printed as a counter.
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "BenchRatio.h"
#include "CountingAllocator.h"
#include "core/EngineMath.h"
#include "physics/CameraClass.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/CM_Tree.h"
#include "render/FrameCounter.h"
#include "render/RE_RenderObject.h"
#include "scene/BaseRenderUnit.h"
#include "scene/EngineClass.h"
#include "scene/SimpleKeyAnimation.h"
#include "scene/UpdaterManager.h"

namespace {

// Runs a frame's work over a root with 2,000 children: update the animations, transform the tree,
// render, advance the frame counter, then ask each unit for its sphere and visibility. The Scene
// is built once and shared. FlatArray copies the units' local matrices out of it and reads the
// same animation keys and camera, then does its arithmetic on vectors of its own. main sets the
// two timings against each other.
constexpr int kUnits = 2000;
constexpr int kKeys = 91;

// The viewport and the animations are given the addresses of camera and track, so a Scene has to
// stay where it was built.
struct Scene {
  CameraClass camera;
  CMAnimationRecord track;
  TBaseRenderUnit* root = nullptr;
  std::vector<TBaseRenderUnit*> units;
  TRenderObject* ro = nullptr;

  Scene() {
    CreateUpdaterManager();
    TEngine = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
    camera.SetFOV(60);
    camera.SetViewportSize(1024, 768);
    camera.SetPosAndTarget({0, 0, -50}, {0, 0, 0});
    camera.CalcMatrices(nullptr, false, nullptr, 150000.0f, 3.0f, nullptr);
    const D3DVIEWPORT9 vp{0, 0, 1024, 768, 0, 1};
    const int32_t viewport = TEngine->Viewports().AddViewport(&vp, &camera);
    // The slot receives the bit pattern of the float 90.0, not the integer 90; a plain conversion
    // would store different bits.
    track.values[1] = std::bit_cast<uint32_t>(float(kKeys - 1));
    track.keyCount = kKeys;
    track.keys.resize(kKeys);
    // Dividing by kKeys - 1 makes neighbouring keys 4 degrees apart: key 0 is no turn, key 45 half
    // a turn and key 90 a full one.
    for (int k = 0; k < kKeys; ++k) D3DXMatrixRotationY(&track.keys[size_t(k)].matrix, 6.2831853f * k / (kKeys - 1));
    // One render object serves all the units. Its box corners lie sqrt(3) from the centre, the
    // figure FlatArray uses for its radius.
    ro = new TRenderObject;
    ro->boxMin = {-1, -1, -1};
    ro->boxMax = {1, 1, 1};
    root = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(nullptr);
    root->SetViewportID(viewport);
    for (int i = 0; i < kUnits; ++i) {
      TBaseRenderUnit* u = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(root);
      root->AddChild(u);
      u->AddRenderObject(ro);
      // A grid of 50 columns and 40 rows, 4 apart, with x from -100 to 96 and y from -80 to 76.
      // The whole-number division i / 50 picks the row.
      u->SetPosition({float(i % 50) * 4 - 100, float(i / 50) * 4 - 80, 100});
      // Odd indices are animated, the same 1,000 that FlatArray turns by starting at 1 and
      // stepping by 2.
      if (i % 2) {
        auto* a = new SimpleKeyAnimationClass(u, "spin");
        a->SetTrack(&track);
        a->SetFlags(KEYANIM_INVERSE);  // turns in place, keeping its position
        u->SetKeyAnimation(a);
      }
      units.push_back(u);
    }
  }
};

Scene& TheScene() {
  static Scene* scene = new Scene;
  return *scene;
}

void SceneTick(benchmark::State& state) {
  Scene& s = TheScene();
  int32_t steps = 0;
  int visible = 0;
  long before = g_allocations;
  long ticks = 0;
  for (auto _ : state) {
    // The update comes before the transform walk so that a pose chosen in this tick can reach the
    // world matrices in the same tick.
    UpdaterManager->Update(16.0f, &steps);
    s.root->SmartTransform(nullptr);
    for (TBaseRenderUnit* u : s.units) u->Render();
    RenderFrameCounter().NextFrame();
    for (TBaseRenderUnit* u : s.units) {
      float r;
      u->CalcBoundingSphere(nullptr, nullptr, &r);
      visible += u->IsOnScreen();
    }
    ++ticks;
  }
  benchmark::DoNotOptimize(visible);
  // Divided as doubles, so even one allocation in 1,000 ticks shows, as 0.001.
  state.counters["allocations_per_tick"] = double(g_allocations - before) / double(ticks ? ticks : 1);
}
BENCHMARK(SceneTick);

// The same matrix work on plain arrays: key lookup, world = local x parent, the drawn
// translation and x scale, and the view-space angles of the on-screen test.
void FlatArray(benchmark::State& state) {
  Scene& s = TheScene();
  std::vector<D3DMATRIX> local(kUnits), world(kUnits);
  std::vector<float> time(kUnits, 0), radius(kUnits);
  for (int i = 0; i < kUnits; ++i) local[size_t(i)] = s.units[size_t(i)]->GetLocalMatrix();
  D3DMATRIX parent;
  D3DXMatrixIdentity(&parent);
  const D3DMATRIX& view = s.camera.GetViewMatrix();
  const D3DMATRIX& proj = s.camera.GetProjMatrix();
  const float fov = s.camera.GetFOV();
  int visible = 0;
  for (auto _ : state) {
    for (int i = 1; i < kUnits; i += 2) {
      float& t = time[size_t(i)];
      t += 0.016f;
      // Wraps to zero and drops the remainder. With t below 3 the key index stays inside the
      // table; t = 1.5 gives 90 * 0.5 = key 45.
      if (t >= 3.0f) t = 0;
      const int key = int(float(kKeys - 1) * (t / 3.0f));
      D3DMATRIX m;
      D3DXMatrixInverse(&m, nullptr, &s.track.keys[size_t(key)].matrix);
      // The inverse replaced the whole matrix, so the translation row is copied back or the unit
      // would lose its place in the grid.
      m._41 = local[size_t(i)]._41;
      m._42 = local[size_t(i)]._42;
      m._43 = local[size_t(i)]._43;
      local[size_t(i)] = m;
    }
    for (int i = 0; i < kUnits; ++i) {
      // The parent is identity and changes nothing; the multiply is there for its cost.
      D3DXMatrixMultiply(&world[size_t(i)], &local[size_t(i)], &parent);
      const D3DMATRIX& w = world[size_t(i)];
      const D3DMATRIX& l = local[size_t(i)];
      // The first column's length is the scale, 1 for a pure rotation, so the radius comes to
      // about 1.73.
      radius[size_t(i)] = std::sqrt(3.0f) * std::sqrt(l._11 * l._11 + l._21 * l._21 + l._31 * l._31);
      D3DVECTOR p{w._41 * view._11 + w._42 * view._21 + w._43 * view._31 + view._41,
                  w._41 * view._12 + w._42 * view._22 + w._43 * view._32 + view._42,
                  w._41 * view._13 + w._42 * view._23 + w._43 * view._33 + view._43};
      const float d = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
      // Angular radius in degrees. The unit at (0, 0, 100) is 150 from the camera: atan(1.73 /
      // 150) is about 0.66 degrees.
      const float r = std::atan(radius[size_t(i)] / d) * 57.296f;
      const float b = std::fabs(std::asin(p.y / d)) * 57.296f;
      // atan2 gives more than 90 degrees when view z is negative, so such a point fails the side
      // test.
      const float side = std::atan2(std::fabs(p.x), p.z) * 57.296f;
      D3DXVECTOR4 c(w._41, w._42, w._43, 1), v, clip;
      D3DXVec4Transform(&v, &c, &view);
      D3DXVec4Transform(&clip, &v, &proj);
      // With a field of view of 60 the vertical limit is 22.5 degrees. Adding r keeps a unit whose
      // centre is outside but whose edge reaches in.
      visible += (b < fov * 0.375f + r && side < 37.6f + r && clip.w > 0);
    }
  }
  benchmark::DoNotOptimize(visible);
}
BENCHMARK(FlatArray);

}  // namespace

int main(int argc, char** argv) {
  return RunWithRatios(argc, argv, {{"scene tick vs flat array", {"SceneTick", "FlatArray"}}});
}
