// Textures the engine makes and fills itself: every format it creates, locked with the
// pitch it reports, written and unlocked, must show those texels when drawn; render
// targets can be read back but not written through a lock.
#include <algorithm>
#include <cstring>
#include <thread>

#include "d3d/DeviceFixture.h"

namespace d3dtest {
namespace {

class Textures : public DeviceTest {
 protected:
  // Draws `t` over the whole screen, point-sampled, texture colour only.
  void DrawTexture(IDirect3DTexture9* t) {
    device->SetTexture(0, t);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    Clear(0xFF000000);
    Draw(ScreenQuad(0, 0, float(kWidth), float(kHeight), 0xFFFFFFFF), kScreenFvf, D3DPT_TRIANGLELIST, 2);
    device->SetTexture(0, nullptr);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  }
  // The screen pixel in the middle of texel (tx, ty) of a `tw` x `th` texture drawn full screen.
  D3DCOLOR Texel(int tx, int ty, int tw, int th) {
    return Pixel(int((tx + 0.5f) * kWidth / tw), int((ty + 0.5f) * kHeight / th));
  }
};

struct FormatRow {
  D3DFORMAT format;
  int bytes;          // per texel
  uint32_t words[4];  // the 2 x 2 texels as stored
  D3DCOLOR shown[4];  // what they look like
};

// Four texels per format: what is written through the lock and what the screen shows.
const FormatRow kFormats[] = {
    {D3DFMT_A8R8G8B8, 4, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF808080}, {0xFF0000, 0x00FF00, 0x0000FF, 0x808080}},
    {D3DFMT_X8R8G8B8, 4, {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00404040}, {0xFF0000, 0x00FF00, 0x0000FF, 0x404040}},
    {D3DFMT_R8G8B8, 3, {0xFF0000, 0x00FF00, 0x0000FF, 0xC0C0C0}, {0xFF0000, 0x00FF00, 0x0000FF, 0xC0C0C0}},
    {D3DFMT_R5G6B5, 2, {0xF800, 0x07E0, 0x001F, 0xFFFF}, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}},
    {D3DFMT_X1R5G5B5, 2, {0x7C00, 0x03E0, 0x001F, 0x7FFF}, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}},
};

TEST_F(Textures, EachFormatShowsWhatWasWrittenThroughTheLock) {
  for (const FormatRow& row : kFormats) {
    SCOPED_TRACE(row.format);
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, row.format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    D3DSURFACE_DESC d{};
    ASSERT_EQ(t->GetLevelDesc(0, &d), D3D_OK);
    EXPECT_EQ(d.Format, row.format);
    EXPECT_EQ(d.Width, 2u);
    EXPECT_EQ(d.Pool, D3DPOOL_MANAGED);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    EXPECT_GE(lr.Pitch, 2 * row.bytes);
    for (int i = 0; i < 4; ++i)
      std::memcpy(static_cast<uint8_t*>(lr.pBits) + (i / 2) * lr.Pitch + (i % 2) * row.bytes, &row.words[i],
                  size_t(row.bytes));
    ASSERT_EQ(t->UnlockRect(0), D3D_OK);
    DrawTexture(t);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(NearRgb(Texel(i % 2, i / 2, 2, 2), row.shown[i], 8)) << i;
    t->Release();
  }
}

// A 4 x 4 DXT1 block of one colour in 5:6:5.
void SolidDxt1(uint8_t* block, uint16_t colour) {
  std::memcpy(block, &colour, 2);
  std::memcpy(block + 2, &colour, 2);
  std::memset(block + 4, 0, 4);
}

