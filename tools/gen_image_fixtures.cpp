// Writes image files: the test fixtures of the texture loader (BMP and JPG pictures, DDS
// files in DXT1, DXT3, DXT5 and uncompressed layouts with mip levels) or the demo's
// fallback texture.
//
// Usage: gen_image_fixtures fixtures <output folder>
//        gen_image_fixtures checker <output file>
//
// What each fixture holds is the contract the tests read back:
// - quad100x60.bmp / .jpg: 100 x 60 pixels in four quadrants, red (top left), green (top
//   right), blue (bottom left), white (bottom right).
// - alpha64x32.bmp: 32-bit, left half opaque orange, right half half-transparent grey.
// - odd7x5.bmp: 24-bit, 7 x 5, pixel (x, y) = (x * 30, y * 50, 200).
// - dxt1_64x32.dds, dxt3_32x32.dds, dxt5_32x32.dds: full mip chains. Level 0 is made of
//   solid 4 x 4 blocks: the left half red, the right half blue; with alpha (DXT3, DXT5) the
//   top half opaque and the bottom half at alpha 0x44. Every further level l is one solid
//   colour kLevelColours[l] (alpha 0x88 for the alpha formats).
// - argb16x8.dds: A8R8G8B8, 3 levels; level l pixel (x, y) = (0x40 + l, x * 16, y * 32, 0x10 * l + 0x20)
//   as (alpha, red, green, blue).
// - rgb565_8x8.dds: R5G6B5, one level, rows alternating pure red and pure green.
// - rgb24_5x3.dds: 24-bit, one level, pixel (x, y) = (x * 50, y * 100, 77).
// - bgra8x8.dds: 32-bit with red in the low byte (a layout with no texture format of its
//   own), one level, every pixel (r 0x11, g 0x22, b 0x33, a 0xFF).
// - grey8x4.dds: 8-bit luminance, one level, pixel (x, y) = grey x * 32 + y * 8.
// - rle8_8x4.bmp: 8-bit palette, RLE8 (runs, an absolute run, a delta, early ends of line
//   and of picture), top-down rows by palette letter (K black, R red, G green, B blue,
//   W white): "WWWWKKKK", "RRKKKBBB", "GGGBWBWW", "RRRRRRRR".
// - rle8_33x2.bmp: 8-bit palette, RLE8, 33 pixels wide, with runs into the row's padding
//   as common tools write them (up to x = 36). Top row: "BWB" (an absolute run) and 30 W;
//   bottom row: 20 R and 13 G.
// - rle4_8x2.bmp: 4-bit palette, RLE4, the same palette: "BWBWBWWW", "RGRGRGRG".
// - argb1555_8x2.bmp: 16 bits with masks A1R5G5B5 (a 108-byte header): left half opaque
//   red, right half transparent green.
// - argb4444_8x2.bmp: 16 bits with masks A4R4G4B4: pixel (x, y) = alpha (x * 2 + y) * 17,
//   red 0xFF, green 0x88, blue 0x33.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kLevelColours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF,
                                      0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF, 0xFF000000};

