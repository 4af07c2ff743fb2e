// The device is made from the settings record: windowed or full screen, with or without
// multisampling, through three tries of behaviour flags; a record it cannot be made from
// sends the user to setup.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "../support/RecordingSink.h"
#include "core/Core.h"
#include "platform/win/clock.h"
#include "render/RE_D3DRoutine.h"
#include "render/RenderTestSupport.h"

namespace {

// What the wrapped graphics object is told to do, and what it saw.
struct Script {
  // Compared as whole values, not bit by bit: {0x44, 0x84} still lets 0x24 through.
  std::vector<DWORD> failFlags;  // behaviour flags whose CreateDevice fails
  bool refuseMultisample = false;
  bool refuseFullScreen = false;
  // Looked at before refuseFullScreen, so it wins when both are set.
  bool acceptFullScreen = false;  // says yes where the machine may have no full screen
  bool failEveryCreate = false;
  bool failDisplayMode = false;
  // CreateWrapped then returns null, but the call is still counted in created.
  bool createNothing = false;
  int created = 0;
  // Holds the flags of every CreateDevice call in order, the failed ones too.
  std::vector<DWORD> tried;
  std::vector<D3DMULTISAMPLE_TYPE> multisampleAsked;
  // A copy taken before the real CreateDevice runs, so it shows what the caller asked for and not
  // what the device filled in afterwards.
  D3DPRESENT_PARAMETERS lastParams{};
};
// Global because CreateWrapped is handed over as a plain function and has no other way to reach
// the test's settings. SetUp resets it.
Script g_script;
int g_setupStarts = 0;
void CountSetup() { ++g_setupStarts; }

// Stands between the routine and the real graphics object: calls are passed on unless g_script
// asks for a failure, and the ones the tests look at are recorded first. It keeps its own
// reference count, apart from the real object's.
class WrappedD3D final : public IDirect3D9 {
 public:
  // Takes over the caller's reference to the real object without adding one; the destructor gives
  // it back.
  explicit WrappedD3D(IDirect3D9* real) : real_(real) {}
  ~WrappedD3D() override { real_->Release(); }
  HRESULT QueryInterface(REFIID iid, void** out) override { return real_->QueryInterface(iid, out); }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // Kept in a local because refs_ is gone once the object has deleted itself.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  UINT GetAdapterCount() override { return real_->GetAdapterCount(); }
  HRESULT GetAdapterIdentifier(UINT a, DWORD f, D3DADAPTER_IDENTIFIER9* id) override {
    return real_->GetAdapterIdentifier(a, f, id);
  }
  UINT GetAdapterModeCount(UINT a, D3DFORMAT f) override { return real_->GetAdapterModeCount(a, f); }
  HRESULT EnumAdapterModes(UINT a, D3DFORMAT f, UINT m, D3DDISPLAYMODE* o) override {
    return real_->EnumAdapterModes(a, f, m, o);
  }
  HRESULT GetAdapterDisplayMode(UINT a, D3DDISPLAYMODE* m) override {
    return g_script.failDisplayMode ? D3DERR_NOTAVAILABLE : real_->GetAdapterDisplayMode(a, m);
  }
  HRESULT CheckDeviceType(UINT a, D3DDEVTYPE t, D3DFORMAT af, D3DFORMAT bf, BOOL w) override {
    // Answers yes without asking the real object, so the parameters of a full-screen record can be
    // tested on a machine that has no such mode.
    if (g_script.acceptFullScreen) return D3D_OK;
    return g_script.refuseFullScreen ? D3DERR_NOTAVAILABLE : real_->CheckDeviceType(a, t, af, bf, w);
  }
  HRESULT CheckDeviceMultiSampleType(UINT a, D3DDEVTYPE t, D3DFORMAT f, BOOL w, D3DMULTISAMPLE_TYPE s,
                                     DWORD* q) override {
    // Recorded before the answer is chosen, so a refused type is listed as well.
    g_script.multisampleAsked.push_back(s);
    return g_script.refuseMultisample ? D3DERR_NOTAVAILABLE : real_->CheckDeviceMultiSampleType(a, t, f, w, s, q);
  }
  HRESULT GetDeviceCaps(UINT a, D3DDEVTYPE t, D3DCAPS9* c) override { return real_->GetDeviceCaps(a, t, c); }
  HRESULT CreateDevice(UINT a, D3DDEVTYPE t, PlatformWindow* w, DWORD flags, D3DPRESENT_PARAMETERS* p,
                       IDirect3DDevice9** d) override {
    // Flags and parameters are noted before any failure is played, which lets a test read them
    // even when no device is made.
    g_script.tried.push_back(flags);
    g_script.lastParams = *p;
    // The bad pointer left behind here shows up as a d3dd that is not null if the caller trusts
    // the output of a failed call.
    if (g_script.failEveryCreate) {
      *d = reinterpret_cast<IDirect3DDevice9*>(0x1);
      return D3DERR_NOTAVAILABLE;
    }
    for (DWORD f : g_script.failFlags)
      if (f == flags) {
        *d = reinterpret_cast<IDirect3DDevice9*>(0x1);  // the caller must clear it before a try
        return D3DERR_NOTAVAILABLE;
      }
    return real_->CreateDevice(a, t, w, flags, p, d);
  }

