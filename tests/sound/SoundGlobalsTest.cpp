/*
 * Runs script text through a Lua machine and checks what the sound globals do to the engine behind
 * it. The engine's own thread refills streams in real time, so the streaming cases wait for its
 * pass counter to move instead of trusting a delay. Refused commands are recognised by a recorded
 * message box and a closing shutdown event. The engine, the Lua machine and the logs are reached
 * through global pointers, so the fixture builds them in order and takes them down again.
 */
#include <gtest/gtest.h>
#include <lua.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "core/FastLog.h"
#include "core/LuaMachine.h"
#include "core/Paths.h"
#include "script/SoundGlobals.h"
#include "sound/SE_SoundEngine.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"
#include "SoundTestSupport.h"

namespace {

using namespace std::chrono_literals;

std::string Folder() { return std::string(VANTREL_SOUND_FIXTURES) + "/"; }

// Polls about every millisecond and returns false once the limit is over, so a stalled thread
// fails an assertion instead of hanging the run. The condition is tested before the time, so one
// that already holds succeeds even with a limit of 0.
template <class Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds limit = 5000ms) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A Lua machine with the sound globals, and the sound engine on a memory device with the
// fixtures as its file folder. The sound thread runs on the system clock.
class SoundGlobalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sound.InitResult(), 0);
    savedLogs_ = LogsFolder;
    // The folder is redirected before the logs are created, so that they are written to the
    // temporary one.
    LogsFolder = dir_.str();
    CreateEngineLogs();
    savedData_ = DataPath;
    DataPath = dir_.str() + "/";
    LUA_Init();
    RegisterSoundGlobals(LuaMachine->State());
    engine = new TSoundEngine;
    SoundEngine = engine;
    engine->Init(nullptr);
    engine->SetFileFolder(Folder());
  }
  void TearDown() override {
    // The global is cleared first so that nothing finds an engine being deleted through it, and
    // the engine goes before the Lua machine, where its end scripts run.
    SoundEngine = nullptr;
    delete engine;
    delete LuaMachine;
    LuaMachine = nullptr;
    delete LogProvider;
    LogProvider = nullptr;
    delete FastLogFlushMan;
    FastLogFlushMan = nullptr;
    LogsFolder = savedLogs_;
    DataPath = savedData_;
  }

  LoopbackSoundCore sound;
  TSoundEngine* engine = nullptr;

 private:
  TempDir dir_;
  std::string savedLogs_, savedData_;
};

// Music started by a script keeps streaming through the halves of its ring on the sound
// thread alone while the main thread is busy elsewhere; the shutdown stops that thread.
TEST_F(SoundGlobalsTest, MusicFromAScriptStreamsOnTheSoundThread) {
  LuaMachine->RunCommand(
      "engine_Sound('VOLUME', 'MUSIC', 100) "
      "engine_Sound('PLAY', 'MUSIC', 'steps_stereo.ogg', 0, 0, '')");
  EXPECT_EQ(engine->GetChannelState(SK_MUSIC), TStreamSoundChannel::SS_PLAYING);
  EXPECT_EQ(engine->GetChannelVolume(SK_MUSIC), 1.0f);
  engine->Tick(10);  // the one frame that ends the fade-in of 0 ms

  SoundOutput out;
  for (int i = 0; i < 64; ++i) {  // 3.2 s in steps of 50 ms, each followed by a pass
    out.Render(sound.Device(), kOutputRate / 20);
    // The device has just consumed 50 ms, so the next render waits until the sound thread has
    // counted another pass and could refill the ring. The engine is not ticked in this loop: the
    // thread has to keep up alone.
    const uint32_t passes = engine->GetThreadCount();
    ASSERT_TRUE(WaitUntil([&] { return engine->GetThreadCount() > passes; }));
  }
  std::vector<double> tones;
  std::vector<int> all;
  for (int k = 0; k < 30; ++k) {
    // Step k of the file is a tone of 400 + 100k Hz, up to 3300 for k = 29. A ring half played
    // twice or lost would show as a repeated or absent index.
    tones.push_back(400.0 + 100.0 * k);
    all.push_back(k);
  }
  EXPECT_EQ(out.ToneSequence(tones), all) << "every 100 ms step of the 3 s file, in order";

  engine->StopThread();
  const uint32_t passes = engine->GetThreadCount();
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(engine->GetThreadCount(), passes);
}

