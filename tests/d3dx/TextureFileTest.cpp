// Image files into textures: each fixture's size, format and levels as the file states
// them and as the texture gets them, a few texels of every level, size rounding, format
// conversion, and files that are broken in the ways files break.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "d3d/DeviceFixture.h"
#include "platform/d3dx/d3dx9tex.h"
#include "platform/d3dx/pixelformats.h"
#include "support/TempDir.h"

namespace d3dtest {
namespace {

// Loads image files into managed textures through the D3DX calls and checks the reported header
// data, the level sizes and single texels. TextureFiles gives the tests two steps: Load creates a
// texture and checks the result code, and Level locks one level and decodes it to ARGB, so that
// compressed and 16-bit formats are compared like the others. Good files come from a fixture
// folder, and broken ones are made in memory from those fixtures, written to a temporary folder
// and offered to both the info call and the create call. Each test releases the textures it loads.
std::string Fixture(const std::string& name) { return std::string(VANTREL_IMAGE_FIXTURES) + "/" + name; }

// Binary mode keeps the bytes unchanged on platforms that translate line ends. A file that cannot
// be opened gives an empty string and no error, so callers check the size where that would matter.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class TextureFiles : public DeviceTest {
 protected:
  // Returns a texture the caller must release, or null when the load fails. With the default sizes
  // of 0 the loader rounds up to powers of two, and 0 mips asks for the full chain. Tests of
  // failing files pass the error they want as expect, so the same call serves both outcomes.
  IDirect3DTexture9* Load(const std::string& path, UINT width = 0, UINT height = 0, UINT mips = 0,
                          D3DFORMAT format = D3DFMT_UNKNOWN, HRESULT expect = D3D_OK) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(D3DXCreateTextureFromFileExA(device, path.c_str(), width, height, mips, 0, format, D3DPOOL_MANAGED,
                                           D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &t),
              expect)
        << path;
    return t;
  }

