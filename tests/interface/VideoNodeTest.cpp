// The video node on the real video library: a clip bound by name through the view list,
// its end script, looping, and the frame-time cap; and what its view draws.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "../support/TempDir.h"
#include "core/Core.h"
#include "core/Paths.h"
#include "interface/IE_ImageNode.h"
#include "interface/IE_VideoNode.h"
#include "interface/IE_ViewPortList.h"
#include "platform/d3d/d3d9.h"
#include "platform/win/text.h"
#include "platform/win/window.h"
#include "render/FrameCounter.h"
#include "render/RE_Buffers.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_DeviceStates.h"
#include "render/RE_TextureManager.h"
#include "render/VideoRenderer.h"
#include "scene/EngineClass.h"
#include "scene/MorphedAnimatedObj.h"
#include "scene/UpdaterManager.h"
#include "InterfaceFixture.h"
#include "../support/TestDevice.h"

// The allocation count replaces the program's allocation operators; under the address
// sanitizer, which has its own, the graphics driver's allocations would cross the two.
#if defined(__SANITIZE_ADDRESS__)
#define VANTREL_COUNTS_ALLOCATIONS 0
#else
#define VANTREL_COUNTS_ALLOCATIONS 1
#include "../../bench/CountingAllocator.h"
#endif

namespace {

IDirect3DDevice9* Device() {
  static IDirect3DDevice9* device = OpenTestDevice("video node test", 64, 48);
  return device;
}

class VideoNodeTest : public InterfaceTest {
 protected:
  void SetUp() override {
    InterfaceTest::SetUp();
    device_ = Device();
    ASSERT_NE(device_, nullptr);
    d3dd = device_;
    RE_ForgetDeviceObjects();
    savedBuffers_ = BuffersManager;
    BuffersManager = new BuffersManagerClass(2000, 1000);
    CreateTextureManager();
    FreeUpdaterManager();
    CreateUpdaterManager();
    TEngine = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
    std::filesystem::create_directories(dir_.str() + "/cinematics");
    std::filesystem::copy_file(std::string(VANTREL_CLIP_FIXTURES) + "/colours.avi",
                               dir_.str() + "/cinematics/clip.avi");
    std::filesystem::copy_file(std::string(VANTREL_CLIP_FIXTURES) + "/wide.avi",
                               dir_.str() + "/cinematics/other.avi");
    savedData_ = DataPath;
    DataPath = dir_.str() + "/";
    savedScale_[0] = ScreenScaleX;
    savedScale_[1] = ScreenScaleY;
    ScreenScaleX = 64.0f / 1024.0f;
    ScreenScaleY = 48.0f / 768.0f;
    // Each test starts with its own list: views live as long as the list.
    delete ViewPortList;
    ViewPortList = new TViewPortList;
    LuaMachine->RunCommand("function log(s) trace('log:' .. s) end");
  }
  void TearDown() override {
    if (surface_) surface_->Release();
    if (target_) target_->Release();
    if (device_) {
      IDirect3DSurface9* back = nullptr;
      device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
      device_->SetRenderTarget(0, back);
      if (back) back->Release();
    }
    if (DeskTop) DeskTop->Release();
    EODestroyManager().Process();
    DeskTop = nullptr;
    delete ViewPortList;
    ViewPortList = nullptr;
    TEngine->DiscardBRU();
    TEngine->Free();
    EODestroyManager().Process();
    TEngine = nullptr;
    if (TextureManager) TextureManager->Free();
    EODestroyManager().Process();
    FreeUpdaterManager();
    delete BuffersManager;
    BuffersManager = savedBuffers_;
    for (UINT s = 0; s < 8; ++s) device_->SetTexture(s, nullptr);
    device_->SetStreamSource(0, nullptr, 0, 0);
    RE_ForgetDeviceObjects();
    d3dd = nullptr;
    DataPath = savedData_;
    ScreenScaleX = savedScale_[0];
    ScreenScaleY = savedScale_[1];
    InterfaceTest::TearDown();
  }

