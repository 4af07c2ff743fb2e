/*
 * Checks the sound kind names, the master volume scale, the 3D listener and the silent mode. The
 * listener case loads a fixture into a voice on a loopback device, renders frames and compares RMS
 * levels, so a setting counts only once it is heard. The silent case instead makes device creation
 * fail and reads the getters, the sink and the engine log.
 */
#include <gtest/gtest.h>

#include "core/FastLog.h"
#include "sound/SE_SoundBuffers.h"
#include "sound/SE_SoundCore.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"
#include "SoundTestSupport.h"

namespace {

TEST(SoundKindTest, WordsAndNames) {
  struct Case {
    const char* word;
    TSoundKind kind;
  } words[] = {{"music", 1}, {"Ambience", 2}, {"radio", 3}, {"BATTLE", 4}, {"dialog", 5},
               {"interface", 6}, {"space", 7}, {"all", 0}, {"noise", 8}, {"", 8}};
  for (const Case& c : words) EXPECT_EQ(SoundKindFromString(c.word), c.kind) << c.word;

  // The top bit of a kind does not affect its name: 0x81 is 0x80 plus 1 and still reads Music. In
  // the two-argument form, kind 9 has no name and the caller's string stays as it was.
  struct Name {
    TSoundKind kind;
    const char* name;
  } names[] = {{0, "All"}, {1, "Music"}, {5, "Dialog"}, {7, "Space"}, {8, "Unknow"}, {0x81, "Music"}};
  for (const Name& n : names) EXPECT_EQ(SoundKindName(n.kind), n.name) << int(n.kind);
  std::string kept = "kept";
  SoundKindName(9, kept);
  EXPECT_EQ(kept, "kept");
}

TEST(SoundCoreTest, MasterVolumeInPercent) {
  // The scale runs in hundredths of a decibel from 0 down to -10000, and percentages outside 0 to
  // 100 are clamped. It is steeper than plain amplitude: 50 percent gives about -1591, where
  // halving the amplitude would give about -602.
  EXPECT_EQ(MasterPercentToVolume(100), 0);
  EXPECT_EQ(MasterPercentToVolume(0), -10000);
  EXPECT_NEAR(MasterPercentToVolume(50), -1591, 1);
  EXPECT_EQ(MasterPercentToVolume(150), 0);
  EXPECT_EQ(MasterPercentToVolume(-5), -10000);
  EXPECT_EQ(MasterVolumeToPercent(-1591), 50);

  LoopbackSoundCore sound;
  ASSERT_EQ(sound.InitResult(), 0);
  for (int p : {0, 25, 50, 100}) {
    sound.Core().SetMasterVolume(p);
    EXPECT_EQ(sound.Core().GetMasterVolume(), p);
  }
}

// The listener starts with rolloff 3: a voice at twice its minimum distance comes out at
// an eighth of its level, heard through the sound core's deferred settings.
TEST(SoundCoreTest, ListenerStartsWithRolloffThreeAndCommitsDeferredSettings) {
  LoopbackSoundCore sound;
  ASSERT_EQ(sound.InitResult(), 0);
  TFast3DSoundBuffer voice;
  ASSERT_EQ(voice.Load(SoundFixture("tone16_mono_44100.wav"), true), 0);
  voice.SetVolume(0);
  // The minimum distance is 10 and the voice starts 5 away, so it first sounds at full level, the
  // reference for the later ratios.
  voice.SetDistances(10, 1000, 1);
  voice.SetPosition({0, 0, 5});
  voice.Commit3D();
  sound.Core().CommitListener();
  voice.Play();
  SoundOutput out;
  out.Render(sound.Device(), 8820);
  double near = out.Rms(0, 441, out.Frames());

  sound.Core().SetListenerPosition({0, 0, -15});  // the voice is now 20 away
  size_t at = out.Frames();
  out.Render(sound.Device(), 4410);
  EXPECT_NEAR(out.Rms(0, at + 441, out.Frames()), near, near * 0.05);  // not yet committed
  sound.Core().CommitListener();
  at = out.Frames();
  out.Render(sound.Device(), 8820);
  // Twice the minimum distance under rolloff 3 gives (10/20)^3 = 1/8. The margin of 0.02 of the
  // near level rules out rolloff 2, which would give 1/4, and rolloff 4, which would give 1/16.
  EXPECT_NEAR(out.Rms(0, at + 441, out.Frames()), near / 8, near * 0.02);
  EXPECT_EQ(sound.Core().GetListenerPosition().z, -15.0f);
}

// Without a device the game runs silent: one line in the engine log, and every call of
// the core and the buffers does nothing, reports nothing.
TEST(SoundCoreTest, WithoutADeviceEverythingIsAQuietNoOp) {
  TempDir dir;
  LogsFolder = dir.str();
  CreateEngineLogs();
  RecordingSink sink;
  plat::SetSoundDeviceFactory([](IDirectSound8**) { return DSERR_NODRIVER; });
  TSoundCore core;
  SoundCore = &core;
  EXPECT_EQ(core.Init(nullptr), -1);
  // A second failed Init must not add a second line to the log, which is counted at the end.
  EXPECT_EQ(core.Init(nullptr), -1);
  EXPECT_FALSE(core.HasDevice());
  core.SetMasterVolume(50);
  EXPECT_EQ(core.GetMasterVolume(), 0);
  core.SetListenerPosition({1, 2, 3});
  core.SetListenerVelocity({1, 2, 3});
  core.SetListenerOrientation({1, 0, 0}, {0, 1, 0});
  core.SetDistanceFactor(2);
  core.SetDopplerFactor(2);
  core.SetRolloffFactor(2);
  core.CommitListener();
  EXPECT_EQ(core.GetListenerPosition().x, 0.0f);
  EXPECT_EQ(core.GetDistanceFactor(), 0.0f);

  TFastSoundBuffer fast;
  EXPECT_NE(fast.Load(SoundFixture("tone16_mono_44100.wav"), false), 0);
  EXPECT_EQ(fast.Play(), -1);
  EXPECT_FALSE(fast.GetPlaying());
  fast.SetVolume(-500);
  EXPECT_EQ(fast.GetVolume(), 0);
  EXPECT_EQ(fast.Stop(), -1);
  TStreamSoundBuffer stream;
  EXPECT_NE(stream.Load(SoundFixture("steps_stereo.ogg"), true), 0);
  EXPECT_EQ(stream.Refill(), 0);
  EXPECT_EQ(stream.Play(), -1);
  TFast3DSoundBuffer voice;
  voice.Load(SoundFixture("tone16_mono_44100.wav"), true);
  voice.SetPosition({1, 1, 1});
  voice.Commit3D();
  EXPECT_EQ(fast.Duplicate(), nullptr);

  // The global points at a local core, so it is cleared before that core goes out of scope.
  SoundCore = nullptr;
  plat::SetSoundDeviceFactory(nullptr);
  EXPECT_TRUE(sink.events.empty());
  std::vector<std::string> lines = EngineLogOrNull()->Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("no sound device"), std::string::npos);
}

}  // namespace
