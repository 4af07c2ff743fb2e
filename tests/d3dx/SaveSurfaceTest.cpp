// Screenshots: a surface saved as a BMP file is a valid picture that the image decoder
// reads back with the same pixels, including widths whose rows need padding.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "d3d/DeviceFixture.h"
#include "platform/d3dx/d3dx9tex.h"
#include "support/TempDir.h"

namespace d3dtest {
namespace {

// Keeps both views of a saved file: the decoded pixels show that the picture is right, and the raw
// bytes let ExpectBmpLayout check header fields that a tolerant decoder may ignore.
class SaveSurface : public DeviceTest {
 protected:
  struct Picture {
    int width = 0, height = 0;
    // Top row first, so pixel (x, y) is at y * width + x, although the file stores its rows
    // bottom-up.
    std::vector<D3DCOLOR> pixels;  // as 0xFFRRGGBB
    std::string bytes;
  };
  // A file that is missing or cannot be decoded records a test failure and returns a Picture
  // without pixels. Callers must therefore assert width and height before they index pixels.
  Picture ReadBack(const std::filesystem::path& file) {
    Picture p;
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    p.bytes = ss.str();
    int comp = 0;
    stbi_uc* rgb = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(p.bytes.data()), int(p.bytes.size()),
                                         &p.width, &p.height, &comp, 3);
    EXPECT_NE(rgb, nullptr) << file;
    if (!rgb) return p;
    for (int i = 0; i < p.width * p.height; ++i)
      p.pixels.push_back(D3DCOLOR_XRGB(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]));
    stbi_image_free(rgb);
    return p;
  }
  // Assembles a little-endian value from its highest byte down, so 36 00 00 00 gives 54. The
  // uint8_t cast stops a negative char from spreading its sign bits. The caller must make sure
  // that four bytes exist at the offset.
  static uint32_t U32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(b[at + size_t(i)]);
    return v;
  }
  // Header fields every reader relies on; rows of width * 3 bytes padded to 4.
  void ExpectBmpLayout(const Picture& p) {
    // The 14-byte file header plus the 40-byte info header. This assert guards the reads below,
    // but it leaves only this helper, not the calling test.
    ASSERT_GE(p.bytes.size(), 54u);
    EXPECT_EQ(p.bytes.substr(0, 2), "BM");
    // Rounds up to a multiple of 4: width 13 gives 39 bytes, (39 + 3) / 4 * 4 = 40.
    const uint32_t row = (uint32_t(p.width) * 3 + 3) / 4 * 4;
    EXPECT_EQ(U32(p.bytes, 2), p.bytes.size());
    EXPECT_EQ(U32(p.bytes, 10), 54u);
    EXPECT_EQ(U32(p.bytes, 14), 40u);
    EXPECT_EQ(int32_t(U32(p.bytes, 22)), p.height);  // positive: bottom-up
    // The bit count has only 16 bits; the mask drops the start of the next field.
    EXPECT_EQ(U32(p.bytes, 28) & 0xFFFF, 24u);
    EXPECT_EQ(p.bytes.size(), 54 + size_t(row) * uint32_t(p.height));
  }
};

TEST_F(SaveSurface, BackBufferScreenshotReadsBackTheSame) {
  Clear(0xFF102030);
  // Different colours in opposite corners make the picture asymmetric, so flipped rows or
  // exchanged channels cannot pass.
  Draw(ScreenQuad(0, 0, 32, 24, 0xFFFF0000), kScreenFvf, D3DPT_TRIANGLELIST, 2);
  Draw(ScreenQuad(32, 24, 64, 48, 0xFF00FF00), kScreenFvf, D3DPT_TRIANGLELIST, 2);
  std::vector<D3DCOLOR> screen = Read();
  TempDir dir;
  IDirect3DSurface9* back = nullptr;
  device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  // Engine paths may use backslashes, as the screenshot folder's does.
  std::filesystem::create_directories(dir / "screenshots");
  auto file = dir / "screenshots" / "shot.bmp";
  // Only the save uses the backslash form. Reading goes through the native path, which proves that
  // both name the same file.
  const std::string enginePath = dir.str() + "\\screenshots\\shot.bmp";
  ASSERT_EQ(D3DXSaveSurfaceToFileA(enginePath.c_str(), D3DXIFF_BMP, back, nullptr, nullptr), D3D_OK);
  back->Release();
  Picture p = ReadBack(file);
  ASSERT_EQ(p.width, int(kWidth));
  ASSERT_EQ(p.height, int(kHeight));
  ExpectBmpLayout(p);
  // Picture pixels are always opaque, so the alpha of the screen is forced to FF before comparing.
  for (size_t i = 0; i < screen.size(); ++i) ASSERT_EQ(p.pixels[i], screen[i] | 0xFF000000u) << i;
  EXPECT_EQ(p.pixels[0], 0xFFFF0000u);
  EXPECT_EQ(p.pixels[size_t(kWidth) * kHeight - 1], 0xFF00FF00u);
}

