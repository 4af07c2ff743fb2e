// One frame of the in-flight display with 50 markers, half of them frames on screen and
// half pointers at the edge (off to the side or behind), one of them selected with its
// name, each with its radar marker and its strength bars: the markers' tick, the geometry and the desktop's paint (pictures and text), on
// the demo's screen built by its script. Against raw GL drawing the same textured quads
// from arrays prepared before the loop plus the same text through the text layer alone.
// The ratio is printed, and the engine frame's allocations are counted (a steady frame
// makes none).
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchDevice.h"
#include "BenchRatio.h"
#include "CountingAllocator.h"
#include "core/Core.h"
#include "core/FastLog.h"
#include "core/LuaMachine.h"
#include "game/GameLists.h"
#include "game/GameObject.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"
#include "game/Item.h"
#include "game/Slots.h"
#include "game/ObjManagers.h"
#include "game/SceneObjects.h"
#include "interface/DeskTop.h"
#include "interface/IE_ImageNode.h"
#include "interface/IE_TextLayer.h"
#include "interface/InterfaceGlobals.h"
#include "interface/iTools.h"
#include "mission/Hud.h"
#include "mission/HudMarkers.h"
#include "mission/Player.h"
#include "physics/BaseAIUnit.h"
#include "physics/CameraClass.h"
#include "render/RE_BufferParams.h"
#include "render/RE_DeviceStates.h"
#include "render/RE_Materials.h"
#include "render/RE_RenderObject.h"
#include "scene/EngineClass.h"
#include "scene/MultiroleBRU.h"

