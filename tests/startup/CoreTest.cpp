/*
 * Drives TCore through start-up, single frames, ticks and shutdown, with a recording host in place
 * of the real game and a hand-moved clock in place of real time. The core and the host write into
 * one shared trace, host calls with the prefix "host:", so a comparison of that vector checks the
 * order of steps across both. The fixture makes a temporary game folder the current directory and
 * installs the clock before a test builds its core. Script effects are read back from Lua globals,
 * which the stub main.lua or the test itself sets. Tests that need a special host build their own
 * core on the stack.
 */
#include "core/Core.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "RecordingHost.h"
#include "core/FastLog.h"
#include "core/LuaMachine.h"
#include "core/Paths.h"
#include "core/Timers.h"
#include "core/VarList.h"
#include "platform/win/clock.h"
#include "platform/win/paths.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"

namespace {

// Builds a well-formed config.bin as raw bytes. Later tests spoil it by cutting it, lengthening it
// or passing a fullScreen of 2, so the values here must stay acceptable to ReadConfig.
std::string Record(uint8_t fullScreen = 0) {
  TSetupConfig c;
  // Clears the fields not set below and any padding, so the bytes written to disk are the same on
  // every run.
  std::memset(&c, 0, sizeof c);
  c.Marker = 1;
  c.FullScreen = fullScreen;
  c.SoundEnabled = 1;
  c.DeviceType = 1;
  c.Width = 640;
  c.Height = 480;
  c.BackBufferFormat = 22;
  c.DepthStencilFormat = 75;
  c.ShowNozzles = 1;
  c.ShowBSpheres = 0;
  // The length is passed explicitly because the record contains zero bytes; a plain C-string
  // conversion would stop at the first one.
  return std::string(reinterpret_cast<const char*>(&c), sizeof c);
}

// A game folder in a temporary directory, made the current one for the test.
class CoreTest : public ::testing::Test {
 protected:
  // The old directory has to be read before the change, or TearDown could not go back to it. The
  // script's stubs leave marks for the tests: behInit for beh_Init, saved for iProfiles.Save, and
  // opened for the table given to iLoading.Open.
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.str());
    dir_.Write("Scripts/main.lua",
               "calls = {} function obj_Tick(ms) table.insert(calls, ms) end "
               "function beh_Init() behInit = 1 end "
               "iProfiles = { Save = function() saved = 1 end } iRootMenu = {} "
               "iLoading = { Open = function(t) opened = t end } iDesktop = {}");
    plat::SetClock(&clock_);
    // TimeFactor is a global that some tests change, so each test starts again from normal speed.
    TimeFactor = 1.0f;
    host_.trace = &trace_;
  }
  // Undoes the global changes while the members still exist: the clock pointer is withdrawn before
  // clock_ is destroyed, and the process leaves the temporary folder before dir_ goes.
  void TearDown() override {
    plat::SetClock(nullptr);
    std::filesystem::current_path(saved_);
    // The core was built on host_ and trace_, so it is deleted here, before the fixture's members
    // are destroyed. For tests that never called MakeCore the pointer is null and the delete does
    // nothing.
    delete core_;
  }
  // Call it at most once per test: core_ keeps just the latest core, and TearDown deletes that
  // one.
  TCore& MakeCore(std::vector<std::string> args = {}) {
    core_ = new TCore(host_, std::move(args));
    core_->SetTrace(&trace_);
    return *core_;
  }
  // Only the trace entries after the last one named `from`.
  std::vector<std::string> TraceFrom(size_t start) {
    // Copies the entries from index start to the end. Callers take start from trace_.size() just
    // before the action, so it can equal the size, which gives an empty result, but must not
    // exceed it.
    return std::vector<std::string>(trace_.begin() + long(start), trace_.end());
  }

  TempDir dir_;
  std::filesystem::path saved_;
  plat::ManualClock clock_;
  RecordingHost host_;
  std::vector<std::string> trace_;
  TCore* core_ = nullptr;
};

