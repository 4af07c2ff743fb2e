// 2000 particles a frame: their tick, the render-list entry of each (view test, hand-over
// to the depth-sorting renderer), the depth sort, the texture batching and the vertex fill
// of the sprite renderer and its draw; against the same arithmetic over plain arrays,
// written into a device vertex buffer and drawn with raw device calls. Two figures, each
// the ratio of medians over interleaved samples in one run: with GL, and with every GL
// call a no-op (the engine's own CPU cost). Steady frames and spawns from a warm particle
// pool must allocate nothing: both counts are printed.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "BenchDevice.h"
#include "CountingAllocator.h"
#include "core/EngineObject.h"
#include "core/LuaMachine.h"
#include "physics/CameraClass.h"
#include "platform/d3d/d3d9.h"
#include "platform/d3d/glcalls.h"
#include "platform/d3dx/d3dxmath.h"
#include "platform/win/window.h"
#include "render/RE_Buffers.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_DeviceStates.h"
#include "scene/BRUMan.h"
#include "scene/EngineClass.h"
#include "scene/FXParticle.h"
#include "scene/RenderOps.h"
#include "scene/SpritesRenderer.h"
#include "scene/UpdaterManager.h"

namespace {

constexpr int kParticles = 2000;
constexpr int kSize = 256;
constexpr float kFrameMs = 16.0f;

// The sprite renderers' material, with the fallback every material reads missing keys from.
constexpr const char* kMaterials = R"(
materials = {}
materials["checker"] = { id = "checker", texture_technique = 30, diffuse_color = "FFFFFFFF",
  specular_color = "FF000000", ambient_color = "FF404040", emissive_color = "FF000000", power = 10,
  diffuse_map = { mipbias = -1, mipfilter = 2, magfilter = 2, minfilter = 2 },
  luminace_map = { mipbias = -1, mipfilter = 2, magfilter = 2, minfilter = 2 },
  light_map = { mipbias = -1, mipfilter = 2, magfilter = 2, minfilter = 2 },
  opacity_map = { mipbias = -1, mipfilter = 2, magfilter = 2, minfilter = 2 } }
materials["fx_burst"] = { id = "fx_burst", texture_technique = 60, diffuse_color = "FFFFFFFF" }
)";

// Particles drawn without a planet system: the scene has no environment, which would
// hide every unit.
class BenchParticle : public FXParticleClass {
 public:
  bool IsHiddenInPass(int32_t pass) override { return pass == BRU_PASS_OPAQUE || _Is(BRU_KILLED); }

 protected:
  friend class TBaseRenderUnit;
  BenchParticle() = default;
};

struct Start {
  D3DVECTOR position, velocity;
  D3DCOLOR colour;
  float size;
};

// Where each particle starts: a block in front of the camera, drifting sideways; one in
// ten out of the view.
Start StartOf(int i) {
  const float x = float(i % 50) * 2 - 50, y = float(i / 50) * 2 - 40;
  const float z = (i % 10 == 9) ? -100.0f : 150.0f + float(i % 7);
  return {{x, y, z}, {0.5f, 0.25f * float(i % 3), 0}, 0x80FFC080u, 0.8f};
}

struct Engine {
  CameraClass camera;
  int32_t viewport = -1;
  std::vector<BenchParticle*> particles;
  RenderOpsClass* ops = nullptr;

  void Init() {
    CreateUpdaterManager();
    TEngine = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
    camera.SetFOV(60);
    camera.SetViewportSize(kSize, kSize);
    camera.SetPosAndTarget({0, 0, 0}, {0, 0, 1});
    camera.SetUp({0, 1, 0});
    camera.CalcMatrices(d3dd, false, nullptr, 150000.0f, 3.0f, nullptr);
    const D3DVIEWPORT9 vp{0, 0, kSize, kSize, 0, 1};
    viewport = TEngine->Viewports().AddViewport(&vp, &camera);
    for (int i = 0; i < kParticles; ++i) {
      auto* p = TBaseRenderUnit::CreateUnit<BenchParticle>(TEngine);
      TEngine->AddChild(p);
      p->SetViewportID(viewport);
      const Start s = StartOf(i);
      p->SetPosition(s.position);
      p->SetVelocity(s.velocity);
      p->SetDrag(1);
      p->SetColor(s.colour);
      p->SetEndColor(0x00000000);
      p->SetSize(s.size);
      p->SetSizes(1, 2);
      p->SetLife(1e6f);
      particles.push_back(p);
    }
    ops = static_cast<RenderOpsClass*>(TEngine->GetRenderOps()->GetSelf());
    ops->GetRenderer(particles[0]);  // the scene's renderers, made once
  }
  // One frame of the particles: tick, render-list entry, drawing, the frame's clearing.
  void Frame() {
    for (BenchParticle* p : particles) p->Tick(kFrameMs);
    for (BenchParticle* p : particles) p->RenderInList(0, BRU_PASS_BLENDED);
    ops->DepthSorted()->Render();
    ops->ClearAll();
  }
};

