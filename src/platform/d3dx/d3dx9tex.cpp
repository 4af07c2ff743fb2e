// Texture creation from image files and surface saving.
#include "platform/d3dx/d3dx9tex.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/d3dx/imagefile.h"
#include "platform/d3dx/pixelformats.h"
#include "platform/win/paths.h"

using namespace plat::d3dx;

namespace {

// Settles one side of the texture. For a file side of 300, asking 0 gives 512, D3DX_FROM_FILE
// gives 300 and a plain 128 gives 128.
UINT ChooseSide(UINT asked, UINT file) {
  if (asked == 0 || asked == D3DX_DEFAULT) return NextPowerOfTwo(file);
  if (asked == D3DX_DEFAULT_NONPOW2 || asked == D3DX_FROM_FILE) return file;
  return asked;
}

// The texture format a file's own format becomes: 24-bit pictures get a fourth byte.
D3DFORMAT TextureFormatOf(D3DFORMAT fileFormat) { return fileFormat == D3DFMT_R8G8B8 ? D3DFMT_X8R8G8B8 : fileFormat; }

// Compares all four channels exactly, so a key of 0xFFFF00FF leaves a texel of 0x80FF00FF alone. A
// key of 0 means no key.
void ApplyColourKey(ArgbImage& image, D3DCOLOR key) {
  if (!key) return;
  for (uint32_t& p : image.pixels)
    if (p == key) p = 0;
}

// The two pitches may differ. Only rowBytes of each row are copied, so padding at the end of the
// target rows is left as it was.
void CopyRows(const uint8_t* from, size_t fromPitch, uint8_t* to, size_t toPitch, size_t rowBytes, size_t rows) {
  for (size_t r = 0; r < rows; ++r) std::memcpy(to + r * toPitch, from + r * fromPitch, rowBytes);
}

// Fills the levels from the largest down, because a level the file lacks is made from the one
// above it. Each level is either copied raw, decoded from the file and encoded again, or
// resampled. The pixels of the last decoded or resampled level stay in previous for the next step.
HRESULT FillLevels(IDirect3DTexture9* texture, SourceImage& image, D3DFORMAT format, D3DCOLOR colorKey) {
  const UINT levels = texture->GetLevelCount();
  ArgbImage previous;
  bool havePrevious = false;
  for (UINT l = 0; l < levels; ++l) {
    D3DSURFACE_DESC desc{};
    HRESULT hr = texture->GetLevelDesc(l, &desc);
    if (FAILED(hr)) return hr;
    const UINT w = desc.Width, h = desc.Height;
    // A file level counts only if its size is exactly that of the texture level. A 300 x 200 file
    // loaded as 512 x 256 matches at no level 0, so it is scaled. The lower bound of 1 covers long
    // shapes: 256 x 64 at level 7 is 2 x 1.
    const bool fileHasLevel = l < image.info.MipLevels && std::max(1u, image.info.Width >> l) == w &&
                              std::max(1u, image.info.Height >> l) == h;
    D3DLOCKED_RECT locked{};
    hr = texture->LockRect(l, &locked, nullptr, 0);
    if (FAILED(hr)) return hr;
    auto* dest = static_cast<uint8_t*>(locked.pBits);
    // A colour key rules out the raw copy, because the key can only be compared with decoded
    // pixels.
    if (fileHasLevel && !colorKey && image.storedFormat == format && l < image.stored.size()) {
      // Stored as the texture wants it (DXT blocks above all): taken as it is.
      const size_t row = RowBytes(format, w);
      // File rows are packed without gaps, while the target uses the locked pitch. Total bytes
      // divided by row bytes gives the number of rows to copy, which for block formats is rows of
      // blocks and not of pixels.
      CopyRows(reinterpret_cast<const uint8_t*>(image.bytes.data()) + image.stored[l].offset, row, dest,
               size_t(locked.Pitch), row, ImageBytes(format, w, h) / row);
      // Nothing was decoded for this level, so previous no longer holds the level above the next
      // one. If the next level has to be made, this one is decoded from the file first.
      havePrevious = false;
    } else {
      ArgbImage level;
      bool ok;
      if (fileHasLevel) {
        ok = LevelPixels(image, l, level);
        ApplyColourKey(level, colorKey);
      } else if (l == 0) {
        ok = LevelPixels(image, 0, level);
        // The key is applied before scaling, since resampling blends neighbouring texels and the
        // blended colours would no longer equal the key.
        ApplyColourKey(level, colorKey);
        level = Resample(level, w, h);
      } else {
        // Made from the level above (a box filter halves it), which may have been copied.
        ok = havePrevious || LevelPixels(image, l - 1, previous);
        if (ok) level = Resample(previous, w, h);
      }
      ok = ok && EncodeImage(level, format, dest, size_t(locked.Pitch));
      if (!ok) {
        // The level is still locked at this point and has to be unlocked before leaving; the
        // caller then releases the texture.
        texture->UnlockRect(l);
        return D3DXERR_INVALIDDATA;
      }
      previous = std::move(level);
      havePrevious = true;
    }
    hr = texture->UnlockRect(l);
    if (FAILED(hr)) return hr;
  }
  return D3D_OK;
}

}  // namespace

