#include "core/Core.h"

#include <cmath>
#include <cstring>
#include <fstream>

#include "core/AsyncObjects.h"
#include "core/CoreHelpers.h"
#include "core/EngineError.h"
#include "core/FastLog.h"
#include "core/LuaMachine.h"
#include "core/ScriptCallbacks.h"
#include "core/Paths.h"
#include "core/Statistics.h"
#include "core/Timers.h"
#include "core/VarList.h"
#include "platform/d3d/d3d9.h"
#include "platform/win/clock.h"
#include "platform/win/msgbox.h"
#include "platform/win/paths.h"
#include "platform/win/text.h"

TSetupConfig SetupConfig;
float ScreenScaleX = 1.0f;
float ScreenScaleY = 1.0f;
bool LowPolySwitch = false;
TCore* Core = nullptr;

namespace {

// Milliseconds between two counter readings.
float ElapsedMs(int64_t from, int64_t to) {
  int64_t freq = 1;
  QueryPerformanceFrequency(&freq);
  return float(double(to - from) * 1000.0 / double(freq));
}

int64_t Now() {
  int64_t v = 0;
  QueryPerformanceCounter(&v);
  return v;
}

}  // namespace

TCore::TCore(ICoreHost& host, std::vector<std::string> args) : host_(host), args_(std::move(args)) {
  Core = this;
}

TCore::~TCore() {
  if (Core == this) Core = nullptr;
}

void TCore::Trace(const char* step) {
  if (trace_) trace_->push_back(step);
}

bool TCore::Init() {
  // 1. The font next to the program.
  Trace("font");
  fontPath_ = plat::ProgramFolder() + "\\verdana.ttf";
  fontAdded_ = host_.AddFont(fontPath_);
  // 2, 3.
  Trace("InitInterfaceGlobals");
  host_.InitInterfaceGlobals();
  Trace("GameCamera+SoundCore");
  host_.CreateGameCameraHolderAndSoundCore();
  // 4. Logs.
  Trace("logs");
  LogsFolder = plat::ProgramFolder() + "\\logs";
  plat::CreateDirectories(LogsFolder);
  try {
    ClearLogFiles();
    CreateEngineLogs();
  } catch (const std::exception& e) {
    // Nothing is logged yet and nothing can be: say which folder, and end as a failure.
    ErrorSink().ShowBox("The logs folder \"" + plat::Utf8ToCp1251(plat::ProgramFolderNative()) +
                            "/logs\" cannot be written:\r" + plat::Utf8ToCp1251(e.what()),
                        kErrorBoxCaption, MB_ICONERROR);
    host_.EndProcess(1);
    return false;
  }
  // 5.
  Trace("BuildStart");
  WriteLog("BuildStart: " + MemStatusText());
  // 6.
  Trace("BRUTickMan");
  host_.CreateTickManager();
  // 7.
  Trace("frame stamp");
  frameStamp_ = Now();
  int64_t phys = 0, page = 0;
  // 8.
  Trace("TObjManagersManager.Create");
  MemStageBegin(phys, page);
  host_.CreateObjManagers();
  MemStageEnd(phys, page, "TObjManagersManager.Create", nullptr);
  // 9.
  Trace("_G");
  host_.CreateGlobalObjectsRoot();
  // 10.
  Trace("LUA_Init");
  MemStageBegin(phys, page);
  LUA_Init();
  MemStageEnd(phys, page, "LUA_Init", nullptr);
  // 11.
  Trace("console files");
  host_.RunConsoleFiles();
  // 12.
  Trace("InitPaths");
  MemStageBegin(phys, page);
  InitPaths();
  MemStageEnd(phys, page, "InitPaths", nullptr);
  // 13.
  Trace("TGameDialog");
  host_.CreateDialogManager(DataPath + "Dialogs/");
  // 14.
  Trace("ReadConfig");
  if (!ReadConfig()) return false;
  // 15.
  Trace("settings");
  ApplySettings();
  // 16.
  Trace("CreateMainWindow");
  if (!CreateMainWindow(VarsIni().Get("win.caption").ToText())) return false;
  // 17.
  Trace("GameCamera");
  host_.CreateGameCamera();
  // 18.
  Trace("RE_Initialization");
  {
    int64_t start = Now();
    host_.CreateRenderEngine(wnd_);
    WriteLog("Init render engine time " + std::to_string(ElapsedMs(start, Now()) / 1000.0f));
  }
  // 19.
  Trace("TDeskTop");
  host_.CreateDeskTop();
  // 20.
  Trace("GameVarInit");
  host_.CreateGameLists();
  host_.InitInputDevices(wnd_);
  // 21.
  Trace("goman.createStandartManagers");
  host_.CreateStandardManagers();
  // 22.
  Trace("SoundEngine");
  host_.CreateSoundEngine(wnd_);
  // 23.
  Trace("script_Init");
  script_Init();
  // 24.
  Trace("painting on");
  host_.SetDeskTopPainting(true);
  // 25.
  Trace("beh_Init()");
  CallScript("beh_Init");
  // 26.
  Trace("new.cfg");
  host_.LoadIniTable(args_);
  iniLoaded_ = true;
  ReapplySetupSwitches();
  // 27.
  Trace("default profile");
  host_.LoadDefaultProfile();
  profileLoaded_ = true;
  // 28.
  Trace("Upload");
  host_.UploadDeskTop();
  // 29. Two or more arguments: debug mode; one argument (a lone name) does not.
  Trace("debug start");
  if (args_.size() >= 2) LuaMachine->RunCommand("iDesktop.DebugStart=1");
  // 30. The values come from new.cfg, the command line and saves: quoted, never spliced.
  Trace("loading screen");
  LuaMachine->RunCommand("iProfiles.CurProfileId = " + LuaQuote(host_.GetIniParam("playerProfile")));
  LuaMachine->RunCommand("iRootMenu.BuildVersion = " + LuaQuote(host_.GetVersionText()));
  {
    const std::string save = host_.GetCurSave(), onLoad = host_.GetIniParam("defaultInterface");
    CallScript("iLoading.Open", {ScriptArg::Table({{"loadgame", ScriptArg::Number(1)},
                                                   {"mission", ScriptArg::Number(0)},
                                                   {"id", save},
                                                   {"onLoad", onLoad}})});
  }
  // 31.
  Trace("console init");
  host_.InitConsole();
  // 32. The frame time is still 0 here.
  Trace("Tick");
  Tick(frameTime_);
  // 33.
  Trace("con.h");
  VarsIe().Put("con.h", TVarValue(100.0f));
  // 34.
  Trace("stand-alone off");
  host_.SetDeskTopStandAlone(false);
  return true;
}

