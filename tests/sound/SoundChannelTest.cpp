#include <gtest/gtest.h>

#include <cmath>
#include <future>

#include "sound/SE_SoundChannels.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"
#include "SoundTestSupport.h"

namespace {

constexpr uint32_t kFrame = kOutputRate / 20;  // 50 ms
const std::vector<double> kThemeTones = {500.0, 800.0, 1250.0};

// Whether another thread could take the lock now.
bool FreeElsewhere(std::recursive_mutex& m) {
  return std::async(std::launch::async, [&m] {
           if (!m.try_lock()) return false;
           m.unlock();
           return true;
         }).get();
}

class SoundChannelTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(sound.InitResult(), 0); }

  // One 50 ms step: the game's frame ticks the channel, the output plays 50 ms, and the
  // sound thread's pass refills the stream.
  void Step(TStreamSoundChannel& ch, SoundOutput& out) {
    clock.Advance(50);
    ch.Tick(50);
    out.Render(sound.Device(), kFrame);
    ch.Update();
  }
  // The level of the 50 ms step that starts at `frame`.
  static double StepRms(const SoundOutput& out, size_t frame) { return out.Rms(0, frame, frame + kFrame); }

  AtomicTestClock clock;
  LoopbackSoundCore sound;
};

TEST_F(SoundChannelTest, PlayDuringPlayFadesTheOldThemeOutThenTheNewOneIn) {
  SoundOutput out;
  TStreamSoundChannel ch("Music");
  ch.SetVolume(1.0f);
  ch.Play(SoundFixture("tone_long.ogg"), 200, "", 500);
  EXPECT_EQ(ch.GetState(), TStreamSoundChannel::SS_PLAYING);
  std::vector<float> fadeIn;
  for (int i = 0; i < 6; ++i) {
    Step(ch, out);
    fadeIn.push_back(ch.GetFadeLevel());
  }
  const std::vector<float> wantIn = {0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 1.0f};
  for (size_t i = 0; i < wantIn.size(); ++i) EXPECT_NEAR(fadeIn[i], wantIn[i], 1e-4) << i;
  EXPECT_LT(StepRms(out, 0), StepRms(out, 4 * kFrame) * 0.9);
  const double full = StepRms(out, 5 * kFrame);
  EXPECT_GT(full, 0.3);

  // The old theme fades out over its own 500 ms, then the new one fades in over 300 ms.
  ch.Play(SoundFixture("theme_b.ogg"), 300, "", 400);
  EXPECT_EQ(ch.GetState(), TStreamSoundChannel::SS_STOPPING);
  EXPECT_EQ(ch.GetCurrentFile(), SoundFixture("theme_b.ogg"));
  const size_t switchAt = out.Frames();
  int steps = 0;
  while (ch.GetState() == TStreamSoundChannel::SS_STOPPING && steps < 40) {
    Step(ch, out);
    ++steps;
  }
  EXPECT_EQ(steps, 10);
  EXPECT_EQ(ch.GetState(), TStreamSoundChannel::SS_PLAYING);
  for (int k = 1; k < 9; ++k) {
    const size_t at = switchAt + size_t(k) * kFrame;
    EXPECT_LE(StepRms(out, at), StepRms(out, at - kFrame) + 1e-3) << "fade-out step " << k;
    EXPECT_GT(out.TonePower(600.0, at, kFrame), out.TonePower(800.0, at, kFrame)) << k;
  }
  EXPECT_LT(StepRms(out, switchAt + 9 * kFrame), full * 0.1);

  std::vector<float> newIn;
  for (int i = 0; i < 7; ++i) {
    Step(ch, out);
    newIn.push_back(ch.GetFadeLevel());
  }
  for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(newIn[i], std::min(1.0, double(i + 1) / 6.0), 1e-3) << i;
  const size_t newAt = switchAt + 10 * kFrame;
  EXPECT_LT(StepRms(out, newAt), StepRms(out, newAt + 6 * kFrame) * 0.7);
  EXPECT_GT(out.TonePower(800.0, newAt + 6 * kFrame, kFrame), out.TonePower(600.0, newAt + 6 * kFrame, kFrame));
}

