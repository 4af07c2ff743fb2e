#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <AL/alc.h>
#include <AL/alext.h>

#include "platform_sound/WaveBackend.h"
#include "support/SoundOutput.h"

namespace {

constexpr size_t kSettle = 441;  // frames a change takes to reach the output

struct BufferRef {
  IDirectSoundBuffer* p = nullptr;
  ~BufferRef() {
    if (p) p->Release();
  }
  IDirectSoundBuffer* operator->() const { return p; }
};

WAVEFORMATEX Pcm16(int channels, uint32_t rate = kOutputRate) {
  return {WAVE_FORMAT_PCM, WORD(channels), rate, rate * 2 * channels, WORD(2 * channels), 16, 0};
}

// A buffer holding a square wave of half of full scale in every channel.
IDirectSoundBuffer* SquareBuffer(IDirectSound8* ds, int channels, DWORD flags, uint32_t frames) {
  WAVEFORMATEX f = Pcm16(channels);
  DSBUFFERDESC d{sizeof(DSBUFFERDESC), flags, frames * f.nBlockAlign, 0, &f, {}};
  IDirectSoundBuffer* b = nullptr;
  if (FAILED(ds->CreateSoundBuffer(&d, &b, nullptr))) return nullptr;
  void* p1;
  void* p2;
  DWORD n1, n2;
  b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER);
  auto* s = static_cast<int16_t*>(p1);
  for (uint32_t i = 0; i < frames * channels; ++i) s[i] = int16_t(((i / channels / 50) % 2) ? 16384 : -16384);
  b->Unlock(p1, n1, p2, n2);
  return b;
}

class SoundDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dev.Ok()); }
  IDirectSound8* ds() { return dev.Get(); }
  LoopbackDevice dev;
  SoundOutput out;
};

