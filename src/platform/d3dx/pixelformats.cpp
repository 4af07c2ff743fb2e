/*
 * Converts texture data to and from a working image of packed ARGB words, and rescales that image.
 * Encoding and decoding first ask for a pixel size, then for a block size, and report failure when
 * both are zero. Uncompressed formats go pixel by pixel through an integer loaded or stored low
 * byte first, while DXT formats go through a buffer of 16 texels for each 4 x 4 block. Resampling
 * works out weighted inputs for each axis, then filters across and down in two passes.
 */
#include "platform/d3dx/pixelformats.h"

#include <stb/stb_dxt.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plat::d3dx {
namespace {

uint32_t A(uint32_t c) { return c >> 24; }
uint32_t R(uint32_t c) { return (c >> 16) & 0xFF; }
uint32_t G(uint32_t c) { return (c >> 8) & 0xFF; }
uint32_t B(uint32_t c) { return c & 0xFF; }
uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

// n-bit field to 8 bits and back, both rounded so that a value survives the round trip.
uint32_t Narrow(uint32_t v8, uint32_t bits) { return (v8 * ((1u << bits) - 1) + 127) / 255; }
// Adding half the divisor before dividing rounds to nearest. With 5 bits, 128 narrows to 4095 /
// 255 = 16, 16 widens to 4095 / 31 = 132, and 132 narrows to 16 again.
uint32_t Widen(uint32_t v, uint32_t bits) { return (v * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1); }

// Zero means "not an uncompressed format handled here". The encoder, the decoder and the format
// queries all branch on that, so a format added here also needs a case in EncodePixel and
// DecodePixel.
UINT BytesPerPixel(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
      return 4;
    case D3DFMT_R8G8B8:
      return 3;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
      return 2;
    default:
      return 0;
  }
}

// The counterpart for 4 x 4 blocks, again with zero for everything else. No format may have a size
// in both functions, because callers test the pixel size first.
UINT BlockBytes(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_DXT1:
      return 8;
    case D3DFMT_DXT3:
    case D3DFMT_DXT5:
      return 16;
    default:
      return 0;
  }
}

uint32_t EncodePixel(D3DFORMAT f, uint32_t c) {
  switch (f) {
    case D3DFMT_A8R8G8B8:
      return c;
    case D3DFMT_X8R8G8B8:
      // The unused byte is written as opaque, so data later read as if it had alpha still shows
      // the picture.
      return c | 0xFF000000u;
    case D3DFMT_R8G8B8:
      return c & 0xFFFFFFu;
    case D3DFMT_R5G6B5:
      return Narrow(R(c), 5) << 11 | Narrow(G(c), 6) << 5 | Narrow(B(c), 5);
    case D3DFMT_X1R5G5B5:
      return 0x8000u | Narrow(R(c), 5) << 10 | Narrow(G(c), 5) << 5 | Narrow(B(c), 5);
    case D3DFMT_A1R5G5B5:
      // One bit of alpha is a threshold at the middle: 127 becomes 0 and 128 becomes 1.
      return (A(c) >= 128 ? 0x8000u : 0) | Narrow(R(c), 5) << 10 | Narrow(G(c), 5) << 5 | Narrow(B(c), 5);
    case D3DFMT_A4R4G4B4:
      return Narrow(A(c), 4) << 12 | Narrow(R(c), 4) << 8 | Narrow(G(c), 4) << 4 | Narrow(B(c), 4);
    default:
      return 0;
  }
}

uint32_t DecodePixel(D3DFORMAT f, uint32_t v) {
  switch (f) {
    case D3DFMT_A8R8G8B8:
      return v;
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R8G8B8:
      return v | 0xFF000000u;
    case D3DFMT_R5G6B5:
      // The top field needs no mask because Load fills only the low two bytes for a 16-bit format.
      return Argb(255, Widen(v >> 11, 5), Widen((v >> 5) & 63, 6), Widen(v & 31, 5));
    case D3DFMT_X1R5G5B5:
      return Argb(255, Widen((v >> 10) & 31, 5), Widen((v >> 5) & 31, 5), Widen(v & 31, 5));
    case D3DFMT_A1R5G5B5:
      return Argb(v & 0x8000 ? 255 : 0, Widen((v >> 10) & 31, 5), Widen((v >> 5) & 31, 5), Widen(v & 31, 5));
    case D3DFMT_A4R4G4B4:
      return Argb(Widen(v >> 12, 4), Widen((v >> 8) & 15, 4), Widen((v >> 4) & 15, 4), Widen(v & 15, 4));
    default:
      return 0;
  }
}

