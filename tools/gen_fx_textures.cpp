// Writes the demo's effect textures into the staged data folder's "Textures/fx/":
// 32-bit pictures with alpha, drawn here from radial shapes.
//
// Usage: gen_fx_textures <output folder>
//
// - glow.bmp 32 x 32: a soft white glow, brightest in the middle (lamps).
// - jet.bmp 32 x 32: a white band along the middle that fades towards the top and the
//   bottom (engine jet ribbons: a ribbon quad runs along u from one segment to the next
//   and across v from its right edge to its left, so the band must not change along u
//   or every segment joint would show as a dark notch).
// - jetpuff.bmp 32 x 32: a round white puff whose brightness falls as a bell curve of
//   the radius, brought to 0 at the edge (the particles of a particle jet: laid half
//   their width apart, a bell curve's neighbours add up to an even trail, also off its
//   middle line, instead of a string of beads).
// - puff.bmp 32 x 32: a grey cloud with ragged edges (smoke).
// - flare0000.bmp ... flare0007.bmp 32 x 32: eight frames of an orange ring that widens
//   and thins out (a frame-animated particle).
// - laser.bmp 32 x 32: a beam's ribbon, a hot white core across v with a soft edge and
//   the same along u, so the ribbon shows as one even line end to end.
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

constexpr int kSide = 32;
constexpr int kFlareFrames = 8;

struct Image {
  std::vector<uint8_t> rgba = std::vector<uint8_t>(size_t(kSide) * kSide * 4, 0);
  void Put(int x, int y, double r, double g, double b, double a) {
    uint8_t* p = &rgba[(size_t(y) * kSide + size_t(x)) * 4];
    auto byte = [](double v) { return uint8_t(std::lround(std::fmin(1.0, std::fmax(0.0, v)) * 255)); };
    p[0] = byte(r);
    p[1] = byte(g);
    p[2] = byte(b);
    p[3] = byte(a);
  }
};

// Distance of the pixel centre from the image centre, 0 there and 1 at the middle of an edge.
double Radius(int x, int y) {
  const double c = kSide / 2.0;
  return std::hypot(x + 0.5 - c, y + 0.5 - c) / c;
}

Image Glow() {
  Image img;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const double v = std::pow(std::fmax(0.0, 1.0 - Radius(x, y)), 2.0);
      img.Put(x, y, v, v, v, v);
    }
  return img;
}

Image Jet() {
  Image img;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const double across = std::fabs(y + 0.5 - kSide / 2.0) / (kSide / 2.0);
      const double v = std::pow(std::fmax(0.0, 1.0 - across), 1.5);
      img.Put(x, y, v, v, v, v);
    }
  return img;
}

Image JetPuff() {
  Image img;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const double r = std::fmin(1.0, Radius(x, y));
      const double v = std::exp(-r * r / (2 * 0.45 * 0.45)) * (1 - std::pow(r, 8));
      img.Put(x, y, v, v, v, v);
    }
  return img;
}

Image Puff() {
  Image img;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const double angle = std::atan2(y + 0.5 - kSide / 2.0, x + 0.5 - kSide / 2.0);
      const double edge = 0.8 + 0.12 * std::sin(5 * angle) + 0.06 * std::sin(11 * angle + 1.0);
      const double v = std::fmax(0.0, 1.0 - Radius(x, y) / edge);
      img.Put(x, y, 0.6 * v + 0.2, 0.6 * v + 0.2, 0.6 * v + 0.25, v);
    }
  return img;
}

// Frame f of the ring: its radius grows and its band widens and fades with f.
Image Flare(int f) {
  Image img;
  const double t = double(f) / (kFlareFrames - 1);
  const double ring = 0.2 + 0.6 * t, band = 0.08 + 0.12 * t, strength = 1.0 - 0.6 * t;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const double d = std::fabs(Radius(x, y) - ring) / band;
      const double v = strength * std::fmax(0.0, 1.0 - d * d);
      img.Put(x, y, v, 0.6 * v, 0.2 * v, v);
    }
  return img;
}

Image Laser() {
  Image img;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const double across = std::fabs(y + 0.5 - kSide / 2.0) / (kSide / 2.0);
      const double core = std::exp(-across * across / (2 * 0.12 * 0.12));
      const double v = std::fmin(1.0, core + 0.5 * std::fmax(0.0, 1.0 - across));
      img.Put(x, y, v, v, v, v);
    }
  return img;
}

bool Write(const fs::path& dir, const std::string& name, const Image& img) {
  return stbi_write_bmp((dir / name).string().c_str(), kSide, kSide, 4, img.rgba.data()) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gen_fx_textures <output folder>\n");
    return 2;
  }
  const fs::path dir = argv[1];
  std::error_code ec;
  fs::create_directories(dir, ec);
  bool ok = Write(dir, "glow.bmp", Glow()) && Write(dir, "jet.bmp", Jet()) && Write(dir, "jetpuff.bmp", JetPuff()) &&
            Write(dir, "puff.bmp", Puff()) && Write(dir, "laser.bmp", Laser());
  for (int f = 0; f < kFlareFrames && ok; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "flare%04d.bmp", f);
    ok = Write(dir, name, Flare(f));
  }
  if (!ok) {
    std::fprintf(stderr, "gen_fx_textures: cannot write into %s\n", dir.string().c_str());
    return 1;
  }
  return 0;
}