  // Level `level` of the texture as ARGB, read through its lock.
  plat::d3dx::ArgbImage Level(IDirect3DTexture9* t, UINT level) {
    // Size and format are taken from the level's own description, since each level is smaller than
    // the one before. The pitch goes to the decoder because stored rows can be longer than their
    // texels. Decoding has to finish before UnlockRect, as pBits is valid only while the level is
    // locked; the returned image is a copy and outlives the texture.
    D3DSURFACE_DESC d{};
    t->GetLevelDesc(level, &d);
    D3DLOCKED_RECT lr{};
    EXPECT_EQ(t->LockRect(level, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    plat::d3dx::ArgbImage out;
    EXPECT_TRUE(plat::d3dx::DecodeImage(static_cast<const uint8_t*>(lr.pBits), size_t(lr.Pitch), d.Format, d.Width,
                                        d.Height, out));
    t->UnlockRect(level);
    return out;
  }
  // Texels are stored row by row from the top, so (3, 1) in an image 4 wide is index 7. There is
  // no range check: x and y must lie inside the level that was read.
  static D3DCOLOR At(const plat::d3dx::ArgbImage& i, UINT x, UINT y) { return i.pixels[size_t(y) * i.width + x]; }
};

// Eight digits with leading zeros keep the alpha byte visible when it is 0. With the prefix and
// the ending zero that makes 11 characters, within the 16 reserved.
std::string Hex(D3DCOLOR c) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", c);
  return text;
}

::testing::AssertionResult NearArgb(D3DCOLOR actual, D3DCOLOR expected, int tolerance) {
  // The shifts pick alpha, red, green and blue in turn, and the first one further off than the
  // tolerance fails the comparison. Alpha counts like the colours.
  for (int shift : {24, 16, 8, 0})
    if (std::abs(Channel(actual, shift) - Channel(expected, shift)) > tolerance)
      return ::testing::AssertionFailure() << Hex(actual) << " is not near " << Hex(expected);
  return ::testing::AssertionSuccess();
}

struct InfoRow {
  // The two formats differ for 24-bit files: the info reports R8G8B8 as stored, while a texture
  // created without a format request becomes X8R8G8B8.
  const char* file;
  UINT width, height, levels;
  D3DFORMAT format;
  D3DXIMAGE_FILEFORMAT kind;
  D3DFORMAT textureFormat;  // what a texture of format 0 gets
};

// The level count is what the file holds, not what its size would allow. A full chain for 64 x 32
// is 64, 32, 16, 8, 4, 2, 1, which makes 7, but argb16x8.dds stops after 3 levels, at 4 x 2.
const InfoRow kInfo[] = {
    {"quad100x60.bmp", 100, 60, 1, D3DFMT_R8G8B8, D3DXIFF_BMP, D3DFMT_X8R8G8B8},
    {"quad100x60.jpg", 100, 60, 1, D3DFMT_X8R8G8B8, D3DXIFF_JPG, D3DFMT_X8R8G8B8},
    {"alpha64x32.bmp", 64, 32, 1, D3DFMT_A8R8G8B8, D3DXIFF_BMP, D3DFMT_A8R8G8B8},
    {"odd7x5.bmp", 7, 5, 1, D3DFMT_R8G8B8, D3DXIFF_BMP, D3DFMT_X8R8G8B8},
    {"dxt1_64x32.dds", 64, 32, 7, D3DFMT_DXT1, D3DXIFF_DDS, D3DFMT_DXT1},
    {"dxt3_32x32.dds", 32, 32, 6, D3DFMT_DXT3, D3DXIFF_DDS, D3DFMT_DXT3},
    {"dxt5_32x32.dds", 32, 32, 6, D3DFMT_DXT5, D3DXIFF_DDS, D3DFMT_DXT5},
    {"argb16x8.dds", 16, 8, 3, D3DFMT_A8R8G8B8, D3DXIFF_DDS, D3DFMT_A8R8G8B8},
    {"rgb565_8x8.dds", 8, 8, 1, D3DFMT_R5G6B5, D3DXIFF_DDS, D3DFMT_R5G6B5},
    {"rgb24_5x3.dds", 5, 3, 1, D3DFMT_R8G8B8, D3DXIFF_DDS, D3DFMT_X8R8G8B8},
    {"bgra8x8.dds", 8, 8, 1, D3DFMT_A8R8G8B8, D3DXIFF_DDS, D3DFMT_A8R8G8B8},
    // What everyday paint programs write: grey DDS, RLE palettes, 16 bits with alpha.
    {"grey8x4.dds", 8, 4, 1, D3DFMT_X8R8G8B8, D3DXIFF_DDS, D3DFMT_X8R8G8B8},
    {"rle8_8x4.bmp", 8, 4, 1, D3DFMT_X8R8G8B8, D3DXIFF_BMP, D3DFMT_X8R8G8B8},
    {"rle8_33x2.bmp", 33, 2, 1, D3DFMT_X8R8G8B8, D3DXIFF_BMP, D3DFMT_X8R8G8B8},
    {"rle4_8x2.bmp", 8, 2, 1, D3DFMT_X8R8G8B8, D3DXIFF_BMP, D3DFMT_X8R8G8B8},
    {"argb1555_8x2.bmp", 8, 2, 1, D3DFMT_A1R5G5B5, D3DXIFF_BMP, D3DFMT_A1R5G5B5},
    {"argb4444_8x2.bmp", 8, 2, 1, D3DFMT_A4R4G4B4, D3DXIFF_BMP, D3DFMT_A4R4G4B4},
};

TEST_F(TextureFiles, InfoAndTextureOfEveryFixture) {
  for (const InfoRow& row : kInfo) {
    SCOPED_TRACE(row.file);
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXGetImageInfoFromFileA(Fixture(row.file).c_str(), &info), D3D_OK);
    EXPECT_EQ(info.Width, row.width);
    EXPECT_EQ(info.Height, row.height);
    EXPECT_EQ(info.MipLevels, row.levels);
    EXPECT_EQ(info.Format, row.format);
    EXPECT_EQ(info.ImageFileFormat, row.kind);
    EXPECT_EQ(info.ResourceType, D3DRTYPE_TEXTURE);

    // The file's own size, levels and format, the way the texture manager asks for
    // exact sizes.
    IDirect3DTexture9* t = nullptr;
    D3DXIMAGE_INFO fromCreate{};
    // Width and height are passed explicitly so that 100 x 60 is not rounded to 128 x 64, and
    // D3DX_FROM_FILE takes the level count from the file instead of building a full chain.
    ASSERT_EQ(D3DXCreateTextureFromFileExA(device, Fixture(row.file).c_str(), row.width, row.height, D3DX_FROM_FILE, 0,
                                           D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, &fromCreate,
                                           nullptr, &t),
              D3D_OK);
    // The info filled in by the create call describes the file, so it must repeat the stored
    // format even where the texture gets another one.
    EXPECT_EQ(fromCreate.Format, row.format);
    EXPECT_EQ(t->GetLevelCount(), row.levels);
    D3DSURFACE_DESC d{};
    t->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Width, row.width);
    EXPECT_EQ(d.Height, row.height);
    EXPECT_EQ(d.Format, row.textureFormat);
    EXPECT_EQ(d.Pool, D3DPOOL_MANAGED);
    t->Release();
  }
}