// Three themes play in order, each end script runs once as its theme ends (with the
// theme still current and the channel's lock free), and the loop flag decides whether
// the list starts again.
TEST_F(SoundChannelTest, PlaylistEndsOrRepeatsByItsLoopFlag) {
  for (bool loop : {false, true}) {
    SCOPED_TRACE(loop ? "loop" : "once");
    SoundOutput out;
    TStreamSoundChannel ch("Radio");
    ch.SetVolume(1.0f);
    ch.SetLoop(loop);
    struct End {
      std::string script, file;
      bool lockFree;
    };
    std::vector<End> ends;
    ch.SetEndCallback([&](TStreamSoundChannel* sender, const std::string& script) {
      ends.push_back({script, sender->GetCurrentFile(), FreeElsewhere(sender->Lock())});
    });
    const char* themes[] = {"theme_a.ogg", "theme_b.ogg", "theme_c.ogg"};
    for (const char* t : themes) ch.AddTheme(SoundFixture(t), 0, std::string("ended('") + t + "')", 0);
    EXPECT_EQ(ch.GetCurrentFile(), SoundFixture("theme_a.ogg"));
    ch.Start();
    int steps = 0;
    const size_t wantEnds = loop ? 6 : 3;
    while (steps < 400 && (loop ? ends.size() < wantEnds : ch.GetState() != TStreamSoundChannel::SS_WAITING)) {
      Step(ch, out);
      ++steps;
    }
    ASSERT_EQ(ends.size(), wantEnds);
    for (size_t i = 0; i < ends.size(); ++i) {
      const char* t = themes[i % 3];
      EXPECT_EQ(ends[i].script, std::string("ended('") + t + "')");
      EXPECT_EQ(ends[i].file, SoundFixture(t)) << "the script runs before the next theme starts";
      EXPECT_TRUE(ends[i].lockFree);
    }
    std::vector<int> want = {0, 1, 2};
    if (loop) want = {0, 1, 2, 0, 1, 2, 0};
    std::vector<int> heard = out.ToneSequence(kThemeTones);
    if (loop && heard.size() == 6) want.pop_back();  // the seventh theme may not sound yet
    EXPECT_EQ(heard, want);
    if (loop) {
      EXPECT_EQ(ch.GetState(), TStreamSoundChannel::SS_PLAYING);
    } else {
      EXPECT_FALSE(ch.Buffer().GetPlaying());
      EXPECT_EQ(ch.GetCurrentFile(), SoundFixture("theme_a.ogg"));
      for (int i = 0; i < 40; ++i) Step(ch, out);
      EXPECT_EQ(ends.size(), 3u) << "each theme's script runs once";
    }
  }
}

// An end script may change its own channel: the playlist then does not advance.
TEST_F(SoundChannelTest, EndScriptThatClearsTheChannelStopsThePlaylist) {
  SoundOutput out;
  TStreamSoundChannel ch("Dialog");
  ch.SetVolume(1.0f);
  int ends = 0;
  ch.SetEndCallback([&](TStreamSoundChannel* sender, const std::string&) {
    ++ends;
    sender->Clear();
  });
  ch.AddTheme(SoundFixture("theme_a.ogg"), 0, "x", 100);
  ch.AddTheme(SoundFixture("theme_b.ogg"), 0, "x", 100);
  ch.Start();
  for (int i = 0; i < 80 && ends == 0; ++i) Step(ch, out);
  ASSERT_EQ(ends, 1);
  for (int i = 0; i < 40; ++i) Step(ch, out);
  EXPECT_EQ(ch.GetState(), TStreamSoundChannel::SS_WAITING);
  EXPECT_EQ(ch.GetCurrentFile(), "");
  EXPECT_EQ(out.ToneSequence(kThemeTones), std::vector<int>{0});
}

