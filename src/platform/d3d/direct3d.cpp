// The adapter object: displays and modes from SDL, capabilities from GL.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/d3d/gldevice.h"
#include "platform/win/text.h"
#include "platform/win/window.h"

namespace plat::d3d {
namespace {

// One record for the whole process. Until a context has been read it holds its initial values, and
// Facts() hands those out if the probe fails.
GlFacts g_facts;
// Set at the very end of FillFactsFromCurrentContext, so a probe that got no window or context
// leaves it false and the next Facts() call tries again.
bool g_factsRead = false;

// Needs a current context. Tries the indexed extension list first and falls back to the single
// space-separated string.
bool HasExtension(const char* name) {
  GLint n = 0;
  gl.glGetIntegerv(GL_NUM_EXTENSIONS, &n);
  // A context that doesn't know GL_NUM_EXTENSIONS raises an error and leaves n at 0; either sign
  // leads to the string form below. Reading the error also clears it.
  if (gl.glGetError() == GL_NO_ERROR && n > 0) {
    for (GLint i = 0; i < n; ++i) {
      const char* e = reinterpret_cast<const char*>(gl.glGetStringi(GL_EXTENSIONS, GLuint(i)));
      if (e && std::strcmp(e, name) == 0) return true;
    }
    return false;
  }
  const char* all = reinterpret_cast<const char*>(gl.glGetString(GL_EXTENSIONS));
  if (!all) return false;
  size_t len = std::strlen(name);
  // strstr also finds a name inside a longer one, such as GL_EXT_texture inside GL_EXT_texture3D,
  // so a hit counts when it is bounded by a space or an end of the string on both sides. Otherwise
  // the search resumes past the hit.
  for (const char* p = all; (p = std::strstr(p, name)) != nullptr; p += len)
    if ((p == all || p[-1] == ' ') && (p[len] == ' ' || p[len] == 0)) return true;
  return false;
}

// A short-lived hidden window and context, for questions asked before any device exists.
void ProbeFacts() {
  if (g_factsRead) return;
  if (!plat::EnsureVideo()) return;
  // Saved before the probe context exists, because creating that one makes it current and would
  // lose track of a running device's context.
  SDL_Window* prevWindow = SDL_GL_GetCurrentWindow();
  SDL_GLContext prevContext = SDL_GL_GetCurrentContext();
  // The fixed-function limits read later, such as lights and texture units, belong to the
  // compatibility profile. SDL keeps these attributes after this function returns, so they also
  // apply to later windows unless set again.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
  SDL_Window* w = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!w) return;
  // Making its context switches this thread's; the record follows below.
  SDL_GLContext c = SDL_GL_CreateContext(w);
  // The context goes before its window. If it couldn't be created, the facts stay unread.
  if (c) {
    FillFactsFromCurrentContext();
    SDL_GL_DeleteContext(c);
  }
  SDL_DestroyWindow(w);
  if (prevContext)
    SwitchContext(prevWindow, prevContext);
  else
    NoteCurrentContext(SDL_GL_GetCurrentContext());
}

// Display formats carry no alpha, so asking for the modes of A8R8G8B8 yields a count of 0.
bool IsDisplayFormat(D3DFORMAT f) {
  return f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5 || f == D3DFMT_X1R5G5B5;
}

bool IsBackBufferFormat(D3DFORMAT f) {
  return IsDisplayFormat(f) || f == D3DFMT_A8R8G8B8 || f == D3DFMT_A1R5G5B5;
}

// Compares storage size, not channel layout: R5G6B5 and X1R5G5B5 match at two bytes each, while
// X8R8G8B8 and R5G6B5 don't. An unknown format matches nothing.
bool SameColourDepth(D3DFORMAT a, D3DFORMAT b) {
  const FormatInfo* fa = FindFormat(a);
  const FormatInfo* fb = FindFormat(b);
  return fa && fb && fa->bytesPerPixel == fb->bytesPerPixel;
}

}  // namespace

bool GlHasExtension(const char* name) { return HasExtension(name); }

