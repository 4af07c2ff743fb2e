// 2000 small indexed draws per frame, each object with its own world matrix and runs of
// objects sharing a material: through the engine's materials, its state cache and the
// graphics device, and through the raw GL calls the same frame needs. Two figures, each the
// ratio of medians over interleaved samples in one run:
// - frame time with GL (the GPU driver included);
// - the CPU cost of the calls: the same frames with every GL function replaced by one that
//   does nothing, the device's calls and the raw calls going into the same table.
//
// Both figures draw through the engine's materials, not through device calls written out
// here. The device is only ever driven by the engine's render device, and what a material
// switch sends (render states and mip bias always reach the device; the device turns stage
// states into combiners) is the work the device must take; a hand-written list of device
// calls would be a sequence the engine never makes, and chosen by whoever writes the
// benchmark. The raw side carries its own material handling in turn: a compare with the
// last material and the GL values that differ. So the second figure is the whole path from
// the engine's draw to GL (materials, state cache, device) against a hand-written GL
// program of the same frame; the device's share of it can be read from a profile.
//
// The raw calls are what a competent GL program sends for this frame: each GL value only
// when it changes, and per object the modelview product of its world and the view, loaded
// with one call, as the device does. The counts of both ways' GL calls are printed, so a
// baseline doing less GL work than the device would show.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <vector>

#include "BenchDevice.h"
#include "platform/d3d/d3d9.h"
#include "platform/d3d/d3dtypes.h"
#include "platform/d3d/glcalls.h"
#include "platform/win/window.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_DeviceStates.h"
#include "render/RE_Materials.h"
#include "render/RE_TextureManager.h"

namespace {

constexpr int kDraws = 2000;
constexpr int kSize = 256;

struct Vertex {
  float x, y, z;
  D3DCOLOR c;
  float u, v;
};

// One small quad per draw, spread over the target; all in one shared buffer.
std::vector<Vertex> Quads() {
  std::vector<Vertex> v;
  for (int i = 0; i < kDraws; ++i) {
    float x = -1.0f + 2.0f * float(i % 50) / 50.0f, y = -1.0f + 2.0f * float(i / 50) / 40.0f;
    float s = 0.03f;
    D3DCOLOR c = 0xFF000000u | (uint32_t(i) * 2654435761u >> 8);
    v.push_back({x, y, 0.5f, c, 0, 0});
    v.push_back({x, y + s, 0.5f, c, 0, 1});
    v.push_back({x + s, y, 0.5f, c, 1, 0});
    v.push_back({x + s, y + s, 0.5f, c, 1, 1});
  }
  return v;
}
const uint16_t kIndices[6] = {0, 1, 2, 2, 1, 3};

// Four of the engine's materials: opaque textured, modulated, additive doubled,
// alpha-blended; each with one of two textures. Beside each, what it means in GL terms, for
// the raw calls.
struct Material {
  int technique;
  int texture;
  bool blend;
  GLenum src, dst;
  GLint rgb, scale, alpha, alphaSrc;
};
const Material kMaterials[4] = {
    {20, 0, false, GL_ONE, GL_ZERO, GL_REPLACE, 1, GL_REPLACE, GL_PREVIOUS},
    {30, 1, false, GL_ONE, GL_ZERO, GL_MODULATE, 1, GL_REPLACE, GL_PREVIOUS},
    {61, 0, true, GL_ONE, GL_ONE, GL_MODULATE, 2, GL_REPLACE, GL_PREVIOUS},
    {80, 1, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_MODULATE, 1, GL_MODULATE, GL_TEXTURE},
};
// Runs of eight draws share a material, as groups of one model do.
int MaterialIndex(int draw) { return (draw / 8) % 4; }
const Material& MaterialOf(int draw) { return kMaterials[MaterialIndex(draw)]; }

using plat::d3d::GlTable;

// Every object has its own world matrix (a small move and turn), as the engine's objects do.
std::vector<D3DMATRIX> Worlds() {
  std::vector<D3DMATRIX> w(kDraws);
  for (int i = 0; i < kDraws; ++i) {
    float a = 0.001f * float(i % 7), t = 0.002f * float(i % 5);
    w[i] = {};
    w[i]._11 = w[i]._22 = 1.0f - a * a / 2;
    w[i]._12 = a, w[i]._21 = -a;
    w[i]._33 = w[i]._44 = 1.0f;
    w[i]._41 = t, w[i]._42 = -t;
  }
  return w;
}
const std::vector<D3DMATRIX> kWorlds = Worlds();

D3DMATRIX ViewMatrix() {
  D3DMATRIX v{};
  v._11 = v._22 = v._33 = v._44 = 1.0f;
  v._43 = 0.1f;
  return v;
}
const D3DMATRIX kView = ViewMatrix();

// Row-vector product, what a GL renderer computes for its modelview matrix. The result is
// declared apart from the inputs, as it is in the device's own product (members into a
// local): written into a reference that might alias an input, the same loops compile
// element by element at three times the instructions, and the baseline would pay for a
// product the device does not.
void Multiply(const D3DMATRIX& __restrict a, const D3DMATRIX& __restrict b, D3DMATRIX& __restrict out) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      out.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
}