  TVideoNode* Node(const std::vector<std::pair<std::string, std::string>>& props) {
    auto* node = static_cast<TVideoNode*>(DeskTop->CreateChild("TVideoNode", "", false));
    node->SetName("video");
    node->SetPropertyText("LEFT", "256");
    node->SetPropertyText("TOP", "192");
    node->SetPropertyText("WIDTH", "512");
    node->SetPropertyText("HEIGHT", "384");
    for (const auto& [k, v] : props) node->SetPropertyText(k, v);
    return node;
  }
  static VideoRendererClass* VideoOf(const TVideoNode* node) {
    if (node->ViewIndex() < 0) return nullptr;
    TBaseRenderUnit* view = ViewPortList->GetViewPort(node->ViewIndex());
    auto* head = dynamic_cast<TMorphedAnimatedObjClass*>(view->FindChild("vpSelf_Head"));
    return head ? head->Video() : nullptr;
  }
  static OAFilterState StateOf(VideoRendererClass* video) {
    OAFilterState state = State_Stopped;
    video->TextureRenderer()->GetMediaControl()->GetState(0, &state);
    return state;
  }
  // The clip reaches its stop time; the renderer's tick sees it.
  static void EndClip(VideoRendererClass* video) {
    video->SetPosition(video->GetDuration());
    video->_Tick(20);
  }
  std::vector<std::string> Seen() {
    std::vector<std::string> out;
    lua_State* L = LuaMachine->State();
    lua_getglobal(L, "seen");
    for (int i = 1;; ++i) {
      lua_rawgeti(L, -1, i);
      if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        break;
      }
      out.emplace_back(lua_tostring(L, -1));
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return out;
  }

  // A 64 x 48 target: the interface's 1024 x 768 at a sixteenth.
  void Target() {
    ASSERT_EQ(device_->CreateTexture(64, 48, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target_,
                                     nullptr),
              D3D_OK);
    target_->GetSurfaceLevel(0, &surface_);
    device_->SetRenderTarget(0, surface_);
    // The engine's main viewport, which a view's drawing makes current again.
    D3DVIEWPORT9 vp{0, 0, 64, 48, 0.0f, 1.0f};
    TEngine->Viewports().SetViewportRecord(TEngine->MainViewport(), vp);
    device_->SetViewport(&vp);
  }
  // A frame as the game draws one: the clock moves on, the updaters tick (clips take
  // their newest frame), the interface draws over a grey background.
  void Frame() {
    RenderFrameCounter().NextFrame();
    int32_t steps = 0;
    UpdaterManager->Update(20, &steps);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kGrey, 1.0f, 0);
    DeskTop->UpdateVisibleGeometry();
    device_->BeginScene();
    DeskTop->DrawTree();
    device_->EndScene();
    IDirect3DSurface9* mem = nullptr;
    device_->CreateOffscreenPlainSurface(64, 48, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &mem, nullptr);
    device_->GetRenderTargetData(surface_, mem);
    D3DLOCKED_RECT lr{};
    mem->LockRect(&lr, nullptr, D3DLOCK_READONLY);
    pixels_.assign(64 * 48, 0);
    for (int y = 0; y < 48; ++y)
      std::memcpy(&pixels_[size_t(y) * 64], static_cast<uint8_t*>(lr.pBits) + size_t(y) * size_t(lr.Pitch), 64 * 4);
    mem->UnlockRect();
    mem->Release();
  }
  D3DCOLOR Px(int x, int y) const { return pixels_[size_t(y) * 64 + size_t(x)] & 0xFFFFFF; }
  static bool Near(D3DCOLOR a, D3DCOLOR b, int tolerance) {
    for (int shift : {16, 8, 0})
      if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
  }
  // Frames until the condition holds (the streaming thread delivers at its own pace).
  bool FramesUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 1000; ++i) {
      Frame();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  static constexpr D3DCOLOR kGrey = 0x00808080;
  IDirect3DTexture9* target_ = nullptr;
  IDirect3DSurface9* surface_ = nullptr;
  std::vector<D3DCOLOR> pixels_;
  IDirect3DDevice9* device_ = nullptr;
  BuffersManagerClass* savedBuffers_ = nullptr;
  std::string savedData_;
  float savedScale_[2] = {1, 1};
};

