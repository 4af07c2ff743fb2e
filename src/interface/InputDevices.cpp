/*
 * Turns keyboard, mouse and joystick input, read through DirectInput, into DeskTop events and
 * camera moves. IE_InitDirectInputDevices makes the manager and opens its devices for a window;
 * OnEvent passes SDL events to the DirectInput object, and Poll reads the three devices in turn.
 * Mouse and joystick moves meet in DeliverMove, which applies inversion and game speed. Settings
 * go through InputGameLink, and without it they read as 0.
 */
#include "interface/InputDevices.h"

#include <cmath>
#include <cstdlib>

#include "core/EngineError.h"
#include "core/Timers.h"
#include "interface/DeskTop.h"
#include "physics/GameCamera.h"

TInputDeviceManager* InputDevices = nullptr;
TInputGameLink* InputGameLink = nullptr;

// ---------------------------------------------------------------- camera link

void TCameraLink::MouseMove(int dx, int dy) {
  if (GameCamera) GameCamera->MouseMove(dx, dy);
}
void TCameraLink::MouseButtons(bool zoom, bool rotate) {
  if (GameCamera) GameCamera->MouseButtons(zoom, rotate);
}
void TCameraLink::Zoom(float amount) {
  if (GameCamera) GameCamera->Zoom(amount);
}

namespace {
TCameraLink g_defaultCameraLink;
// Starts at the default link and goes back to it when SetCameraLink gets null, so CameraLink() has
// an object to return. A caller's link is held by pointer and not deleted here.
TCameraLink* g_cameraLink = &g_defaultCameraLink;

int IniInt(const char* name) { return InputGameLink ? InputGameLink->IniInt(name) : 0; }
float IniFloat(const char* name) { return InputGameLink ? InputGameLink->IniFloat(name) : 0.0f; }
void SetIniInt(const char* name, int value) {
  if (InputGameLink) InputGameLink->SetIniInt(name, value);
}

// A move as the desktop and the camera take it: scaled by the game speed, the vertical
// part turned over only when both inversion switches are on.
void DeliverMove(double dx, double dy, uint8_t invert) {
  if (IniInt("controllerInversion") == 1 && invert) dy = -dy;
  const double s = GameSpeedFactor;
  // Each move is rounded by itself and the remainder is dropped: at a speed factor of 0.5 a move
  // of 5 becomes 2, and a move of 1 becomes 0.
  const int mx = RoundHalfEven(dx * s), my = RoundHalfEven(dy * s);
  if (DeskTop) DeskTop->MouseMoveEvent(mx, my);
  CameraLink().MouseMove(mx, my);
}
}  // namespace

TCameraLink& CameraLink() { return *g_cameraLink; }
void SetCameraLink(TCameraLink* link) { g_cameraLink = link ? link : &g_defaultCameraLink; }

// nearbyint follows the current rounding mode; in the default one 2.5 gives 2 and 3.5 gives 4.
int RoundHalfEven(double v) { return int(std::nearbyint(v)); }

// ---------------------------------------------------------------- joystick