bool TCore::ReadConfig() {
  std::memset(&SetupConfig, 0, sizeof SetupConfig);
  std::string native = plat::ResolvePath(configPath_);
  std::ifstream in(native, std::ios::binary | std::ios::ate);
  if (!in || in.tellg() != std::streamoff(SETUP_CONFIG_SIZE)) {
    RunSetup();
    return false;
  }
  in.seekg(0);
  in.read(reinterpret_cast<char*>(&SetupConfig), SETUP_CONFIG_SIZE);
  // A record the game did not read whole, or one whose screen mode is neither windowed
  // nor full screen, is not run with: setup writes it anew.
  if (in.gcount() != SETUP_CONFIG_SIZE || SetupConfig.FullScreen > 1) {
    RunSetup();
    return false;
  }
  SetMemLogEnabled(SetupConfig.EnableMemLog != 0);
  return true;
}

void TCore::RunSetup() {
  if (!host_.StartSetup()) {
    // Without setup nobody can write the record: say so once instead of ending silently.
    ErrorSink().ShowBox("config.bin is missing or malformed, and the setup program \"" +
                            plat::Utf8ToCp1251(plat::ProgramFolderNative()) + "/setup\" could not be started.",
                        kErrorBoxCaption, MB_ICONERROR);
    host_.EndProcess(1);
    return;
  }
  host_.EndProcess(0);
}

namespace {
// The setup record's switches the game keeps as ini parameters.
const struct {
  const char* key;
  uint8_t TSetupConfig::*field;
} kSetupSwitches[] = {{"nozzlesEnable", &TSetupConfig::ShowNozzles}, {"showBSpheres", &TSetupConfig::ShowBSpheres}};
}  // namespace

void TCore::ApplySettings() {
  // (a) A console file that set "sound" wins over the record.
  TVarValue sound = VarsIni().Get("sound");
  float soundValue = -1;
  if (sound.ToFloat(soundValue) && soundValue != -1)
    SetupConfig.SoundEnabled = uint8_t(soundValue != 0);
  else
    VarsIni().Put("sound", TVarValue(int32_t(SetupConfig.SoundEnabled)));
  // (b)
  ScreenScaleX = float(SetupConfig.Width) / 1024.0f;
  ScreenScaleY = float(SetupConfig.Height) / 768.0f;
  // (c), (d), (e)
  for (const auto& sw : kSetupSwitches) host_.SetIniParam(sw.key, SetupConfig.*sw.field ? "1" : "0");
  LowPolySwitch = SetupConfig.ShowLowPoly != 0;
}