 private:
  IDirect3D9* real_;
  // Starts at one for the reference that CreateWrapped hands to its caller, as Direct3DCreate9
  // does.
  ULONG refs_ = 1;
};

// Takes the place of Direct3DCreate9 once SetUp has installed it. The count goes up before
// anything can fail, so created tells how often the routine asked, not how often it got an object.
IDirect3D9* CreateWrapped(UINT version) {
  ++g_script.created;
  if (g_script.createNothing) return nullptr;
  IDirect3D9* real = Direct3DCreate9(version);
  return real ? new WrappedD3D(real) : nullptr;
}

TSetupConfig Record(uint8_t fullScreen, int32_t width, int32_t height, int32_t samples) {
  // Zeroed first, so AdapterDescription is an empty string until a test copies one in.
  TSetupConfig c{};
  c.Marker = 1;
  c.FullScreen = fullScreen;
  c.DeviceType = 1;
  c.Width = width;
  c.Height = height;
  c.RefreshRate = 60;
  c.BackBufferFormat = 22;
  c.DepthStencilFormat = 75;
  c.MultiSampleType = samples;
  c.AdapterOrdinal = 0;
  return c;
}

// Runs the routine against a real window and a wrapped graphics object, with setup replaced by a
// counter and time by a manual clock. The hooks are global, so SetUp installs them before the
// first RE_InitDevices and TearDown takes them out again.
class D3DRoutineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh script for each test; a failure switched on by the last one would otherwise carry
    // over.
    g_script = Script{};
    g_setupStarts = 0;
    SetDirect3DCreator(&CreateWrapped);
    SetRunSetupHook(&CountSetup);
    plat::SetClock(&clock_);
    WindowDesc desc;
    desc.caption = "device creation";
    desc.clientWidth = 640;
    desc.clientHeight = 480;
    window_ = CreatePlatformWindow(desc, nullptr);
    ASSERT_NE(window_, nullptr);
    // What setup stores: the adapter's description as the device layer gives it.
    SetupConfig = Record(0, 1024, 768, 0);
    // Made directly and not through CreateWrapped, so the probe does not add to created.
    std::unique_ptr<IDirect3D9, void (*)(IDirect3D9*)> probe(Direct3DCreate9(D3D_SDK_VERSION),
                                                             [](IDirect3D9* p) { p->Release(); });
    ASSERT_NE(probe, nullptr);
    probe->GetAdapterIdentifier(0, 0, &adapter_);
  }
  void TearDown() override {
    // Devices go before the window they draw to, and while the manual clock is still installed,
    // since releasing them waits on it. This also runs after tests that never got a device.
    routine_.FreeDevices();
    EXPECT_EQ(d3dd, nullptr);
    EXPECT_EQ(d3d, nullptr);
    if (window_) DestroyWindow(window_);
    SetDirect3DCreator(nullptr);
    SetRunSetupHook(nullptr);
    // The global clock must let go of clock_ before the fixture destroys it.
    plat::SetClock(nullptr);
  }
  DWORD RenderState(D3DRENDERSTATETYPE s) {
    // A value no test expects, so a GetRenderState that fails without writing cannot pass for 0 or
    // 1. Needs a live d3dd.
    DWORD v = 0xDEAD;
    d3dd->GetRenderState(s, &v);
    return v;
  }

  plat::ManualClock clock_;
  HWND window_ = nullptr;
  D3DADAPTER_IDENTIFIER9 adapter_{};
  D3DRoutineClass routine_;
  RecordingSink sink_;
};