TEST_F(Textures, CompressedTexturesUploadTheirBlocks) {
  // 8 x 8 DXT1: four blocks, red, green, blue, white; then DXT5 with alpha in the blocks.
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(device->CreateTexture(8, 8, 0, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
  EXPECT_EQ(t->GetLevelCount(), 4u);
  D3DLOCKED_RECT lr{};
  ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
  EXPECT_EQ(lr.Pitch, 16);  // one row of two 8-byte blocks
  auto* p = static_cast<uint8_t*>(lr.pBits);
  SolidDxt1(p, 0xF800);
  SolidDxt1(p + 8, 0x07E0);
  SolidDxt1(p + lr.Pitch, 0x001F);
  SolidDxt1(p + lr.Pitch + 8, 0xFFFF);
  ASSERT_EQ(t->UnlockRect(0), D3D_OK);
  // The smallest levels still take whole blocks.
  D3DSURFACE_DESC d{};
  ASSERT_EQ(t->GetLevelDesc(3, &d), D3D_OK);
  EXPECT_EQ(d.Width, 1u);
  ASSERT_EQ(t->LockRect(3, &lr, nullptr, 0), D3D_OK);
  EXPECT_EQ(lr.Pitch, 8);
  ASSERT_EQ(t->UnlockRect(3), D3D_OK);
  DrawTexture(t);
  EXPECT_TRUE(NearRgb(Texel(0, 0, 2, 2), 0xFF0000, 8));
  EXPECT_TRUE(NearRgb(Texel(1, 0, 2, 2), 0x00FF00, 8));
  EXPECT_TRUE(NearRgb(Texel(0, 1, 2, 2), 0x0000FF, 8));
  EXPECT_TRUE(NearRgb(Texel(1, 1, 2, 2), 0xFFFFFF, 8));
  // Blocks are locked whole.
  RECT inside{2, 0, 6, 4};
  EXPECT_EQ(t->LockRect(0, &lr, &inside, 0), D3DERR_INVALIDCALL);
  RECT block{4, 4, 8, 8};
  ASSERT_EQ(t->LockRect(0, &lr, &block, 0), D3D_OK);
  SolidDxt1(static_cast<uint8_t*>(lr.pBits), 0x0000);
  ASSERT_EQ(t->UnlockRect(0), D3D_OK);
  DrawTexture(t);
  EXPECT_TRUE(NearRgb(Texel(1, 1, 2, 2), 0x000000, 8));
  EXPECT_TRUE(NearRgb(Texel(0, 0, 2, 2), 0xFF0000, 8));
  t->Release();

  // DXT5: an alpha block of 0x40 in front of a white colour block, blended over black.
  ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
  ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
  p = static_cast<uint8_t*>(lr.pBits);
  std::memset(p, 0, 16);
  p[0] = p[1] = 0x40;
  SolidDxt1(p + 8, 0xFFFF);
  ASSERT_EQ(t->UnlockRect(0), D3D_OK);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  DrawTexture(t);
  EXPECT_TRUE(NearRgb(Pixel(32, 24), 0x404040, 8));
  t->Release();
}

TEST_F(Textures, PartialLockUploadsOnlyItsRectangle) {
  IDirect3DTexture9* t = MakeTexture(4, 4, std::vector<D3DCOLOR>(16, 0xFF0000FF));
  RECT r{2, 1, 4, 3};
  D3DLOCKED_RECT lr{};
  ASSERT_EQ(t->LockRect(0, &lr, &r, 0), D3D_OK);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x)
      reinterpret_cast<D3DCOLOR*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch)[x] = 0xFFFFFF00;
  ASSERT_EQ(t->UnlockRect(0), D3D_OK);
  DrawTexture(t);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      bool inside = x >= 2 && y >= 1 && y < 3;
      EXPECT_TRUE(NearRgb(Texel(x, y, 4, 4), inside ? 0xFFFF00 : 0x0000FF, 0)) << x << "," << y;
    }
  // A second lock of a locked level, and an unlock of an unlocked one, are refused.
  ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
  EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(t->UnlockRect(0), D3D_OK);
  EXPECT_EQ(t->UnlockRect(0), D3DERR_INVALIDCALL);
  RECT outside{2, 2, 5, 3};
  EXPECT_EQ(t->LockRect(0, &lr, &outside, 0), D3DERR_INVALIDCALL);
  t->Release();
}

