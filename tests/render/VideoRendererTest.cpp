// The video renderer on the real video library: the quad, looping and the end event,
// the ".avi" textures of the texture manager, and the fatal paths through the error sink.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "../support/RecordingSink.h"
#include "../support/TempDir.h"
#include "core/EngineObject.h"
#include "core/Paths.h"
#include "render/FrameCounter.h"
#include "render/RE_Buffers.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_RenderObject.h"
#include "render/RE_TextureManager.h"
#include "render/RenderTestSupport.h"
#include "render/VideoRenderer.h"
#include "platform/win/clock.h"

namespace {

std::string Clip(const char* name) { return std::string(VANTREL_CLIP_FIXTURES) + "/" + name; }
// Widens byte by byte, which is right only for plain ASCII paths.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Polls every 5 ms for 2000 rounds, so at least ten seconds, and then tries once more. The
// condition runs many times, and callers use that to advance frames or clocks inside it.
bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// The video code takes its updater through a plain function pointer that carries no context, so
// the fixture's updater has to be reachable as a global.
UpdaterClass* g_updater = nullptr;
IUpdater* TestUpdater() { return g_updater; }

class CountingEvent final : public TEngineObject, public IClipEndEvent {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IClipEndEvent) {
      *out = static_cast<IClipEndEvent*>(this);
      return S_OK;
    }
    return TEngineObject::QueryInterface(iid, out);
  }
  void Event() override { ++fired; }
  int fired = 0;
};

class VideoRendererTest : public rendertest::DeviceStateTest {
 protected:
  void SetUp() override {
    DeviceStateTest::SetUp();
    savedBuffers_ = BuffersManager;
    BuffersManager = new BuffersManagerClass(2000, 1000);
    CreateTextureManager();
    g_updater = new UpdaterClass;
    SetVideoUpdaterSource(&TestUpdater);
  }
  // The order matters. Renderers go first, while the updater and the event they may refer to still
  // exist; the destroy manager then finishes what was released. The stream source is unbound
  // before the buffers manager is deleted, so that the device no longer holds one of its vertex
  // buffers, and the earlier manager is put back last.
  void TearDown() override {
    for (VideoRendererClass* v : made_) v->Free();
    if (event_) event_->Free();
    g_updater->Free();
    g_updater = nullptr;
    SetVideoUpdaterSource(nullptr);
    EODestroyManager().Process();
    d3dd->SetStreamSource(0, nullptr, 0, 0);
    delete BuffersManager;
    BuffersManager = savedBuffers_;
    DeviceStateTest::TearDown();
  }
  // The fixture keeps each renderer and frees it in TearDown, so tests must not free it. Without a
  // clip name nothing is loaded.
  VideoRendererClass* Make(const char* clip = nullptr) {
    auto* v = new VideoRendererClass(nullptr, d3dd);
    made_.push_back(v);
    if (clip) v->Load(Wide(Clip(clip)));
    return v;
  }
  CountingEvent* Event() {
    if (!event_) event_ = new CountingEvent;
    return event_;
  }

  std::vector<VideoRendererClass*> made_;
  CountingEvent* event_ = nullptr;
  BuffersManagerClass* savedBuffers_ = nullptr;
};

// Laid over the locked vertex buffer by a cast, so the order and size of the fields must match the
// quad's vertices exactly: four floats, two colours and two floats, 32 bytes in all.
struct ScreenVertex {
  float x, y, z, rhw;
  D3DCOLOR colour, specular;
  float u, v;
};

