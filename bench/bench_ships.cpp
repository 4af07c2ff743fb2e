// 300 demo ships drawn through the render engine (the frame's render-list walk, each
// ship's level-of-detail choice, lights and states, its parts) against the same render
// objects drawn straight through the device with their world matrices. Both sides draw
// the same set: the hulls on screen with the level the engine chose, and the parts the
// engine draws (not those of a ship out of view that lie outside the view themselves);
// the GL draws and elements of one frame of each side are counted and printed, and a
// difference is reported. The device draws use the fog the engine's draws use (the scene's
// sky fog), so that both sides make the same pixels; the fogged draws of each side are
// counted too. Both frames end with presenting. Two figures, each the ratio
// of medians over interleaved samples in one run:
// - frame time with GL (the GPU driver included);
// - the engine's own CPU cost: the same frames with every GL function doing nothing.
// With --profile=N it only runs N engine frames with the GL doing nothing, for a profiler,
// and prints their fastest and median times;
// with --pixels=FILE it writes the pixels of one engine frame drawn with GL (ARGB words, top
// row first), so that a change to the engine can be checked to draw the same picture.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "BenchDevice.h"
#include "core/LuaAdapter.h"
#include "core/LuaMachine.h"
#include "core/Paths.h"
#include "core/VarList.h"
#include "physics/CameraClass.h"
#include "platform/d3d/d3d9.h"
#include "platform/d3d/glcalls.h"
#include "platform/win/window.h"
#include "render/CM_Tree.h"
#include "render/RE_Buffers.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_RenderObject.h"
#include "render/RE_TextureManager.h"
#include "scene/EngineClass.h"
#include "scene/EnvironmentClass.h"
#include "scene/ShipClass.h"
#include "scene/UpdaterManager.h"

namespace {

constexpr int kShips = 300;
constexpr int kWidth = 640, kHeight = 480;
const std::string kData = std::string(VANTREL_BIN_DIR) + "/data/";

// The one mesh entry the ships are made of.
uint32_t FindEntry(const std::string& name) { return name == "ship" ? 1 : 0; }
std::map<std::pair<uint32_t, std::string>, std::string> g_written;
std::string ReadParam(uint32_t entry, const std::string& key) {
  if (key == "path") return kData + "Models";
  if (key == "name") return "demo_ship";
  const auto written = g_written.find({entry, key});
  return written == g_written.end() ? std::string() : written->second;
}
// What the builder writes back into the entry (the sphere tree kept for the entry's later
// units), kept as the game's mesh table keeps it: without it every ship would build the
// tree again and leave one more copy under the root.
void WriteParam(uint32_t entry, const std::string& key, const std::string& value) { g_written[{entry, key}] = value; }
// Reduced effects: the ships' lamps are not drawn, so both sides draw the same objects.
std::string Ini(const std::string& name) { return name == "poorfx" ? "1" : ""; }

TEnvironmentClass* g_environment = nullptr;
bool Environment(TBaseRenderUnit*& environment) {
  environment = g_environment;
  return true;
}

struct Draw {
  D3DMATRIX world;
  TRenderObject* ro;
};

struct Scene {
  BenchDevice device;
  IDirect3DDevice9* dev = nullptr;
  CameraClass camera;
  std::vector<Draw> raw;
  // The fog states the engine's frame leaves on the device, and whether its draws were
  // fogged (set once the fogged draws have been counted).
  std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> fog;
  bool rawFogged = false;