void Put16(std::string& s, uint32_t v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

bool WriteFile(const fs::path& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.string().c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// RGBA bytes of an image given as ARGB words.
std::vector<uint8_t> Rgba(const std::vector<uint32_t>& argb) {
  std::vector<uint8_t> out;
  for (uint32_t c : argb) {
    out.push_back(uint8_t(c >> 16));
    out.push_back(uint8_t(c >> 8));
    out.push_back(uint8_t(c));
    out.push_back(uint8_t(c >> 24));
  }
  return out;
}

std::vector<uint8_t> Rgb(const std::vector<uint32_t>& argb) {
  std::vector<uint8_t> out;
  for (uint32_t c : argb) {
    out.push_back(uint8_t(c >> 16));
    out.push_back(uint8_t(c >> 8));
    out.push_back(uint8_t(c));
  }
  return out;
}

std::vector<uint32_t> Quadrants(int w, int h) {
  std::vector<uint32_t> p(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool right = x >= w / 2, bottom = y >= h / 2;
      p[size_t(y) * w + x] = bottom ? (right ? 0xFFFFFFFF : 0xFF0000FF) : (right ? 0xFF00FF00 : 0xFFFF0000);
    }
  return p;
}

// ---- DDS

constexpr uint32_t kFourCC = 0x4, kRgb = 0x40, kAlphaPixels = 0x1;

struct PixelFormat {
  uint32_t flags, fourCC, bits, r, g, b, a;
};

std::string DdsHeader(uint32_t w, uint32_t h, uint32_t levels, const PixelFormat& pf) {
  std::string s = "DDS ";
  Put32(s, 124);
  Put32(s, 0x1 | 0x2 | 0x4 | 0x1000 | (levels > 1 ? 0x20000 : 0));  // caps, height, width, pixel format, mips
  Put32(s, h);
  Put32(s, w);
  Put32(s, 0);
  Put32(s, 0);
  Put32(s, levels > 1 ? levels : 0);
  for (int i = 0; i < 11; ++i) Put32(s, 0);
  Put32(s, 32);
  Put32(s, pf.flags);
  Put32(s, pf.fourCC);
  Put32(s, pf.bits);
  Put32(s, pf.r);
  Put32(s, pf.g);
  Put32(s, pf.b);
  Put32(s, pf.a);
  Put32(s, 0x1000 | (levels > 1 ? 0x400008 : 0));
  for (int i = 0; i < 4; ++i) Put32(s, 0);
  return s;
}

uint32_t FourCC(const char* t) {
  return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16 |
         uint32_t(uint8_t(t[3])) << 24;
}

uint32_t To565(uint32_t c) { return ((c >> 19) & 31) << 11 | ((c >> 10) & 63) << 5 | ((c >> 3) & 31); }

// One block of a single colour (and alpha) in `kind` (1, 3 or 5).
void SolidBlock(std::string& s, int kind, uint32_t argb) {
  uint32_t alpha = argb >> 24;
  if (kind == 3) {
    uint32_t a4 = alpha >> 4;
    for (int i = 0; i < 8; ++i) s += char(a4 | a4 << 4);
  } else if (kind == 5) {
    s += char(alpha);
    s += char(alpha);
    for (int i = 0; i < 6; ++i) s += '\0';
  }
  uint32_t c = To565(argb);
  Put16(s, c);
  Put16(s, c);
  Put32(s, 0);
}

std::string DxtFile(int kind, uint32_t w, uint32_t h) {
  uint32_t levels = 1;
  for (uint32_t m = w > h ? w : h; m > 1; m >>= 1) ++levels;
  std::string s = DdsHeader(w, h, levels,
                            {kFourCC,
                             FourCC(kind == 1   ? "DXT1"
                                    : kind == 3 ? "DXT3"
                                                : "DXT5"),
                             0, 0, 0, 0, 0});
  for (uint32_t l = 0; l < levels; ++l) {
    uint32_t lw = w >> l ? w >> l : 1, lh = h >> l ? h >> l : 1;
    for (uint32_t by = 0; by < (lh + 3) / 4; ++by)
      for (uint32_t bx = 0; bx < (lw + 3) / 4; ++bx) {
        uint32_t c;
        if (l == 0) {
          c = bx * 4 < lw / 2 ? 0xFF0000u : 0x0000FFu;
          c |= (kind != 1 && by * 4 >= lh / 2) ? 0x44000000u : 0xFF000000u;
        } else {
          c = kLevelColours[l % 8];
          if (kind != 1) c = (c & 0xFFFFFF) | 0x88000000u;
        }
        SolidBlock(s, kind, c);
      }
  }
  return s;
}

std::string ArgbFile() {
  std::string s = DdsHeader(16, 8, 3, {kRgb | kAlphaPixels, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000});
  for (uint32_t l = 0; l < 3; ++l)
    for (uint32_t y = 0; y < (8u >> l); ++y)
      for (uint32_t x = 0; x < (16u >> l); ++x)
        Put32(s, (0x40 + l) << 24 | (x * 16) << 16 | (y * 32) << 8 | (0x10 * l + 0x20));
  return s;
}

std::string Rgb565File() {
  std::string s = DdsHeader(8, 8, 1, {kRgb, 0, 16, 0xF800, 0x7E0, 0x1F, 0});
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) Put16(s, y % 2 ? 0x07E0 : 0xF800);
  return s;
}

std::string Rgb24File() {
  std::string s = DdsHeader(5, 3, 1, {kRgb, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0});
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 5; ++x) {
      s += char(77);
      s += char(y * 100);
      s += char(x * 50);
    }
  return s;
}

