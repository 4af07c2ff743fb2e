// The render engine makes the device from the settings record and begins, clears, ends
// and presents its frames through it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../support/RecordingSink.h"
#include "core/Core.h"
#include "render/RE_D3DRoutine.h"
#include "scene/EngineClass.h"

namespace {

int g_setupStarts = 0;
void CountSetup() { ++g_setupStarts; }

D3DCOLOR BackBufferPixel(int x, int y) {
  IDirect3DSurface9* back = nullptr;
  d3dd->GetRenderTarget(0, &back);
  D3DSURFACE_DESC d{};
  back->GetDesc(&d);
  IDirect3DSurface9* mem = nullptr;
  d3dd->CreateOffscreenPlainSurface(d.Width, d.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &mem, nullptr);
  d3dd->GetRenderTargetData(back, mem);
  D3DLOCKED_RECT lr{};
  mem->LockRect(&lr, nullptr, D3DLOCK_READONLY);
  D3DCOLOR c = 0;
  std::memcpy(&c, static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch + x * 4, 4);
  mem->UnlockRect();
  mem->Release();
  back->Release();
  return c & 0xFFFFFF;
}

class EngineClassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_setupStarts = 0;
    SetRunSetupHook(&CountSetup);
    WindowDesc desc;
    desc.caption = "engine";
    desc.clientWidth = 32;
    desc.clientHeight = 24;
    window_ = CreatePlatformWindow(desc, nullptr);
    ASSERT_NE(window_, nullptr);
    SetupConfig = TSetupConfig{};
    SetupConfig.Marker = 1;
    SetupConfig.DeviceType = 1;
    SetupConfig.BackBufferFormat = 22;
    SetupConfig.DepthStencilFormat = 75;
    engine_ = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
    TEngine = engine_;
  }
  void TearDown() override {
    if (TEngine) TEngine->Free();
    EXPECT_EQ(TEngine, nullptr);
    EXPECT_EQ(d3dd, nullptr);
    EXPECT_EQ(d3d, nullptr);
    DestroyWindow(window_);
    SetRunSetupHook(nullptr);
  }

  HWND window_ = nullptr;
  TEngineClass* engine_ = nullptr;
  RecordingSink sink_;
};

TEST_F(EngineClassTest, FramesGoThroughTheDevice) {
  ASSERT_TRUE(engine_->InitDevices(window_));
  engine_->CreateDrawObjects();
  ASSERT_NE(d3dd, nullptr);
  EXPECT_NE(engine_->GetD3DRoutine(), nullptr);
  IDirect3DDevice9* dev = nullptr;
  engine_->GetDevice(dev);
  EXPECT_EQ(dev, d3dd);
  dev->Release();

  engine_->EndScene();  // without a scene: nothing
  EXPECT_TRUE(sink_.boxes.empty());
  engine_->BeginScene();
  engine_->BeginScene();  // once per frame
  EXPECT_TRUE(engine_->IsEngineFlag(1));
  engine_->ClearTarget(0xFF0000);
  EXPECT_EQ(BackBufferPixel(5, 5), 0xFF0000u);
  engine_->RenderScene();
  EXPECT_EQ(BackBufferPixel(5, 5), kSceneClearColour & 0xFFFFFF);
  engine_->EndScene();
  EXPECT_FALSE(engine_->IsEngineFlag(1));
  engine_->Present();
  EXPECT_TRUE(sink_.boxes.empty());  // a second device BeginScene would have been refused

  // 3D drawing switched off: only the viewport.
  engine_->BeginScene();
  engine_->SetViewportOnly();
  D3DVIEWPORT9 vp{};
  d3dd->GetViewport(&vp);
  EXPECT_EQ(vp.Width, 32u);
  EXPECT_EQ(vp.Height, 24u);
  engine_->EndScene();
  engine_->Present();
}

// A view rectangle off the 32 x 24 target reaches the device cut to the target; before,
// the device refused it and the game stopped with "d3dd.SetViewport".
TEST_F(EngineClassTest, ViewRectanglesReachTheDeviceFittedToTheTarget) {
  ASSERT_TRUE(engine_->InitDevices(window_));
  engine_->CreateDrawObjects();
  const float savedX = ScreenScaleX, savedY = ScreenScaleY;
  ScreenScaleX = ScreenScaleY = 1.0f;
  struct Case {
    float l, t, w, h;
    DWORD x, y, width, height;
  };
  const Case cases[] = {
      {-10, -5, 20, 20, 0, 0, 10, 15},
      {30, 20, 100, 100, 30, 20, 2, 4},
      {100, 100, 5, 5, 31, 23, 1, 1},
      {0, 0, 0, 0, 0, 0, 1, 1},
      {4, 2, 8, 6, 4, 2, 8, 6},  // inside: as given
  };
  TViewportClass& viewports = engine_->Viewports();
  const int32_t view = viewports.AddViewport(nullptr, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.l) + " " + std::to_string(c.t));
    viewports.SetViewportRect(view, c.l, c.t, c.w, c.h);
    viewports.SetViewport(view);
    D3DVIEWPORT9 vp{};
    d3dd->GetViewport(&vp);
    EXPECT_EQ(vp.X, c.x);
    EXPECT_EQ(vp.Y, c.y);
    EXPECT_EQ(vp.Width, c.width);
    EXPECT_EQ(vp.Height, c.height);
  }
  // A record set whole is fitted when it is made current.
  viewports.SetViewportRecord(view, D3DVIEWPORT9{20, 10, 640, 480, 0.0f, 1.0f});
  viewports.SetViewport(view);
  D3DVIEWPORT9 vp{};
  d3dd->GetViewport(&vp);
  EXPECT_EQ(vp.Width, 12u);
  EXPECT_EQ(vp.Height, 14u);
  EXPECT_TRUE(sink_.boxes.empty()) << sink_.boxes[0].text;
  ScreenScaleX = savedX;
  ScreenScaleY = savedY;
}

TEST_F(EngineClassTest, ARecordWithoutADeviceLeavesInitFalse) {
  SetupConfig.FullScreen = 2;
  EXPECT_FALSE(engine_->InitDevices(window_));
  EXPECT_EQ(g_setupStarts, 1);
  // Frames without a device do nothing.
  engine_->BeginScene();
  engine_->RenderScene();
  engine_->EndScene();
  engine_->Present();
  EXPECT_TRUE(sink_.boxes.empty());
}

}  // namespace
