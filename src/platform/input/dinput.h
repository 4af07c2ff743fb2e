#pragma once
// Keyboard, mouse and game controller as the engine's input code is written against
// them: a DirectInput 8-shaped object that creates devices, each with a data format, a
// cooperative level, buffer and range properties, acquisition, buffered device data and
// polled state. Built on SDL2's events and joysticks.
//
// Events reach the devices through the window's pump: the object registers itself with
// it when created. Keys keep the engine's scan codes (platform/input/keys.h); a buffered
// key or button event carries 0x80 in its data while pressed. An acquired exclusive
// mouse puts SDL into relative mode (the system cursor is hidden and never leaves the
// window; nothing is warped). Acquiring a foreground device for a window without input
// focus fails at once; a window's loss of focus makes its foreground devices lost.
#include <cstddef>
#include <cstdint>

#include "platform/win/types.h"
#include "platform/win/window.h"

union SDL_Event;

using HINSTANCE = void*;
constexpr DWORD DIRECTINPUT_VERSION = 0x0800;

// Results. Success codes are the platform's; the failures are our own values.
constexpr HRESULT DI_OK = S_OK;
constexpr HRESULT DI_NOEFFECT = S_FALSE;
constexpr HRESULT DI_BUFFEROVERFLOW = S_FALSE;
constexpr HRESULT DIERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DIERR_INPUTLOST = static_cast<HRESULT>(0x8A1D0001u);
constexpr HRESULT DIERR_NOTACQUIRED = static_cast<HRESULT>(0x8A1D0002u);
constexpr HRESULT DIERR_OTHERAPPHASPRIO = static_cast<HRESULT>(0x8A1D0003u);
constexpr HRESULT DIERR_NOTINITIALIZED = static_cast<HRESULT>(0x8A1D0005u);
constexpr HRESULT DIERR_DEVICENOTREG = static_cast<HRESULT>(0x8A1D0006u);
constexpr HRESULT DIERR_ACQUIRED = static_cast<HRESULT>(0x8A1D0007u);

// Cooperative levels.
constexpr DWORD DISCL_EXCLUSIVE = 0x1, DISCL_NONEXCLUSIVE = 0x2, DISCL_FOREGROUND = 0x4, DISCL_BACKGROUND = 0x8;

// Device identities.
extern const GUID GUID_SysKeyboard;
extern const GUID GUID_SysMouse;
extern const IID IID_IDirectInput8;

// Data formats: the size of the state a device of that kind reports.
struct DIDATAFORMAT {
  DWORD dwSize;
  DWORD dwDataSize;
};
extern const DIDATAFORMAT c_dfDIKeyboard;  // 256 bytes, one per scan code
extern const DIDATAFORMAT c_dfDIMouse;     // DIMOUSESTATE
extern const DIDATAFORMAT c_dfDIJoystick;  // DIJOYSTATE, 80 bytes

struct DIMOUSESTATE {
  LONG lX, lY, lZ;
  BYTE rgbButtons[4];
};
// The offsets of the mouse's buffered events are those of its state's fields.
constexpr DWORD DIMOFS_X = 0, DIMOFS_Y = 4, DIMOFS_Z = 8, DIMOFS_BUTTON0 = 12, DIMOFS_BUTTON1 = 13,
                DIMOFS_BUTTON2 = 14;

struct DIJOYSTATE {
  LONG lX, lY, lZ;
  LONG lRx, lRy, lRz;
  LONG rglSlider[2];
  DWORD rgdwPOV[4];
  BYTE rgbButtons[32];
};
static_assert(sizeof(DIJOYSTATE) == 80);

struct DIDEVICEOBJECTDATA {
  DWORD dwOfs;
  DWORD dwData;
  DWORD dwTimeStamp;
  DWORD dwSequence;
  UINT_PTR uAppData;
};

