#pragma once
// Image files read into memory: ".dds" by our own reader (DXT1/3/5, uncompressed
// 32/24/16-bit and 8-bit luminance pictures with their mip levels), ".bmp" by our own
// reader (1/4/8-bit palettes, RLE8 and RLE4, 16/24/32 bits with or without masks), ".jpg"
// through the image decoder. The kind is told by the file's first bytes, not by its name.
// The header read and the full read accept exactly the same files.
#include <string>
#include <vector>

#include "platform/d3dx/d3dx9tex.h"
#include "platform/d3dx/pixelformats.h"

namespace plat::d3dx {

// Sides above this, or more pixels than kMaxImagePixels (a game texture never needs more
// than 8192 x 8192), are refused from the header, before anything is decoded.
constexpr UINT kMaxImageSide = 16384;
constexpr uint64_t kMaxImagePixels = uint64_t(8192) * 8192;

struct SourceImage {
  D3DXIMAGE_INFO info{};
  // Where each level lies in `bytes`, in `storedFormat` (rows packed), when the file keeps
  // its pixels in a texture format; empty otherwise.
  struct Span {
    size_t offset, size;
  };
  D3DFORMAT storedFormat = D3DFMT_UNKNOWN;
  std::vector<Span> stored;
  // Decoded levels for files whose pixels are in no texture format (pictures, unusual
  // DDS layouts).
  std::vector<ArgbImage> decoded;
  std::string bytes;  // the whole file
};

// Reads the file's header (`headerOnly`) or all of it. False with `why` set for a file that
// is missing, truncated, broken or of a kind not read here.
bool ReadImageFile(const char* path, bool headerOnly, SourceImage& out, std::string& why);

// The same for a file already in memory.
bool ReadImageBytes(std::string bytes, bool headerOnly, SourceImage& out, std::string& why);

// Level `level` of the file as ARGB; false when the file has no such level. A decoded
// level is handed over, not copied (pictures can be large): it is taken once.
bool LevelPixels(SourceImage& image, UINT level, ArgbImage& out);

}  // namespace plat::d3dx
