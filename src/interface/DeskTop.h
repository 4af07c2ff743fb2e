#pragma once
// The interface desktop that owns the interface tree. It holds the switches the core's
// frame and tick read (pause, interface mode, scene off, painting, stand-alone frames).
#include <cstdint>

class TDeskTop {
 public:
  void Upload() {}
  void UpdateAllGeometry() {}
  void UpdateVisibleGeometry() {}
  void TickAll(int frameMs);
  // Draws the interface; in stand-alone mode the paint is a frame of its own.
  void Paint();

  uint8_t paused = 0;
  uint8_t interfaceMode = 0;  // 1 in game, 9 interface hidden
  bool mouseLook = false;
  bool sceneOff = false;
  int painting = 0;
  int standAloneFrame = 1;
};

extern TDeskTop* DeskTop;