TEST_F(VideoRendererTest, SetRectWritesTheQuadOnceAndKeepsOneTextureReference) {
  VideoRendererClass* v = Make("colours.avi");
  ASSERT_NE(v->TextureRenderer(), nullptr);
  v->SetRect(10, 20, 320, 240);
  void* data = nullptr;
  ASSERT_EQ(v->RenderObject()->LockVB(data, 0, 4, 0), S_OK);
  const auto* q = static_cast<const ScreenVertex*>(data);
  EXPECT_EQ(q[0].x, 10.0f);
  // Vertex 0 is the bottom left corner, 20 + 240 = 260, and carries v = 0, while vertex 3 at the
  // top right, 10 + 320 = 330, carries v = 1. The picture's first row therefore lies at the bottom
  // of the quad.
  EXPECT_EQ(q[0].y, 260.0f);
  EXPECT_EQ(q[0].u, 0.0f);
  EXPECT_EQ(q[0].v, 0.0f);
  EXPECT_EQ(q[3].x, 330.0f);
  EXPECT_EQ(q[3].y, 20.0f);
  EXPECT_EQ(q[3].u, 1.0f);
  EXPECT_EQ(q[3].v, 1.0f);
  EXPECT_EQ(q[0].colour, 0x80FFFFFFu);
  v->RenderObject()->UnlockVB();

  IDirect3DTexture9* output = v->GetTexture();
  ASSERT_NE(output, nullptr);
  // AddRef returns the count including the reference just taken, so the same call later gives the
  // same number only if nothing was gained in between. The last Release below gives back the
  // reference that GetTexture handed out.
  const ULONG before = output->AddRef();
  output->Release();
  const uint32_t writes = v->QuadWrites();
  for (int i = 0; i < 5; ++i) v->SetRect(10, 20, 320, 240);  // as a caller does every frame
  EXPECT_EQ(v->QuadWrites(), writes);
  EXPECT_EQ(output->AddRef(), before);  // no reference gained per call
  output->Release();
  output->Release();
}

TEST_F(VideoRendererTest, AtTheStopTimeALoopingClipRestartsAndAnotherFiresItsEventOnce) {
  VideoRendererClass* looping = Make("colours.avi");
  looping->SetLoop(true);
  looping->Play();
  EXPECT_TRUE(g_updater->HasClient(looping));
  looping->SetPosition(99.0);  // beyond the stop time: the stop time
  EXPECT_DOUBLE_EQ(looping->GetPosition(), looping->GetDuration());
  looping->_Tick(20);
  EXPECT_LT(looping->GetPosition(), looping->GetDuration() - 0.0001);
  EXPECT_TRUE(g_updater->HasClient(looping));

  VideoRendererClass* once = Make("colours.avi");
  once->SetEndEvent(Event());
  once->Play();
  once->SetPosition(once->GetDuration());
  // The renderer is ticked directly here; the tick through the updater that follows shows that the
  // clip has left the list and cannot fire again.
  once->_Tick(20);
  g_updater->Tick(20);  // no longer listed: not ticked again
  EXPECT_EQ(Event()->fired, 1);
  EXPECT_FALSE(g_updater->HasClient(once));

  // Without an end event the clip stays listed and is tested again.
  VideoRendererClass* silent = Make("colours.avi");
  silent->Play();
  silent->SetPosition(silent->GetDuration());
  silent->_Tick(20);
  EXPECT_TRUE(g_updater->HasClient(silent));
}

TEST_F(VideoRendererTest, StopOnAStoppedGraphNeitherFiresNorLeavesTheUpdater) {
  VideoRendererClass* v = Make("colours.avi");
  v->SetEndEvent(Event());
  v->Play();
  // Stops the graph without the renderer's knowledge, so that its own Stop finds nothing running.
  v->TextureRenderer()->GetMediaControl()->Stop();
  v->Stop();
  EXPECT_EQ(Event()->fired, 0);
  EXPECT_TRUE(g_updater->HasClient(v));
  v->Play();
  v->Stop();  // from running: rewinds, fires, leaves
  EXPECT_EQ(Event()->fired, 1);
  EXPECT_FALSE(g_updater->HasClient(v));
  EXPECT_EQ(v->GetPosition(), 0.0);
}

TEST_F(VideoRendererTest, RenderWhileHiddenNeitherCopiesNorDraws) {
  VideoRendererClass* v = Make("colours.avi");
  v->SetVisible(false);
  v->TextureRenderer()->GetMediaControl()->Pause();  // cues a frame
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  dev->Reset();
  // A new frame number is needed because a renderer takes a picture at most once per render frame;
  // without it the missing copy could come from that limit and not from being hidden.
  RenderFrameCounter().NextFrame();
  v->Render();
  EXPECT_EQ(dev->Count("DrawPrimitive"), 0);
  // The frame still waits for the library's Render.
  EXPECT_TRUE(WaitFor([&] { return v->TextureRenderer()->Render() == S_OK; }));
}

TEST_F(VideoRendererTest, AMissingFileIsFatal) {
  RecordingSink sink;
  VideoRendererClass* v = Make();
  v->Load(u"no_such_clip.avi");
  ASSERT_FALSE(sink.boxes.empty());
  EXPECT_NE(sink.boxes[0].text.find("VideoRendererClass.Load: not FileExists(no_such_clip.avi)"), std::string::npos);
}

