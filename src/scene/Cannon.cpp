#include "scene/Cannon.h"

#include "core/Conversions.h"
#include "core/EngineError.h"
#include "core/LuaMachine.h"
#include "render/CM_Tree.h"
#include "scene/MultiroleBRU.h"

namespace {
// CMB_NO_LIGHTING | CMB_NO_ZWRITE | CMB_SPECULAR | CMB_POOL_DEFAULT | CMB_TO_LOCAL: a
// ray's parts glow through what lies behind them.
constexpr uint64_t kRayPartBuildFlags = 184;
}  // namespace

void CannonClass::Init(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Init(parent);
  SetFlags(BRU_WING | BRU_OPAQUE | BRU_PART);
  SetFlags2(BRU2_PLANETAMBIENT | BRU2_SPHERES);
  GetGameOps();
}

void CannonClass::LoadRayMesh(const std::string& meshId, const std::string&) {
  const std::string entry = "mesh[" + LuaQuote(meshId) + "]";
  const std::string path = script_GetVar(entry + ".path");
  if (path.empty()) {
    EngineError("CannonClass.LoadFromFile: mesh not found: " + meshId, "mhl");
    return;
  }
  CMTreeClass* model = CMTreeManager.GetCMTree(path + "/" + meshId);
  if (!model) return;
  AddBoundingSpheresFromCM(model);
  AddHelpersFromCM(model);
  const std::string list = entry + ".tesksubobjects";
  const std::string count = script_GetVar("length(" + list + ")");
  const int32_t n = count.empty() ? 0 : tesks2i(count, "CannonClass.LoadRayMesh: length(" + list + ")");
  for (int32_t i = 1; i <= n; ++i) {
    const std::string name = script_GetVar(list + "[" + std::to_string(i) + "]");
    if (name.empty()) break;
    MultiroleBRUClass* part = CreateSubObject(this, name, model, kRayPartBuildFlags);
    AddChild(part);
    part->SetVisible(true);
  }
}