namespace {
// Sets the range of each enumerated axis to -1000..1000, which Poll relies on when it divides the
// position by 1000.
BOOL CountAxis(const DIDEVICEOBJECTINSTANCE* obj, void* context) {
  auto* device = static_cast<IDirectInputDevice8*>(context);
  DIPROPRANGE range{};
  range.diph.dwSize = sizeof range;
  range.diph.dwHeaderSize = sizeof range.diph;
  range.diph.dwHow = DIPH_BYID;
  range.diph.dwObj = obj->dwType;
  range.lMin = -1000;
  range.lMax = 1000;
  device->SetProperty(DIPROP_RANGE, &range.diph);
  return DIENUM_CONTINUE;
}

struct JoystickSearch {
  IDirectInput8* di;
  TJoystickWrapper* wrapper;
};

// Runs for each attached controller until one opens: a failed CreateDevice moves on to the next,
// and the first success stops the search.
BOOL TryJoystick(const DIDEVICEINSTANCE* inst, void* context) {
  auto* search = static_cast<JoystickSearch*>(context);
  TJoystickWrapper& w = *search->wrapper;
  IDirectInputDevice8* device = nullptr;
  if (FAILED(search->di->CreateDevice(inst->guidInstance, &device, nullptr))) {
    SetIniInt("joystick", 0);
    return DIENUM_CONTINUE;
  }
  w.device = device;
  w.present = 1;
  CheckDXResult(device->SetDataFormat(&c_dfDIJoystick), "Faild IE_InitDirectInputDevices.did_Joystick.SetDataFormat()",
                "mhl");
  CheckDXResult(device->SetCooperativeLevel(w.window, DISCL_EXCLUSIVE | DISCL_FOREGROUND),
                "Failed IE_InitDirectInputDevices.did_Joystick.SetCooperativeLevel()", "mhl");
  DIDEVCAPS caps{};
  caps.dwSize = sizeof caps;
  CheckDXResult(device->GetCapabilities(&caps), "--1", "mhl");
  CheckDXResult(device->EnumObjects(&CountAxis, device, DIDFT_AXIS), "--2", "mhl");
  SetIniInt("joystick", 0);
  return DIENUM_STOP;
}
}  // namespace

TJoystickWrapper::~TJoystickWrapper() { Close(); }

void TJoystickWrapper::Close() {
  if (device) {
    device->Unacquire();
    device->Release();
  }
  device = nullptr;
  present = 0;
}

void TJoystickWrapper::Init(IDirectInput8* di, HWND wnd) {
  // Stored before the search because TryJoystick needs it for the cooperative level. An earlier
  // device must be closed by now, since its pointer gets overwritten; InitDevices does that
  // through Release.
  window = wnd;
  if (!di) return;
  JoystickSearch search{di, this};
  di->EnumDevices(DI8DEVCLASS_GAMECTRL, &TryJoystick, &search, DIEDFL_ATTACHEDONLY);
}

void TJoystickWrapper::Poll(float frameMs) {
  // Written anew on each call: it ends as 1 while a device is held, even if the checks below stop
  // the steering.
  SetIniInt("joystick", 0);
  if (!present || !device) return;
  SetIniInt("joystick", 1);
  // While this returns early, buttons keeps the last values seen, so a button that differs
  // afterwards is reported then.
  if (!DeskTop || DeskTop->paused || DeskTop->interfaceMode != 1 || !InputGameLink || !InputGameLink->PlayerHasShip())
    return;
  const HRESULT polled = device->Poll();
  if (FAILED(polled)) {
    // One try a frame: a controller that was pulled out stays lost, and asking again
    // and again would hold the frame for ever.
    if (polled == DIERR_NOTACQUIRED || polled == DIERR_INPUTLOST) device->Acquire();
    return;
  }
  DIJOYSTATE state;
  if (FAILED(device->GetDeviceState(sizeof state, &state))) return;
  const double x = state.lX / 1000.0, y = state.lY / 1000.0;
  const double t = frameMs / 100.0, sensitivity = IniFloat("jSensitivity");
  // Squares the deflection but keeps its sign, so small movements stay fine. With x = -0.5, a 20
  // ms frame and a sensitivity of 100, the step is -0.25 * 0.2 * 100 = -5.
  const int steerX = RoundHalfEven(std::fabs(x) * x * t * sensitivity);
  const int steerY = RoundHalfEven(std::fabs(y) * y * t * sensitivity);
  for (int i = 0; i < 32; ++i) {
    if (state.rgbButtons[i] == buttons[i]) continue;
    buttons[i] = state.rgbButtons[i];
    // Buttons take codes 1000 to 1031, clear of the keyboard's offsets below 256; the sliders go
    // on from 1032.
    if (DeskTop) DeskTop->KeyEvent(1000 + i, (buttons[i] & 0x80) != 0);
  }
  for (int j = 0; j < 2; ++j) {
    const int32_t v = state.rglSlider[j], w = sliders[j];
    if (v == w) continue;
    int code = 0, n = 0;
    // A falling slider sends 1032 or 1034, a rising one 1033 or 1035. If slider 0 goes from 0 to
    // 300, |0 + 100 - 300| / 100 = 2, plus 1, gives three presses of 1033.
    if (v < w - 100) {
      code = 1032 + 2 * j;
      n = RoundHalfEven(std::abs(double(w) - 100 - v) / 100.0) + 1;
    } else if (v > w + 100) {
      code = 1033 + 2 * j;
      n = RoundHalfEven(std::abs(double(w) + 100 - v) / 100.0) + 1;
    } else {
      continue;  // gathered until the move exceeds 100
    }
    sliders[j] = v;
    for (int k = 0; k < n && DeskTop; ++k) {
      DeskTop->KeyEvent(code, true);
      DeskTop->KeyEvent(code, false);
    }
  }
  if (steerX == 0 && steerY == 0) return;
  DeliverMove(steerX, steerY, InputDevices ? InputDevices->invert : 0);
}

