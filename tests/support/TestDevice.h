#pragma once
// A graphics device on a small window of its own, as the pixel tests draw into: windowed,
// X8R8G8B8 with a 24-bit depth and stencil buffer. Each test program makes its own once.
#include "platform/d3d/d3d9.h"
#include "platform/win/window.h"

inline IDirect3DDevice9* OpenTestDevice(const char* caption, int width, int height, bool presentAtOnce = false) {
  WindowDesc desc;
  desc.caption = caption;
  desc.clientWidth = width;
  desc.clientHeight = height;
  HWND window = CreatePlatformWindow(desc, nullptr);
  if (!window) return nullptr;
  IDirect3D9* api = Direct3DCreate9(D3D_SDK_VERSION);
  if (!api) return nullptr;
  D3DPRESENT_PARAMETERS pp{};
  pp.Windowed = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.EnableAutoDepthStencil = 1;
  pp.AutoDepthStencilFormat = D3DFMT_D24S8;
  pp.hDeviceWindow = window;
  if (presentAtOnce) pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  IDirect3DDevice9* d = nullptr;
  api->CreateDevice(0, D3DDEVTYPE_HAL, window, 0x44, &pp, &d);
  api->Release();  // the device keeps the graphics object
  return d;
}