// QuitGame is handed nothing but the Lua state, so it leaves its findings in these two globals,
// which the test resets first.
int g_quits = 0;
bool g_lockWasFree = false;

// What quitting the game from a script does to sound: the thread is stopped and waited for.
int QuitGame(lua_State*) {
  ++g_quits;
  auto* e = static_cast<TSoundEngine*>(SoundEngine);
  std::recursive_mutex& lock = e->Stream(SK_MUSIC)->Lock();
  // The mutex is recursive, so trying it on this thread would succeed even while this thread holds
  // it; only another thread can tell. If the tick held it while running the end script, StopThread
  // could wait forever for a sound thread blocked on the same lock.
  g_lockWasFree = std::async(std::launch::async, [&lock] {
                    if (!lock.try_lock()) return false;
                    lock.unlock();
                    return true;
                  }).get();
  e->StopThread();
  return 0;
}

TEST_F(SoundGlobalsTest, AnEndScriptThatQuitsDoesNotWaitForTheSoundThreadForever) {
  RegisterLuaFunction(LuaMachine->State(), "quit_game", QuitGame);
  g_quits = 0;
  g_lockWasFree = false;
  LuaMachine->RunCommand(
      "engine_Sound('VOLUME', 'MUSIC', 100) "
      "engine_Sound('PLAY', 'MUSIC', 'theme_a.ogg', 0, 0, 'quit_game()')");
  SoundOutput out;
  for (int i = 0; i < 100; ++i) {
    engine->Tick(50);
    // Leaving at once matters: after the quit the thread is stopped, and waiting for one more pass
    // would run into the time limit.
    if (g_quits) break;
    out.Render(sound.Device(), kOutputRate / 20);
    const uint32_t passes = engine->GetThreadCount();
    ASSERT_TRUE(WaitUntil([&] { return engine->GetThreadCount() > passes; }));
  }
  EXPECT_EQ(g_quits, 1);
  EXPECT_TRUE(g_lockWasFree);
  EXPECT_EQ(engine->GetChannelState(SK_MUSIC), TStreamSoundChannel::SS_WAITING);
}

