#pragma once
// Listening to the memory sound device: rendered stereo frames and what can be measured
// in them (levels, where sound starts and ends, which tone plays when).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/sound/dsound.h"
#include "platform/sound/sound_device.h"

constexpr uint32_t kOutputRate = 44100;

struct SoundOutput {
  std::vector<float> samples;  // interleaved left, right

  size_t Frames() const { return samples.size() / 2; }
  float Left(size_t frame) const { return samples[2 * frame]; }
  float Right(size_t frame) const { return samples[2 * frame + 1]; }

  // Appends `frames` frames rendered from `device`.
  void Render(IDirectSound8* device, uint32_t frames, bool feed = true) {
    size_t at = samples.size();
    samples.resize(at + size_t(frames) * 2);
    plat::RenderSoundSamples(device, samples.data() + at, frames, feed);
  }

  // Root-mean-square level of one channel (0 left, 1 right) over [from, to).
  double Rms(int channel, size_t from, size_t to) const {
    to = std::min(to, Frames());
    if (from >= to) return 0.0;
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) {
      double v = samples[2 * i + size_t(channel)];
      sum += v * v;
    }
    return std::sqrt(sum / double(to - from));
  }

  bool Audible(size_t frame, float threshold = 0.01f) const {
    return std::fabs(Left(frame)) > threshold || std::fabs(Right(frame)) > threshold;
  }
  // First and one past the last audible frame; {0, 0} when all is silent.
  std::pair<size_t, size_t> AudibleSpan(size_t from = 0) const {
    size_t first = Frames(), last = 0;
    for (size_t i = from; i < Frames(); ++i) {
      if (Audible(i)) {
        first = std::min(first, i);
        last = i + 1;
      }
    }
    return first < last ? std::make_pair(first, last) : std::make_pair(size_t(0), size_t(0));
  }
  size_t AudibleCount(size_t from = 0) const {
    size_t n = 0;
    for (size_t i = from; i < Frames(); ++i) n += Audible(i) ? 1 : 0;
    return n;
  }

  // Frames in the 10 ms windows whose level stands out of silence: a measure of how
  // long something sounded that zero crossings do not shorten.
  size_t SoundingFrames(size_t from = 0, double threshold = 0.05) const {
    const size_t window = kOutputRate / 100;
    size_t n = 0;
    for (size_t at = from; at + window <= Frames(); at += window)
      if (Rms(0, at, at + window) > threshold || Rms(1, at, at + window) > threshold) n += window;
    return n;
  }

  // Power of the tone `hz` in the left channel over `window` frames from `from`.
  double TonePower(double hz, size_t from, size_t window) const {
    const double w = 2.0 * 3.14159265358979323846 * hz / kOutputRate;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < from + window && i < Frames(); ++i) {
      double s = Left(i) + coeff * s1 - s2;
      s2 = s1;
      s1 = s;
    }
    return s1 * s1 + s2 * s2 - coeff * s1 * s2;
  }

  // Which of `tones` sounds in each audible window, consecutive repeats merged.
  std::vector<int> ToneSequence(const std::vector<double>& tones, size_t window = 1024) const {
    std::vector<int> seq;
    for (size_t at = 0; at + window <= Frames(); at += window / 2) {
      if (Rms(0, at, at + window) < 0.2) continue;  // silence, or a window the tone only touches
      int best = -1;
      double bestPower = 0;
      for (size_t k = 0; k < tones.size(); ++k) {
        double p = TonePower(tones[k], at, window);
        if (p > bestPower) {
          bestPower = p;
          best = int(k);
        }
      }
      if (best >= 0 && (seq.empty() || seq.back() != best)) seq.push_back(best);
    }
    return seq;
  }
};

// A memory device, released with the object.
class LoopbackDevice {
 public:
  LoopbackDevice() { ok_ = SUCCEEDED(plat::CreateLoopbackSoundDevice(kOutputRate, &device_)); }
  ~LoopbackDevice() {
    if (device_) device_->Release();
  }
  LoopbackDevice(const LoopbackDevice&) = delete;
  LoopbackDevice& operator=(const LoopbackDevice&) = delete;
  bool Ok() const { return ok_; }
  IDirectSound8* Get() const { return device_; }

 private:
  IDirectSound8* device_ = nullptr;
  bool ok_ = false;
};
