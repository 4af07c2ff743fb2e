#include "script/DemoScene.h"

#include <string>

#include "core/Conversions.h"
#include "core/LuaMachine.h"
#include "physics/BaseAIUnit.h"
#include "scene/EngineClass.h"
#include "scene/ShipClass.h"

namespace {

bool g_placed = false;

// <table>.<key>[1..3] as a vector; false when any part is missing or not a number.
bool ReadVector(const std::string& table, const std::string& key, D3DVECTOR& out) {
  float v[3];
  for (int i = 0; i < 3; ++i) {
    const std::string text = script_GetVar(table + "." + key + "[" + std::to_string(i + 1) + "]");
    if (text.empty()) return false;
    v[i] = float(tesks2f(text, table + "." + key));
  }
  out = {v[0], v[1], v[2]};
  return true;
}

}  // namespace

TBaseRenderUnit* PlaceDemoScene() {
  if (g_placed || !TEngine) return nullptr;
  if (script_GetVar("type(demo_scene)") != "table") {
    g_placed = true;
    return nullptr;
  }
  const std::string mesh = script_GetVar("demo_scene.mesh");
  if (mesh.empty()) {
    g_placed = true;
    return nullptr;
  }
  const std::string count = script_GetVar("table.getn(type(demo_scene.ships) == 'table' and demo_scene.ships or {})");
  const int32_t ships = count.empty() ? 0 : tesks2i(count, "demo_scene.ships");
  // World ships come with their objects' creation: wait for all of them before placing any.
  for (int32_t i = 1; i <= ships; ++i) {
    const std::string name = script_GetVar("demo_scene.ships[" + std::to_string(i) + "].name");
    if (name.empty() || script_GetVar("type(obj) == 'table' and obj[" + LuaQuote(name) + "] ~= nil and 1 or 0") != "1")
      continue;
    TBaseRenderUnit* unit = nullptr;
    if (!TEngine->FindShipByStrID(name, unit) || !unit) return nullptr;
  }
  g_placed = true;
  TBaseRenderUnit* first = nullptr;
  for (int32_t i = 1; i <= ships; ++i) {
    const std::string ship = "demo_scene.ships[" + std::to_string(i) + "]";
    const std::string name = script_GetVar(ship + ".name");
    if (name.empty()) continue;
    TBaseRenderUnit* unit = nullptr;
    if (!TEngine->FindShipByStrID(name, unit) || !unit) {
      unit = TEngine->AddShip(mesh, name);
      unit->SetStrID(name);
    }
    // A world object stands where its placement template put it.
    const bool worldObject =
        script_GetVar("type(obj) == 'table' and obj[" + LuaQuote(name) + "] ~= nil and 1 or 0") == "1";
    D3DVECTOR at{};
    if (!worldObject && ReadVector(ship, "at", at)) {
      BaseAIUnitClass* bpu = nullptr;
      if (unit->GetBPU(bpu) && bpu) {
        bpu->SetPosition(at);
        bpu->SetPrevPosition(at);
        bpu->UpdateBRUMatrix();
      } else {
        unit->SetPosition(at);
      }
    }
    if (!first) first = unit;
  }
  // The camera is the scripts' own: they place and point it through the camera globals.
  return first;
}
