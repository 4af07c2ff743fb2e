#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/win/clock.h"
#include "sound/SE_SoundBuffers.h"
#include "sound/SE_SoundEngine.h"
#include "sound/SE_SoundThread.h"
#include "support/RecordingSink.h"
#include "SoundTestSupport.h"

namespace {

using namespace std::chrono_literals;

// A clock only the test moves, safe to read from the sound thread.
class SharedManualClock : public plat::IClock {
 public:
  int64_t Counter() override { return ms_.load() * 1000; }
  int64_t CounterFrequency() override { return 1000000; }
  uint32_t TickCount() override { return uint32_t(ms_.load()); }
  void Sleep(uint32_t ms) override { ms_ += ms; }
  void Advance(int64_t ms) { ms_ += ms; }

 private:
  std::atomic<int64_t> ms_{1000};
};

template <class Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds limit = 5000ms) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(SoundThreadTest, PassesFollowTheClockAndStopOnTerminate) {
  SharedManualClock clock;
  plat::SetClock(&clock);
  std::atomic<int> passes{0};
  std::atomic<bool> onSoundThread{false};
  struct Ctx {
    std::atomic<int>* passes;
    std::atomic<bool>* on;
  } ctx{&passes, &onSoundThread};
  {
    TSoundThread thread(
        [](void* user) {
          auto* c = static_cast<Ctx*>(user);
          c->on->store(OnSoundThread());
          ++*c->passes;
        },
        &ctx, 50);
    EXPECT_EQ(thread.Interval(), 50u);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(passes, 0);  // created suspended
    thread.Resume();
    ASSERT_TRUE(WaitUntil([&] { return passes == 1; }));
    EXPECT_TRUE(onSoundThread);
    EXPECT_FALSE(OnSoundThread());
    clock.Advance(49);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(passes, 1);
    clock.Advance(1);
    ASSERT_TRUE(WaitUntil([&] { return passes == 2; }));
    clock.Advance(50);
    ASSERT_TRUE(WaitUntil([&] { return passes == 3; }));
    // The clock stands still: the thread is asleep, and ends all the same.
    auto before = std::chrono::steady_clock::now();
    thread.Terminate();
    thread.WaitFor();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_TRUE(thread.Terminated());
  }
  EXPECT_EQ(passes, 3);
  plat::SetClock(nullptr);
}

// A sink that also notes which thread the error routine ran on.
class ThreadNotingSink : public RecordingSink {
 public:
  void ShowBox(const std::string& text, const std::string& caption, UINT flags) override {
    threads.push_back(std::this_thread::get_id());
    RecordingSink::ShowBox(text, caption, flags);
  }
  void Shutdown() override {
    threads.push_back(std::this_thread::get_id());
    RecordingSink::Shutdown();
    if (onShutdown) onShutdown();
  }
  std::vector<std::thread::id> threads;
  std::function<void()> onShutdown;
};

// What fails on the sound thread is only recorded there; the main thread reports it at
// its next sound tick, and the shutdown that report runs can stop the sound thread. The
// engine's own thread pass does the refill.
TEST(SoundThreadTest, ErrorsOnTheSoundThreadAreReportedOnTheMainThread) {
  const std::string file = SoundFixture("steps_stereo.ogg");
  struct Case {
    const char* what;
    std::atomic<bool> Faults::*fault;
    std::vector<std::string> boxes;
  } cases[] = {
      {"status", &Faults::status, {"TCustomSoundBuffer.GetPlaying: fdsb8.GetStatus"}},
      {"position",
       &Faults::position,
       {"Streamsound error: fdsb8.GetCurrentPosition()\r",
        "TStreamSoundChannel.Update fault. Name=Music, File=" + file + ", ErrCode=" + std::to_string(DSERR_INVALIDCALL)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ThreadNotingSink sink;
    LoopbackDevice real;
    auto faults = std::make_shared<Faults>();
    auto* faulty = new FaultyDevice(real.Get(), faults);
    LoopbackSoundCore sound(faulty);
    faulty->Release();
    TSoundEngine engine;
    ASSERT_EQ(engine.Init(nullptr), 0);
    engine.SetFileFolder(std::string(VANTREL_SOUND_FIXTURES) + "/");
    engine.Play(SK_MUSIC, "steps_stereo.ogg", "", 0, 0);
    ASSERT_EQ(engine.GetChannelState(SK_MUSIC), TStreamSoundChannel::SS_PLAYING);
    (*faults).*(c.fault) = true;

    ASSERT_TRUE(WaitUntil([&] { return PendingSoundThreadErrors() >= c.boxes.size(); }));
    std::this_thread::sleep_for(60ms);
    EXPECT_TRUE(sink.events.empty());  // nothing shown, released or shut down on the sound thread

    sink.onShutdown = [&] { engine.StopThread(); };
    engine.Tick(50);
    const uint32_t passes = engine.GetThreadCount();
    std::this_thread::sleep_for(120ms);
    EXPECT_EQ(engine.GetThreadCount(), passes) << "the shutdown stopped the thread";
    ASSERT_GE(sink.boxes.size(), c.boxes.size());
    for (size_t i = 0; i < c.boxes.size(); ++i)
      EXPECT_EQ(sink.boxes[i].text.substr(0, c.boxes[i].size()), c.boxes[i]);
    EXPECT_NE(std::find(sink.events.begin(), sink.events.end(), "shutdown"), sink.events.end());
    for (auto id : sink.threads) EXPECT_EQ(id, std::this_thread::get_id());
    ReportSoundThreadErrors();  // what the thread recorded before it stopped
    EXPECT_EQ(PendingSoundThreadErrors(), 0u);
  }
}

}  // namespace