  bool Init() {
    if (!device.Open(kWidth, kHeight)) return false;
    dev = device.dev;
    StartDemoEngine(device.dev, kData,
                    "mesh = { ship = { tesksubobjects = { 'wings', 'slot_left', 'slot_right', 'radar' } } }",
                    {.findEntry = FindEntry, .readParam = ReadParam, .iniParam = Ini, .writeParam = WriteParam});

    TEngine = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
    camera.SetFOV(60.0f);
    camera.SetViewportSize(kWidth, kHeight);
    camera.SetPosAndTarget({0, 0, -20}, {0, 0, 100});
    camera.SetUp({0, 1, 0});
    camera.CalcMatrices(nullptr, false, nullptr, 150000.0f, 3.0f, nullptr);
    const D3DVIEWPORT9 record{0, 0, kWidth, kHeight, 0.0f, 1.0f};
    TEngine->Viewports().SetViewportRecord(TEngine->MainViewport(), record);
    TEngine->Viewports().SetCamera(TEngine->MainViewport(), &camera);
    g_environment = TBaseRenderUnit::CreateUnit<TEnvironmentClass>(nullptr);
    g_environment->SetSceneColour(0xFF808080u);
    g_environment->Settings().SkyLuaName = "Sky";
    RE_SetEnvironmentQuery(Environment);

    // A block of ships 15 wide, 20 deep: the near rows draw the hull, the far ones its
    // far level.
    for (int i = 0; i < kShips; ++i) {
      ShipClass* ship = TEngine->AddShip("ship", "ship" + std::to_string(i));
      ship->SetPosition({float(i % 15) * 8.0f - 56.0f, float((i / 15) % 4) * 5.0f - 8.0f, 10.0f + float(i / 15) * 6.0f});
    }
    Engine();  // one frame chooses each ship's level
    for (D3DRENDERSTATETYPE state : {D3DRS_FOGCOLOR, D3DRS_FOGVERTEXMODE, D3DRS_FOGTABLEMODE, D3DRS_FOGSTART,
                                     D3DRS_FOGEND, D3DRS_FOGDENSITY}) {
      DWORD value = 0;
      dev->GetRenderState(state, &value);
      fog.push_back({state, value});
    }
    for (TBaseRenderUnit* child : *TEngine->Children()) {
      auto* ship = dynamic_cast<ShipClass*>(child);
      if (!ship || !ship->ChosenRO()) continue;
      raw.push_back({ship->GetWorldMatrix(), ship->ChosenRO()});
    }
    for (TBaseRenderUnit* child : *TEngine->Children()) {
      if (!dynamic_cast<ShipClass*>(child)) continue;
      for (TBaseRenderUnit* part : *child->Children())
        if (part && part->_Is(BRU_DRAWROS) && part->RenderObjects() && !part->IsPartOutOfView())
          for (TRenderObject* ro : *part->RenderObjects()) raw.push_back({part->GetWorldMatrix(), ro});
    }
    return !raw.empty();
  }

  [[gnu::noinline]] void Engine() {
    TEngine->SmartTransform(nullptr);
    TEngine->BeginScene();
    TEngine->RenderScene();
    TEngine->EndScene();
    TEngine->Present();
  }

  // One engine frame, read back before it is presented.
  bool WritePixels(const char* file) {
    TEngine->SmartTransform(nullptr);
    TEngine->BeginScene();
    TEngine->RenderScene();
    TEngine->EndScene();
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* mem = nullptr;
    dev->GetRenderTarget(0, &target);
    D3DSURFACE_DESC d{};
    target->GetDesc(&d);
    dev->CreateOffscreenPlainSurface(d.Width, d.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &mem, nullptr);
    dev->GetRenderTargetData(target, mem);
    D3DLOCKED_RECT lr{};
    mem->LockRect(&lr, nullptr, D3DLOCK_READONLY);
    FILE* out = std::fopen(file, "wb");
    bool written = out != nullptr;
    for (UINT y = 0; out && y < d.Height; ++y)
      written = written && std::fwrite(static_cast<const uint8_t*>(lr.pBits) + size_t(y) * UINT(lr.Pitch), 4,
                                       d.Width, out) == d.Width;
    if (out) written = std::fclose(out) == 0 && written;
    mem->UnlockRect();
    mem->Release();
    target->Release();
    TEngine->Present();
    return written;
  }

  void Raw() {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kSceneClearColour, 1.0f, 0);
    dev->BeginScene();
    dev->SetTransform(D3DTS_VIEW, &camera.GetViewMatrix());
    dev->SetTransform(D3DTS_PROJECTION, &camera.GetProjMatrix());
    if (rawFogged) {
      for (const auto& [state, value] : fog) dev->SetRenderState(state, value);
      dev->SetRenderState(D3DRS_FOGENABLE, 1);
    }
    for (const Draw& d : raw) {
      dev->SetTransform(D3DTS_WORLD, &d.world);
      d.ro->Draw();
    }
    if (rawFogged) dev->SetRenderState(D3DRS_FOGENABLE, 0);
    dev->EndScene();
    dev->Present(nullptr, nullptr, nullptr, nullptr);
  }
};

// GL draws, the elements they draw and the draws made with fog, counted while a frame runs.
struct DrawCount {
  long draws = 0, elements = 0, fogged = 0;
};
DrawCount g_count;
plat::d3d::GlTable g_realGl;

void CountDraw(GLsizei count) {
  ++g_count.draws;
  g_count.elements += count;
  GLint fog = 0;
  g_realGl.glGetIntegerv(GL_FOG, &fog);
  if (fog) ++g_count.fogged;
}

