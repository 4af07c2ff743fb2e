// Writes the demo's interface textures into the staged data folder's
// "Textures/interface/": 32-bit pictures with alpha, drawn here from a few shapes.
//
// Usage: gen_interface_textures <output folder>
//
// - panel.bmp 64 x 64: a dark blue glass with a lighter rim.
// - button.bmp 128 x 32: a plate shaded from light steel at the top to dark at the bottom.
// - bar.bmp 128 x 16: a gauge running from green on the left to amber on the right.
// - emblem.bmp 64 x 64: a ring with four spokes, transparent outside the ring.
// - marker.bmp 16 x 16: a solid diamond, transparent around it.
// - cursor.bmp 16 x 16: the mouse arrow, white in a dark outline, its tip in the top-left
//   pixel (the cursor's point), transparent around it.
// - sight.bmp 32 x 32: the flight shape of the cursor, a ring with four ticks.
// - chevron.bmp 32 x 32: a flight marker, a chevron pointing right.
// - tacticmap.bmp 128 x 128: the tactical map's ground, a dark sea with a grid and range rings.
// - hud_frame.bmp 32 x 32: a marker's frame, four white corner brackets (tinted by the marker).
// - hud_active.bmp 64 x 64: the selected object's frame, closed brackets with a thin full rim.
// - hud_pointer.bmp 32 x 32: an edge pointer, a white arrow head pointing up (unrotated).
// - hud_lock.bmp 32 x 32: the rocket-lock pointer, a ring with a cross inside.
// - hud_waypoint.bmp 16 x 16: a hollow diamond for places.
// - hud_list_row.bmp 128 x 16: a list row, a dark translucent strip with a bright left edge.
// - hud_list_foot.bmp 128 x 16: the last row of a list, the same strip closed by a line below.
// - hud_noise_0.bmp .. hud_noise_3.bmp 64 x 64: white speckles of screen noise on clear,
//   each its own pattern.
// - hud_radar.bmp 64 x 64: the radar's face, a dark translucent disc with a rim, a middle
//   ring and a cross, transparent outside the disc.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

namespace fs = std::filesystem;

struct Image {
  int w, h;
  std::vector<uint8_t> rgba;
  Image(int width, int height) : w(width), h(height), rgba(size_t(width) * size_t(height) * 4, 0) {}
  void Put(int x, int y, uint32_t argb) {
    uint8_t* p = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
    p[0] = uint8_t(argb >> 16);
    p[1] = uint8_t(argb >> 8);
    p[2] = uint8_t(argb);
    p[3] = uint8_t(argb >> 24);
  }
};

uint32_t Argb(int a, int r, int g, int b) { return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }
int Mix(int a, int b, double t) { return int(std::lround(a + (b - a) * t)); }

Image Panel() {
  Image img(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool rim = x < 2 || y < 2 || x > 61 || y > 61;
      img.Put(x, y, rim ? Argb(255, 90, 170, 220) : Argb(255, 20, Mix(50, 30, y / 63.0), Mix(90, 60, y / 63.0)));
    }
  return img;
}

Image Button() {
  Image img(128, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 128; ++x) {
      const bool rim = x == 0 || y == 0 || x == 127 || y == 31;
      const double t = y / 31.0;
      img.Put(x, y, rim ? Argb(255, 230, 230, 240) : Argb(255, Mix(150, 50, t), Mix(160, 60, t), Mix(180, 80, t)));
    }
  return img;
}

Image Bar() {
  Image img(128, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 128; ++x) {
      const double t = x / 127.0;
      img.Put(x, y, Argb(255, Mix(40, 250, t), Mix(210, 170, t), Mix(60, 20, t)));
    }
  return img;
}

Image Emblem() {
  Image img(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const double dx = x - 31.5, dy = y - 31.5, r = std::sqrt(dx * dx + dy * dy);
      const bool ring = r >= 24 && r <= 31;
      const bool spoke = r < 24 && (std::fabs(dx) < 3 || std::fabs(dy) < 3);
      img.Put(x, y, ring || spoke ? Argb(255, 240, 200, 60) : Argb(0, 0, 0, 0));
    }
  return img;
}