std::string BgraFile() {
  std::string s = DdsHeader(8, 8, 1, {kRgb | kAlphaPixels, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000});
  for (int i = 0; i < 64; ++i) Put32(s, 0xFF332211u);
  return s;
}

std::string GreyFile() {
  std::string s = DdsHeader(8, 4, 1, {0x20000, 0, 8, 0xFF, 0, 0, 0});
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 8; ++x) s += char(x * 32 + y * 8);
  return s;
}

// ---- BMP (the layouts the picture writer does not make)

// A BMP with a 40-byte header (or 108 bytes when `masks` are given), `palette` (ARGB) and
// the pixel data as it goes into the file.
std::string BmpFile(int w, int h, int bits, uint32_t compression, const std::vector<uint32_t>& palette,
                    const std::vector<uint32_t>& masks, const std::string& data) {
  const uint32_t header = masks.empty() ? 40 : 108;
  const uint32_t offset = 14 + header + 4 * uint32_t(palette.size());
  std::string s = "BM";
  Put32(s, offset + uint32_t(data.size()));
  Put32(s, 0);
  Put32(s, offset);
  Put32(s, header);
  Put32(s, uint32_t(w));
  Put32(s, uint32_t(h));
  Put16(s, 1);
  Put16(s, uint32_t(bits));
  Put32(s, compression);
  Put32(s, uint32_t(data.size()));
  Put32(s, 2835);
  Put32(s, 2835);
  Put32(s, uint32_t(palette.size()));
  Put32(s, 0);
  if (!masks.empty()) {
    for (uint32_t m : masks) Put32(s, m);
    Put32(s, 0x73524742);  // "sRGB"
    s.append(36 + 12, '\0');
  }
  for (uint32_t c : palette) Put32(s, c & 0xFFFFFF);
  return s + data;
}

const std::vector<uint32_t> kPalette = {0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};

std::string Bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s += char(b);
  return s;
}

std::string Rle8File() {
  // Rows bottom-up; 0 0 ends a line, 0 1 the picture, 0 2 dx dy moves, 0 n starts n
  // literal indices (padded to an even count of bytes).
  std::string data = Bytes({8, 1, 0, 0,                                   // RRRRRRRR
                            3, 2, 0, 3, 3, 4, 3, 0, 2, 4, 0, 0,           // GGG BWB WW
                            2, 1, 0, 2, 3, 0, 3, 3, 0, 0,                 // RR, skip 3, BBB
                            4, 4, 0, 1});                                 // WWWW, end
  return BmpFile(8, 4, 8, 1, kPalette, {}, data);
}

std::string Rle8WideFile() {
  std::string data = Bytes({20, 1, 16, 2, 0, 0,         // 20 R, 16 G (the last three in the padding)
                            0, 3, 3, 4, 3, 0, 33, 4,    // BWB, 33 W (to x = 36)
                            0, 0, 0, 1});
  return BmpFile(33, 2, 8, 1, kPalette, {}, data);
}