namespace {

constexpr int kMarkers = 50;

BenchDevice g_device;
bool g_ready = false;
CameraClass g_camera;

struct RawQuad {
  float xyuv[16];
  uint32_t rgba;
};
std::vector<RawQuad> g_raw;
// One white picture stands for the display's pictures on the raw side.
GLuint g_rawTexture = 0;
std::string g_name = "Raider 7";
const std::string g_shortName = "shortName";

TBaseGameSceneObject* Placed(const std::string& name, const D3DVECTOR& at) {
  // A ship with its strengths, which the markers' bars read.
  auto* object = new TGameObject(name, GameObjectsList);
  for (const char* p : {"shield", "armor", "durability"})
    if (TGameObjectParam* param = object->Params()->Param(p)) {
      param->Max()->setValue(100);
      param->Cur()->setValue(80);
    }
  auto* unit = TBaseRenderUnit::CreateUnit<MultiroleBRUClass>(nullptr);
  unit->SetPosition(at);
  unit->SetWorldPosition(at);
  // A body of its own, as every placed ship has: the target panel reads its speed.
  auto* body = new BaseAIUnitClass();
  body->SetOwnerBRU(unit);
  unit->SetBPU(body);
  object->SetBRUHex(unit);
  object->SOClass()->setValue(2);
  return object;
}

void Collect(TSimpleNode* node) {
  auto* sens = dynamic_cast<TSensNode*>(node);
  if (sens && !sens->Visible()) return;
  if (auto* image = dynamic_cast<TImageNode*>(node)) {
    TRenderObject* ro = image->ImageObject();
    void* data = nullptr;
    if (ro && image->Texture() && ro->LockVB(data, 0, 0, 0) == D3D_OK && data) {
      const auto* v = static_cast<const VertexScreenSpec*>(data);
      RawQuad q{};
      for (int i = 0; i < 4; ++i) {
        q.xyuv[i * 4 + 0] = v[i].x, q.xyuv[i * 4 + 1] = v[i].y;
        q.xyuv[i * 4 + 2] = v[i].u, q.xyuv[i * 4 + 3] = v[i].v;
      }
      const D3DCOLOR c = v[0].diffuse;
      q.rgba = (c >> 16 & 0xFF) | (c & 0xFF00) | (c & 0xFF) << 16 | (c & 0xFF000000);
      ro->UnlockVB();
      g_raw.push_back(q);
    }
  }
  for (int i = 0; i < node->ChildCount(); ++i) Collect(node->GetChild(i));
}

// --- the weapons panel: five guns, five launchers (a count each) and a repair pack ---
// The items have no model (nothing ticks their creation here), so they mount without
// units; the panel lists them all the same. A launcher's reload runs, so its bar and the
// guns' counts are rebuilt each frame.
std::vector<TGameItem*> g_weapons;
bool Start();

void ArmWeapons(TBaseGameSceneObject* hero) {
  // Mounted while the hero has no unit: the bench's units have no model to hold slots.
  TBaseRenderUnit* unit = hero->GetBRU();
  hero->SetBRUHex(nullptr);
  auto* slots = new TSlots("slots", hero);
  for (int i = 0; i < 11; ++i) {
    auto* item = new TGameItem("weapon" + std::to_string(i), ItemsList);
    const bool gun = i < 5, item_ = i == 10;
    item->Class()->setValue(item_ ? 3 : 1);
    item->BulletType()->setValue(gun ? 2 : 1);
    item->FunctionalType()->setValue(item_ ? 1 : 0);
    item->Reloading()->Max()->setValue(4);
    item->Reloading()->Cur()->setValue(float(i % 4));
    item->Reloading()->Speed()->setValue(1);
    item->Charge()->Max()->setValue(20);
    item->Charge()->Cur()->setValue(12);
    item->Charge()->Speed()->setValue(gun ? 0.0f : -1.0f);
    dynamic_cast<TGameObjectStringParam*>(item->findChild("shortName"))->setValue(gun ? "Cannon" : "Rockets");
    auto* slot = new TGameSlot("slot" + std::to_string(i), slots);
    slot->Item()->setValue(item);
    g_weapons.push_back(item);
  }
  hero->SetBRUHex(unit);
  Hud()->Guns().Update();
  Hud()->Guns().SelectRocket(0);
}

void BM_WeaponsPanel(benchmark::State& state) {
  if (!Start()) {
    state.SkipWithError("no graphics device");
    return;
  }
  TGunController& guns = Hud()->Guns();
  for (int i = 0; i < 10; ++i) guns.Update();
  long allocations = 0, frames = 0;
  for (auto _ : state) {
    const long before = g_allocations.load();
    guns.Update();
    allocations += g_allocations.load() - before;
    ++frames;
  }
  state.counters["allocs_per_frame"] = double(allocations) / double(frames ? frames : 1);
  state.counters["entries"] = guns.GunCount() + guns.RocketCount();
}

// The same slots walked and their values read, nothing shown.
void BM_RawSlotWalk(benchmark::State& state) {
  if (!Start()) {
    state.SkipWithError("no graphics device");
    return;
  }
  for (auto _ : state) {
    float sum = 0;
    for (TGameItem* item : g_weapons) {
      sum += item->Reloading()->Cur()->value() / item->Reloading()->Max()->value() + item->Charge()->Cur()->value() +
             float(item->Status()->value() + item->Class()->value() + item->BulletType()->value());
      benchmark::DoNotOptimize(item->findChild(g_shortName));
    }
    benchmark::DoNotOptimize(sum);
  }
}
// --- end of the weapons panel ---

bool Start() {
  if (g_ready) return true;
  if (!g_device.Open(1024, 768)) return false;
  d3dd = g_device.dev;
  DataPath = std::string(VANTREL_BIN_DIR) + "/data/";
  BuffersManager = new BuffersManagerClass(4000, 2000);
  CreateTextureManager();
  // The logs go to a folder of the benchmark's own.
  LogsFolder = (std::filesystem::temp_directory_path() / "vantrel_bench_hud").string();
  std::filesystem::create_directories(LogsFolder);
  CreateEngineLogs();
  CreateObjManagersManager();
  CreateGlobalObjectsRoot();
  CreateGlobalObjectsLists();
  LUA_Init();
  InitInterfaceGlobals();
  DeskTop = new TDeskTop;
  DeskTop->painting = 1;
  DeskTop->standAloneFrame = 0;
  DeskTop->interfaceMode = 1;
  InstallHud();
  ScreenScaleX = ScreenScaleY = 1.0f;
  TEngine = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
  g_camera.SetFOV(60.0f);
  g_camera.SetViewportSize(1024, 768);
  TEngine->Viewports().SetViewportRecord(TEngine->MainViewport(), D3DVIEWPORT9{0, 0, 1024, 768, 0.0f, 1.0f});
  TEngine->Viewports().SetCamera(TEngine->MainViewport(), &g_camera);
  g_camera.SetPosAndTarget({0, 0, 0}, {0, 0, 1000});
  g_camera.SetUp({0, 1, 0});
  g_camera.CalcMatrices(nullptr, false, nullptr, 150000.0f, 3.0f, nullptr);

  LuaMachine->RunCommand("function play_ex() end dofile(" + LuaQuote(DataPath + "Scripts/hud.lua") + ") dofile(" +
                         LuaQuote(DataPath + "Scripts/hud_radar.lua") + ") dofile(" +
                         LuaQuote(DataPath + "Scripts/hud_weapons.lua") + ") dofile(" +
                         LuaQuote(DataPath + "Scripts/hud_status.lua") + ") dofile(" +
                         LuaQuote(DataPath + "Scripts/hud_followers.lua") + ") iHud.Build()");
  // The display's own binding (the desktop's would want the menu's cursor too).
  Hud()->Upload();

  TBaseGameSceneObject* hero = Placed("hero", {0, 0, -50});
  PlayerObj->setShip(hero);
  // Half in view, half to the sides and behind.
  for (int i = 0; i < kMarkers; ++i) {
    const float a = float(i) * 0.7f;
    const D3DVECTOR at = i % 2 == 0 ? D3DVECTOR{std::cos(a) * 300, std::sin(a) * 200, 1000 + float(i) * 10}
                                    : D3DVECTOR{std::cos(a) * 2000, std::sin(a) * 2000, i % 4 == 1 ? 100.0f : -800.0f};
    TBaseGameSceneObject* ship = Placed("ship" + std::to_string(i), at);
    if (i == 0) (new TGameObjectStringParam("name", ship))->stringUpdate(g_name);
    LuaMachine->RunCommand("engine_Serv('HELPER', 'ADD', 'ENEMY', '" + std::to_string(ship->ObjectId()) + "')");
    ship->GetBRU()->SmartTransform(nullptr);
    // Where a drawn frame would have left it on screen.
    ship->GetBRU()->IsOnScreen();
    if (i == 0) PlayerObj->setFlyTarget(ship);
  }
  hero->GetBRU()->SmartTransform(nullptr);
  ArmWeapons(hero);
  // --- HUD lists: the demo's lists, clocks and noise; 10 rows on each of the enemy,
  // friend and target lists, their add flashes over before the frames are measured ---
  LuaMachine->RunCommand("dofile(" + LuaQuote(DataPath + "Scripts/hud_lists.lua") + ") iHud.BuildLists()");
  Hud()->Upload();
  for (const char* list : {"EnemyList", "FriendList", "TargetList"}) {
    LuaMachine->RunCommand(std::string("engine_Desktop('update', '") + list + "', 'ADDTIME', 100)");
    for (int i = 0; i < 10; ++i)
      LuaMachine->RunCommand(std::string("engine_Desktop('update', '") + list + "', 'ADD', 'ship" + std::to_string(i) + "')");
  }
  // The rows' flash panels flash for two seconds.
  for (int i = 0; i < 150; ++i) DeskTop->TickAll(16);
  // --- end of HUD lists ---
  for (int i = 0; i < 40; ++i) DeskTop->TickAll(16);  // fades done, states settled
  DeskTop->UpdateAllGeometry();
  Collect(DeskTop);
  std::vector<uint32_t> white(32 * 32, 0xFFFFFFFFu);
  glGenTextures(1, &g_rawTexture);
  glBindTexture(GL_TEXTURE_2D, g_rawTexture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 32, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
  RE_ForgetDeviceObjects();
  g_ready = true;
  return true;
}

void EngineFrame() {
  DeskTop->TickAll(16);
  DeskTop->UpdateVisibleGeometry();
  d3dd->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  d3dd->BeginScene();
  DeskTop->Paint();
  d3dd->EndScene();
  glFinish();
}

void RawFrame() {
  glViewport(0, 0, 1024, 768);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 1024, 768, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glBindTexture(GL_TEXTURE_2D, g_rawTexture);
  for (const RawQuad& q : g_raw) {
    glColor4ubv(reinterpret_cast<const GLubyte*>(&q.rgba));
    glVertexPointer(2, GL_FLOAT, 4 * sizeof(float), q.xyuv);
    glTexCoordPointer(2, GL_FLOAT, 4 * sizeof(float), q.xyuv + 2);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  }
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  glFinish();
  // The one name, through the text layer as the display draws it.
  RE_ForgetDeviceObjects();
  d3dd->BeginScene();
  TextLayer->Clear();
  TextLayer->SetFont(0xFFFF4030, 12);
  TextLayer->AddLine(270, 453, 64, 14, g_name);
  TextLayer->Flush();
  d3dd->EndScene();
  glFinish();
  RE_ForgetDeviceObjects();
}

void BM_HudFrame(benchmark::State& state) {
  if (!Start()) {
    state.SkipWithError("no graphics device");
    return;
  }
  for (int i = 0; i < 10; ++i) EngineFrame();
  long allocations = 0, frames = 0;
  for (auto _ : state) {
    const long before = g_allocations.load();
    EngineFrame();
    allocations += g_allocations.load() - before;
    ++frames;
  }
  state.counters["allocs_per_frame"] = double(allocations) / double(frames ? frames : 1);
  state.counters["markers"] = kMarkers;
}

void BM_RawGlHudFrame(benchmark::State& state) {
  if (!Start()) {
    state.SkipWithError("no graphics device");
    return;
  }
  RE_ForgetDeviceObjects();
  for (auto _ : state) RawFrame();
  state.counters["quads"] = double(g_raw.size());
  RE_ForgetDeviceObjects();
}

BENCHMARK(BM_HudFrame)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RawGlHudFrame)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_WeaponsPanel)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RawSlotWalk)->Repetitions(5)->ReportAggregatesOnly(true);