// Reads whichever context is current, the probe's or a caller's. The first complete read wins;
// later calls return at once, even under a different context.
void FillFactsFromCurrentContext() {
  if (g_factsRead) return;
  // glGetString may return null, which std::string can't be built from.
  auto str = [](GLenum e) {
    const char* s = reinterpret_cast<const char*>(gl.glGetString(e));
    return std::string(s ? s : "");
  };
  g_facts.renderer = str(GL_RENDERER);
  g_facts.vendor = str(GL_VENDOR);
  g_facts.version = str(GL_VERSION);
  gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &g_facts.maxTextureSize);
  gl.glGetIntegerv(GL_MAX_SAMPLES, &g_facts.maxSamples);
  gl.glGetIntegerv(GL_MAX_LIGHTS, &g_facts.maxLights);
  gl.glGetIntegerv(GL_MAX_CLIP_PLANES, &g_facts.maxClipPlanes);
  gl.glGetIntegerv(GL_MAX_TEXTURE_UNITS, &g_facts.maxTextureUnits);
  // The program limits are queried when arb::Load succeeds and the extension is present. Otherwise
  // they keep their initial values, and FillCaps reports a shader version just for limits above
  // zero.
  bool programs = arb::Load();
  if (programs && HasExtension("GL_ARB_fragment_program"))
    arb::GetProgramiv(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_INSTRUCTIONS_ARB, &g_facts.maxFragmentInstructions);
  if (programs && HasExtension("GL_ARB_vertex_program"))
    arb::GetProgramiv(GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_ENV_PARAMETERS_ARB, &g_facts.maxVertexEnv);
  // The pair is smallest, then largest size. Presetting both to 1 gives a usable maximum if the
  // query fails.
  GLfloat range[2] = {1, 1};
  gl.glGetFloatv(GL_ALIASED_POINT_SIZE_RANGE, range);
  g_facts.maxPointSize = range[1];
  // A limit unknown to this context leaves an error queued; draining the queue keeps it from being
  // blamed on a later GL call.
  while (gl.glGetError() != GL_NO_ERROR) {
  }
  g_factsRead = true;
}

const GlFacts& Facts() {
  ProbeFacts();
  return g_facts;
}

// Works from the given facts without touching GL. The structure is cleared first, so a capability
// not set below reads as zero, meaning absent.
void FillCaps(const GlFacts& f, UINT adapter, D3DCAPS9& caps) {
  caps = D3DCAPS9{};
  caps.DeviceType = D3DDEVTYPE_HAL;
  caps.AdapterOrdinal = adapter;
  caps.MaxTextureWidth = caps.MaxTextureHeight = DWORD(f.maxTextureSize);
  // The lower of the two limits is reported: 4 texture units give 4, and 32 give 8.
  caps.MaxTextureBlendStages = caps.MaxSimultaneousTextures = DWORD(std::min(8, f.maxTextureUnits));
  caps.MaxActiveLights = DWORD(std::min(8, f.maxLights));
  caps.MaxUserClipPlanes = DWORD(std::min(6, f.maxClipPlanes));
  caps.FVFCaps = D3DFVFCAPS_PSIZE | 8;
  caps.MaxPointSize = f.maxPointSize;
  caps.MaxPrimitiveCount = 0xFFFFFF;
  caps.MaxVertexIndex = 0xFFFFFF;
  caps.MaxStreams = 16;
  // Version 0 tells the caller there are no vertex shaders. With 96 environment parameters it gets
  // version 1.1 and 96 constants; with 1024, the constants stop at 256.
  caps.VertexShaderVersion = f.maxVertexEnv > 0 ? D3DVS_VERSION(1, 1) : 0;
  caps.MaxVertexShaderConst = DWORD(std::min(256, f.maxVertexEnv));
  caps.PixelShaderVersion = f.maxFragmentInstructions > 0 ? D3DPS_VERSION(2, 0) : 0;
  caps.PS20Caps.NumTemps = 12;
  caps.PS20Caps.NumInstructionSlots = std::min(512, f.maxFragmentInstructions);
}

// Decides by bit count alone, so 24-bit and 32-bit modes both become X8R8G8B8, as does anything
// unrecognised.
D3DFORMAT FormatOfSdlPixelFormat(uint32_t sdlFormat) {
  switch (SDL_BITSPERPIXEL(sdlFormat)) {
    case 16: return D3DFMT_R5G6B5;
    case 15: return D3DFMT_X1R5G5B5;
    default: return D3DFMT_X8R8G8B8;
  }
}

