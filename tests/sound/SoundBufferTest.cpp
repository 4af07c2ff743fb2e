/*
 * Plays sound fixtures through a loopback device and checks the rendered output, so that what is
 * judged is mostly the sound itself rather than the calls made. A test loads a buffer, starts it,
 * has the output object pull frames from the device, and then measures level, length or the order
 * of tones from a remembered frame on. Static buffers only need rendering, while streams also need
 * a refill after each slice, which a shared helper loop supplies. Later tests cover device buffer
 * reuse, duplicates, distances, and the link that ties a positional sound to an engine object.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "core/EngineObject.h"
#include "sound/SE_SoundBuffers.h"
#include "support/RecordingSink.h"
#include "SoundTestSupport.h"

namespace {

constexpr uint32_t kTick = kOutputRate / 20;  // the sound thread's 50 ms

// Gives the frequencies of a stepped fixture, 100 Hz apart from 400 Hz: 30 blocks run from 400 to
// 3300 Hz. ToneSequence answers with indexes into this list, so a complete playback in order
// equals Upto of the same count.
std::vector<double> StepTones(int blocks) {
  std::vector<double> tones(static_cast<size_t>(blocks));
  for (int k = 0; k < blocks; ++k) tones[size_t(k)] = 400.0 + 100.0 * k;
  return tones;
}
std::vector<int> Upto(int n) {
  std::vector<int> v(static_cast<size_t>(n));
  std::iota(v.begin(), v.end(), 0);
  return v;
}

class SoundBufferTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs on a core that did not
  // start.
  void SetUp() override { ASSERT_EQ(sound.InitResult(), 0); }
  IDirectSound8* dev() { return sound.Device(); }
  // Both members are built anew for each test, so the output's frame count starts at 0. Buffers
  // local to a test body are destroyed before them, while the device still exists.
  LoopbackSoundCore sound;
  SoundOutput out;
};

// The cut files hold 1001, 1002 and 1003 bytes of 4-byte frames: 250 whole frames with 1, 2 or 3
// bytes over, hence 250.0 / 44100 seconds.
TEST_F(SoundBufferTest, StaticWavesComeOutWhole) {
  struct Case {
    const char* name;
    double seconds;
  } cases[] = {{"tone8_mono_22050.wav", 0.5},
               {"tone16_mono_44100.wav", 0.5},
               {"tone8_stereo_11025.wav", 0.4},
               {"tone16_stereo_44100.wav", 0.25},
               {"list_odd.wav", 0.1},
               {"ext16_stereo_44100.wav", 0.25},
               {"ext8_mono_22050.wav", 0.5},
               // Data that ends inside a frame: the whole frames play.
               {"cut16_stereo_1001.wav", 250.0 / 44100},
               {"cut16_stereo_1002.wav", 250.0 / 44100},
               {"cut16_stereo_1003.wav", 250.0 / 44100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFastSoundBuffer b;
    ASSERT_EQ(b.Load(SoundFixture(c.name), false), 0);
    b.SetVolume(0);
    ASSERT_EQ(b.Play(), 0);
    EXPECT_TRUE(b.WasPlayed());
    EXPECT_TRUE(b.GetPlaying());
    // The output is shared by the cases, so measuring starts at the present frame and leaves out
    // what earlier cases played.
    size_t at = out.Frames();
    // The extra 0.3 s lets the one-shot run past its end, which the last check on GetPlaying
    // depends on.
    out.Render(dev(), uint32_t((c.seconds + 0.3) * kOutputRate));
    auto span = out.AudibleSpan(at);
    const double expected = c.seconds * kOutputRate;
    EXPECT_NEAR(double(span.second - span.first), expected, expected * 0.002 + 8);
    EXPECT_GE(double(out.AudibleCount(at)), expected * 0.97);
    EXPECT_FALSE(b.GetPlaying());
  }
}

// A six-channel Vorbis file passes as a file but not to the device: both kinds of buffer
// refuse it at its header, with one message naming the file and the reason apart.
TEST_F(SoundBufferTest, ASixChannelOggIsRefusedWithItsNameAndReason) {
  const std::string name = SoundFixture("six_channels.ogg");
  // The block size follows from the rest of the format: 6 channels of 2 bytes make 12.
  const std::string reason = "cannot play format tag 0x0001, 6 channels, 16 bits, 44100 Hz, block 12 bytes";
  RecordingSink sink;
  TFastSoundBuffer fast;
  TStreamSoundBuffer stream;
  const std::pair<TCustomSoundBuffer*, std::string> cases[] = {{&fast, "TFastSoundBuffer.LoadSound: cannot read "},
                                                               {&stream, "TStreamSoundBuffer.LoadSound: cannot read "}};
  for (const auto& [buffer, prefix] : cases) {
    SCOPED_TRACE(prefix);
    std::vector<std::string> errors;
    buffer->SetOnError([&](void*, const std::string& text) { errors.push_back(text); });
    testing::internal::CaptureStderr();
    // This check must not return early: gtest allows one stderr capture at a time, so the capture
    // has to be ended below before an ASSERT may leave the test.
    EXPECT_NE(buffer->Load(name, false), 0);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(errors.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix;
    // more text may follow the reason.
    EXPECT_EQ(errors[0].rfind(prefix + name + ": " + reason, 0), 0u) << errors[0];
  }
  EXPECT_TRUE(sink.boxes.empty());
}

// The volume curve, from the volume asked for to the level heard.
TEST_F(SoundBufferTest, VolumeCurve) {
  // Volumes are in hundredths of a decibel, so the gain is 10^(device / 2000): -222 gives 0.7745.
  // The device values in the table fit asked / (11 + asked / 1000), cut to a whole number: -5000 /
  // 6 is -833. Requests outside -10000 to 0 are clamped before they are stored.
  TFastSoundBuffer b;
  ASSERT_EQ(b.Load(SoundFixture("tone16_mono_44100.wav"), true), 0);
  b.Play();
  struct Case {
    int32_t asked, stored, device;
    double gain;
  } cases[] = {{-10000, -10000, -10000, 0.0}, {-5000, -5000, -833, 0.3833}, {-2000, -2000, -222, 0.7745},
               {-1000, -1000, -100, 0.8913},  {0, 0, 0, 1.0},               {-11000, -10000, -10000, 0.0},
               {-25000, -10000, -10000, 0.0}, {700, 0, 0, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    b.SetVolume(c.asked);
    EXPECT_EQ(b.GetStoredVolume(), c.stored);
    EXPECT_EQ(b.GetVolume(), c.device);
    size_t at = out.Frames();
    out.Render(dev(), 4410);
    // The loop keeps the tone going through all cases. The first 441 frames are skipped so that
    // the change of volume does not count, and 0.5 is the level expected at full gain.
    EXPECT_NEAR(out.Rms(0, at + 441, out.Frames()), 0.5 * c.gain, 0.5 * c.gain * 0.02 + 1e-4);
  }
}

TEST(SoundBufferFaults, ARefusedVolumeKeepsThePreviousOne) {
  LoopbackDevice real;
  auto faults = std::make_shared<Faults>();
  auto* faulty = new FaultyDevice(real.Get(), faults);
  LoopbackSoundCore sound(faulty);
  // Drops the reference the test has held since new; the core must keep its own from here on,
  // because the device is still used below.
  faulty->Release();
  TFastSoundBuffer b;
  ASSERT_EQ(b.Load(SoundFixture("tone16_mono_44100.wav"), false), 0);
  b.SetVolume(-1000);
  // From here the device refuses volume changes. Both the stored value and the device value must
  // stay at those of -1000, so the two cannot drift apart.
  faults->volume = true;
  b.SetVolume(-3000);
  EXPECT_EQ(b.GetStoredVolume(), -1000);
  EXPECT_EQ(b.GetVolume(), -100);
}

// Runs a stream as the sound thread and its channel would: 50 ms of output, one refill.
struct StreamRun {
  // Zero means "not yet" in both fields. That is unambiguous because a slice is rendered before
  // either is set.
  size_t lastWrite = 0;  // output frame at which the file's last bytes went in
  size_t finished = 0;   // output frame at which the buffer reported its end
};
// The time limit counts all frames in the output, not those since the call. If the stream does not
// end by then, finished stays 0, which callers must check before using it. The order within a turn
// matters: 50 ms are played, then the refill runs, then the end of file and the end of playback
// are looked at, so both times are exact to one slice.
StreamRun RunStream(TStreamSoundBuffer& s, IDirectSound8* dev, SoundOutput& out, double maxSeconds,
                    double stallAt = -1, double stallSeconds = 0) {
  StreamRun run;
  while (out.Frames() < maxSeconds * kOutputRate) {
    if (stallAt >= 0 && out.Frames() >= stallAt * kOutputRate) {
      // Neither the feeder nor the sound thread gets a turn.
      out.Render(dev, uint32_t(stallSeconds * kOutputRate), false);
      // A negative time switches the stall off, so it happens once.
      stallAt = -1;
    }
    out.Render(dev, kTick);
    EXPECT_EQ(s.Refill(), 0);
    // Only the first turn that sees the end of the file counts; later turns would move the mark.
    if (!run.lastWrite && s.GetWaveFile()->IsEOF()) run.lastWrite = out.Frames();
    if (s.IsFinished()) {
      run.finished = out.Frames();
      break;
    }
  }
  return run;
}

TEST_F(SoundBufferTest, AStreamComesOutCompleteInOrderAndFinishesInTime) {
  TStreamSoundBuffer s;
  ASSERT_EQ(s.Load(SoundFixture("steps_stereo.ogg"), true), 0);
  EXPECT_TRUE(s.IsLooping());
  EXPECT_EQ(s.GetBufferSize(), 0x40000u);
  s.SetVolume(0);
  ASSERT_EQ(s.Play(), 0);
  StreamRun run = RunStream(s, dev(), out, 8.0);
  ASSERT_GT(run.finished, 0u);
  EXPECT_EQ(out.ToneSequence(StepTones(30)), Upto(30));
  auto span = out.AudibleSpan();
  EXPECT_NEAR(double(span.second - span.first), 3.0 * kOutputRate, 0.01 * kOutputRate);
  EXPECT_LE(span.second, run.finished);  // every sample was heard before the end was reported
  // The ring of 0x40000 bytes lasts 1.49 s at 176400 bytes a second, and one half 0.74 s. The end
  // may be reported between one half and a whole ring after the last data went in, give or take
  // one 50 ms slice.
  const double delay = double(run.finished - run.lastWrite) / kOutputRate;
  EXPECT_GE(delay, 0.74 - 0.05);
  EXPECT_LE(delay, 1.5 + 0.05);
}

TEST_F(SoundBufferTest, AStreamSurvivesStarvation) {
  TStreamSoundBuffer s;
  ASSERT_EQ(s.Load(SoundFixture("steps_stereo.ogg"), true), 0);
  s.SetVolume(0);
  s.Play();
  // The one-second stall outlasts a half of the ring (0.74 s) but not the whole (1.49 s). The
  // checks after it demand that no tone is lost, repeated or out of order.
  StreamRun run = RunStream(s, dev(), out, 10.0, /*stallAt=*/1.0, /*stallSeconds=*/1.0);
  ASSERT_GT(run.finished, 0u);
  EXPECT_EQ(out.ToneSequence(StepTones(30)), Upto(30));
  EXPECT_NEAR(double(out.SoundingFrames()), 3.0 * kOutputRate, 0.02 * kOutputRate);
}