// The list mixes the core's own step names with the host calls they lead to, such as "ReadConfig"
// or "host:CreateRenderEngine". A step added, dropped or moved in Init has to be changed here too.
TEST_F(CoreTest, StartUpRunsItsStepsInOrder) {
  dir_.Write("config.bin", Record());
  TCore& core = MakeCore();
  ASSERT_TRUE(core.Init());
  std::vector<std::string> expected = {
      "font", "host:AddFont", "InitInterfaceGlobals", "host:InitInterfaceGlobals", "GameCamera+SoundCore",
      "host:CreateGameCameraHolderAndSoundCore", "logs", "BuildStart", "BRUTickMan", "host:CreateTickManager",
      "frame stamp", "TObjManagersManager.Create", "host:CreateObjManagers", "_G", "host:CreateGlobalObjectsRoot",
      "LUA_Init", "console files", "host:RunConsoleFiles", "InitPaths", "TGameDialog", "host:CreateDialogManager",
      "ReadConfig", "settings", "CreateMainWindow", "GameCamera", "host:CreateGameCamera", "RE_Initialization",
      "host:CreateRenderEngine", "TDeskTop", "host:CreateDeskTop", "GameVarInit", "host:CreateGameLists",
      "host:InitInputDevices", "goman.createStandartManagers", "host:CreateStandardManagers", "SoundEngine",
      "host:CreateSoundEngine", "script_Init", "painting on", "host:SetDeskTopPainting", "beh_Init()", "new.cfg",
      "host:LoadIniTable", "default profile", "host:LoadDefaultProfile", "Upload", "host:UploadDeskTop",
      "debug start", "loading screen", "console init", "host:InitConsole", "Tick"};
  // The start-up tick runs the whole game tick once.
  std::vector<std::string> tick = {"host:TickList:created", "host:TickList:linked", "host:TickList:created2",
                                   "host:TickList:ticked",  "host:TickPhys",         "host:TickList:packed",
                                   "host:TickList:deleted", "host:SortSceneChildren", "host:TransformScene",
                                   "host:TickCamera",       "host:TickUpdaters",     "host:MakeTicks"};
  // The game tick's entries belong directly after "Tick", the last name in the first list; the
  // console height and the stand-alone switch follow only when that tick is done.
  expected.insert(expected.end(), tick.begin(), tick.end());
  expected.insert(expected.end(), {"con.h", "stand-alone off", "host:SetDeskTopStandAlone"});
  EXPECT_EQ(trace_, expected);
  EXPECT_EQ(host_.physSteps.size(), 1u);
  EXPECT_FLOAT_EQ(host_.physSteps[0].second, 1.0f) << "the start-up tick runs with frame time 0: one 1 ms step";
  EXPECT_EQ(script_GetVar("behInit"), "1");
  EXPECT_NE(core.MainWindow(), nullptr);
  // The horizontal scale is the record's width over 1024, here 640 / 1024 = 0.625.
  EXPECT_FLOAT_EQ(ScreenScaleX, 640.0f / 1024.0f);
  // ShowNozzles = 1 and ShowBSpheres = 0 in the record arrive in the ini table as the texts "1"
  // and "0".
  EXPECT_EQ(host_.ini["nozzlesEnable"], "1");
  EXPECT_EQ(host_.ini["showBSpheres"], "0");
  float conh = 0;
  ASSERT_TRUE(VarsIe().Get("con.h").ToFloat(conh));
  EXPECT_EQ(conh, 100.0f);
  // The log may be found under the folder name as written or under its form translated by
  // NativePath, so either one passes.
  EXPECT_TRUE(std::filesystem::exists(LogsFolder + "/engine_log.txt") ||
              std::filesystem::exists(plat::NativePath(LogsFolder + "/engine_log.txt")));
}

// new.cfg is saved at every exit with the switches it was given; read after the setup
// record, it used to make the setup program's boxes dead from the second run on. One start
// per case: a start leaves its window and Lua state to the process.
struct SavedSwitchCase {
  // Becomes the last part of the generated test name, so it may hold only characters that
  // GoogleTest accepts there, and must differ between cases.
  const char* name;
  std::vector<std::string> args;
  // The keys are part of the case because the value is looked up under the spelling used on the
  // command line, as with "SHOWBSPHERES".
  const char* nozzlesKey;
  const char* nozzles;
  const char* spheresKey;
  const char* spheres;
};