TEST_F(Textures, LevelsSurfacesAndRefusals) {
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(device->CreateTexture(16, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
  EXPECT_EQ(t->GetLevelCount(), 5u);  // 16x4, 8x2, 4x1, 2x1, 1x1
  D3DSURFACE_DESC d{};
  ASSERT_EQ(t->GetLevelDesc(2, &d), D3D_OK);
  EXPECT_EQ(d.Width, 4u);
  EXPECT_EQ(d.Height, 1u);
  EXPECT_EQ(t->GetLevelDesc(5, &d), D3DERR_INVALIDCALL);
  IDirect3DSurface9* s = nullptr;
  ASSERT_EQ(t->GetSurfaceLevel(1, &s), D3D_OK);
  ASSERT_EQ(s->GetDesc(&d), D3D_OK);
  EXPECT_EQ(d.Width, 8u);
  EXPECT_EQ(d.Height, 2u);
  D3DLOCKED_RECT lr{};
  ASSERT_EQ(s->LockRect(&lr, nullptr, 0), D3D_OK);
  EXPECT_EQ(lr.Pitch, 32);
  EXPECT_EQ(s->UnlockRect(), D3D_OK);
  s->Release();
  t->Release();

  IDirect3DTexture9* none = nullptr;
  EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, 12345, D3DPOOL_MANAGED, &none, nullptr), D3DERR_WRONGTEXTUREFORMAT);
  EXPECT_EQ(device->CreateTexture(0, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &none, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_DXT1, D3DPOOL_DEFAULT, &none, nullptr),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(none, nullptr);
}

// What the frame capture does: copy the back buffer into a render-target texture each
// frame, then read that texture through a read-only lock.
TEST_F(Textures, RenderTargetsAreReadBackNotWritten) {
  IDirect3DTexture9* target = nullptr;
  ASSERT_EQ(device->CreateTexture(kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target,
                                  nullptr),
            D3D_OK);
  IDirect3DSurface9* surface = nullptr;
  ASSERT_EQ(target->GetSurfaceLevel(0, &surface), D3D_OK);
  D3DLOCKED_RECT lr{};
  EXPECT_EQ(target->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);

  Clear(0xFF000000);
  Draw(ScreenQuad(0, 0, 32, 24, 0xFFFF0000), kScreenFvf, D3DPT_TRIANGLELIST, 2);  // top left red
  IDirect3DSurface9* back = nullptr;
  device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  ASSERT_EQ(device->GetRenderTargetData(back, surface), D3D_OK);
  back->Release();

  ASSERT_EQ(surface->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  auto at = [&](int x, int y) {
    return reinterpret_cast<const D3DCOLOR*>(static_cast<const uint8_t*>(lr.pBits) + y * lr.Pitch)[x];
  };
  EXPECT_TRUE(NearRgb(at(5, 5), 0xFF0000, 0));
  EXPECT_TRUE(NearRgb(at(40, 5), 0x000000, 0));
  EXPECT_TRUE(NearRgb(at(5, 30), 0x000000, 0));
  ASSERT_EQ(surface->UnlockRect(), D3D_OK);

  // Drawn into directly, the texture reads back the same way up.
  device->SetRenderTarget(0, surface);
  Clear(0xFF0000FF);
  Draw(ScreenQuad(0, 40, float(kWidth), float(kHeight), 0xFF00FF00), kScreenFvf, D3DPT_TRIANGLELIST, 2);
  ASSERT_EQ(target->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  EXPECT_TRUE(NearRgb(at(5, 5), 0x0000FF, 0));
  EXPECT_TRUE(NearRgb(at(5, 45), 0x00FF00, 0));
  ASSERT_EQ(target->UnlockRect(0), D3D_OK);
  surface->Release();
  target->Release();
}

// The video decoder fills its texture on its own thread, and frame-capture writers read
// the capture texture on theirs: neither may need the GL context, and what they write
// reaches the screen at the next draw.
TEST_F(Textures, LocksFromOtherThreads) {
  IDirect3DTexture9* t = MakeTexture(2, 2, std::vector<D3DCOLOR>(4, 0xFF000000));
  std::thread decoder([&] {
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x)
        reinterpret_cast<D3DCOLOR*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch)[x] = y ? 0xFF00FFFF : 0xFFFF00FF;
    ASSERT_EQ(t->UnlockRect(0), D3D_OK);
  });
  decoder.join();
  DrawTexture(t);
  EXPECT_TRUE(NearRgb(Texel(1, 0, 2, 2), 0xFF00FF, 0));
  EXPECT_TRUE(NearRgb(Texel(0, 1, 2, 2), 0x00FFFF, 0));
  t->Release();

  IDirect3DTexture9* capture = nullptr;
  ASSERT_EQ(device->CreateTexture(kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                  &capture, nullptr),
            D3D_OK);
  IDirect3DSurface9 *surface = nullptr, *back = nullptr;
  capture->GetSurfaceLevel(0, &surface);
  device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  Clear(0xFF0000FF);
  Draw(ScreenQuad(0, 0, float(kWidth), 10, 0xFFFFFF00), kScreenFvf, D3DPT_TRIANGLELIST, 2);
  ASSERT_EQ(device->GetRenderTargetData(back, surface), D3D_OK);
  D3DCOLOR top = 0, bottom = 0;
  std::thread writer([&] {
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(surface->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    top = reinterpret_cast<const D3DCOLOR*>(lr.pBits)[3];
    bottom = reinterpret_cast<const D3DCOLOR*>(static_cast<const uint8_t*>(lr.pBits) + 40 * lr.Pitch)[3];
  });
  writer.join();
  EXPECT_TRUE(NearRgb(top, 0xFFFF00, 0));
  EXPECT_TRUE(NearRgb(bottom, 0x0000FF, 0));
  // While a writer holds the lock, the next frame's copy is refused rather than torn.
  EXPECT_EQ(device->GetRenderTargetData(back, surface), D3DERR_INVALIDCALL);
  ASSERT_EQ(surface->UnlockRect(), D3D_OK);
  EXPECT_EQ(device->GetRenderTargetData(back, surface), D3D_OK);
  back->Release();
  surface->Release();
  capture->Release();
}

// The capture copy of the window fills the texture's CPU copy straight from the window;
// the texture must still hold the same frame for anything on the GPU: sampled, read back
// as a target, or drawn into in part. Every pixel differs from its row's mirror image, so
// rows upside down or shifted show.
TEST_F(Textures, AFrameCopiedIntoATargetIsTheSameInItsCpuCopyAndOnTheGpu) {
  std::vector<D3DCOLOR> texels(size_t(kWidth) * kHeight);
  for (UINT y = 0; y < kHeight; ++y)
    for (UINT x = 0; x < kWidth; ++x)
      texels[size_t(y) * kWidth + x] = 0xFF000000u | (x * 4u) << 16 | (y * 5u) << 8 | ((x * 7u + y * 3u) & 0xFFu);
  IDirect3DTexture9* pattern = MakeTexture(kWidth, kHeight, texels);
  IDirect3DTexture9* target = nullptr;
  ASSERT_EQ(device->CreateTexture(kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target,
                                  nullptr),
            D3D_OK);
  IDirect3DSurface9 *surface = nullptr, *back = nullptr;
  target->GetSurfaceLevel(0, &surface);
  device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  auto rgb = [](std::vector<D3DCOLOR> v) {
    for (D3DCOLOR& c : v) c &= 0xFFFFFFu;
    return v;
  };
  // Draws the pattern with a mark of its own for each frame (so that a stale frame shows),
  // copies the frame into the target, and gives the frame as drawn.
  int frame = 0;
  auto copyFrame = [&] {
    DrawTexture(pattern);
    ++frame;
    Draw(ScreenQuad(float(frame * 6), 12, float(frame * 6 + 5), 20, 0xFF000000u | 0x3F1F0Fu * UINT(frame)), kScreenFvf,
         D3DPT_TRIANGLELIST, 2);
    std::vector<D3DCOLOR> drawn = rgb(Read());
    EXPECT_EQ(device->GetRenderTargetData(back, surface), D3D_OK);
    return drawn;
  };
  auto lockedCopy = [&] {
    std::vector<D3DCOLOR> out(size_t(kWidth) * kHeight);
    D3DLOCKED_RECT lr{};
    EXPECT_EQ(surface->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (UINT y = 0; y < kHeight; ++y)
      std::memcpy(&out[size_t(y) * kWidth], static_cast<const uint8_t*>(lr.pBits) + size_t(y) * UINT(lr.Pitch),
                  kWidth * 4);
    EXPECT_EQ(surface->UnlockRect(), D3D_OK);
    return rgb(out);
  };

  std::vector<D3DCOLOR> drawn = copyFrame();
  ASSERT_NE(drawn[0], drawn[size_t(kHeight - 1) * kWidth]);
  std::vector<D3DCOLOR> onWriter;
  std::thread writer([&] { onWriter = lockedCopy(); });
  writer.join();
  EXPECT_EQ(onWriter, drawn);
  EXPECT_EQ(lockedCopy(), drawn);  // on the device's thread

  // Sampled: drawn over the whole screen, it shows as a plain texture of the same pixels.
  drawn = copyFrame();
  DrawTexture(target);
  std::vector<D3DCOLOR> sampled = rgb(Read());
  std::vector<D3DCOLOR> opaque = drawn;
  for (D3DCOLOR& c : opaque) c |= 0xFF000000u;
  IDirect3DTexture9* same = MakeTexture(kWidth, kHeight, opaque);
  DrawTexture(same);
  EXPECT_EQ(sampled, rgb(Read()));
  same->Release();
  // Read back as a render target.
  drawn = copyFrame();
  EXPECT_EQ(rgb(Read(surface)), drawn);
  // Drawn into in part: the rest keeps the copied frame.
  drawn = copyFrame();
  device->SetRenderTarget(0, surface);
  device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  Draw(ScreenQuad(0, 0, float(kWidth), 8, 0xFFFFFFFF), kScreenFvf, D3DPT_TRIANGLELIST, 2);
  std::fill(drawn.begin(), drawn.begin() + 8 * kWidth, 0xFFFFFFu);
  EXPECT_EQ(rgb(Read(surface)), drawn);
  EXPECT_EQ(lockedCopy(), drawn);
  device->SetRenderTarget(0, back);

  back->Release();
  surface->Release();
  target->Release();
  pattern->Release();
}

// A texture written on another thread while it stays bound shows at the next draw, even
// when nothing else about that draw changed since the last one.
TEST_F(Textures, AWriteFromAnotherThreadReachesAnUnchangedDraw) {
  IDirect3DTexture9* t = MakeTexture(1, 1, {0xFFFF0000});
  IDirect3DVertexBuffer9* vb = Buffer(ScreenQuad(0, 0, float(kWidth), float(kHeight), 0xFFFFFFFF), kScreenFvf);
  device->SetTexture(0, t);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetFVF(kScreenFvf);
  device->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
  Clear(0xFF000000);
  ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
  std::thread decoder([&] {
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    *static_cast<D3DCOLOR*>(lr.pBits) = 0xFF00FF00;
    ASSERT_EQ(t->UnlockRect(0), D3D_OK);
  });
  decoder.join();
  ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
  EXPECT_TRUE(NearRgb(Pixel(kWidth / 2, kHeight / 2), 0x00FF00, 0));
  device->SetStreamSource(0, nullptr, 0, 0);
  device->SetTexture(0, nullptr);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  vb->Release();
  t->Release();
}

}  // namespace
}  // namespace d3dtest
