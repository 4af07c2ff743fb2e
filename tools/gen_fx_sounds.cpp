// Writes the demo effects' sounds into the staged data folder: a ship's engine hum that
// loops without a click, a shot and a hit. 16-bit mono PCM wave files, made from sums of
// sines and decaying noise so that nothing but this program is their source.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

void Put16(std::string& s, uint32_t v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

bool Write(const std::filesystem::path& path, const std::vector<double>& samples) {
  std::string pcm;
  for (double v : samples) {
    const double c = v < -1 ? -1 : v > 1 ? 1 : v;
    Put16(pcm, uint16_t(int16_t(std::lround(c * 32767.0))));
  }
  std::string out = "RIFF";
  Put32(out, uint32_t(36 + pcm.size()));
  out += "WAVEfmt ";
  Put32(out, 16);
  Put16(out, 1);
  Put16(out, 1);
  Put32(out, kRate);
  Put32(out, kRate * 2);
  Put16(out, 2);
  Put16(out, 16);
  out += "data";
  Put32(out, uint32_t(pcm.size()));
  out += pcm;
  std::ofstream file(path, std::ios::binary);
  file.write(out.data(), std::streamsize(out.size()));
  return bool(file);
}

// A small fixed generator: the files are the same on every build.
double Noise(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return double(state >> 8) / double(1u << 24) * 2.0 - 1.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gen_fx_sounds <output folder>\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  bool ok = true;

  // One second of whole cycles of 55, 110 and 165 Hz: the loop joins without a step.
  std::vector<double> hum(kRate);
  for (int i = 0; i < kRate; ++i) {
    const double t = double(i) / kRate;
    hum[size_t(i)] = 0.35 * std::sin(2 * kPi * 55 * t) + 0.2 * std::sin(2 * kPi * 110 * t) +
                     0.1 * std::sin(2 * kPi * 165 * t);
  }
  ok &= Write(dir / "fx_hum.wav", hum);

  uint32_t state = 12345;
  // A shot: a falling tone over a short burst of noise.
  std::vector<double> shot(size_t(kRate * 0.18));
  for (size_t i = 0; i < shot.size(); ++i) {
    const double t = double(i) / kRate;
    const double env = std::exp(-t * 30);
    shot[i] = env * (0.5 * std::sin(2 * kPi * (900 - 2500 * t) * t) + 0.35 * Noise(state));
  }
  ok &= Write(dir / "fx_shot.wav", shot);

  // A hit: a dull thump with a longer noise tail.
  std::vector<double> hit(size_t(kRate * 0.4));
  for (size_t i = 0; i < hit.size(); ++i) {
    const double t = double(i) / kRate;
    hit[i] = std::exp(-t * 12) * (0.6 * std::sin(2 * kPi * 70 * t) + 0.4 * Noise(state));
  }
  ok &= Write(dir / "fx_hit.wav", hit);
  return ok ? 0 : 1;
}