// SDL reports failure as a negative count, turned into 0 here. The methods below check their
// adapter index against this, so without video they all reject it.
UINT Direct3D::GetAdapterCount() {
  if (!plat::EnsureVideo()) return 0;
  int n = SDL_GetNumVideoDisplays();
  return n > 0 ? UINT(n) : 0;
}

HRESULT Direct3D::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* id) {
  if (!id || adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
  *id = D3DADAPTER_IDENTIFIER9{};
  const GlFacts& f = Facts();
  // The description is the display's name, as the setup program stores it in config.bin
  // (Windows-1251, "Display N" when the display has none), so the two agree; the GL
  // renderer goes into the driver text.
  const char* display = SDL_GetDisplayName(int(adapter));
  std::string description = display ? plat::Utf8ToCp1251(display) : std::string();
  // The number is the zero-based adapter index, so a nameless first display becomes "Display 0".
  if (description.empty()) description = "Display " + std::to_string(adapter);
  // snprintf cuts long names to fit and still terminates them; passing the name as an argument
  // keeps a percent sign in it from acting as a format.
  std::snprintf(id->Description, sizeof id->Description, "%s", description.c_str());
  std::snprintf(id->Driver, sizeof id->Driver, "%s, OpenGL %s", f.renderer.c_str(), f.version.c_str());
  std::snprintf(id->DeviceName, sizeof id->DeviceName, "%s", display ? display : "");
  return D3D_OK;
}

// Must filter exactly as EnumAdapterModes does, since callers use this count as the bound for its
// mode index.
UINT Direct3D::GetAdapterModeCount(UINT adapter, D3DFORMAT format) {
  if (adapter >= GetAdapterCount() || !IsDisplayFormat(format)) return 0;
  int n = SDL_GetNumDisplayModes(int(adapter));
  UINT count = 0;
  for (int i = 0; i < n; ++i) {
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(int(adapter), i, &m) == 0 && FormatOfSdlPixelFormat(m.format) == format) ++count;
  }
  return count;
}

// mode is an index among the modes of this format, not SDL's own. If SDL lists 32-bit, 16-bit,
// 32-bit, then mode 1 of X8R8G8B8 is SDL's entry 2. An index past the matches gives
// D3DERR_INVALIDCALL.
HRESULT Direct3D::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) {
  if (!out || adapter >= GetAdapterCount() || !IsDisplayFormat(format)) return D3DERR_INVALIDCALL;
  int n = SDL_GetNumDisplayModes(int(adapter));
  UINT seen = 0;
  for (int i = 0; i < n; ++i) {
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(int(adapter), i, &m) != 0 || FormatOfSdlPixelFormat(m.format) != format) continue;
    if (seen++ == mode) {
      *out = {UINT(m.w), UINT(m.h), UINT(m.refresh_rate), format};
      return D3D_OK;
    }
  }
  return D3DERR_INVALIDCALL;
}