TEST_F(SoundChannelTest, InterfaceSoundsReuseTheirBufferSpaceSoundsDuplicate) {
  SoundOutput out;
  const std::string file = SoundFixture("tone16_mono_44100.wav");  // 0.5 s

  TSoundChannel ui;
  ui.SetVolume(1.0f);
  ASSERT_EQ(ui.AddSound(file, false), 0);
  EXPECT_EQ(ui.AddSound(file, true), 0) << "loaded once";
  EXPECT_FALSE(ui.GetBuffer(0)->IsLooping());
  EXPECT_EQ(ui.PlayByIndex(0), 0);
  out.Render(sound.Device(), kOutputRate / 5);
  EXPECT_EQ(ui.PlayByIndex(0), 0);  // starts the same buffer over
  EXPECT_EQ(ui.GetCount(), 1);
  EXPECT_EQ(ui.GetPlayingCount(), 1);
  out.Render(sound.Device(), kOutputRate);
  const auto span = out.AudibleSpan();
  EXPECT_NEAR(double(span.second - span.first), 0.7 * kOutputRate, 0.01 * kOutputRate);
  EXPECT_EQ(ui.PlayByIndex(1), -1);
  EXPECT_EQ(ui.PlayByIndex(-1), -1);

  TSpaceChannel space;
  space.SetVolume(1.0f);
  ASSERT_EQ(space.AddSound(file, false), 0);
  EXPECT_EQ(space.Play3D(0, 10, nullptr, nullptr, 1, 1000), 0);
  EXPECT_EQ(space.Play3D(0, 10, nullptr, nullptr, 1, 1000), 1);
  EXPECT_EQ(space.GetCount(), 2);
  EXPECT_TRUE(space.GetBuffer(1)->IsDuplicate());
  EXPECT_EQ(space.GetBuffer(0)->GetNextDuplicate(), space.GetBuffer(1));
  EXPECT_EQ(space.GetPlayingCount(), 2);
  // Once both have ended, the next play takes the first buffer again.
  out.Render(sound.Device(), kOutputRate);
  space.Tick(50);
  EXPECT_EQ(space.Play3D(0, 10, nullptr, nullptr, 1, 1000), 0);
  EXPECT_EQ(space.Play3D(0, 10, nullptr, nullptr, 1, 1000), 1);
  EXPECT_EQ(space.Play3D(0, 10, nullptr, nullptr, 1, 1000), 2);
  EXPECT_EQ(space.GetCount(), 3);
}

// With more voices than the limit, the ones ranked last (far away, low priority) are
// turned down a step a tick and stopped: a bounded number of ticks whatever the
// channel's volume. Looping ones are paused and come back when there is room.
TEST_F(SoundChannelTest, VoicesBeyondTheLimitAreTurnedDownAndStopped) {
  struct Case {
    float volume;
    int ticksToStop;
  } cases[] = {{1.0f, 4}, {0.5f, 2}, {0.01f, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volume);
    TSpaceChannel space;
    space.SetVolume(c.volume);
    ASSERT_EQ(space.AddSound(SoundFixture("tone16_mono_44100.wav"), false), 0);
    // Eight voices at 10, 20, ... 80; the one at 1000 has priority 100, so it ranks as 10.
    const float distances[] = {80, 70, 60, 1000, 50, 40, 30, 20};
    for (int i = 0; i < 8; ++i) {
      const int32_t priority = distances[i] == 1000 ? 100 : 1;
      ASSERT_EQ(space.Play3D(0, 1, nullptr, nullptr, priority, 5000), i);
      static_cast<TCustom3DSoundBuffer*>(space.GetBuffer(i))->SetPosition({distances[i], 0, 0});
    }
    const int32_t heardVolume = space.GetBuffer(0)->GetStoredVolume();
    int ticks = 0;
    while (space.GetPlayingCount() > 6 && ticks < 20) {
      space.Tick(50);
      ++ticks;
    }
    EXPECT_EQ(ticks, c.ticksToStop);
    EXPECT_EQ(space.GetLastSortedCount(), 8);
    EXPECT_EQ(space.GetPlayingCount(), 6) << "the maximum play count is 5: positions 0 to 5 are heard";
    EXPECT_FALSE(space.GetBuffer(0)->GetPlaying()) << "80 away";
    EXPECT_FALSE(space.GetBuffer(1)->GetPlaying()) << "70 away";
    EXPECT_TRUE(space.GetBuffer(3)->GetPlaying()) << "far but important";
    for (int i : {2, 3, 4, 5, 6, 7}) EXPECT_EQ(space.GetBuffer(i)->GetStoredVolume(), heardVolume) << i;
    std::vector<std::string> lines;
    space.Enum(lines);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "00 - 0003  10.00  1000.00  " + SoundFixture("tone16_mono_44100.wav"));
    EXPECT_EQ(lines[1].substr(0, 24), "01 - 0007  20.00  20.00 ");
    EXPECT_EQ(lines[7].substr(0, 9), "07 - 0000");
  }

  // Looping voices beyond the limit pause, and resume when a nearer voice ends.
  TSpaceChannel space;
  space.SetVolume(1.0f);
  space.SetMaxPlayCount(0);
  ASSERT_EQ(space.AddSound(SoundFixture("tone16_mono_44100.wav"), true), 0);
  ASSERT_EQ(space.Play3D(0, 1, nullptr, nullptr, 1, 5000), 0);
  ASSERT_EQ(space.Play3D(0, 1, nullptr, nullptr, 1, 5000), 1);
  static_cast<TCustom3DSoundBuffer*>(space.GetBuffer(0))->SetPosition({10, 0, 0});
  static_cast<TCustom3DSoundBuffer*>(space.GetBuffer(1))->SetPosition({20, 0, 0});
  space.Tick(50);
  EXPECT_TRUE(space.GetBuffer(0)->GetPlaying());
  EXPECT_TRUE(space.GetBuffer(1)->IsPaused());
  space.GetBuffer(0)->Stop();
  space.Tick(50);
  EXPECT_TRUE(space.GetBuffer(1)->GetPlaying());
}