TEST_F(VideoNodeTest, TheEndOfAClipRunsTheEndScriptUnlessTheCallbackIsTheExactWordLoop) {
  struct Case {
    const char* callback;  // nullptr: never set
    bool looping;
    std::vector<std::string> seen;
    bool boundAfter;
    bool capAfter;
  };
  const Case cases[] = {
      {"LOOP", true, {}, true, false},
      {"trace('ended')", false, {"ended"}, false, true},
      // Lower case is an ordinary script: it runs (and fails in Lua, which is logged).
      {"loop", false, {}, false, true},
      {nullptr, false, {"log:" + W1251("VIDEOPLAYER Critical Error! Не указан параметр CALLBACK ")}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.callback ? c.callback : "(none)");
    LuaMachine->RunCommand("seen = {}");
    iTools->capOn = false;  // as the desktop leaves it while a clip plays
    std::vector<std::pair<std::string, std::string>> props{{"LOOP", "0"}};
    if (c.callback) props.push_back({"CALLBACK", c.callback});
    props.push_back({"VIDEOCLIP", "clip"});
    TVideoNode* node = Node(props);
    EXPECT_EQ(node->Looping(), c.looping);
    VideoRendererClass* video = VideoOf(node);
    ASSERT_NE(video, nullptr);
    EXPECT_FALSE(video->Looping());
    EXPECT_EQ(StateOf(video), State_Running);
    EndClip(video);
    EXPECT_EQ(Seen(), c.seen);
    EXPECT_EQ(node->ViewIndex() >= 0, c.boundAfter);
    EXPECT_EQ(iTools->capOn, c.capAfter);
    node->Release();
    EODestroyManager().Process();
  }
}

TEST_F(VideoNodeTest, TheSameClipAgainIsNotRestartedAndAnEmptyClipStopsWithoutTheEndScript) {
  TVideoNode* node = Node({{"LOOP", "0"}, {"CALLBACK", "trace('ended')"}, {"VIDEOCLIP", "clip"}});
  VideoRendererClass* video = VideoOf(node);
  ASSERT_NE(video, nullptr);
  const int32_t index = node->ViewIndex();
  video->SetPosition(1.0);
  node->SetPropertyText("VIDEOCLIP", "clip");
  EXPECT_EQ(node->ViewIndex(), index);
  EXPECT_NEAR(video->GetPosition(), 1.0, 0.05);  // not rewound
  EXPECT_EQ(StateOf(video), State_Running);

  node->SetPropertyText("VIDEOCLIP", "");
  EXPECT_EQ(node->ViewIndex(), -1);
  EXPECT_NE(StateOf(video), State_Running);
  EXPECT_TRUE(Seen().empty());
  // The view keeps no event of the node: its clip's end later runs nothing.
  EndClip(video);
  EXPECT_TRUE(Seen().empty());

  // Bound again, the same view comes back and plays from its start.
  node->SetPropertyText("VIDEOCLIP", "clip");
  EXPECT_EQ(node->ViewIndex(), index);
  EXPECT_EQ(VideoOf(node), video);
  EXPECT_EQ(StateOf(video), State_Running);
  EXPECT_LT(video->GetPosition(), 0.5);
}

TEST_F(VideoNodeTest, TwoNodesOnOneClipShareTheViewAndTheDefaultLoopRepeatsTheClip) {
  TVideoNode* a = Node({{"VIDEOCLIP", "clip"}});
  TVideoNode* b = Node({{"VIEWPORT", "clip"}});
  EXPECT_EQ(a->ViewIndex(), b->ViewIndex());
  EXPECT_EQ(ViewPortList->Count(), 1);
  VideoRendererClass* video = VideoOf(a);
  ASSERT_NE(video, nullptr);
  EXPECT_TRUE(video->Looping());  // the node's loop flag is on by default
  EndClip(video);
  EXPECT_LT(video->GetPosition(), video->GetDuration() - 0.0001);
  EXPECT_TRUE(Seen().empty());
  EXPECT_GE(a->ViewIndex(), 0);
}