TEST_F(D3DRoutineTest, WindowedRecordTakesTheWindowAndTheDesktopFormat) {
  std::strcpy(SetupConfig.AdapterDescription, adapter_.Description);
  EXPECT_EQ(routine_.RE_InitDevices(window_), D3D_OK);
  ASSERT_NE(d3dd, nullptr);
  // The first flags work, so the other two are not tried.
  EXPECT_EQ(g_script.tried, (std::vector<DWORD>{0x44}));
  EXPECT_TRUE(g_script.lastParams.Windowed);
  EXPECT_EQ(g_script.lastParams.BackBufferWidth, 0u);  // the record's size is not used
  EXPECT_EQ(g_script.lastParams.BackBufferFormat, RE_DisplayMode.Format);
  EXPECT_EQ(g_script.lastParams.AutoDepthStencilFormat, D3DFMT_D24S8);
  EXPECT_EQ(g_script.lastParams.PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
  EXPECT_EQ(g_script.lastParams.MultiSampleType, 0u);
  EXPECT_EQ(g_script.lastParams.hDeviceWindow, window_);
  // The request left the width at 0, which in windowed mode means the window's client area; the
  // size actually used, 640 by 480, ends up in RE_PresentParams.
  EXPECT_EQ(RE_PresentParams.BackBufferWidth, 640u);
  EXPECT_EQ(RE_PresentParams.BackBufferHeight, 480u);

  IDirect3DSurface9* target = nullptr;
  routine_.GetRenderTarget(target);
  ASSERT_NE(target, nullptr);
  D3DSURFACE_DESC desc{};
  target->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 640u);
  // GetRenderTarget hands out a reference that the caller has to release.
  target->Release();

  EXPECT_EQ(RenderState(D3DRS_DITHERENABLE), 1u);
  EXPECT_EQ(RenderState(D3DRS_NORMALIZENORMALS), 1u);
  EXPECT_EQ(RenderState(D3DRS_SPECULARENABLE), 0u);

  // A second call changes nothing.
  IDirect3DDevice9* first = d3dd;
  routine_.RE_InitDevices(window_);
  EXPECT_EQ(d3dd, first);
  EXPECT_EQ(g_script.created, 1);
  EXPECT_EQ(g_script.tried.size(), 1u);
  EXPECT_TRUE(sink_.boxes.empty());
  EXPECT_EQ(g_setupStarts, 0);
}

TEST_F(D3DRoutineTest, MultisampleFourSwitchesAntiAliasingOn) {
  SetupConfig.MultiSampleType = 4;
  // The device is made either way; the result tells whether the multisample type was accepted.
  HRESULT check = routine_.RE_InitDevices(window_);
  ASSERT_NE(d3dd, nullptr);
  EXPECT_EQ(g_script.multisampleAsked, (std::vector<D3DMULTISAMPLE_TYPE>{4}));
  // Checked before the skip because it holds with and without driver support.
  EXPECT_EQ(RenderState(D3DRS_MULTISAMPLEANTIALIAS), 1u);
  if (check != D3D_OK) GTEST_SKIP() << "the offscreen driver has fewer than 4 samples";
  EXPECT_TRUE(routine_.MultiSampled());
  EXPECT_EQ(g_script.lastParams.MultiSampleType, 4u);
  IDirect3DSurface9* target = nullptr;
  routine_.GetRenderTarget(target);
  D3DSURFACE_DESC desc{};
  target->GetDesc(&desc);
  EXPECT_EQ(desc.MultiSampleType, 4u);
  target->Release();
}

TEST_F(D3DRoutineTest, RefusedMultisampleStillSwitchesAntiAliasingOn) {
  SetupConfig.MultiSampleType = 8;
  g_script.refuseMultisample = true;
  // The refusal is returned although a device exists, so a caller cannot take this result to mean
  // that d3dd is null.
  EXPECT_EQ(routine_.RE_InitDevices(window_), D3DERR_NOTAVAILABLE);
  ASSERT_NE(d3dd, nullptr);
  EXPECT_FALSE(routine_.MultiSampled());
  // The record's 8 falls back to 0 in the request, while the render state below is still switched
  // on.
  EXPECT_EQ(g_script.lastParams.MultiSampleType, 0u);
  EXPECT_EQ(RenderState(D3DRS_MULTISAMPLEANTIALIAS), 1u);
}

