// 500 live bullets a frame: their update (life, fade, flight) with the collision check
// against the world's targets, their orientation, the streak quad each writes into the
// shared streak object in view space and the draw of it; against the same arithmetic over
// plain arrays, written into a device vertex buffer and drawn with raw device calls, one
// draw a bullet as the engine draws them. Two figures, each the ratio of medians over
// interleaved samples in one run: with GL, and with every GL call a no-op (the engine's
// own CPU cost). Steady frames must allocate nothing: the count is printed.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchDevice.h"
#include "CountingAllocator.h"
#include "core/CoreHelpers.h"
#include "core/EngineMath.h"
#include "core/LuaMachine.h"
#include "core/Paths.h"
#include "physics/BaseAIUnit.h"
#include "physics/CameraClass.h"
#include "platform/d3d/d3d9.h"
#include "platform/d3d/glcalls.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/FrameCounter.h"
#include "render/RE_Buffers.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_DeviceStates.h"
#include "render/RE_RenderObject.h"
#include "render/RE_TextureManager.h"
#include "scene/BSphere.h"
#include "scene/CollDetector.h"
#include "scene/EngineClass.h"
#include "scene/FXBullet.h"
#include "scene/FXConfigurator.h"
#include "scene/UpdaterManager.h"

namespace {

constexpr int kBullets = 500;
constexpr int kTargets = 8;
constexpr int kSize = 256;
constexpr float kFrameMs = 16.0f;
constexpr float kSpeed = 20.0f;
constexpr float kTail = 12.0f;

constexpr const char* kEffects = R"(
function length(t) if type(t) ~= "table" then return nil end return table.getn(t) end
function GetGameTable(name)
  local text = ""
  for k in pairs(_G[name] or {}) do text = text .. tostring(k) .. "^" end
  return text
end
fx = {}
fx.bench_shot = { type = "bullet", id = "bench_shot", texture = "fx/glow", velocity = "20", lifetime = "1000000",
                  len = "12", startsize = "1.2", color = "FFFFD070", bursts = {}, sounds = {} }
)";

// Where each bullet starts and where it flies: a block in front of the camera, flying
// sideways.
D3DVECTOR StartOf(int i) { return {float(i % 25) * 8 - 100, float(i / 25) * 6 - 60, 300.0f + float(i % 7)}; }
D3DVECTOR DirectionOf(int i) {
  const float a = float(i % 12) * 0.5236f;
  return {std::cos(a), std::sin(a) * 0.3f, std::sin(a)};
}
// The targets stand well away from every flight.
D3DVECTOR TargetOf(int i) { return {float(i) * 40 - 140, 400, 300}; }
constexpr float kTargetRadius = 5.0f;

struct Engine {
  CameraClass camera;
  std::vector<TBaseRenderUnit*> world;
  std::vector<FXBulletClass*> bullets;

  void Init() {
    CreateUpdaterManager();
    TEngine = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
    camera.SetFOV(60);
    camera.SetViewportSize(kSize, kSize);
    camera.SetPosAndTarget({0, 0, 0}, {0, 0, 1});
    camera.SetUp({0, 1, 0});
    camera.CalcMatrices(d3dd, false, nullptr, 150000.0f, 3.0f, nullptr);
    const D3DVIEWPORT9 vp{0, 0, kSize, kSize, 0, 1};
    TEngine->Viewports().SetViewportRecord(TEngine->MainViewport(), vp);
    TEngine->Viewports().SetCamera(TEngine->MainViewport(), &camera);
    LoadFXTemplates();
    // Targets with one collision sphere each, the world's units the bullets test.
    for (int i = 0; i < kTargets; ++i) {
      TBaseRenderUnit* t = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(TEngine);
      TEngine->AddChild(t);
      t->SetPosition(TargetOf(i));
      t->SetRadius(kTargetRadius);
      t->CreateBSphereContainer();
      t->GetBSphereContainer()->SetRadius(kTargetRadius);
      world.push_back(t);
    }
    CollDetectorClass::SetWorldUnitsSource([this] { return &world; });
    CollDetectorClass::SetUseGrid(false);
    TBaseRenderUnit* templ = TBaseRenderUnit::FindFXTemplate("bench_shot", nullptr);
    for (int i = 0; i < kBullets; ++i) {
      const D3DVECTOR at = StartOf(i), d = DirectionOf(i);
      TBaseRenderUnit* gun = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(TEngine);
      TEngine->AddChild(gun);
      gun->SetPosition(at);
      TBaseRenderUnit* aim = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(TEngine);
      TEngine->AddChild(aim);
      aim->SetPosition({at.x + d.x * 100, at.y + d.y * 100, at.z + d.z * 100});
      TEngine->SmartTransform(nullptr);
      IFXConfigBullet* config = nullptr;
      FXConfigurator().CreateBulletConfig(config);
      IFXConfigBullet* out = nullptr;
      config->SetData(gun, "", out, aim);
      bullets.push_back(static_cast<FXBulletClass*>(templ->SpawnEffect2(config)));
    }
    TEngine->SmartTransform(nullptr);
  }
  // One frame of the bullets: the updater's bullet list (life, fade, flight, collision),
  // their orientation, and each one's quad and draw.
  void Frame() {
    TEngine->Tick(kFrameMs);
    int32_t steps = 0;
    GetUpdaterManager()->Update(kFrameMs, &steps);
    const D3DMATRIX& root = TEngine->GetWorldMatrix();
    for (FXBulletClass* b : bullets) b->SmartTransform(&root);
    d3dd->SetTransform(D3DTS_VIEW, &camera.GetViewMatrix());
    for (FXBulletClass* b : bullets) b->Render();
  }
};

