// What frame capture costs the main thread per frame at 1024 x 768: a frame presented with
// the capture copy on (the copy into the capture texture, whose pixels the writers then read
// on their own threads) minus the same frame with it off, against raw GL's cost of reading
// the frame back (glReadPixels of the back buffer minus the same frame without it). Each
// figure is a median over repetitions of wall-clock time, since the GPU (llvmpipe's
// threads) does the work; the ratio of the two differences is printed (target 1.5x or
// below).
//
// While the copy-on frames run, a capture is running with a writer saving files at 10 fps
// into a temporary folder: the main thread does no file work, which the printed count of
// files written beside an unchanged frame cost shows.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "BenchDevice.h"
#include "core/LuaMachine.h"
#include "scene/Capture.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768;

BenchDevice g_bench;
IDirect3DTexture9* g_texture = nullptr;
IDirect3DSurface9* g_textureLevel = nullptr;
IDirect3DSurface9* g_back = nullptr;
CaptureClass* g_capture = nullptr;
std::string g_folder;

void DeviceFrame(bool copy) {
  g_bench.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699u, 1.0f, 0);
  if (copy) g_capture->NoteCopyResult(g_bench.dev->GetRenderTargetData(g_back, g_textureLevel));
  g_bench.dev->Present(nullptr, nullptr, nullptr, nullptr);
}

void BM_DeviceFrameCopyOff(benchmark::State& state) {
  for (auto _ : state) DeviceFrame(false);
}
void BM_DeviceFrameCopyOn(benchmark::State& state) {
  for (auto _ : state) DeviceFrame(true);
}

std::vector<uint8_t> g_pixels(size_t(kWidth) * kHeight * 4);

// The same frame in raw GL on the same context; the read is what a program reading its
// frame back each frame would do.
void RawFrame(bool read) {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  if (read) {
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, g_pixels.data());
  }
  SDL_GL_SwapWindow(SDL_GL_GetCurrentWindow());
  // The device waits for its frames too (at most two in flight); without the wait a
  // software rasteriser defers even the clear, and the read alone would pay for it.
  glFinish();
}

void BM_RawFrameReadOff(benchmark::State& state) {
  for (auto _ : state) RawFrame(false);
}
void BM_RawFrameReadOn(benchmark::State& state) {
  for (auto _ : state) RawFrame(true);
}

// The device's benchmarks come first: the raw ones leave GL state the device does not know.
BENCHMARK(BM_DeviceFrameCopyOff)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_DeviceFrameCopyOn)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_RawFrameReadOff)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_RawFrameReadOn)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly(true);

class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (!r.error_occurred && r.aggregate_name == "median") medians[r.run_name.function_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;
};

bool Setup() {
  if (!g_bench.Open(kWidth, kHeight)) return false;
  if (g_bench.dev->GetBackBuffer(0, 0, 0, &g_back) != D3D_OK) return false;
  D3DSURFACE_DESC desc{};
  g_back->GetDesc(&desc);
  if (g_bench.dev->CreateTexture(kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET, desc.Format, D3DPOOL_DEFAULT, &g_texture,
                                 nullptr) != D3D_OK)
    return false;
  g_texture->GetSurfaceLevel(0, &g_textureLevel);
  g_folder = (std::filesystem::temp_directory_path() / "vantrel_bench_capture").string() + "/";
  LuaMachine = new TLuaMachine;
  LuaMachine->Init();
  LuaMachine->RunCommand("ini = {capture_fps = '10', capture_num_devices = '1', capture_init = '1', capture_path_0 = " +
                         LuaQuote(g_folder) + "}");
  g_capture = CaptureClass::Create(g_texture, nullptr);
  return g_capture && g_capture->Start();
}

}  // namespace

int main(int argc, char** argv) {
  if (!Setup()) {
    std::fprintf(stderr, "no device or capture\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  g_capture->Stop();
  const uint32_t written = g_capture->FrameCounter(), skipped = g_capture->SkippedFrames();
  delete g_capture;
  std::error_code ec;
  std::filesystem::remove_all(g_folder, ec);
  auto& m = reporter.medians;
  const double device = m["BM_DeviceFrameCopyOn"] - m["BM_DeviceFrameCopyOff"];
  const double raw = m["BM_RawFrameReadOn"] - m["BM_RawFrameReadOff"];
  std::printf("capture copy per frame: %.3f ms; raw glReadPixels per frame: %.3f ms\n", device / 1e6, raw / 1e6);
  std::printf("frames written by the capture's writer meanwhile: %u (skipped %u)\n", written, skipped);
  if (raw > 0) std::printf("ratio capture copy vs raw read-back: %.2fx\n", device / raw);
  benchmark::Shutdown();
  return 0;
}
