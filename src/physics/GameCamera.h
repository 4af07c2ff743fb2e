#pragma once
// The holder of the game's camera. It exists from the start of the program; its camera
// is made once the main window exists.
#include <cstdint>

class TGameCamera {
 public:
  void CreateCamera() { created = true; }
  void EnableUserControl(uint32_t flags, uint32_t flags2) {
    (void)flags2;
    if (flags & 1) userControl = true;
  }
  void Tick(float frameMs) { (void)frameMs; }

  bool created = false;
  bool userControl = false;
};

extern TGameCamera* GameCamera;