class SavedSwitchesTest : public CoreTest, public ::testing::WithParamInterface<SavedSwitchCase> {};

TEST_P(SavedSwitchesTest, TheSetupRecordWinsOverTheSavedCopyButNotOverTheCommandLine) {
  const SavedSwitchCase& c = GetParam();
  // The saved values are the opposite of the record's (nozzles 0 against 1, spheres 1 against 0),
  // so the result shows which source won.
  host_.savedIni = {{"nozzlesEnable", "0"}, {"showBSpheres", "1"}};
  host_.readsCommandLine = true;
  dir_.Write("config.bin", Record());  // nozzles on, spheres off
  ASSERT_TRUE(MakeCore(c.args).Init());
  EXPECT_EQ(host_.ini[c.nozzlesKey], c.nozzles);
  EXPECT_EQ(host_.ini[c.spheresKey], c.spheres);
}

// With no arguments both switches follow the record: 1 and 0. With "nozzlesEnable 0" the nozzles
// become 0, yet the spheres keep the record's 0 and not the saved 1. The third case shows that an
// argument in capitals still beats the record.
INSTANTIATE_TEST_SUITE_P(
    CoreTest, SavedSwitchesTest,
    ::testing::Values(SavedSwitchCase{"SavedCopyOnly", {}, "nozzlesEnable", "1", "showBSpheres", "0"},
                      SavedSwitchCase{"CommandLineNamesOne", {"nozzlesEnable", "0"}, "nozzlesEnable", "0",
                                      "showBSpheres", "0"},
                      SavedSwitchCase{"CommandLineInAnotherCase", {"SHOWBSPHERES", "1"}, "nozzlesEnable", "1",
                                      "SHOWBSPHERES", "1"}),
    [](const ::testing::TestParamInfo<SavedSwitchCase>& info) { return std::string(info.param.name); });

// The right length is 566 bytes, so one byte less and one more are both refused. The last case has
// the right length but a full-screen value out of range.
TEST_F(CoreTest, MissingOrMalformedRecordStartsSetupAndEndsWithoutAWindow) {
  struct Case {
    const char* name;
    std::string content;
    bool present;
  } cases[] = {{"absent", "", false},
               {"565 bytes", Record().substr(0, 565), true},
               {"567 bytes", Record() + "x", true},
               {"full screen 2", Record(2), true}};
  for (const auto& c : cases) {
    // Removes the previous case's file, so that "absent" really finds none; removing a file that
    // isn't there is no error.
    std::filesystem::remove(dir_ / "config.bin");
    if (c.present) dir_.Write("config.bin", c.content);
    RecordingHost host;
    TCore core(host, {});
    EXPECT_FALSE(core.ReadConfig()) << c.name;
    EXPECT_EQ(host.endedWith, 0) << c.name;
    EXPECT_EQ(core.MainWindow(), nullptr);
  }
  // The counter-check: a good record is accepted and the process isn't ended. endedWith is still
  // -100 on a fresh host, which is why the 0 in the loop above proves that an end was requested.
  dir_.Write("config.bin", Record());
  RecordingHost host;
  TCore core(host, {});
  EXPECT_TRUE(core.ReadConfig());
  EXPECT_EQ(host.endedWith, -100);
  // The cast passes a copy. EXPECT_EQ takes its arguments by reference, which does not work for a
  // field of a packed record.
  EXPECT_EQ(int32_t(SetupConfig.Width), 640);
}

// No config.bin is written, so ReadConfig turns to the setup program, which the host refuses to
// start. The exit code is then 1, where a setup that did start gives 0.
TEST_F(CoreTest, MissingSetupProgramIsSaidOnceAndTheGameEndsWithAFailure) {
  RecordingSink sink;
  host_.setupStarts = false;
  TCore& core = MakeCore();
  EXPECT_FALSE(core.ReadConfig());
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_NE(sink.boxes[0].text.find("setup"), std::string::npos);
  EXPECT_EQ(host_.endedWith, 1);
}

