// Answers size and layout questions for the graphics layer from constant data and plain
// arithmetic, with no GL calls and no changing state. A caller looks up a format's row once, then
// passes it to the pitch, row and image size functions, which build on each other. Vertex formats
// are decoded separately, by one walk over the format bits that yields both offsets and stride.
#define GL_GLEXT_PROTOTYPES 1
#include "platform/d3d/formats.h"

#include <GL/glext.h>

#include <algorithm>

namespace plat::d3d {
namespace {

// Pixels are stored as the engine's words: A8R8G8B8 is bytes B, G, R, A in memory.
constexpr FormatInfo kFormats[] = {
    {D3DFMT_A8R8G8B8, 4, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, true, true},
    {D3DFMT_X8R8G8B8, 4, GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, false, true},
    {D3DFMT_R8G8B8, 3, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, false, true},
    {D3DFMT_R5G6B5, 2, GL_RGB5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, false, true},
    {D3DFMT_X1R5G5B5, 2, GL_RGB5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false, true},
    {D3DFMT_A1R5G5B5, 2, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, true, true},
    {D3DFMT_A4R4G4B4, 2, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, true, true},
    // DXT1 texels may be transparent (the fourth colour of a three-colour block).
    {D3DFMT_DXT1, 0, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_RGBA, GL_UNSIGNED_BYTE, true, false, 8},
    {D3DFMT_DXT3, 0, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_RGBA, GL_UNSIGNED_BYTE, true, false, 16},
    {D3DFMT_DXT5, 0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_RGBA, GL_UNSIGNED_BYTE, true, false, 16},
};

}  // namespace

// The result points into the static table, so it stays valid and is not freed.
const FormatInfo* FindFormat(D3DFORMAT format) {
  for (const auto& f : kFormats)
    if (f.format == format) return &f;
  return nullptr;
}

UINT FormatPitch(const FormatInfo& f, UINT width) {
  // Partial blocks round up: a DXT1 row 5 wide is (5 + 3) / 4 = 2 blocks, 16 bytes.
  return f.compressed() ? std::max(1u, (width + 3) / 4) * f.blockBytes : width * f.bytesPerPixel;
}

UINT FormatRows(const FormatInfo& f, UINT height) { return f.compressed() ? std::max(1u, (height + 3) / 4) : height; }

size_t FormatImageBytes(const FormatInfo& f, UINT width, UINT height) {
  // Widened before multiplying, so the product is formed in size_t.
  return size_t(FormatPitch(f, width)) * FormatRows(f, height);
}

UINT FvfTexCoordCount(DWORD fvf, UINT set) {
  static constexpr UINT kCounts[4] = {2, 3, 4, 1};
  // Each set has a two-bit code from bit 16 up, and code 0 means two floats; `set` must be below
  // 8.
  return kCounts[(fvf >> (16 + 2 * set)) & 3];
}

VertexLayout LayoutOfFvf(DWORD fvf) {
  VertexLayout l;
  l.fvf = fvf;
  int at = 0;  // a format without a position starts with its next part
  // Position codes share bits, so the whole masked value is compared.
  switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ: at = 12; break;
    case D3DFVF_XYZRHW:
      l.pretransformed = true;
      at = 16;
      break;
    case D3DFVF_XYZW: at = 16; break;
    case D3DFVF_XYZB1: at = 16; break;
    case D3DFVF_XYZB2: at = 20; break;
    case D3DFVF_XYZB3: at = 24; break;
    case D3DFVF_XYZB4: at = 28; break;
    case D3DFVF_XYZB5: at = 32; break;
    default: break;
  }
  if (fvf & D3DFVF_NORMAL) l.normal = at, at += 12;
  if (fvf & D3DFVF_PSIZE) l.psize = at, at += 4;
  if (fvf & D3DFVF_DIFFUSE) l.diffuse = at, at += 4;
  if (fvf & D3DFVF_SPECULAR) l.specular = at, at += 4;
  // The count field can exceed the eight entries of the arrays.
  l.texSets = std::min<UINT>(8, (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
  for (UINT s = 0; s < l.texSets; ++s) {
    l.texOffset[s] = at;
    l.texSize[s] = int(FvfTexCoordCount(fvf, s));
    at += 4 * l.texSize[s];
  }
  // Position, normal and one two-float set give 12 + 12 + 8 = 32.
  l.stride = UINT(at);
  return l;
}

UINT FvfVertexSize(DWORD fvf) { return LayoutOfFvf(fvf).stride; }

}  // namespace plat::d3d