HRESULT D3DXGetImageInfoFromFileA(const char* srcFile, D3DXIMAGE_INFO* srcInfo) {
  if (!srcFile || !srcInfo) return D3DERR_INVALIDCALL;
  SourceImage image;
  std::string why;
  if (!ReadImageFile(srcFile, true, image, why)) return D3DXERR_INVALIDDATA;
  *srcInfo = image.info;
  return D3D_OK;
}

HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* device, const char* srcFile, UINT width, UINT height,
                                     UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD, DWORD,
                                     D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo, PALETTEENTRY*,
                                     IDirect3DTexture9** texture) {
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  if (!device || !srcFile) return D3DERR_INVALIDCALL;
  SourceImage image;
  std::string why;
  if (!ReadImageFile(srcFile, false, image, why)) return D3DXERR_INVALIDDATA;
  // Filled as soon as the file is read, so the caller has the file's data even if creating the
  // texture fails later.
  if (srcInfo) *srcInfo = image.info;

  const UINT w = ChooseSide(width, image.info.Width), h = ChooseSide(height, image.info.Height);
  // The full chain is the upper limit for any request: a 256 x 64 texture has 9 levels, so asking
  // for 20 gives 9.
  const UINT full = FullMipCount(w, h);
  UINT levels = full;
  if (mipLevels == D3DX_FROM_FILE)
    levels = std::min(image.info.MipLevels, full);
  else if (mipLevels != 0 && mipLevels != D3DX_DEFAULT)
    levels = std::min(mipLevels, full);
  const D3DFORMAT f =
      (format == D3DFMT_UNKNOWN || format == D3DFMT_FROM_FILE) ? TextureFormatOf(image.info.Format) : format;
  if (!IsKnownFormat(f)) return D3DERR_WRONGTEXTUREFORMAT;

  IDirect3DTexture9* made = nullptr;
  HRESULT hr = device->CreateTexture(w, h, levels, usage, f, pool, &made, nullptr);
  if (FAILED(hr)) return hr;
  hr = FillLevels(made, image, f, colorKey);
  if (FAILED(hr)) {
    // A partly filled texture is dropped here and the caller's pointer stays null.
    made->Release();
    return hr;
  }
  *texture = made;
  return D3D_OK;
}

// ---------------------------------------------------------------- saving

namespace {

// The surface's pixels as ARGB: read through a lock where the surface allows one,
// otherwise (the back buffer) copied out through the device first.
HRESULT ReadSurface(IDirect3DSurface9* surface, ArgbImage& out) {
  D3DSURFACE_DESC desc{};
  HRESULT hr = surface->GetDesc(&desc);
  if (FAILED(hr)) return hr;
  if (!IsKnownFormat(desc.Format)) return D3DERR_WRONGTEXTUREFORMAT;
  D3DLOCKED_RECT locked{};
  // A failed lock is not an error here; it selects the path through a copy below.
  if (SUCCEEDED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
    bool ok = DecodeImage(static_cast<const uint8_t*>(locked.pBits), size_t(locked.Pitch), desc.Format, desc.Width,
                          desc.Height, out);
    surface->UnlockRect();
    return ok ? D3D_OK : D3DERR_WRONGTEXTUREFORMAT;
  }
  IDirect3DDevice9* device = nullptr;
  hr = surface->GetDevice(&device);
  if (FAILED(hr)) return hr;
  IDirect3DSurface9* copy = nullptr;
  // The copy has the size and format of the source and lies in system memory, as
  // GetRenderTargetData requires.
  hr = device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr);
  // Each step runs only if the ones before it succeeded, so every outcome reaches the two releases
  // at the end.
  if (SUCCEEDED(hr)) hr = device->GetRenderTargetData(surface, copy);
  if (SUCCEEDED(hr)) hr = copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
  if (SUCCEEDED(hr)) {
    if (!DecodeImage(static_cast<const uint8_t*>(locked.pBits), size_t(locked.Pitch), desc.Format, desc.Width,
                     desc.Height, out))
      hr = D3DERR_WRONGTEXTUREFORMAT;
    copy->UnlockRect();
  }
  // The copy is null if it could not be created. The device is released because GetDevice added a
  // reference to it.
  if (copy) copy->Release();
  device->Release();
  return hr;
}

}  // namespace