// A file shorter than one half: its data, then silence, then the end at the next
// crossing of the halves (a half of 22050 Hz mono lasts 2.97 s).
TEST_F(SoundBufferTest, AShortMonoStreamPlaysThenFinishes) {
  TStreamSoundBuffer s;
  ASSERT_EQ(s.Load(SoundFixture("steps_mono.ogg"), true), 0);
  s.SetVolume(0);
  s.Play();
  StreamRun run = RunStream(s, dev(), out, 6.0);
  ASSERT_GT(run.finished, 0u);
  // One half is 0x20000 bytes, and 22050 Hz mono at 16 bits uses 44100 bytes a second, so the end
  // is due at 2.97 s although the tones stop after 1 s. The tolerance covers one slice.
  EXPECT_NEAR(double(run.finished) / kOutputRate, 0x20000 / 44100.0, 0.06);
  EXPECT_EQ(out.ToneSequence(StepTones(10)), Upto(10));
  EXPECT_NEAR(double(out.SoundingFrames()), 1.0 * kOutputRate, 0.02 * kOutputRate);
}

// The ring of an 8-bit stream is filled out with the 8-bit silence, 128, after the data:
// 0 would be the loudest negative level.
TEST_F(SoundBufferTest, An8BitStreamIsFilledOutWithItsSilence) {
  TStreamSoundBuffer s;
  ASSERT_EQ(s.Load(SoundFixture("tone8_mono_22050.wav"), true), 0);
  s.SetVolume(0);
  s.Play();
  // At 22050 bytes a second a 0x20000-byte half lasts 5.94 s, so the end falls just inside the 6 s
  // limit; a shorter limit would leave finished at 0.
  StreamRun run = RunStream(s, dev(), out, 6.0);
  ASSERT_GT(run.finished, 0u);
  EXPECT_NEAR(double(out.SoundingFrames()), 0.5 * kOutputRate, 0.02 * kOutputRate);
  // The data ends at 0.5 s; from 0.05 s later on, not one audible frame is allowed.
  EXPECT_EQ(out.AudibleCount(size_t(0.55 * kOutputRate)), 0u);
}

