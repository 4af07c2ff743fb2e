#pragma once
// Keyboard, mouse and joystick. The main window's message pump hands every input event
// to the manager, which keeps them as the devices' buffers would; once per frame Poll
// delivers them to the desktop as key codes (scan codes), buttons, summed movement and
// wheel (120 per notch).
#include <cstddef>
#include <cstdint>
#include <vector>

union SDL_Event;

class TInputDeviceManager {
 public:
  TInputDeviceManager();
  ~TInputDeviceManager();
  TInputDeviceManager(const TInputDeviceManager&) = delete;
  TInputDeviceManager& operator=(const TInputDeviceManager&) = delete;

  void Poll(float frameMs);
  void AcquireMouse(bool on);
  void AcquireKeyboard(bool on);
  // Takes the window's input events from now on.
  void Open();
  // One event of the window's pump.
  void OnEvent(const SDL_Event& ev);

  bool mouseAcquired = false;
  bool keyboardAcquired = false;

  // The keyboard device buffers this many events between two polls; more are lost.
  static constexpr size_t kKeyboardBuffer = 16;

 private:
  struct KeyRecord {
    int code;
    bool pressed;
  };
  struct MouseRecord {
    enum Kind : uint8_t { Move, Button, Wheel } kind;
    int a, b;  // dx, dy / button, pressed / delta
  };
  void PollKeyboard();
  void PollMouse();

  // Events gather in one buffer and are delivered from the other, so a poll allocates
  // nothing and a script run by an event may reach the manager again.
  std::vector<KeyRecord> keys_, keyBatch_;
  std::vector<MouseRecord> mouse_, mouseBatch_;
  int observer_ = -1;
};

extern TInputDeviceManager* InputDevices;

struct PlatformWindow;
// Opens the input devices for the main window (start-up step 20).
void IE_InitDirectInputDevices(PlatformWindow* wnd);
