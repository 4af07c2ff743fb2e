#include "scene/EnvironmentClass.h"

#include <algorithm>
#include <cctype>

#include "core/EngineError.h"
#include "physics/CameraClass.h"
#include "render/CM_Tree.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_ObjManagers.h"
#include "scene/EngineClass.h"
#include "scene/RenderList.h"
#include "scene/SunsClass.h"
#include "scene/Viewports.h"

namespace {
EnvironmentQuery g_environmentQuery = nullptr;

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return text;
}
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}
}  // namespace

void TEnvironmentClass::Init(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Init(parent);
  SetFlags(BRU_ENVIRONMENT | BRU_BLENDED);
  SetLayer(BRU_LAYER_ENVIRONMENT);
  settings_ = TEnvironmentSet{};
}

void TEnvironmentClass::SetSceneColour(D3DCOLOR colour) {
  settings_.SceneColour = colour;
  settings_.AmbientColour = {float((colour >> 16) & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                             float(colour & 0xFF) / 255.0f, float((colour >> 24) & 0xFF) / 255.0f};
  settings_.AmbientColourCopy = settings_.AmbientColour;
}

void TEnvironmentClass::LoadEnvironment(const std::string& fileName) {
  settings_.EnvironmentPath = fileName;
  const size_t slash = fileName.find_last_of("/\\");
  if (slash != std::string::npos) {
    const std::string folder = fileName.substr(0, slash + 1) + "environment/";
    settings_.SkyBitmapPath = folder + "sky.bmp";
    settings_.Cap1Path = folder + "cap1.bmp";
    settings_.Cap2Path = folder + "cap2.bmp";
  }
  tree_ = CMTreeManager.GetCMTree(fileName);
  const CMObjectRecord* sky = nullptr;
  if (tree_)
    for (const CMObjectRecord& object : tree_->Objects())
      if (Upper(object.name).find("SKY:") != std::string::npos) {
        sky = &object;
        break;
      }
  if (!sky) {
    EngineError("TEnvironmentClass.LoadEnvironment: (" + fileName +
                    ") pgeomobj=nil - sky sphere must have name \"sky:*\"",
                "mhl");
    return;
  }
  settings_.SkyGeomobjName = Lower(sky->name);
  settings_.SkyLuaName = sky->name.size() > 4 ? sky->name.substr(4) : std::string();
  settings_.SkyMatrix = sky->matrix;
  SetSceneColour(tree_->GetSceneColor());
  SortChildren();
  settings_.SunsList.clear();
  for (const CMLightRecord& light : tree_->Lights()) {
    if (Upper(light.name).find("SUNLIGHT_") == std::string::npos) continue;
    auto* sun = TBaseRenderUnit::CreateUnit<TSunsClass>(this);
    sun->LoadFromLight(*tree_, light.name);
    settings_.SunsList.push_back(sun);
    AddChild(sun);
  }
  settings_.AmbientColourCopy = settings_.AmbientColour;
  SetLayerTree(BRU_LAYER_ENVIRONMENT);
}

void TEnvironmentClass::GetSkyLuaMeshName(std::string& out) const {
  out = settings_.SkyLuaName;
  if (out.empty())
    EngineError("TEnvironmentClass.GetSkyLuaMeshName: env.SkyLuaName=\"\" - possible async call", "mhl");
}

void TEnvironmentClass::RenderSelf() {
  SetRenderStates();
  if (CameraClass* camera = GetCamera())
    camera->CalcMatrices(d3dd, true, nullptr, kViewportFarPlane, kViewportNearPlane, nullptr);
}

void TEnvironmentClass::Free() {
  // The suns are units of the tree and go with it; only the list is the environment's.
  settings_ = TEnvironmentSet{};
  tree_ = nullptr;
  TBaseRenderUnit::Free();
}

void TEnvironmentClass::RenderInList(int16_t layer, int32_t pass) {
  if (pass == BRU_PASS_OPAQUE && layer == GetLayer() && TEngine)
    if (ManagedObjectClass* slot = TEngine->GetRenderListEntry()) {
      slot->GetObjectAs<RenderListUnitClass>()->Set(this, RL_SETSTATES);
      TEngine->GetRenderListOfEngine()->Add(slot);
    }
  TBaseRenderUnit::RenderInList(layer, pass);
}

void TEnvironmentClass::RestoreRenderStates() {
  TBaseRenderUnit::RestoreRenderStates();
  if (CameraClass* camera = GetCamera())
    camera->CalcMatrices(d3dd, false, nullptr, kViewportFarPlane, kViewportNearPlane, nullptr);
  if (TEngine) TEngine->ClearZBuffer(1.0f);
}

void RE_SetEnvironmentQuery(EnvironmentQuery query) { g_environmentQuery = query; }

bool RE_GetEnvironment(TBaseRenderUnit*& environment) {
  environment = nullptr;
  if (!g_environmentQuery || !g_environmentQuery(environment) || !environment) {
    environment = nullptr;
    return false;
  }
  environment->SetLayer(BRU_LAYER_ENVIRONMENT);
  return true;
}

bool RE_GetEnvironmentSet(TEnvironmentSet*& settings) {
  settings = nullptr;
  TBaseRenderUnit* environment = nullptr;
  if (!RE_GetEnvironment(environment)) return false;
  auto* env = dynamic_cast<TEnvironmentClass*>(environment);
  if (!env) return false;
  settings = &env->Settings();
  return true;
}