// The order matters: 0.3 ms is raised to 1 ms and then multiplied by 5, giving 5. Scaling first
// would give 1.5, which the floor would leave alone.
TEST_F(CoreTest, FrameTimeIsFlooredThenScaledByTheSpeedFactor) {
  TCore& core = MakeCore();
  clock_.AdvanceMs(10);
  core.Frame();  // sets the stamp reference from construction time 0
  clock_.AdvanceUs(300);
  TimeFactor = 5.0f;
  core.Frame();
  EXPECT_FLOAT_EQ(core.GetFrameTime(), 5.0f);
  TimeFactor = 1.0f;
  clock_.AdvanceMs(16);
  core.Frame();
  // Exactly 16, not 16.7: the 0.7 ms waited in the short frame before belongs to that frame and
  // isn't counted again.
  EXPECT_FLOAT_EQ(core.GetFrameTime(), 16.0f);
}

// A clock that tells how long the core waited.
struct WaitingClock : plat::ManualClock {
  int64_t waitedUs = 0;
  // Counts the wait and then lets the base class move the clock. Without the base call no time
  // would pass during a wait, and the elapsed-time check at the end of the test would fail.
  void SleepUs(int64_t us) override {
    waitedUs += us;
    ManualClock::SleepUs(us);
  }
};

// The 1 ms floor is real time: a shorter frame waits out the rest of its millisecond, so
// game time never runs ahead of the clock on the wall.
TEST_F(CoreTest, AFrameShorterThanAMillisecondWaitsOutTheRest) {
  WaitingClock clock;
  // Installed before MakeCore, so the core takes its first time stamp from this clock and not from
  // the fixture's.
  plat::SetClock(&clock);
  struct Case {
    int64_t frameUs, waitUs;
    float reported;
  } cases[] = {{200, 800, 1.0f}, {0, 1000, 1.0f}, {999, 1, 1.0f}, {1000, 0, 1.0f}, {5000, 0, 5.0f}};
  TCore& core = MakeCore();
  clock.AdvanceMs(10);
  core.Frame();
  for (const Case& c : cases) {
    // Drops what the first frame or the previous case waited, so each figure belongs to one frame:
    // 200 us used leaves 800 to wait, 999 leaves 1, and 1000 or more leaves none.
    clock.waitedUs = 0;
    clock.AdvanceUs(c.frameUs);
    core.Frame();
    EXPECT_EQ(clock.waitedUs, c.waitUs) << c.frameUs;
    EXPECT_FLOAT_EQ(core.GetFrameTime(), c.reported) << c.frameUs;
  }
  // A thousand empty frames take a second of game time and a second of the clock.
  const int64_t start = clock.Counter();
  float gameMs = 0;
  for (int i = 0; i < 1000; ++i) {
    core.Frame();
    gameMs += core.GetFrameTime();
  }
  // The counter runs in microseconds here: 1000 frames of 1000 us each, all of it spent waiting.
  EXPECT_EQ(clock.Counter() - start, 1000000);
  EXPECT_FLOAT_EQ(gameMs, 1000.0f);
}

// Records what each frame step receives. The interface tools cap the frame at 80.5 ms and
// take 5 ms of their own, which the next frame counts.
struct FrameHost : RecordingHost {
  // Must be set before the first frame, since FrameTickTools moves this clock without checking the
  // pointer.
  plat::ManualClock* clock = nullptr;
  std::vector<std::pair<std::string, float>> got;
  // The time comes by reference, so the cap set here is what the core goes on with. The value is
  // noted before the cap, which lets the test see the raw 300 ms.
  void FrameTickTools(float& ms) override {
    RecordingHost::FrameTickTools(ms);
    got.push_back({"measured", ms});
    if (ms > 80.5f) ms = 80.5f;
    clock->AdvanceMs(5);
  }
  void PollInput(float ms) override {
    RecordingHost::PollInput(ms);
    got.push_back({"input", ms});
  }
  void TickList(GameList list, float ms) override {
    RecordingHost::TickList(list, ms);
    // One list is enough to show the time the tick received; noting the others as well would only
    // repeat it.
    if (list == GameList::Created) got.push_back({"tick", ms});
  }
  void SoundTick(int ms) override {
    RecordingHost::SoundTick(ms);
    // Converted to float only so that it fits the common pair type; the core has already cut it to
    // whole milliseconds.
    got.push_back({"sound", float(ms)});
  }
  void DeskTopFrame(int ms) override {
    RecordingHost::DeskTopFrame(ms);
    got.push_back({"desktop", float(ms)});
  }
};