TEST_F(SoundChannelTest, TheVoiceTableGrowsWithTheVoices) {
  TSpaceChannel space;
  space.SetVolume(1.0f);
  space.SetMaxPlayCount(300);
  ASSERT_EQ(space.AddSound(SoundFixture("tone16_mono_44100.wav"), false), 0);
  constexpr int kVoices = 230;
  for (int i = 0; i < kVoices; ++i) ASSERT_EQ(space.Play3D(0, 1, nullptr, nullptr, 1, 5000), i);
  space.Tick(50);
  EXPECT_EQ(space.GetLastSortedCount(), kVoices);
  std::vector<std::string> lines;
  space.Enum(lines);
  EXPECT_EQ(lines.size(), size_t(kVoices));
  EXPECT_EQ(space.GetPlayingCount(), kVoices);
}

TEST_F(SoundChannelTest, InvalidVolumesAreReportedAndChangeNothing) {
  TSoundChannel ch;
  std::vector<std::string> errors;
  ch.SetOnError([&](void*, const std::string& text) { errors.push_back(text); });
  ch.SetVolume(0.25f);
  struct Case {
    float value;
    const char* text;
  } cases[] = {{1.5f, "1.50"}, {-0.01f, "-0.01"}, {NAN, "nan"}};
  for (const Case& c : cases) {
    errors.clear();
    ch.SetVolume(c.value);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], std::string("TCustomSoundChannel.SetVolume fault. Invalid value = ") + c.text);
    EXPECT_EQ(ch.GetVolume(), 0.25f);
  }
}

// Muting fades to silence and back over the fade time; a volume set while muted is where
// the unmute returns, and a volume set after it stays.
TEST_F(SoundChannelTest, MuteFadesAndAVolumeAfterTheUnmuteStays) {
  TSoundChannel ch;
  ASSERT_EQ(ch.AddSound(SoundFixture("tone16_mono_44100.wav"), true), 0);
  ch.SetFadeTime(1000);
  ch.SetVolume(0.8f);
  ch.Mute(true);  // a fresh channel mutes
  struct Step {
    const char* action;
    float volume;
    bool muting;
  } steps[] = {
      {"tick", 0.4f, true},   {"tick", 0.0f, true},     {"mute", 0.0f, true},  {"tick", 0.0f, true},
      {"set 0.6", 0.0f, true}, {"unmute", 0.0f, true},  {"tick", 0.3f, true},  {"tick", 0.6f, false},
      {"tick", 0.6f, false},  {"set 0.3", 0.3f, false}, {"tick", 0.3f, false}, {"unmute", 0.3f, false},
      {"tick", 0.3f, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.action);
    const std::string a = s.action;
    if (a == "tick")
      ch.Tick(500);
    else if (a == "mute")
      ch.Mute(true);
    else if (a == "unmute")
      ch.Mute(false);
    else
      ch.SetVolume(std::stof(a.substr(4)));
    EXPECT_NEAR(ch.GetVolume(), s.volume, 1e-6);
    EXPECT_EQ(ch.IsMuting(), s.muting);
    EXPECT_EQ(ch.GetBuffer(0)->GetStoredVolume(), int32_t(std::lround((1.0 - ch.GetVolume()) * -10000.0)));
  }
}

