#pragma once
// What the tests that drive the real game on the virtual display share: the settings
// record of a 640 x 480 window, whether a tool is installed, and a colour count of the
// display itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "setup/TSetupConfig.h"

// Last: the X headers define names such as Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace gamedisplay {

// The window fills the 640 x 480 display: the virtual 1024 x 768 screen at 0.625.
constexpr int kWidth = 640, kHeight = 480;
constexpr double kScale = kWidth / 1024.0;

inline std::string Record() {
  TSetupConfig c;
  std::memset(&c, 0, sizeof c);
  c.Marker = 1;
  c.DeviceType = 1;
  c.Width = kWidth;
  c.Height = kHeight;
  c.BackBufferFormat = 22;
  c.DepthStencilFormat = 75;
  return std::string(reinterpret_cast<const char*>(&c), sizeof c);
}

// A player's copy of the built game in `dir`: the program, the video library, the demo data
// and the settings record. Its window gets `caption` of its own: games with the same one
// are one instance.
inline void CopyGame(const std::filesystem::path& dir, const std::string& caption) {
  namespace fs = std::filesystem;
  fs::create_directories(dir);
  fs::copy_file(fs::path(VANTREL_BIN_DIR) / "vantrel", dir / "vantrel");
  fs::copy_file(fs::path(VANTREL_BIN_DIR) / "libcinemux.so", dir / "libcinemux.so");
  fs::copy(fs::path(VANTREL_BIN_DIR) / "data", dir / "data", fs::copy_options::recursive);
  std::ofstream(dir / "config.bin", std::ios::binary) << Record();
  std::ofstream(dir / "data/Scripts/default.ini", std::ios::binary)
      << "win.caption = " << caption << "\r\npath.data = data/\r\nmaxlag = 200\r\n";
}

inline bool Found(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Pixels of the display within `tolerance` of `rgb` inside a rectangle of the virtual
// screen; -1 without a display.
inline long CountColour(uint32_t rgb, int tolerance, int left, int top, int width, int height) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return -1;
  long n = 0;
  const int x0 = int(left * kScale), y0 = int(top * kScale), w = int(width * kScale), h = int(height * kScale);
  if (XImage* image = XGetImage(display, DefaultRootWindow(display), x0, y0, unsigned(w), unsigned(h), AllPlanes,
                                ZPixmap)) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint32_t p = uint32_t(XGetPixel(image, x, y));
        const int dr = int(p >> 16 & 0xFF) - int(rgb >> 16 & 0xFF), dg = int(p >> 8 & 0xFF) - int(rgb >> 8 & 0xFF),
                  db = int(p & 0xFF) - int(rgb & 0xFF);
        if (std::abs(dr) <= tolerance && std::abs(dg) <= tolerance && std::abs(db) <= tolerance) ++n;
      }
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return n;
}

}  // namespace gamedisplay
