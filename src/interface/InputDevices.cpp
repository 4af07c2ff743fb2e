#include "interface/InputDevices.h"

#include <SDL.h>

#include "interface/DeskTop.h"
#include "platform/input/keys.h"
#include "platform/win/window.h"

TInputDeviceManager* InputDevices = nullptr;

TInputDeviceManager::TInputDeviceManager() {
  keys_.reserve(kKeyboardBuffer);
  keyBatch_.reserve(kKeyboardBuffer);
  mouse_.reserve(64);
  mouseBatch_.reserve(64);
}

TInputDeviceManager::~TInputDeviceManager() {
  if (observer_ >= 0) RemoveEventObserver(observer_);
}

void TInputDeviceManager::AcquireMouse(bool on) {
  mouseAcquired = on;
  if (!on) mouse_.clear();
}

void TInputDeviceManager::AcquireKeyboard(bool on) {
  keyboardAcquired = on;
  if (!on) keys_.clear();
}

void TInputDeviceManager::OnEvent(const SDL_Event& ev) {
  switch (ev.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      // A held key is one press and one release, as the keyboard device reports it.
      if (!keyboardAcquired || ev.key.repeat) return;
      const int code = plat::ScanCodeFromSdl(ev.key.keysym.scancode);
      if (code && keys_.size() < kKeyboardBuffer) keys_.push_back({code, ev.type == SDL_KEYDOWN});
      return;
    }
    case SDL_MOUSEMOTION:
      if (mouseAcquired) mouse_.push_back({MouseRecord::Move, ev.motion.xrel, ev.motion.yrel});
      return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (!mouseAcquired) return;
      const int button = ev.button.button == SDL_BUTTON_LEFT    ? 0
                         : ev.button.button == SDL_BUTTON_RIGHT ? 1
                         : ev.button.button == SDL_BUTTON_MIDDLE ? 2
                                                                : -1;
      if (button >= 0) mouse_.push_back({MouseRecord::Button, button, ev.type == SDL_MOUSEBUTTONDOWN ? 1 : 0});
      return;
    }
    case SDL_MOUSEWHEEL: {
      if (!mouseAcquired) return;
      int notches = ev.wheel.y;
      if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
      if (notches) mouse_.push_back({MouseRecord::Wheel, notches * 120, 0});
      return;
    }
    default: return;
  }
}

void TInputDeviceManager::Poll(float) {
  PollKeyboard();
  PollMouse();
}

void TInputDeviceManager::PollKeyboard() {
  if (keys_.empty()) return;
  keyBatch_.swap(keys_);
  keys_.clear();
  for (const KeyRecord& k : keyBatch_)
    if (DeskTop) DeskTop->KeyEvent(k.code, k.pressed);
}

void TInputDeviceManager::PollMouse() {
  if (mouse_.empty()) return;
  mouseBatch_.swap(mouse_);
  mouse_.clear();
  int dx = 0, dy = 0, wheel = 0;
  for (const MouseRecord& m : mouseBatch_) {
    switch (m.kind) {
      case MouseRecord::Move: dx += m.a; dy += m.b; break;
      case MouseRecord::Wheel: wheel += m.a; break;
      case MouseRecord::Button:
        if (DeskTop) DeskTop->MouseButtonEvent(m.a, m.b != 0);
        break;
    }
  }
  if ((dx || dy) && DeskTop) DeskTop->MouseMoveEvent(dx, dy);
  if (wheel && DeskTop) DeskTop->MouseWheelEvent(wheel);
}

void IE_InitDirectInputDevices(PlatformWindow*) {
  if (!InputDevices) InputDevices = new TInputDeviceManager;
  InputDevices->AcquireKeyboard(true);
  InputDevices->AcquireMouse(true);
  InputDevices->Open();
}

void TInputDeviceManager::Open() {
  if (observer_ >= 0) return;
  observer_ = AddEventObserver([this](const SDL_Event& ev) { OnEvent(ev); });
}
