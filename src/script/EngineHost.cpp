/*
 * Carries out the steps the core asks for by forwarding each to the subsystem that does the work.
 * The class keeps no data: state lives in globals such as DeskTop, TEngine and GameCamera, which
 * the Create methods fill and the later calls read. Where a method tests its global, a null one
 * makes the call a no-op or gives a neutral answer. Where it does not, as in BeginScene or
 * LoadIniTable, the object must exist before the call.
 */
#include "script/EngineHost.h"

#include "core/EngineError.h"
#include "game/Env.h"
#include "game/GameEvents.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"
#include "game/ObjManagers.h"
#include "interface/Console.h"
#include "interface/DeskTop.h"
#include "mission/Hud.h"
#include "interface/InputDevices.h"
#include "interface/InterfaceGlobals.h"
#include "interface/iTools.h"
#include "mission/GameDialog.h"
#include "mission/IniTable.h"
#include "mission/Player.h"
#include "mission/PlayerSettings.h"
#include "physics/GameCamera.h"
#include "platform/fonts/fontfiles.h"
#include "platform/win/paths.h"
#include "platform/win/process.h"
#include "platform/win/text.h"
#include "render/FrameCounter.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_ResourceGlobals.h"
#include "render/RE_Shaders.h"
#include "scene/BRUCacheMan.h"
#include "scene/BRUTickMan.h"
#include "physics/CameraClass.h"
#include "render/RE_PostEffects.h"
#include "scene/EngineClass.h"
#include "scene/UpdaterManager.h"
#include "scene/EnvironmentClass.h"
#include "script/DemoScene.h"
#include "sound/SE_SoundCore.h"
#include "sound/SE_SoundEngine.h"

bool EngineHost::AddFont(const std::string& path) { return plat::AddFontFile(path); }
// The leading :: picks the free function of the same name; without it the method would call itself
// without end.
void EngineHost::InitInterfaceGlobals() { ::InitInterfaceGlobals(); }
// Has to run before CreateGameCamera, which uses the holder without a null test. A repeated call
// keeps the objects already made.
void EngineHost::CreateGameCameraHolderAndSoundCore() {
  if (!GameCamera) GameCamera = new TGameCamera;
  if (!SoundCore) SoundCore = new TSoundCore;
}
void EngineHost::CreateTickManager() {
  if (!BRUTickMan) BRUTickMan = new BRUTickManClass(5000, "BRUTickMan", 1000);
}
void EngineHost::CreateObjManagers() { CreateObjManagersManager(); }
void EngineHost::CreateGlobalObjectsRoot() { ::CreateGlobalObjectsRoot(); }
void EngineHost::RunConsoleFiles() {
  // local.ini runs second, so its commands act on top of what the default script has set.
  Console().ExecFile("data/scripts/default.ini");
  Console().ExecFile("local.ini");
}
void EngineHost::CreateDialogManager(const std::string& dialogFolder) {
  if (!GameDialog) GameDialog = new TGameDialog;
  // Set on every call, so a repeated call keeps the manager but changes its folder.
  GameDialog->SetDialogPath(dialogFolder);
}
// Without a table the answer is an empty text, and SetIniParam drops its value without a report.
std::string EngineHost::GetIniParam(const std::string& name) { return IniTable ? IniTable->GetParamText(name) : ""; }
void EngineHost::SetIniParam(const std::string& name, const std::string& value) {
  if (IniTable) IniTable->SetParamText(name, value);
}
void EngineHost::CreateGameCamera() {
  GameCamera->CreateCamera();
  GameCamera->EnableUserControl(1, 0);
  // The camera's cockpit, spline and cut-scene views hold still while the desktop pauses.
  CameraClass::SetPauseSource([] { return DeskTop && DeskTop->paused != 0; });
}