// An object released during the frame names itself in the trace when freed.
class TracedObject : public TEngineObject {
 public:
  // Keeps a reference, so the vector must outlive the object, which is freed only near the end of
  // a later frame.
  explicit TracedObject(std::vector<std::string>& trace) : trace_(trace) {}
  ~TracedObject() override { trace_.push_back("destroyed"); }

 private:
  std::vector<std::string>& trace_;
};

TEST_F(CoreTest, AFrameRunsItsThirteenStepsInOrder) {
  FrameHost host;
  host.trace = &trace_;
  host.clock = &clock_;
  TCore core(host, {});
  core.SetTrace(&trace_);
  clock_.AdvanceMs(300);
  TimeFactor = 1.5f;
  (new TracedObject(trace_))->Release();
  core.Frame();
  // The cap comes before the speed factor (80.5 x 1.5, not a cap of 450); the sound and
  // the desktop get whole milliseconds.
  EXPECT_EQ(host.got, (std::vector<std::pair<std::string, float>>{{"measured", 300.0f},
                                                                 {"input", 120.75f},
                                                                 {"tick", 120.75f},
                                                                 {"sound", 120.0f},
                                                                 {"desktop", 120.0f}}));
  // The five physics calls come from 120.75 ms cut into four steps of 30 and one of 0.75.
  // "destroyed" stands last because the object released before the frame is freed only after the
  // frame has been counted.
  EXPECT_EQ(trace_, (std::vector<std::string>{"host:FrameTickTools", "host:PollInput", "host:TickList:created",
                                              "host:TickList:linked", "host:TickList:created2",
                                              "host:TickList:ticked", "host:TickPhys", "host:TickPhys",
                                              "host:TickPhys", "host:TickPhys", "host:TickPhys",
                                              "host:TickList:packed", "host:TickList:deleted",
                                              "host:SortSceneChildren", "host:TransformScene", "host:TickCamera",
                                              "host:TickUpdaters", "host:MakeTicks", "host:SoundTick",
                                              "host:BeginScene", "host:DrawScene", "host:DeskTopFrame",
                                              "host:EndSceneAndPresent", "host:CountFrame", "destroyed"}));
  // The stamp was taken before the tools' 5 ms: the next frame counts them.
  host.got.clear();
  TimeFactor = 1.0f;
  // 10 ms here plus the 5 ms the tools used in the previous frame make the 15 ms expected below.
  clock_.AdvanceMs(10);
  core.Frame();
  ASSERT_FALSE(host.got.empty());
  EXPECT_FLOAT_EQ(host.got[0].second, 15.0f);
}

// Full steps of 30 come first and the rest last, so 70 gives 30, 30, 10. An exact multiple leaves
// no empty extra step. A frame of zero or almost zero still gets one step of 1 ms, while a
// remainder of 0.5 stays 0.5.
TEST_F(CoreTest, LongFramesAreCutIntoPhysicsStepsOfAtMost30Ms) {
  struct Case {
    float frame;
    std::vector<float> steps;
  } cases[] = {{30, {30}}, {30.5f, {30, 0.5f}}, {60, {30, 30}}, {70, {30, 30, 10}}, {0, {1}}, {0.00001f, {1}}};
  TCore& core = MakeCore();
  for (const auto& c : cases) {
    host_.physSteps.clear();
    core.Tick(c.frame);
    ASSERT_EQ(host_.physSteps.size(), c.steps.size()) << c.frame;
    // Compared with a tolerance because the remainder comes from float arithmetic.
    for (size_t i = 0; i < c.steps.size(); ++i) EXPECT_NEAR(host_.physSteps[i].second, c.steps[i], 1e-4) << c.frame;
  }
}