// ---------------------------------------------------------------- through the device

struct LayerScene {
  BenchDevice device;
  IDirect3DDevice9* dev = nullptr;
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  IDirect3DTexture9* tex[2] = {};
  MaterialClass* materials[4] = {};

  bool Init() {
    if (!device.Open(kSize, kSize)) return false;
    dev = device.dev;
    auto quads = Quads();
    dev->CreateVertexBuffer(UINT(quads.size() * sizeof(Vertex)), D3DUSAGE_WRITEONLY, 0x142, D3DPOOL_MANAGED, &vb,
                            nullptr);
    void* p = nullptr;
    vb->Lock(0, 0, &p, 0);
    std::memcpy(p, quads.data(), quads.size() * sizeof(Vertex));
    vb->Unlock();
    dev->CreateIndexBuffer(sizeof kIndices, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr);
    ib->Lock(0, 0, &p, 0);
    std::memcpy(p, kIndices, sizeof kIndices);
    ib->Unlock();
    for (int t = 0; t < 2; ++t) {
      dev->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex[t], nullptr);
      D3DLOCKED_RECT lr{};
      tex[t]->LockRect(0, &lr, nullptr, 0);
      for (int i = 0; i < 64; ++i) static_cast<uint32_t*>(lr.pBits)[i] = t ? 0x80FF8040u : 0xFF40C0FFu;
      tex[t]->UnlockRect(0);
    }
    // The engine's start: its state cache works on this device from here on.
    d3dd = dev;
    RE_ClearTextureCache();
    RE_ResetDeviceStates();
    RE_SetRenderState(D3DRS_LIGHTING, 0);
    RE_SetRenderState(D3DRS_ZENABLE, 0);
    dev->SetTransform(D3DTS_VIEW, &kView);
    CreateTextureManager();
    ITeskTexture* nodes[2] = {};
    for (int t = 0; t < 2; ++t) TextureManager->AddTexture(t ? "bench b" : "bench a", tex[t], nodes[t]);
    for (int m = 0; m < 4; ++m) {
      materials[m] = new MaterialClass;
      materials[m]->SetTechnique(kMaterials[m].technique);
      materials[m]->SetStageTexture(0, nodes[kMaterials[m].texture]);
      materials[m]->SetColors(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0.0f);
      materials[m]->SetTwoSided();
    }
    return true;
  }

  void Frame(bool finish) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
    RE_SetFVF(0x142);
    RE_SetStreamSource(0, vb, sizeof(Vertex));
    dev->SetIndices(ib);
    for (int i = 0; i < kDraws; ++i) {
      // Every draw applies its material, as a render object's groups do: a material drawn
      // again right after itself sends nothing, a switch sends through the state cache.
      MaterialClass* m = materials[MaterialIndex(i)];
      m->Apply();
      dev->SetTransform(D3DTS_WORLD, &kWorlds[size_t(i)]);
      dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, i * 4, 0, 4, 0, 2);
      m->Unapply();
    }
    if (finish) glFinish();
  }

  void Free() {
    for (auto* m : materials)
      if (m) m->Free();
    if (TextureManager) TextureManager->Free();
    d3dd = nullptr;
    RE_ForgetDeviceObjects();
    for (auto* t : tex)
      if (t) t->Release();
    if (ib) ib->Release();
    if (vb) vb->Release();
    if (dev) dev->Release();
    if (device.api) device.api->Release();
    if (device.window) DestroyWindow(device.window);
  }
};

