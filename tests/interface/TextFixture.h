#pragma once
// A hidden window and graphics device for the text tests, the shared vertex pools, the
// screen scale of a 1024-wide mode and a recording error sink; and a font library whose
// fonts are fixed-width and record what their rasteriser is asked to draw.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/RecordingSink.h"
#include "../support/TestDevice.h"
#include "core/Core.h"
#include "interface/IE_Fonts.h"
#include "interface/IE_PixelFonts.h"
#include "interface/IE_TextLayer.h"
#include "interface/IE_TextOut.h"
#include "platform/d3d/d3d9.h"
#include "platform/win/window.h"
#include "render/RE_Buffers.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_DeviceStates.h"

namespace texttest {

constexpr int kWidth = 256, kHeight = 64;

inline IDirect3DDevice9* Device() {
  static IDirect3DDevice9* device = OpenTestDevice("text test", kWidth, kHeight);
  return device;
}

inline std::vector<D3DCOLOR> ReadPixels() {
  IDirect3DSurface9* target = nullptr;
  d3dd->GetRenderTarget(0, &target);
  IDirect3DSurface9* mem = nullptr;
  d3dd->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &mem, nullptr);
  d3dd->GetRenderTargetData(target, mem);
  D3DLOCKED_RECT lr{};
  mem->LockRect(&lr, nullptr, D3DLOCK_READONLY);
  std::vector<D3DCOLOR> out(size_t(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y)
    std::memcpy(&out[size_t(y) * kWidth], static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, kWidth * 4);
  mem->UnlockRect();
  mem->Release();
  target->Release();
  return out;
}

// The device, pools and scale stay for the whole program, as the font library and the
// rasterisers' shared buffer do.
class TextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Device(), nullptr);
    d3dd = Device();
    if (!BuffersManager) BuffersManager = new BuffersManagerClass(2000, 1000);
    ScreenScaleX = ScreenScaleY = 1.0f;
  }
  void TearDown() override {
    EODestroyManager().Process();
    ScreenScaleX = ScreenScaleY = 1.0f;
    d3dd = nullptr;  // later suites make their desktop without a device
  }
  RecordingSink sink_;
};

// What a rasteriser was asked to draw.
struct Drawn {
  int32_t code;
  uint32_t colour;
  int32_t x, y;
  bool operator==(const Drawn&) const = default;
};

class RecordingRasteriser : public TEngineObject, public IRenderSymbols {
 public:
  explicit RecordingRasteriser(std::vector<std::string>* log) : log_(log) {}
  void PrepareSymbol(int32_t) override {}
  void RenderSymbol(int32_t code, uint32_t colour, int32_t x, int32_t y) override {
    drawn.push_back({code, colour, x, y});
  }
  void Begin() override { log_->push_back("Begin"); }
  void End() override { log_->push_back("End"); }
  std::vector<Drawn> drawn;

 private:
  std::vector<std::string>* log_;
};

// Every character `width` pixels wide, the blank included.
class FixedFont : public FontClass {
 public:
  explicit FixedFont(float width) : width_(width) {}
  SymbolClass* CreateSymbol(uint16_t code) override {
    auto* s = new GDISymbolClass;
    s->SetCode(code);
    s->SetWidth(width_);
    return s;
  }
  bool Load(const std::string&) override { return true; }

 private:
  float width_;
};

class FixedFontLib : public GDIFontLibClass {
 public:
  FontClass* CreateFont(const std::string& name, int32_t size) override {
    auto* f = new FixedFont(10);
    f->SetName(name);
    f->SetSize(size);
    f->SetRenderOps(new RecordingRasteriser(&log));
    AddFont(f);
    return f;
  }
  static RecordingRasteriser* Rasteriser(FontClass* f) { return static_cast<RecordingRasteriser*>(f->GetRenderOps()); }
  std::vector<std::string> log;
};

}  // namespace texttest
