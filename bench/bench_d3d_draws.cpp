// 2000 small indexed draws per frame with material-like state changes between them:
// through the graphics device, and through the raw GL calls the same frame needs, in one
// run. Prints the ratio of the two frame times.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/d3d/d3d9.h"
#include "platform/win/window.h"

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

// Four materials the way the engine's techniques set them: opaque textured, modulated,
// additive, alpha-blended.
struct Material {
  DWORD blend, src, dst, colorOp, arg1, arg2, alphaOp;
  int texture;
};
const Material kMaterials[4] = {
    {0, D3DBLEND_ONE, D3DBLEND_ZERO, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE, 0},
    {0, D3DBLEND_ONE, D3DBLEND_ZERO, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE, 1},
    {1, D3DBLEND_ONE, D3DBLEND_ONE, D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE, 0},
    {1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, 1},
};
// Runs of eight draws share a material, as groups of one model do.
const Material& MaterialOf(int draw) { return kMaterials[(draw / 8) % 4]; }

// ---------------------------------------------------------------- through the device

struct LayerScene {
  HWND window = nullptr;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  IDirect3DTexture9* tex[2] = {};

  bool Init() {
    WindowDesc wd;
    wd.clientWidth = wd.clientHeight = kSize;
    window = CreatePlatformWindow(wd);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!window || !d3d) return false;
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = 1;
    pp.EnableAutoDepthStencil = 1;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    pp.hDeviceWindow = window;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev) != D3D_OK)
      return false;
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
    dev->SetRenderState(D3DRS_LIGHTING, 0);
    dev->SetRenderState(D3DRS_ZENABLE, 0);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    return true;
  }

  void Frame() {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
    dev->SetFVF(0x142);
    dev->SetStreamSource(0, vb, 0, sizeof(Vertex));
    dev->SetIndices(ib);
    for (int i = 0; i < kDraws; ++i) {
      const Material& m = MaterialOf(i);
      // Render states are sent for every draw, as the engine's materials do; the stage
      // states and textures as well, leaving it to the device to skip what is unchanged.
      dev->SetRenderState(D3DRS_ALPHABLENDENABLE, m.blend);
      if (m.blend) {
        dev->SetRenderState(D3DRS_SRCBLEND, m.src);
        dev->SetRenderState(D3DRS_DESTBLEND, m.dst);
      }
      dev->SetTextureStageState(0, D3DTSS_COLOROP, m.colorOp);
      dev->SetTextureStageState(0, D3DTSS_COLORARG1, m.arg1);
      dev->SetTextureStageState(0, D3DTSS_COLORARG2, m.arg2);
      dev->SetTextureStageState(0, D3DTSS_ALPHAOP, m.alphaOp);
      dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
      dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
      dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
      dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
      dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
      dev->SetTexture(0, tex[m.texture]);
      dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, i * 4, 0, 4, 0, 2);
    }
    glFinish();
  }

  void Free() {
    for (auto* t : tex)
      if (t) t->Release();
    if (ib) ib->Release();
    if (vb) vb->Release();
    if (dev) dev->Release();
    if (d3d) d3d->Release();
    if (window) DestroyWindow(window);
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

  // What a hand-written GL renderer sends for the same frame: only what changes.
  void Frame() {
    SDL_GL_MakeCurrent(window, context);
    glClearColor(0.06f, 0.12f, 0.19f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const Material* last = nullptr;
    for (int i = 0; i < kDraws; ++i) {
      const Material& m = MaterialOf(i);
      if (&m != last) {
        // Exactly the GL values that differ from the previous material's.
        GLenum src = m.src == D3DBLEND_ONE ? GL_ONE : GL_SRC_ALPHA;
        GLenum dst = m.dst == D3DBLEND_ONE ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA;
        GLint rgb = m.colorOp == D3DTOP_SELECTARG1 ? GL_REPLACE : GL_MODULATE;
        GLint scale = m.colorOp == D3DTOP_MODULATE2X ? 2 : 1;
        GLint alpha = m.alphaOp == D3DTOP_MODULATE ? GL_MODULATE : GL_REPLACE;
        GLint alphaSrc = m.alphaOp == D3DTOP_MODULATE ? GL_TEXTURE : GL_PREVIOUS;
        if (m.blend != blend_) m.blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND), blend_ = m.blend;
        if (m.blend && (src != src_ || dst != dst_)) glBlendFunc(src, dst), src_ = src, dst_ = dst;
        if (rgb != rgb_) glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, rgb), rgb_ = rgb;
        if (scale != scale_) glTexEnvi(GL_TEXTURE_ENV, GL_RGB_SCALE, scale), scale_ = scale;
        if (alpha != alpha_) glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, alpha), alpha_ = alpha;
        if (alphaSrc != alphaSrc_) glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_ALPHA, alphaSrc), alphaSrc_ = alphaSrc;
        if (tex[m.texture] != bound_) glBindTexture(GL_TEXTURE_2D, tex[m.texture]), bound_ = tex[m.texture];
        last = &m;
      }
      glDrawElementsBaseVertex(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr, i * 4);
    }
    glFinish();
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

void BM_DeviceFrame(benchmark::State& state) {
  for (auto _ : state) g_layer.Frame();
  state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_DeviceFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RawGlFrame(benchmark::State& state) {
  for (auto _ : state) g_raw.Frame();
  state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_RawGlFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

class TimeReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (!r.error_occurred) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  if (!SDL_getenv("SDL_VIDEODRIVER")) SDL_setenv("SDL_VIDEODRIVER", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  // The raw scene makes its context first; the device then works in its own.
  if (!g_raw.Init() || !g_layer.Init()) {
    std::fprintf(stderr, "bench_d3d_draws: no GL context\n");
    return 1;
  }
  TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double layer = reporter.times["BM_DeviceFrame/real_time"], raw = reporter.times["BM_RawGlFrame/real_time"];
  if (layer > 0 && raw > 0) std::printf("ratio device/raw GL, %d draws a frame: %.2fx (target <= 1.3x)\n", kDraws, layer / raw);
  g_layer.Free();
  g_raw.Free();
  benchmark::Shutdown();
  return 0;
}
