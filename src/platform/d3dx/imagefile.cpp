#include "platform/d3dx/imagefile.h"

#include <stb/stb_image.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/win/paths.h"

namespace plat::d3dx {
namespace {

uint32_t U16(const std::string& b, size_t at) { return uint8_t(b[at]) | uint32_t(uint8_t(b[at + 1])) << 8; }
uint32_t U32(const std::string& b, size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }

bool Fail(std::string& why, const char* text) {
  why = text;
  return false;
}

bool SideOk(int64_t side) { return side > 0 && side <= kMaxImageSide; }

// ---- DDS

constexpr size_t kDdsHeader = 128;  // magic + 124-byte header
constexpr uint32_t kDdsMipCount = 0x20000;
constexpr uint32_t kPfAlphaPixels = 0x1, kPfFourCC = 0x4, kPfRgb = 0x40, kPfLuminance = 0x20000;
constexpr uint32_t kCaps2CubeMap = 0x200, kCaps2Volume = 0x200000;

struct Masks {
  uint32_t bits, r, g, b, a;
};

D3DFORMAT FormatOfMasks(const Masks& m) {
  struct Known {
    D3DFORMAT f;
    Masks m;
  };
  static constexpr Known kKnown[] = {
      {D3DFMT_A8R8G8B8, {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
      {D3DFMT_X8R8G8B8, {32, 0xFF0000, 0xFF00, 0xFF, 0}},
      {D3DFMT_R8G8B8, {24, 0xFF0000, 0xFF00, 0xFF, 0}},
      {D3DFMT_R5G6B5, {16, 0xF800, 0x7E0, 0x1F, 0}},
      {D3DFMT_A1R5G5B5, {16, 0x7C00, 0x3E0, 0x1F, 0x8000}},
      {D3DFMT_X1R5G5B5, {16, 0x7C00, 0x3E0, 0x1F, 0}},
      {D3DFMT_A4R4G4B4, {16, 0xF00, 0xF0, 0xF, 0xF000}},
  };
  for (const auto& k : kKnown)
    if (k.m.bits == m.bits && k.m.r == m.r && k.m.g == m.g && k.m.b == m.b && k.m.a == m.a) return k.f;
  return D3DFMT_UNKNOWN;
}

// A field of a pixel word scaled to 8 bits; `fallback` when the mask is empty.
uint32_t Field(uint32_t v, uint32_t mask, uint32_t fallback) {
  if (!mask) return fallback;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  uint32_t max = mask >> shift, x = (v & mask) >> shift;
  return uint32_t((uint64_t(x) * 255 + max / 2) / max);
}

bool ReadDds(SourceImage& img, std::string& why) {
  const std::string& b = img.bytes;
  if (b.size() < kDdsHeader || U32(b, 4) != 124) return Fail(why, "truncated or broken DDS header");
  uint32_t flags = U32(b, 8), height = U32(b, 12), width = U32(b, 16), mips = U32(b, 28);
  uint32_t pfFlags = U32(b, 80), fourCC = U32(b, 84);
  Masks masks{U32(b, 88), U32(b, 92), U32(b, 96), U32(b, 100), U32(b, 104)};
  uint32_t caps2 = U32(b, 112);
  if (!SideOk(width) || !SideOk(height)) return Fail(why, "DDS size out of range");
  if (uint64_t(width) * height > kMaxImagePixels) return Fail(why, "DDS larger than a texture may be");
  if (caps2 & (kCaps2CubeMap | kCaps2Volume)) return Fail(why, "DDS cube and volume textures are not read");
  UINT levels = (flags & kDdsMipCount) && mips > 0 ? mips : 1;
  if (levels > FullMipCount(width, height)) return Fail(why, "DDS mip level count larger than the chain");

  D3DFORMAT format = D3DFMT_UNKNOWN;
  bool generic = false;
  if (pfFlags & kPfFourCC) {
    if (fourCC != D3DFMT_DXT1 && fourCC != D3DFMT_DXT3 && fourCC != D3DFMT_DXT5)
      return Fail(why, "DDS compression not read");
    format = fourCC;
  } else if (pfFlags & kPfRgb) {
    if (!(pfFlags & kPfAlphaPixels)) masks.a = 0;
    if (masks.bits != 16 && masks.bits != 24 && masks.bits != 32) return Fail(why, "DDS pixel size not read");
    if (!masks.r && !masks.g && !masks.b) return Fail(why, "DDS pixel layout not read");
    format = FormatOfMasks(masks);
    generic = format == D3DFMT_UNKNOWN;
  } else if ((pfFlags & kPfLuminance) && masks.bits == 8 && masks.r == 0xFF) {
    // Grey pictures (8-bit luminance): the layer has no luminance textures, so they are
    // expanded to X8R8G8B8 like the other layouts without a format of their own.
    masks = {8, 0xFF, 0xFF, 0xFF, 0};
    generic = true;
  } else {
    return Fail(why, "DDS pixel layout not read");
  }

  UINT bytesPerPixel = masks.bits / 8;
  size_t at = kDdsHeader;
  for (UINT l = 0; l < levels; ++l) {
    UINT w = std::max(1u, width >> l), h = std::max(1u, height >> l);
    size_t size = generic ? size_t(w) * h * bytesPerPixel : ImageBytes(format, w, h);
    if (size > b.size() - at) return Fail(why, "DDS file truncated");
    img.stored.push_back({at, size});
    at += size;
  }
  img.info = {width, height, 1, levels, D3DFMT_UNKNOWN, D3DRTYPE_TEXTURE, D3DXIFF_DDS};
  if (!generic) {
    img.storedFormat = format;
    img.info.Format = format;
    return true;
  }
  // An uncommon layout (another channel order): decoded here, reported as the 32-bit
  // format it becomes.
  img.info.Format = masks.a ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
  for (UINT l = 0; l < levels; ++l) {
    UINT w = std::max(1u, width >> l), h = std::max(1u, height >> l);
    ArgbImage level{w, h, std::vector<uint32_t>(size_t(w) * h)};
    const uint8_t* p = reinterpret_cast<const uint8_t*>(b.data()) + img.stored[l].offset;
    for (size_t i = 0; i < level.pixels.size(); ++i, p += bytesPerPixel) {
      uint32_t v = 0;
      for (UINT k = 0; k < bytesPerPixel; ++k) v |= uint32_t(p[k]) << (8 * k);
      level.pixels[i] =
          Field(v, masks.a, 255) << 24 | Field(v, masks.r, 0) << 16 | Field(v, masks.g, 0) << 8 | Field(v, masks.b, 0);
    }
    img.decoded.push_back(std::move(level));
  }
  img.stored.clear();
  return true;
}

// ---- BMP (our own reader: every layout the info call accepts is one the load decodes)

constexpr uint32_t kBmpRgb = 0, kBmpRle8 = 1, kBmpRle4 = 2, kBmpBitFields = 3, kBmpAlphaBitFields = 6;

// Where a BMP's pixels are and how to read them; filled by ReadBmpHeader, used by both
// the header check and the decoding.
struct BmpLayout {
  uint32_t width = 0, height = 0;
  bool topDown = false;
  uint32_t bits = 0, compression = 0;
  size_t pixelsAt = 0;
  Masks masks{};              // 16 and 32 bits
  std::vector<uint32_t> palette;  // ARGB, up to 8 bits
};

// Walks an RLE8 or RLE4 stream (rows bottom-up), calling put(x, row, index) for each pixel
// it sets; pixels it skips (delta, early end of line or of picture) keep palette index 0.
// Runs may reach into the row's padding (common tools write them so for widths that are
// not a multiple of four): what lies past the width is dropped. False when the stream
// runs past the last row, a delta past the picture, the data past the file, or the
// stream has no end marker.
template <class Put>
bool WalkRle(const BmpLayout& bmp, const std::string& b, Put put) {
  const bool four = bmp.bits == 4;
  size_t at = bmp.pixelsAt;
  uint32_t x = 0, row = 0;  // x stops at the width
  auto byte = [&](uint32_t& v) {
    if (at >= b.size()) return false;
    v = uint8_t(b[at++]);
    return true;
  };
  for (;;) {
    uint32_t count, value;
    if (!byte(count) || !byte(value)) return false;
    if (count > 0) {  // a run: `count` pixels of one index (two alternating for RLE4)
      if (row >= bmp.height) return false;
      const uint32_t shown = std::min(count, bmp.width - x);
      for (uint32_t i = 0; i < shown; ++i, ++x) put(x, row, four ? (i & 1 ? value & 0xF : value >> 4) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++row;
    } else if (value == 1) {  // end of picture
      return true;
    } else if (value == 2) {  // delta: right and up
      uint32_t dx, dy;
      if (!byte(dx) || !byte(dy) || dx > bmp.width - x || dy > bmp.height - row) return false;
      x += dx;
      row += dy;
    } else {  // absolute: `value` indices follow, padded to a 16-bit boundary
      size_t bytes = four ? (value + 1) / 2 : value;
      if (row >= bmp.height || bytes > b.size() - at) return false;
      const uint32_t shown = std::min(value, bmp.width - x);
      for (uint32_t i = 0; i < shown; ++i, ++x) {
        uint32_t v = uint8_t(b[at + (four ? i / 2 : i)]);
        put(x, row, four ? (i & 1 ? v & 0xF : v >> 4) : v);
      }
      at += bytes + (bytes & 1);
    }
  }
}

// The texture format a BMP becomes, from its bits and all four masks: the 16-bit layouts
// with alpha keep it; layouts with no format of their own are decoded to 32 bits.
D3DFORMAT BmpFormat(const BmpLayout& bmp) {
  if (bmp.bits <= 8) return D3DFMT_X8R8G8B8;
  if (bmp.bits == 24) return D3DFMT_R8G8B8;
  D3DFORMAT f = FormatOfMasks(bmp.masks);
  if (f != D3DFMT_UNKNOWN) return f;
  return bmp.masks.a ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
}

bool ReadBmpHeader(SourceImage& img, BmpLayout& bmp, std::string& why) {
  const std::string& b = img.bytes;
  if (b.size() < 26) return Fail(why, "truncated BMP header");
  uint32_t offset = U32(b, 10), headerSize = U32(b, 14);
  int64_t width, height;
  size_t paletteEntry = 4;
  if (headerSize == 12) {
    width = U16(b, 18);
    height = U16(b, 20);
    bmp.bits = U16(b, 24);
    paletteEntry = 3;
  } else {
    if (headerSize < 40 || b.size() < 14 + size_t(headerSize)) return Fail(why, "truncated BMP header");
    width = int32_t(U32(b, 18));
    height = int32_t(U32(b, 22));
    bmp.bits = U16(b, 28);
    bmp.compression = U32(b, 30);
  }
  bmp.topDown = height < 0;
  height = height < 0 ? -height : height;
  if (!SideOk(width) || !SideOk(height)) return Fail(why, "BMP size out of range");
  if (uint64_t(width) * uint64_t(height) > kMaxImagePixels) return Fail(why, "BMP larger than a texture may be");
  bmp.width = uint32_t(width);
  bmp.height = uint32_t(height);

  const uint32_t bits = bmp.bits, c = bmp.compression;
  bool layoutOk = (c == kBmpRgb && (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32)) ||
                  (c == kBmpRle8 && bits == 8) || (c == kBmpRle4 && bits == 4) ||
                  ((c == kBmpBitFields || c == kBmpAlphaBitFields) && (bits == 16 || bits == 32));
  if (!layoutOk) return Fail(why, "BMP compression or pixel size not read");
  if ((c == kBmpRle8 || c == kBmpRle4) && bmp.topDown) return Fail(why, "BMP compressed top-down");

  size_t afterHeader = 14 + size_t(headerSize);
  if (c == kBmpBitFields || c == kBmpAlphaBitFields) {
    // The masks end the 40-byte header or are the first fields of a longer one.
    size_t masks = c == kBmpAlphaBitFields ? 4 : 3;
    if (headerSize == 40) afterHeader += 4 * masks;
    if (b.size() < 54 + 4 * masks) return Fail(why, "truncated BMP header");
    bmp.masks = {bits, U32(b, 54), U32(b, 58), U32(b, 62), masks == 4 || headerSize >= 56 ? U32(b, 66) : 0};
    if (!bmp.masks.r && !bmp.masks.g && !bmp.masks.b) return Fail(why, "BMP pixel layout not read");
  } else if (bits == 16) {
    bmp.masks = {16, 0x7C00, 0x3E0, 0x1F, 0};
  } else if (bits == 32) {
    bmp.masks = {32, 0xFF0000, 0xFF00, 0xFF, 0};  // the fourth byte is unused without masks
  }
  if (bits <= 8) {
    uint32_t colours = headerSize >= 40 ? U32(b, 46) : 0;
    if (colours == 0 || colours > (1u << bits)) colours = 1u << bits;
    if (afterHeader > b.size() || colours * paletteEntry > b.size() - afterHeader)
      return Fail(why, "BMP palette truncated");
    bmp.palette.resize(1u << bits, 0xFF000000u);
    for (uint32_t i = 0; i < colours; ++i) {
      const size_t e = afterHeader + i * paletteEntry;
      bmp.palette[i] = 0xFF000000u | uint32_t(uint8_t(b[e + 2])) << 16 | uint32_t(uint8_t(b[e + 1])) << 8 | uint8_t(b[e]);
    }
  }
  if (offset > b.size()) return Fail(why, "BMP file truncated");
  bmp.pixelsAt = offset;
  if (c == kBmpRle8 || c == kBmpRle4) {
    // The stream is checked here as well, so that the info call and the load agree.
    if (!WalkRle(bmp, b, [](uint32_t, uint32_t, uint32_t) {})) return Fail(why, "BMP compressed data broken");
  } else {
    uint64_t row = (uint64_t(width) * bits + 31) / 32 * 4;
    if (row * uint64_t(height) > b.size() - offset) return Fail(why, "BMP file truncated");
  }
  img.info = {bmp.width, bmp.height, 1, 1, BmpFormat(bmp), D3DRTYPE_TEXTURE, D3DXIFF_BMP};
  return true;
}

void DecodeBmp(SourceImage& img, const BmpLayout& bmp) {
  const std::string& b = img.bytes;
  const uint32_t w = bmp.width, h = bmp.height;
  ArgbImage level{w, h, std::vector<uint32_t>(size_t(w) * h)};
  auto line = [&](uint32_t row) { return &level.pixels[size_t(bmp.topDown ? row : h - 1 - row) * w]; };
  if (bmp.compression == kBmpRle8 || bmp.compression == kBmpRle4) {
    std::fill(level.pixels.begin(), level.pixels.end(), bmp.palette[0]);
    WalkRle(bmp, b, [&](uint32_t x, uint32_t row, uint32_t index) { line(row)[x] = bmp.palette[index]; });
  } else {
    const size_t rowBytes = (size_t(w) * bmp.bits + 31) / 32 * 4;
    const bool alpha = bmp.masks.a != 0;
    for (uint32_t row = 0; row < h; ++row) {
      const auto* p = reinterpret_cast<const uint8_t*>(b.data()) + bmp.pixelsAt + row * rowBytes;
      uint32_t* out = line(row);
      for (uint32_t x = 0; x < w; ++x) {
        switch (bmp.bits) {
          case 1: out[x] = bmp.palette[(p[x / 8] >> (7 - x % 8)) & 1]; break;
          case 4: out[x] = bmp.palette[(p[x / 2] >> (x % 2 ? 0 : 4)) & 0xF]; break;
          case 8: out[x] = bmp.palette[p[x]]; break;
          case 24: out[x] = 0xFF000000u | uint32_t(p[3 * x + 2]) << 16 | uint32_t(p[3 * x + 1]) << 8 | p[3 * x]; break;
          default: {
            const uint8_t* q = p + x * (bmp.bits / 8);
            uint32_t v = bmp.bits == 16 ? uint32_t(q[0]) | uint32_t(q[1]) << 8
                                        : uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24;
            out[x] = Field(v, bmp.masks.a, 255) << 24 | Field(v, bmp.masks.r, 0) << 16 |
                     Field(v, bmp.masks.g, 0) << 8 | Field(v, bmp.masks.b, 0);
            if (!alpha) out[x] |= 0xFF000000u;
          }
        }
      }
    }
  }
  img.decoded.push_back(std::move(level));
}

// ---- JPG (pixels through the decoder)

// The decoder trusts the file's tables: a Huffman table whose sixteen counts add up to
// more than 256 symbols makes it write past the table, and a scan that selects a Huffman
// or quantisation table the file never defined makes it read tables it never filled.
// Such files are refused from the header. Tables may also come between the scans of a
// progressive file, so the whole file is walked; a segment cut short by the end of the
// file is read as the decoder reads it, with zeros past the end.
bool JpgTablesOk(const std::string& b, std::string& why) {
  auto byte = [&](size_t at) { return at < b.size() ? uint8_t(b[at]) : uint8_t(0); };
  bool quant[4] = {}, dc[4] = {}, ac[4] = {};
  struct Component {
    uint8_t id, quant;
  };
  std::vector<Component> frame;
  bool progressive = false;
  auto quantOk = [&] {
    for (const Component& c : frame)
      if (c.quant < 4 && !quant[c.quant]) return false;
    return true;
  };
  size_t at = 2;
  bool inScan = false;
  while (at + 1 < b.size()) {
    if (inScan) {
      // Coded data: a marker is 0xFF followed by neither 0 (a stuffed byte), a restart
      // marker nor another 0xFF (fill).
      uint8_t next = byte(at + 1);
      if (byte(at) != 0xFF || next == 0 || (next >= 0xD0 && next <= 0xD7) || next == 0xFF) {
        ++at;
        continue;
      }
      inScan = false;
    }
    if (byte(at) != 0xFF) {  // the decoder skips stray bytes between segments; so does this
      ++at;
      continue;
    }
    const uint8_t marker = byte(at + 1);
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    if (marker == 0xD9) break;
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    if (at + 4 > b.size()) break;
    const size_t length = size_t(byte(at + 2)) << 8 | byte(at + 3);
    const size_t end = at + 2 + length;
    if (marker == 0xC4) {
      // The counts are checked as far as the file holds them: a table cut short by the end
      // of the file is still read by the decoder.
      for (size_t p = at + 4; p < std::min(b.size(), end);) {
        size_t symbols = 0;
        for (size_t i = 1; i <= 16 && p + i < b.size(); ++i) symbols += byte(p + i);
        if (symbols > 256) return Fail(why, "JPG Huffman table broken");
        const uint8_t which = byte(p);
        if ((which & 15) < 4) ((which >> 4) == 0 ? dc : ac)[which & 15] = true;
        p += 17 + symbols;
      }
    } else if (marker == 0xDB) {
      for (size_t p = at + 4; p < std::min(b.size(), end);) {
        const uint8_t which = byte(p);
        if ((which & 15) < 4) quant[which & 15] = true;
        p += 1 + ((which >> 4) ? 128 : 64);
      }
    } else if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      progressive = marker == 0xC2;
      frame.clear();
      const size_t count = byte(at + 9);
      for (size_t i = 0; i < count; ++i) frame.push_back({byte(at + 10 + 3 * i), byte(at + 12 + 3 * i)});
    } else if (marker == 0xDA) {
      const size_t count = byte(at + 4);
      const uint8_t start = byte(at + 5 + 2 * count), high = byte(at + 7 + 2 * count) >> 4;
      for (size_t i = 0; i < count; ++i) {
        const uint8_t id = byte(at + 5 + 2 * i), tables = byte(at + 6 + 2 * i);
        const uint8_t dcTable = tables >> 4, acTable = tables & 15;
        // A progressive scan reads the DC table in the first pass over the DC
        // coefficients only, the AC table in the passes over the AC coefficients.
        const bool needDc = progressive ? start == 0 && high == 0 : true;
        const bool needAc = progressive ? start != 0 : true;
        if ((needDc && dcTable < 4 && !dc[dcTable]) || (needAc && acTable < 4 && !ac[acTable]))
          return Fail(why, "JPG scan selects a Huffman table the file does not define");
        // The tables a component's samples are scaled by: needed as its data is decoded,
        // or, in a progressive file, once all scans are in.
        for (const Component& c : frame)
          if (c.id == id && !progressive && c.quant < 4 && !quant[c.quant])
            return Fail(why, "JPG component uses a quantisation table the file does not define");
      }
      inScan = true;
    }
    if (length < 2 || end > b.size()) break;
    at = end;
  }
  if (progressive && !quantOk()) return Fail(why, "JPG component uses a quantisation table the file does not define");
  return true;
}

bool ReadJpgHeader(SourceImage& img, std::string& why) {
  const std::string& b = img.bytes;
  // Before the decoder reads anything: its header read builds the tables too.
  if (!JpgTablesOk(b, why)) return false;
  int w = 0, h = 0, comp = 0;
  if (b.size() > INT_MAX ||
      !stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(b.data()), int(b.size()), &w, &h, &comp))
    return Fail(why, "broken JPG header");
  if (!SideOk(w) || !SideOk(h)) return Fail(why, "JPG size out of range");
  // Refused before the decoder allocates anything for it.
  if (uint64_t(w) * uint64_t(h) > kMaxImagePixels) return Fail(why, "JPG larger than a texture may be");
  // Coded data never holds the end marker, so a file cut short has none after its scan.
  size_t scan = b.find("\xFF\xDA", 2, 2);
  if (scan == std::string::npos || b.find("\xFF\xD9", scan, 2) == std::string::npos)
    return Fail(why, "JPG file truncated");
  img.info = {UINT(w), UINT(h), 1, 1, D3DFMT_X8R8G8B8, D3DRTYPE_TEXTURE, D3DXIFF_JPG};
  return true;
}

bool DecodeJpg(SourceImage& img, std::string& why) {
  int w = 0, h = 0, comp = 0;
  stbi_uc* rgb = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(img.bytes.data()), int(img.bytes.size()), &w,
                                       &h, &comp, 3);
  if (!rgb) {
    const char* reason = stbi_failure_reason();
    why = std::string("cannot decode the picture: ") + (reason ? reason : "unknown reason");
    return false;
  }
  if (UINT(w) != img.info.Width || UINT(h) != img.info.Height) {
    stbi_image_free(rgb);
    return Fail(why, "picture size differs from its header");
  }
  ArgbImage level{UINT(w), UINT(h), std::vector<uint32_t>(size_t(w) * h)};
  for (size_t i = 0; i < level.pixels.size(); ++i) {
    const stbi_uc* p = rgb + 3 * i;
    level.pixels[i] = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
  stbi_image_free(rgb);
  img.decoded.push_back(std::move(level));
  return true;
}

}  // namespace

bool ReadImageBytes(std::string bytes, bool headerOnly, SourceImage& out, std::string& why) {
  out = SourceImage{};
  out.bytes = std::move(bytes);
  const std::string& b = out.bytes;
  if (b.size() >= 4 && b.compare(0, 4, "DDS ") == 0) return ReadDds(out, why);
  if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') {
    BmpLayout bmp;
    if (!ReadBmpHeader(out, bmp, why)) return false;
    if (!headerOnly) DecodeBmp(out, bmp);
    return true;
  }
  if (b.size() >= 3 && b.compare(0, 3, "\xFF\xD8\xFF") == 0)
    return ReadJpgHeader(out, why) && (headerOnly || DecodeJpg(out, why));
  return Fail(why, "not a DDS, BMP or JPG file");
}

bool ReadImageFile(const char* path, bool headerOnly, SourceImage& out, std::string& why) {
  out = SourceImage{};
  if (!path || !*path) return Fail(why, "no file name");
  std::string bytes;
  if (!plat::ReadWholeFile(path, bytes, &why)) return false;
  return ReadImageBytes(std::move(bytes), headerOnly, out, why);
}

bool LevelPixels(SourceImage& image, UINT level, ArgbImage& out) {
  if (level < image.decoded.size()) {
    if (image.decoded[level].pixels.empty()) return false;  // already taken
    out = std::move(image.decoded[level]);
    image.decoded[level].pixels.clear();
    return true;
  }
  if (level >= image.stored.size()) return false;
  UINT w = std::max(1u, image.info.Width >> level), h = std::max(1u, image.info.Height >> level);
  const auto& span = image.stored[level];
  return DecodeImage(reinterpret_cast<const uint8_t*>(image.bytes.data()) + span.offset,
                     RowBytes(image.storedFormat, w), image.storedFormat, w, h, out);
}

}  // namespace plat::d3dx