// ---- HUD II: the status engine ----
// The status engine's frame on a steady player ship with the demo's status and target
// panels (readouts, gauges, temperature bar, warnings, regimes, a selected ship) against a
// bare loop that reads the same parameters and prints the same numbers into buffers. The
// radar markers and the bars' own classes are another part's; this block counts only the
// status engine. A steady frame sets no text and allocates nothing.
TGameObject* g_statusShip = nullptr;

bool StartStatus() {
  if (!Start()) return false;
  if (g_statusShip) return true;
  g_statusShip = new TGameObject("statusHero", GameObjectsList);
  for (const char* name : {"shield", "armor", "durability", "temperature", "p_engine"}) {
    TGameObjectParam* p = g_statusShip->Params()->Param(name);
    p->Max()->setValue(100);
    p->Cur()->setValue(70);
  }
  PlayerObj->setShip(g_statusShip);
  Hud()->StatusEngine().Upload();
  for (int i = 0; i < 10; ++i) Hud()->StatusEngine().Tick(16);
  return true;
}

void BM_StatusEngineFrame(benchmark::State& state) {
  if (!StartStatus()) {
    state.SkipWithError("no graphics device");
    return;
  }
  long allocations = 0, frames = 0;
  for (auto _ : state) {
    const long before = g_allocations.load();
    Hud()->StatusEngine().Tick(16);
    allocations += g_allocations.load() - before;
    ++frames;
  }
  state.counters["allocs_per_frame"] = double(allocations) / double(frames ? frames : 1);
}