TEST_F(TextureFiles, TexelsOfPicturesAndUncompressedFiles) {
  struct Probe {
    const char* file;
    UINT x, y;
    D3DCOLOR argb;
    int tolerance;
  };
  // Coordinates count from the top left, also for BMP files, whose rows are normally stored bottom
  // first. Files without alpha must read as 0xFF. In the 4444 file each four-bit value is doubled
  // into a byte, so 4, F, 8, 3 gives 0x44FF8833. The JPG rows allow 12 steps because that
  // compression is lossy, and the others must match exactly.
  const Probe probes[] = {
      {"quad100x60.bmp", 10, 10, 0xFFFF0000, 0},  {"quad100x60.bmp", 90, 10, 0xFF00FF00, 0},
      {"quad100x60.bmp", 10, 50, 0xFF0000FF, 0},  {"quad100x60.bmp", 90, 50, 0xFFFFFFFF, 0},
      {"quad100x60.jpg", 10, 10, 0xFFFF0000, 12}, {"quad100x60.jpg", 90, 50, 0xFFFFFFFF, 12},
      {"quad100x60.jpg", 10, 50, 0xFF0000FF, 12}, {"alpha64x32.bmp", 3, 3, 0xFFFF8000, 0},
      {"alpha64x32.bmp", 60, 30, 0x80808080, 0},  {"odd7x5.bmp", 6, 4, 0xFFB4C8C8, 0},
      {"odd7x5.bmp", 1, 0, 0xFF1E00C8, 0},        {"argb16x8.dds", 15, 7, 0x40F0E020, 0},
      {"rgb565_8x8.dds", 3, 0, 0xFFFF0000, 0},    {"rgb565_8x8.dds", 3, 1, 0xFF00FF00, 0},
      {"rgb24_5x3.dds", 4, 2, 0xFFC8C84D, 0},     {"bgra8x8.dds", 5, 5, 0xFF112233, 0},
      {"grey8x4.dds", 5, 2, 0xFFB0B0B0, 0},       {"rle8_8x4.bmp", 0, 0, 0xFFFFFFFF, 0},
      {"rle8_8x4.bmp", 5, 0, 0xFF000000, 0},      {"rle8_8x4.bmp", 3, 1, 0xFF000000, 0},
      {"rle8_8x4.bmp", 6, 1, 0xFF0000FF, 0},      {"rle8_8x4.bmp", 3, 2, 0xFF0000FF, 0},
      {"rle8_8x4.bmp", 4, 2, 0xFFFFFFFF, 0},      {"rle8_8x4.bmp", 7, 3, 0xFFFF0000, 0},
      {"rle4_8x2.bmp", 4, 0, 0xFF0000FF, 0},      {"rle4_8x2.bmp", 5, 0, 0xFFFFFFFF, 0},
      {"rle4_8x2.bmp", 7, 0, 0xFFFFFFFF, 0},      {"rle4_8x2.bmp", 1, 1, 0xFF00FF00, 0},
      {"argb1555_8x2.bmp", 1, 0, 0xFFFF0000, 0},  {"argb1555_8x2.bmp", 6, 1, 0x0000FF00, 0},
      {"argb4444_8x2.bmp", 7, 1, 0xFFFF8833, 0},  {"argb4444_8x2.bmp", 2, 0, 0x44FF8833, 0},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(std::string(p.file) + " " + std::to_string(p.x) + "," + std::to_string(p.y));
    // The NONPOW2 sizes keep the picture at its own size, so a probe names a texel of the file and
    // not one blended by scaling.
    IDirect3DTexture9* t = Load(Fixture(p.file), D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(NearArgb(At(Level(t, 0), p.x, p.y), p.argb, p.tolerance));
    t->Release();
  }
  // The levels a file carries are its own, not made from level 0.
  IDirect3DTexture9* t = Load(Fixture("argb16x8.dds"), 0, 0, D3DX_FROM_FILE);
  ASSERT_NE(t, nullptr);
  // Level 2 is 4 x 2, so (3, 1) is its last texel.
  EXPECT_TRUE(NearArgb(At(Level(t, 2), 3, 1), 0x42302040, 0));
  t->Release();
}

// Runs that reach into a row's padding, as common tools write them for widths that are not
// a multiple of four, are cut at the width: the picture is as decoded by hand.
TEST_F(TextureFiles, RleRunsIntoThePaddingAreCutAtTheWidth) {
  constexpr D3DCOLOR R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, W = 0xFFFFFFFF, K = 0xFF000000;
  // Expands runs of a count and a colour into one list of pixels. The counts must add up to width
  // times height: for the first case 1 + 1 + 1 + 30 is the row of 33 and 20 + 13 the next one. A
  // run never spans two rows in these lists, which makes them easy to check.
  auto rows = [](std::initializer_list<std::pair<int, D3DCOLOR>> spans) {
    std::vector<D3DCOLOR> out;
    for (const auto& [n, c] : spans) out.insert(out.end(), size_t(n), c);
    return out;
  };
  TempDir dir;
  // The 8 x 4 fixture with its first run made nine long: the ninth pixel is dropped.
  std::string nine = ReadBytes(Fixture("rle8_8x4.bmp"));
  // The changed byte is the length of that run. The file stores its bottom row first, so the run
  // is the last entry of the expected list, eight red pixels. If the ninth were kept, it would
  // spill into the next row and shift it.
  nine[nine.size() - 30] = 9;
  dir.Write("nine.bmp", nine);
  const struct {
    std::string path;
    UINT width, height;
    std::vector<D3DCOLOR> pixels;  // top row first
  } cases[] = {
      {Fixture("rle8_33x2.bmp"), 33, 2, rows({{1, B}, {1, W}, {1, B}, {30, W}, {20, R}, {13, G}})},
      {(dir / "nine.bmp").string(), 8, 4,
       rows({{4, W}, {4, K}, {2, R}, {3, K}, {3, B}, {3, G}, {1, B}, {1, W}, {1, B}, {2, W}, {8, R}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXGetImageInfoFromFileA(c.path.c_str(), &info), D3D_OK);
    EXPECT_EQ(info.Width, c.width);
    EXPECT_EQ(info.Height, c.height);
    IDirect3DTexture9* t = Load(c.path, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1);
    ASSERT_NE(t, nullptr);
    const auto level = Level(t, 0);
    ASSERT_EQ(level.width, c.width);
    // Both sizes are asserted before the loop, since it indexes the decoded pixels by the expected
    // count. The index turns back into a position by width: pixel 40 of the 33 wide picture is
    // reported as 7,1.
    ASSERT_EQ(level.pixels.size(), c.pixels.size());
    for (size_t i = 0; i < c.pixels.size(); ++i)
      EXPECT_EQ(Hex(level.pixels[i]), Hex(c.pixels[i])) << "pixel " << i % c.width << "," << i / c.width;
    t->Release();
  }
}

TEST_F(TextureFiles, CompressedFilesKeepTheirBlocksAndLevels) {
  const struct {
    // The four colours differ from one another within each row, so a level that was derived from
    // another one, or read at the wrong offset, would show. The DXT3 and DXT5 files also carry
    // alpha values of 0x44 and 0x88, which DXT1 blocks cannot hold.
    const char* file;
    D3DCOLOR topLeft, bottomRight, level1, level3;
  } rows[] = {
      {"dxt1_64x32.dds", 0xFFFF0000, 0xFF0000FF, 0xFF00FF00, 0xFFFFFFFF},
      {"dxt3_32x32.dds", 0xFFFF0000, 0x440000FF, 0x8800FF00, 0x88FFFFFF},
      {"dxt5_32x32.dds", 0xFFFF0000, 0x440000FF, 0x8800FF00, 0x88FFFFFF},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file);
    // The sizes are already powers of two, so asking for 0 by 0 scales nothing, and the tolerance
    // of 0 in the checks below demands the colours exactly as stored.
    IDirect3DTexture9* t = Load(Fixture(r.file), 0, 0, 0);
    ASSERT_NE(t, nullptr);
    auto level0 = Level(t, 0);
    EXPECT_TRUE(NearArgb(At(level0, 1, 1), r.topLeft, 0));
    EXPECT_TRUE(NearArgb(At(level0, level0.width - 1, level0.height - 1), r.bottomRight, 0));
    EXPECT_TRUE(NearArgb(At(Level(t, 1), 0, 0), r.level1, 0));
    EXPECT_TRUE(NearArgb(At(Level(t, 3), 1, 1), r.level3, 0));
    t->Release();
  }
  // And the GPU shows the blocks: the DXT1 file drawn over the screen, left red, right blue.
  IDirect3DTexture9* t = Load(Fixture("dxt1_64x32.dds"), 0, 0, 1);
  ASSERT_NE(t, nullptr);
  device->SetTexture(0, t);
  // The stage is told to take the texture's colour, and the probes lie well inside the left and
  // right halves, away from the middle where the two colours meet.
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  Clear(0xFF000000);
  Draw(ScreenQuad(0, 0, float(kWidth), float(kHeight), 0xFFFFFFFF), kScreenFvf, D3DPT_TRIANGLELIST, 2);
  device->SetTexture(0, nullptr);
  EXPECT_TRUE(NearRgb(Pixel(8, 24), 0xFF0000, 0));
  EXPECT_TRUE(NearRgb(Pixel(56, 24), 0x0000FF, 0));
  t->Release();
}

TEST_F(TextureFiles, SizesRoundToPowersOfTwoAndChainsRunToOneTexel) {
  // Rounding goes up: 100 x 60 becomes 128 x 64, and halving 128 down to 1 gives 8 levels. An
  // explicit size is used as it is, so 32 x 16 gives the 6 levels 32, 16, 8, 4, 2, 1.
  const struct {
    UINT askW, askH, mips;
    UINT width, height, levels;
  } rows[] = {
      {0, 0, 0, 128, 64, 8},
      {D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 128, 64, 8},
      {100, 60, 1, 100, 60, 1},  // exact size, as asked by the texture manager's size mode
      {D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 3, 100, 60, 3},
      {32, 16, 0, 32, 16, 6},  // scaled down
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.askW) + "x" + std::to_string(r.askH));
    IDirect3DTexture9* t = Load(Fixture("quad100x60.bmp"), r.askW, r.askH, r.mips);
    ASSERT_NE(t, nullptr);
    D3DSURFACE_DESC d{};
    t->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Width, r.width);
    EXPECT_EQ(d.Height, r.height);
    EXPECT_EQ(t->GetLevelCount(), r.levels);
    // The quadrants stay where they were, whatever the size; the smallest level is their mean.
    auto l0 = Level(t, 0);
    // One fifth and four fifths of each side stay clear of the borders between the quadrants,
    // where scaling mixes colours. At 32 x 16 the probes fall at (6, 3), (25, 12) and (6, 12).
    EXPECT_TRUE(NearArgb(At(l0, r.width / 5, r.height / 5), 0xFFFF0000, 2));
    EXPECT_TRUE(NearArgb(At(l0, r.width * 4 / 5, r.height * 4 / 5), 0xFFFFFFFF, 2));
    EXPECT_TRUE(NearArgb(At(l0, r.width / 5, r.height * 4 / 5), 0xFF0000FF, 2));
    // Among these rows only the 128 x 64 chains have 8 levels, and their level 7 is the single
    // texel. Each channel is full in two of the four quadrants, which gives 127.5.
    if (r.levels == 8) {
      auto last = Level(t, 7);
      EXPECT_EQ(last.width, 1u);
      EXPECT_TRUE(NearArgb(At(last, 0, 0), 0xFF808080, 3));  // (255 + 0 + 0 + 255) / 4 each
    }
    t->Release();
  }
}

