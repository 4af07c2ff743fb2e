// Writes the demo content's music: a short theme of our own, eight bars in A minor at
// 90 beats a minute, played by a plucked lead, an arpeggio, a soft pad and a bass. The
// last bar leads back into the first, so the theme loops.
//
// Usage: gen_demo_music <output file>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "ogg_writer.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 44100;
constexpr double kBeat = 60.0 / 90.0;

double NoteHz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

struct Note {
  int midi;  // -1 rests
  double beats;
};

struct Chord {
  int bass;
  int tones[3];
};

// One chord a bar.
constexpr Chord kChords[8] = {{45, {57, 60, 64}}, {41, {53, 57, 60}}, {48, {55, 60, 64}}, {43, {55, 59, 62}},
                              {45, {57, 60, 64}}, {50, {53, 57, 62}}, {40, {56, 59, 64}}, {45, {57, 60, 64}}};

// The tune, four beats a bar.
constexpr Note kTune[] = {
    {69, 1}, {72, 0.5}, {71, 0.5}, {69, 1}, {64, 1},    //
    {65, 1.5}, {67, 0.5}, {69, 1}, {72, 1},              //
    {72, 1}, {74, 0.5}, {72, 0.5}, {71, 1}, {67, 1},    //
    {71, 2}, {67, 1}, {62, 1},                           //
    {69, 1}, {71, 0.5}, {72, 0.5}, {76, 1.5}, {74, 0.5},  //
    {72, 1}, {69, 1}, {65, 1}, {69, 1},                  //
    {68, 1}, {71, 1}, {74, 1}, {76, 1},                  //
    {69, 3}, {-1, 1},
};

class Mix {
 public:
  explicit Mix(double seconds) : frames_(size_t(seconds * kRate)), samples_(frames_ * 2, 0.0f) {}

  // A voice from `start` seconds, `length` long, with a short attack and an exponential
  // release; `harmonic` adds an octave overtone, `pan` is -1 left to 1 right.
  void Voice(double hz, double start, double length, double level, double decay, double harmonic, double pan) {
    const size_t from = size_t(start * kRate);
    const size_t count = size_t((length + 0.25) * kRate);
    const double left = level * std::sqrt(0.5 * (1.0 - pan));
    const double right = level * std::sqrt(0.5 * (1.0 + pan));
    for (size_t i = 0; i < count; ++i) {
      // Past the end the theme wraps, so a tail that rings over the loop point is heard at
      // the start.
      const size_t at = (from + i) % frames_;
      const double t = double(i) / kRate;
      double env = std::min(1.0, t / 0.01) * std::exp(-t * decay);
      if (t > length) env *= std::exp(-(t - length) * 30.0);
      const double w = 2.0 * kPi * hz * t;
      const double v = env * (std::sin(w) + harmonic * std::sin(2.0 * w));
      samples_[2 * at] += float(v * left);
      samples_[2 * at + 1] += float(v * right);
    }
  }

  std::vector<float>& Samples() {
    float peak = 0.0f;
    for (float s : samples_) peak = std::max(peak, std::fabs(s));
    if (peak > 0.0f)
      for (float& s : samples_) s *= 0.8f / peak;
    return samples_;
  }

 private:
  size_t frames_;
  std::vector<float> samples_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gen_demo_music <output file>\n");
    return 2;
  }
  const double bar = 4 * kBeat;
  Mix mix(8 * bar);
  for (int b = 0; b < 8; ++b) {
    const Chord& c = kChords[b];
    const double at = b * bar;
    mix.Voice(NoteHz(c.bass), at, bar * 0.95, 0.45, 0.6, 0.3, 0.0);
    for (int k = 0; k < 3; ++k) mix.Voice(NoteHz(c.tones[k]), at, bar, 0.08, 0.2, 0.0, -0.6 + 0.6 * k);
    for (int e = 0; e < 8; ++e) {
      const int tone = c.tones[(e % 4 == 3) ? 1 : e % 3] + 12;
      mix.Voice(NoteHz(tone), at + e * kBeat / 2, kBeat / 2, 0.12, 4.0, 0.2, e % 2 ? 0.5 : -0.5);
    }
  }
  double t = 0.0;
  for (const Note& n : kTune) {
    if (n.midi >= 0) mix.Voice(NoteHz(n.midi), t, n.beats * kBeat * 0.9, 0.35, 1.2, 0.4, 0.1);
    t += n.beats * kBeat;
  }
  const std::filesystem::path out = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(out.parent_path(), ec);
  if (!WriteOggFile(out, 2, kRate, mix.Samples(), 0.4f)) {
    std::fprintf(stderr, "gen_demo_music: cannot write %s\n", out.string().c_str());
    return 1;
  }
  return 0;
}