TEST_F(D3DRoutineTest, TheFlagsAreTriedInOrderUntilOneWorks) {
  g_script.failFlags = {0x44, 0x84};
  routine_.RE_InitDevices(window_);
  EXPECT_EQ(g_script.tried, (std::vector<DWORD>{0x44, 0x84, 0x24}));
  EXPECT_NE(d3dd, nullptr);
  // Failed tries on the way to a working one are not shown to the user.
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(D3DRoutineTest, NoWorkingFlagsNamesTheLastAdapterAndStartsSetup) {
  std::strcpy(SetupConfig.AdapterDescription, "An adapter nobody has");
  g_script.failFlags = {0x44, 0x84, 0x24};
  routine_.RE_InitDevices(window_);
  EXPECT_EQ(g_script.tried.size(), 3u);
  // Each failed try left 0x1 in the output, so null here proves that the routine cleared it after
  // the last one too.
  EXPECT_EQ(d3dd, nullptr);
  ASSERT_EQ(sink_.boxes.size(), 1u);
  // The box names the adapter that is really there, not the description in the record.
  EXPECT_EQ(sink_.boxes[0].text, std::string("d3d.CreateDevice failed(") + adapter_.Description + ")");
  EXPECT_EQ(sink_.boxes[0].caption, "error");
  EXPECT_EQ(g_setupStarts, 1);
}

TEST_F(D3DRoutineTest, AnUnknownAdapterDescriptionStillUsesTheOrdinal) {
  // No adapter matches this text, so the record's AdapterOrdinal, 0, decides.
  std::strcpy(SetupConfig.AdapterDescription, "An adapter nobody has");
  routine_.RE_InitDevices(window_);
  EXPECT_NE(d3dd, nullptr);
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(D3DRoutineTest, AScreenModeOtherThanWindowedOrFullIsRefused) {
  // Opened before the call so that the line it logs is caught.
  rendertest::EngineLogScope log;
  SetupConfig.FullScreen = 2;
  routine_.RE_InitDevices(window_);
  EXPECT_EQ(g_setupStarts, 1);
  // The record is turned down before a graphics object is even asked for.
  EXPECT_EQ(g_script.created, 0);
  EXPECT_EQ(d3d, nullptr);
  EXPECT_EQ(d3dd, nullptr);
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0], "RE_InitDevices: config.bin: FullScreen = 2 is neither 0 (windowed) nor 1 (full screen)");
}

// What a full-screen record asks the device for, checked on every machine: the creation
// is refused here after the parameters are seen, full screen or not.
TEST_F(D3DRoutineTest, FullScreenRecordFillsThePresentParameters) {
  SetupConfig = Record(1, 800, 600, 0);
  // Differs from the 60 that Record fills in, so the 75 expected below can only come from this
  // record.
  SetupConfig.RefreshRate = 75;
  g_script.acceptFullScreen = true;
  g_script.failEveryCreate = true;
  routine_.RE_InitDevices(window_);
  // Without a try lastParams would still be all zeros and the checks below would say nothing.
  ASSERT_FALSE(g_script.tried.empty());
  EXPECT_EQ(d3dd, nullptr);
  EXPECT_FALSE(g_script.lastParams.Windowed);
  EXPECT_EQ(g_script.lastParams.BackBufferWidth, 800u);
  EXPECT_EQ(g_script.lastParams.BackBufferHeight, 600u);
  EXPECT_EQ(g_script.lastParams.BackBufferCount, 1u);
  EXPECT_EQ(g_script.lastParams.FullScreen_RefreshRateInHz, 75u);
  EXPECT_EQ(g_script.lastParams.BackBufferFormat, D3DFMT_X8R8G8B8);
  EXPECT_EQ(g_script.lastParams.MultiSampleType, 0u);
}

