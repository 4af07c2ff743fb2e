// The video library's renderer in-process: conversion, the frame hand-off, the graph's
// timing on an injected clock, and the result codes of files it cannot play.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/win/dxerr.h"
#include "video/VideoFixture.h"

namespace videotest {
namespace {

// Reference conversion, one pixel at a time.
uint32_t Expect8888(const uint8_t* p) { return 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }
uint16_t Expect1555(const uint8_t* p) {
  return uint16_t(0x8000u | (p[2] >> 3) << 10 | (p[1] >> 3) << 5 | (p[0] >> 3));
}

TEST(ConvertRows, BothFormatsMatchThePixelByPixelFormOnAnOddWidth) {
  const int width = 322, height = 3, pitch = (width * 3 + 3) & ~3;
  ASSERT_EQ(pitch, 968);
  std::vector<uint8_t> src(size_t(pitch) * height);
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 37 + 11);
  for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_X1R5G5B5}) {
    const int bpp = format == D3DFMT_X8R8G8B8 ? 4 : 2;
    const int dstPitch = width * bpp + 8;  // a locked pitch wider than the row
    std::vector<uint8_t> dst(size_t(dstPitch) * height, 0xCD);
    ConvertRgb24Rows(src.data(), pitch, dst.data(), dstPitch, width, height, format);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const uint8_t* s = &src[size_t(y) * pitch + size_t(x) * 3];
        const uint8_t* d = &dst[size_t(y) * dstPitch + size_t(x) * bpp];
        if (bpp == 4) {
          uint32_t v;
          std::memcpy(&v, d, 4);
          ASSERT_EQ(v, Expect8888(s)) << "x " << x << " y " << y;
        } else {
          uint16_t v;
          std::memcpy(&v, d, 2);
          ASSERT_EQ(v, Expect1555(s)) << "x " << x << " y " << y;
        }
      }
    // The row padding of the destination is not written.
    EXPECT_EQ(dst[size_t(width) * bpp], 0xCD);
  }
}

using TextureRenderer = VideoTest;

TEST_F(TextureRenderer, AWideClipConnectsWithItsPitchAndRenderCopiesAFrameOnce) {
  TeskTextureRendererClass r;
  ASSERT_EQ(r.Init(nullptr, device_), S_OK);
  ASSERT_EQ(r.Load(Wide(Clip("wide.avi")).c_str()), S_OK);
  EXPECT_EQ(r.Width(), 322);
  EXPECT_EQ(r.Height(), 16);
  EXPECT_EQ(r.SourcePitch(), 968);
  ASSERT_NE(r.GetMediaControl(), nullptr);
  OAFilterState state = -1;
  r.GetMediaControl()->GetState(1, &state);
  EXPECT_EQ(state, State_Stopped);
  ASSERT_EQ(r.GetMediaControl()->Pause(), S_OK);  // a paused graph shows its first frame
  ASSERT_TRUE(WaitFor([&] { return r.Render() == S_OK; }));
  EXPECT_EQ(r.Render(), S_FALSE);  // nothing new: no second copy
  EXPECT_EQ(r.CopyCount(), 1u);
  IDirect3DTexture9* out = r.GetTexture();
  ASSERT_NE(out, nullptr);
  EXPECT_TRUE(Near(Texel(out, 0, 8), 30, 90, 150));
  EXPECT_TRUE(Near(Texel(out, 321, 8), 250, 250, 20));  // the last of the two single pixels
  out->Release();
}

