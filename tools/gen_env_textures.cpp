// Writes the demo space environment's textures into the staged data's Textures folder:
// the sky, the sky's star density map, the big-star sprite and the lens-flare elements.
// Usage: gen_env_textures <Textures folder>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// A 32-bit bottom-up bitmap; colour(x, y) gives ARGB with y from the top.
bool WriteBmp(const std::string& path, int w, int h, const std::function<uint32_t(int, int)>& colour) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  const uint32_t imageBytes = uint32_t(w) * uint32_t(h) * 4;
  std::vector<uint8_t> out;
  auto u16 = [&](uint32_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); };
  auto u32 = [&](uint32_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); };
  out.push_back('B');
  out.push_back('M');
  u32(54 + imageBytes);
  u32(0);
  u32(54);
  u32(40);
  u32(uint32_t(w));
  u32(uint32_t(h));
  u16(1);
  u16(32);
  u32(0);
  u32(imageBytes);
  u32(2835);
  u32(2835);
  u32(0);
  u32(0);
  for (int y = h - 1; y >= 0; --y)
    for (int x = 0; x < w; ++x) u32(colour(x, y));
  const std::string temp = path + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  if (std::fclose(f) != 0 || !ok) return false;
  std::filesystem::rename(temp, path);
  return true;
}

uint32_t Argb(double a, double r, double g, double b) {
  auto c = [](double v) { return uint32_t(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5); };
  return (c(a) << 24) | (c(r) << 16) | (c(g) << 8) | c(b);
}

// A smooth pseudo-random field for the nebula.
double Noise(double x, double y) {
  return 0.5 + 0.25 * std::sin(x * 5.1 + std::sin(y * 3.3)) * std::cos(y * 4.7 + x * 1.3) +
         0.25 * std::sin(x * 11.7 + y * 7.9);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gen_env_textures <Textures folder>\n");
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = true;
  // The sky: deep blue, with a faint reddish band round the middle (the model's equator).
  ok &= WriteBmp(dir + "/env/demo_sky.bmp", 256, 128, [](int x, int y) {
    const double u = x / 256.0 * 6.2831853, v = y / 128.0;
    const double band = std::exp(-std::pow((v - 0.5) / 0.12, 2)) * Noise(u, v * 6);
    return Argb(1, 0.02 + 0.22 * band, 0.02 + 0.06 * band, 0.06 + 0.12 * band);
  });
  // Where stars are: many along the band, few towards the poles.
  ok &= WriteBmp(dir + "/env/demo_sky_alpha.bmp", 64, 32, [](int, int y) {
    const double v = y / 31.0;
    const double d = 0.15 + 0.85 * std::exp(-std::pow((v - 0.5) / 0.25, 2));
    return Argb(1, d, d, d);
  });
  // A round glow, white in the middle, for the big stars and the sun's element.
  auto glow = [](double sharp) {
    return [sharp](int x, int y) {
      const double dx = (x - 31.5) / 32.0, dy = (y - 31.5) / 32.0;
      const double r = std::sqrt(dx * dx + dy * dy);
      const double k = std::pow(std::max(0.0, 1.0 - r), sharp);
      return Argb(k, k, k, k);
    };
  };
  ok &= WriteBmp(dir + "/Stars/skystar.bmp", 64, 64, glow(3.0));
  ok &= WriteBmp(dir + "/Fx/lens_sun.bmp", 64, 64, glow(2.0));
  ok &= WriteBmp(dir + "/Fx/lens.bmp", 64, 64, glow(1.5));
  // A soft ring.
  ok &= WriteBmp(dir + "/Fx/lens_ring.bmp", 64, 64, [](int x, int y) {
    const double dx = (x - 31.5) / 32.0, dy = (y - 31.5) / 32.0;
    const double r = std::sqrt(dx * dx + dy * dy);
    const double k = std::exp(-std::pow((r - 0.75) / 0.12, 2)) * 0.8 + std::max(0.0, 0.6 - r) * 0.3;
    return Argb(k, k * 0.8, k * 0.9, k);
  });
  if (!ok) {
    std::fprintf(stderr, "gen_env_textures: could not write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
