#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "sound/SE_SoundBuffers.h"
#include "sound/SE_WaveFile.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"
#include "SoundTestSupport.h"

// The Vorbis decoder libraries lose memory of their own when they give up on a chain in
// the middle of a link's headers (the broken-link fixture); nothing of ours holds it, and
// the leak check of the sanitizer build is not to count it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvorbisfile.so\nleak:libvorbis.so\n"; }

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
      {"ext16_stereo_44100.wav", false, 2, 16, 4, 44100, 44100, 250},
      {"ext8_mono_22050.wav", false, 1, 8, 1, 22050, 11025, 500},
      // Data that ends 1 to 3 bytes into a frame: the whole frames are the sound.
      {"cut16_stereo_1001.wav", false, 2, 16, 4, 44100, 1000, 6},
      {"cut16_stereo_1002.wav", false, 2, 16, 4, 44100, 1000, 6},
      {"cut16_stereo_1003.wav", false, 2, 16, 4, 44100, 1000, 6},
      {"steps_stereo.ogg", true, 2, 16, 4, 44100, 529200, 3000},
      {"steps_mono.ogg", true, 1, 16, 2, 22050, 44100, 1000},
      // Two links of 0.4 s each; of the mixed chain only the first link plays.
      {"chain_same.ogg", true, 2, 16, 4, 44100, 141120, 800},
      {"chain_mixed.ogg", true, 2, 16, 4, 44100, 70560, 400},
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
      {"not Vorbis", [&] { TWaveFile3().LoadHeader(dir.str() + "/noise.wav"); },
       "Bitstream is not Vorbis data. File: " + dir.str() + "/noise.ogg"},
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