// The master volume scales everything the device plays.
TEST_F(SoundBufferTest, TheMasterVolumeScalesTheOutput) {
  TFastSoundBuffer b;
  ASSERT_EQ(b.Load(SoundFixture("tone16_mono_44100.wav"), false), 0);
  b.SetVolume(0);
  std::vector<double> levels;
  for (int percent : {100, 50, 10, 0}) {
    SCOPED_TRACE(percent);
    sound.Core().SetMasterVolume(percent);
    EXPECT_EQ(sound.Core().GetMasterVolume(), percent);
    const size_t at = out.Frames();
    // The sound is a one-shot of 0.5 s and four quarter seconds are measured, so without a restart
    // the later levels would be taken from silence.
    b.Stop();
    ASSERT_EQ(b.Play(), 0);
    out.Render(dev(), kOutputRate / 4);
    levels.push_back(out.Rms(0, at + 100, at + kOutputRate / 4 - 100));
    if (percent == 100) {
      // The full level is the yardstick for the other percentages; were it silent, those
      // comparisons would prove nothing.
      EXPECT_GT(levels[0], 0.3);
    } else {
      const double gain = plat::VolumeToGain(MasterPercentToVolume(percent));
      EXPECT_NEAR(levels.back(), levels[0] * gain, levels[0] * 0.01 + 1e-4);
    }
  }
  EXPECT_LT(levels[3], 1e-4);
  sound.Core().SetMasterVolume(100);
}

