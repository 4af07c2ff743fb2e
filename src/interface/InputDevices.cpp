#include "interface/InputDevices.h"

TInputDeviceManager* InputDevices = nullptr;

void TInputDeviceManager::Poll(float) {}

void IE_InitDirectInputDevices(PlatformWindow*) {
  if (!InputDevices) InputDevices = new TInputDeviceManager;
}
