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
constexpr uint32_t kPfAlphaPixels = 0x1, kPfFourCC = 0x4, kPfRgb = 0x40;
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

// ---- BMP and JPG (pixels through the decoder)

bool ReadBmpHeader(SourceImage& img, std::string& why) {
  const std::string& b = img.bytes;
  if (b.size() < 26) return Fail(why, "truncated BMP header");
  uint32_t offset = U32(b, 10), headerSize = U32(b, 14);
  int64_t width, height;
  uint32_t bits, compression = 0;
  if (headerSize == 12) {
    width = U16(b, 18);
    height = U16(b, 20);
    bits = U16(b, 24);
  } else {
    if (headerSize < 40 || b.size() < 14 + size_t(headerSize)) return Fail(why, "truncated BMP header");
    width = int32_t(U32(b, 18));
    height = int32_t(U32(b, 22));
    bits = U16(b, 28);
    compression = U32(b, 30);
  }
  height = height < 0 ? -height : height;
  if (!SideOk(width) || !SideOk(height)) return Fail(why, "BMP size out of range");
  uint32_t alphaMask = 0, greenMask = 0;
  if (compression == 3 || compression == 6) {
    size_t masksAt = headerSize >= 52 ? 14 + 40 : 14 + size_t(headerSize);
    if (b.size() < masksAt + 16) return Fail(why, "truncated BMP header");
    greenMask = U32(b, masksAt + 4);
    if (headerSize >= 56 || compression == 6) alphaMask = U32(b, masksAt + 12);
  }
  if (compression == 0 || compression == 3 || compression == 6) {
    uint64_t row = (uint64_t(width) * bits + 31) / 32 * 4;
    if (offset > b.size() || row * uint64_t(height) > b.size() - offset) return Fail(why, "BMP file truncated");
  }
  D3DFORMAT format = D3DFMT_X8R8G8B8;
  if (bits == 32 && alphaMask) format = D3DFMT_A8R8G8B8;
  if (bits == 24) format = D3DFMT_R8G8B8;
  if (bits == 16) format = greenMask == 0x7E0 ? D3DFMT_R5G6B5 : alphaMask ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5;
  img.info = {UINT(width), UINT(height), 1, 1, format, D3DRTYPE_TEXTURE, D3DXIFF_BMP};
  return true;
}

bool ReadJpgHeader(SourceImage& img, std::string& why) {
  const std::string& b = img.bytes;
  int w = 0, h = 0, comp = 0;
  if (b.size() > INT_MAX ||
      !stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(b.data()), int(b.size()), &w, &h, &comp))
    return Fail(why, "broken JPG header");
  if (!SideOk(w) || !SideOk(h)) return Fail(why, "JPG size out of range");
  // Coded data never holds the end marker, so a file cut short has none after its scan.
  size_t scan = b.find("\xFF\xDA", 2, 2);
  if (scan == std::string::npos || b.find("\xFF\xD9", scan, 2) == std::string::npos)
    return Fail(why, "JPG file truncated");
  img.info = {UINT(w), UINT(h), 1, 1, D3DFMT_X8R8G8B8, D3DRTYPE_TEXTURE, D3DXIFF_JPG};
  return true;
}

bool DecodePicture(SourceImage& img, std::string& why) {
  int w = 0, h = 0, comp = 0;
  stbi_uc* rgba = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(img.bytes.data()), int(img.bytes.size()), &w,
                                        &h, &comp, 4);
  if (!rgba) {
    const char* reason = stbi_failure_reason();
    why = std::string("cannot decode the picture: ") + (reason ? reason : "unknown reason");
    return false;
  }
  if (UINT(w) != img.info.Width || UINT(h) != img.info.Height) {
    stbi_image_free(rgba);
    return Fail(why, "picture size differs from its header");
  }
  bool alpha = img.info.Format == D3DFMT_A8R8G8B8;
  ArgbImage level{UINT(w), UINT(h), std::vector<uint32_t>(size_t(w) * h)};
  for (size_t i = 0; i < level.pixels.size(); ++i) {
    const stbi_uc* p = rgba + 4 * i;
    level.pixels[i] = uint32_t(alpha ? p[3] : 255) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
  stbi_image_free(rgba);
  img.decoded.push_back(std::move(level));
  return true;
}

}  // namespace

bool ReadImageFile(const char* path, bool headerOnly, SourceImage& out, std::string& why) {
  out = SourceImage{};
  if (!path || !*path) return Fail(why, "no file name");
  if (!plat::ReadWholeFile(path, out.bytes, &why)) return false;
  const std::string& b = out.bytes;
  if (b.size() >= 4 && b.compare(0, 4, "DDS ") == 0) return ReadDds(out, why);
  bool ok;
  if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M')
    ok = ReadBmpHeader(out, why);
  else if (b.size() >= 3 && b.compare(0, 3, "\xFF\xD8\xFF") == 0)
    ok = ReadJpgHeader(out, why);
  else
    return Fail(why, "not a DDS, BMP or JPG file");
  return ok && (headerOnly || DecodePicture(out, why));
}

bool LevelPixels(const SourceImage& image, UINT level, ArgbImage& out) {
  if (level < image.decoded.size()) {
    out = image.decoded[level];
    return true;
  }
  if (level >= image.stored.size()) return false;
  UINT w = std::max(1u, image.info.Width >> level), h = std::max(1u, image.info.Height >> level);
  const auto& span = image.stored[level];
  return DecodeImage(reinterpret_cast<const uint8_t*>(image.bytes.data()) + span.offset,
                     RowBytes(image.storedFormat, w), image.storedFormat, w, h, out);
}

}  // namespace plat::d3dx