TEST_F(TextureFiles, FormatsAreConvertedToWhatIsAsked) {
  // A picture asked for as DXT1 (what the texture manager does with 22): compressed here.
  IDirect3DTexture9* t = Load(Fixture("quad100x60.jpg"), 0, 0, 0, D3DFMT_DXT1);
  ASSERT_NE(t, nullptr);
  D3DSURFACE_DESC d{};
  t->GetLevelDesc(0, &d);
  EXPECT_EQ(d.Format, D3DFMT_DXT1);
  EXPECT_TRUE(NearArgb(At(Level(t, 0), 20, 10), 0xFFFF0000, 16));
  EXPECT_TRUE(NearArgb(At(Level(t, 0), 100, 50), 0xFFFFFFFF, 16));
  t->Release();

  // DXT5 blocks into 32-bit texels; 32-bit texels into 16-bit ones.
  const struct {
    const char* file;
    D3DFORMAT format;
    UINT x, y;
    D3DCOLOR argb;
  } rows[] = {
      {"dxt5_32x32.dds", D3DFMT_A8R8G8B8, 30, 30, 0x440000FF}, {"alpha64x32.bmp", D3DFMT_A4R4G4B4, 60, 2, 0x88888888},
      {"alpha64x32.bmp", D3DFMT_R5G6B5, 2, 2, 0xFFFF8200},     {"argb16x8.dds", D3DFMT_X8R8G8B8, 15, 7, 0xFFF0E020},
      {"quad100x60.bmp", D3DFMT_DXT3, 100, 50, 0xFFFFFFFF},    {"quad100x60.bmp", D3DFMT_R8G8B8, 100, 5, 0xFF00FF00},
      // 16-bit alpha survives into a 32-bit texture.
      {"argb1555_8x2.bmp", D3DFMT_A8R8G8B8, 6, 0, 0x0000FF00}, {"argb4444_8x2.bmp", D3DFMT_A8R8G8B8, 2, 0, 0x44FF8833},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file);
    // The handle is used again, which is possible because the previous texture has been released
    // by this point. Asking for R8G8B8 by name must give exactly that format, unlike a load with
    // no request, where 24-bit files get X8R8G8B8.
    t = Load(Fixture(r.file), 0, 0, 1, r.format);
    ASSERT_NE(t, nullptr);
    t->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Format, r.format);
    EXPECT_TRUE(NearArgb(At(Level(t, 0), r.x, r.y), r.argb, 9));
    t->Release();
  }
}