// Properties: a header followed by the value.
using DIPROPID = int;
constexpr DIPROPID DIPROP_BUFFERSIZE = 1;
constexpr DIPROPID DIPROP_RANGE = 4;
constexpr DWORD DIPH_DEVICE = 0, DIPH_BYOFFSET = 1, DIPH_BYID = 2;
struct DIPROPHEADER {
  DWORD dwSize;
  DWORD dwHeaderSize;
  DWORD dwObj;
  DWORD dwHow;
};
struct DIPROPDWORD {
  DIPROPHEADER diph;
  DWORD dwData;
};
struct DIPROPRANGE {
  DIPROPHEADER diph;
  LONG lMin;
  LONG lMax;
};

struct DIDEVCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwDevType;
  DWORD dwAxes;
  DWORD dwButtons;
  DWORD dwPOVs;
};

struct DIDEVICEINSTANCE {
  DWORD dwSize;
  GUID guidInstance;
  GUID guidProduct;
  DWORD dwDevType;
  char tszInstanceName[260];
  char tszProductName[260];
};

constexpr DWORD DIDFT_AXIS = 0x3, DIDFT_BUTTON = 0xC, DIDFT_ALL = 0;
struct DIDEVICEOBJECTINSTANCE {
  DWORD dwSize;
  GUID guidType;
  DWORD dwOfs;
  DWORD dwType;
  char tszName[260];
};

constexpr BOOL DIENUM_STOP = 0, DIENUM_CONTINUE = 1;
constexpr DWORD DI8DEVCLASS_ALL = 0, DI8DEVCLASS_GAMECTRL = 4;
constexpr DWORD DIEDFL_ALLDEVICES = 0, DIEDFL_ATTACHEDONLY = 1;
using LPDIENUMDEVICESCALLBACK = BOOL (*)(const DIDEVICEINSTANCE*, void*);
using LPDIENUMDEVICEOBJECTSCALLBACK = BOOL (*)(const DIDEVICEOBJECTINSTANCE*, void*);

class IDirectInput8;

class IDirectInputDevice8 {
 public:
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual HRESULT GetCapabilities(DIDEVCAPS* caps) = 0;
  virtual HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACK callback, void* context, DWORD flags) = 0;
  virtual HRESULT SetProperty(DIPROPID property, const DIPROPHEADER* header) = 0;
  virtual HRESULT GetProperty(DIPROPID property, DIPROPHEADER* header) = 0;
  virtual HRESULT Acquire() = 0;
  virtual HRESULT Unacquire() = 0;
  virtual HRESULT GetDeviceState(DWORD size, void* data) = 0;
  // Takes up to *count events (in), tells how many were taken (out). DI_BUFFEROVERFLOW
  // says events were lost because the buffer was full.
  virtual HRESULT GetDeviceData(DWORD objectDataSize, DIDEVICEOBJECTDATA* data, DWORD* count, DWORD flags) = 0;
  virtual HRESULT SetDataFormat(const DIDATAFORMAT* format) = 0;
  virtual HRESULT SetCooperativeLevel(HWND wnd, DWORD flags) = 0;
  virtual HRESULT Poll() = 0;

 protected:
  virtual ~IDirectInputDevice8() = default;
};

class IDirectInput8 {
 public:
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual HRESULT CreateDevice(const GUID& guid, IDirectInputDevice8** device, void* outer) = 0;
  virtual HRESULT EnumDevices(DWORD devClass, LPDIENUMDEVICESCALLBACK callback, void* context, DWORD flags) = 0;
  // The pump's hand-over of one window event (the object receives the pump's events by
  // itself; this is that entry).
  virtual void HandleEvent(const SDL_Event& ev) = 0;

 protected:
  virtual ~IDirectInput8() = default;
};

HRESULT DirectInput8Create(HINSTANCE instance, DWORD version, REFIID iid, void** out, void* outer);

namespace plat {
// True while an exclusive mouse holds the pointer (SDL's relative mode is requested).
bool MouseCaptured();
// The number of Acquire calls made on devices since the process began: lets a caller see
// how often its code retries a lost device.
uint64_t AcquireCallCount();
}  // namespace plat