// The commands of engine_Sound: what each does, and the refusals, which stop the game.
TEST_F(SoundGlobalsTest, SoundCommandsAndTheirRefusals) {
  using Check = std::function<void(TSoundEngine&)>;
  // A refusal expects a box, an accepted command mostly a check of the engine. The rows also fix
  // how arguments are read: service, channel and switch words match in either case, levels 0 and
  // 101 are refused, and fractions are cut, 3.7 to 3 and 7.9 to 7. ParamCount includes the service
  // and channel words. For LOOP the string 'true' does not count as on.
  struct Case {
    const char* lua;
    const char* box;  // the start of the report, or nullptr
    Check check;
  } cases[] = {
      {"engine_Sound('VOLUME', 'MUSIC', 50)", nullptr,
       [](TSoundEngine& e) { EXPECT_EQ(e.GetChannelVolume(SK_MUSIC), 0.5f); }},
      {"engine_Sound('volume', 'music', 50)", nullptr,
       [](TSoundEngine& e) { EXPECT_EQ(e.GetChannelVolume(SK_MUSIC), 0.5f); }},
      {"engine_Sound('VOLUME', 'ALL', 50)", nullptr,
       [](TSoundEngine& e) {
         // Read straight after the command with no tick in between: for ALL even music is still at
         // 0, while naming MUSIC sets 0.5 at once.
         for (TSoundKind k = SK_MUSIC; k <= SK_SPACE; ++k) EXPECT_EQ(e.GetChannelVolume(k), 0.0f);
       }},
      {"engine_Sound('VOLUME', 'SPACE', 80)", nullptr,
       [](TSoundEngine& e) {
         EXPECT_EQ(e.GetChannelVolume(SK_SPACE), 0.0f) << "unmuted over the fade time";
         // 25 ticks of 100 ms make 2500 ms, past the space channel's fade time of 2000.
         for (int i = 0; i < 25; ++i) e.Tick(100);
         EXPECT_NEAR(e.GetChannelVolume(SK_SPACE), 0.8f, 1e-6);
       }},
      {"engine_Sound('VOLUME', 'MUSIC', 0)",
       "engine_Sound fault - wrong level value. Volume=0; Service: VOLUME, Channel: MUSIC, ParamCount= 3", nullptr},
      {"engine_Sound('VOLUME', 'MUSIC', 101)",
       "engine_Sound fault - wrong level value. Volume=101; Service: VOLUME, Channel: MUSIC, ParamCount= 3", nullptr},
      {"engine_Sound('MUTE', 'RADIO', 'ON')", nullptr,
       [](TSoundEngine& e) { EXPECT_TRUE(e.Stream(SK_RADIO)->IsMuting()); }},
      {"engine_Sound('MUTE', 'RADIO', 'on')", nullptr,
       [](TSoundEngine& e) { EXPECT_TRUE(e.Stream(SK_RADIO)->IsMuting()); }},
      {"engine_Sound('MUTE', 'RADIO', 'maybe')",
       "engine_Sound fault - incorrect param - \"MAYBE\"; Service: MUTE, Channel: RADIO, ParamCount= 3", nullptr},
      {"engine_Sound('PLAY', 'MUSIC', 'theme_a.ogg', 1000, 2000)",
       "engine_Sound fault - be shy of params; Service: PLAY, Channel: MUSIC, ParamCount= 5", nullptr},
      {"engine_Sound('PLAY', 'MUSIC', 'theme_a.ogg', 'soon', 2000, '')",
       "engine_Sound fault - incorrect fadein time; Service: PLAY, Channel: MUSIC, ParamCount= 6", nullptr},
      {"engine_Sound('ADD', 'MUSIC', 'theme_a.ogg', 10, 'x', '', 1)",
       "engine_Sound fault - incorrect fadeout time; Service: ADD, Channel: MUSIC, ParamCount= 7", nullptr},
      {"engine_Sound('ADD', 'BATTLE', 'theme_a.ogg', 10, 20, 'done()', 1)", nullptr,
       [](TSoundEngine& e) {
         EXPECT_EQ(e.GetCurrentFile(SK_BATTLE), Folder() + "theme_a.ogg");
         // ADD only puts the file in place; the channel goes on waiting until something starts it.
         EXPECT_EQ(e.GetChannelState(SK_BATTLE), TStreamSoundChannel::SS_WAITING);
       }},
      {"engine_Sound('PLAY', 'DIALOG', 'theme_b.ogg', 10, 20, '')", nullptr,
       [](TSoundEngine& e) { EXPECT_EQ(e.GetChannelState(SK_DIALOG), TStreamSoundChannel::SS_PLAYING); }},
      {"engine_Sound('LOOP', 'MUSIC', 1)", nullptr, [](TSoundEngine& e) { EXPECT_TRUE(e.GetLoop(SK_MUSIC)); }},
      {"engine_Sound('LOOP', 'MUSIC', 1) engine_Sound('LOOP', 'MUSIC', 'true')", nullptr,
       [](TSoundEngine& e) { EXPECT_FALSE(e.GetLoop(SK_MUSIC)); }},
      {"engine_Sound('START', 'CHOIR')",
       "engine_Sound fault - incorrect channel; Service: START, Channel: CHOIR, ParamCount= 2", nullptr},
      {"engine_Sound('START')", "engine_Sound fault - incorrect channel; Service: START, Channel: , ParamCount= 1",
       nullptr},
      {"engine_Sound('SING', 'MUSIC')",
       "engine_Sound fault - incorrect service; Service: SING, Channel: MUSIC, ParamCount= 2", nullptr},
      {"engine_Sound('ROLLOFF', 'ALL', 'steep')", "function engine_Sound fault! Service - ROLLOFF, Channel - ALL",
       nullptr},
      {"engine_Sound('MAXPLAYCOUNT', 'SPACE', 3.7)", nullptr,
       [](TSoundEngine& e) { EXPECT_EQ(e.Space().GetMaxPlayCount(), 3); }},
      {"engine_Sound('SMARTSTOPSTEP', 'ALL', 500)", nullptr,
       [](TSoundEngine& e) { EXPECT_EQ(e.Space().GetSmartStopStep(), 500); }},
      {"engine_Sound('TIMEFACTOR', 'ALL', 7.9)", nullptr,
       [](TSoundEngine& e) { EXPECT_EQ(e.Space().GetTimeFactor(), 7); }},
      {"engine_Sound('MUTETIME', 'DIALOG', 'soon')", nullptr,
       [](TSoundEngine& e) { EXPECT_EQ(e.Stream(SK_DIALOG)->GetFadeTime(), 1); }},
      {"engine_Sound('MUTETIME', 'ALL', 250)", nullptr,
       [](TSoundEngine& e) {
         EXPECT_EQ(e.Stream(SK_MUSIC)->GetFadeTime(), 250);
         EXPECT_EQ(e.Interface().GetFadeTime(), 250);
       }},
      {"engine_Sound('ADD', 'INTERFACE', 'tone16_mono_44100.wav', 0, 0, '', 0) "
       "engine_Sound('PLAYSOUND', 'INTERFACE', 0)",
       nullptr, [](TSoundEngine& e) { EXPECT_EQ(e.Interface().GetPlayingCount(), 1); }},
      {"engine_PlaySound('tone16_mono_44100.wav', 'INTERFACE')", nullptr,
       [](TSoundEngine& e) { EXPECT_EQ(e.Interface().GetCount(), 0); }},
      {"engine_PlaySound('tone16_mono_44100.wav', 'interface', 1, 'x', 2, 3)", nullptr,
       [](TSoundEngine& e) {
         // With two arguments, in the case before, the call loads nothing; with all six the sound
         // is loaded and plays.
         EXPECT_EQ(e.Interface().GetCount(), 1);
         EXPECT_EQ(e.Interface().GetPlayingCount(), 1);
       }},
      {"engine_LoadSound('a', 'b') engine_UnloadSound() engine_UnloadAllSounds() engine_StopSound(1) "
       "engine_SetSoundPan(1, 2)",
       nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lua);
    // Each case gets a new engine, so a level or loop flag cannot carry over, while the Lua
    // machine is kept for all. The global has to be set again before the script runs, since it
    // would still point at the deleted engine.
    delete engine;
    engine = new TSoundEngine;
    SoundEngine = engine;
    engine->Init(nullptr);
    engine->SetFileFolder(Folder());
    RecordingSink sink;
    LuaMachine->RunCommand(c.lua);
    if (c.box) {
      ASSERT_EQ(sink.boxes.size(), 1u);
      EXPECT_EQ(sink.boxes[0].text, c.box);
      EXPECT_EQ(sink.events.back(), "shutdown");
    } else {
      // The message is built only on failure, so the first box is not read when the list is empty.
      EXPECT_TRUE(sink.boxes.empty()) << sink.boxes[0].text;
    }
    if (c.check) c.check(*engine);
  }
}

TEST_F(SoundGlobalsTest, SoundLengthIsTheDurationInMilliseconds) {
  RecordingSink sink;
  LuaMachine->RunCommand("len = engine_SoundLength(" + LuaQuote(Folder() + "tone16_mono_44100.wav") + ")");
  // The length comes back as text, not as a number: 500 for half a second.
  EXPECT_EQ(script_GetVar("len"), "500");
  EXPECT_EQ(script_GetVar("type(len)"), "string");
  EXPECT_TRUE(sink.boxes.empty());
  // The report repeats the name as given, without the engine's file folder in front.
  LuaMachine->RunCommand("len = engine_SoundLength('missing.wav')");
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text, "function SoundDuration fault. File not found - missing.wav");
}

}  // namespace