// ---------------------------------------------------------------- manager

TInputDeviceManager::~TInputDeviceManager() { Release(); }

void TInputDeviceManager::Release() {
  // The devices go before the DirectInput object that made them. Pointers are cleared, so
  // InitDevices and the destructor can both call this.
  joystick.Close();
  for (IDirectInputDevice8** d : {&keyboard_, &mouse_}) {
    if (!*d) continue;
    (*d)->Unacquire();
    (*d)->Release();
    *d = nullptr;
  }
  if (di_) di_->Release();
  di_ = nullptr;
}

void TInputDeviceManager::InitDevices(HWND wnd) {
  Release();
  invert = 0;
  void* out = nullptr;
  CheckDXResult(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8, &out, nullptr),
                "Faild IE_InitDirectInputDevices.DirectInputCreate()", "mhl");
  di_ = static_cast<IDirectInput8*>(out);
  if (!di_) return;

  CheckDXResult(di_->CreateDevice(GUID_SysKeyboard, &keyboard_, nullptr),
                "Faild IE_InitDirectInputDevices.di.CreateDevice(GUID_Keyboard)", "mhl");
  if (keyboard_) {
    CheckDXResult(keyboard_->SetDataFormat(&c_dfDIKeyboard), "Faild IE_InitDirectInputDevices.did_keyboard.SetDataFormat()",
                  "mhl");
    CheckDXResult(keyboard_->SetCooperativeLevel(wnd, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND),
                  "Faild IE_InitDirectInputDevices.did_keyboard.SetCooperativeLevel()", "mhl");
    // DirectInput refuses a new buffer size on an acquired device, so this comes before Acquire.
    // PollKeyboard reads buffered data and needs the buffer.
    DIPROPDWORD size{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, DWORD(kKeyboardBuffer)};
    CheckDXResult(keyboard_->SetProperty(DIPROP_BUFFERSIZE, &size.diph),
                  "Failed IE_InitDirectInputDevices.did_keyboard.SetProperty()", "mhl");
    // An unfocused window cannot take the keyboard now; its activation acquires it.
    keyboard_->Acquire();
  }

  CheckDXResult(di_->CreateDevice(GUID_SysMouse, &mouse_, nullptr),
                "Faild IE_InitDirectInputDevices.di.CreateDevice(GUID_Mouse)", "mhl");
  if (mouse_) {
    CheckDXResult(mouse_->SetDataFormat(&c_dfDIMouse), "Faild IE_InitDirectInputDevices.did_mouse.SetDataFormat()", "mhl");
    CheckDXResult(mouse_->SetCooperativeLevel(wnd, DISCL_EXCLUSIVE | DISCL_FOREGROUND),
                  "Failed IE_InitDirectInputDevices.did_mouse.SetCooperativeLevel()", "mhl");
    DIPROPDWORD size{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, DWORD(kMouseBuffer)};
    CheckDXResult(mouse_->SetProperty(DIPROP_BUFFERSIZE, &size.diph),
                  "Failed IE_InitDirectInputDevices.did_mouse.SetProperty()", "mhl");
    mouse_->Acquire();
  }

  joystick.Init(di_, wnd);
}

