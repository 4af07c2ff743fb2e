/*
 * Plays the host side of the core for tests, with no real engine behind it. A call that stands for
 * a step hands its name to Rec, which appends it to a trace the test supplies, so the order of the
 * core's calls can be checked as text. The test sets the public fields that steer the answers
 * beforehand and reads the recorded ones afterwards. Settings live in one map, shared by the ini
 * calls, the table load and the current-save answer.
 */
#pragma once
// An ICoreHost that records every call into the core's trace and answers as told.
#include <functional>
#include <map>
#include <stdexcept>

#include "core/Core.h"

class RecordingHost : public ICoreHost {
 public:
  // Not owned, so the vector must outlive the calls made here. While it is null nothing is
  // recorded, yet throwIn still works.
  std::vector<std::string>* trace = nullptr;
  std::vector<std::pair<std::string, float>> physSteps;
  std::vector<std::string> listTicks;
  std::map<std::string, std::string> ini;
  // The values a new.cfg saved at an earlier exit gives when the table loads.
  std::map<std::string, std::string> savedIni;
  bool readsCommandLine = false;
  bool paused = false;
  bool setupStarts = true;
  // Stays at -100 until EndProcess has stored a status.
  int endedWith = -100;
  std::vector<std::string> loadArgs;
  // A step name to throw in (tests of the guarded tick).
  std::string throwIn;

  // The name is recorded before the throw, so the trace ends with the step that failed. throwIn is
  // compared without the "host:" prefix but with any suffix, as in "TickList:packed".
  void Rec(const std::string& s) {
    if (trace) trace->push_back("host:" + s);
    if (s == throwIn) throw std::runtime_error("fault in " + s);
  }

  bool AddFont(const std::string&) override { Rec("AddFont"); return true; }
  void InitInterfaceGlobals() override { Rec("InitInterfaceGlobals"); }
  void CreateGameCameraHolderAndSoundCore() override { Rec("CreateGameCameraHolderAndSoundCore"); }
  void CreateTickManager() override { Rec("CreateTickManager"); }
  void CreateObjManagers() override { Rec("CreateObjManagers"); }
  void CreateGlobalObjectsRoot() override { Rec("CreateGlobalObjectsRoot"); }
  void RunConsoleFiles() override { Rec("RunConsoleFiles"); }
  void CreateDialogManager(const std::string&) override { Rec("CreateDialogManager"); }
  // Looking up an unknown name returns an empty string and also adds an empty entry to ini. Reads
  // and writes of settings leave no mark in the trace.
  std::string GetIniParam(const std::string& name) override { return ini[name]; }
  void SetIniParam(const std::string& name, const std::string& value) override { ini[name] = value; }
  void CreateGameCamera() override { Rec("CreateGameCamera"); }
  void CreateRenderEngine(HWND) override { Rec("CreateRenderEngine"); }
  void CreateDeskTop() override { Rec("CreateDeskTop"); }
  void CreateGameLists() override { Rec("CreateGameLists"); }
  void InitInputDevices(HWND) override { Rec("InitInputDevices"); }
  void CreateStandardManagers() override { Rec("CreateStandardManagers"); }
  void CreateSoundEngine(HWND) override { Rec("CreateSoundEngine"); }
  void SetDeskTopPainting(bool) override { Rec("SetDeskTopPainting"); }
  void LoadIniTable(const std::vector<std::string>& args) override {
    Rec("LoadIniTable");
    loadArgs = args;
    // What new.cfg held, then the command line's name/value pairs, as the real table reads them.
    for (const auto& [name, value] : savedIni) ini[name] = value;
    // Runs after the saved values, so the command line wins over them. Names sit at even
    // positions: {"a", "1", "b"} sets a to "1" and drops b, which has no value.
    if (readsCommandLine)
      for (size_t i = 1; i < args.size(); i += 2) ini[args[i - 1]] = args[i];
  }
  void LoadDefaultProfile() override { Rec("LoadDefaultProfile"); }
  void UploadDeskTop() override { Rec("UploadDeskTop"); }
  std::string GetVersionText() override { return "1.0"; }
  std::string GetCurSave() override { return ini["curSave"]; }
  void InitConsole() override { Rec("InitConsole"); }
  void SetDeskTopStandAlone(bool) override { Rec("SetDeskTopStandAlone"); }

  void FrameTickTools(float&) override { Rec("FrameTickTools"); }
  void PollInput(float) override { Rec("PollInput"); }
  void SoundTick(int) override { Rec("SoundTick"); }
  void BeginScene() override { Rec("BeginScene"); }
  bool SceneOff() override { return false; }
  void DrawScene() override { Rec("DrawScene"); }
  void SetViewportOnly() override { Rec("SetViewportOnly"); }
  void DeskTopFrame(int) override { Rec("DeskTopFrame"); }
  void EndSceneAndPresent() override { Rec("EndSceneAndPresent"); }
  void CountFrame() override { Rec("CountFrame"); }

  bool Paused() override { return paused; }
  bool PlayerSteers() override { return false; }
  void OrderToAllSelected() override { Rec("OrderToAllSelected"); }
  void TickList(GameList list, float) override {
    // Indexed by the numeric value of GameList, so the order must follow that enum and the value
    // must lie in 0 to 5. Value 3 gives "ticked" in listTicks and "host:TickList:ticked" in the
    // trace.
    static const char* names[] = {"created", "linked", "created2", "ticked", "packed", "deleted"};
    listTicks.push_back(names[int(list)]);
    Rec(std::string("TickList:") + names[int(list)]);
  }
  void TickPhys(float ms) override {
    // Stored before Rec, so the step length is kept even when this step is told to throw.
    physSteps.push_back({"phys", ms});
    Rec("TickPhys");
  }
  void SortSceneChildren() override { Rec("SortSceneChildren"); }
  bool HasPlanetSystem() override { return false; }
  void TransformPlanetSystem() override { Rec("TransformPlanetSystem"); }
  void TransformScene() override { Rec("TransformScene"); }
  void TickCamera(float) override { Rec("TickCamera"); }
  void TickUpdaters(float) override { Rec("TickUpdaters"); }
  void MakeTicks(float) override { Rec("MakeTicks"); }
  void AcquireInput(bool on) override { Rec(on ? "Acquire" : "Unacquire"); }
  bool HasSoundEngine() override { return true; }
  void StopSound() override { Rec("StopSound"); }
  void SaveIniTable() override { Rec("SaveIniTable"); }
  void StopCapture() override { Rec("StopCapture"); }
  void RemoveFont(const std::string&) override { Rec("RemoveFont"); }
  bool StartSetup() override {
    Rec("StartSetup");
    return setupStarts;
  }
  bool ClaimSingleInstance(const std::string&) override { return true; }
  // Returns to its caller, so a test can go on and look at the status.
  void EndProcess(int status) override {
    Rec("EndProcess:" + std::to_string(status));
    endedWith = status;
  }
};