// ---------------------------------------------------------------- raw GL

struct RawScene {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  GLuint vbo = 0, ibo = 0, tex[2] = {};
  DWORD blend_ = 2;
  GLenum src_ = 0, dst_ = 0;
  GLint rgb_ = 0, scale_ = 0, alpha_ = 0, alphaSrc_ = 0;
  GLuint bound_ = 0;
  GLenum matrixMode_ = 0;

  bool Init() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
    window = SDL_CreateWindow("raw", 0, 0, kSize, kSize, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) return false;
    context = SDL_GL_CreateContext(window);
    if (!context) return false;
    SDL_GL_MakeCurrent(window, context);
    auto quads = Quads();
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(quads.size() * sizeof(Vertex)), quads.data(), GL_STATIC_DRAW);
    glGenBuffers(1, &ibo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof kIndices, kIndices, GL_STATIC_DRAW);
    glGenTextures(2, tex);
    for (int t = 0; t < 2; ++t) {
      std::vector<uint32_t> px(64, t ? 0x80FF8040u : 0xFF40C0FFu);
      glBindTexture(GL_TEXTURE_2D, tex[t]);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_BGRA, GL_UNSIGNED_BYTE, px.data());
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(Vertex), nullptr);
    glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, sizeof(Vertex), reinterpret_cast<void*>(12));
    glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), reinterpret_cast<void*>(16));
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_RGB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC1_RGB, GL_PRIMARY_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_ALPHA, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SRC1_ALPHA, GL_PRIMARY_COLOR);
    return true;
  }

  // What a hand-written GL renderer sends for the same frame: only what changes, and one
  // modelview load per object. The calls go through `t`, the real GL or the no-op table.
  void Frame(const GlTable& t, bool real) {
    if (real) SDL_GL_MakeCurrent(window, context);
    t.glClearColor(0.06f, 0.12f, 0.19f, 1);
    t.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (matrixMode_ != GL_MODELVIEW) t.glMatrixMode(GL_MODELVIEW), matrixMode_ = GL_MODELVIEW;
    const Material* last = nullptr;
    for (int i = 0; i < kDraws; ++i) {
      const Material& m = MaterialOf(i);
      if (&m != last) {
        // Exactly the GL values that differ from the previous material's.
        if (DWORD(m.blend) != blend_) m.blend ? t.glEnable(GL_BLEND) : t.glDisable(GL_BLEND), blend_ = m.blend;
        if (m.blend && (m.src != src_ || m.dst != dst_)) t.glBlendFunc(m.src, m.dst), src_ = m.src, dst_ = m.dst;
        if (m.rgb != rgb_) t.glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, m.rgb), rgb_ = m.rgb;
        if (m.scale != scale_) t.glTexEnvi(GL_TEXTURE_ENV, GL_RGB_SCALE, m.scale), scale_ = m.scale;
        if (m.alpha != alpha_) t.glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, m.alpha), alpha_ = m.alpha;
        if (m.alphaSrc != alphaSrc_) t.glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_ALPHA, m.alphaSrc), alphaSrc_ = m.alphaSrc;
        if (tex[m.texture] != bound_) t.glBindTexture(GL_TEXTURE_2D, tex[m.texture]), bound_ = tex[m.texture];
        last = &m;
      }
      D3DMATRIX modelview;
      Multiply(kWorlds[size_t(i)], kView, modelview);
      t.glLoadMatrixf(&modelview._11);
      t.glDrawElementsBaseVertex(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr, i * 4);
    }
    if (real) glFinish();
  }

  void Free() {
    if (context) {
      SDL_GL_MakeCurrent(window, context);
      glDeleteTextures(2, tex);
      glDeleteBuffers(1, &vbo);
      glDeleteBuffers(1, &ibo);
      SDL_GL_DeleteContext(context);
    }
    if (window) SDL_DestroyWindow(window);
  }
};

LayerScene g_layer;
RawScene g_raw;

