#pragma once
// Keyboard, mouse and the first game controller, read through the DirectInput-shaped
// devices once per frame and delivered to the desktop (key codes, buttons, one summed
// move, the wheel at 120 a notch) and to the game camera (the move).
#include <cstddef>
#include <cstdint>

#include "platform/input/dinput.h"

// What input reads of the game that the interface sits below: the ini values and
// whether the player has a ship. The game installs it; without it no ini value is set
// and there is no player ship.
class TInputGameLink {
 public:
  virtual ~TInputGameLink() = default;
  virtual int IniInt(const char* name) = 0;
  virtual float IniFloat(const char* name) = 0;
  virtual void SetIniInt(const char* name, int value) = 0;
  virtual bool PlayerHasShip() = 0;
};
extern TInputGameLink* InputGameLink;

// The game camera as input and the desktop drive it. The default goes to the game
// camera; a test may put its own in place.
class TCameraLink {
 public:
  virtual ~TCameraLink() = default;
  virtual void MouseMove(int dx, int dy);
  virtual void MouseButtons(bool zoom, bool rotate);
  virtual void Zoom(float amount);
};
TCameraLink& CameraLink();
// nullptr puts the default back.
void SetCameraLink(TCameraLink* link);

class TJoystickWrapper {
 public:
  ~TJoystickWrapper();
  // Opens the first attached game controller that can be created.
  void Init(IDirectInput8* di, HWND wnd);
  void Poll(float frameMs);
  void Close();

  uint8_t buttons[32] = {};
  int32_t sliders[2] = {};
  IDirectInputDevice8* device = nullptr;
  uint8_t present = 0;
  HWND window = nullptr;
};

class TInputDeviceManager {
 public:
  TInputDeviceManager() = default;
  ~TInputDeviceManager();
  TInputDeviceManager(const TInputDeviceManager&) = delete;
  TInputDeviceManager& operator=(const TInputDeviceManager&) = delete;

  // Creates the input object and the devices for the window (nullptr: no window, the
  // devices take input without one).
  void InitDevices(HWND wnd);
  void Poll(float frameMs);
  // Acquire (true) or release; nothing while the device does not exist.
  void AcquireMouse(bool on);
  void AcquireKeyboard(bool on);
  // One event of the window's pump, handed over by hand (the devices also take the
  // pump's events themselves).
  void OnEvent(const SDL_Event& ev);

  IDirectInput8* DirectInput() const { return di_; }
  IDirectInputDevice8* Keyboard() const { return keyboard_; }
  IDirectInputDevice8* Mouse() const { return mouse_; }

  uint8_t invert = 0;
  TJoystickWrapper joystick;

  // The devices' buffers: more events between two polls are lost.
  static constexpr size_t kKeyboardBuffer = 16;
  static constexpr size_t kMouseBuffer = 1024;

 private:
  void PollKeyboard();
  void PollMouse();
  void Release();

  IDirectInput8* di_ = nullptr;
  IDirectInputDevice8* keyboard_ = nullptr;
  IDirectInputDevice8* mouse_ = nullptr;
  DIDEVICEOBJECTDATA keyData_[kKeyboardBuffer] = {};
};

extern TInputDeviceManager* InputDevices;

// Round to the nearest integer, an exact half to the even neighbour.
int RoundHalfEven(double v);

// Opens the input devices for the main window (start-up step 20).
void IE_InitDirectInputDevices(HWND wnd);
