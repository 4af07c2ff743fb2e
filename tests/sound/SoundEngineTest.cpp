/*
 * Drives the whole sound engine and checks its returned values, the lines it reports and the sound
 * it renders. A table runs each operation on kinds 0 to 9, every time on a new engine, and
 * compares the answer, the error callback's lines and the status log. Other cases advance fades
 * and listener commits by calling Tick with chosen times, then render and measure. The callback
 * writes to the fixture's vector through a global pointer, so lines from the preparation have to
 * be cleared before the call under test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "core/Conversions.h"
#include "core/EngineError.h"
#include "platform/win/paths.h"
#include "physics/GameCamera.h"
#include "platform_sound/WaveBackend.h"
#include "sound/SE_SoundEngine.h"
#include "support/RecordingSink.h"
#include "SoundTestSupport.h"

namespace {

// The error callback is a plain function with no context, so it finds the running fixture's vector
// through this pointer. SetUp sets it and TearDown clears it; a line reported outside that span is
// dropped.
std::vector<std::string>* g_lines = nullptr;
void Capture(const std::string& text) {
  if (g_lines) g_lines->push_back(text);
}

const char* const kNames[10] = {"All", "Music", "Ambience", "Radio", "Battle", "Dialog", "Interface", "Space", "Unknow", ""};
const std::string kWave = "tone16_mono_44100.wav";

std::string Folder() { return std::string(VANTREL_SOUND_FIXTURES) + "/"; }
// A file name without the fixture folder in front.
std::string Short(const std::string& path) { return path.rfind(Folder(), 0) == 0 ? path.substr(Folder().size()) : path; }

// The status log's lines, oldest first, without their time of day.
std::vector<std::string> LogLines(TSoundEngine& e) {
  // GetLog gives the newest line first and ends each with #R, so inserting at the front restores
  // the order of events. With stamps T1 and T2, "T2 b#RT1 a#R" becomes a, b: the stamp is cut at
  // the first space, and text after the last #R is dropped.
  std::vector<std::string> out;
  const std::string text = e.GetLog(1000);
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("#R", at);
    if (end == std::string::npos) break;
    const std::string line = text.substr(at, end - at);
    out.insert(out.begin(), line.substr(line.find(' ') + 1));
    at = end + 2;
  }
  return out;
}

class SoundEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sound.InitResult(), 0);
    g_lines = &lines;
  }
  void TearDown() override { g_lines = nullptr; }

  // Sets the callback before Init so that its reports are caught too, then empties the vector.
  // Callers thus compare only lines caused by their own calls.
  std::unique_ptr<TSoundEngine> NewEngine() {
    auto e = std::make_unique<TSoundEngine>();
    e->SetErrorCallback(&Capture);
    e->Init(nullptr);
    e->SetFileFolder(Folder());
    lines.clear();
    return e;
  }

  AtomicTestClock clock;
  LoopbackSoundCore sound;
  std::vector<std::string> lines;
};

// Something sounds on every channel.
void PlayEverything(TSoundEngine& e) {
  for (TSoundKind k = SK_MUSIC; k <= SK_DIALOG; ++k) e.Play(k, "tone_long.ogg", "", 0, 0);
  e.PlaySound(SK_INTERFACE, e.AddSound(SK_INTERFACE, kWave, false, "", 0, 0));
  // The ID from AddSound feeds the play call directly. The maximum distance, 500, goes before the
  // minimum, 5, as the fault lines of the same call confirm.
  e.Play3DSound(SK_SPACE, e.AddSound(SK_SPACE, kWave, false, "", 0, 0), nullptr, nullptr, 1, 500, 5);
}

// The five stream states, then the interface and space channels' playing voices (or
// loaded sounds).
std::string Summary(TSoundEngine& e, bool loaded) {
  // One digit per stream in kind order, 0 for waiting and 1 for playing. "21111 1 1" thus shows
  // music in state 2 after a stop while the other four streams play on, with one interface and one
  // space voice.
  std::string s;
  for (TSoundKind k = SK_MUSIC; k <= SK_DIALOG; ++k) s += std::to_string(e.GetChannelState(k));
  // GetPlayingCount by kind answers -1 for the interface kind, so the interface channel is asked
  // directly.
  s += " " + std::to_string(loaded ? e.Interface().GetCount() : e.Interface().GetPlayingCount());
  s += " " + std::to_string(loaded ? e.Space().GetCount() : e.GetPlayingCount(SK_SPACE));
  return s;
}

std::string Volumes(TSoundEngine& e) {
  std::string s;
  for (TSoundKind k = SK_MUSIC; k <= SK_SPACE; ++k) s += (k > 1 ? " " : "") + FloatToGeneral(e.GetChannelVolume(k), 6);
  return s;
}

// Every operation on every kind: the answer and the status-log lines.
TEST_F(SoundEngineTest, EveryOperationOnEveryKind) {
  using Run = std::function<std::string(TSoundEngine&, TSoundKind, std::vector<std::string>&)>;
  using Logs = std::function<std::vector<std::string>(TSoundKind)>;
  const std::string F = Folder();
  const std::string dxOk = DXErrorText(0);
  auto none = [](TSoundKind) { return std::vector<std::string>{}; };
  // Builds the log expectation for operations that refuse certain kinds: a listed kind yields
  // exactly one line made from its name, any other kind none. The returned function outlives this
  // call, so it captures by value.
  auto onlyFor = [](std::vector<int> kinds, std::function<std::string(const std::string&)> text) {
    return [kinds, text](TSoundKind k) {
      for (int x : kinds)
        if (x == k) return std::vector<std::string>{text(kNames[k])};
      return std::vector<std::string>{};
    };
  };
  struct Row {
    const char* op;
    Run run;
    std::vector<std::string> results;  // kinds 0 to 9
    Logs logs;
  };
  const Row rows[] = {
      {"StartChannel",
       [](TSoundEngine& e, TSoundKind k, auto& l) {
         // Sounds are queued on all five streams, so a start that reached a wrong channel would
         // show as an extra 1. Kind 0 starts none of them and reports nothing.
         for (TSoundKind s = SK_MUSIC; s <= SK_DIALOG; ++s) e.AddSound(s, "theme_a.ogg", false, "", 0, 0);
         l.clear();
         e.StartChannel(k);
         return Summary(e, false);
       },
       {"00000 0 0", "10000 0 0", "01000 0 0", "00100 0 0", "00010 0 0", "00001 0 0", "00000 0 0", "00000 0 0",
        "00000 0 0", "00000 0 0"},
       onlyFor({8, 9}, [](const std::string& n) { return "ERR SoundEngine.Start fault. Channel=" + n; })},
      {"StopChannel",
       [](TSoundEngine& e, TSoundKind k, auto& l) {
         PlayEverything(e);
         l.clear();
         // Kind 0 stops the streams and the interface voice but leaves the space voice playing,
         // which only kind 7 stops. A stopped stream goes to state 2, not straight back to 0.
         e.StopChannel(k);
         return Summary(e, false);
       },
       {"22222 0 1", "21111 1 1", "12111 1 1", "11211 1 1", "11121 1 1", "11112 1 1", "11111 0 1", "11111 1 0",
        "11111 1 1", "11111 1 1"},
       none},
      {"AddSound",
       [](TSoundEngine& e, TSoundKind k, auto&) {
         // Kind 0 names no single channel and is refused with -1, while kinds 8 and 9 answer 0
         // without a line.
         return std::to_string(e.AddSound(k, k == SK_SPACE || k == SK_INTERFACE ? kWave : "theme_a.ogg", false, "s",
                                          10, 20));
       },
       {"-1", "0", "0", "0", "0", "0", "0", "0", "0", "0"},
       onlyFor({0},
               [&](const std::string& n) {
                 // The call passes 10 and then 20, reported as FadeOut=10 and FadeIn=20: the
                 // fade-out time is the earlier argument.
                 return "ERR SoundEngine.Add fault. Channel=" + n + ", FileName=" + F +
                        "theme_a.ogg, FadeIn=20, FadeOut=10, CallBack=\"s\", Loop=False, " + dxOk;
               })},
      {"AddSound of a missing file",
       [](TSoundEngine& e, TSoundKind k, auto&) { return std::to_string(e.AddSound(k, "nope.ogg", true, "s", 10, 20)); },
       {"-1", "-1", "-1", "-1", "-1", "-1", "-1", "-1", "-1", "-1"},
       [&](TSoundKind k) {
         // Two lines in this order: the file check reports first, then the general fault. Every
         // kind gets both, even 8 and 9, which report nothing when the file exists.
         return std::vector<std::string>{"ERR SoundEngine.Add fault - file not found: " + F + "nope.ogg",
                                         std::string("ERR SoundEngine.Add fault. Channel=") + kNames[k] +
                                             ", FileName=" + F + "nope.ogg, FadeIn=20, FadeOut=10, CallBack=\"s\", " +
                                             "Loop=True, " + dxOk};
       }},
      {"Clear",
       [](TSoundEngine& e, TSoundKind k, auto& l) {
         PlayEverything(e);
         l.clear();
         // Clearing kind 0 also empties the space channel, which stopping kind 0 leaves playing.
         // Loaded sounds are counted here rather than voices, and music's file name is added to
         // show that only kinds 0 and 1 drop it.
         e.Clear(k);
         return Summary(e, true) + " " + Short(e.GetCurrentFile(SK_MUSIC));
       },
       {"22222 0 0 ", "21111 1 1 ", "12111 1 1 tone_long.ogg", "11211 1 1 tone_long.ogg", "11121 1 1 tone_long.ogg",
        "11112 1 1 tone_long.ogg", "11111 0 1 tone_long.ogg", "11111 1 0 tone_long.ogg", "11111 1 1 tone_long.ogg",
        "11111 1 1 tone_long.ogg"},
       onlyFor({8, 9}, [](const std::string& n) { return "MSG SoundEngine.Clear fault. Channel=" + n; })},
      {"SetChannelVolume",
       [](TSoundEngine& e, TSoundKind k, auto&) {
         e.SetChannelVolume(k, 0.5f);
         return Volumes(e);
       },
       // The space channel ends the start muted: its level waits for the unmute.
       {"0.5 0.5 0.5 0.5 0.5 0.5 0", "0.5 0 0 0 0 0 0", "0 0.5 0 0 0 0 0", "0 0 0.5 0 0 0 0", "0 0 0 0.5 0 0 0",
        "0 0 0 0 0.5 0 0", "0 0 0 0 0 0.5 0", "0 0 0 0 0 0 0", "0 0 0 0 0 0 0", "0 0 0 0 0 0 0"},
       none},
      {"GetChannelVolume",
       [](TSoundEngine& e, TSoundKind k, auto&) {
         // Eighths are exact in binary and differ by channel, so 0.375 can come only from kind 3.
         // The space channel is left at 0, and kinds without a channel of their own answer -1.
         for (TSoundKind c = SK_MUSIC; c <= SK_INTERFACE; ++c) e.SetChannelVolume(c, 0.125f * c);
         return FloatToGeneral(e.GetChannelVolume(k), 6);
       },
       {"-1", "0.125", "0.25", "0.375", "0.5", "0.625", "0.75", "0", "-1", "-1"},
       none},
      {"GetCurrentFile",
       [](TSoundEngine& e, TSoundKind k, auto&) {
         for (TSoundKind s = SK_MUSIC; s <= SK_DIALOG; ++s) e.AddSound(s, "theme_a.ogg", false, "", 0, 0);
         return Short(e.GetCurrentFile(k));
       },
       {"--", "theme_a.ogg", "theme_a.ogg", "theme_a.ogg", "theme_a.ogg", "theme_a.ogg", "--", "--", "--", "--"},
       none},
      {"SetLoop",
       [](TSoundEngine& e, TSoundKind k, auto&) {
         e.SetLoop(k, true);
         std::string s;
         // Reads all ten kinds back, so a flag set on a wrong channel would show. Kind 0 is
         // refused: looping cannot be set for all channels at once.
         for (TSoundKind c = 0; c <= 9; ++c) s += e.GetLoop(c) ? "1" : "0";
         return s;
       },
       {"0000000000", "0100000000", "0010000000", "0001000000", "0000100000", "0000010000", "0000000000",
        "0000000000", "0000000000", "0000000000"},
       onlyFor({0, 6, 7, 8, 9},
               [](const std::string& n) { return "ERR SoundEngine.SetLoop fault. Channel=" + n + ", loop=True"; })},
      {"Play",
       [](TSoundEngine& e, TSoundKind k, auto&) {
         const int32_t r = e.Play(k, "theme_a.ogg", "s", 10, 20);
         return std::to_string(r) + " " + Summary(e, false);
       },
       {"-1 00000 0 0", "0 10000 0 0", "0 01000 0 0", "0 00100 0 0", "0 00010 0 0", "0 00001 0 0", "-1 00000 0 0",
        "-1 00000 0 0", "-1 00000 0 0", "-1 00000 0 0"},
       onlyFor({0, 6, 7, 8, 9},
               [&](const std::string& n) {
                 return "ERR SoundEngine.Play fault. Channel=" + n + ", Filename=" + F + "theme_a.ogg";
               })},
      {"Play of a missing file",
       [](TSoundEngine& e, TSoundKind k, auto&) { return std::to_string(e.Play(k, "nope.ogg", "s", 10, 20)); },
       {"0", "0", "0", "0", "0", "0", "0", "0", "0", "0"},
       onlyFor({0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
               [&](const std::string& n) {
                 // The file check comes before the kind check: kinds that Play refuses get this
                 // line alone, and the answer is 0 rather than -1.
                 return "ERR SoundEngine.Play fault. File not found. Channel=" + n + ", Filename=" + F + "nope.ogg";
               })},
      {"PlaySound",
       [](TSoundEngine& e, TSoundKind k, auto& l) {
         // The first sound added to a channel gets ID 0. Space sounds go through Play3DSound, so
         // kind 7 is refused here along with the streams.
         e.AddSound(SK_INTERFACE, kWave, false, "", 0, 0);
         l.clear();
         const int32_t r = e.PlaySound(k, 0);
         return std::to_string(r) + " " + Summary(e, false);
       },
       {"-1 00000 0 0", "-1 00000 0 0", "-1 00000 0 0", "-1 00000 0 0", "-1 00000 0 0", "-1 00000 0 0",
        "0 00000 1 0", "-1 00000 0 0", "-1 00000 0 0", "-1 00000 0 0"},
       onlyFor({0, 1, 2, 3, 4, 5, 7, 8, 9},
               [](const std::string& n) { return "ERR SoundEngine.PlaySound fault. Channel=" + n + ", ID=0"; })},
      {"Mute",
       [](TSoundEngine& e, TSoundKind k, auto&) {
         // The last digit is 1 in each row since the space channel starts muted. Kinds 8 and 9
         // answer -1 but, unlike the refusals of Play, write no line.
         const int32_t r = e.Mute(k, true);
         std::string s = std::to_string(r) + " ";
         for (TSoundKind c = SK_MUSIC; c <= SK_DIALOG; ++c) s += e.Stream(c)->IsMuting() ? "1" : "0";
         return s + (e.Interface().IsMuting() ? "1" : "0") + (e.Space().IsMuting() ? "1" : "0");
       },
       {"0 1111111", "0 1000001", "0 0100001", "0 0010001", "0 0001001", "0 0000101", "0 0000011", "0 0000001",
        "-1 0000001", "-1 0000001"},
       none},
      {"SetFadeTime",
       [](TSoundEngine& e, TSoundKind k, auto&) {
         // Kind 0 sets the streams and the interface but leaves the space channel at 2000 ms,
         // which only kind 7 changes.
         e.SetFadeTime(k, 300);
         std::string s;
         for (TSoundKind c = SK_MUSIC; c <= SK_DIALOG; ++c) s += std::to_string(e.Stream(c)->GetFadeTime()) + " ";
         return s + std::to_string(e.Interface().GetFadeTime()) + " " + std::to_string(e.Space().GetFadeTime());
       },
       {"300 300 300 300 300 300 2000", "300 1000 1000 1000 1000 1000 2000", "1000 300 1000 1000 1000 1000 2000",
        "1000 1000 300 1000 1000 1000 2000", "1000 1000 1000 300 1000 1000 2000", "1000 1000 1000 1000 300 1000 2000",
        "1000 1000 1000 1000 1000 300 2000", "1000 1000 1000 1000 1000 1000 300", "1000 1000 1000 1000 1000 1000 2000",
        "1000 1000 1000 1000 1000 1000 2000"},
       none},
      {"Enum",
       [&](TSoundEngine& e, TSoundKind k, auto& l) {
         e.AddSound(SK_INTERFACE, kWave, false, "", 0, 0);
         e.Play3DSound(SK_SPACE, e.AddSound(SK_SPACE, kWave, false, "", 0, 0), nullptr, nullptr, 1, 500, 5);
         e.Tick(10);
         l.clear();
         std::vector<std::string> list;
         e.Enum(k, list);
         std::string s;
         // Each entry ends with the full path, cut off here by its length because the folder
         // depends on the build. An interface entry is the path alone and leaves just the
         // separator; a space entry keeps its leading numbers.
         for (const std::string& line : list) s += line.substr(0, line.size() - (F + kWave).size()) + "|";
         return s;
       },
       {"", "", "", "", "", "", "|", "00 - 0000  0.00  0.00  |", "", ""},
       onlyFor({0, 1, 2, 3, 4, 5, 8, 9},
               [](const std::string& n) { return "MSG SoundEngine.Enum fault. Channel= " + n; })},
      {"SetMaxPlayCount",
       [](TSoundEngine& e, TSoundKind k, auto&) {
         e.SetMaxPlayCount(k, 3);
         return std::to_string(e.Space().GetMaxPlayCount());
       },
       {"5", "5", "5", "5", "5", "5", "5", "3", "5", "5"},
       onlyFor({0, 1, 2, 3, 4, 5, 6, 8, 9},
               [](const std::string& n) {
                 return "ERR SoundEngine.SetMaxPlayCount fault. Channel=" + n + ", MaxCount=3)";
               })},
      {"SetSmartStopStep",
       [](TSoundEngine& e, TSoundKind k, auto&) {
         e.SetSmartStopStep(k, 700);
         // The kind is ignored: any of the ten sets the space channel's step, and nothing is
         // reported.
         return std::to_string(e.Space().GetSmartStopStep());
       },
       {"700", "700", "700", "700", "700", "700", "700", "700", "700", "700"},
       none},
      {"Play3DSound",
       [](TSoundEngine& e, TSoundKind k, auto& l) {
         e.AddSound(SK_SPACE, kWave, false, "", 0, 0);
         l.clear();
         const int32_t r = e.Play3DSound(k, 0, nullptr, nullptr, 1, 500, 5);
         return std::to_string(r) + " " + std::to_string(e.GetPlayingCount(k));
       },
       {"-1 -1", "-1 -1", "-1 -1", "-1 -1", "-1 -1", "-1 -1", "-1 -1", "0 1", "-1 -1", "-1 -1"},
       onlyFor({0, 1, 2, 3, 4, 5, 6, 8, 9},
               [](const std::string& n) {
                 return "ERR SoundEngine.Play3DSound fault. Channel=" + n + ", ID=0, MinDist=5, MaxDist=500";
               })},
      {"Play3DSound of a sound not loaded",
       [](TSoundEngine& e, TSoundKind k, auto&) {
         return std::to_string(e.Play3DSound(k, 4, nullptr, nullptr, 1, 500, 5));
       },
       {"-1", "-1", "-1", "-1", "-1", "-1", "-1", "-1", "-1", "-1"},
       [](TSoundKind k) {
         std::vector<std::string> v;
         // An ID that is not loaded is reported twice for space, first with SoundID and then by
         // the general fault line. The other kinds give the general line alone.
         if (k == SK_SPACE) v.push_back("ERR SoundEngine.Play3DSound fault. Channel=Space, SoundID=4, MinDist=5, MaxDist=500");
         v.push_back(std::string("ERR SoundEngine.Play3DSound fault. Channel=") + kNames[k] +
                     ", ID=4, MinDist=5, MaxDist=500");
         return v;
       }},
  };
  for (const Row& row : rows) {
    for (TSoundKind k = 0; k <= 9; ++k) {
      SCOPED_TRACE(std::string(row.op) + " kind " + std::to_string(k));
      auto e = NewEngine();
      // The run has to come first, since it fills the lines compared below. Its preparation must
      // not make the engine report: such lines could be cleared from the vector but would stay in
      // the status log and break the last comparison.
      EXPECT_EQ(row.run(*e, k, lines), row.results[k]);
      EXPECT_EQ(lines, row.logs(k));
      // The status log holds the same lines, newest first, each behind the time of day.
      EXPECT_EQ(LogLines(*e), lines);
    }
  }
}

}  // namespace

namespace {

TEST_F(SoundEngineTest, StartsWithEveryChannelSilentAndTheSpaceChannelMuted) {
  TSoundEngine e;
  e.SetErrorCallback(&Capture);
  EXPECT_EQ(e.Init(nullptr), 0);
  EXPECT_TRUE(lines.empty()) << lines.front();
  EXPECT_EQ(e.GetFileFolder(), plat::ProgramFolder() + "\\");
  for (TSoundKind k = SK_MUSIC; k <= SK_SPACE; ++k) EXPECT_EQ(e.GetChannelVolume(k), 0.0f) << int(k);
  EXPECT_TRUE(e.Space().IsMuting());
  EXPECT_EQ(e.Stream(SK_MUSIC)->GetFadeTime(), 1000);
  EXPECT_TRUE(e.CanPlay());
  EXPECT_EQ(e.GetSortedCount(), "0");
  // Streams are listed by name, not by kind, and the interface channel has no line. Space reads
  // Playing even while muted with nothing loaded.
  EXPECT_EQ(e.GetStatus(),
            "Sound Engine Status: #R"
            "Ambience Waiting, Vol=0, File=, FIT=0, FOT=0#R"
            "Battle Waiting, Vol=0, File=, FIT=0, FOT=0#R"
            "Dialog Waiting, Vol=0, File=, FIT=0, FOT=0#R"
            "Music Waiting, Vol=0, File=, FIT=0, FOT=0#R"
            "Radio Waiting, Vol=0, File=, FIT=0, FOT=0#R"
            "Space: Playing, Vol=0#R");

  // What a script's "VOLUME" does: unmute, then the level, reached over the fade time.
  e.Mute(SK_SPACE, false);
  // The fade lasts 2000 ms, so one tick of 1000 gives 0.8 * 1000 / 2000 = 0.4. The third tick runs
  // past the end, 3000 ms in all, and the level must stop at 0.8.
  e.SetChannelVolume(SK_SPACE, 0.8f);
  EXPECT_EQ(e.GetChannelVolume(SK_SPACE), 0.0f);
  e.Tick(1000);
  EXPECT_NEAR(e.GetChannelVolume(SK_SPACE), 0.4f, 1e-6);
  e.Tick(1000);
  e.Tick(1000);
  EXPECT_NEAR(e.GetChannelVolume(SK_SPACE), 0.8f, 1e-6);
  EXPECT_FALSE(e.Space().IsMuting());

  // A folder that does not exist is reported but still taken over.
  e.SetFileFolder("/no/such/folder/");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "ERR TSoundEngine.SetFileFolder fault: Directory not exists - \"/no/such/folder/\"");
  EXPECT_EQ(e.GetFileFolder(), "/no/such/folder/");
}

TEST_F(SoundEngineTest, WithoutADeviceEveryPlayIsAQuietNoOp) {
  plat::SetSoundDeviceFactory([](IDirectSound8**) { return DSERR_NODRIVER; });
  TSoundEngine e;
  e.SetErrorCallback(&Capture);
  EXPECT_EQ(e.Init(nullptr), -1);
  EXPECT_FALSE(e.HasDevice());
  e.SetFileFolder(Folder());
  lines.clear();
  // Without a device these calls answer 0, even for a file that does not exist or for kind 9,
  // which lead to a fault line or to -1 when a device is present.
  EXPECT_EQ(e.Play(SK_MUSIC, "theme_a.ogg", "", 0, 0), 0);
  EXPECT_EQ(e.Play(SK_MUSIC, "nope.ogg", "", 0, 0), 0);
  EXPECT_EQ(e.AddSound(SK_INTERFACE, kWave, false, "", 0, 0), 0);
  EXPECT_EQ(e.PlaySound(SK_INTERFACE, 0), 0);
  EXPECT_EQ(e.Play3DSound(SK_SPACE, 0, nullptr, nullptr, 1, 100, 1), 0);
  EXPECT_EQ(e.Mute(9, true), 0);
  e.SetChannelVolume(SK_MUSIC, 1.0f);
  e.StartChannel(SK_MUSIC);
  e.Tick(50);
  EXPECT_EQ(e.GetChannelState(SK_MUSIC), 0);
  EXPECT_TRUE(lines.empty()) << lines.front();
  EXPECT_EQ(e.GetLog(100), "");
}

TEST_F(SoundEngineTest, StatusLogKeepsTheNewestHundredLines) {
  auto e = NewEngine();
  // Music has no play limit, so each call is refused with one line, and the number in it marks its
  // position. Of 0 to 149 the newest hundred are 50 to 149.
  for (int i = 0; i < 150; ++i) e->SetMaxPlayCount(SK_MUSIC, i);
  const std::vector<std::string> log = LogLines(*e);  // oldest first
  ASSERT_EQ(log.size(), 100u);
  EXPECT_EQ(log.front(), "ERR SoundEngine.SetMaxPlayCount fault. Channel=Music, MaxCount=50)");
  EXPECT_EQ(log.back(), "ERR SoundEngine.SetMaxPlayCount fault. Channel=Music, MaxCount=149)");
  const std::string two = e->GetLog(2);
  EXPECT_NE(two.find("MaxCount=149)#R"), std::string::npos);
  EXPECT_NE(two.find("MaxCount=148)#R"), std::string::npos);
  EXPECT_EQ(two.find("MaxCount=147)"), std::string::npos);
  EXPECT_EQ(lines.size(), 150u) << "every line also reaches the error callback";
}

// The camera moves the listener; what it sets is heard from the next commit, which the
// tick makes once its period has passed.
TEST_F(SoundEngineTest, TheListenerMovesAtTheNextCommit) {
  auto e = NewEngine();
  e->Mute(SK_SPACE, false);
  e->SetChannelVolume(SK_SPACE, 1.0f);
  e->Tick(2000);
  ASSERT_FLOAT_EQ(e->GetChannelVolume(SK_SPACE), 1.0f);
  const int32_t id = e->AddSound(SK_SPACE, kWave, true, "", 0, 0);
  ASSERT_EQ(e->Play3DSound(SK_SPACE, id, nullptr, nullptr, 1, 100, 1), 0);
  e->Tick(10);
  SoundOutput out;
  // The mixer takes a change in at its next update: the second half of 100 ms tells.
  auto heard = [&] {
    out.Render(sound.Device(), kOutputRate / 10);
    return out.Rms(0, out.Frames() - kOutputRate / 20, out.Frames()) > 0.05;
  };
  EXPECT_TRUE(heard());
  e->SetListenerPosition({0, 0, 5000});
  e->SetListenerOrientation({0, 0, 1}, {0, 1, 0});
  e->SetListenerVelocity({0, 0, 0});
  // 50 ms is short of the commit period; together with the next 60 ms it is enough.
  e->Tick(50);
  EXPECT_TRUE(heard()) << "not committed yet";
  e->Tick(60);
  EXPECT_FALSE(heard()) << "beyond the sound's maximum distance";
  e->SetListenerPosition({0, 0, 1});
  // With a period of 0 the next tick commits, however short it is.
  e->SetListenerCommitPeriod(0);
  e->Tick(1);
  EXPECT_TRUE(heard());
}

// The sound's step of the shutdown closes the output, though the channels keep their
// buffers to the end: the game then ends without running destructors, and an output
// that writes a file has finished it.
TEST(SoundEngineShutdown, StoppingTheThreadClosesTheOutput) {
  // The threadsafe style runs the child as a new process of the test program instead of a plain
  // fork, which would copy only the calling thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  WaveBackend wave;
  // The exit code tells where the child failed: 2 for Init, 3 for a device still open after
  // StopThread. Leaving by _exit skips destructors and exit handlers, so the output has to be
  // complete without them. The play and tick after StopThread must return normally for the child
  // to reach code 0.
  EXPECT_EXIT(
      {
        wave.Use();
        plat::SetSoundDeviceFactory(nullptr);
        auto* engine = new TSoundEngine;
        if (engine->Init(nullptr) != 0) _exit(2);
        engine->SetFileFolder(Folder());
        engine->SetChannelVolume(SK_MUSIC, 1.0f);
        engine->Play(SK_MUSIC, "tone_long.ogg", "", 0, 0);
        engine->Tick(50);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        engine->StopThread();
        if (SoundCore->HasDevice()) _exit(3);
        // What the end of the shutdown may still ask of sound is quietly nothing.
        engine->Play(SK_MUSIC, "theme_a.ogg", "", 0, 0);
        engine->Tick(50);
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_TRUE(wave.Finished());
}

}  // namespace

// The game camera hands the listener its place, its direction as front and its negated up
// as top: with the mirrored picture and the sound layer's z mirror a sound is heard on the
// side of the picture where its unit is drawn (+y is the left, seen along +x with +z up).
TEST_F(SoundEngineTest, TheGameCameraHearsASpaceSoundOnTheSideItsUnitIsDrawn) {
  auto e = NewEngine();
  // The camera reaches the listener through the global engine, so this test's engine takes its
  // place and the former one is put back at the end.
  ISoundEngine* saved = SoundEngine;
  SoundEngine = e.get();
  e->Mute(SK_SPACE, false);
  e->SetChannelVolume(SK_SPACE, 1.0f);
  e->SetListenerCommitPeriod(0);
  e->Tick(2000);
  TGameCamera game;
  game.CreateCamera();  // at the origin, along +x, up +z
  // The protected destructor rules out a plain delete; the object is given back with Free.
  struct Emitter : TEngineObject {
   protected:
    ~Emitter() override = default;
  };
  auto* source = new Emitter;
  ISoundObjectController* voice = nullptr;
  ASSERT_EQ(e->Play3DSound(SK_SPACE, e->AddSound(SK_SPACE, kWave, true, "", 0, 0), &voice, source, 1, 1000, 5), 0);
  ASSERT_NE(voice, nullptr);
  voice->SetPositionAndVelocity({0, 10, 0}, {0, 0, 0});
  SoundOutput out;
  // The order matters: the camera's tick passes on the listener, the engine's tick commits it
  // under period 0, and the render makes it audible. Each call moves the sound on by 100 ms, so
  // the two channels are measured one after the other, not from the same stretch.
  auto level = [&](int channel) {
    game.Tick(16);
    e->Tick(16);
    out.Render(sound.Device(), kOutputRate / 10);
    return out.Rms(channel, out.Frames() - kOutputRate / 20, out.Frames());
  };
  // A first round is thrown away so that the voice and the listener have settled.
  level(0);
  const double left = level(0), right = level(1);
  EXPECT_GT(left, right * 1.5) << "louder on the left";
  game.SetDir({-1, 0, 0});
  const double turnedLeft = level(0), turnedRight = level(1);
  EXPECT_GT(turnedRight, turnedLeft * 1.5) << "on the right after turning round";
  // The distance grows from 10 to 50. Both channels are added so that panning does not decide the
  // result.
  game.SetPos({0, -40, 0});
  EXPECT_LT(level(0) + level(1), (turnedLeft + turnedRight) * 0.5) << "quieter farther away";
  source->Free();
  SoundEngine = saved;
}
