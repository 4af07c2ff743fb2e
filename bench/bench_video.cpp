// The main thread's share of a playing clip: the video library's Render of a 640 x 360
// frame (the copy from the work texture into the output texture, whose unlock uploads
// it) against the raw upload of the same frame with glTexSubImage2D. The streaming
// thread's conversion that precedes each frame is not timed. The steady loop's
// allocations are counted and printed; there should be none.
#include <GL/gl.h>

#include <cstdio>
#include <vector>

#include "BenchDevice.h"
#include "BenchRatio.h"
#include "CountingAllocator.h"
#include "cinemux/TeskTextureRenderer.h"

namespace {

constexpr int kWidth = 640, kHeight = 360;

// A uniform RGB24 frame; the two sides alternate between two shades.
struct Frame final : IMediaSample {
  std::vector<BYTE> data;
  HRESULT GetPointer(BYTE** p) override {
    *p = data.data();
    return S_OK;
  }
  LONG GetActualDataLength() override { return LONG(data.size()); }
  HRESULT GetTime(REFERENCE_TIME* s, REFERENCE_TIME* e) override {
    *s = *e = 0;
    return S_OK;
  }
};

BenchDevice& Device() {
  static BenchDevice device = [] {
    BenchDevice d;
    d.Open(64, 64);
    return d;
  }();
  return device;
}

void BM_LibraryRender(benchmark::State& state) {
  IDirect3DDevice9* dev = Device().dev;
  if (!dev) {
    state.SkipWithError("no device");
    return;
  }
  TeskTextureRendererClass r;
  CMediaType type;
  type.majortype = MEDIATYPE_Video;
  type.subtype = MEDIASUBTYPE_RGB24;
  type.formattype = FORMAT_VideoInfo;
  type.format.bmiHeader.biWidth = kWidth;
  type.format.bmiHeader.biHeight = kHeight;
  if (r.Init(nullptr, dev) != S_OK || r.CheckMediaType(&type) != S_OK || r.SetMediaType(&type) != S_OK) {
    state.SkipWithError("the renderer does not take the frame format");
    return;
  }
  Frame frames[2];
  frames[0].data.assign(size_t(kWidth) * 3 * kHeight, 0x30);
  frames[1].data.assign(size_t(kWidth) * 3 * kHeight, 0xC0);
  // The first frame sizes the textures' memory copies; the steady frames come after.
  r.DoRenderSample(&frames[1]);
  r.Render();
  long allocations = 0, copies = 0, i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    r.DoRenderSample(&frames[++i % 2]);
    const long before = g_allocations.load();
    state.ResumeTiming();
    if (r.Render() == S_OK) ++copies;
    glFinish();
    state.PauseTiming();
    allocations += g_allocations.load() - before;
    state.ResumeTiming();
  }
  state.counters["copies"] = double(copies);
  state.counters["allocs"] = double(allocations);
}
BENCHMARK(BM_LibraryRender)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_RawTexSubImage(benchmark::State& state) {
  if (!Device().dev) {
    state.SkipWithError("no device");
    return;
  }
  // The device's context is current on this thread; the texture is ours alone.
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  std::vector<uint32_t> pixels[2] = {std::vector<uint32_t>(size_t(kWidth) * kHeight, 0xFF303030u),
                                     std::vector<uint32_t>(size_t(kWidth) * kHeight, 0xFFC0C0C0u)};
  long i = 0;
  for (auto _ : state) {
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, pixels[++i % 2].data());
    glFinish();
  }
  glDeleteTextures(1, &tex);
}
BENCHMARK(BM_RawTexSubImage)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  return RunWithRatios(argc, argv,
                       {{"library Render (copy + upload) / raw glTexSubImage2D, 640x360",
                         {"BM_LibraryRender/repeats:5_median", "BM_RawTexSubImage/repeats:5_median"}}});
}