// Widths 13 (a render target) and 5, 6 and 7 (parts of a texture level), so that rows of
// 39, 15, 18 and 21 bytes need 1, 1, 2 and 3 bytes of padding.
TEST_F(SaveSurface, OddWidthsArePadded) {
  TempDir dir;
  IDirect3DTexture9* target = nullptr;
  ASSERT_EQ(device->CreateTexture(13, 7, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
            D3D_OK);
  IDirect3DSurface9* surface = nullptr;
  target->GetSurfaceLevel(0, &surface);
  device->SetRenderTarget(0, surface);
  Clear(0xFF0000FF);
  Draw(ScreenQuad(0, 0, 13, 3, 0xFFFFFF00), kScreenFvf, D3DPT_TRIANGLELIST, 2);
  auto file = dir / "target.bmp";
  ASSERT_EQ(D3DXSaveSurfaceToFileA(file.string().c_str(), D3DXIFF_BMP, surface, nullptr, nullptr), D3D_OK);
  Picture p = ReadBack(file);
  ASSERT_EQ(p.width, 13);
  ASSERT_EQ(p.height, 7);
  ExpectBmpLayout(p);
  EXPECT_EQ(p.pixels[0], 0xFFFFFF00u);
  // The end of the last yellow row, followed by the start of the first blue one. A wrong row
  // length would shift this border.
  EXPECT_EQ(p.pixels[2 * 13 + 12], 0xFFFFFF00u);
  EXPECT_EQ(p.pixels[3 * 13], 0xFF0000FFu);
  EXPECT_EQ(p.pixels[6 * 13 + 12], 0xFF0000FFu);
  IDirect3DSurface9* back = nullptr;
  device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  // A bound render target is still referenced by the device, so bind the back buffer again before
  // letting go of the texture.
  device->SetRenderTarget(0, back);
  back->Release();
  surface->Release();
  target->Release();

  // Parts of a texture with a different colour in every texel.
  std::vector<D3DCOLOR> texels(16 * 4);
  // With i up to 63 the channels stay within a byte: red reaches 252, green falls to 66 and blue
  // reaches 126.
  for (UINT i = 0; i < texels.size(); ++i) texels[i] = 0xFF000000u | (i * 4) << 16 | (255 - i * 3) << 8 | (i * 2);
  IDirect3DTexture9* t = MakeTexture(16, 4, texels);
  t->GetSurfaceLevel(0, &surface);
  for (LONG width : {5, 6, 7}) {
    SCOPED_TRACE(width);
    // Right and bottom are exclusive: rows 1 to 3 and width columns from 3 on. The offset differs
    // in x and y, so swapped coordinates are noticed.
    RECT part{3, 1, 3 + width, 4};
    auto partFile = dir / ("part" + std::to_string(width) + ".bmp");
    ASSERT_EQ(D3DXSaveSurfaceToFileA(partFile.string().c_str(), D3DXIFF_BMP, surface, nullptr, &part), D3D_OK);
    Picture q = ReadBack(partFile);
    ASSERT_EQ(q.width, width);
    ASSERT_EQ(q.height, 3);
    ExpectBmpLayout(q);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < width; ++x)
        ASSERT_EQ(q.pixels[size_t(y * width + x)], texels[size_t(y + 1) * 16 + size_t(x + 3)]) << x << "," << y;
  }
  surface->Release();
  t->Release();
}

TEST_F(SaveSurface, FailuresLeaveNoFile) {
  TempDir dir;
  IDirect3DSurface9* back = nullptr;
  device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  auto inMissingFolder = dir / "no such folder" / "shot.bmp";
  EXPECT_NE(D3DXSaveSurfaceToFileA(inMissingFolder.string().c_str(), D3DXIFF_BMP, back, nullptr, nullptr), D3D_OK);
  // Saving must not create the folder on its own, which is why the screenshot test makes it first.
  EXPECT_FALSE(std::filesystem::exists(inMissingFolder.parent_path()));
  // Starts inside the back buffer but runs past its right edge; it must be refused, not cut to
  // fit.
  RECT outside{60, 0, 70, 10};
  auto file = dir / "part.bmp";
  EXPECT_EQ(D3DXSaveSurfaceToFileA(file.string().c_str(), D3DXIFF_BMP, back, nullptr, &outside), D3DERR_INVALIDCALL);
  EXPECT_NE(D3DXSaveSurfaceToFileA(file.string().c_str(), D3DXIFF_JPG, back, nullptr, nullptr), D3D_OK);
  EXPECT_FALSE(std::filesystem::exists(file));
  // Covers all three attempts at once, including leftovers under some other name.
  EXPECT_TRUE(std::filesystem::is_empty(dir.str()));
  back->Release();
}

}  // namespace
}  // namespace d3dtest
