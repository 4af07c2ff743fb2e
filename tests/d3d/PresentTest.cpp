// Presenting: the CPU never runs more than two frames ahead of the GPU, whatever the swap
// does. Under the offscreen driver the swap returns at once, and the software rasteriser
// (held to one thread for this program, see CMakeLists.txt) keeps each queued frame's
// commands until it has drawn them: without a bound, the heap grows with the queue.
#include <SDL.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator takes the heap's place (its header is not installed with gcc).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "d3d/DeviceFixture.h"
#include "platform/d3d/glcalls.h"

namespace d3dtest {
namespace {

using plat::d3d::glcalls::Counter;

// Bytes the program holds on the heap, the GL driver's blocks among them.
size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

class Present : public DeviceTest {
 protected:
  static void EndDevicesThenRelease();
};

TEST_F(Present, FramesInFlightStayBounded) {
  constexpr UINT kPoints = 20000;
  constexpr int kFrames = 400;
  std::vector<ScreenVertex> points(kPoints);
  uint32_t seed = 12345;
  auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  for (ScreenVertex& p : points)
    p = {float(next() % kWidth), float(next() % kHeight), 0.5f, 1, 0xFF000000u | next(), 0, 0};
  IDirect3DVertexBuffer9* vb = Buffer(points, kScreenFvf);
  device->SetFVF(kScreenFvf);
  device->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
  // Points of 4 pixels: filling them outweighs submitting them, as filling a game's frame
  // does, so that frames queue behind the rasteriser wherever nothing holds the CPU back.
  const float size = 4;
  DWORD sizeBits;
  std::memcpy(&sizeBits, &size, sizeof sizeBits);
  device->SetRenderState(D3DRS_POINTSIZE, sizeBits);
  auto frame = [&] {
    Clear(0xFF000000);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_POINTLIST, 0, kPoints), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  };
  for (int i = 0; i < 4; ++i) frame();
  const size_t before = HeapInUse();
  size_t peak = before;
  for (int i = 0; i < kFrames; ++i) {
    frame();
    peak = std::max(peak, HeapInUse());
  }
  EXPECT_LT(peak - before, size_t(64) << 20) << "grew by " << ((peak - before) >> 20) << " MiB";
  device->SetStreamSource(0, nullptr, 0, 0);
  vb->Release();
}

// Each present fences its frame and waits on the fence of two frames before; the fences
// still open go with the device.
TEST_F(Present, EachFrameIsFencedAndTheFencesGoWithTheDevice) {
  HWND w = OwnWindow("fences", 16);
  ASSERT_NE(w, nullptr);
  IDirect3DDevice9* dev = PlainDevice(w);
  ASSERT_NE(dev, nullptr);
  Counter counter;
  for (int i = 0; i < 5; ++i) ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  auto calls = counter.Calls();
  if (calls["glFinish"] == 5) GTEST_SKIP() << "no sync objects: each present finishes its frame";
  EXPECT_EQ(calls["glFenceSync"], 5);
  EXPECT_EQ(calls["glClientWaitSync"], 3);
  EXPECT_EQ(calls["glDeleteSync"], 3);
  EXPECT_EQ(dev->Release(), 0u);
  EXPECT_EQ(counter.Calls()["glDeleteSync"], 5);
  DestroyWindow(w);
}

// At the program's end every device gives back its context, though a resource the program
// never released still holds it; that resource can still be released afterwards. Run in a
// process of its own: it ends the devices of the whole program.
void Present::EndDevicesThenRelease() {
  HWND w = OwnWindow("ending", 16);
  IDirect3DDevice9* dev = w ? PlainDevice(w) : nullptr;
  IDirect3DTexture9* kept = nullptr;
  if (!dev || dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &kept, nullptr) != D3D_OK) {
    std::fprintf(stderr, "no device\n");
    std::exit(2);
  }
  for (int i = 0; i < 3; ++i) dev->Present(nullptr, nullptr, nullptr, nullptr);
  int fences = 0, deleted = 0;
  {
    Counter counter;
    Direct3DEndDevices();
    fences = counter.Calls()["glFenceSync"];
    deleted = counter.Calls()["glDeleteSync"];
  }
  if (SDL_GL_GetCurrentContext() != nullptr) {
    std::fprintf(stderr, "a context is still current\n");
    std::exit(3);
  }
  // This device had two frames' fences open.
  if (fences != 0 || deleted < 2) {
    std::fprintf(stderr, "open fences left: %d deleted\n", deleted);
    std::exit(4);
  }
  // Ended, the device presents nothing; what still holds it lets go as before.
  Counter counter;
  if (dev->Present(nullptr, nullptr, nullptr, nullptr) != D3D_OK || counter.Total() != 0) {
    std::fprintf(stderr, "an ended device presented\n");
    std::exit(5);
  }
  if (dev->Release() == 0 || kept->Release() != 0) {
    std::fprintf(stderr, "the texture did not hold the device to the end\n");
    std::exit(6);
  }
  DestroyWindow(w);
  std::fprintf(stderr, "ended\n");
  std::exit(0);
}

TEST_F(Present, AtTheEndDevicesGiveBackTheirContexts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(EndDevicesThenRelease(), testing::ExitedWithCode(0), "ended");
}

}  // namespace
}  // namespace d3dtest