// The same work on plain arrays, drawn with raw device calls.
struct Raw {
  struct Vertex {
    float x, y, z;
    D3DCOLOR c;
    float u, v;
  };
  std::vector<D3DVECTOR> position, velocity, direction;
  std::vector<D3DCOLOR> colour;
  std::vector<float> life, total, size;
  std::vector<D3DMATRIX> world;
  D3DVECTOR centre[kTargets];
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DTexture9* texture = nullptr;
  D3DMATRIX view;
  int hits = 0;

  void Init(CameraClass& camera, ITeskTexture* glow) {
    for (int i = 0; i < kBullets; ++i) {
      const D3DVECTOR d = DirectionOf(i);
      position.push_back(StartOf(i));
      direction.push_back(d);
      velocity.push_back({d.x * kSpeed, d.y * kSpeed, d.z * kSpeed});
      colour.push_back(0xFFFFD070);
      life.push_back(1e6f);
      total.push_back(1e6f);
      size.push_back(1.2f);
    }
    world.resize(kBullets);
    for (int i = 0; i < kTargets; ++i) centre[i] = TargetOf(i);
    d3dd->CreateVertexBuffer(UINT(kBullets) * 6 * sizeof(Vertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0x142,
                             D3DPOOL_DEFAULT, &vb, nullptr);
    if (glow) glow->GetTexture(texture);
    view = camera.GetViewMatrix();
  }
  // Segment a..b against a sphere: the nearest point of the segment inside it.
  static bool Hits(const D3DVECTOR& a, const D3DVECTOR& b, const D3DVECTOR& c, float r) {
    const D3DVECTOR d{b.x - a.x, b.y - a.y, b.z - a.z};
    const float dd = d.x * d.x + d.y * d.y + d.z * d.z;
    float t = dd > 0 ? ((c.x - a.x) * d.x + (c.y - a.y) * d.y + (c.z - a.z) * d.z) / dd : 0;
    t = std::clamp(t, 0.0f, 1.0f);
    const D3DVECTOR q{a.x + d.x * t - c.x, a.y + d.y * t - c.y, a.z + d.z * t - c.z};
    return q.x * q.x + q.y * q.y + q.z * q.z < r * r;
  }
  void Frame() {
    const float s = kFrameMs * 0.001f;
    d3dd->SetRenderState(D3DRS_ZENABLE, 1);
    d3dd->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    d3dd->SetRenderState(D3DRS_LIGHTING, 0);
    d3dd->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d3dd->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    d3dd->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    d3dd->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d3dd->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d3dd->SetTexture(0, texture);
    d3dd->SetFVF(0x142);
    d3dd->SetStreamSource(0, vb, 0, sizeof(Vertex));
    D3DMATRIX identity;
    D3DXMatrixIdentity(&identity);
    d3dd->SetTransform(D3DTS_WORLD, &identity);
    for (int i = 0; i < kBullets; ++i) {
      // Life, fade from the start colour to nothing, flight.
      const float f = total[i] > 0 ? life[i] / total[i] : 0;
      life[i] -= s;
      colour[i] = LerpColor(0xFFFFD070, 0, 1 - f);
      D3DVECTOR& p = position[i];
      const D3DVECTOR& v = velocity[i];
      p = {p.x + v.x * s, p.y + v.y * s, p.z + v.z * s};
      // The sweep of two frames against every target.
      const D3DVECTOR b{p.x + v.x * s * 2, p.y + v.y * s * 2, p.z + v.z * s * 2};
      for (const D3DVECTOR& c : centre)
        if (Hits(p, b, c, kTargetRadius)) ++hits;
      // Orientation: the basis along the flight, at the position.
      D3DMATRIX& m = world[i];
      D3DXMatrixIdentity(&m);
      TeskMatrixGetBasisForDirVect(direction[i], {1, 0, 0}, m);
      m._41 = p.x;
      m._42 = p.y;
      m._43 = p.z;
      // The streak's corners in view space, at least 10 units wide.
      D3DVECTOR c[4];
      FXBulletClass::StreakCorners(p, direction[i], kTail, size[i], view, c);
      void* data = nullptr;
      vb->Lock(UINT(i) * 6 * sizeof(Vertex), 6 * sizeof(Vertex), &data, D3DLOCK_NOOVERWRITE);
      auto* out = static_cast<Vertex*>(data);
      const int order[6] = {0, 1, 2, 2, 3, 0};
      const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
      for (int k = 0; k < 6; ++k)
        out[k] = {c[order[k]].x, c[order[k]].y, c[order[k]].z, colour[i], uv[order[k]][0], uv[order[k]][1]};
      vb->Unlock();
      // Drawn in view space, one draw a bullet.
      d3dd->SetTransform(D3DTS_VIEW, &identity);
      d3dd->DrawPrimitive(D3DPT_TRIANGLELIST, UINT(i) * 6, 2);
      d3dd->SetTransform(D3DTS_VIEW, &view);
    }
  }
  void Free() {
    d3dd->SetStreamSource(0, nullptr, 0, 0);
    d3dd->SetTexture(0, nullptr);
    if (texture) texture->Release();
    if (vb) vb->Release();
  }
};

// Pixels of the back buffer the frame lit: both ways must draw the same streaks.
int LitPixels(IDirect3DDevice9* device) {
  IDirect3DSurface9 *back = nullptr, *mem = nullptr;
  device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  device->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &mem, nullptr);
  int lit = 0;
  if (back && mem && device->GetRenderTargetData(back, mem) == D3D_OK) {
    D3DLOCKED_RECT lr{};
    mem->LockRect(&lr, nullptr, D3DLOCK_READONLY);
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const D3DCOLOR c = static_cast<const D3DCOLOR*>(lr.pBits)[size_t(y) * size_t(lr.Pitch) / 4 + size_t(x)];
        if ((c & 0xFFFFFF) != 0) ++lit;
      }
    mem->UnlockRect();
  }
  if (mem) mem->Release();
  if (back) back->Release();
  return lit;
}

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
    std::fprintf(stderr, "bench_bullets: no device\n");
    return 1;
  }
  d3dd = device;
  RE_ClearTextureCache();
  RE_ResetDeviceStates();
  DataPath = std::string(VANTREL_BIN_DIR) + "/data/";
  BuffersManager = new BuffersManagerClass(2000, 1000);
  LuaMachine = new TLuaMachine();
  LuaMachine->Init();
  LuaMachine->RunCommand(kEffects);
  CreateTextureManager();

  Engine engine;
  engine.Init();
  Raw raw;
  ITeskTexture* glow = nullptr;
  static_cast<ITextureManager*>(TextureManager)->LoadTexture(DataPath + "Textures/fx/glow.bmp", D3DFMT_UNKNOWN, false,
                                                              glow);
  raw.Init(engine.camera, glow);

  auto frame = [&](auto&& body) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->BeginScene();
    body();
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
  };
  auto frameOnly = [&](auto&& body) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->BeginScene();
    body();
    device->EndScene();
  };
  frameOnly([&] { engine.Frame(); });
  const int engineLit = LitPixels(device);
  frameOnly([&] { raw.Frame(); });
  const int rawLit = LitPixels(device);
  device->Present(nullptr, nullptr, nullptr, nullptr);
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

  int live = 0;
  for (FXBulletClass* b : engine.bullets)
    if (!b->_Is(BRU_KILLED) && !b->HitRecord()) ++live;
  std::printf("%d bullets a frame (%d live, unhit), medians of %d samples\n", kBullets, live, samples);
  std::printf("pixels lit by one frame: bullets %d, raw device %d\n", engineLit, rawLit);
  std::printf("with GL:   bullets %.0f us/frame, raw device %.0f us/frame\n", engineGl * 1e6, rawGl * 1e6);
  std::printf("GL no-ops: bullets %.0f us/frame, raw device %.0f us/frame\n", engineCpu * 1e6, rawCpu * 1e6);
  std::printf("ratio bullets/raw device, frame time: %.2fx\n", engineGl / rawGl);
  std::printf("ratio bullets/raw device, CPU cost: %.2fx (target <= 3x)\n", engineCpu / rawCpu);
  std::printf("allocations per steady frame: %.1f\n", steady);
  raw.Free();
  return 0;
}