void TCore::ReapplySetupSwitches() {
  // new.cfg keeps the copy of these switches saved at the last exit; read after the record,
  // it would make the setup program's boxes dead from the second run on. The setup record
  // wins, except over a value the command line gives for this run.
  auto onCommandLine = [&](const char* key) {
    for (size_t i = 1; i < args_.size(); i += 2)
      if (SameTextUpper(args_[i - 1], key)) return true;
    return false;
  };
  for (const auto& sw : kSetupSwitches)
    if (!onCommandLine(sw.key)) host_.SetIniParam(sw.key, SetupConfig.*sw.field ? "1" : "0");
}

bool TCore::CreateMainWindow(const std::string& caption) {
  // One game per window class and caption: a second one ends before making its window.
  if (!host_.ClaimSingleInstance("vantrel|" + caption)) {
    host_.EndProcess(0);
    return false;
  }
  WindowDesc desc;
  desc.caption = caption;
  desc.clientWidth = SetupConfig.Width > 0 ? SetupConfig.Width : 1024;
  desc.clientHeight = SetupConfig.Height > 0 ? SetupConfig.Height : 768;
  desc.fullScreen = SetupConfig.FullScreen == 1;
  desc.proc = &TCore::WndProc;
  std::string error;
  wnd_ = CreatePlatformWindow(desc, &error);
  if (!wnd_) {
    ErrorSink().ShowBox(W1251("Ошибка создания окна приложения.\rПопробуйте сменить настройки окна") + "\r" +
                            plat::Utf8ToCp1251(error),
                        W1251("Ошибка"), MB_ICONWARNING);
    host_.EndProcess(1);
    return false;
  }
  ShowAndFocusWindow(wnd_);
  return true;
}

LRESULT TCore::WndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  TCore* core = Core;
  if (core) {
    switch (msg) {
      case WM_SYSCOMMAND:
        if (wp == SC_SCREENSAVE || wp == SC_MONITORPOWER) return 0;
        break;
      case WM_DESTROY:
        core->active_ = false;
        core->host_.AcquireInput(false);
        core->wnd_ = nullptr;
        core->Shutdown(0);
        return 0;
      case WM_ACTIVATE:
        if (HIWORD(wp) != 0) {
          core->active_ = false;
        } else {
          core->host_.AcquireInput(true);
          core->active_ = true;
        }
        break;
      case WM_KILLFOCUS:
        core->active_ = false;
        core->host_.AcquireInput(true);
        break;
      default:
        break;
    }
  }
  return DefWindowProc(wnd, msg, wp, lp);
}

void TCore::Run() {
  for (;;) {
    if (active_)
      Frame();
    else
      Sleep(1000);
    PumpMessages();
  }
}

void TCore::MeasureFrame() {
  int64_t now = Now();
  int64_t freq = 1;
  QueryPerformanceFrequency(&freq);
  // A frame never counts less than 1 ms, and a frame shorter than that waits out the rest
  // of its millisecond: counting time that did not pass would run the game faster than
  // the clock on the wall.
  const int64_t oneMs = (freq + 999) / 1000;
  if (now - frameStamp_ < oneMs) {
    plat::Clock().SleepUs((oneMs - (now - frameStamp_)) * 1000000 / freq);
    now = Now();
  }
  float ms = ElapsedMs(frameStamp_, now);
  if (!(ms >= 1.0f)) ms = 1.0f;
  frameStamp_ = now;
  {
    StepScope step("TCore.Frame: TiTools.FrameTick");
    host_.FrameTickTools(ms);
  }
  frameTime_ = ms * TimeFactor;
}

void TCore::Frame() {
  // Faults here are caught by nothing: they end the process through the fatal handler,
  // which names the step that was running.
  MeasureFrame();
  const float ms = frameTime_;
  const int wholeMs = int(ms);
  {
    StepScope step("TCore.Frame: input poll");
    host_.PollInput(ms);
  }
  {
    StepScope step("TCore.Tick");
    Tick(ms);
  }
  {
    StepScope step("TCore.Frame: sound tick");
    host_.SoundTick(wholeMs);
  }
  {
    StepScope step("TCore.Frame: draw");
    host_.BeginScene();
    if (!host_.SceneOff())
      host_.DrawScene();
    else
      host_.SetViewportOnly();
  }
  {
    StepScope step("TCore.Frame: desktop");
    host_.DeskTopFrame(wholeMs);
  }
  {
    StepScope step("TCore.Frame: present");
    host_.EndSceneAndPresent();
    host_.CountFrame();
  }
  {
    StepScope step("TCore.Frame: destroy queue");
    EODestroyManager().Process();
  }
}