Image Marker() {
  Image img(16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      img.Put(x, y, std::abs(x - 8) + std::abs(y - 8) <= 7 ? Argb(255, 255, 60, 40) : Argb(0, 0, 0, 0));
  return img;
}

// The arrow, row by row: '#' the dark outline, 'o' the white body.
Image Cursor() {
  static const char* const kRows[16] = {
      "#               ", "##              ", "#o#             ", "#oo#            ",
      "#ooo#           ", "#oooo#          ", "#ooooo#         ", "#oooooo#        ",
      "#ooooooo#       ", "#oooooooo#      ", "#oooo#####      ", "#oo#oo#         ",
      "#o# #oo#        ", "##   #oo#       ", "      #oo#      ", "       ###      ",
  };
  Image img(16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const char c = kRows[y][x];
      if (c != ' ') img.Put(x, y, c == '#' ? Argb(255, 16, 16, 24) : Argb(255, 250, 250, 250));
    }
  return img;
}

// The flight sight: a thin green ring with four ticks pointing in, its centre at (16, 16).
Image Sight() {
  Image img(32, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const double dx = x - 16, dy = y - 16, r = std::sqrt(dx * dx + dy * dy);
      const bool ring = r >= 13 && r <= 15;
      const bool tick = r > 6 && r < 13 && (std::fabs(dx) < 1 || std::fabs(dy) < 1);
      if (ring || tick) img.Put(x, y, Argb(255, 90, 250, 120));
    }
  return img;
}

// A flight marker: a chevron pointing right, turned by the engine along the direction
// from the centre to the cursor.
Image Chevron() {
  Image img(32, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const double dy = std::fabs(y - 15.5), edge = 18 - dy * 0.9;
      if (x >= edge && x <= edge + 6 && dy <= 12) img.Put(x, y, Argb(220, 90, 250, 120));
    }
  return img;
}

// The tactical map's ground: a translucent dark field with a grid every 16 pixels and two
// range rings about the centre.
Image TacticMap() {
  Image img(128, 128);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      const double r = std::hypot(x - 63.5, y - 63.5);
      const bool grid = x % 16 == 0 || y % 16 == 0;
      const bool ring = std::fabs(r - 30) < 0.7 || std::fabs(r - 60) < 0.7;
      img.Put(x, y, ring ? Argb(230, 90, 200, 240) : grid ? Argb(200, 40, 80, 110) : Argb(170, 8, 20, 36));
    }
  return img;
}

// Four corner brackets, each arm a quarter of the side, two pixels thick.
Image HudFrame() {
  Image img(32, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const bool nearX = x < 2 || x > 29, nearY = y < 2 || y > 29;
      const bool armX = x < 8 || x > 23, armY = y < 8 || y > 23;
      if ((nearX && armY) || (nearY && armX)) img.Put(x, y, Argb(255, 255, 255, 255));
    }
  return img;
}

// Heavy corner brackets joined by a thin, fainter rim.
Image HudActive() {
  Image img(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool nearX = x < 3 || x > 60, nearY = y < 3 || y > 60;
      const bool armX = x < 16 || x > 47, armY = y < 16 || y > 47;
      if ((nearX && armY) || (nearY && armX)) img.Put(x, y, Argb(255, 255, 255, 255));
      else if (x == 0 || x == 63 || y == 0 || y == 63) img.Put(x, y, Argb(150, 255, 255, 255));
    }
  return img;
}

// A filled triangle, its tip at the top middle.
Image HudPointer() {
  Image img(32, 32);
  for (int y = 4; y < 28; ++y) {
    const double half = (y - 4) * 0.5;
    for (int x = 0; x < 32; ++x)
      if (std::fabs(x - 15.5) <= half) img.Put(x, y, Argb(255, 255, 255, 255));
  }
  return img;
}

