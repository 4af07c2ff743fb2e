// The in-flight lists and clocks painted through the graphics layer and read back: the
// rows of a list stand one under the other and close up when one goes, and a running
// clock's text is drawn in its corner and gone once it stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "core/Core.h"
#include "core/EngineObject.h"
#include "interface/DeskTop.h"
#include "interface/IE_TextLayer.h"
#include "interface/InterfaceGlobals.h"
#include "interface/iTools.h"
#include "lua/LuaFixture.h"
#include "mission/HudLists.h"
#include "mission/HudTimer.h"
#include "platform/d3d/d3d9.h"
#include "render/RE_Buffers.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_DeviceStates.h"
#include "render/RE_TextureManager.h"
#include "support/RecordingSink.h"
#include "support/TestDevice.h"

namespace {

// Half the virtual screen: every virtual pixel is half a pixel here.
constexpr UINT kW = 512, kH = 384;

// Opens the device on the first call and hands the same one to later calls, since the pointer is a
// function-local static. The 64 by 48 size does not limit the checks: each test paints into a kW
// by kH texture of its own. A null result is caught in SetUp.
IDirect3DDevice9* Device() {
  static IDirect3DDevice9* device = OpenTestDevice("hud lists pixels test", 64, 48);
  return device;
}

// Both ends are inclusive, so one matching pixel gives a width and height of 1. Check Empty first:
// in an empty box x0 and y0 hold the largest int, and the two sizes mean nothing.
struct Box {
  int x0, y0, x1, y1;
  bool Empty() const { return x1 < 0; }
  int Width() const { return x1 - x0 + 1; }
  int Height() const { return y1 - y0 + 1; }
};

class HudListsPixels : public LuaTest {
 protected:
  void SetUp() override {
    LuaTest::SetUp();
    device_ = Device();
    ASSERT_NE(device_, nullptr);
    d3dd = device_;
    RE_ForgetDeviceObjects();
    if (!BuffersManager) BuffersManager = new BuffersManagerClass(2000, 1000);
    if (!TextureManager) CreateTextureManager();
    InitInterfaceGlobals();
    if (!TextLayer) ownLayer_ = TextLayer = new TTextLayer(1);
    DeskTop = new TDeskTop;
    DeskTop->painting = 1;
    // The scales are globals, so they are saved before being changed and TearDown puts them back.
    // 512 / 1024 and 384 / 768 both give 0.5.
    savedScale_[0] = ScreenScaleX;
    savedScale_[1] = ScreenScaleY;
    ScreenScaleX = float(kW) / 1024.0f;
    ScreenScaleY = float(kH) / 768.0f;
    ASSERT_EQ(device_->CreateTexture(kW, kH, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target_,
                                     nullptr),
              D3D_OK);
    // The surface is a second reference beside the texture's, so TearDown releases both.
    target_->GetSurfaceLevel(0, &surface_);
    device_->SetRenderTarget(0, surface_);
    D3DVIEWPORT9 vp{0, 0, kW, kH, 0.0f, 1.0f};
    device_->SetViewport(&vp);
  }
  void TearDown() override {
    if (DeskTop) DeskTop->Release();
    // Runs the destruction queue while the device and the interface globals are still set up for
    // the objects it handles.
    EODestroyManager().Process();
    DeskTop = nullptr;
    if (ownLayer_) delete ownLayer_;
    if (surface_) surface_->Release();
    if (target_) target_->Release();
    // The device keeps its own reference to the bound target after the two releases above; binding
    // the back buffer drops it. GetBackBuffer adds a reference too, hence the release that
    // follows.
    IDirect3DSurface9* back = nullptr;
    device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    device_->SetRenderTarget(0, back);
    if (back) back->Release();
    // The device outlives the test, and whatever stays bound to it would stay alive with it.
    for (UINT s = 0; s < 8; ++s) device_->SetTexture(s, nullptr);
    device_->SetStreamSource(0, nullptr, 0, 0);
    RE_ForgetDeviceObjects();
    d3dd = nullptr;
    ScreenScaleX = savedScale_[0];
    ScreenScaleY = savedScale_[1];
    delete iTools;
    iTools = nullptr;
    LuaTest::TearDown();
  }