void TCore::Tick(float frameTimeMs) {
  frameTime_ = frameTimeMs;
  const float ms = frameTime_;
  const bool paused = host_.Paused();
  if (host_.PlayerSteers()) host_.OrderToAllSelected();
  Guarded("TCore.Tick: CreatedObjects.Tick AV", "mhl", [&] { host_.TickList(GameList::Created, ms); });
  Guarded("TCore.Tick: LinkedObjects.Tick AV", "mhl", [&] { host_.TickList(GameList::Linked, ms); });
  Guarded("TCore.Tick: CreatedObjects2.Tick AV", "mhl", [&] { host_.TickList(GameList::Created2, ms); });
  if (!paused) Guarded("TCore.Tick: tickedObjects.Tick AV", "mhl", [&] { host_.TickList(GameList::Ticked, ms); });
  if (!paused) {
    // Long frames are cut into physics steps of at most 30 ms.
    Guarded("TCore.Tick: TickPhys AV", "mhl", [&] {
      float left = ms;
      while (left > 30.0f) {
        host_.TickPhys(30.0f);
        left -= 30.0f;
      }
      if (left < 0.0001f) left = 1.0f;
      host_.TickPhys(left);
    });
  }
  Guarded("TCore.Tick: PackedObjects.pack AV", "mhl", [&] { host_.TickList(GameList::Packed, ms); });
  Guarded("TCore.Tick: deletedObjects.Tick AV", "mhl", [&] { host_.TickList(GameList::Deleted, ms); });
  host_.SortSceneChildren();
  if (host_.HasPlanetSystem())
    Guarded("TCore.Tick: psys.SmartTransform AV", "mhl", [&] { host_.TransformPlanetSystem(); });
  Guarded("TCore.Tick: TEngine.SmartTransform AV", "mhl", [&] { host_.TransformScene(); });
  host_.TickCamera(ms);
  Guarded("TCore.Tick: IUpdaterTicks AV", "mhl", [&] { host_.TickUpdaters(ms); });
  Guarded("TCore.Tick: MakeTicks AV", "mhl", [&] { host_.MakeTicks(ms); });
  if (!paused) {
    luaTickMs_ += uint32_t(std::lround(ms));
    if (luaTickMs_ >= 100) {
      // The time above 100 ms goes with the call, not into the next period.
      const uint32_t elapsed = luaTickMs_;
      Guarded("TEnv.Tick: script_objTick AV", "mhl", [&] { script_objTick(int(elapsed)); });
      luaTickMs_ = 0;
    }
  }
}

void TCore::Shutdown(int status) {
  if (shuttingDown_) {
    // A fault inside a shutdown step came back here: end without running the steps again.
    if (!ended_) {
      ended_ = true;
      FastLogFlushAllNoThrow();
      host_.EndProcess(status);
    }
    return;
  }
  shuttingDown_ = true;
  Trace("stop sound");
  if (host_.HasSoundEngine()) host_.StopSound();
  Trace("statistics");
  Statistics().Summarize();
  // A halt during start-up comes here before the player's files were read: saving then
  // would write the defaults over them.
  Trace("iProfiles.Save()");
  if (LuaMachine && profileLoaded_) CallScript("iProfiles.Save");
  Trace("save new.cfg");
  if (iniLoaded_) host_.SaveIniTable();
  Trace("notify 3");
  NotifyAllSubscribers(3, 0);
  Trace("flush logs");
  if (FastLogFlushMan) {
    try {
      FastLogFlushMan->FlushAll();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "TCore.Shutdown: %s\n", e.what());
    }
  }
  Trace("stop capture");
  host_.StopCapture();
  Trace("async manager");
  FreeAsyncManager();
  Trace("destroy queue");
  EODestroyManager().Process();
  EODestroyManager().FreeList();
  Trace("font");
  if (fontAdded_) host_.RemoveFont(fontPath_);
  Trace("end");
  if (!ended_) {
    ended_ = true;
    // The graphics devices give back their contexts, and the driver's memory with them,
    // though objects never freed still hold them. A fault that re-entered the shutdown
    // leaves at once above instead.
    Direct3DEndDevices();
    host_.EndProcess(status);
  }
}
