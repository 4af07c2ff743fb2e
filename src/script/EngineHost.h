/*
 * Lets the core drive the game through the ICoreHost interface, with every method here overriding
 * one of its calls. The declarations are grouped by phase: start-up, frame, tick, input, shutdown
 * and process control. The object has no fields, so what one call leaves for the next is held in
 * the subsystems' globals, and the order in which the core makes the calls is what keeps those
 * globals valid.
 */
#pragma once
// The game program's side of the core: what the start-up, the frame, the tick and the
// shutdown call in every subsystem.
#include "core/Core.h"

class EngineHost : public ICoreHost {
 public:
  bool AddFont(const std::string& path) override;
  void InitInterfaceGlobals() override;
  void CreateGameCameraHolderAndSoundCore() override;
  void CreateTickManager() override;
  void CreateObjManagers() override;
  void CreateGlobalObjectsRoot() override;
  void RunConsoleFiles() override;
  void CreateDialogManager(const std::string& dialogFolder) override;
  std::string GetIniParam(const std::string& name) override;
  void SetIniParam(const std::string& name, const std::string& value) override;
  void CreateGameCamera() override;
  void CreateRenderEngine(HWND wnd) override;
  // Some frame methods use the desktop without a test, so this comes before SetDeskTopPainting,
  // UploadDeskTop and DeskTopFrame.
  void CreateDeskTop() override;
  void CreateGameLists() override;
  void InitInputDevices(HWND wnd) override;
  void CreateStandardManagers() override;
  void CreateSoundEngine(HWND wnd) override;
  void SetDeskTopPainting(bool on) override;
  void LoadIniTable(const std::vector<std::string>& args) override;
  void LoadDefaultProfile() override;
  void UploadDeskTop() override;
  std::string GetVersionText() override;
  std::string GetCurSave() override;
  void InitConsole() override;
  void SetDeskTopStandAlone(bool on) override;

  // Takes ms by reference, unlike the other timed steps, so the caller's value may come back
  // changed.
  void FrameTickTools(float& ms) override;
  void PollInput(float ms) override;
  void SoundTick(int ms) override;
  void BeginScene() override;
  bool SceneOff() override;
  void DrawScene() override;
  void SetViewportOnly() override;
  void DeskTopFrame(int ms) override;
  void EndSceneAndPresent() override;
  void CountFrame() override;

  bool Paused() override;
  bool PlayerSteers() override;
  void OrderToAllSelected() override;
  void TickList(GameList list, float ms) override;
  void TickPhys(float ms) override;
  void SortSceneChildren() override;
  // Answers false and pairs with the empty transform below: this host adds no planet system to the
  // tick.
  bool HasPlanetSystem() override { return false; }
  void TransformPlanetSystem() override {}
  void TransformScene() override;
  void TickCamera(float ms) override;
  void TickUpdaters(float ms) override;
  void MakeTicks(float ms) override;

  void AcquireInput(bool acquire) override;

  bool HasSoundEngine() override;
  // Valid only while HasSoundEngine answers true.
  void StopSound() override;
  void SaveIniTable() override;
  void StopCapture() override;
  void RemoveFont(const std::string& path) override;

  bool StartSetup() override;
  bool ClaimSingleInstance(const std::string& key) override;
  void EndProcess(int status) override;
};