void BM_RawStatusFrame(benchmark::State& state) {
  if (!StartStatus()) {
    state.SkipWithError("no graphics device");
    return;
  }
  char text[8][24];
  for (auto _ : state) {
    int k = 0;
    for (const char* name : {"shield", "armor", "durability", "temperature", "p_engine"}) {
      TGameObjectParam* p = g_statusShip->Params()->Param(name);
      const float cur = p->Cur()->value(), max = p->Max()->value();
      std::snprintf(text[k++ % 8], sizeof text[0], "%d", int(max > 0 ? cur / max * 100 : 0));
    }
    benchmark::DoNotOptimize(text);
  }
}

BENCHMARK(BM_StatusEngineFrame)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RawStatusFrame)->Repetitions(5)->ReportAggregatesOnly(true);
// ---- HUD II: end ----

}  // namespace

int main(int argc, char** argv) {
  return RunWithRatios(argc, argv, {{"HUD frame vs raw GL", {"BM_HudFrame/repeats:5_median", "BM_RawGlHudFrame/repeats:5_median"}},
                                       {"weapons panel vs raw slot walk",
                                        {"BM_WeaponsPanel/repeats:5_median", "BM_RawSlotWalk/repeats:5_median"}},
                                       {"status engine vs raw reads", {"BM_StatusEngineFrame/repeats:5_median", "BM_RawStatusFrame/repeats:5_median"}}});
}
