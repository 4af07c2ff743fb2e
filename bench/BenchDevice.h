#pragma once
// What the benchmarks over the render engine share: a device on a small window of its own,
// and the engine globals the demo ships are built under.
#include <string>

#include "core/LuaAdapter.h"
#include "core/LuaMachine.h"
#include "core/Paths.h"
#include "core/VarList.h"
#include "platform/d3d/d3d9.h"
#include "platform/win/window.h"
#include "render/RE_Buffers.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_TextureManager.h"
#include "scene/UpdaterManager.h"

struct BenchDevice {
  HWND window = nullptr;
  IDirect3D9* api = nullptr;
  IDirect3DDevice9* dev = nullptr;

  // Presents at once: a benchmark times frames, not the display's refresh.
  bool Open(int width, int height) {
    WindowDesc wd;
    wd.clientWidth = width;
    wd.clientHeight = height;
    window = CreatePlatformWindow(wd);
    api = Direct3DCreate9(D3D_SDK_VERSION);
    if (!window || !api) return false;
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = 1;
    pp.EnableAutoDepthStencil = 1;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    pp.hDeviceWindow = window;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return api->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev) == D3D_OK;
  }
};

// The engine globals a ship is built under: the device, the staged data folder, the demo
// materials, the script's mesh table and the access the ship builder reads its entries through.
inline void StartDemoEngine(IDirect3DDevice9* dev, const std::string& data, const std::string& meshTable,
                            const MeshEntryAccess& access) {
  d3dd = dev;
  DataPath = data;
  VarsSp().Put("vis.cubemode", int32_t(0));
  BuffersManager = new BuffersManagerClass(2000, 1000);
  LuaMachine = new TLuaMachine;
  LuaMachine->Init();
  LuaMachine->RunCommand("dofile(" + LuaQuote(data + "Scripts/materials.lua") + ")");
  LuaMachine->RunCommand("function length(t) if type(t) ~= 'table' then return nil end return table.getn(t) end " +
                         meshTable);
  CreateTextureManager();
  CreateUpdaterManager();
  SetMeshEntryAccess(access);
}