TEST_F(SoundDeviceTest, VolumeIsHundredthsOfADecibel) {
  BufferRef b{SquareBuffer(ds(), 1, DSBCAPS_CTRLVOLUME, 44100)};
  ASSERT_TRUE(b.p);
  b->Play(0, 0, DSBPLAY_LOOPING);
  struct Case {
    LONG volume;
    double gain;
  } cases[] = {{0, 1.0}, {-600, 0.5012}, {-2000, 0.1}, {-4000, 0.01}, {-10000, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volume);
    ASSERT_EQ(b->SetVolume(c.volume), S_OK);
    size_t at = out.Frames();
    out.Render(ds(), 4410);
    EXPECT_NEAR(out.Rms(0, at + kSettle, out.Frames()), 0.5 * c.gain, 0.5 * c.gain * 0.02 + 1e-4);
    EXPECT_NEAR(out.Rms(1, at + kSettle, out.Frames()), 0.5 * c.gain, 0.5 * c.gain * 0.02 + 1e-4);
  }
  // Out of range is refused and changes nothing.
  EXPECT_EQ(b->SetVolume(-10001), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
  LONG v = 1;
  b->GetVolume(&v);
  EXPECT_EQ(v, -10000);
}

TEST_F(SoundDeviceTest, PlaysOnceOrLooped) {
  BufferRef once{SquareBuffer(ds(), 2, DSBCAPS_CTRLVOLUME, 4410)};
  ASSERT_TRUE(once.p);
  once->Play(0, 0, 0);
  out.Render(ds(), 44100 / 2);
  auto span = out.AudibleSpan();
  EXPECT_NEAR(double(span.second - span.first), 4410.0, 5.0);
  DWORD status = 99, play = 99;
  once->GetStatus(&status);
  once->GetCurrentPosition(&play, nullptr);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(play, 0u);  // a finished play returns to the start

  BufferRef looped{SquareBuffer(ds(), 2, DSBCAPS_CTRLVOLUME, 4410)};
  looped->Play(0, 0, DSBPLAY_LOOPING);
  size_t at = out.Frames();
  out.Render(ds(), 44100 / 2);
  EXPECT_EQ(out.AudibleCount(at), out.Frames() - at);
  looped->GetStatus(&status);
  EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
}

TEST_F(SoundDeviceTest, StopKeepsThePositionAndSetCurrentPositionRewinds) {
  BufferRef b{SquareBuffer(ds(), 1, DSBCAPS_CTRLVOLUME, 44100)};
  b->Play(0, 0, 0);
  out.Render(ds(), 4410);
  b->Stop();
  DWORD stopped = 0;
  b->GetCurrentPosition(&stopped, nullptr);
  EXPECT_NEAR(double(stopped), 4410.0 * 2, 64.0);

  size_t at = out.Frames();
  out.Render(ds(), 4410);
  EXPECT_EQ(out.AudibleCount(at), 0u);  // stopped means silent

  b->Play(0, 0, 0);
  out.Render(ds(), 4410);
  DWORD resumed = 0;
  b->GetCurrentPosition(&resumed, nullptr);
  EXPECT_NEAR(double(resumed), 4410.0 * 4, 64.0);

  b->Stop();
  b->SetCurrentPosition(0);
  b->GetCurrentPosition(&resumed, nullptr);
  EXPECT_EQ(resumed, 0u);
}

TEST_F(SoundDeviceTest, LockSplitsAtTheEndOfTheRing) {
  BufferRef b{SquareBuffer(ds(), 1, DSBCAPS_CTRLVOLUME, 100)};
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  ASSERT_EQ(b->Lock(196, 8, &p1, &n1, &p2, &n2, 0), S_OK);
  EXPECT_EQ(n1, 4u);
  EXPECT_EQ(n2, 4u);
  EXPECT_EQ(static_cast<uint8_t*>(p2) + 196, static_cast<uint8_t*>(p1));
  EXPECT_EQ(b->Unlock(p1, n1, p2, n2), S_OK);
  EXPECT_EQ(b->Lock(200, 8, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->Lock(0, 201, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
  int16_t elsewhere[4];
  EXPECT_EQ(b->Unlock(elsewhere, sizeof elsewhere, nullptr, 0), DSERR_INVALIDPARAM);
}

TEST_F(SoundDeviceTest, DuplicatesShareTheDataButPlayOnTheirOwn) {
  WAVEFORMATEX f = Pcm16(1);
  DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_CTRLVOLUME, 44100 * 2, 0, &f, {}};
  BufferRef original, copy;
  ASSERT_EQ(ds()->CreateSoundBuffer(&d, &original.p, nullptr), S_OK);
  ASSERT_EQ(ds()->DuplicateSoundBuffer(original.p, &copy.p), S_OK);
  // Data written through the original after the copy was made is the copy's too.
  void* p1;
  void* p2;
  DWORD n1, n2;
  original->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER);
  auto* s = static_cast<int16_t*>(p1);
  for (DWORD i = 0; i < n1 / 2; ++i) s[i] = (i / 50) % 2 ? 16384 : -16384;
  original->Unlock(p1, n1, p2, n2);

  copy->Play(0, 0, DSBPLAY_LOOPING);
  out.Render(ds(), 4410);
  EXPECT_GT(out.Rms(0, kSettle, out.Frames()), 0.4);
  DWORD status = 0;
  original->GetStatus(&status);
  EXPECT_EQ(status, 0u);
  copy->Stop();
  original->Release();
  original.p = nullptr;
  // The copy lives on without the original.
  copy->Play(0, 0, DSBPLAY_LOOPING);
  size_t at = out.Frames();
  out.Render(ds(), 4410);
  EXPECT_GT(out.Rms(0, at + kSettle, out.Frames()), 0.4);
}

// Queued slices are all the output has; once they run out the buffer still plays, and
// the next feed starts the voice again where it stopped.
TEST_F(SoundDeviceTest, AStarvedVoiceIsStartedAgain) {
  BufferRef b{SquareBuffer(ds(), 2, DSBCAPS_CTRLVOLUME, 0x10000)};
  b->Play(0, 0, DSBPLAY_LOOPING);
  out.Render(ds(), 44100, /*feed=*/false);
  auto span = out.AudibleSpan();
  EXPECT_LT(span.second, 44100u / 2);  // it ran dry
  DWORD status = 0;
  b->GetStatus(&status);
  EXPECT_TRUE(status & DSBSTATUS_PLAYING);
  size_t at = out.Frames();
  out.Render(ds(), 44100);
  EXPECT_GE(out.AudibleCount(at), 44100u - kSettle);
}

class Sound3DTest : public SoundDeviceTest {
 protected:
  void SetUp() override {
    SoundDeviceTest::SetUp();
    DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME, 0, 0, nullptr, {}};
    ASSERT_EQ(ds()->CreateSoundBuffer(&d, &primary.p, nullptr), S_OK);
    ASSERT_EQ(primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&listener)), S_OK);
    voice.p = SquareBuffer(ds(), 1, DSBCAPS_CTRLVOLUME | DSBCAPS_CTRL3D | DSBCAPS_MUTE3DATMAXDISTANCE, 44100);
    ASSERT_TRUE(voice.p);
    ASSERT_EQ(voice->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&voice3D)), S_OK);
    voice3D->SetMinDistance(10, DS3D_IMMEDIATE);
    voice3D->SetMaxDistance(100, DS3D_IMMEDIATE);
    voice->Play(0, 0, DSBPLAY_LOOPING);
  }
  void TearDown() override {
    if (voice3D) voice3D->Release();
    if (listener) listener->Release();
  }
  // Left and right levels heard with the voice at `p`.
  std::pair<double, double> LevelsAt(float x, float y, float z) {
    voice3D->SetPosition(x, y, z, DS3D_IMMEDIATE);
    size_t at = out.Frames();
    out.Render(ds(), 4410);
    return {out.Rms(0, at + kSettle, out.Frames()), out.Rms(1, at + kSettle, out.Frames())};
  }
  BufferRef primary, voice;
  IDirectSound3DListener* listener = nullptr;
  IDirectSound3DBuffer* voice3D = nullptr;
};