TEST_F(TextureRenderer, TheSameNameLoadsOnceAndAnotherReplacesTheTexturePair) {
  TeskTextureRendererClass r;
  ASSERT_EQ(r.Init(nullptr, device_), S_OK);
  ASSERT_EQ(r.Load(Wide(Clip("colours.avi")).c_str()), S_OK);
  IMediaControl* first = r.GetMediaControl();
  IDirect3DTexture9* oldOutput = r.GetTexture();
  ASSERT_NE(oldOutput, nullptr);
  ASSERT_EQ(r.Load(Wide(Clip("colours.avi")).c_str()), S_OK);
  EXPECT_EQ(r.GetMediaControl(), first);  // not built again
  ASSERT_EQ(r.Load(Wide(Clip("wide.avi")).c_str()), S_OK);
  EXPECT_EQ(r.Width(), 322);
  // The renderer let the old pair go: ours is the last reference to the old output.
  oldOutput->AddRef();
  EXPECT_EQ(oldOutput->Release(), 1u);
  oldOutput->Release();
}

TEST_F(TextureRenderer, FramesComeAtTheirTimesPauseHoldsAndASeekShowsThatFrame) {
  TeskTextureRendererClass r;
  ASSERT_EQ(r.Init(nullptr, device_), S_OK);
  ASSERT_EQ(r.Load(Wide(Clip("colours.avi")).c_str()), S_OK);
  IDirect3DTexture9* out = r.GetTexture();
  ASSERT_NE(out, nullptr);
  // Texture row 0 is the picture's bottom row; sample away from the markers.
  auto showsFrame = [&](int i) {
    int cr, cg, cb;
    FixtureColour(i, cr, cg, cb);
    return bool(Near(Texel(out, 40, 20), cr, cg, cb));
  };
  auto waitFrame = [&](int i) {
    return WaitFor([&] {
      r.Render();
      return showsFrame(i);
    });
  };
  REFTIME stop = 0;
  r.GetMediaPosition()->get_StopTime(&stop);
  EXPECT_NEAR(stop, 2.0, 0.01);

  ASSERT_EQ(r.GetMediaControl()->Run(), S_OK);
  EXPECT_TRUE(waitFrame(0));
  clock_.AdvanceMs(350);
  EXPECT_TRUE(waitFrame(3));
  ASSERT_EQ(r.GetMediaControl()->Pause(), S_OK);
  clock_.AdvanceMs(1000);
  REFTIME pos = 0;
  r.GetMediaPosition()->get_CurrentPosition(&pos);
  EXPECT_NEAR(pos, 0.35, 1e-6);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  r.Render();
  EXPECT_TRUE(showsFrame(3));

  ASSERT_EQ(r.GetMediaPosition()->put_CurrentPosition(0.5), S_OK);
  EXPECT_TRUE(waitFrame(5));
  // A position beyond the stop time is the stop time.
  r.GetMediaPosition()->put_CurrentPosition(99.0);
  r.GetMediaPosition()->get_CurrentPosition(&pos);
  EXPECT_DOUBLE_EQ(pos, stop);
  out->Release();
}

// Uniform frames of alternating colours written as fast as possible while the game side
// copies: a copied frame is always one colour.
TEST_F(TextureRenderer, AFrameBeingWrittenIsNeverCopied) {
  TeskTextureRendererClass r;
  ASSERT_EQ(r.Init(nullptr, device_), S_OK);
  CMediaType type;
  type.majortype = MEDIATYPE_Video;
  type.subtype = MEDIASUBTYPE_RGB24;
  type.formattype = FORMAT_VideoInfo;
  type.format.bmiHeader.biWidth = 64;
  type.format.bmiHeader.biHeight = -32;  // top-down: the height is still 32
  ASSERT_EQ(r.CheckMediaType(&type), S_OK);
  ASSERT_EQ(r.SetMediaType(&type), S_OK);
  EXPECT_EQ(r.Height(), 32);

  struct Uniform final : IMediaSample {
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
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    Uniform a, b;
    a.data.assign(size_t(64 * 3) * 32, 0x20);
    b.data.assign(size_t(64 * 3) * 32, 0xE0);
    for (int i = 0; !stop; ++i) r.DoRenderSample(i % 2 ? &b : &a);
  });
  IDirect3DTexture9* out = r.GetTexture();
  int copies = 0, mixed = 0;
  for (int i = 0; i < 400 || copies < 20; ++i) {
    if (r.Render() != S_OK) {
      std::this_thread::yield();
      if (i > 200000) break;
      continue;
    }
    ++copies;
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(out->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const uint32_t first = *static_cast<const uint32_t*>(locked.pBits);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 64; ++x) {
        uint32_t v;
        std::memcpy(&v, static_cast<const uint8_t*>(locked.pBits) + size_t(locked.Pitch) * y + size_t(x) * 4, 4);
        if (v != first) ++mixed;
      }
    out->UnlockRect(0);
  }
  stop = true;
  writer.join();
  out->Release();
  EXPECT_GE(copies, 20);
  EXPECT_EQ(mixed, 0);
}