std::string Rle4File() {
  std::string data = Bytes({8, 0x12, 0, 0,                      // RGRGRGRG
                            0, 5, 0x34, 0x34, 0x30, 0, 3, 0x44,  // BWBWB WWW
                            0, 1});
  return BmpFile(8, 2, 4, 2, kPalette, {}, data);
}

std::string Argb16File(bool fourBits) {
  std::string data;
  for (int row = 0; row < 2; ++row) {
    int y = 1 - row;  // bottom-up
    for (int x = 0; x < 8; ++x) {
      uint32_t v = fourBits ? uint32_t(x * 2 + y) << 12 | 0xF83 : (x < 4 ? 0xFC00u : 0x03E0u);
      Put16(data, v);
    }
  }
  return fourBits ? BmpFile(8, 2, 16, 3, {}, {0xF00, 0xF0, 0xF, 0xF000}, data)
                  : BmpFile(8, 2, 16, 3, {}, {0x7C00, 0x3E0, 0x1F, 0x8000}, data);
}

bool Fixtures(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  bool ok = true;
  auto quad = Quadrants(100, 60);
  ok &= stbi_write_bmp((dir / "quad100x60.bmp").string().c_str(), 100, 60, 3, Rgb(quad).data()) != 0;
  ok &= stbi_write_jpg((dir / "quad100x60.jpg").string().c_str(), 100, 60, 3, Rgb(quad).data(), 95) != 0;
  std::vector<uint32_t> alpha(64 * 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) alpha[size_t(y) * 64 + x] = x < 32 ? 0xFFFF8000u : 0x80808080u;
  ok &= stbi_write_bmp((dir / "alpha64x32.bmp").string().c_str(), 64, 32, 4, Rgba(alpha).data()) != 0;
  std::vector<uint32_t> odd(7 * 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x)
      odd[size_t(y) * 7 + x] = 0xFF000000u | uint32_t(x * 30) << 16 | uint32_t(y * 50) << 8 | 200;
  ok &= stbi_write_bmp((dir / "odd7x5.bmp").string().c_str(), 7, 5, 3, Rgb(odd).data()) != 0;
  ok &= WriteFile(dir / "dxt1_64x32.dds", DxtFile(1, 64, 32));
  ok &= WriteFile(dir / "dxt3_32x32.dds", DxtFile(3, 32, 32));
  ok &= WriteFile(dir / "dxt5_32x32.dds", DxtFile(5, 32, 32));
  ok &= WriteFile(dir / "argb16x8.dds", ArgbFile());
  ok &= WriteFile(dir / "rgb565_8x8.dds", Rgb565File());
  ok &= WriteFile(dir / "rgb24_5x3.dds", Rgb24File());
  ok &= WriteFile(dir / "bgra8x8.dds", BgraFile());
  ok &= WriteFile(dir / "grey8x4.dds", GreyFile());
  ok &= WriteFile(dir / "rle8_8x4.bmp", Rle8File());
  ok &= WriteFile(dir / "rle8_33x2.bmp", Rle8WideFile());
  ok &= WriteFile(dir / "rle4_8x2.bmp", Rle4File());
  ok &= WriteFile(dir / "argb1555_8x2.bmp", Argb16File(false));
  ok &= WriteFile(dir / "argb4444_8x2.bmp", Argb16File(true));
  return ok;
}

// The texture shown where a texture file is missing: 64 x 64 in squares of 8, magenta and
// dark grey, loud enough to be noticed.
bool Checker(const fs::path& file) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  std::vector<uint32_t> p(64 * 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) p[size_t(y) * 64 + x] = ((x / 8 + y / 8) % 2) ? 0xFF202020u : 0xFFFF00FFu;
  return stbi_write_bmp(file.string().c_str(), 64, 64, 3, Rgb(p).data()) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s fixtures <folder> | checker <file>\n", argv[0]);
    return 2;
  }
  std::string what = argv[1];
  bool ok = what == "fixtures" ? Fixtures(argv[2]) : what == "checker" ? Checker(argv[2]) : false;
  if (!ok) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
    return 1;
  }
  return 0;
}
