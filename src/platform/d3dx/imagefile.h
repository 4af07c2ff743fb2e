#pragma once
// Image files read into memory: ".dds" by our own reader (DXT1/3/5 and uncompressed
// 32/24/16-bit pictures with their mip levels), ".bmp" and ".jpg" through the image
// decoder. The kind is told by the file's first bytes, not by its name.
#include <string>
#include <vector>

#include "platform/d3dx/d3dx9tex.h"
#include "platform/d3dx/pixelformats.h"

namespace plat::d3dx {

// Sides above this are refused before anything is decoded.
constexpr UINT kMaxImageSide = 16384;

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

// Level `level` of the file as ARGB; false when the file has no such level.
bool LevelPixels(const SourceImage& image, UINT level, ArgbImage& out);

}  // namespace plat::d3dx