namespace plat::d3dx {

namespace {

// Writes the low byte first whatever the byte order of the machine, as BMP headers need: Put32 of
// 54 stores 54, 0, 0, 0.
void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v & 0xFF);
  p[1] = uint8_t((v >> 8) & 0xFF);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}

}  // namespace

bool EncodeBmp24(const uint8_t* bits, size_t pitch, D3DFORMAT format, UINT width, UINT height, std::string& out) {
  if (!bits || width == 0 || height == 0 || IsBlockFormat(format) || !IsKnownFormat(format)) return false;
  // Every row is padded to a multiple of 4 bytes, as readers of the format require.
  const size_t row = (size_t(width) * 3 + 3) / 4 * 4;
  // For 5 x 2 pixels a row is 15 bytes padded to 16, so the pixel data is 32 bytes and the file
  // 86.
  const size_t dataBytes = row * height;
  // The file size is stored in a 32-bit header field, so a larger image cannot be described.
  if (54 + dataBytes > 0xFFFFFFFFu) return false;
  out.resize(54 + dataBytes);  // keeps the storage of an earlier image of the same size
  auto* p = reinterpret_cast<uint8_t*>(out.data());
  p[0] = 'B';
  p[1] = 'M';
  Put32(p + 2, uint32_t(54 + dataBytes));
  Put32(p + 6, 0);
  // Pixel data begins after the 14-byte file header and the 40-byte info header.
  Put32(p + 10, 54);
  Put32(p + 14, 40);
  Put32(p + 18, width);
  Put32(p + 22, height);  // positive: rows run bottom-up
  Put16(p + 26, 1);
  Put16(p + 28, 24);
  Put32(p + 30, 0);
  Put32(p + 34, uint32_t(dataBytes));
  Put32(p + 38, 2835);  // 72 dots per inch
  Put32(p + 42, 2835);
  Put32(p + 46, 0);
  Put32(p + 50, 0);
  const bool argb32 = format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
  ArgbImage line;  // other formats: one row at a time through the common decoder
  for (UINT k = 0; k < height; ++k) {
    // The first row written is the last row of the source, which gives the bottom-up order.
    const uint8_t* src = bits + size_t(height - 1 - k) * pitch;
    uint8_t* dst = p + 54 + size_t(k) * row;
    if (argb32) {
      // Bytes B, G, R, A in memory.
      for (UINT x = 0; x < width; ++x, src += 4, dst += 3) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
      }
    } else {
      // A failure here returns with the output partly written, so the caller must not use it.
      if (!DecodeImage(src, pitch, format, width, 1, line)) return false;
      for (UINT x = 0; x < width; ++x, dst += 3) {
        const uint32_t c = line.pixels[x];
        dst[0] = uint8_t(c & 0xFF);
        dst[1] = uint8_t((c >> 8) & 0xFF);
        dst[2] = uint8_t((c >> 16) & 0xFF);
      }
    }
    // The padding is written explicitly because a reused string may still hold bytes of an earlier
    // image.
    for (size_t pad = size_t(width) * 3; pad < row; ++pad) *dst++ = 0;
  }
  return true;
}

}  // namespace plat::d3dx

HRESULT D3DXSaveSurfaceToFileA(const char* destFile, D3DXIMAGE_FILEFORMAT destFormat, IDirect3DSurface9* srcSurface,
                               const PALETTEENTRY*, const RECT* srcRect) {
  if (!destFile || !*destFile || !srcSurface) return D3DERR_INVALIDCALL;
  if (destFormat != D3DXIFF_BMP) return E_NOTIMPL;
  ArgbImage image;
  HRESULT hr = ReadSurface(srcSurface, image);
  if (FAILED(hr)) return hr;
  // Without a rectangle the whole surface is saved. A given one must lie inside the surface and
  // not be empty; it is refused rather than clipped.
  RECT r{0, 0, LONG(image.width), LONG(image.height)};
  if (srcRect) {
    r = *srcRect;
    if (r.left < 0 || r.top < 0 || r.right > LONG(image.width) || r.bottom > LONG(image.height) || r.left >= r.right ||
        r.top >= r.bottom)
      return D3DERR_INVALIDCALL;
  }
  std::string file;
  // Points at the top left pixel of the rectangle while the pitch stays that of the whole image.
  // With a width of 640, left 10 and top 2, it starts at pixel 2 * 640 + 10 = 1290 and steps 2560
  // bytes per row.
  const auto* origin = reinterpret_cast<const uint8_t*>(&image.pixels[size_t(r.top) * image.width + size_t(r.left)]);
  if (!EncodeBmp24(origin, size_t(image.width) * 4, D3DFMT_A8R8G8B8, UINT(r.right - r.left), UINT(r.bottom - r.top),
                   file))
    return E_FAIL;
  return plat::WriteFileAtomic(destFile, file) ? D3D_OK : E_FAIL;
}
