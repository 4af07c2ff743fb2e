#pragma once
// A hidden window and device for the video library's textures, a clock the tests move,
// and helpers that wait (bounded, in real time) for what the streaming thread does.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "cinemux/TeskTextureRenderer.h"
#include "platform/d3d/d3d9.h"
#include "platform/win/clock.h"
#include "platform/win/window.h"

namespace videotest {

// Shared by the test thread (which moves it) and the streaming thread (which reads it).
class TestClock final : public plat::IClock {
 public:
  int64_t Counter() override { return us_.load(); }
  int64_t CounterFrequency() override { return 1000000; }
  uint32_t TickCount() override { return uint32_t(us_.load() / 1000); }
  void Sleep(uint32_t ms) override { us_ += int64_t(ms) * 1000; }
  void AdvanceMs(double ms) { us_ += int64_t(ms * 1000.0); }

 private:
  std::atomic<int64_t> us_{1000000};
};

inline std::string Clip(const char* name) { return std::string(VANTREL_CLIP_FIXTURES) + "/" + name; }
inline std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Polls `done` for up to ten seconds of real time.
inline bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// The colour of frame `i` of "colours.avi" (as tools/gen_clips.cpp paints it).
inline void FixtureColour(int i, int& r, int& g, int& b) {
  r = (i * 40) % 240 + 8;
  g = 200 - (i * 24) % 192;
  b = i % 2 ? 200 : 40;
}

IDirect3DDevice9* SharedDevice();

// A texel of a one-level X8R8G8B8 texture (row 0 is the first row in memory).
uint32_t Texel(IDirect3DTexture9* texture, int x, int y);
::testing::AssertionResult Near(uint32_t texel, int r, int g, int b, int tolerance = 10);

class VideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = SharedDevice();
    ASSERT_NE(device_, nullptr);
    plat::SetClock(&clock_);
  }
  void TearDown() override { plat::SetClock(nullptr); }

  IDirect3DDevice9* device_ = nullptr;
  TestClock clock_;
};

}  // namespace videotest