// The order matters: the shader manager is handed d3dd, so it follows InitDevices, and the
// post-effect controller is built around TEngine, so the engine exists by then.
void EngineHost::CreateRenderEngine(HWND wnd) {
  // The function reads DeskTop each time it is called, not now, so it can be installed before the
  // desktop exists; until then it answers "not paused". The camera source below works the same way
  // and gives nullptr while there is no holder.
  RE_CreateResourceGlobals([] { return DeskTop && DeskTop->paused; });
  SetGameCameraSource([]() -> CameraClass* { return GameCamera ? GameCamera->GetCamera() : nullptr; });
  TEngine = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
  if (!TEngine->InitDevices(wnd)) Core->RunSetup();
  SetRenderDeviceReleaseHook(&RE_ReleaseDevices);
  ShadersManager = new ShadersManagerClass(d3dd, &PixelShaderClass::Make);
  if (!BRUCacheMan) BRUCacheMan = new BRUCacheManClass;
  TEngine->CreateDrawObjects();
  TEngine->SetPostEffectController(new PostEffectControllerClass(TEngine));
}
void EngineHost::CreateDeskTop() {
  if (!DeskTop) DeskTop = new TDeskTop;
  // The in-flight display comes with the desktop and lives as long as the program.
  InstallHud();
}
void EngineHost::CreateGameLists() { CreateGlobalObjectsLists(); }
namespace {
// What input reads of the game: the ini table's values, and whether the player has a ship
// (the stick steers and its buttons count only then).
class TGameInputLink final : public TInputGameLink {
 public:
  // atoi stops at the first character that is not part of a whole number: "0.8" gives 0 here but
  // 0.8 through IniFloat. Text with no leading number gives 0, the same as a missing table.
  int IniInt(const char* name) override { return IniTable ? std::atoi(IniTable->GetParamText(name).c_str()) : 0; }
  float IniFloat(const char* name) override {
    return IniTable ? float(std::atof(IniTable->GetParamText(name).c_str())) : 0.0f;
  }
  // Goes in as decimal text, the form IniInt parses back: 5 is stored as "5".
  void SetIniInt(const char* name, int value) override {
    if (IniTable) IniTable->SetParamText(name, std::to_string(value));
  }
  bool PlayerHasShip() override { return PlayerObj && PlayerObj->getPShip(); }
};
}  // namespace

void EngineHost::InitInputDevices(HWND wnd) {
  // Static because InputGameLink keeps a bare pointer to it after this method returns. It is set
  // before the devices start, so their initialisation can already read settings through it.
  static TGameInputLink link;
  InputGameLink = &link;
  IE_InitDirectInputDevices(wnd);
}
void EngineHost::CreateStandardManagers() { ::CreateStandardManagers(); }
void EngineHost::CreateSoundEngine(HWND wnd) {
  SoundEngine = new TSoundEngine;
  // Set before Init so that an error during initialisation already has somewhere to go.
  SoundEngine->SetErrorCallback(&TiTools::OnSoundError);
  SoundEngine->Init(wnd);
}
void EngineHost::SetDeskTopPainting(bool on) { DeskTop->painting = on ? 1 : 0; }
void EngineHost::LoadIniTable(const std::vector<std::string>& args) {
  // The file is loaded first, so command-line values are applied over it; the other order would
  // let the file replace them.
  IniTable->LoadConfig();
  IniTable->ApplyCommandLine(args);
}
void EngineHost::LoadDefaultProfile() { PlayerObj->loadDefaultProfile(); }
void EngineHost::UploadDeskTop() {
  DeskTop->Upload();
  DeskTop->UpdateAllGeometry();
}
std::string EngineHost::GetVersionText() { return iTools ? iTools->GetVersion() : ""; }
std::string EngineHost::GetCurSave() {
  // Both the settings object and its current save may be absent; either case gives an empty text.
  return PlayerSettingsObj && PlayerSettingsObj->CurSave() ? PlayerSettingsObj->CurSave()->stringValue() : "";
}
void EngineHost::InitConsole() { Console().Init(); }
void EngineHost::SetDeskTopStandAlone(bool on) { DeskTop->standAloneFrame = on ? 1 : 0; }