// Sound files a stream cannot load: one whose header has no data, and 24-bit PCM.
struct UnloadableThemes {
  UnloadableThemes() {
    const std::string fmt = FormatBody(1, 2, 44100, 16);
    dir.Write("nodata.wav", "RIFF" + std::string("\x1C\0\0\0", 4) + "WAVEfmt " + std::string("\x10\0\0\0", 4) + fmt);
    dir.Write("pcm24.wav", WaveBytes(FormatBody(1, 2, 44100, 24), std::string(44100 * 6 / 4, '\x40')));
  }
  std::string NoData() const { return dir.str() + "/nodata.wav"; }
  std::string Pcm24() const { return dir.str() + "/pcm24.wav"; }
  TempDir dir;
};

// A theme that does not load plays nothing: the theme before it is not heard again, the
// failure is reported, and the theme ends with its end script.
TEST_F(SoundChannelTest, AThemeThatFailsToLoadIsNotPlayedFromTheOldRing) {
  UnloadableThemes files;
  SoundOutput out;
  TStreamSoundChannel ch("Music");
  ch.SetVolume(1.0f);
  std::vector<std::string> errors, ends;
  ch.SetOnError([&](void*, const std::string& text) { errors.push_back(text); });
  ch.SetEndCallback([&](TStreamSoundChannel*, const std::string& script) { ends.push_back(script); });
  ch.Play(SoundFixture("tone_long.ogg"), 0, "long ended", 0);
  for (int i = 0; i < 20; ++i) Step(ch, out);
  ASSERT_GT(StepRms(out, 19 * kFrame), 0.3);

  testing::internal::CaptureStderr();
  ch.Play(files.NoData(), 0, "nodata ended", 0);
  const size_t switchAt = out.Frames();
  for (int i = 0; i < 40; ++i) Step(ch, out);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.AudibleCount(switchAt), 0u) << "nothing of the old theme sounds again";
  EXPECT_EQ(ends, std::vector<std::string>{"nodata ended"});
  EXPECT_EQ(ch.GetState(), TStreamSoundChannel::SS_WAITING);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].rfind("TStreamSoundBuffer.LoadSound: cannot read " + files.NoData(), 0), 0u) << errors[0];
  EXPECT_EQ(errors[1].rfind("TStreamSoundChannel.StartTheme fault. Name=Music, File=" + files.NoData() + ", ErrCode=", 0),
            0u)
      << errors[1];
}

// A playlist goes on past a theme that fails to load, the first one included; a looping
// playlist of nothing but such themes goes round once and stops.
TEST_F(SoundChannelTest, APlaylistGoesOnPastThemesThatFailToLoad) {
  UnloadableThemes files;
  struct Case {
    const char* what;
    bool loop;
    std::vector<std::string> themes;
    std::vector<int> tones;
  } cases[] = {
      {"a first theme the device cannot play", false, {files.Pcm24(), SoundFixture("theme_b.ogg")}, {1}},
      {"a failure between two themes", false,
       {SoundFixture("theme_a.ogg"), files.NoData(), SoundFixture("theme_c.ogg")}, {0, 2}},
      {"a looping list of failures", true, {files.NoData(), files.Pcm24()}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingSink sink;
    SoundOutput out;
    TStreamSoundChannel ch("Battle");
    ch.SetVolume(1.0f);
    ch.SetLoop(c.loop);
    std::vector<std::string> ends;
    ch.SetEndCallback([&](TStreamSoundChannel*, const std::string& script) { ends.push_back(script); });
    std::vector<std::string> want;
    for (const std::string& t : c.themes) {
      ch.AddTheme(t, 0, "ended " + t, 0);
      want.push_back("ended " + t);
    }
    testing::internal::CaptureStderr();
    ch.Start();
    for (int i = 0; i < 120 && ch.GetState() != TStreamSoundChannel::SS_WAITING; ++i) Step(ch, out);
    for (int i = 0; i < 10; ++i) Step(ch, out);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ch.GetState(), TStreamSoundChannel::SS_WAITING);
    EXPECT_EQ(ends, want);
    EXPECT_EQ(out.ToneSequence(kThemeTones), c.tones);
    // Each played theme sounds once, for its 0.4 s.
    EXPECT_NEAR(double(out.SoundingFrames()), 0.4 * kOutputRate * double(c.tones.size()), 0.03 * kOutputRate);
    EXPECT_TRUE(sink.boxes.empty());
  }
}

}  // namespace