// Assembles the value byte by byte, lowest first, so neither the alignment of the pointer nor the
// byte order of the host matters. Three-byte pixels work the same way and leave the top byte zero.
uint32_t Load(const uint8_t* p, UINT bytes) {
  uint32_t v = 0;
  for (UINT i = 0; i < bytes; ++i) v |= uint32_t(p[i]) << (8 * i);
  return v;
}
void Store(uint8_t* p, UINT bytes, uint32_t v) {
  for (UINT i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

// ---- DXT blocks

uint32_t Colour565(uint32_t v) { return Argb(255, Widen(v >> 11, 5), Widen((v >> 5) & 63, 6), Widen(v & 31, 5)); }

// Weighted mean of two colours for each channel, truncated and always opaque. Channels of 255 and
// 0 with weights 2 and 1 give 170, and with weights 1 and 2 give 85.
uint32_t Mix(uint32_t a, uint32_t b, uint32_t wa, uint32_t wb) {
  uint32_t d = wa + wb;
  return Argb(255, (R(a) * wa + R(b) * wb) / d, (G(a) * wa + G(b) * wb) / d, (B(a) * wa + B(b) * wb) / d);
}

// The colour half of a block. A DXT1 block whose first colour is not above the second
// has three colours and a transparent black; the other formats always use four colours.
void DecodeColours(const uint8_t* block, bool dxt1, uint32_t out[16]) {
  uint32_t c0 = Load(block, 2), c1 = Load(block + 2, 2), bits = Load(block + 4, 4);
  uint32_t palette[4] = {Colour565(c0), Colour565(c1), 0, 0};
  if (c0 > c1 || !dxt1) {
    palette[2] = Mix(palette[0], palette[1], 2, 1);
    palette[3] = Mix(palette[0], palette[1], 1, 2);
  } else {
    palette[2] = Mix(palette[0], palette[1], 1, 1);
    palette[3] = 0;
  }
  // Each texel has a two-bit palette index, starting with the lowest bits for the top left texel
  // and running along the rows.
  for (int i = 0; i < 16; ++i) out[i] = palette[(bits >> (2 * i)) & 3];
}

// Two texels share a byte, the even one in the low half. Multiplying by 17 repeats the four bits,
// so 15 becomes 255 and 8 becomes 136 (0x88).
void DecodeExplicitAlpha(const uint8_t* block, uint32_t texels[16]) {
  for (int i = 0; i < 16; ++i) {
    uint32_t a = (block[i / 2] >> (4 * (i & 1))) & 15;
    texels[i] = (texels[i] & 0xFFFFFFu) | (a * 17) << 24;
  }
}

// The order of the two end values selects the table: six steps between them, or four steps plus
// fixed 0 and 255. With ends 255 and 0, level 2 is 6 * 255 / 7 = 218 and level 7 is 36.
void DecodeInterpolatedAlpha(const uint8_t* block, uint32_t texels[16]) {
  uint32_t a0 = block[0], a1 = block[1], levels[8] = {a0, a1};
  if (a0 > a1) {
    for (uint32_t i = 1; i < 7; ++i) levels[i + 1] = ((7 - i) * a0 + i * a1) / 7;
  } else {
    for (uint32_t i = 1; i < 5; ++i) levels[i + 1] = ((5 - i) * a0 + i * a1) / 5;
    levels[6] = 0;
    levels[7] = 255;
  }
  // The sixteen three-bit indices fill 48 bits and cross byte boundaries, so the six bytes are
  // joined into one integer before any index is taken out.
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= uint64_t(block[2 + i]) << (8 * i);
  for (int i = 0; i < 16; ++i) texels[i] = (texels[i] & 0xFFFFFFu) | levels[(bits >> (3 * i)) & 7] << 24;
}

// Colours must be decoded first: that step writes whole texels, alpha included, and the alpha step
// then replaces only the top byte. In the 16-byte formats the alpha half comes first, hence the
// offset of 8.
void DecodeBlock(D3DFORMAT f, const uint8_t* block, uint32_t texels[16]) {
  if (f == D3DFMT_DXT1) {
    DecodeColours(block, true, texels);
  } else {
    DecodeColours(block + 8, false, texels);
    if (f == D3DFMT_DXT3)
      DecodeExplicitAlpha(block, texels);
    else
      DecodeInterpolatedAlpha(block, texels);
  }
}

void EncodeBlock(D3DFORMAT f, const uint32_t texels[16], uint8_t* block) {
  // stb takes its texels as bytes in the order R, G, B, A, unlike the ARGB words used elsewhere
  // here.
  uint8_t rgba[64];
  for (int i = 0; i < 16; ++i) {
    rgba[4 * i] = uint8_t(R(texels[i]));
    rgba[4 * i + 1] = uint8_t(G(texels[i]));
    rgba[4 * i + 2] = uint8_t(B(texels[i]));
    rgba[4 * i + 3] = uint8_t(A(texels[i]));
  }
  if (f == D3DFMT_DXT5) {
    stb_compress_dxt_block(block, rgba, 1, STB_DXT_HIGHQUAL);
    return;
  }
  if (f == D3DFMT_DXT3) {
    // Alpha is packed by hand with the even texel in the low half, matching DecodeExplicitAlpha.
    // The block pointer then moves on, so the shared call below writes the colour half.
    for (int i = 0; i < 8; ++i) block[i] = uint8_t(Narrow(A(texels[2 * i]), 4) | Narrow(A(texels[2 * i + 1]), 4) << 4);
    block += 8;
  }
  // DXT1 blocks are made with four colours only: texels come out opaque, which is what
  // the opaque pictures that are turned into DXT1 need.
  stb_compress_dxt_block(block, rgba, 0, STB_DXT_HIGHQUAL);
}

}  // namespace

bool IsKnownFormat(D3DFORMAT format) { return BytesPerPixel(format) || BlockBytes(format); }
bool IsBlockFormat(D3DFORMAT format) { return BlockBytes(format) != 0; }

size_t RowBytes(D3DFORMAT format, UINT width) {
  // Partial blocks count as whole ones: a DXT1 row 5 wide has (5 + 3) / 4 = 2 blocks, or 16 bytes.
  // Small mip levels still take one block.
  if (UINT b = BlockBytes(format)) return size_t(std::max(1u, (width + 3) / 4)) * b;
  return size_t(width) * BytesPerPixel(format);
}

size_t ImageBytes(D3DFORMAT format, UINT width, UINT height) {
  UINT rows = IsBlockFormat(format) ? std::max(1u, (height + 3) / 4) : height;
  return RowBytes(format, width) * rows;
}

// The image must hold width * height pixels, and the destination must have room for every row at
// the given pitch. For block formats the pitch is the distance between rows of blocks, so it
// advances once for every four pixel rows.
bool EncodeImage(const ArgbImage& image, D3DFORMAT format, uint8_t* dest, size_t pitch) {
  const UINT w = image.width, h = image.height;
  if (UINT bpp = BytesPerPixel(format)) {
    for (UINT y = 0; y < h; ++y) {
      uint8_t* row = dest + y * pitch;
      const uint32_t* src = &image.pixels[size_t(y) * w];
      for (UINT x = 0; x < w; ++x) Store(row + x * bpp, bpp, EncodePixel(format, src[x]));
    }
    return true;
  }
  UINT blockBytes = BlockBytes(format);
  if (!blockBytes) return false;
  uint32_t texels[16];
  for (UINT by = 0; by < h; by += 4) {
    uint8_t* row = dest + (by / 4) * pitch;
    for (UINT bx = 0; bx < w; bx += 4) {
      // Blocks over the edge repeat the last column and row.
      for (UINT i = 0; i < 16; ++i) {
        // In an image 5 wide, the second block takes column 4 four times. The subtractions cannot
        // wrap, since the loops run only when both sizes are above zero.
        UINT x = std::min(bx + i % 4, w - 1), y = std::min(by + i / 4, h - 1);
        texels[i] = image.pixels[size_t(y) * w + x];
      }
      EncodeBlock(format, texels, row + (bx / 4) * blockBytes);
    }
  }
  return true;
}

bool DecodeImage(const uint8_t* source, size_t pitch, D3DFORMAT format, UINT width, UINT height, ArgbImage& out) {
  out.width = width;
  out.height = height;
  // The output is sized and cleared before the format is known to be valid, so after a false
  // return it holds a fully transparent image of the requested size.
  out.pixels.assign(size_t(width) * height, 0);
  if (UINT bpp = BytesPerPixel(format)) {
    for (UINT y = 0; y < height; ++y) {
      const uint8_t* row = source + y * pitch;
      uint32_t* dst = &out.pixels[size_t(y) * width];
      for (UINT x = 0; x < width; ++x) dst[x] = DecodePixel(format, Load(row + x * bpp, bpp));
    }
    return true;
  }
  UINT blockBytes = BlockBytes(format);
  if (!blockBytes) return false;
  uint32_t texels[16];
  for (UINT by = 0; by < height; by += 4) {
    const uint8_t* row = source + (by / 4) * pitch;
    for (UINT bx = 0; bx < width; bx += 4) {
      DecodeBlock(format, row + (bx / 4) * blockBytes, texels);
      for (UINT i = 0; i < 16; ++i) {
        UINT x = bx + i % 4, y = by + i / 4;
        // Texels of an edge block that lie outside the image are dropped, the reverse of the
        // padding done when encoding.
        if (x < width && y < height) out.pixels[size_t(y) * width + x] = texels[i];
      }
    }
  }
  return true;
}

namespace {

// One input pixel and the share it has in an output pixel.
struct Tap {
  UINT index;
  float weight;
};

// For each of `to` outputs, the inputs of `from` it takes and their weights (summing to 1).
std::vector<std::vector<Tap>> Taps(UINT from, UINT to) {
  std::vector<std::vector<Tap>> taps(to);
  const double scale = double(from) / to;
  for (UINT i = 0; i < to; ++i) {
    auto& t = taps[i];
    if (from == to) {
      t.push_back({i, 1.0f});
    } else if (scale > 1.0) {
      // Shrinking: an output covers the span x0..x1 of the input, and each pixel counts by its
      // overlap. From 5 to 2 the first output spans 0..2.5 and takes weights 0.4, 0.4 and 0.2.
      double x0 = i * scale, x1 = (i + 1) * scale;
      for (UINT j = UINT(x0); j < from && j < x1; ++j) {
        double overlap = std::min<double>(x1, j + 1) - std::max<double>(x0, j);
        if (overlap > 0) t.push_back({j, float(overlap / scale)});
      }
    } else {
      // Enlarging: pixel centres are aligned, then the two nearest inputs are blended. From 2 to
      // 4, output 1 sits at 0.25 and takes 0.75 of input 0 and 0.25 of input 1; output 0 sits at
      // -0.25, and clamping makes both taps input 0.
      double x = (i + 0.5) * scale - 0.5;
      double j0 = std::floor(x), f = x - j0;
      auto clampIndex = [&](double j) { return UINT(std::clamp(j, 0.0, double(from - 1))); };
      t.push_back({clampIndex(j0), float(1 - f)});
      t.push_back({clampIndex(j0 + 1), float(f)});
    }
  }
  return taps;
}

uint32_t Weighted(const float acc[4]) {
  // Rounds to nearest and clamps before the cast, so a sum slightly off through float error cannot
  // spill into the next channel.
  auto c = [](float v) { return uint32_t(std::clamp(v + 0.5f, 0.0f, 255.0f)); };
  return Argb(c(acc[0]), c(acc[1]), c(acc[2]), c(acc[3]));
}

}  // namespace

// Filters across into an image of the new width and old height, then down into the result. Values
// are rounded to 8 bits between the passes, and alpha is averaged separately from the colours.
ArgbImage Resample(const ArgbImage& image, UINT width, UINT height) {
  if (image.width == width && image.height == height) return image;
  auto across = Taps(image.width, width), down = Taps(image.height, height);
  ArgbImage wide{width, image.height, std::vector<uint32_t>(size_t(width) * image.height)};
  for (UINT y = 0; y < image.height; ++y) {
    const uint32_t* row = &image.pixels[size_t(y) * image.width];
    for (UINT x = 0; x < width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (const Tap& t : across[x]) {
        uint32_t c = row[t.index];
        acc[0] += A(c) * t.weight, acc[1] += R(c) * t.weight, acc[2] += G(c) * t.weight, acc[3] += B(c) * t.weight;
      }
      wide.pixels[size_t(y) * width + x] = Weighted(acc);
    }
  }
  ArgbImage out{width, height, std::vector<uint32_t>(size_t(width) * height)};
  for (UINT y = 0; y < height; ++y)
    for (UINT x = 0; x < width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (const Tap& t : down[y]) {
        uint32_t c = wide.pixels[size_t(t.index) * width + x];
        acc[0] += A(c) * t.weight, acc[1] += R(c) * t.weight, acc[2] += G(c) * t.weight, acc[3] += B(c) * t.weight;
      }
      out.pixels[size_t(y) * width + x] = Weighted(acc);
    }
  return out;
}

// Halving rounds down, so 5 x 3 gives 3 levels (5, 2, 1) and 256 x 64 gives 9.
UINT FullMipCount(UINT width, UINT height) {
  UINT levels = 1;
  for (UINT s = std::max(width, height); s > 1; s >>= 1) ++levels;
  return levels;
}

// The smallest power of two not below the value: 5 gives 8, 8 stays 8, and 0 gives 1. Above 2^31
// the result stops at 2^31, because another shift would make it zero and the loop would not end.
UINT NextPowerOfTwo(UINT v) {
  UINT p = 1;
  while (p < v && p < (1u << 31)) p <<= 1;
  return p;
}

}  // namespace plat::d3dx
