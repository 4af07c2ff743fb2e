// Writes the small sound files the sound tests play: RIFF WAVE files of every sample
// layout the engine reads, one with an odd-sized chunk before its data, and Ogg Vorbis
// files whose tone steps up in pitch every 100 ms, so order and completeness can be
// heard back, and Ogg files of one even tone each.
//
// Usage: gen_sound_fixtures <output folder>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ogg_writer.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

void Put16(std::string& s, uint32_t v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

bool WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.string().c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// A square wave of 441 Hz at half of full scale: every sample is far from silence.
// Channel 1 (right) has half the level of channel 0 (left).
std::string SquarePcm(int bits, int channels, int rate, double seconds) {
  std::string pcm;
  const int frames = int(std::lround(rate * seconds));
  for (int i = 0; i < frames; ++i) {
    const double sign = std::fmod(double(i) * 441.0 / rate, 1.0) < 0.5 ? 1.0 : -1.0;
    for (int c = 0; c < channels; ++c) {
      const double v = sign * (c == 0 ? 0.5 : 0.25);
      if (bits == 8)
        pcm += char(uint8_t(std::lround(128.0 + v * 127.0)));
      else
        Put16(pcm, uint16_t(int16_t(std::lround(v * 32767.0))));
    }
  }
  return pcm;
}

std::string Wave(int bits, int channels, int rate, const std::string& pcm, const std::string& extraChunk = "") {
  std::string fmt;
  Put16(fmt, 1);
  Put16(fmt, uint32_t(channels));
  Put32(fmt, uint32_t(rate));
  Put32(fmt, uint32_t(rate * channels * bits / 8));
  Put16(fmt, uint32_t(channels * bits / 8));
  Put16(fmt, uint32_t(bits));
  std::string body = "WAVE";
  body += "fmt ";
  Put32(body, uint32_t(fmt.size()));
  body += fmt;
  body += extraChunk;
  body += "data";
  Put32(body, uint32_t(pcm.size()));
  body += pcm;
  if (pcm.size() & 1) body += '\0';
  std::string file = "RIFF";
  Put32(file, uint32_t(body.size()));
  return file + body;
}

// The tone of block k is 400 + 100 k Hz; blocks are 100 ms long.
double StepFrequency(int block) { return 400.0 + 100.0 * block; }

// `frequency` gives the tone of each frame; every channel gets the same signal.
bool WriteOgg(const std::filesystem::path& path, int channels, int rate, int total,
              const std::function<double(int frame)>& frequency) {
  std::vector<float> samples(size_t(total) * size_t(channels));
  double phase = 0.0;
  for (int i = 0; i < total; ++i) {
    phase += 2.0 * kPi * frequency(i) / rate;
    const float v = float(0.5 * std::sin(phase));
    for (int c = 0; c < channels; ++c) samples[size_t(i) * size_t(channels) + size_t(c)] = v;
  }
  return WriteOggFile(path, channels, rate, samples, 0.5f);
}

// Steps of 100 ms.
bool WriteStepsOgg(const std::filesystem::path& path, int channels, int rate, int blocks) {
  const int blockFrames = rate / 10;
  return WriteOgg(path, channels, rate, blockFrames * blocks,
                  [blockFrames](int frame) { return StepFrequency(frame / blockFrames); });
}

bool WriteToneOgg(const std::filesystem::path& path, double hz, double seconds) {
  return WriteOgg(path, 2, 44100, int(std::lround(44100 * seconds)), [hz](int) { return hz; });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gen_sound_fixtures <output folder>\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);

  struct WaveSpec {
    const char* name;
    int bits, channels, rate;
    double seconds;
  };
  const WaveSpec waves[] = {
      {"tone8_mono_22050.wav", 8, 1, 22050, 0.5},
      {"tone16_mono_44100.wav", 16, 1, 44100, 0.5},
      {"tone8_stereo_11025.wav", 8, 2, 11025, 0.4},
      {"tone16_stereo_44100.wav", 16, 2, 44100, 0.25},
  };
  bool ok = true;
  for (const WaveSpec& w : waves)
    ok &= WriteFile(dir / w.name, Wave(w.bits, w.channels, w.rate, SquarePcm(w.bits, w.channels, w.rate, w.seconds)));

  // A LIST chunk of 7 bytes and its pad byte stand between the format and the data.
  std::string list = "LIST";
  Put32(list, 7);
  list += "INFOab";
  list += 'c';
  list += '\0';
  ok &= WriteFile(dir / "list_odd.wav", Wave(16, 1, 44100, SquarePcm(16, 1, 44100, 0.1), list));

  ok &= WriteStepsOgg(dir / "steps_stereo.ogg", 2, 44100, 30);
  ok &= WriteStepsOgg(dir / "steps_mono.ogg", 1, 22050, 10);
  // Themes of a playlist, told apart by their tone.
  ok &= WriteToneOgg(dir / "theme_a.ogg", 500.0, 0.4);
  ok &= WriteToneOgg(dir / "theme_b.ogg", 800.0, 0.4);
  ok &= WriteToneOgg(dir / "theme_c.ogg", 1250.0, 0.4);
  // A long even tone, for fades.
  ok &= WriteToneOgg(dir / "tone_long.ogg", 600.0, 4.0);
  if (!ok) {
    std::fprintf(stderr, "gen_sound_fixtures: cannot write the fixtures into %s\n", dir.string().c_str());
    return 1;
  }
  return 0;
}
