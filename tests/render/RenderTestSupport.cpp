#include "render/RenderTestSupport.h"

#include "render/RE_D3DRoutine.h"
#include "render/RE_DeviceStates.h"

namespace rendertest {

IDirect3DDevice9* SharedDevice::Get() {
  static IDirect3DDevice9* device = [] {
    WindowDesc desc;
    desc.caption = "render test";
    desc.clientWidth = 64;
    desc.clientHeight = 48;
    HWND window = CreatePlatformWindow(desc, nullptr);
    if (!window) return static_cast<IDirect3DDevice9*>(nullptr);
    IDirect3D9* api = Direct3DCreate9(D3D_SDK_VERSION);
    if (!api) return static_cast<IDirect3DDevice9*>(nullptr);
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.EnableAutoDepthStencil = 1;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    pp.hDeviceWindow = window;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    IDirect3DDevice9* d = nullptr;
    api->CreateDevice(0, D3DDEVTYPE_HAL, window, 0x44, &pp, &d);
    api->Release();  // the device keeps the graphics object
    return d;
  }();
  return device;
}

void DeviceStateTest::SetUp() {
  IDirect3DDevice9* real = SharedDevice::Get();
  ASSERT_NE(real, nullptr);
  dev = new CountingDevice(real);
  d3dd = dev;
  RE_ForgetDeviceObjects();
}

void DeviceStateTest::TearDown() {
  RE_ForgetDeviceObjects();
  d3dd = nullptr;
  delete dev;
  dev = nullptr;
}

}  // namespace rendertest
