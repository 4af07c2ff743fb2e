#pragma once
// The pixels of the whole X display, counted by colour.
#include <cstdint>

struct ScreenCensus {
  long clear = 0;  // pixels of the given colour
  long drawn = 0;  // pixels of neither that colour nor the empty display (black)
};

// Reads the root window of $DISPLAY; all zero when there is no display.
ScreenCensus LookAtTheScreen(uint32_t clearRgb);
