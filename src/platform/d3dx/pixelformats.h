#pragma once
// Pixels between the texture formats and one working form: 32-bit ARGB words (0xAARRGGBB),
// rows top-down, packed. Loading, scaling, mip levels and saving all go through it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/d3d/d3dtypes.h"

namespace plat::d3dx {

struct ArgbImage {
  UINT width = 0, height = 0;
  std::vector<uint32_t> pixels;  // width * height
};

// The formats a texture can be written in (the uncompressed 32/24/16-bit ones and
// DXT1/3/5).
bool IsKnownFormat(D3DFORMAT format);
bool IsBlockFormat(D3DFORMAT format);
// Bytes of one row (of 4 x 4 blocks for DXT) and of a whole image in `format`.
size_t RowBytes(D3DFORMAT format, UINT width);
size_t ImageBytes(D3DFORMAT format, UINT width, UINT height);

// `dest` rows are `pitch` bytes apart; DXT images are compressed here. False for an
// unknown format.
bool EncodeImage(const ArgbImage& image, D3DFORMAT format, uint8_t* dest, size_t pitch);
// `source` holds the rows of a `format` image `pitch` bytes apart.
bool DecodeImage(const uint8_t* source, size_t pitch, D3DFORMAT format, UINT width, UINT height, ArgbImage& out);

// Scaled with an area-weighted (box) filter; enlarging blends neighbours linearly.
ArgbImage Resample(const ArgbImage& image, UINT width, UINT height);

// 1 x 1 when both are 1; one more level each time the larger side halves.
UINT FullMipCount(UINT width, UINT height);
UINT NextPowerOfTwo(UINT v);

}  // namespace plat::d3dx