TEST_F(D3DRoutineTest, FullScreenRecordSetsTheModeOrSendsToSetup) {
  D3DDISPLAYMODE mode{};
  UINT modes = 0;
  {
    std::unique_ptr<IDirect3D9, void (*)(IDirect3D9*)> probe(Direct3DCreate9(D3D_SDK_VERSION),
                                                             [](IDirect3D9* p) { p->Release(); });
    modes = probe->GetAdapterModeCount(0, D3DFMT_X8R8G8B8);
    // With no modes listed, mode stays zero and the record asks for 0 by 0; the test then expects
    // the setup way.
    if (modes > 0) probe->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 0, &mode);
  }
  SetupConfig = Record(1, int32_t(mode.Width), int32_t(mode.Height), 0);
  SetupConfig.RefreshRate = int32_t(mode.RefreshRate);
  routine_.RE_InitDevices(window_);
  // Either a creation was tried or a box was shown; doing neither would be a silent failure.
  EXPECT_FALSE(g_script.tried.empty() && sink_.boxes.empty());
  if (!d3dd) {
    // Without a device it went the setup way, with the box that says why.
    ASSERT_EQ(sink_.boxes.size(), 1u);
    EXPECT_EQ(g_setupStarts, 1);
    GTEST_SKIP() << "the offscreen driver cannot go full screen (" << modes << " modes): " << sink_.boxes[0].text;
  }
  EXPECT_FALSE(g_script.lastParams.Windowed);
  EXPECT_EQ(g_script.lastParams.BackBufferWidth, mode.Width);
  EXPECT_EQ(g_script.lastParams.BackBufferHeight, mode.Height);
  EXPECT_EQ(g_script.lastParams.BackBufferCount, 1u);
  EXPECT_EQ(g_script.lastParams.FullScreen_RefreshRateInHz, mode.RefreshRate);
  EXPECT_EQ(g_script.lastParams.BackBufferFormat, D3DFMT_X8R8G8B8);
}

TEST_F(D3DRoutineTest, UnsupportedFullScreenSendsToSetup) {
  SetupConfig = Record(1, 1024, 768, 0);
  g_script.refuseFullScreen = true;
  routine_.RE_InitDevices(window_);
  // The refusal comes from CheckDeviceType, before any CreateDevice.
  EXPECT_TRUE(g_script.tried.empty());
  EXPECT_EQ(d3dd, nullptr);
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text, "d3d.CheckDeviceType(fullscreen) failed");
  EXPECT_EQ(sink_.boxes[0].caption, "error");
  EXPECT_EQ(g_setupStarts, 1);
}

TEST_F(D3DRoutineTest, FatalFailuresOfTheGraphicsObject) {
  g_script.failDisplayMode = true;
  routine_.RE_InitDevices(window_);
  ASSERT_EQ(sink_.boxes.size(), 1u);
  // rfind from position 0 tests only the start of the text; what follows the \r is left open.
  EXPECT_EQ(sink_.boxes[0].text.rfind("Failed RE_InitDevices.GetDisplayAdapter(wm): \r", 0), 0u);
  EXPECT_EQ(d3dd, nullptr);
  // Gives back what the first failure left, so the next call starts from nothing and asks the
  // creator again.
  routine_.FreeDevices();

  // failDisplayMode is still on, but without a graphics object the routine does not get that far.
  g_script.createNothing = true;
  routine_.RE_InitDevices(window_);
  ASSERT_EQ(sink_.boxes.size(), 2u);
  EXPECT_EQ(sink_.boxes[1].text, "Failed RE_InitDevices.Direct3DCreate (D3D_SDK_VERSION)");
  EXPECT_EQ(sink_.events.back(), "shutdown");
  // Neither failure starts setup, unlike a refused mode or flags that all fail.
  EXPECT_EQ(g_setupStarts, 0);
}

TEST_F(D3DRoutineTest, ReleaseGivesBothBackAndWaits) {
  routine_.RE_InitDevices(window_);
  ASSERT_NE(d3dd, nullptr);
  EXPECT_EQ(D3DRoutine, &routine_);
  // The release has to work with a scene still open.
  d3dd->BeginScene();
  uint32_t before = clock_.TickCount();
  RE_ReleaseDevices();  // the error routine's hook
  EXPECT_EQ(d3dd, nullptr);
  EXPECT_EQ(d3d, nullptr);
  // The wait is measured on the manual clock, which has to move on by exactly 2000.
  EXPECT_EQ(clock_.TickCount() - before, 2000u);
  // Set to a non-null value so that the null below must have been written by GetRenderTarget.
  IDirect3DSurface9* target = reinterpret_cast<IDirect3DSurface9*>(1);
  routine_.GetRenderTarget(target);
  EXPECT_EQ(target, nullptr);
  routine_.ReleaseDevices();  // nothing left: nothing done
  EXPECT_EQ(clock_.TickCount() - before, 2000u);
}

}  // namespace