TEST_F(Sound3DTest, DistanceFullAtTheListenerSilentBeyondTheMaximum) {
  auto atListener = LevelsAt(0, 0, 0);
  auto inside = LevelsAt(0, 0, 5);
  EXPECT_GT(atListener.first, 0.25);
  EXPECT_NEAR(atListener.first, atListener.second, 1e-3);
  EXPECT_NEAR(inside.first, atListener.first, atListener.first * 0.05);  // no loss within the minimum
  // Beyond the minimum the level falls as (min / d) ^ rolloff: here rolloff 1.
  auto twice = LevelsAt(0, 0, 20);
  EXPECT_NEAR(twice.first, inside.first * 0.5, inside.first * 0.05);
  listener->SetRolloffFactor(3.0f, DS3D_IMMEDIATE);
  twice = LevelsAt(0, 0, 20.0001f);
  EXPECT_NEAR(twice.first, inside.first * 0.125, inside.first * 0.02);
  auto beyond = LevelsAt(0, 0, 200);
  EXPECT_LT(beyond.first + beyond.second, 1e-4);
}

// The engine's coordinates are left-handed (x right, y up, z ahead); the output must put
// each voice on the side the listener would hear it.
TEST_F(Sound3DTest, LeftAndRightFollowTheListenersOrientation) {
  struct Case {
    float front[3];
    float at[3];
    bool right;
  } cases[] = {
      {{0, 0, 1}, {30, 0, 0}, true},  {{0, 0, 1}, {-30, 0, 0}, false}, {{1, 0, 0}, {0, 0, -30}, true},
      {{1, 0, 0}, {0, 0, 30}, false}, {{0, 0, -1}, {30, 0, 0}, false}, {{0, 0, -1}, {0, 30, -1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "front " << c.front[0] << "," << c.front[2] << " at " << c.at[0] << ","
                                    << c.at[2]);
    listener->SetOrientation(c.front[0], c.front[1], c.front[2], 0, 1, 0, DS3D_IMMEDIATE);
    auto lr = LevelsAt(c.at[0], c.at[1], c.at[2]);
    if (c.at[1] != 0) {
      EXPECT_NEAR(lr.first, lr.second, 0.02);  // overhead: neither side
    } else if (c.right) {
      EXPECT_GT(lr.second, lr.first * 2);
    } else {
      EXPECT_GT(lr.first, lr.second * 2);
    }
  }
}

TEST_F(Sound3DTest, DeferredSettingsWaitForTheCommit) {
  auto before = LevelsAt(0, 0, 5);
  listener->SetPosition(0, 0, 1000, DS3D_DEFERRED);
  voice3D->SetMinDistance(1, DS3D_DEFERRED);
  size_t at = out.Frames();
  out.Render(ds(), 4410);
  EXPECT_NEAR(out.Rms(0, at + kSettle, out.Frames()), before.first, before.first * 0.05);
  listener->CommitDeferredSettings();
  at = out.Frames();
  out.Render(ds(), 4410);
  EXPECT_LT(out.Rms(0, at + kSettle, out.Frames()), 1e-4);  // now far beyond the maximum
  D3DVECTOR p{};
  listener->GetPosition(&p);
  EXPECT_EQ(p.z, 1000.0f);
}

TEST(SoundDeviceCreation, RefusesWhatCannotPlay) {
  LoopbackDevice dev;
  ASSERT_TRUE(dev.Ok());
  struct Case {
    const char* what;
    WAVEFORMATEX format;
    DWORD flags;
    DWORD bytes;
    HRESULT expected;
  } cases[] = {
      {"24-bit", {WAVE_FORMAT_PCM, 1, 44100, 132300, 3, 24, 0}, DSBCAPS_CTRLVOLUME, 300, DSERR_BADFORMAT},
      {"not PCM", {3, 1, 44100, 176400, 4, 32, 0}, DSBCAPS_CTRLVOLUME, 400, DSERR_BADFORMAT},
      {"six channels", {WAVE_FORMAT_PCM, 6, 44100, 529200, 12, 16, 0}, DSBCAPS_CTRLVOLUME, 1200, DSERR_BADFORMAT},
      {"stereo placed in space", Pcm16(2), DSBCAPS_CTRL3D, 400, DSERR_INVALIDPARAM},
      {"empty", Pcm16(1), DSBCAPS_CTRLVOLUME, 0, DSERR_INVALIDPARAM},
      {"mono", Pcm16(1), DSBCAPS_CTRLVOLUME, 400, S_OK},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    DSBUFFERDESC d{sizeof(DSBUFFERDESC), c.flags, c.bytes, 0, &c.format, {}};
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(dev.Get()->CreateSoundBuffer(&d, &b, nullptr), c.expected);
    EXPECT_EQ(b != nullptr, c.expected == S_OK);
    if (b) b->Release();
  }
}

// The system's output (the null backend under test) plays in real time through its own
// feeder; it cannot be rendered into memory.
TEST(SoundDeviceCreation, TheDefaultOutputPlaysOnItsOwn) {
  setenv("ALSOFT_DRIVERS", "null", 0);  // read when the mixer library starts
  IDirectSound8* ds = nullptr;
  ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), S_OK);
  float frames[4];
  EXPECT_EQ(plat::RenderSoundSamples(ds, frames, 2), E_INVALIDARG);
  {
    BufferRef b{SquareBuffer(ds, 2, DSBCAPS_CTRLVOLUME, 44100)};
    ASSERT_TRUE(b.p);
    b->Play(0, 0, 0);
    DWORD play = 0;
    for (int i = 0; i < 400 && play == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      b->GetCurrentPosition(&play, nullptr);
    }
    EXPECT_GT(play, 0u);
  }
  ds->Release();

  plat::SetSoundDeviceFactory([](IDirectSound8**) { return DSERR_NODRIVER; });
  EXPECT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DSERR_NODRIVER);
  plat::SetSoundDeviceFactory(nullptr);
}

