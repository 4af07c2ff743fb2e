#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "sound/SE_WaveFile.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"
#include "SoundTestSupport.h"

namespace {

std::string Le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string Le16(uint32_t v) { return std::string{char(v), char(v >> 8)}; }

std::string FmtChunk(uint32_t size = 16) {
  std::string body = Le16(1) + Le16(1) + Le32(8000) + Le32(16000) + Le16(2) + Le16(16);
  body.resize(size, '\0');
  return "fmt " + Le32(size) + body;
}
std::string DataChunk(uint32_t size, uint32_t present) { return "data" + Le32(size) + std::string(present, '\x10'); }
std::string Riff(const std::string& form, const std::string& chunks) {
  return "RIFF" + Le32(uint32_t(4 + chunks.size())) + form + chunks;
}

std::vector<char> ReadAll(TWaveFile3& w) {
  std::vector<char> all;
  char chunk[5000];
  for (;;) {
    uint32_t n = w.Read(chunk, sizeof chunk);
    if (n == 0) break;
    all.insert(all.end(), chunk, chunk + n);
  }
  return all;
}

// Every generated file reports the layout it was written with, and delivers exactly its
// data size before it reports its end.
TEST(WaveFileTest, FixturesReportTheirFormatSizeAndDuration) {
  struct Case {
    const char* name;
    bool ogg;
    WORD channels, bits, blockAlign;
    DWORD rate;
    uint32_t dataSize, duration;
  } cases[] = {
      {"tone8_mono_22050.wav", false, 1, 8, 1, 22050, 11025, 500},
      {"tone16_mono_44100.wav", false, 1, 16, 2, 44100, 44100, 500},
      {"tone8_stereo_11025.wav", false, 2, 8, 2, 11025, 8820, 400},
      {"tone16_stereo_44100.wav", false, 2, 16, 4, 44100, 44100, 250},
      {"list_odd.wav", false, 1, 16, 2, 44100, 8820, 100},
      {"steps_stereo.ogg", true, 2, 16, 4, 44100, 529200, 3000},
      {"steps_mono.ogg", true, 1, 16, 2, 22050, 44100, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TWaveFile3 w;
    ASSERT_TRUE(w.LoadHeader(SoundFixture(c.name)));
    EXPECT_EQ(w.IsOgg(), c.ogg);
    const WAVEFORMATEX& f = w.GetFormat();
    EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(f.nChannels, c.channels);
    EXPECT_EQ(f.wBitsPerSample, c.bits);
    EXPECT_EQ(f.nBlockAlign, c.blockAlign);
    EXPECT_EQ(f.nSamplesPerSec, c.rate);
    EXPECT_EQ(f.nAvgBytesPerSec, c.rate * c.blockAlign);
    EXPECT_EQ(w.GetDataSize(), c.dataSize);
    EXPECT_EQ(w.GetDuration(), c.duration);
    EXPECT_EQ(w.GetSilenceByte(), c.bits == 8 ? 128 : 0);
    EXPECT_EQ(SoundDuration(SoundFixture(c.name)), c.duration);

    std::vector<char> first = ReadAll(w);
    EXPECT_EQ(first.size(), c.dataSize);
    EXPECT_TRUE(w.IsEOF());
    w.Rewind();
    EXPECT_FALSE(w.IsEOF());
    if (!c.ogg) {
      EXPECT_TRUE(w.IsAtStart());
    }
    EXPECT_EQ(ReadAll(w), first);
  }
}

// A name whose "ogg" twin exists plays the twin, whatever its own extension.
TEST(WaveFileTest, TheOggTwinWins) {
  TempDir dir;
  namespace fs = std::filesystem;
  fs::copy_file(SoundFixture("tone16_stereo_44100.wav"), dir / "shot.wav");
  fs::copy_file(SoundFixture("steps_mono.ogg"), dir / "shot.ogg");
  fs::copy_file(SoundFixture("steps_mono.ogg"), dir / "Theme.OGG");
  struct Case {
    const char* asked;
  } cases[] = {{"shot.wav"}, {"shot.mp3"}, {"shot.ogg"}, {"theme.wav"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    const std::string name = dir.str() + "/" + c.asked;
    EXPECT_TRUE(SoundFileExists(name));
    TWaveFile3 w;
    ASSERT_TRUE(w.LoadHeader(name));
    EXPECT_TRUE(w.IsOgg());
    EXPECT_EQ(w.GetFormat().nChannels, 1);
  }
  EXPECT_FALSE(SoundFileExists(dir.str() + "/other.wav"));
}

TEST(WaveFileTest, BrokenWaveFilesAreRefusedWithoutOverreading) {
  RecordingSink sink;
  TempDir dir;
  struct Case {
    const char* what;
    std::string bytes;
    bool loads;
    uint32_t dataSize;
  } cases[] = {
      {"form is not WAVE", Riff("AVI ", FmtChunk() + DataChunk(4, 4)), false, 0},
      {"no data chunk", Riff("WAVE", FmtChunk() + "LIST" + Le32(2) + "ab"), false, 0},
      // A 14-byte format chunk: read as 16 bytes it would swallow the next chunk's id.
      {"short format chunk", Riff("WAVE", FmtChunk(14) + DataChunk(4, 4)), false, 0},
      {"data before format", Riff("WAVE", DataChunk(4, 4) + FmtChunk()), false, 0},
      {"odd chunk and its pad", Riff("WAVE", FmtChunk() + "junk" + Le32(3) + "xyz" + '\0' + DataChunk(6, 6)), true, 6},
      {"odd chunk without its pad", Riff("WAVE", FmtChunk() + "junk" + Le32(3) + "xyz" + DataChunk(6, 6)), false, 0},
      {"data cut short", Riff("WAVE", FmtChunk() + DataChunk(1000, 10)), true, 10},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = dir.str() + "/f" + std::to_string(n++) + ".wav";
    dir.Write("f" + std::to_string(n - 1) + ".wav", c.bytes);
    TWaveFile3 w;
    EXPECT_EQ(w.LoadHeader(name), c.loads);
    if (c.loads) {
      EXPECT_EQ(w.GetDataSize(), c.dataSize);
      EXPECT_EQ(ReadAll(w).size(), c.dataSize);
      EXPECT_TRUE(w.IsEOF());
    }
  }
  // None of these stops the game.
  EXPECT_TRUE(sink.boxes.empty());
  EXPECT_TRUE(sink.events.empty());
}

TEST(WaveFileTest, MissingFilesAndBrokenStreamsAreFatal) {
  TempDir dir;
  dir.Write("noise.ogg", std::string(4000, '\x5a'));
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string message;
  } cases[] = {
      {"missing file", [&] { TWaveFile3().LoadHeader(dir.str() + "/none.wav"); },
       "Sound file not found: \"" + dir.str() + "/none.wav\". Check game data."},
      {"duration of a missing file", [&] { SoundDuration(dir.str() + "/none.wav"); },
       "function SoundDuration fault. File not found - " + dir.str() + "/none.wav"},
      {"not Vorbis", [&] { TWaveFile3().LoadHeader(dir.str() + "/noise.wav"); }, "Bitstream is not Vorbis data."},
      {"bad header", [] { CheckVorbisResult(-133); }, "Invalid Vorbis bitstream header."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingSink sink;
    c.call();
    ASSERT_EQ(sink.boxes.size(), 1u);
    EXPECT_EQ(sink.boxes[0].text, c.message);
    EXPECT_EQ(sink.events, (std::vector<std::string>{"release", "box", "shutdown"}));
  }
  RecordingSink quiet;
  CheckVorbisResult(0);
  CheckVorbisResult(-131);
  EXPECT_TRUE(quiet.events.empty());
}

// Damage in the middle of an Ogg stream ends its data there or skips it; the reader
// never loops on it and reports its end.
TEST(WaveFileTest, ADamagedOggStreamStillEnds) {
  TempDir dir;
  std::filesystem::copy_file(SoundFixture("steps_stereo.ogg"), dir / "hurt.ogg");
  std::string ogg = dir.Read("hurt.ogg");
  for (size_t i = ogg.size() / 2; i < ogg.size() / 2 + 600; ++i) ogg[i] = char(ogg[i] ^ 0x55);
  dir.Write("hurt.ogg", ogg);
  RecordingSink sink;
  TWaveFile3 w;
  ASSERT_TRUE(w.LoadHeader(dir.str() + "/hurt.ogg"));
  std::vector<char> data = ReadAll(w);
  EXPECT_GT(data.size(), 0u);
  EXPECT_LE(data.size(), 529200u + 8192u);
  EXPECT_TRUE(w.IsEOF());
}

}  // namespace
