#include "script/DemoScene.h"

#include <string>

#include "core/Conversions.h"
#include "core/LuaMachine.h"
#include "core/Paths.h"
#include "physics/CameraClass.h"
#include "physics/GameCamera.h"
#include "render/CM_Tree.h"
#include "scene/EngineClass.h"
#include "scene/MultiroleBRU.h"

namespace {

bool g_placed = false;

// demo_scene.<key>[1..3] as a vector; false when any part is missing or not a number.
bool ReadVector(const std::string& key, D3DVECTOR& out) {
  float v[3];
  for (int i = 0; i < 3; ++i) {
    const std::string text = script_GetVar("demo_scene." + key + "[" + std::to_string(i + 1) + "]");
    if (text.empty()) return false;
    v[i] = float(tesks2f(text, "demo_scene." + key));
  }
  out = {v[0], v[1], v[2]};
  return true;
}

}  // namespace

TBaseRenderUnit* PlaceDemoScene() {
  if (g_placed || !TEngine) return nullptr;
  g_placed = true;
  if (script_GetVar("type(demo_scene)") != "table") return nullptr;
  const std::string mesh = script_GetVar("demo_scene.mesh");
  if (mesh.empty()) return nullptr;
  const std::string path = script_GetVar("mesh[" + LuaQuote(mesh) + "].path");
  CMTreeClass* tree = path.empty() ? nullptr : CMTreeManager.GetCMTree(DataPath + path);
  if (!tree) return nullptr;
  auto* unit = TBaseRenderUnit::CreateUnit<MultiroleBRUClass>(TEngine);
  unit->SetName(mesh);
  unit->SetStrID(mesh);
  unit->AddSubObjects(unit, mesh, tree);
  // The model's attachment points and the entry's lamps, as a ship takes them.
  unit->AddHelpersFromCM(tree);
  unit->AddLampsFromMesh(tree, mesh);
  // The parts stand in for a ship, which takes the planet system's ambient light.
  for (int32_t i = 0; i < unit->ChildCount(); ++i) {
    TBaseRenderUnit* part = nullptr;
    if (unit->GetChild(i, part) && part) part->SetFlags2(BRU2_PLANETAMBIENT);
  }
  TEngine->AddChild(unit);
  D3DVECTOR from, to, up;
  CameraClass* camera = GameCamera ? GameCamera->GetCamera() : nullptr;
  if (camera && ReadVector("camera_from", from) && ReadVector("camera_to", to)) {
    camera->SetPosAndTarget(from, to);
    if (ReadVector("camera_up", up)) camera->SetUp(up);
  }
  return unit;
}