  void Lua(const std::string& text) { LuaMachine->RunCommand(text); }
  // The interface's tick and the end of the frame, then its paint read back.
  void Frame(int ms) {
    DeskTop->TickAll(ms);
    // Controls queued for deletion by the tick or by an earlier command go before the geometry is
    // built, so a removed row cannot be painted once more.
    EODestroyManager().Process();
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    DeskTop->UpdateVisibleGeometry();
    device_->BeginScene();
    DeskTop->Paint();
    device_->EndScene();
    // A render target in the default pool cannot be locked here, so its contents are copied to a
    // system-memory surface and read from that.
    IDirect3DSurface9* mem = nullptr;
    device_->CreateOffscreenPlainSurface(kW, kH, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &mem, nullptr);
    device_->GetRenderTargetData(surface_, mem);
    D3DLOCKED_RECT lr{};
    mem->LockRect(&lr, nullptr, D3DLOCK_READONLY);
    pixels_.assign(size_t(kW) * kH, 0);
    // Copied row by row because the surface's pitch may be larger than the 512 x 4 = 2048 bytes of
    // a packed row.
    for (UINT y = 0; y < kH; ++y)
      std::memcpy(&pixels_[size_t(y) * kW], static_cast<uint8_t*>(lr.pBits) + size_t(y) * UINT(lr.Pitch), kW * 4);
    mem->UnlockRect();
    mem->Release();
  }
  // The box of the pixels near a colour (within 40 a channel), in back-buffer pixels.
  Box Find(D3DCOLOR colour, int left = 0, int top = 0, int right = int(kW), int bottom = int(kH)) const {
    // Starts empty: the first match replaces all four values, and with no match x1 stays -1, which
    // is what Empty tests. The right and bottom limits of the search are exclusive.
    Box b{std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), -1, -1};
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) {
        const D3DCOLOR p = pixels_[size_t(y) * kW + size_t(x)];
        bool near = true;
        // Compares red, green and blue and ignores alpha, so colours may be passed without it. For
        // 0xFF0000 a pixel 0xFF2010 matches (off by 32 and 16), while 0xFF3000 does not (off by
        // 48).
        for (int s : {16, 8, 0}) near &= std::abs(int((p >> s) & 0xFF) - int((colour >> s) & 0xFF)) <= 40;
        if (near) b = {std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x), std::max(b.y1, y)};
      }
    return b;
  }
  // Uses the same tolerance and exclusive limits as Find, but gives a number, so a rectangle can
  // be shown to hold none of a colour.
  int Count(D3DCOLOR colour, int left, int top, int right, int bottom) const {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) {
        const D3DCOLOR p = pixels_[size_t(y) * kW + size_t(x)];
        bool near = true;
        for (int s : {16, 8, 0}) near &= std::abs(int((p >> s) & 0xFF) - int((colour >> s) & 0xFF)) <= 40;
        n += near;
      }
    return n;
  }

  RecordingSink sink_;
  IDirect3DDevice9* device_ = nullptr;
  IDirect3DTexture9* target_ = nullptr;
  IDirect3DSurface9* surface_ = nullptr;
  std::vector<D3DCOLOR> pixels_;
  TTextLayer* ownLayer_ = nullptr;
  float savedScale_[2]{};
};