TEST_F(TextureRenderer, FilesItCannotPlayReturnNamedCodesAndLeaveNoMediaInterfaces) {
  struct Case {
    const char* file;
    HRESULT code;
  } cases[] = {
      {"missing.avi", VFW_E_NOT_FOUND},
      {"garbage.avi", VFW_E_UNKNOWN_FILE_TYPE},
      {"audio_only.avi", VFW_E_CANNOT_RENDER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TeskTextureRendererClass r;
    ASSERT_EQ(r.Init(nullptr, device_), S_OK);
    EXPECT_EQ(r.Load(Wide(Clip(c.file)).c_str()), c.code);
    std::string name, text;
    EXPECT_TRUE(plat::LookupResultText(c.code, name, text));
    EXPECT_EQ(r.GetMediaControl(), nullptr);  // the failed Load went no further
    EXPECT_EQ(r.GetTexture(), nullptr);
  }
  // Without a device Init fails, and so does everything after it.
  TeskTextureRendererClass r;
  EXPECT_EQ(r.Init(nullptr, nullptr), E_POINTER);
  EXPECT_TRUE(FAILED(r.Load(Wide(Clip("colours.avi")).c_str())));
}

TEST_F(TextureRenderer, ATruncatedFileEndsTheClipWithOneReport) {
  TeskTextureRendererClass r;
  ASSERT_EQ(r.Init(nullptr, device_), S_OK);
  ASSERT_EQ(r.Load(Wide(Clip("truncated.avi")).c_str()), S_OK);
  ASSERT_EQ(r.GetMediaControl()->Run(), S_OK);
  // The clock runs on so the decoder reaches the cut.
  int32_t code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  ASSERT_TRUE(WaitFor([&] {
    clock_.AdvanceMs(100);
    return r.GetMediaEvent()->GetEvent(&code, &p1, &p2, 0) == S_OK;
  }));
  EXPECT_EQ(code, EC_ERRORABORT);
  EXPECT_EQ(HRESULT(p1), VFW_E_FILE_TOO_SHORT);
  REFTIME pos = 0, stop = 0;
  r.GetMediaPosition()->get_CurrentPosition(&pos);
  r.GetMediaPosition()->get_StopTime(&stop);
  EXPECT_DOUBLE_EQ(pos, stop);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(r.GetMediaEvent()->GetEvent(&code, &p1, &p2, 0), E_ABORT);  // one report only
}

TEST_F(TextureRenderer, MagicAndReferenceCounting) {
  TeskTextureRendererClass r;
  int32_t magic = 0;
  EXPECT_EQ(r.GetMagic(&magic), S_OK);
  EXPECT_EQ(magic, 1234);
  ITeskTextureRendererAbstractClass* itf = nullptr;
  ASSERT_EQ(r.QueryInterface(IID_ITeskTextureRendererAbstractClass, reinterpret_cast<void**>(&itf)), S_OK);
  EXPECT_EQ(itf->AddRef(), 1u);
  EXPECT_EQ(itf->Release(), 0u);
  EXPECT_EQ(itf->GetMagic(&magic), S_OK);  // still answers
}

}  // namespace
}  // namespace videotest