template <class F>
DrawCount CountDraws(F frame) {
  g_realGl = plat::d3d::gl;
  plat::d3d::gl.glDrawElements = [](GLenum mode, GLsizei count, GLenum type, const void* indices) {
    CountDraw(count);
    g_realGl.glDrawElements(mode, count, type, indices);
  };
  plat::d3d::gl.glDrawElementsBaseVertex = [](GLenum mode, GLsizei count, GLenum type, const void* indices,
                                              GLint base) {
    CountDraw(count);
    g_realGl.glDrawElementsBaseVertex(mode, count, type, indices, base);
  };
  plat::d3d::gl.glDrawArrays = [](GLenum mode, GLint first, GLsizei count) {
    CountDraw(count);
    g_realGl.glDrawArrays(mode, first, count);
  };
  g_count = {};
  frame();
  plat::d3d::gl = g_realGl;
  return g_count;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Each batch of frames ends when the GL has finished them, so that neither side's frames
// still in flight are paid for by the other's presents.
template <class A, class B>
std::pair<double, double> Measure(int samples, int frames, A a, B b) {
  std::vector<double> ta, tb;
  const auto finish = [] { plat::d3d::gl.glFinish(); };
  for (int s = 0; s < samples; ++s) {
    finish();
    auto t0 = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; ++f) a();
    finish();
    auto t1 = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; ++f) b();
    finish();
    auto t2 = std::chrono::steady_clock::now();
    ta.push_back(std::chrono::duration<double>(t1 - t0).count() / frames);
    tb.push_back(std::chrono::duration<double>(t2 - t1).count() / frames);
  }
  return {Median(ta), Median(tb)};
}

}  // namespace

int main(int argc, char** argv) {
  if (!SDL_getenv("SDL_VIDEODRIVER")) SDL_setenv("SDL_VIDEODRIVER", "offscreen", 0);
  int samples = 15, profileFrames = 0;
  const char* pixelsFile = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--samples=", 10) == 0) samples = std::max(3, std::atoi(argv[i] + 10));
    if (std::strncmp(argv[i], "--profile=", 10) == 0) profileFrames = std::max(1, std::atoi(argv[i] + 10));
    if (std::strncmp(argv[i], "--pixels=", 9) == 0) pixelsFile = argv[i] + 9;
  }
  static Scene scene;
  if (!scene.Init()) {
    std::fprintf(stderr, "bench_ships: no GL context or no ships\n");
    return 1;
  }
  if (pixelsFile) return scene.WritePixels(pixelsFile) ? 0 : 1;
  if (profileFrames > 0) {
    plat::d3d::gl = plat::d3d::glcalls::NothingTable();
    std::vector<double> batches;
    for (int f = 0; f < profileFrames; f += 10) {
      const auto t0 = std::chrono::steady_clock::now();
      for (int k = 0; k < 10; ++k) scene.Engine();
      batches.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 10);
    }
    std::sort(batches.begin(), batches.end());
    std::printf("engine frame, GL no-ops: fastest %.3f ms, median %.3f ms\n", batches.front() * 1e3,
                batches[batches.size() / 2] * 1e3);
    return 0;
  }
  const DrawCount engineDraws = CountDraws([] { scene.Engine(); });
  scene.rawFogged = engineDraws.fogged > 0;
  const DrawCount rawDraws = CountDraws([] { scene.Raw(); });
  auto [engineGl, rawGl] = Measure(samples, 4, [] { scene.Engine(); }, [] { scene.Raw(); });
  const plat::d3d::GlTable realGl = plat::d3d::gl;
  plat::d3d::gl = plat::d3d::glcalls::NothingTable();
  auto [engineCpu, rawCpu] = Measure(samples, 10, [] { scene.Engine(); }, [] { scene.Raw(); });
  plat::d3d::gl = realGl;
  std::printf("%d ships, %zu render objects a frame, medians of %d samples\n", kShips, scene.raw.size(), samples);
  std::printf("GL draws a frame: engine %ld (%ld elements), device draws %ld (%ld elements)\n", engineDraws.draws,
              engineDraws.elements, rawDraws.draws, rawDraws.elements);
  std::printf("fogged draws a frame: engine %ld, device draws %ld\n", engineDraws.fogged, rawDraws.fogged);
  if (engineDraws.draws != rawDraws.draws || engineDraws.elements != rawDraws.elements ||
      engineDraws.fogged != rawDraws.fogged)
    std::printf("bench_ships: the two sides draw different sets\n");
  std::printf("with GL:     engine %.3f ms/frame, device draws %.3f ms/frame\n", engineGl * 1e3, rawGl * 1e3);
  std::printf("GL no-ops:   engine %.3f ms/frame, device draws %.3f ms/frame\n", engineCpu * 1e3, rawCpu * 1e3);
  std::printf("ratio engine/device draws, frame time: %.2fx\n", engineGl / rawGl);
  std::printf("ratio engine/device draws, CPU cost: %.2fx\n", engineCpu / rawCpu);
  return 0;
}
