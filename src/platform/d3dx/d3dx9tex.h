#pragma once
// Image files and textures: reading ".bmp", ".jpg" and ".dds" files into textures of the
// device, reading their size and format, and saving a surface as a ".bmp" file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/d3d/d3d9.h"
#include "platform/d3dx/d3dxresult.h"
#include "platform/win/types.h"

// Width, height, mip levels and filters: let the loader choose. A size chosen by the
// loader is the file's size rounded up to powers of two; mip levels chosen by it are the
// full chain down to 1 x 1.
constexpr UINT D3DX_DEFAULT = 0xFFFFFFFFu;
// Width and height: the file's own size, not rounded.
constexpr UINT D3DX_DEFAULT_NONPOW2 = 0xFFFFFFFEu;
// Mip levels: as many as the file holds (one for files without mip levels).
constexpr UINT D3DX_FROM_FILE = 0xFFFFFFFDu;
constexpr D3DFORMAT D3DFMT_FROM_FILE = 0xFFFFFFFDu;

constexpr DWORD D3DX_FILTER_NONE = 1;
constexpr DWORD D3DX_FILTER_POINT = 2;
constexpr DWORD D3DX_FILTER_LINEAR = 3;
constexpr DWORD D3DX_FILTER_TRIANGLE = 4;
constexpr DWORD D3DX_FILTER_BOX = 5;

using D3DXIMAGE_FILEFORMAT = uint32_t;
constexpr D3DXIMAGE_FILEFORMAT D3DXIFF_BMP = 0;
constexpr D3DXIMAGE_FILEFORMAT D3DXIFF_JPG = 1;
constexpr D3DXIMAGE_FILEFORMAT D3DXIFF_DDS = 4;

struct D3DXIMAGE_INFO {
  UINT Width;
  UINT Height;
  UINT Depth;
  UINT MipLevels;
  D3DFORMAT Format;  // as stored in the file (R8G8B8 for 24-bit pictures)
  D3DRESOURCETYPE ResourceType;
  D3DXIMAGE_FILEFORMAT ImageFileFormat;
};

struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};

// Size, format and mip levels of an image file. D3DXERR_INVALIDDATA for a file that is
// missing, truncated or of a kind not read here.
HRESULT D3DXGetImageInfoFromFileA(const char* srcFile, D3DXIMAGE_INFO* srcInfo);

// Creates a texture on `device` from the image file.
// - width, height: 0 or D3DX_DEFAULT round the file's size up to powers of two;
//   D3DX_DEFAULT_NONPOW2 keeps it; any other value is the size, the picture scaled to it.
// - mipLevels: 0 or D3DX_DEFAULT the full chain; D3DX_FROM_FILE the file's levels.
// - format: 0 (or D3DFMT_FROM_FILE) as in the file, otherwise the texture's format; the
//   pixels are converted (DXT formats compressed) as needed.
// - colorKey: 0 for none; otherwise opaque texels of that ARGB colour become transparent
//   black.
// - srcInfo (may be null): what D3DXGetImageInfoFromFileA gives; palette is unused.
// Filters are taken as box filtering whatever they say.
HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* device, const char* srcFile, UINT width, UINT height,
                                     UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                     DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo, PALETTEENTRY* palette,
                                     IDirect3DTexture9** texture);

// Saves the surface (the back buffer, a render target, a texture level or a plain
// surface; `srcRect` null for the whole of it, otherwise that part) as a file. Only
// D3DXIFF_BMP is written: 24 bits, rows bottom-up and padded to 4 bytes. The file is
// written beside its place and renamed into it, so a failed save leaves no half file.
HRESULT D3DXSaveSurfaceToFileA(const char* destFile, D3DXIMAGE_FILEFORMAT destFormat, IDirect3DSurface9* srcSurface,
                               const PALETTEENTRY* srcPalette, const RECT* srcRect);

namespace plat::d3dx {

// The one BMP encoder, of surface saving and of frame capture: `width` x `height` pixels of
// `format` (rows `pitch` bytes apart, the top one at `bits`) as a whole 24-bit file in
// `out`, whose storage is reused when it is large enough. Rows are stored bottom-up and
// padded to 4 bytes; the headers carry the true sizes. False for a compressed or unknown
// format.
bool EncodeBmp24(const uint8_t* bits, size_t pitch, D3DFORMAT format, UINT width, UINT height, std::string& out);

}  // namespace plat::d3dx