Image HudLock() {
  Image img(32, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const double dx = x - 15.5, dy = y - 15.5, r = std::sqrt(dx * dx + dy * dy);
      const bool ring = r >= 12.5 && r <= 15;
      const bool cross = r < 10 && (std::fabs(dx) < 1 || std::fabs(dy) < 1);
      if (ring || cross) img.Put(x, y, Argb(255, 255, 210, 60));
    }
  return img;
}

Image HudWaypoint() {
  Image img(16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const int d = std::abs(x - 8) + std::abs(y - 8);
      if (d >= 5 && d <= 7) img.Put(x, y, Argb(255, 255, 255, 255));
    }
  return img;
}

Image HudRadar() {
  Image img(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const double dx = x - 31.5, dy = y - 31.5, r = std::sqrt(dx * dx + dy * dy);
      if (r > 32) continue;
      const bool line = r >= 30.5 || std::fabs(r - 16) < 0.6 || std::fabs(dx) < 0.6 || std::fabs(dy) < 0.6;
      img.Put(x, y, line ? Argb(200, 90, 170, 220) : Argb(110, 10, 30, 50));
    }
  return img;
}

// --- HUD lists and noise ---
Image HudListRow(bool foot) {
  Image img(128, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 128; ++x) {
      const bool edge = x < 3 || (foot && y > 13);
      img.Put(x, y, edge ? Argb(230, 120, 200, 240) : Argb(140, 10, Mix(40, 24, y / 15.0), Mix(70, 50, y / 15.0)));
    }
  return img;
}

// A fixed little generator, so every build draws the same speckles.
Image HudNoise(uint32_t seed) {
  Image img(64, 64);
  uint32_t state = seed * 2654435761u + 1;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      state = state * 1664525u + 1013904223u;
      const int v = int(state >> 24);
      if (v > 200) img.Put(x, y, Argb(255, v, v, v));
    }
  return img;
}
// --- end of HUD lists and noise ---

bool Write(const fs::path& dir, const char* name, const Image& img) {
  return stbi_write_bmp((dir / name).string().c_str(), img.w, img.h, 4, img.rgba.data()) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gen_interface_textures <output folder>\n");
    return 2;
  }
  const fs::path dir = argv[1];
  std::error_code ec;
  fs::create_directories(dir, ec);
  bool ok = Write(dir, "panel.bmp", Panel()) && Write(dir, "button.bmp", Button()) && Write(dir, "bar.bmp", Bar()) &&
            Write(dir, "emblem.bmp", Emblem()) && Write(dir, "marker.bmp", Marker()) &&
            Write(dir, "cursor.bmp", Cursor()) && Write(dir, "sight.bmp", Sight()) &&
            Write(dir, "chevron.bmp", Chevron());
  ok = ok && Write(dir, "tacticmap.bmp", TacticMap());
  ok = ok && Write(dir, "hud_frame.bmp", HudFrame()) && Write(dir, "hud_active.bmp", HudActive()) &&
       Write(dir, "hud_pointer.bmp", HudPointer()) && Write(dir, "hud_lock.bmp", HudLock()) &&
       Write(dir, "hud_waypoint.bmp", HudWaypoint());
  ok = ok && Write(dir, "hud_list_row.bmp", HudListRow(false)) && Write(dir, "hud_list_foot.bmp", HudListRow(true)) &&
       Write(dir, "hud_noise_0.bmp", HudNoise(0)) && Write(dir, "hud_noise_1.bmp", HudNoise(1)) &&
       Write(dir, "hud_noise_2.bmp", HudNoise(2)) && Write(dir, "hud_noise_3.bmp", HudNoise(3));
  ok = ok && Write(dir, "hud_radar.bmp", HudRadar());
  if (!ok) std::fprintf(stderr, "gen_interface_textures: cannot write into %s\n", dir.string().c_str());
  return ok ? 0 : 1;
}