// Files as converters write them: PCM in the extensible header is the same sound as in
// the plain header, and data cut inside a frame is the sound up to the last whole frame
// before the cut (a partial frame would play as half a sample of noise).
TEST(WaveFileTest, ExtensibleAndCutWavesHoldThePlainFilesSound) {
  struct Case {
    const char* file;
    const char* plain;
    size_t bytes;
  } cases[] = {
      {"ext16_stereo_44100.wav", "tone16_stereo_44100.wav", 44100},
      {"ext8_mono_22050.wav", "tone8_mono_22050.wav", 11025},
      {"cut16_stereo_1001.wav", "tone16_stereo_44100.wav", 1000},
      {"cut16_stereo_1003.wav", "tone16_stereo_44100.wav", 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TWaveFile3 w, plain;
    ASSERT_TRUE(w.LoadHeader(SoundFixture(c.file)));
    ASSERT_TRUE(plain.LoadHeader(SoundFixture(c.plain)));
    std::vector<char> want = ReadAll(plain);
    want.resize(c.bytes);
    EXPECT_EQ(ReadAll(w), want);
  }
}

// The power of `hz` in 16-bit samples of channel 0 of `channels`, frames [from, from + n).
double Tone(const std::vector<char>& pcm, int channels, int rate, double hz, size_t from, size_t n) {
  const double coeff = 2.0 * std::cos(2.0 * 3.14159265358979323846 * hz / rate);
  double s1 = 0, s2 = 0;
  for (size_t i = from; i < from + n; ++i) {
    int16_t v;
    std::memcpy(&v, &pcm[(i * size_t(channels)) * 2], 2);
    const double s = v / 32768.0 + coeff * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

// A chained file plays through every link of the first link's format, and ends, with a
// line in the log, before a link in another format.
TEST(WaveFileTest, ChainedOggFilesPlayTheirLinksOfOneFormat) {
  for (const char* file : {"chain_same.ogg", "chain_mixed.ogg"}) {
    SCOPED_TRACE(file);
    const bool mixed = std::string(file) == "chain_mixed.ogg";
    testing::internal::CaptureStderr();
    TWaveFile3 w;
    ASSERT_TRUE(w.LoadHeader(SoundFixture(file)));
    const std::string log = testing::internal::GetCapturedStderr();
    std::vector<char> pcm = ReadAll(w);
    EXPECT_TRUE(w.IsEOF());
    ASSERT_EQ(pcm.size(), w.GetDataSize());
    const size_t link = 17640;  // 0.4 s at 44100 Hz
    ASSERT_EQ(pcm.size(), (mixed ? 1 : 2) * link * 4);
    // Away from the joint: the first link's 500 Hz, then the second's 800 Hz.
    EXPECT_GT(Tone(pcm, 2, 44100, 500, 2000, 8820), 50 * Tone(pcm, 2, 44100, 800, 2000, 8820));
    if (!mixed) {
      EXPECT_GT(Tone(pcm, 2, 44100, 800, link + 2000, 8820), 50 * Tone(pcm, 2, 44100, 500, link + 2000, 8820));
    }
    if (mixed) {
      EXPECT_NE(log.find(SoundFixture(file) + ": link 2 of 2 has 1 channels at 22050 Hz"), std::string::npos) << log;
    } else {
      EXPECT_EQ(log.find("link"), std::string::npos) << log;
    }
    w.Rewind();
    EXPECT_EQ(ReadAll(w), pcm);
  }
}

// An Ogg file that is not Vorbis stops the game as a broken stream does, and the box
// names the file.
TEST(WaveFileTest, OggFilesOfOtherCodecsAreNamedInTheReport) {
  TempDir dir;
  std::filesystem::copy_file(SoundFixture("tone16_stereo_44100.wav"), dir / "renamed.ogg");
  const std::string cases[] = {SoundFixture("opus_in_ogg.ogg"), SoundFixture("flac_in_ogg.ogg"),
                               dir.str() + "/renamed.ogg"};
  for (const std::string& name : cases) {
    SCOPED_TRACE(name);
    RecordingSink sink;
    TWaveFile3 w;
    EXPECT_FALSE(w.LoadHeader(name));
    ASSERT_EQ(sink.boxes.size(), 1u);
    EXPECT_EQ(sink.boxes[0].text, "Bitstream is not Vorbis data. File: " + name);
    EXPECT_EQ(sink.events, (std::vector<std::string>{"release", "box", "shutdown"}));
  }
}

// A chain whose second link is broken fails to open as a whole, by the decoder's own
// answer: a fatal report naming the file, and nothing left open.
TEST(WaveFileTest, AChainWithABrokenLinkIsReportedWithTheFileName) {
  const std::string name = SoundFixture("chain_badlink.ogg");
  RecordingSink sink;
  TWaveFile3 w;
  EXPECT_FALSE(w.LoadHeader(name));
  ASSERT_EQ(sink.boxes.size(), 1u);
  const std::string tail = " File: " + name;
  ASSERT_GT(sink.boxes[0].text.size(), tail.size());
  EXPECT_EQ(sink.boxes[0].text.substr(sink.boxes[0].text.size() - tail.size()), tail);
  EXPECT_EQ(sink.events, (std::vector<std::string>{"release", "box", "shutdown"}));
  char byte;
  EXPECT_EQ(w.Read(&byte, 1), 0u);
}

// A format the device cannot play is refused where the header is read, and the refusal
// names the file and the format, on the static path too.
TEST(WaveFileTest, UnplayableFormatsAreRefusedAtTheHeader) {
  TempDir dir;
  const std::string floatGuid("\x03\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16);
  std::string wrongBlock = FormatBody(1, 2, 44100, 16);
  wrongBlock[12] = 2;  // a block of 2 bytes for 16-bit stereo
  struct Case {
    const char* file;
    std::string fmt;
    const char* says;
  } cases[] = {
      {"pcm24.wav", FormatBody(1, 2, 44100, 24), "format tag 0x0001, 2 channels, 24 bits, 44100 Hz"},
      {"float32.wav", FormatBody(3, 1, 48000, 32), "format tag 0x0003, 1 channels, 32 bits, 48000 Hz"},
      {"extfloat.wav", FormatBody(0xFFFE, 2, 44100, 32) + std::string("\x16\x00\x20\x00\x03\x00\x00\x00", 8) + floatGuid,
       "format tag 0xFFFE, 2 channels, 32 bits"},
      {"six.wav", FormatBody(1, 6, 44100, 16), "format tag 0x0001, 6 channels, 16 bits"},
      {"alaw.wav", FormatBody(6, 1, 8000, 8), "format tag 0x0006, 1 channels, 8 bits"},
      {"block.wav", wrongBlock, "2 channels, 16 bits, 44100 Hz, block 2 bytes"},
      // Six-channel Vorbis, as the generator wrote it.
      {"six_channels.ogg", "", "format tag 0x0001, 6 channels, 16 bits, 44100 Hz, block 12 bytes"},
  };
  RecordingSink sink;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (c.fmt.empty())
      std::filesystem::copy_file(SoundFixture(c.file), dir / c.file);
    else
      dir.Write(c.file, WaveBytes(c.fmt, std::string(4800, '\x20')));
    const std::string name = dir.str() + "/" + c.file;
    testing::internal::CaptureStderr();
    TWaveFile3 w;
    EXPECT_FALSE(w.LoadHeader(name));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(name), std::string::npos) << log;
    EXPECT_NE(log.find(c.says), std::string::npos) << log;
    EXPECT_NE(w.GetFailure().find(c.says), std::string::npos) << w.GetFailure();

    TFastSoundBuffer b;
    std::vector<std::string> errors;
    b.SetOnError([&](void*, const std::string& text) { errors.push_back(text); });
    testing::internal::CaptureStderr();
    EXPECT_NE(b.Load(name, false), 0);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("TFastSoundBuffer.LoadSound: cannot read " + name + ": cannot play ", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find(c.says), std::string::npos) << errors[0];
  }
  EXPECT_TRUE(sink.boxes.empty());
}

// Found by fuzzing with the pages' checksums set right, so that the damage reaches the
// decoder: it meets the damage while reading, and a plain read stops there. Sought
// afterwards by sample or time (to the first sample after the open, or by a rewind), the
// decoder went on from the damaged state and divided by zero. The reader delivers what
// a read from the first sample does, and stays ended: a rewind does not read past the
// damage again.
TEST(WaveFileTest, DamageMetWhileReadingEndsTheStreamForGood) {
  struct Case {
    const char* file;
    size_t bytes;  // all of them whole frames before the damage
  } cases[] = {
      {"damaged_then_rewound.ogg", 0},         // the decoder stops at once; a rewind was fatal
      {"damaged_chain_sought_at_open.ogg", 0},  // the seek to the first sample was fatal
      {"damaged_second_link.ogg", 17640 * 4},   // the first link plays, the second is broken
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string name = std::string(VANTREL_SOURCE_DIR) + "/tests/sound/found/" + c.file;
    RecordingSink sink;
    testing::internal::CaptureStderr();
    TWaveFile3 w;
    ASSERT_TRUE(w.LoadHeader(name));
    EXPECT_EQ(ReadAll(w).size(), c.bytes);
    EXPECT_TRUE(w.IsEOF());
    for (int again = 0; again < 2; ++again) {
      w.Rewind();
      EXPECT_TRUE(ReadAll(w).empty());
      EXPECT_TRUE(w.IsEOF());
    }
    // The whole file into a static buffer, which reads it through once.
    TFastSoundBuffer b;
    b.Load(name, false);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(sink.boxes.empty());
  }
}

// Found by fuzzing: granule positions damaged so that the decoder, right after its open,
// delivers 128 frames fewer than from a seek to the first byte. A rewind seeks there, so
// the first reading starts there too: every reading of a file is the same.
TEST(WaveFileTest, TheFirstReadingIsTheSameAsAReadingAfterARewind) {
  TWaveFile3 w;
  ASSERT_TRUE(w.LoadHeader(std::string(VANTREL_SOURCE_DIR) + "/tests/sound/found/damaged_granules.ogg"));
  const std::vector<char> first = ReadAll(w);
  EXPECT_FALSE(first.empty());
  w.Rewind();
  EXPECT_EQ(ReadAll(w), first);
}

// The same file twice over ("cat a.ogg a.ogg"): both links have one serial number, so the
// decoder's index sees one link, but a read plays on through both. The length is what a
// read delivers, and a static buffer holds all of it.
TEST(WaveFileTest, AFileAppendedToItselfIsAsLongAsItsReading) {
  TWaveFile3 w;
  ASSERT_TRUE(w.LoadHeader(SoundFixture("chain_oneserial.ogg")));
  std::vector<char> pcm = ReadAll(w);
  EXPECT_TRUE(w.IsEOF());
  EXPECT_EQ(pcm.size(), w.GetDataSize());
  EXPECT_EQ(w.GetDuration(), uint32_t(std::llround(pcm.size() * 1000.0 / (44100 * 4))));
  // Two links of 0.4 s each, give or take the joint.
  const size_t link = 17640;
  ASSERT_GE(pcm.size(), 2 * link * 4 - 4096);
  ASSERT_LE(pcm.size(), 2 * link * 4 + 4096);
  EXPECT_GT(Tone(pcm, 2, 44100, 500, link + 2000, 8820), 0.1 * Tone(pcm, 2, 44100, 500, 2000, 8820));
  w.Rewind();
  EXPECT_EQ(ReadAll(w), pcm);

  LoopbackSoundCore sound;
  ASSERT_EQ(sound.InitResult(), 0);
  TFastSoundBuffer b;
  ASSERT_EQ(b.Load(SoundFixture("chain_oneserial.ogg"), false), 0);
  EXPECT_EQ(b.GetBufferSize(), pcm.size());
}

// A file of Ogg audio by another name (".oga") is read as Ogg.
TEST(WaveFileTest, OggAudioByAnotherNameIsReadAsOgg) {
  TempDir dir;
  std::filesystem::copy_file(SoundFixture("steps_mono.ogg"), dir / "steps.oga");
  TWaveFile3 ogg, oga;
  ASSERT_TRUE(ogg.LoadHeader(SoundFixture("steps_mono.ogg")));
  const std::string name = dir.str() + "/steps.oga";
  EXPECT_TRUE(SoundFileExists(name));
  ASSERT_TRUE(oga.LoadHeader(name));
  EXPECT_TRUE(oga.IsOgg());
  EXPECT_EQ(oga.GetFileName(), name);
  EXPECT_EQ(oga.GetDataSize(), ogg.GetDataSize());
  EXPECT_EQ(ReadAll(oga), ReadAll(ogg));
}

}  // namespace
