/*
 * Creates the Direct3D 9 interface and device from the setup record, keeps them in globals for the
 * rest of the renderer, and releases them again. RE_InitDevices checks the record, fills the
 * present parameters for full screen or windowed mode, then tries several creation flags until a
 * device appears. It keeps a reference to the first render target, which both release paths drop
 * together with the device. Problems the user can cure in the settings lead to a message and the
 * setup program.
 */
#include "render/RE_D3DRoutine.h"

#include <cstring>
#include <string>

#include "core/Core.h"
#include "core/FastLog.h"
#include "render/RE_DeviceStates.h"
#include "platform/win/clock.h"
#include "platform/win/msgbox.h"

// Both pointers are null while there is no device, and other code tests them for that.
IDirect3D9* d3d = nullptr;
IDirect3DDevice9* d3dd = nullptr;
D3DPRESENT_PARAMETERS RE_PresentParams{};
D3DDISPLAYMODE RE_DisplayMode{};
D3DRoutineClass* D3DRoutine = nullptr;

namespace {

Direct3DCreator g_creator = nullptr;
VoidHook g_runSetup = nullptr;

// The hook takes precedence over Core; with neither present nothing happens.
void RunSetup() {
  if (g_runSetup)
    g_runSetup();
  else if (Core)
    Core->RunSetup();
}

// A box of the device creation that sends the user back to the settings.
void SetupBox(const std::string& text) {
  ErrorSink().ShowBox(text, "error", MB_OK);
  RunSetup();
}

// Record fields have a fixed size and may fill it without a terminating zero, so the length is
// bounded by the field.
std::string RecordText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace

void SetDirect3DCreator(Direct3DCreator creator) { g_creator = creator; }
void SetRunSetupHook(VoidHook hook) { g_runSetup = hook; }

D3DRoutineClass::D3DRoutineClass() { D3DRoutine = this; }

// Clears the global only if it still points here, so a newer object stays registered.
D3DRoutineClass::~D3DRoutineClass() {
  if (renderTarget_) renderTarget_->Release();
  renderTarget_ = nullptr;
  if (D3DRoutine == this) D3DRoutine = nullptr;
}

// Does nothing when the interface already exists. On the full path it returns the multisample
// check's result, so a device can be running although the code is not D3D_OK.
HRESULT D3DRoutineClass::RE_InitDevices(HWND wnd) {
  if (d3d) return D3D_OK;
  multiSample_ = 0;
  const TSetupConfig& cfg = SetupConfig;
  // Setup writes only 0 and 1; any other value is a record nobody can run with.
  if (cfg.FullScreen > 1) {
    if (FastLogClass* log = EngineLogOrNull())
      log->Add("RE_InitDevices: config.bin: FullScreen = " + std::to_string(cfg.FullScreen) +
               " is neither 0 (windowed) nor 1 (full screen)");
    RunSetup();
    return D3DERR_INVALIDCALL;
  }

  d3d = (g_creator ? g_creator : &Direct3DCreate9)(D3D_SDK_VERSION);
  if (!d3d) {
    EngineError("Failed RE_InitDevices.Direct3DCreate (D3D_SDK_VERSION)", "mhl");
    return E_FAIL;
  }

  // The adapter named by the record; the last one read names the adapter in the failure
  // message. The device itself goes on the record's ordinal.
  const std::string wanted = RecordText(cfg.AdapterDescription, sizeof cfg.AdapterDescription);
  D3DADAPTER_IDENTIFIER9 id{};
  UINT count = d3d->GetAdapterCount();
  for (UINT i = 0; i < count; ++i) {
    d3d->GetAdapterIdentifier(i, 0, &id);
    if (RecordText(id.Description, sizeof id.Description) == wanted) break;
  }
  const UINT adapter = UINT(cfg.AdapterOrdinal);
  const D3DMULTISAMPLE_TYPE samples = D3DMULTISAMPLE_TYPE(cfg.MultiSampleType);
  HRESULT multiSampleCheck;

  // Zeroed first because the windowed branch sets no width or height, and Direct3D takes 0 there
  // as the window's client size.
  RE_PresentParams = D3DPRESENT_PARAMETERS{};
  if (cfg.FullScreen == 1) {
    HRESULT hr = d3d->CheckDeviceType(adapter, D3DDEVTYPE(cfg.DeviceType), D3DFORMAT(cfg.BackBufferFormat),
                                      D3DFORMAT(cfg.BackBufferFormat), kFalse);
    if (FAILED(hr)) {
      SetupBox("d3d.CheckDeviceType(fullscreen) failed");
      return hr;
    }
    multiSampleCheck = d3d->CheckDeviceMultiSampleType(adapter, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, kFalse, samples, nullptr);
    if (multiSampleCheck == D3D_OK) multiSample_ = 1;
    D3DPRESENT_PARAMETERS& p = RE_PresentParams;
    p.BackBufferWidth = UINT(cfg.Width);
    p.BackBufferHeight = UINT(cfg.Height);
    p.BackBufferFormat = D3DFORMAT(cfg.BackBufferFormat);
    p.BackBufferCount = 1;
    // A refused sample type does not stop creation; the device is made without multisampling.
    p.MultiSampleType = multiSample_ ? samples : D3DMULTISAMPLE_NONE;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.hDeviceWindow = wnd;
    p.Windowed = kFalse;
    p.EnableAutoDepthStencil = kTrue;
    p.AutoDepthStencilFormat = D3DFORMAT(cfg.DepthStencilFormat);
    p.Flags = 0;
    p.FullScreen_RefreshRateInHz = UINT(cfg.RefreshRate);
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  } else {
    multiSampleCheck = d3d->CheckDeviceMultiSampleType(adapter, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, kTrue, samples, nullptr);
    if (multiSampleCheck == D3D_OK) multiSample_ = 1;
    HRESULT hr = d3d->GetAdapterDisplayMode(adapter, &RE_DisplayMode);
    if (FAILED(hr)) {
      CheckDXResult(hr, "Failed RE_InitDevices.GetDisplayAdapter(wm): ", "mhl");
      return hr;
    }
    // The back buffer takes the window's client size and the desktop's format.
    D3DPRESENT_PARAMETERS& p = RE_PresentParams;
    p.Windowed = kTrue;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.BackBufferFormat = RE_DisplayMode.Format;
    p.EnableAutoDepthStencil = kTrue;
    p.AutoDepthStencilFormat = D3DFORMAT(cfg.DepthStencilFormat);
    p.hDeviceWindow = wnd;
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    p.MultiSampleType = multiSample_ ? samples : D3DMULTISAMPLE_NONE;
  }

  bool created = false;
  // The flag sets are tried in the table's order and the first that yields a device wins.
  for (DWORD flags : kDeviceCreateTries) {
    d3dd = nullptr;
    // Each try gets a fresh copy, because CreateDevice may write to the parameters. Only the copy
    // of the successful try is kept, with the values the device filled in.
    D3DPRESENT_PARAMETERS p = RE_PresentParams;
    if (SUCCEEDED(d3d->CreateDevice(adapter, D3DDEVTYPE(cfg.DeviceType), wnd, flags, &p, &d3dd)) && d3dd) {
      RE_PresentParams = p;
      created = true;
      break;
    }
  }
  if (!created) {
    d3dd = nullptr;
    SetupBox("d3d.CreateDevice failed(" + RecordText(id.Description, sizeof id.Description) + ")");
    return D3DERR_NOTAVAILABLE;
  }

  // This call adds a reference to the surface, which has to be released before the device can go
  // away completely.
  HRESULT hr = d3dd->GetRenderTarget(0, &renderTarget_);
  if (FAILED(hr)) {
    CheckDXResult(hr, "d3dd.GetRenderTarget(0,DeviceRenderTargetSurface)", "mhl");
    return hr;
  }
  // The reset comes before the antialias state is set, so it cannot undo it.
  RE_ResetDeviceStates();
  // Switched on for any requested type, even one the adapter refused.
  if (cfg.MultiSampleType != 0)
    CheckDXResult(RE_SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, kTrue),
                  "d3dd.SetRenderState(D3DRS_MULTISAMPLEANTIALIAS,iTrue)", "mhl");
  return multiSampleCheck;
}