HRESULT Direct3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) {
  if (!mode || adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
  // The desktop mode is asked for, so a fullscreen mode set by CreateDevice doesn't change the
  // answer.
  SDL_DisplayMode m;
  if (SDL_GetDesktopDisplayMode(int(adapter), &m) != 0) return D3DERR_NOTAVAILABLE;
  *mode = {UINT(m.w), UINT(m.h), UINT(m.refresh_rate), FormatOfSdlPixelFormat(m.format)};
  return D3D_OK;
}

HRESULT Direct3D::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                  D3DFORMAT backBufferFormat, BOOL windowed) {
  if (adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
  if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
  if (!IsDisplayFormat(adapterFormat) || !IsBackBufferFormat(backBufferFormat) ||
      !SameColourDepth(adapterFormat, backBufferFormat))
    return D3DERR_NOTAVAILABLE;
  // Fullscreen needs a real mode in this format; a window doesn't switch modes, so it skips the
  // test.
  if (!windowed && GetAdapterModeCount(adapter, adapterFormat) == 0) return D3DERR_NOTAVAILABLE;
  return D3D_OK;
}

HRESULT Direct3D::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat, BOOL,
                                             D3DMULTISAMPLE_TYPE samples, DWORD* qualityLevels) {
  // Cleared first, so each failing return below leaves zero levels.
  if (qualityLevels) *qualityLevels = 0;
  if (adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
  if (type != D3DDEVTYPE_HAL || !FindFormat(surfaceFormat)) return D3DERR_NOTAVAILABLE;
  if (samples > 16) return D3DERR_INVALIDCALL;
  const GlFacts& f = Facts();
  // With a limit of 8 samples, a request for 4 passes and one for 16 is refused as unavailable.
  bool ok = samples == D3DMULTISAMPLE_NONE || (samples == D3DMULTISAMPLE_NONMASKABLE && f.maxSamples >= 2) ||
            GLint(samples) <= f.maxSamples;
  if (!ok) return D3DERR_NOTAVAILABLE;
  if (qualityLevels) *qualityLevels = 1;
  return D3D_OK;
}

HRESULT Direct3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) {
  if (!caps || adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
  if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
  FillCaps(Facts(), adapter, *caps);
  return D3D_OK;
}

HRESULT Direct3D::CreateDevice(UINT adapter, D3DDEVTYPE type, PlatformWindow* focusWindow, DWORD,
                               D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) {
  if (!device) return D3DERR_INVALIDCALL;
  *device = nullptr;
  if (!params || adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
  if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
  PlatformWindow* wnd = params->hDeviceWindow ? params->hDeviceWindow : focusWindow;
  SDL_Window* window = SdlWindowOf(wnd);
  if (!window) return D3DERR_INVALIDCALL;

  // Defaults are filled into a copy, so a failure before the copy is written back leaves the
  // caller's parameters as they were.
  D3DPRESENT_PARAMETERS p = *params;
  if (p.Windowed) {
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    // Zero means "use the window's size", per dimension: an 800x600 window with a requested 0x480
    // gives an 800x480 back buffer.
    if (p.BackBufferWidth == 0) p.BackBufferWidth = UINT(w);
    if (p.BackBufferHeight == 0) p.BackBufferHeight = UINT(h);
    if (p.BackBufferFormat == D3DFMT_UNKNOWN) {
      D3DDISPLAYMODE mode;
      p.BackBufferFormat = GetAdapterDisplayMode(adapter, &mode) == D3D_OK ? mode.Format : D3DFMT_X8R8G8B8;
    }
  } else {
    if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) return D3DERR_INVALIDCALL;
    SDL_DisplayMode want{};
    want.w = int(p.BackBufferWidth);
    want.h = int(p.BackBufferHeight);
    want.refresh_rate = int(p.FullScreen_RefreshRateInHz);
    SDL_DisplayMode closest;
    if (!SDL_GetClosestDisplayMode(int(adapter), &want, &closest)) return D3DERR_NOTAVAILABLE;
    // The window takes the requested size while the display takes the closest mode, which may be
    // larger. The back buffer keeps the requested size.
    SDL_SetWindowSize(window, want.w, want.h);
    if (SDL_SetWindowDisplayMode(window, &closest) != 0 ||
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) != 0)
      return D3DERR_NOTAVAILABLE;
  }
  if (p.BackBufferCount == 0) p.BackBufferCount = 1;
  // Has to come after the windowed branch, where an unknown format is replaced by the desktop's.
  if (!FindFormat(p.BackBufferFormat) || !FindFormat(p.BackBufferFormat)->renderable) return D3DERR_INVALIDCALL;
  // Catches a window that itself has a zero width or height.
  if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) return D3DERR_INVALIDCALL;
  *params = p;

  auto* dev = new Device(this, window, p, adapter);
  // The completed parameters are already back with the caller here, even if Init fails. A failed
  // device is given up through Release, and *device stays null.
  HRESULT hr = dev->Init();
  if (FAILED(hr)) {
    dev->Release();
    return hr;
  }
  *device = dev;
  return D3D_OK;
}

}  // namespace plat::d3d

// Returns null on a version mismatch or when video can't start; otherwise the caller owns the new
// object.
IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
  if (sdkVersion != D3D_SDK_VERSION) return nullptr;
  if (!plat::EnsureVideo()) return nullptr;
  return new plat::d3d::Direct3D();
}