// The system output places sound with no virtualisation of its own, even where the
// driver would turn it on (headphones); and letting go of the device closes the output,
// though a buffer made on it is still held, so a file-writing output is finished.
TEST(SoundDeviceCreation, TheSystemOutputIsNotVirtualisedAndClosesWhenLetGo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  WaveBackend wave;
  EXPECT_EXIT(
      {
        wave.Use();
        IDirectSound8* ds = nullptr;
        if (DirectSoundCreate8(nullptr, &ds, nullptr) != S_OK) _exit(2);
        ALCdevice* device = alcGetContextsDevice(alcGetCurrentContext());
        ALCint hrtf = -1;
        alcGetIntegerv(device, ALC_HRTF_SOFT, 1, &hrtf);
        if (hrtf != ALC_FALSE) _exit(3);
        IDirectSoundBuffer* b = SquareBuffer(ds, 2, DSBCAPS_CTRLVOLUME, 44100);
        if (!b || b->Play(0, 0, DSBPLAY_LOOPING) != S_OK) _exit(4);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ds->Release();
        // The buffer outlives its output: it answers, and plays no more.
        DWORD status = 1;
        if (b->GetStatus(&status) != S_OK || status != 0 || b->Play(0, 0, 0) == S_OK) _exit(5);
        _exit(0);  // as the game ends: nothing else is closed
      },
      testing::ExitedWithCode(0), "");
  EXPECT_TRUE(wave.Finished());
}

}  // namespace