// What each way sends to GL for one frame, after a frame that set everything up: the raw
// calls must do the work the device's calls do, never less. Functions whose counts differ
// are named. Counted over the no-op table (so that the device's record of GL state and the
// real context cannot part before the frames with GL are timed).
void PrintGlCalls() {
  plat::d3d::glcalls::Counter counter;
  g_layer.Frame(true);
  g_raw.Frame(plat::d3d::gl, true);
  counter.Reset();
  g_layer.Frame(true);
  auto device = counter.Calls();
  counter.Reset();
  g_raw.Frame(plat::d3d::gl, true);
  auto raw = counter.Calls();
  int deviceTotal = 0, rawTotal = 0;
  for (const auto& [name, n] : device) deviceTotal += n;
  for (const auto& [name, n] : raw) rawTotal += n;
  std::printf("GL calls a frame: device %d, raw %d;", deviceTotal, rawTotal);
  auto names = device;
  names.insert(raw.begin(), raw.end());
  for (const auto& [name, n] : names)
    if (device[name] != raw[name]) std::printf(" %s %d/%d", name.c_str(), device[name], raw[name]);
  std::printf("\n");
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The calling thread's own CPU time, in seconds: time the thread spent switched out for
// another process (the machine is shared) is not counted.
struct ThreadCpuClock {
  static double Now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  }
};
// Wall time, for frames whose GL work runs partly on the driver's own threads.
struct WallClock {
  static double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
};

// Seconds per draw of each way, as medians of `samples` interleaved samples of `frames`
// frames each (the two ways alternate, so drifts of the machine reach both alike).
template <class Clock, class Layer, class Raw>
std::pair<double, double> Measure(int samples, int frames, Layer layer, Raw raw) {
  std::vector<double> a, b;
  layer();
  raw();
  for (int s = 0; s < samples; ++s) {
    double t0 = Clock::Now();
    for (int f = 0; f < frames; ++f) layer();
    double t1 = Clock::Now();
    for (int f = 0; f < frames; ++f) raw();
    double t2 = Clock::Now();
    a.push_back((t1 - t0) / (frames * kDraws));
    b.push_back((t2 - t1) / (frames * kDraws));
  }
  return {Median(a), Median(b)};
}

}  // namespace

int main(int argc, char** argv) {
  if (!SDL_getenv("SDL_VIDEODRIVER")) SDL_setenv("SDL_VIDEODRIVER", "offscreen", 0);
  int samples = 15;
  bool withGl = true;  // --no-gl: the calls' cost alone, e.g. under a profiler
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--samples=", 10) == 0) samples = std::max(3, std::atoi(argv[i] + 10));
    if (std::strcmp(argv[i], "--no-gl") == 0) withGl = false;
  }
  // The raw scene makes its context first; the device then works in its own.
  if (!g_raw.Init() || !g_layer.Init()) {
    std::fprintf(stderr, "bench_d3d_draws: no GL context\n");
    return 1;
  }
  const GlTable realGl = plat::d3d::gl;
  auto [layerGl, rawGl] =
      withGl ? Measure<WallClock>(samples, 3, [] { g_layer.Frame(true); }, [&] { g_raw.Frame(realGl, true); })
             : std::pair{0.0, 0.0};
  // The calls' own work: GL does nothing, for the device and the raw calls alike. Many short
  // samples of the thread's CPU time, so that neither way's samples are the ones another
  // process's time slices land in.
  const GlTable nothing = plat::d3d::glcalls::NothingTable();
  plat::d3d::gl = nothing;
  PrintGlCalls();
  auto [layerCpu, rawCpu] =
      Measure<ThreadCpuClock>(10 * samples, 4, [] { g_layer.Frame(false); }, [&] { g_raw.Frame(nothing, false); });
  plat::d3d::gl = realGl;

  std::printf("%d draws a frame, a world matrix each; medians of %d samples with GL (wall time), %d with no-ops "
              "(the thread's CPU time)\n",
              kDraws, samples, 10 * samples);
  if (withGl) std::printf("with GL:     device %.0f ns/draw, raw GL %.0f ns/draw\n", layerGl * 1e9, rawGl * 1e9);
  std::printf("GL no-ops:   device %.0f ns/draw, raw calls %.0f ns/draw\n", layerCpu * 1e9, rawCpu * 1e9);
  if (withGl) std::printf("ratio device/raw GL, frame time: %.2fx (target <= 1.3x)\n", layerGl / rawGl);
  std::printf("ratio device/raw GL, CPU cost of the calls: %.2fx (target <= 1.3x)\n", layerCpu / rawCpu);
  g_layer.Free();
  g_raw.Free();
  return 0;
}