// The streaming thread only records a decode error; the main thread's tick logs it once,
// naming the clip.
TEST_F(VideoRendererTest, AStreamErrorIsLoggedOnceByTheTickWithTheClipName) {
  // A clock that moves only when told to. The counter is in microseconds, so the start value of
  // 1000000 reads as 1000 ms in TickCount. It is atomic because the streaming thread may read it
  // while the test moves it on, and Sleep advances the time instead of blocking.
  class SteppedClock final : public plat::IClock {
   public:
    int64_t Counter() override { return us.load(); }
    int64_t CounterFrequency() override { return 1000000; }
    uint32_t TickCount() override { return uint32_t(us.load() / 1000); }
    void Sleep(uint32_t ms) override { us += int64_t(ms) * 1000; }
    std::atomic<int64_t> us{1000000};
  } clock;
  rendertest::EngineLogScope log;
  plat::SetClock(&clock);
  VideoRendererClass* v = Make("truncated.avi");
  v->Play();
  auto reports = [&] {
    int n = 0;
    for (const std::string& l : log.Lines())
      if (l.find("VideoRendererClass: ") != std::string::npos && l.find("truncated.avi") != std::string::npos) ++n;
    return n;
  };
  const bool logged = WaitFor([&] {
    // Each poll moves the time on by 100 ms, so playback reaches the damaged part of the clip
    // without waiting for it in real time.
    clock.us += 100000;
    v->_Tick(20);
    return reports() > 0;
  });
  // Further ticks after the first report would show a second one if the error were not dropped
  // once logged.
  for (int i = 0; i < 5; ++i) v->_Tick(20);
  // Playback is stopped before the clock is withdrawn, because the clock is a local object and the
  // renderer lives on until TearDown.
  v->Stop();
  plat::SetClock(nullptr);
  EXPECT_TRUE(logged);
  EXPECT_EQ(reports(), 1);
}

TEST_F(VideoRendererTest, AnAviTextureIsAPlayingLoopingRendererWhoseFramesReachTheNode) {
  TempDir dir;
  std::filesystem::create_directories(dir.str() + "/Textures");
  std::filesystem::copy_file(Clip("colours.avi"), dir.str() + "/Textures/clip.avi");
  const std::string savedData = DataPath;
  // The texture manager looks for the file in the Textures folder under this path. The old value
  // is put back straight after the call, before an assertion can leave the test early.
  DataPath = dir.str() + "/";
  ITeskTexture* node = nullptr;
  TextureManager->GetTexture("clip.avi", 1, D3DFMT_X8R8G8B8, false, node);
  DataPath = savedData;
  ASSERT_NE(node, nullptr);
  auto* tn = static_cast<TextureNodeClass*>(node);
  VideoRendererClass* video = tn->Video();
  ASSERT_NE(video, nullptr);
  EXPECT_TRUE(video->Looping());
  EXPECT_TRUE(g_updater->HasClient(video));
  // This call hands out a reference, which is released below once the node's texture has been
  // compared with it.
  IDirect3DTexture9* output = video->GetTexture();
  IDirect3DTexture9* shown = nullptr;
  node->GetTexture(shown);
  EXPECT_EQ(shown, output);
  output->Release();
  // Ticks take the newest frame, once a render frame at most.
  auto texel = [&] {
    D3DLOCKED_RECT locked{};
    shown->LockRect(0, &locked, nullptr, D3DLOCK_READONLY);
    // Reads the texel at column 40, row 20. Pitch is in bytes and a row may be padded, so it is
    // divided by 4 to step in 32-bit texels.
    const uint32_t t = static_cast<const uint32_t*>(locked.pBits)[20 * (locked.Pitch / 4) + 40];
    shown->UnlockRect(0);
    return t;
  };
  const uint32_t first = texel();
  EXPECT_TRUE(WaitFor([&] {
    // Without a new frame number in each round only the first tick could take a picture, and the
    // wait would run out.
    RenderFrameCounter().NextFrame();
    g_updater->Tick(20);
    // The top byte of this format carries no colour, so it is masked out of the comparison.
    return (texel() & 0xFFFFFF) != (first & 0xFFFFFF);
  }));
  // The renderer belongs to the node and is not in the fixture's list; freeing the node here ends
  // it while the updater still exists.
  tn->Free();
}

}  // namespace
