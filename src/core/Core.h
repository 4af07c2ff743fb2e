#pragma once
// The spine of the game program: start-up, the main loop with its frames and game tick,
// and the orderly shutdown that every way of quitting ends in.
//
// The core is the lowest subsystem, yet its start-up creates objects of every other one.
// It reaches them through ICoreHost, which the program implements over the real classes
// (and tests implement with recorders).
#include <cstdint>
#include <string>
#include <vector>

#include "core/EngineObject.h"
#include "platform/win/window.h"
#include "setup/TSetupConfig.h"

// The six frame lists under "_G" that the game tick runs.
enum class GameList { Created, Linked, Created2, Ticked, Packed, Deleted };

class ICoreHost {
 public:
  virtual ~ICoreHost() = default;

  // Start-up, in the order TCore::Init calls them.
  virtual bool AddFont(const std::string& path) = 0;
  virtual void InitInterfaceGlobals() = 0;
  virtual void CreateGameCameraHolderAndSoundCore() = 0;
  virtual void CreateTickManager() = 0;
  virtual void CreateObjManagers() = 0;
  virtual void CreateGlobalObjectsRoot() = 0;
  virtual void RunConsoleFiles() = 0;
  virtual void CreateDialogManager(const std::string& dialogFolder) = 0;
  virtual std::string GetIniParam(const std::string& name) = 0;
  virtual void SetIniParam(const std::string& name, const std::string& value) = 0;
  virtual void CreateGameCamera() = 0;
  virtual void CreateRenderEngine(HWND wnd) = 0;
  virtual void CreateDeskTop() = 0;
  virtual void CreateGameLists() = 0;
  virtual void InitInputDevices(HWND wnd) = 0;
  virtual void CreateStandardManagers() = 0;
  virtual void CreateSoundEngine(HWND wnd) = 0;
  virtual void SetDeskTopPainting(bool on) = 0;
  virtual void LoadIniTable(const std::vector<std::string>& args) = 0;
  virtual void LoadDefaultProfile() = 0;
  virtual void UploadDeskTop() = 0;
  virtual std::string GetVersionText() = 0;
  virtual std::string GetCurSave() = 0;
  virtual void InitConsole() = 0;
  virtual void SetDeskTopStandAlone(bool on) = 0;

  // One frame.
  virtual void FrameTickTools(float& ms) = 0;
  virtual void PollInput(float ms) = 0;
  virtual void SoundTick(int ms) = 0;
  virtual void BeginScene() = 0;
  virtual bool SceneOff() = 0;
  virtual void DrawScene() = 0;
  virtual void SetViewportOnly() = 0;
  virtual void DeskTopFrame(int ms) = 0;
  virtual void EndSceneAndPresent() = 0;
  virtual void CountFrame() = 0;

  // The game tick.
  virtual bool Paused() = 0;
  // Interface mode 1 or 9 with mouse look off: the player steers the ship.
  virtual bool PlayerSteers() = 0;
  virtual void OrderToAllSelected() = 0;
  virtual void TickList(GameList list, float ms) = 0;
  virtual void TickPhys(float ms) = 0;
  virtual void SortSceneChildren() = 0;
  virtual bool HasPlanetSystem() = 0;
  virtual void TransformPlanetSystem() = 0;
  virtual void TransformScene() = 0;
  virtual void TickCamera(float ms) = 0;
  virtual void TickUpdaters(float ms) = 0;
  virtual void MakeTicks(float ms) = 0;

  // Window messages.
  virtual void AcquireInput(bool acquire) = 0;

  // Shutdown.
  virtual bool HasSoundEngine() = 0;
  virtual void StopSound() = 0;
  virtual void SaveIniTable() = 0;
  virtual void StopCapture() = 0;
  virtual void RemoveFont(const std::string& path) = 0;

  // The process: starting the setup program, the one-instance rule, ending.
  virtual bool StartSetup() = 0;
  virtual bool ClaimSingleInstance(const std::string& key) = 0;
  virtual void EndProcess(int status) = 0;
};

// The settings record read from config.bin.
extern TSetupConfig SetupConfig;
extern float ScreenScaleX;
extern float ScreenScaleY;
// Shows the low-poly collision meshes (the record's ShowLowPoly).
extern bool LowPolySwitch;

class TCore : public TEngineObject {
 public:
  TCore(ICoreHost& host, std::vector<std::string> args);
  ~TCore() override;

  // The start-up sequence. Returns false when the process would have ended in it (the
  // host's EndProcess returned: a test host).
  bool Init();
  // Frames while the window is active, one-second sleeps otherwise, messages after each.
  [[noreturn]] void Run();
  void Frame();
  void Tick(float frameTimeMs);
  // The orderly exit; never returns in the game. A second entry (a fault inside a
  // shutdown step) goes straight to the process end.
  void Shutdown(int status = 0);
  float GetFrameTime() const { return frameTime_; }
  // False when the process would have ended (missing or malformed record).
  bool ReadConfig();
  void RunSetup();

  HWND MainWindow() const { return wnd_; }
  bool Active() const { return active_; }
  void SetActive(bool on) { active_ = on; }
  uint32_t LuaTickAccumulator() const { return luaTickMs_; }
  // Where config.bin is read from (the current folder unless a test says otherwise).
  void SetConfigPath(std::string path) { configPath_ = std::move(path); }
  // Every start-up step, frame step and shutdown step, named as it runs (tests).
  void SetTrace(std::vector<std::string>* trace) { trace_ = trace; }

  static LRESULT WndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);

 private:
  bool CreateMainWindow(const std::string& caption);
  void ApplySettings();
  void ReapplySetupSwitches();
  void Trace(const char* step);
  void MeasureFrame();

  ICoreHost& host_;
  std::vector<std::string> args_;
  int64_t frameStamp_ = 0;
  float frameTime_ = 0;
  uint32_t luaTickMs_ = 0;
  HWND wnd_ = nullptr;
  bool active_ = true;
  bool shuttingDown_ = false;
  bool ended_ = false;
  std::string fontPath_;
  bool fontAdded_ = false;
  // Start-up read "new.cfg" and the default profile: only then does the shutdown save them.
  bool iniLoaded_ = false;
  bool profileLoaded_ = false;
  std::string configPath_ = "config.bin";
  std::vector<std::string>* trace_ = nullptr;
};

extern TCore* Core;