// The same work on plain arrays, drawn with raw device calls.
struct Raw {
  struct Vertex {
    float x, y, z;
    D3DCOLOR c;
    float u, v;
  };
  struct Sprite {
    float depth;
    int index;
  };
  std::vector<D3DVECTOR> position, velocity;
  std::vector<D3DCOLOR> start, colour;
  std::vector<float> life, total, scale, size;
  std::vector<D3DMATRIX> world;
  D3DMATRIX parent;
  std::vector<Sprite> visible;
  std::vector<Vertex> vertices;
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  FrustumClass frustum;
  D3DMATRIX orientation;
  D3DVECTOR eye{}, dir{};

  void Init(CameraClass& camera) {
    for (int i = 0; i < kParticles; ++i) {
      const Start s = StartOf(i);
      position.push_back(s.position);
      velocity.push_back(s.velocity);
      start.push_back(s.colour);
      colour.push_back(s.colour);
      life.push_back(1e6f);
      total.push_back(1e6f);
      scale.push_back(s.size);
      size.push_back(s.size);
    }
    visible.reserve(kParticles);
    world.resize(kParticles);
    D3DXMatrixIdentity(&parent);
    vertices.resize(size_t(kParticles) * 4);
    d3dd->CreateVertexBuffer(UINT(vertices.size() * sizeof(Vertex)), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0x142,
                             D3DPOOL_DEFAULT, &vb, nullptr);
    d3dd->CreateIndexBuffer(UINT(kParticles) * 6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr);
    void* p = nullptr;
    ib->Lock(0, 0, &p, 0);
    auto* idx = static_cast<uint16_t*>(p);
    const uint16_t quad[6] = {0, 1, 2, 2, 3, 0};
    for (int q = 0; q < kParticles; ++q)
      for (int k = 0; k < 6; ++k) idx[q * 6 + k] = uint16_t(q * 4 + quad[k]);
    ib->Unlock();
    frustum = camera.GetFrustum();
    orientation = camera.GetOrientationMatrix();
    camera.GetPos(eye);
    camera.GetDir(dir);
  }
  void Frame() {
    const float s = kFrameMs * 0.001f;
    visible.clear();
    for (int i = 0; i < kParticles; ++i) {
      life[i] -= s;
      const float f = 1.0f - (total[i] - life[i]) / total[i];
      // Colour from the start towards the end (black, alpha 0), size from 1x to 2x.
      const D3DCOLOR c = start[i];
      const float g = 1 - f;
      auto lerp = [&](int shift) { return uint32_t(float((c >> shift) & 0xFF) * (1 - g)) << shift; };
      colour[i] = lerp(24) | lerp(16) | lerp(8) | lerp(0);
      size[i] = (1 + (2 - 1) * g) * scale[i];
      const float k = -1.0f * s * 0.01f;
      D3DVECTOR& v = velocity[i];
      v = {v.x + v.x * k, v.y + v.y * k, v.z + v.z * k};
      D3DVECTOR& p = position[i];
      p = {p.x + v.x * s, p.y + v.y * s, p.z + v.z * s};
      // The particle's world matrix under its emitter (here the scene root).
      D3DMATRIX local;
      D3DXMatrixIdentity(&local);
      local._41 = p.x;
      local._42 = p.y;
      local._43 = p.z;
      D3DXMatrixMultiply(&world[i], &local, &parent);
      const D3DVECTOR at{world[i]._41, world[i]._42, world[i]._43};
      if (!frustum.ContainsPoint(at)) continue;
      visible.push_back({(at.x - eye.x) * dir.x + (at.y - eye.y) * dir.y + (at.z - eye.z) * dir.z, i});
    }
    std::sort(visible.begin(), visible.end(), [](const Sprite& a, const Sprite& b) { return a.depth > b.depth; });
    const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    size_t n = 0;
    for (const Sprite& sp : visible) {
      D3DMATRIX m = orientation;
      m._41 = world[sp.index]._41;
      m._42 = world[sp.index]._42;
      m._43 = world[sp.index]._43;
      const float h = size[sp.index];
      for (int c = 0; c < 4; ++c) {
        const D3DVECTOR corner{corners[c][0] * h, corners[c][1] * h, 0};
        D3DVECTOR out;
        D3DXVec3TransformCoord(&out, &corner, &m);
        vertices[n * 4 + size_t(c)] = {out.x, out.y, out.z, colour[sp.index], uv[c][0], uv[c][1]};
      }
      ++n;
    }
    void* p = nullptr;
    vb->Lock(0, UINT(n * 4 * sizeof(Vertex)), &p, 0);
    std::memcpy(p, vertices.data(), n * 4 * sizeof(Vertex));
    vb->Unlock();
    d3dd->SetRenderState(D3DRS_ZENABLE, 1);
    d3dd->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    d3dd->SetRenderState(D3DRS_LIGHTING, 0);
    d3dd->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d3dd->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    d3dd->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    d3dd->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d3dd->SetTexture(0, nullptr);
    D3DMATRIX identity;
    D3DXMatrixIdentity(&identity);
    d3dd->SetTransform(D3DTS_WORLD, &identity);
    d3dd->SetFVF(0x142);
    d3dd->SetStreamSource(0, vb, 0, sizeof(Vertex));
    d3dd->SetIndices(ib);
    d3dd->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, UINT(n * 4), 0, UINT(n * 2));
  }
  void Free() {
    d3dd->SetStreamSource(0, nullptr, 0, 0);
    d3dd->SetIndices(nullptr);
    if (vb) vb->Release();
    if (ib) ib->Release();
  }
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Seconds per frame of each way, as medians of interleaved samples.
template <class A, class B>
std::pair<double, double> Measure(int samples, int frames, A a, B b) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> ta, tb;
  a();
  b();
  for (int s = 0; s < samples; ++s) {
    auto t0 = Clock::now();
    for (int f = 0; f < frames; ++f) a();
    auto t1 = Clock::now();
    for (int f = 0; f < frames; ++f) b();
    auto t2 = Clock::now();
    ta.push_back(std::chrono::duration<double>(t1 - t0).count() / frames);
    tb.push_back(std::chrono::duration<double>(t2 - t1).count() / frames);
  }
  return {Median(ta), Median(tb)};
}

}  // namespace