// The caller owns the added reference and has to release it.
void D3DRoutineClass::GetRenderTarget(IDirect3DSurface9*& surface) {
  surface = renderTarget_;
  if (surface) surface->AddRef();
}

// Returns unless both objects exist, so a second call does nothing. It ends the scene, drops the
// device objects, minimises the main window and then blocks the calling thread for two seconds.
void D3DRoutineClass::ReleaseDevices() {
  if (!d3d || !d3dd) return;
  d3dd->EndScene();
  // The kept back buffer holds the device; nothing draws after this.
  if (renderTarget_) renderTarget_->Release();
  renderTarget_ = nullptr;
  RE_ForgetDeviceObjects();
  // The device keeps its own reference to the interface, so releasing this one first is allowed.
  d3d->Release();
  d3d = nullptr;
  d3dd->Release();
  d3dd = nullptr;
  if (Core && Core->MainWindow()) MinimiseWindow(Core->MainWindow());
  Sleep(2000);
}

void RE_ReleaseDevices() {
  if (D3DRoutine) D3DRoutine->ReleaseDevices();
}

// Tests each pointer separately, so it also cleans up after an initialisation that stopped
// halfway. Unlike ReleaseDevices it neither ends a scene nor touches the window nor waits.
void D3DRoutineClass::FreeDevices() {
  if (renderTarget_) renderTarget_->Release();
  renderTarget_ = nullptr;
  RE_ForgetDeviceObjects();
  if (d3dd) d3dd->Release();
  d3dd = nullptr;
  if (d3d) d3d->Release();
  d3d = nullptr;
}