TEST_F(TextureFiles, ColourKeyMakesTexelsTransparent) {
  IDirect3DTexture9* t = nullptr;
  // The key is a full ARGB value, so its alpha of 0xFF has to match the opaque texels of the file.
  // The request for A8R8G8B8 gives the texture an alpha channel to clear, and keeping the picture
  // at 100 x 60 avoids blended texels that would no longer equal the key.
  ASSERT_EQ(D3DXCreateTextureFromFileExA(device, Fixture("quad100x60.bmp").c_str(), D3DX_DEFAULT_NONPOW2,
                                         D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                         D3DX_DEFAULT, 0xFF00FF00, nullptr, nullptr, &t),
            D3D_OK);
  auto l0 = Level(t, 0);
  // A matching texel loses its colour along with its alpha, while the red one at (10, 10) is left
  // as it was.
  EXPECT_EQ(At(l0, 90, 10), 0x00000000u);
  EXPECT_EQ(At(l0, 10, 10), 0xFFFF0000u);
  t->Release();
}

TEST_F(TextureFiles, NamesGoThroughThePathResolver) {
  TempDir dir;
  std::filesystem::create_directories(dir / "Textures" / "Ships");
  std::filesystem::copy_file(Fixture("odd7x5.bmp"), dir / "Textures" / "Ships" / "Hull.bmp");
  // The request differs from the file on disk in its separators and in the case of both folders
  // and the name. On a file system that tells case apart, a plain open would not find it, so the
  // load succeeds only if the name is resolved first.
  std::string asked = dir.str() + "\\TEXTURES\\ships\\HULL.BMP";
  D3DXIMAGE_INFO info{};
  ASSERT_EQ(D3DXGetImageInfoFromFileA(asked.c_str(), &info), D3D_OK);
  EXPECT_EQ(info.Width, 7u);
  IDirect3DTexture9* t = Load(asked);
  EXPECT_NE(t, nullptr);
  if (t) t->Release();
}

