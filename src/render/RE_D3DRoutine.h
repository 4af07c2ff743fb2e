#pragma once
// The one graphics object and the one device of the program, made from the settings
// record, and the object that makes and releases them.
#include <cstdint>

#include "core/EngineError.h"
#include "platform/d3d/d3d9.h"
#include "platform/win/window.h"

// Empty until RE_InitDevices; every part of the program that draws uses them directly.
extern IDirect3D9* d3d;
extern IDirect3DDevice9* d3dd;
// What the device was created with (filled by RE_InitDevices, read by nothing else).
extern D3DPRESENT_PARAMETERS RE_PresentParams;
extern D3DDISPLAYMODE RE_DisplayMode;

constexpr BOOL kTrue = 1;
constexpr BOOL kFalse = 0;

// The behaviour flags of the device creation tries, in order: hardware, mixed and
// software vertex processing, all multithreaded.
constexpr DWORD kDeviceCreateTries[3] = {0x44, 0x84, 0x24};

class D3DRoutineClass {
 public:
  D3DRoutineClass();
  ~D3DRoutineClass();
  D3DRoutineClass(const D3DRoutineClass&) = delete;
  D3DRoutineClass& operator=(const D3DRoutineClass&) = delete;

  // Creates d3d and d3dd for the window from SetupConfig; does nothing when d3d exists.
  // The result is that of the multisample check. A record the device cannot be made
  // from starts the setup program.
  HRESULT RE_InitDevices(HWND wnd);
  // The render target the device had at creation (the back buffer), with a reference of
  // the caller's own; nullptr before the device exists.
  void GetRenderTarget(IDirect3DSurface9*& surface);
  // Gives the device and the graphics object back (the error routine, before a box that
  // precedes a halt); nothing when either is missing.
  void ReleaseDevices();
  // Program end: the device is released first, then the graphics object.
  void FreeDevices();
  // True when the adapter accepted the record's multisample type.
  bool MultiSampled() const { return multiSample_ != 0; }

 private:
  IDirect3DSurface9* renderTarget_ = nullptr;
  uint8_t multiSample_ = 0;
};

// The device object last made (the render engine's), reached by the error routine's
// release hook.
extern D3DRoutineClass* D3DRoutine;
// The release hook: SetRenderDeviceReleaseHook(&RE_ReleaseDevices).
void RE_ReleaseDevices();

// Seams for tests. The creator of the graphics object (nullptr: Direct3DCreate9), and
// what starts the setup program when no device can be made (nullptr: TCore::RunSetup).
using Direct3DCreator = IDirect3D9* (*)(UINT sdkVersion);
void SetDirect3DCreator(Direct3DCreator creator);
void SetRunSetupHook(VoidHook hook);
