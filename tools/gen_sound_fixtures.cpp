// Writes the small sound files the sound tests play: RIFF WAVE files of every sample
// layout the engine reads, one with an odd-sized chunk before its data, ones in the
// extensible header converters write, ones whose data ends inside a frame as cut files
// do, and Ogg Vorbis files whose tone steps up in pitch every 100 ms, so order and
// completeness can be heard back, Ogg files of one even tone each, chained Ogg files
// (one of a file appended to itself, both links under one serial number), a six-channel
// Ogg file, and Ogg files that hold another codec.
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

// With `extensible` the format is written as tag 0xFFFE with the PCM sub-format GUID.
std::string Wave(int bits, int channels, int rate, const std::string& pcm, const std::string& extraChunk = "",
                 bool extensible = false) {
  std::string fmt;
  Put16(fmt, extensible ? 0xFFFE : 1);
  Put16(fmt, uint32_t(channels));
  Put32(fmt, uint32_t(rate));
  Put32(fmt, uint32_t(rate * channels * bits / 8));
  Put16(fmt, uint32_t(channels * bits / 8));
  Put16(fmt, uint32_t(bits));
  if (extensible) {
    Put16(fmt, 22);                          // the size of what follows
    Put16(fmt, uint32_t(bits));              // valid bits
    Put32(fmt, channels == 1 ? 0x4 : 0x3);   // front centre, or front left and right
    Put32(fmt, 1);                           // PCM, in the base GUID ...-0000-0010-8000-00AA00389B71
    Put16(fmt, 0);
    Put16(fmt, 0x10);
    fmt += std::string("\x80\x00\x00\xAA\x00\x38\x9B\x71", 8);
  }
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

// One link of a chained file: an even tone.
std::string ToneLink(int channels, int rate, double hz, double seconds, int serial) {
  const int total = int(std::lround(rate * seconds));
  std::vector<float> samples(size_t(total) * size_t(channels));
  for (int i = 0; i < total; ++i)
    for (int c = 0; c < channels; ++c)
      samples[size_t(i) * size_t(channels) + size_t(c)] = float(0.5 * std::sin(2.0 * kPi * hz * i / rate));
  return EncodeOgg(channels, rate, samples, 0.5f, serial);
}

// An Ogg stream whose first packet is the identification header of another codec.
std::string ForeignOgg(const std::string& idHeader) {
  ogg_stream_state os;
  ogg_stream_init(&os, 77);
  ogg_packet op{};
  op.packet = reinterpret_cast<unsigned char*>(const_cast<char*>(idHeader.data()));
  op.bytes = long(idHeader.size());
  op.b_o_s = 1;
  ogg_stream_packetin(&os, &op);
  std::string out;
  ogg_page og;
  while (ogg_stream_flush(&os, &og)) {
    out.append(reinterpret_cast<const char*>(og.header), size_t(og.header_len));
    out.append(reinterpret_cast<const char*>(og.body), size_t(og.body_len));
  }
  ogg_stream_clear(&os);
  return out;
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

  // PCM in the extensible header, as converters write it.
  ok &= WriteFile(dir / "ext16_stereo_44100.wav", Wave(16, 2, 44100, SquarePcm(16, 2, 44100, 0.25), "", true));
  ok &= WriteFile(dir / "ext8_mono_22050.wav", Wave(8, 1, 22050, SquarePcm(8, 1, 22050, 0.5), "", true));
  // 16-bit stereo whose data ends 1 to 3 bytes into its last frame, as a cut file does.
  for (int bytes : {1001, 1002, 1003}) {
    std::string pcm = SquarePcm(16, 2, 44100, 0.01);
    pcm.resize(size_t(bytes));
    ok &= WriteFile(dir / ("cut16_stereo_" + std::to_string(bytes) + ".wav"), Wave(16, 2, 44100, pcm));
  }

  ok &= WriteStepsOgg(dir / "steps_stereo.ogg", 2, 44100, 30);
  ok &= WriteStepsOgg(dir / "steps_mono.ogg", 1, 22050, 10);
  // Themes of a playlist, told apart by their tone.
  ok &= WriteToneOgg(dir / "theme_a.ogg", 500.0, 0.4);
  ok &= WriteToneOgg(dir / "theme_b.ogg", 800.0, 0.4);
  ok &= WriteToneOgg(dir / "theme_c.ogg", 1250.0, 0.4);
  // A long even tone, for fades.
  ok &= WriteToneOgg(dir / "tone_long.ogg", 600.0, 4.0);
  // Two streams joined end to end: in one format, and with the second in another.
  ok &= WriteFile(dir / "chain_same.ogg", ToneLink(2, 44100, 500.0, 0.4, 0x51A1) + ToneLink(2, 44100, 800.0, 0.4, 0x51A2));
  ok &= WriteFile(dir / "chain_mixed.ogg", ToneLink(2, 44100, 500.0, 0.4, 0x51A1) + ToneLink(1, 22050, 800.0, 0.4, 0x51A2));
  // One file appended to itself (as "cat a.ogg a.ogg" makes it): both links have the same
  // serial number.
  {
    const std::string link = ToneLink(2, 44100, 500.0, 0.4, 0x51A1);
    ok &= WriteFile(dir / "chain_oneserial.ogg", link + link);
  }
  // Six channels (5.1), which the sound device does not play.
  ok &= WriteFile(dir / "six_channels.ogg", ToneLink(6, 44100, 500.0, 0.1, 0x51A6));
  // A chain whose second link opens with a Vorbis identification header of no channels.
  ok &= WriteFile(dir / "chain_badlink.ogg",
                  ToneLink(2, 44100, 500.0, 0.4, 0x51A1) +
                      ForeignOgg(std::string("\x01vorbis\0\0\0\0\0\x44\xAC\0\0\0\0\0\0\0\0\0\0\0\0\0\xB8\x01", 30)));
  // Ogg files of other codecs: the opening packets of Opus and of FLAC.
  ok &= WriteFile(dir / "opus_in_ogg.ogg", ForeignOgg(std::string("OpusHead\x01\x02\x38\x01\x80\xBB\0\0\0\0\0", 19)));
  ok &= WriteFile(dir / "flac_in_ogg.ogg",
                  ForeignOgg(std::string("\x7F" "FLAC\x01\x00\x00\x01" "fLaC\0\0\0\x22", 17) + std::string(34, '\0')));
  if (!ok) {
    std::fprintf(stderr, "gen_sound_fixtures: cannot write the fixtures into %s\n", dir.string().c_str());
    return 1;
  }
  return 0;
}