void TInputDeviceManager::AcquireMouse(bool on) {
  if (!mouse_) return;
  if (on) mouse_->Acquire();
  else mouse_->Unacquire();
}

void TInputDeviceManager::AcquireKeyboard(bool on) {
  if (!keyboard_) return;
  if (on) keyboard_->Acquire();
  else keyboard_->Unacquire();
}

void TInputDeviceManager::OnEvent(const SDL_Event& ev) {
  if (di_) di_->HandleEvent(ev);
}

void TInputDeviceManager::Poll(float frameMs) {
  PollKeyboard();
  PollMouse();
  // The joystick alone needs the frame time: the mouse reports distances, but a stick reports a
  // held position.
  joystick.Poll(frameMs);
}

void TInputDeviceManager::PollKeyboard() {
  if (!keyboard_) return;
  DWORD count = kKeyboardBuffer;
  HRESULT hr = keyboard_->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), keyData_, &count, 0);
  if (hr == DIERR_INPUTLOST) {
    keyboard_->Acquire();
    // The call takes the capacity in count and returns the number read there, so it is reset
    // before the single retry.
    count = kKeyboardBuffer;
    hr = keyboard_->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), keyData_, &count, 0);
  }
  if (FAILED(hr)) return;
  for (DWORD i = 0; i < count; ++i)
    if (DeskTop) DeskTop->KeyEvent(int(keyData_[i].dwOfs), (keyData_[i].dwData & 0x80) != 0);
}

void TInputDeviceManager::PollMouse() {
  if (!mouse_) return;
  int dx = 0, dy = 0, wheel = 0;
  // Empties the buffer one record at a time. Motion is summed, so 3, -1 and 4 make one move of 6,
  // while buttons are sent at once and reach DeskTop before that move.
  for (;;) {
    DIDEVICEOBJECTDATA e;
    DWORD count = 1;
    HRESULT hr = mouse_->GetDeviceData(sizeof e, &e, &count, 0);
    if (hr == DIERR_INPUTLOST) {
      mouse_->Acquire();
      count = 1;
      hr = mouse_->GetDeviceData(sizeof e, &e, &count, 0);
    }
    if (FAILED(hr) || count == 0) break;
    switch (e.dwOfs) {
      // dwData is unsigned; the cast brings the sign back, so 0xFFFFFFFF counts as -1.
      case DIMOFS_X: dx += LONG(e.dwData); break;
      case DIMOFS_Y: dy += LONG(e.dwData); break;
      case DIMOFS_Z: wheel += LONG(e.dwData); break;
      case DIMOFS_BUTTON0:
      case DIMOFS_BUTTON1:
      case DIMOFS_BUTTON2:
        // The button offsets are consecutive, so the difference is the button number, 0 to 2.
        if (DeskTop) DeskTop->MouseButtonEvent(int(e.dwOfs - DIMOFS_BUTTON0), (e.dwData & 0x80) != 0);
        break;
      default: break;
    }
  }
  if (dx || dy) DeliverMove(dx, dy, invert);
  if (wheel && DeskTop) DeskTop->MouseWheelEvent(wheel);
}

void IE_InitDirectInputDevices(HWND wnd) {
  // A later call keeps the manager, and InitDevices releases the old devices before it opens new
  // ones for the given window.
  if (!InputDevices) InputDevices = new TInputDeviceManager;
  InputDevices->InitDevices(wnd);
}
