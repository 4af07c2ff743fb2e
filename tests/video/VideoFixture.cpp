/*
 * Makes the one graphics device the video tests share, and reads texture pixels back to compare
 * them with expected colours. Texel returns a pixel as one packed word, which Near splits into
 * channels.
 */
#include "video/VideoFixture.h"

#include <cstdlib>
#include <cstring>

namespace videotest {

IDirect3DDevice9* SharedDevice() {
  // Set up on the first call only; if that fails, the null is kept and later calls return it
  // without another try.
  static IDirect3DDevice9* device = [] {
    WindowDesc desc;
    desc.caption = "video test";
    desc.clientWidth = 64;
    desc.clientHeight = 64;
    HWND window = CreatePlatformWindow(desc, nullptr);
    if (!window) return static_cast<IDirect3DDevice9*>(nullptr);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d) return static_cast<IDirect3DDevice9*>(nullptr);
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.hDeviceWindow = window;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    IDirect3DDevice9* dev = nullptr;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &pp,
                      &dev);
    return dev;
  }();
  return device;
}

uint32_t Texel(IDirect3DTexture9* texture, int x, int y) {
  D3DLOCKED_RECT locked{};
  // A failed lock gives 0, the same word as a black texel whose top byte is zero.
  if (FAILED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) return 0;
  uint32_t v = 0;
  std::memcpy(&v, static_cast<const uint8_t*>(locked.pBits) + size_t(locked.Pitch) * y + size_t(x) * 4, 4);
  texture->UnlockRect(0);
  return v;
}

::testing::AssertionResult Near(uint32_t texel, int r, int g, int b, int tolerance) {
  // The top byte is ignored: 0x001E5A96 and 0xFF1E5A96 both give (30, 90, 150).
  const int tr = int(texel >> 16 & 0xFF), tg = int(texel >> 8 & 0xFF), tb = int(texel & 0xFF);
  if (std::abs(tr - r) <= tolerance && std::abs(tg - g) <= tolerance && std::abs(tb - b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "texel (" << tr << "," << tg << "," << tb << ") is not near (" << r << ","
                                       << g << "," << b << ")";
}

}  // namespace videotest