// ---------------------------------------------------------------- pixels

TEST_F(VideoNodeTest, AVideoNodeShowsTheClipUprightInItsRectangleOnly) {
  Target();
  // Screen pixels 16..47 x 12..35; the clip's picture is 64 x 48 with a white marker at
  // its top left (16 x 12) and a black one at its bottom right (8 x 8).
  Node({{"LOOP", "0"}, {"VIDEOCLIP", "clip"}});
  ASSERT_TRUE(FramesUntil([&] { return Near(Px(17, 13), 0xFFFFFF, 40); })) << std::hex << Px(17, 13);
  EXPECT_TRUE(Near(Px(46, 34), 0x000000, 40)) << std::hex << Px(46, 34);     // bottom right: black
  EXPECT_FALSE(Near(Px(46, 13), 0xFFFFFF, 40)) << std::hex << Px(46, 13);    // top right: the colour
  EXPECT_FALSE(Near(Px(17, 34), 0x000000, 40)) << std::hex << Px(17, 34);    // bottom left: the colour
  // Outside the rectangle the interface's background stays.
  for (auto [x, y] : {std::pair{15, 24}, {48, 24}, {32, 11}, {32, 36}, {0, 0}, {63, 47}})
    EXPECT_EQ(Px(x, y), kGrey) << x << "," << y << std::hex << " 0x" << Px(x, y);
}

TEST_F(VideoNodeTest, AShownClipTicksAndDrawsWithoutAllocating) {
#if !VANTREL_COUNTS_ALLOCATIONS
  GTEST_SKIP() << "allocations are not counted under the address sanitizer";
#else
  Target();
  TVideoNode* node = Node({{"VIDEOCLIP", "clip"}});
  ASSERT_TRUE(FramesUntil([&] { return Near(Px(17, 13), 0xFFFFFF, 40); }));
  VideoRendererClass* video = VideoOf(node);
  ASSERT_NE(video, nullptr);
  auto* head = static_cast<TMorphedAnimatedObjClass*>(
      ViewPortList->GetViewPort(node->ViewIndex())->FindChild("vpSelf_Head"));
  // Neither a restart nor an end script within the frames counted: those are events,
  // not steady frames.
  video->SetLoop(false);
  video->SetEndEvent(nullptr);
  long allocations = 0;
  for (int i = 0; i < 20; ++i) {
    RenderFrameCounter().NextFrame();
    const long before = g_allocations.load();
    video->_Tick(20);
    head->RenderSelf();  // the clip into the view's rectangle
    allocations += g_allocations.load() - before;
  }
  EXPECT_EQ(allocations, 0);
#endif
}

TEST_F(VideoNodeTest, AnAviTextureOnAnImageChangesBetweenFrames) {
  Target();
  std::filesystem::create_directories(dir_.str() + "/Textures");
  std::filesystem::copy_file(std::string(VANTREL_CLIP_FIXTURES) + "/colours.avi", dir_.str() + "/Textures/clip.avi");
  auto* image = static_cast<TImageNode*>(DeskTop->CreateChild("TImageNode", "", false));
  image->SetName("screen");
  for (auto [k, v] : {std::pair{"WIDTH", "1024"}, {"HEIGHT", "768"}, {"IMAGE", "clip.avi"}, {"IMAGEWIDTH", "1024"},
                      {"IMAGEHEIGHT", "768"}, {"IMAGECOLOR", "FFFFFF"}})
    image->SetPropertyText(k, v);
  // The middle of the picture shows each frame's colour; it changes as the clip plays.
  ASSERT_TRUE(FramesUntil([&] { return Px(32, 24) != kGrey && Px(32, 24) != 0; })) << std::hex << Px(32, 24);
  const D3DCOLOR first = Px(32, 24);
  EXPECT_TRUE(FramesUntil([&] { return !Near(Px(32, 24), first, 24); })) << std::hex << first;
}

}  // namespace