TEST_F(TextureFiles, TheFallbackTextureIsStaged) {
  std::string checker = std::string(VANTREL_STAGED_DATA) + "/Textures/general/checker.bmp";
  D3DXIMAGE_INFO info{};
  ASSERT_EQ(D3DXGetImageInfoFromFileA(checker.c_str(), &info), D3D_OK);
  EXPECT_EQ(info.Width, 64u);
  EXPECT_EQ(info.Height, 64u);
  IDirect3DTexture9* t = Load(checker);
  ASSERT_NE(t, nullptr);
  auto l0 = Level(t, 0);
  // Two different colours eight texels apart show that the picture has a pattern and was not
  // loaded as one flat colour. At 64 x 64 no scaling takes place, so the positions are those of
  // the file.
  EXPECT_NE(At(l0, 0, 0), At(l0, 8, 0));
  t->Release();
}

// Broken files fail both calls cleanly: a failure result, no texture, nothing read
// outside the file (the sanitizer build runs these too).
TEST_F(TextureFiles, BrokenFilesFailCleanly) {
  TempDir dir;
  // Each entry is a label for the failure trace and the complete bytes of one file. They are all
  // collected first and written and tested in one loop at the end.
  std::vector<std::pair<std::string, std::string>> files;
  const char* fixtures[] = {"quad100x60.bmp", "quad100x60.jpg", "alpha64x32.bmp", "dxt1_64x32.dds",
                            "dxt5_32x32.dds", "argb16x8.dds",   "rgb565_8x8.dds"};
  for (const char* f : fixtures) {
    std::string bytes = ReadBytes(Fixture(f));
    ASSERT_GT(bytes.size(), 200u) << f;
    // The cuts fall inside the headers, in the middle of the data and one byte before the end; 127
    // is one byte short of the 128 that a DDS signature and header take. The size check above
    // ensures that each fixed cut really shortens the file.
    for (size_t keep : {size_t(1), size_t(20), size_t(60), size_t(127), bytes.size() / 2, bytes.size() - 1})
      files.push_back({std::string(f) + " cut to " + std::to_string(keep), bytes.substr(0, keep)});
  }
  std::string dds = ReadBytes(Fixture("dxt1_64x32.dds"));
  // Returns a fresh copy of the DDS with one 32-bit field replaced, lowest byte first as the
  // format stores it: 100000 becomes A0 86 01 00. The offsets count from the start of the file: 4
  // is the header size, 16 the width, 28 the number of mip levels and 84 the compression code.
  auto patched = [&](size_t at, uint32_t value) {
    std::string b = dds;
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char((value >> (8 * i)) & 0xFF);
    return b;
  };
  files.push_back({"dds of 100000 x 100000", patched(16, 100000)});
  files.push_back({"dds of zero width", patched(16, 0)});
  files.push_back({"dds with 20 mip levels", patched(28, 20)});
  files.push_back({"dds in an unknown compression", patched(84, 0x31495441)});
  files.push_back({"dds with a wrong header size", patched(4, 99)});
  std::string bmp = ReadBytes(Fixture("quad100x60.bmp"));
  std::string far = bmp;
  // Bytes 10 to 13 hold the offset of the pixel data. They become 0x7FFFFFFF here, the largest
  // positive signed 32-bit value, so adding anything to it in that type would overflow.
  far[10] = char(0xFF), far[11] = char(0xFF), far[12] = char(0xFF), far[13] = char(0x7F);
  files.push_back({"bmp with its pixels beyond the end", far});
  std::string huge = bmp;
  // The width at byte 18 becomes 0x0FFFFFFF. At three bytes per pixel and 60 rows the size no
  // longer fits in 32 bits, so a check computed in that width could wrap to a small number.
  huge[18] = char(0xFF), huge[19] = char(0xFF), huge[20] = char(0xFF), huge[21] = char(0x0F);
  files.push_back({"bmp of 268 million pixels per row", huge});
  // Compressions the reader does not decode are refused by both calls.
  for (uint32_t compression : {1u, 2u, 4u, 5u, 0x80000000u}) {
    // The compression field is the four bytes from 30. Codes 1 and 2 are the run-length schemes
    // for 8-bit and 4-bit pictures, so they contradict the 24 bits this header states.
    std::string b = bmp;
    for (int i = 0; i < 4; ++i) b[30 + size_t(i)] = char((compression >> (8 * i)) & 0xFF);
    files.push_back({"24-bit bmp in compression " + std::to_string(compression), b});
  }
  std::string rle = ReadBytes(Fixture("rle8_8x4.bmp"));
  files.push_back({"rle8 without its end", rle.substr(0, rle.size() - 2)});
  files.push_back({"rle8 cut inside an absolute run", rle.substr(0, rle.size() - 20)});
  std::string high = rle;
  high[high.size() - 1] = 0;  // an end of line for the end of picture: a fifth row of four
  // The added bytes are a run of one pixel followed by a new end of picture. The length of 4 must
  // be given, because the text contains a zero byte and would otherwise end there.
  high += std::string("\x01\x01\x00\x01", 4);
  files.push_back({"rle8 running past its last row", high});
  std::string rle4 = ReadBytes(Fixture("rle4_8x2.bmp"));
  files.push_back({"rle4 without its end", rle4.substr(0, rle4.size() - 2)});
  // A small JPG whose header claims 16384 x 16384: refused before anything is decoded.
  std::string jpg = ReadBytes(Fixture("quad100x60.jpg"));
  // The search starts at 2 to step over the marker that opens the file, and the last argument
  // limits the pattern to two bytes. The assertion that follows is needed because the result is
  // used as an index.
  size_t sof = jpg.find("\xFF\xC0", 2, 2);
  ASSERT_NE(sof, std::string::npos);
  // After the marker come two bytes of length and one of precision, then height and width with the
  // high byte first. So 0x40, 0x00 stands for 16384 in both.
  jpg[sof + 5] = 0x40, jpg[sof + 6] = 0, jpg[sof + 7] = 0x40, jpg[sof + 8] = 0;
  files.push_back({"jpg claiming 16384 x 16384", jpg});
  // Found by fuzzing: Huffman tables of more than 256 symbols (the decoder wrote past its
  // table), as found and as made from a good file.
  for (const char* found :
       {"huffman_overflow.jpg", "huffman_overflow_stray_bytes.jpg", "huffman_overflow_in_header.jpg"}) {
    files.push_back({std::string("found by fuzzing: ") + found,
                     ReadBytes(std::string(VANTREL_SOURCE_DIR) + "/tests/d3dx/found/" + found)});
    // A missing sample would be read as an empty string, which the loader also refuses, and the
    // case would pass without testing anything. The size check rules that out.
    ASSERT_GT(files.back().second.size(), 100u);
  }
  std::string dht = ReadBytes(Fixture("quad100x60.jpg"));
  // The segment has two marker bytes, two of length and one naming the table, so the sixteen
  // counts, one for each code length, begin at offset 5. A symbol is a single byte, which is why
  // 256 is the most a table can use.
  size_t table = dht.find("\xFF\xC4", 2, 2);
  ASSERT_NE(table, std::string::npos);
  for (size_t i = 0; i < 16; ++i) dht[table + 5 + i] = char(0x11);  // 16 x 17 = 272 symbols
  files.push_back({"jpg with a Huffman table of 272 symbols", dht});
  // One byte changed in the scan or frame header: a table the file never defines (the
  // file has DC and AC tables 0 and 1, quantisation tables 0 and 1). The decoder read
  // tables it had never filled, and past them.
  const std::string good = ReadBytes(Fixture("quad100x60.jpg"));
  const size_t scanAt = good.find("\xFF\xDA", 2, 2), frameAt = good.find("\xFF\xC0", 2, 2);
  ASSERT_NE(scanAt, std::string::npos);
  ASSERT_NE(frameAt, std::string::npos);
  ASSERT_EQ(good[scanAt + 4], 3);  // three components, each an id and its two table numbers
  // In the scan header each component's table byte, at +6, +8 and +10, holds the DC table in its
  // high half and the AC table in its low half: 0x20 selects DC 2 and AC 0, and 0x13 selects DC 1
  // and AC 3. In the frame header a component takes three bytes from +10, with its quantisation
  // table last, hence +12 and +15.
  const struct {
    const char* what;
    size_t at;
    char value;
  } tables[] = {
      {"jpg scan selecting DC table 2", scanAt + 6, 0x20},
      {"jpg scan selecting DC table 3", scanAt + 8, 0x31},
      {"jpg scan selecting AC table 2", scanAt + 6, 0x02},
      {"jpg scan selecting AC table 3", scanAt + 10, 0x13},
      {"jpg component scaled by quantisation table 2", frameAt + 12, 0x02},
      {"jpg component scaled by quantisation table 3", frameAt + 15, 0x03},
  };
  for (const auto& t : tables) {
    // Every case starts again from the good file, so only one byte is wrong in each and a failure
    // points to that selection alone.
    std::string b = good;
    b[t.at] = t.value;
    files.push_back({t.what, b});
  }
  files.push_back({"empty", ""});
  files.push_back({"text", "this is not a picture at all, but it is long enough to look at\n"});

  int n = 0;
  for (const auto& [what, bytes] : files) {
    SCOPED_TRACE(what);
    // Each case gets its own numbered file, and the .bin ending gives no hint of the picture
    // format.
    std::string name = "broken" + std::to_string(n++) + ".bin";
    dir.Write(name, bytes);
    std::string path = (dir / name).string();
    D3DXIMAGE_INFO info{};
    // Both calls must agree on the same error, so code that asks for the info first and then
    // creates the texture sees one consistent answer. Load checks the code itself, and the null
    // test after it makes sure no texture was handed out along with the error.
    EXPECT_EQ(D3DXGetImageInfoFromFileA(path.c_str(), &info), D3DXERR_INVALIDDATA);
    IDirect3DTexture9* t = Load(path, 0, 0, 0, D3DFMT_UNKNOWN, D3DXERR_INVALIDDATA);
    EXPECT_EQ(t, nullptr);
  }
  D3DXIMAGE_INFO info{};
  // A file that does not exist gives the same result as one that cannot be decoded, so callers
  // cannot tell the two apart by the code.
  EXPECT_EQ(D3DXGetImageInfoFromFileA((dir / "missing.dds").string().c_str(), &info), D3DXERR_INVALIDDATA);
  EXPECT_EQ(D3DXGetImageInfoFromFileA(dir.str().c_str(), &info), D3DXERR_INVALIDDATA);  // a folder
}

}  // namespace
}  // namespace d3dtest