TEST_F(CoreTest, ObjTickGetsTheWholeGatheredTimeEverySeventh16MsFrame) {
  // These tests call Tick without Init, so the Lua state has to be created by hand.
  LUA_Init();
  LuaMachine->RunCommand("calls = {} function obj_Tick(ms) table.insert(calls, ms) end");
  TCore& core = MakeCore();
  // Six frames gather 96 ms and make no call; the seventh reaches 112 and hands over all of it.
  // Fourteen frames therefore make two calls and leave the accumulator at 0.
  for (int i = 0; i < 14; ++i) core.Tick(16.0f);
  EXPECT_EQ(script_GetVar("table.getn(calls)"), "2");
  EXPECT_EQ(script_GetVar("calls[1]"), "112");
  EXPECT_EQ(script_GetVar("calls[2]"), "112");
  EXPECT_EQ(core.LuaTickAccumulator(), 0u);
}

TEST_F(CoreTest, PauseStopsTickedListPhysicsAndLuaTickOnly) {
  LUA_Init();
  TCore& core = MakeCore();
  host_.paused = true;
  // 500 ms in total, far more than obj_Tick needed in the test above, so the missing calls are due
  // to the pause and not to too little time.
  for (int i = 0; i < 10; ++i) core.Tick(50.0f);
  EXPECT_TRUE(host_.physSteps.empty());
  // Falls back to an empty table, so the count is 0 even when no script has defined calls.
  EXPECT_EQ(script_GetVar("table.getn(calls or {})"), "0");
  EXPECT_EQ(std::count(host_.listTicks.begin(), host_.listTicks.end(), "ticked"), 0);
  for (const char* l : {"created", "linked", "created2", "packed", "deleted"})
    EXPECT_EQ(std::count(host_.listTicks.begin(), host_.listTicks.end(), l), 10) << l;
  EXPECT_EQ(std::count(trace_.begin(), trace_.end(), "host:MakeTicks"), 10);
  EXPECT_EQ(std::count(trace_.begin(), trace_.end(), "host:TickCamera"), 10);
}

// The host throws in the step named by throwIn, and the core must turn that into one report
// carrying the step's own text. The texts are compared literally, so rewording one in the core
// means changing it here.
TEST_F(CoreTest, FaultInEveryGuardedTickStepIsReportedWithItsText) {
  LUA_Init();
  // The failing script runs alongside the guarded steps; the check for exactly one box also shows
  // that a Lua error adds none of its own.
  LuaMachine->RunCommand("function obj_Tick() error('lua-side failure is only logged') end");
  struct Case {
    const char* step;
    const char* text;
  } cases[] = {
      {"TickList:created", "TCore.Tick: CreatedObjects.Tick AV"},
      {"TickList:linked", "TCore.Tick: LinkedObjects.Tick AV"},
      {"TickList:created2", "TCore.Tick: CreatedObjects2.Tick AV"},
      {"TickList:ticked", "TCore.Tick: tickedObjects.Tick AV"},
      {"TickPhys", "TCore.Tick: TickPhys AV"},
      {"TickList:packed", "TCore.Tick: PackedObjects.pack AV"},
      {"TickList:deleted", "TCore.Tick: deletedObjects.Tick AV"},
      {"TransformScene", "TCore.Tick: TEngine.SmartTransform AV"},
      {"TickUpdaters", "TCore.Tick: IUpdaterTicks AV"},
      {"MakeTicks", "TCore.Tick: MakeTicks AV"},
  };
  TCore& core = MakeCore();
  for (const auto& c : cases) {
    // A new sink for each case, so boxes and events start empty and can be compared whole.
    RecordingSink sink;
    host_.throwIn = c.step;
    host_.physSteps.clear();
    core.Tick(70.0f);
    ASSERT_EQ(sink.boxes.size(), 1u) << c.step;
    EXPECT_EQ(sink.boxes[0].text, c.text);
    EXPECT_EQ(sink.events, (std::vector<std::string>{"release", "box", "shutdown"}));
  }
  // A fault in physics ends the physics of that tick.
  host_.throwIn = "TickPhys";
  host_.physSteps.clear();
  {
    RecordingSink sink;
    core.Tick(70.0f);
  }
  // 70 ms would normally make three steps. The host notes the first before it throws, and the
  // other two are never tried.
  EXPECT_EQ(host_.physSteps.size(), 1u);
}