void EngineHost::FrameTickTools(float& ms) {
  if (iTools) iTools->FrameTick(ms);
}
void EngineHost::PollInput(float ms) {
  if (InputDevices) InputDevices->Poll(ms);
}
void EngineHost::SoundTick(int ms) {
  if (SoundEngine) SoundEngine->Tick(ms);
}
void EngineHost::BeginScene() { TEngine->BeginScene(); }
bool EngineHost::SceneOff() { return DeskTop && DeskTop->sceneOff; }
void EngineHost::DrawScene() {
  // The demo unit needs the scripts' tables, which exist once start-up is over.
  PlaceDemoScene();
  // Rendered after the demo placement, so whatever that call puts in the scene is part of this
  // same frame.
  TEngine->RenderScene();
}
void EngineHost::SetViewportOnly() { TEngine->SetViewportOnly(); }
void EngineHost::DeskTopFrame(int ms) {
  // Tick, then geometry, then paint: the picture shows the state this tick produced. Painting
  // earlier would show the previous one.
  DeskTop->TickAll(ms);
  DeskTop->UpdateVisibleGeometry();
  DeskTop->Paint();
}
void EngineHost::EndSceneAndPresent() {
  // Direct3D expects the scene to be closed before it is presented.
  TEngine->EndScene();
  TEngine->Present();
}
void EngineHost::CountFrame() { RenderFrameCounter().Next(); }

bool EngineHost::Paused() { return DeskTop && DeskTop->paused; }
bool EngineHost::PlayerSteers() {
  // Needs a desktop, interface mode 1 or 9, and mouse look off: mode 9 with mouseLook set gives
  // false.
  return DeskTop && (DeskTop->interfaceMode == 1 || DeskTop->interfaceMode == 9) && !DeskTop->mouseLook;
}
void EngineHost::TickPhys(float ms) { Env().TickPhys(ms); }
void EngineHost::OrderToAllSelected() { Env().OrderToAllSelected_MoveToPoint(); }

// A list not created yet is skipped, so the core may ask for one early. There is no default
// branch: a new GameList value needs its own case here, or its objects are silently never ticked
// by this call.
void EngineHost::TickList(GameList list, float ms) {
  switch (list) {
    case GameList::Created: if (CreatedObjects) CreatedObjects->Tick(ms); break;
    case GameList::Linked: if (LinkedObjects) LinkedObjects->Tick(ms); break;
    case GameList::Created2: if (CreatedObjects2) CreatedObjects2->Tick(ms); break;
    case GameList::Ticked: if (TickedObjects) TickedObjects->Tick(ms); break;
    case GameList::Packed: if (PackedObjects) PackedObjects->Tick(ms); break;
    case GameList::Deleted: if (DeletedObjects) DeletedObjects->Tick(ms); break;
  }
}
void EngineHost::SortSceneChildren() {
  if (TEngine) TEngine->SortChildren();
}
void EngineHost::TransformScene() {
  if (TEngine) TEngine->SmartTransform(nullptr);
}
void EngineHost::TickCamera(float ms) {
  if (GameCamera) GameCamera->Tick(ms);
}
void EngineHost::TickUpdaters(float ms) {
  // Update wants somewhere to write its step count; the count is not used here.
  int32_t steps = 0;
  if (UpdaterManager) UpdaterManager->Update(ms, &steps);
}
void EngineHost::MakeTicks(float ms) {
  if (TEngine) TEngine->MakeTicks(ms);
}

void EngineHost::AcquireInput(bool acquire) {
  // Mouse and keyboard are acquired or released as a pair, and not at all before the devices
  // exist.
  if (!InputDevices) return;
  InputDevices->AcquireMouse(acquire);
  InputDevices->AcquireKeyboard(acquire);
}

bool EngineHost::HasSoundEngine() { return SoundEngine != nullptr; }
// No null test here: ask HasSoundEngine first.
void EngineHost::StopSound() { SoundEngine->StopThread(); }
void EngineHost::SaveIniTable() {
  if (IniTable) IniTable->SaveConfig();
}
void EngineHost::StopCapture() {
  if (TEngine) TEngine->StopCapture();
}
void EngineHost::RemoveFont(const std::string& path) { plat::RemoveFontFile(path); }

// The program folder is recoded from UTF-8 to Windows-1251 before it is handed to StartProgram.
bool EngineHost::StartSetup() { return plat::StartProgram(plat::Utf8ToCp1251(plat::ProgramFolder()), "setup"); }
bool EngineHost::ClaimSingleInstance(const std::string& key) { return plat::ClaimSingleInstance(key); }
void EngineHost::EndProcess(int status) { plat::EndProcess(status); }
