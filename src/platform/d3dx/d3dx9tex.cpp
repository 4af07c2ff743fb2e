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

UINT ChooseSide(UINT asked, UINT file) {
  if (asked == 0 || asked == D3DX_DEFAULT) return NextPowerOfTwo(file);
  if (asked == D3DX_DEFAULT_NONPOW2 || asked == D3DX_FROM_FILE) return file;
  return asked;
}

// The texture format a file's own format becomes: 24-bit pictures get a fourth byte.
D3DFORMAT TextureFormatOf(D3DFORMAT fileFormat) { return fileFormat == D3DFMT_R8G8B8 ? D3DFMT_X8R8G8B8 : fileFormat; }

void ApplyColourKey(ArgbImage& image, D3DCOLOR key) {
  if (!key) return;
  for (uint32_t& p : image.pixels)
    if (p == key) p = 0;
}

void CopyRows(const uint8_t* from, size_t fromPitch, uint8_t* to, size_t toPitch, size_t rowBytes, size_t rows) {
  for (size_t r = 0; r < rows; ++r) std::memcpy(to + r * toPitch, from + r * fromPitch, rowBytes);
}

HRESULT FillLevels(IDirect3DTexture9* texture, SourceImage& image, D3DFORMAT format, D3DCOLOR colorKey) {
  const UINT levels = texture->GetLevelCount();
  ArgbImage previous;
  bool havePrevious = false;
  for (UINT l = 0; l < levels; ++l) {
    D3DSURFACE_DESC desc{};
    HRESULT hr = texture->GetLevelDesc(l, &desc);
    if (FAILED(hr)) return hr;
    const UINT w = desc.Width, h = desc.Height;
    const bool fileHasLevel = l < image.info.MipLevels && std::max(1u, image.info.Width >> l) == w &&
                              std::max(1u, image.info.Height >> l) == h;
    D3DLOCKED_RECT locked{};
    hr = texture->LockRect(l, &locked, nullptr, 0);
    if (FAILED(hr)) return hr;
    auto* dest = static_cast<uint8_t*>(locked.pBits);
    if (fileHasLevel && !colorKey && image.storedFormat == format && l < image.stored.size()) {
      // Stored as the texture wants it (DXT blocks above all): taken as it is.
      const size_t row = RowBytes(format, w);
      CopyRows(reinterpret_cast<const uint8_t*>(image.bytes.data()) + image.stored[l].offset, row, dest,
               size_t(locked.Pitch), row, ImageBytes(format, w, h) / row);
      havePrevious = false;
    } else {
      ArgbImage level;
      bool ok;
      if (fileHasLevel) {
        ok = LevelPixels(image, l, level);
        ApplyColourKey(level, colorKey);
      } else if (l == 0) {
        ok = LevelPixels(image, 0, level);
        ApplyColourKey(level, colorKey);
        level = Resample(level, w, h);
      } else {
        // Made from the level above (a box filter halves it), which may have been copied.
        ok = havePrevious || LevelPixels(image, l - 1, previous);
        if (ok) level = Resample(previous, w, h);
      }
      ok = ok && EncodeImage(level, format, dest, size_t(locked.Pitch));
      if (!ok) {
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
  if (srcInfo) *srcInfo = image.info;

  const UINT w = ChooseSide(width, image.info.Width), h = ChooseSide(height, image.info.Height);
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
  hr = device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr);
  if (SUCCEEDED(hr)) hr = device->GetRenderTargetData(surface, copy);
  if (SUCCEEDED(hr)) hr = copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
  if (SUCCEEDED(hr)) {
    if (!DecodeImage(static_cast<const uint8_t*>(locked.pBits), size_t(locked.Pitch), desc.Format, desc.Width,
                     desc.Height, out))
      hr = D3DERR_WRONGTEXTUREFORMAT;
    copy->UnlockRect();
  }
  if (copy) copy->Release();
  device->Release();
  return hr;
}

void Put16(std::string& s, uint32_t v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

std::string Bmp24(const ArgbImage& image, const RECT& r) {
  const UINT w = UINT(r.right - r.left), h = UINT(r.bottom - r.top);
  const UINT row = (w * 3 + 3) / 4 * 4;
  const uint32_t dataBytes = row * h;
  std::string s;
  s.reserve(54 + dataBytes);
  s += "BM";
  Put32(s, 54 + dataBytes);
  Put32(s, 0);
  Put32(s, 54);
  Put32(s, 40);
  Put32(s, w);
  Put32(s, h);  // positive: rows run bottom-up
  Put16(s, 1);
  Put16(s, 24);
  Put32(s, 0);
  Put32(s, dataBytes);
  Put32(s, 2835);  // 72 dots per inch
  Put32(s, 2835);
  Put32(s, 0);
  Put32(s, 0);
  for (UINT k = 0; k < h; ++k) {
    const uint32_t* src = &image.pixels[size_t(r.bottom - 1 - LONG(k)) * image.width + size_t(r.left)];
    for (UINT x = 0; x < w; ++x) {
      s += char(src[x] & 0xFF);
      s += char((src[x] >> 8) & 0xFF);
      s += char((src[x] >> 16) & 0xFF);
    }
    s.append(row - w * 3, '\0');
  }
  return s;
}

}  // namespace

HRESULT D3DXSaveSurfaceToFileA(const char* destFile, D3DXIMAGE_FILEFORMAT destFormat, IDirect3DSurface9* srcSurface,
                               const PALETTEENTRY*, const RECT* srcRect) {
  if (!destFile || !*destFile || !srcSurface) return D3DERR_INVALIDCALL;
  if (destFormat != D3DXIFF_BMP) return E_NOTIMPL;
  ArgbImage image;
  HRESULT hr = ReadSurface(srcSurface, image);
  if (FAILED(hr)) return hr;
  RECT r{0, 0, LONG(image.width), LONG(image.height)};
  if (srcRect) {
    r = *srcRect;
    if (r.left < 0 || r.top < 0 || r.right > LONG(image.width) || r.bottom > LONG(image.height) || r.left >= r.right ||
        r.top >= r.bottom)
      return D3DERR_INVALIDCALL;
  }
  return plat::WriteFileAtomic(destFile, Bmp24(image, r)) ? D3D_OK : E_FAIL;
}
