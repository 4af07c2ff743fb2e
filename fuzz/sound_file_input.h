#pragma once
// What the sound-file harnesses share: the bytes become a file (the reader opens files by
// name), fatal reports go to a sink that only counts them, and the file is read to its end.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "sound/SE_WaveFile.h"

// The Vorbis decoder libraries lose memory of their own when they give up on a chained
// stream in the middle of a link's headers (the headers parsed so far are not freed on
// the way out); nothing of ours holds it, and their frames end the leak's stack.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvorbisfile.so\nleak:libvorbis.so\n"; }

namespace fuzzsound {

using fuzzinput::WriteInput;

// Loads the header and reads the sound through, twice (the second time after a rewind).
// Delivered bytes never exceed what the reader asked for room for; a WAVE file delivers
// exactly the data size it reported; a rewound Ogg stream delivers no more than its first
// reading did (one that ended at damage stays ended).
inline void ReadThrough(const std::string& path) {
  TWaveFile3 wave;
  if (!wave.LoadHeader(path)) return;
  std::vector<char> chunk(6000);
  // Decoders can make much sound of few bytes: enough is read to cover every path.
  constexpr uint64_t kEnough = 8u << 20;
  uint64_t totals[2] = {0, 0};
  for (int pass = 0; pass < 2; ++pass) {
    uint64_t& total = totals[pass];
    for (;;) {
      const uint32_t got = wave.Read(chunk.data(), uint32_t(chunk.size()));
      if (got > chunk.size()) __builtin_trap();
      if (got == 0) break;
      total += got;
      if (total > kEnough) break;
    }
    if (!wave.IsOgg() && total != wave.GetDataSize()) __builtin_trap();
    if (total <= kEnough && !wave.IsEOF()) __builtin_trap();
    (void)wave.GetDuration();
    wave.Rewind();
  }
  if (wave.IsOgg() && totals[0] <= kEnough && totals[1] > totals[0]) __builtin_trap();
  wave.Close();
}

}  // namespace fuzzsound