TEST_F(CoreTest, ShutdownRunsItsStepsInOrderOnceAndEndsTheProcess) {
  dir_.Write("config.bin", Record());
  TCore& core = MakeCore();
  ASSERT_TRUE(core.Init());
  // Marks where start-up ended, so only the shutdown's entries are compared.
  size_t start = trace_.size();
  core.Shutdown();
  EXPECT_EQ(TraceFrom(start),
            (std::vector<std::string>{"stop sound", "host:StopSound", "statistics", "iProfiles.Save()", "save new.cfg",
                                      "host:SaveIniTable", "notify 3", "flush logs", "stop capture",
                                      "host:StopCapture", "async manager", "destroy queue", "font", "host:RemoveFont", "end",
                                      "host:EndProcess:0"}));
  EXPECT_EQ(script_GetVar("saved"), "1");
  // Entered again (a fault in a step reporting with "h"): no step runs twice.
  start = trace_.size();
  // The second call adds nothing at all, not even another process end, and its code 1 is not
  // reported. This can be tested because the host only records the end and returns.
  core.Shutdown(1);
  EXPECT_TRUE(TraceFrom(start).empty());
}

// A report that halts from inside a shutdown step enters Shutdown again.
struct HaltingHost : RecordingHost {
  // Records the save first and then reports a failure, so the trace counts the attempt even though
  // it halts.
  void SaveIniTable() override {
    RecordingHost::SaveIniTable();
    EngineError("tGameIniTable.SaveConfig: cannot write", "mh");
  }
};

// Stands in for a halt that leads back into the core: the report's shutdown calls
// core->Shutdown(1) while the first Shutdown is still running. core must be set before anything is
// reported.
struct ReenteringSink : RecordingSink {
  TCore* core = nullptr;
  void Shutdown() override {
    RecordingSink::Shutdown();
    core->Shutdown(1);
  }
};

// The inner call skips the remaining steps and ends the process with 1. When control returns to
// the outer call, it must not end it again with 0, hence one end entry and the code 1.
TEST_F(CoreTest, ReenteredShutdownSkipsToTheProcessEnd) {
  dir_.Write("config.bin", Record());
  HaltingHost host;
  host.trace = &trace_;
  TCore core(host, {});
  core.SetTrace(&trace_);
  ASSERT_TRUE(core.Init());
  ReenteringSink sink;
  sink.core = &core;
  core.Shutdown();
  EXPECT_EQ(std::count(trace_.begin(), trace_.end(), "host:StopSound"), 1);
  EXPECT_EQ(std::count(trace_.begin(), trace_.end(), "host:SaveIniTable"), 1);
  // Matched by prefix because the exit code is part of the entry, as in "host:EndProcess:0".
  EXPECT_EQ(std::count_if(trace_.begin(), trace_.end(), [](const std::string& s) { return s.rfind("host:EndProcess", 0) == 0; }), 1);
  EXPECT_EQ(host.endedWith, 1);
}

// A report that halts during start-up (here right after the start script) reaches the
// shutdown before "new.cfg" and the profile were read: neither is saved over.
struct StartUpHaltHost : RecordingHost {
  // Start-up switches painting on after script_Init and before it loads "new.cfg", so a halt here
  // falls between the two.
  void SetDeskTopPainting(bool) override {
    Rec("SetDeskTopPainting");
    EngineError("engine_Sound fault - incorrect channel", "mhl");
  }
};

TEST_F(CoreTest, AHaltDuringStartUpSavesNeitherTheIniTableNorTheProfile) {
  dir_.Write("config.bin", Record());
  StartUpHaltHost host;
  host.trace = &trace_;
  TCore core(host, {});
  core.SetTrace(&trace_);
  // Set up before Init, unlike in the test above, because here the report comes from inside Init.
  ReenteringSink sink;
  sink.core = &core;
  core.Init();
  EXPECT_EQ(host.endedWith, 1);
  EXPECT_EQ(std::count(trace_.begin(), trace_.end(), "host:SaveIniTable"), 0);
  // Makes sure the script was loaded and Save exists; otherwise an unset saved would prove
  // nothing.
  ASSERT_EQ(script_GetVar("type(iProfiles.Save)"), "function");
  EXPECT_EQ(script_GetVar("tostring(saved)"), "nil") << "iProfiles.Save() ran";
}

