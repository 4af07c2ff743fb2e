#pragma once
// Keyboard, mouse and joystick. Events come through the main window's message pump; the
// manager keeps whether the game holds the devices.
class TInputDeviceManager {
 public:
  void Poll(float frameMs);
  void AcquireMouse(bool on) { mouseAcquired = on; }
  void AcquireKeyboard(bool on) { keyboardAcquired = on; }

  bool mouseAcquired = false;
  bool keyboardAcquired = false;
};

extern TInputDeviceManager* InputDevices;

struct PlatformWindow;
// Opens the input devices for the main window (start-up step 20).
void IE_InitDirectInputDevices(PlatformWindow* wnd);
