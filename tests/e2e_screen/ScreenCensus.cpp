/*
 * Takes one snapshot of the root window and sorts its pixels into two counters; the connection
 * closes before the return.
 */
#include "e2e_screen/ScreenCensus.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

ScreenCensus LookAtTheScreen(uint32_t clearRgb) {
  ScreenCensus c;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return c;
  Window root = DefaultRootWindow(display);
  XWindowAttributes a{};
  XGetWindowAttributes(display, root, &a);
  if (XImage* image = XGetImage(display, root, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap)) {
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) {
        // Only the low 24 bits are compared, so a clearRgb of 0xFF102030 would never match.
        const uint32_t p = uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF;
        if (p == clearRgb)
          ++c.clear;
        else if (p != 0)
          ++c.drawn;
      }
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return c;
}