TEST_F(SoundBufferTest, AStreamKeepsItsDeviceBufferWhileTheFormatStays) {
  TStreamSoundBuffer s;
  ASSERT_EQ(s.Load(SoundFixture("steps_stereo.ogg"), true), 0);
  IDirectSoundBuffer8* first = s.GetDeviceBuffer();
  first->AddRef();  // keeps its address from being reused
  // Both files decode to 44100 Hz, 16-bit stereo, so the device buffer is kept. The mono file at
  // 22050 Hz then forces a new one.
  ASSERT_EQ(s.Load(SoundFixture("tone16_stereo_44100.wav"), true), 0);
  EXPECT_EQ(s.GetDeviceBuffer(), first);
  ASSERT_EQ(s.Load(SoundFixture("steps_mono.ogg"), true), 0);
  EXPECT_NE(s.GetDeviceBuffer(), first);
  WAVEFORMATEX f{};
  s.GetDeviceBuffer()->GetFormat(&f, sizeof f, nullptr);
  EXPECT_EQ(f.nSamplesPerSec, 22050u);
  EXPECT_EQ(f.nChannels, 1);
  first->Release();
}

TEST_F(SoundBufferTest, DuplicatesPlayTheSameSoundAsSecondVoices) {
  for (bool positional : {false, true}) {
    SCOPED_TRACE(positional);
    std::unique_ptr<TFastSoundBuffer> b(positional ? new TFast3DSoundBuffer : new TFastSoundBuffer);
    ASSERT_EQ(b->Load(SoundFixture("tone16_mono_44100.wav"), true), 0);
    // The caller owns the duplicate. Being declared after the original, it is destroyed first.
    std::unique_ptr<TCustomSoundBuffer> dup(b->Duplicate());
    ASSERT_TRUE(dup);
    EXPECT_EQ(dup->GetFileName(), b->GetFileName());
    EXPECT_EQ(dup->GetBufferSize(), b->GetBufferSize());
    EXPECT_TRUE(dup->IsLooping());
    if (positional) {
      // The cast relies on a duplicate having the class of its original; a positional one also
      // needs a 3D interface.
      EXPECT_NE(static_cast<TFast3DSoundBuffer*>(dup.get())->GetDevice3D(), nullptr);
    }
    dup->SetVolume(0);
    dup->Play();
    EXPECT_TRUE(dup->GetPlaying());
    EXPECT_FALSE(b->GetPlaying());
    size_t at = out.Frames();
    out.Render(dev(), 4410);
    EXPECT_GT(out.Rms(0, at + 441, out.Frames()), 0.25);
    dup->Stop();
  }
}