int main(int argc, char** argv) {
  if (!SDL_getenv("SDL_VIDEODRIVER")) SDL_setenv("SDL_VIDEODRIVER", "offscreen", 0);
  int samples = 15;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--samples=", 10) == 0) samples = std::max(3, std::atoi(argv[i] + 10));

  BenchDevice bench;
  bench.Open(kSize, kSize);
  IDirect3DDevice9* device = bench.dev;
  if (!device) {
    std::fprintf(stderr, "bench_particles: no device\n");
    return 1;
  }
  d3dd = device;
  RE_ClearTextureCache();
  RE_ResetDeviceStates();
  BuffersManager = new BuffersManagerClass(2000, 1000);
  LuaMachine = new TLuaMachine();
  LuaMachine->Init();
  LuaMachine->RunCommand(kMaterials);

  Engine engine;
  engine.Init();
  Raw raw;
  raw.Init(engine.camera);

  auto frame = [&](auto&& body) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->BeginScene();
    body();
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
  };
  auto [engineGl, rawGl] = Measure(samples, 5, [&] { frame([&] { engine.Frame(); }); },
                                   [&] { frame([&] { raw.Frame(); }); });
  const plat::d3d::GlTable realGl = plat::d3d::gl;
  plat::d3d::gl = plat::d3d::glcalls::NothingTable();
  auto [engineCpu, rawCpu] = Measure(samples, 10, [&] { engine.Frame(); }, [&] { raw.Frame(); });
  // Steady frames allocate nothing. Counted without GL: the software GL driver compiles
  // its pipelines on first use, on its own allocations.
  const long before = g_allocations;
  for (int f = 0; f < 20; ++f) engine.Frame();
  const double steady = double(g_allocations - before) / 20;
  plat::d3d::gl = realGl;

  // Spawns from a warm pool: particles killed and given back at the frame end, then taken
  // again.
  std::vector<TBaseRenderUnit*> pooled;
  for (int i = 0; i < 500; ++i) {
    TBaseRenderUnit* p = BRUMan().CreateParticle(TEngine);
    TEngine->AddChild(p);
    pooled.push_back(p);
  }
  long spawnAllocations = 0;
  for (int round = 0; round < 3; ++round) {
    for (TBaseRenderUnit* p : pooled) p->Kill();
    TEngine->CleanAndRemoveZeroElementsFromChildsBRUList();
    TEngine->PackChildLists();
    const long mark = g_allocations;
    for (TBaseRenderUnit*& p : pooled) {
      p = BRUMan().CreateParticle(TEngine);
      TEngine->AddChild(p);
    }
    if (round > 0) spawnAllocations += g_allocations - mark;
  }

  std::printf("%d particles a frame, medians of %d samples\n", kParticles, samples);
  std::printf("with GL:   renderer %.0f us/frame, raw device %.0f us/frame\n", engineGl * 1e6, rawGl * 1e6);
  std::printf("GL no-ops: renderer %.0f us/frame, raw device %.0f us/frame\n", engineCpu * 1e6, rawCpu * 1e6);
  std::printf("ratio particles renderer/raw device, frame time: %.2fx\n", engineGl / rawGl);
  std::printf("ratio particles renderer/raw device, CPU cost: %.2fx (target <= 3x)\n", engineCpu / rawCpu);
  std::printf("allocations per steady frame: %.1f, per warm-pool spawn: %.2f\n", steady,
              double(spawnAllocations) / (2.0 * double(pooled.size())));
  raw.Free();
  return 0;
}