TEST_F(HudListsPixels, RowsAreDrawnOneUnderTheOtherAndCloseUpWhenOneGoes) {
  // Rows of one line of 14 virtual pixels, each its own colour through its own pattern.
  Lua("engine_Desktop('insert', 'Patterns', 'desktop', '', 'TMegaButton')"
      "engine_Desktop('update', 'Patterns', 'VISIBLE', 0, 'TICKED', 0)"
      "engine_Desktop('insert', 'Missions', 'desktop', '', 'TMissionList')"
      "engine_Desktop('update', 'Missions', 'LEFT', 100, 'TOP', 100, 'WIDTH', 200, 'HEIGHT', 0, 'COLOR', '00000000',"
      "  'FRAMECOLOR', '00000000', 'ADDTIME', 10, 'MISSIONTEXT', ' ')");
  // Written without alpha for Find; the script gets them with FF put in front, as in FFFF0000 for
  // the first.
  const D3DCOLOR colours[] = {0xFF0000, 0x0000FF, 0xFFFF00};
  const char* names[] = {"r", "b", "y"};
  for (int i = 0; i < 3; ++i) {
    char colour[16];
    std::snprintf(colour, sizeof colour, "FF%06X", unsigned(colours[i]));
    const std::string row = std::string("Row_") + names[i];
    // CHILDPATTERN changes together with each ADD, so the three rows come from three patterns and
    // the checks can tell them apart by colour.
    Lua("engine_Desktop('insert', '" + row + "', 'Patterns', '', 'TMegaButton')"
        "engine_Desktop('update', '" + row + "', 'WIDTH', 200, 'HEIGHT', 14, 'COLOR', '" + colour +
        "', 'FRAMECOLOR', '00000000', 'FONTSIZE', 12)"
        "engine_Desktop('update', 'Missions', 'CHILDPATTERN', '" + row + "', 'ADD', '" + names[i] + "')");
  }
  Frame(20);
  Frame(20);
  // Virtual (100, 100) is (50, 50) here; each row 7 pixels high.
  for (int i = 0; i < 3; ++i) {
    // The window leaves a margin round the list, which should cover columns 50 to 149 and rows 50
    // to 70, so a row that is a little off is still found and measured.
    const Box b = Find(colours[i], 40, 40, 200, 120);
    ASSERT_FALSE(b.Empty()) << names[i];
    EXPECT_NEAR(b.y0, 50 + 7 * i, 1) << names[i];
    EXPECT_NEAR(b.Height(), 7, 1) << names[i];
    EXPECT_NEAR(b.x0, 50, 1) << names[i];
    EXPECT_NEAR(b.Width(), 100, 1) << names[i];
  }
  Lua("engine_Desktop('update', 'Missions', 'REMOVE', 'b')");
  Frame(20);
  EXPECT_TRUE(Find(colours[1], 40, 40, 200, 120).Empty()) << "the middle row is gone";
  // The third row moves from 64 to 57, far more than the tolerance of 1, so a gap left by the
  // removed row would fail.
  const Box last = Find(colours[2], 40, 40, 200, 120);
  EXPECT_NEAR(last.y0, 57, 1) << "the last row closed up";
  EXPECT_NEAR(Find(colours[0], 40, 40, 200, 120).y0, 50, 1);
  // The sink records message boxes; none may have been raised on the way.
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(HudListsPixels, ARunningClockShowsItsTextInItsCornerUntilItStops) {
  Lua("engine_Desktop('insert', 'Clock', 'desktop', '', 'TGameTimer')"
      "engine_Desktop('update', 'Clock', 'LEFT', 600, 'TOP', 100, 'WIDTH', 120, 'HEIGHT', 20, 'COLOR', '00000000',"
      "  'FRAMECOLOR', '00000000', 'FONTSIZE', 16, 'TEXTWIDTH', 120, 'TEXTHEIGHT', 20, 'TEXTCOLOR', 'FF00FF00',"
      "  'COUNTDOWN', 1, 'TIMER', 90)");
  Frame(20);
  // 90 seconds less the 20 ms of the one frame leaves 89.98, shown as minutes, seconds and
  // hundredths.
  ASSERT_EQ(dynamic_cast<TLabelNode*>(DeskTop->FindControl("Clock", false))->GetText(), "1:29:98");
  // Virtual (15, 400) is (7.5, 200) here; the text of seven characters in 16-point type.
  const Box text = Find(0x00FF00);
  ASSERT_FALSE(text.Empty());
  EXPECT_GE(text.x0, 7);
  EXPECT_LE(text.x0, 12);
  EXPECT_GE(text.y0, 200);
  EXPECT_LE(text.y1, 212);
  EXPECT_GT(text.Width(), 15) << "seven characters";
  EXPECT_LT(text.x1, 7 + 60);
  // The script's LEFT 600 and TOP 100 would be (300, 50) here, inside this rectangle, so text
  // drawn at the control's own place would be counted.
  EXPECT_EQ(Count(0x00FF00, 250, 0, int(kW), 100), 0) << "nothing where the script put it";
  Lua("engine_Desktop('Clock::STOPTIMER')");
  Frame(20);
  // One frame after the stop is enough for the text to be gone from the whole picture, not just
  // from its corner.
  EXPECT_TRUE(Find(0x00FF00).Empty());
  EXPECT_TRUE(sink_.boxes.empty());
}

}  // namespace