TEST_F(SoundBufferTest, PositionalBuffers) {
  TFast3DSoundBuffer voice;
  ASSERT_EQ(voice.Load(SoundFixture("tone16_mono_44100.wav"), true), 0);
  // A maximum that is not above the minimum becomes the minimum plus 1000, here 1500, and a
  // priority of 0 is raised to 1. Below, a minimum of -5 becomes 0, so the maximum becomes 1000.
  voice.SetDistances(500, 100, 0);
  EXPECT_EQ(voice.GetMinDistance(), 500);
  EXPECT_EQ(voice.GetMaxDistance(), 1500);
  EXPECT_EQ(voice.GetPriority(), 1);
  voice.SetDistances(-5, 0, 3);
  EXPECT_EQ(voice.GetMinDistance(), 0);
  EXPECT_EQ(voice.GetMaxDistance(), 1000);
  EXPECT_EQ(voice.GetProgress(), 0.0f);  // looping

  voice.SetDistances(10, 100, 1);
  voice.SetVolume(0);
  voice.Play();
  // Both the voice and the listener are committed before rendering, so the level returned belongs
  // to the new position. The first 441 frames are left out of it.
  auto levelAt = [&](float z) {
    voice.SetPosition({0, 0, z});
    voice.Commit3D();
    sound.Core().CommitListener();
    size_t at = out.Frames();
    out.Render(dev(), 4410);
    return out.Rms(0, at + 441, out.Frames());
  };
  double atListener = levelAt(0);
  EXPECT_GT(atListener, 0.25);
  // Inside the minimum distance of 10 the level must not fall off, so 5 sounds like 0.
  EXPECT_NEAR(levelAt(5), atListener, atListener * 0.05);
  EXPECT_LT(levelAt(200), 1e-4);  // twice the maximum distance
}

// An engine object the sound follows.
class Source : public TEngineObject {
 public:
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override {
    codes.push_back(code);
    // Passing the message on keeps the base class's own handling working; this override only
    // records the codes.
    TEngineObject::Message(sender, code, param);
  }
  std::vector<int32_t> codes;
};

TEST_F(SoundBufferTest, TheLinkFollowsItsSourceAndStopsALoopWhenTheSourceGoes) {
  struct Case {
    const char* what;
    int32_t code;  // what the source sends as it goes
    bool loop;
    bool playsOn;
  } cases[] = {{"freed, looping", 1, true, false},
               {"deleted, looping", 3, true, false},
               {"freed, one-shot", 1, false, true},
               {"deleted, one-shot", 3, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TFast3DSoundBuffer voice;
    ASSERT_EQ(voice.Load(SoundFixture("tone16_mono_44100.wav"), c.loop), 0);
    voice.Play();
    auto* source = new Source;
    ISoundObjectController* controller = voice.GetController(source);
    ASSERT_NE(controller, nullptr);
    controller->SetPositionAndVelocity({1, 2, 3}, {4, 5, 6});
    EXPECT_EQ(voice.GetPosition().y, 2.0f);
    EXPECT_EQ(voice.GetVelocity().z, 6.0f);

    // The rows with code 3 send it before the object is freed; in the rows with code 1, Free alone
    // must set off the link's reaction.
    if (c.code == 3) source->NotifyAllSubscribers(3, 0);
    source->Free();
    EXPECT_EQ(voice.GetLink(), nullptr);
    EXPECT_EQ(voice.GetPlaying(), c.playsOn);
    // The link is detached at once but destroyed later, from the queue. Emptying the queue in each
    // case keeps the count at 1 for the next.
    EXPECT_EQ(EODestroyManager().Process(), 1);  // the link
  }
}

TEST_F(SoundBufferTest, OneLinkPerSoundAndTheSoundFreesItsLink) {
  std::vector<std::string> errors;
  auto voice = std::make_unique<TFast3DSoundBuffer>();
  voice->SetOnError([&](void*, const std::string& text) { errors.push_back(text); });
  ASSERT_EQ(voice->Load(SoundFixture("tone16_mono_44100.wav"), true), 0);
  voice->SetPlayStamp(77);
  // A null source gives no controller and reports nothing: the single error counted below comes
  // from the second request for the real source.
  EXPECT_EQ(voice->GetController(nullptr), nullptr);
  auto* source = new Source;
  ASSERT_NE(voice->GetController(source), nullptr);
  EXPECT_EQ(voice->GetController(source), nullptr);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "TCustom3DSoundBuffer.GetController fault: link already exist. Index=77, filename=" +
                           SoundFixture("tone16_mono_44100.wav"));
  voice.reset();  // frees the link at once: the source hears it go
  EXPECT_EQ(source->codes, std::vector<int32_t>{1});
  source->Free();
  // Nothing is left in the queue, since the link went together with its sound; when the source
  // goes first, as in the test above, one entry waits there.
  EXPECT_EQ(EODestroyManager().Process(), 0);
}

}  // namespace