// Each value would break a different way of pasting text into Lua: the quote would end the string
// and run os.exit, the backslash would start an escape, and "]]" would close a long string.
TEST_F(CoreTest, LoadingScreenValuesAreQuotedNotSpliced) {
  dir_.Write("config.bin", Record());
  host_.ini["playerProfile"] = "pilot\" os.exit(3) --";
  host_.ini["defaultInterface"] = "menu\\main";
  host_.ini["curSave"] = "save]]1";
  // Two arguments serve two checks: they must reach the host unchanged, and their number switches
  // on debug start.
  TCore& core = MakeCore({"playerProfile", "x"});
  ASSERT_TRUE(core.Init());
  EXPECT_EQ(script_GetVar("iProfiles.CurProfileId"), "pilot\" os.exit(3) --");
  EXPECT_EQ(script_GetVar("opened.onLoad"), "menu\\main");
  EXPECT_EQ(script_GetVar("opened.id"), "save]]1");
  EXPECT_EQ(script_GetVar("iRootMenu.BuildVersion"), "1.0");
  EXPECT_EQ(script_GetVar("iDesktop.DebugStart"), "1") << "two arguments start debug mode";
  EXPECT_EQ(host_.loadArgs, (std::vector<std::string>{"playerProfile", "x"}));
}

TEST_F(CoreTest, OneArgumentDoesNotStartDebugMode) {
  dir_.Write("config.bin", Record());
  TCore& core = MakeCore({"lonely"});
  ASSERT_TRUE(core.Init());
  EXPECT_EQ(script_GetVar("iDesktop.DebugStart"), "");
}

TEST_F(CoreTest, ConsoleSoundSettingWinsOverTheRecord) {
  dir_.Write("config.bin", Record());
  // Set before Init, with the opposite of the record's 1, so a 0 in SetupConfig afterwards can
  // only have come from the variable.
  VarsIni().Put("sound", TVarValue(int32_t(0)));
  TCore& core = MakeCore();
  ASSERT_TRUE(core.Init());
  EXPECT_EQ(SetupConfig.SoundEnabled, 0);
}

// The reverse direction: with no value of its own, the variable takes the record's 1. It must be
// unset when the test begins.
TEST_F(CoreTest, RecordSoundSettingFillsAnUnsetVariable) {
  dir_.Write("config.bin", Record());
  TCore& core = MakeCore();
  ASSERT_TRUE(core.Init());
  EXPECT_EQ(VarsIni().Get("sound").ToText(), "1");
}

TEST_F(CoreTest, WindowMessagesDriveTheActiveFlagAndCloseShutsDown) {
  dir_.Write("config.bin", Record());
  TCore& core = MakeCore();
  ASSERT_TRUE(core.Init());
  HWND w = core.MainWindow();
  SendMessage(w, WM_ACTIVATE, MakeActivateParam(WA_INACTIVE, true), 0);
  EXPECT_FALSE(core.Active());
  // Makes the window active again, so that the WM_KILLFOCUS that follows has a flag to clear.
  SendMessage(w, WM_ACTIVATE, MakeActivateParam(WA_ACTIVE, false), 0);
  EXPECT_TRUE(core.Active());
  SendMessage(w, WM_KILLFOCUS, 0, 0);
  EXPECT_FALSE(core.Active());
  // A result of 0 means that the window procedure handled the request itself, which keeps the
  // screen saver from starting.
  EXPECT_EQ(SendMessage(w, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 0);
  // Alt+F4: the window closes, which destroys it and runs the whole shutdown.
  SendMessage(w, WM_CLOSE, 0, 0);
  EXPECT_EQ(host_.endedWith, 0);
  EXPECT_NE(std::find(trace_.begin(), trace_.end(), "host:SaveIniTable"), trace_.end());
}

}  // namespace
