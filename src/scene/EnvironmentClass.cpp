/*
 * Builds the space environment from a model and draws it as a backdrop behind the world. Loading
 * picks out the sky object, takes the scene colour as ambient light, then makes stars, dust, suns
 * and flares; planets are added later from the same model, so loading must come first. Dust and
 * flares go under the engine's root when there is one, the rest under the environment. When
 * drawing, the environment queues itself ahead of its children to set up the view, and its restore
 * step hands view and depth buffer back to the world. Free functions at the end let other units
 * find the current environment through a registered query.
 */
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
#include "core/LuaMachine.h"
#include "scene/DustClass.h"
#include "scene/LensFlareClass.h"
#include "scene/PlanetClass.h"
#include "scene/StarsClass.h"
#include "scene/SunsClass.h"
#include "scene/Viewports.h"

namespace {
EnvironmentQuery g_environmentQuery = nullptr;

// The lambda takes unsigned char because toupper is undefined for negative values, which a plain
// char above 127 can be.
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

// Unpacks ARGB bytes into 0..1 floats: 0xFF804000 gives r 128/255 = 0.502, g 64/255 = 0.251, b 0,
// a 1.
void TEnvironmentClass::SetSceneColour(D3DCOLOR colour) {
  settings_.SceneColour = colour;
  settings_.AmbientColour = {float((colour >> 16) & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                             float(colour & 0xFF) / 255.0f, float((colour >> 24) & 0xFF) / 255.0f};
  settings_.AmbientColourCopy = settings_.AmbientColour;
}

void TEnvironmentClass::LoadEnvironment(const std::string& fileName) {
  settings_.EnvironmentPath = fileName;
  const size_t slash = fileName.find_last_of("/\\");
  // For "data/env/a.mdl" the folder is "data/env/environment/". A name without a slash leaves the
  // three bitmap paths as they were.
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
  // A missing model ends here too, since sky then stays null. The settings already hold the new
  // paths by now.
  if (!sky) {
    EngineError("TEnvironmentClass.LoadEnvironment: (" + fileName +
                    ") pgeomobj=nil - sky sphere must have name \"sky:*\"",
                "mhl");
    return;
  }
  settings_.SkyGeomobjName = Lower(sky->name);
  // Drops the four characters of "sky:" and keeps the case, since Lua keys are case-sensitive:
  // "Sky:Orion" gives "Orion" here, but "sky:orion" in SkyGeomobjName.
  settings_.SkyLuaName = sky->name.size() > 4 ? sky->name.substr(4) : std::string();
  settings_.SkyMatrix = sky->matrix;
  SetSceneColour(tree_->GetSceneColor());
  auto* stars = TBaseRenderUnit::CreateUnit<TStarsClass>(this);
  stars->Build(*tree_, this);
  AddChild(stars);
  // The dust lives under the engine's root, in the world, and ends with the environment.
  TBaseRenderUnit* root = TEngine ? static_cast<TBaseRenderUnit*>(TEngine) : nullptr;
  auto* dust = TBaseRenderUnit::CreateUnit<DustClass>(root);
  dust->SetSortKey(0.9901f);
  dust->DustLoadFromLua(settings_.SkyLuaName);
  if (root)
    root->AddChild(dust);
  else
    AddChild(dust);
  dust->LinkEnvironment(this);
  dust_ = dust;
  SortChildren();
  settings_.SunsList.clear();
  for (const CMLightRecord& light : tree_->Lights()) {
    if (Upper(light.name).find("SUNLIGHT_") == std::string::npos) continue;
    auto* sun = TBaseRenderUnit::CreateUnit<TSunsClass>(this);
    sun->LoadFromLight(*tree_, light.name);
    settings_.SunsList.push_back(sun);
    AddChild(sun);
    const CMShapeRecord* shape = nullptr;
    // A flare needs both a "<light>_mesh" shape in the model and an fx entry with an id. Lacking
    // either, the sun stays without one.
    if (!tree_->GetShapeObject(light.name + "_mesh", shape) || !shape) continue;
    if (script_GetVar("fx[" + LuaQuote(light.name) + "].id").empty()) continue;
    auto* flare = TBaseRenderUnit::CreateUnit<LensflareClass>(root);
    flare->Link(sun);
    flare->SetSun(sun);
    if (root)
      root->AddChild(flare);
    else
      AddChild(flare);
    D3DCOLORVALUE c = light.color;
    // Rounds to the nearest byte, so 0.5 becomes 128. The clamp keeps an out-of-range channel from
    // spilling into its neighbours when the four are packed as ARGB.
    auto byte = [](float v) { return D3DCOLOR(std::clamp(int(v * 255.0f + 0.5f), 0, 255)); };
    flare->LoadFromLua(*shape, light.name, (byte(c.a) << 24) | (byte(c.r) << 16) | (byte(c.g) << 8) | byte(c.b));
    flare->SetSortKey(1000010.0f);
  }
  settings_.AmbientColourCopy = settings_.AmbientColour;
  SetLayerTree(BRU_LAYER_ENVIRONMENT);
}

bool TEnvironmentClass::AddPlanet(const std::string& luaName, PlanetClass*& out) {
  out = nullptr;
  settings_.HasPlanetList = true;
  auto* planet = TBaseRenderUnit::CreateUnit<PlanetClass>(this);
  if (!tree_) {
    EngineError("TEnvironmentClass.AddPlanet: EnvCM=nil", "mhl");
    planet->Free();
    return false;
  }
  bool built = false;
  // An exception ends like a plain false from Build: both reach the cleanup below, and out stays
  // null.
  try {
    built = planet->Build(*tree_, luaName, this);
  } catch (const std::exception&) {
    built = false;
    EngineError("TEnvironmentClass.AddPlanet: except: planet.Build(EnvCm,_LUAName)", "mhl");
  }
  if (!built) {
    // A planet that could not be built never joins the tree.
    planet->DiscardBRU();
    planet->Free();
    return false;
  }
  AddChild(planet);
  out = planet;
  SortChildren();
  // Repeated here because the planet joined after loading had set the layer of the tree.
  SetLayerTree(BRU_LAYER_ENVIRONMENT);
  return true;
}

void TEnvironmentClass::GetSkyLuaMeshName(std::string& out) const {
  out = settings_.SkyLuaName;
  if (out.empty())
    EngineError("TEnvironmentClass.GetSkyLuaMeshName: env.SkyLuaName=\"\" - possible async call", "mhl");
}

// Switches the camera to the environment's view; RestoreRenderStates makes the same call with
// false to undo it.
void TEnvironmentClass::RenderSelf() {
  SetRenderStates();
  if (CameraClass* camera = GetCamera())
    camera->CalcMatrices(d3dd, true, nullptr, kViewportFarPlane, kViewportNearPlane, nullptr);
}

void TEnvironmentClass::Free() {
  // The suns are units of the tree and go with it; only the list is the environment's.
  settings_ = TEnvironmentSet{};
  tree_ = nullptr;
  dust_ = nullptr;
  TBaseRenderUnit::Free();
}

// Adds itself before the base call collects the children, so the state entry precedes theirs in
// the list.
void TEnvironmentClass::RenderInList(int16_t layer, int32_t pass) {
  if (pass == BRU_PASS_OPAQUE && layer == GetLayer() && TEngine)
    TEngine->GetRenderListOfEngine()->Add(this, RL_SETSTATES);
  TBaseRenderUnit::RenderInList(layer, pass);
}

// Does the same as RenderInList for the walk that fills all four lists at once: only the list
// matching the opaque pass and this unit's layer gets the state entry.
void TEnvironmentClass::CollectFramePasses(FramePassLists& lists) {
  if (TEngine)
    for (size_t k = 0; k < 4; ++k)
      if (kFramePasses[k].pass == BRU_PASS_OPAQUE && kFramePasses[k].layer == GetLayer())
        lists.pass[k].Add(this, RL_SETSTATES);
  TBaseRenderUnit::CollectFramePasses(lists);
}

void TEnvironmentClass::RestoreRenderStates() {
  TBaseRenderUnit::RestoreRenderStates();
  if (CameraClass* camera = GetCamera())
    camera->CalcMatrices(d3dd, false, nullptr, kViewportFarPlane, kViewportNearPlane, nullptr);
  // Depth goes back to the far value, so nothing the environment wrote can hide world geometry
  // drawn afterwards.
  if (TEngine) TEngine->ClearZBuffer(1.0f);
}

void RE_SetEnvironmentQuery(EnvironmentQuery query) { g_environmentQuery = query; }

bool RE_GetEnvironment(TBaseRenderUnit*& environment) {
  environment = nullptr;
  // A query that answers true but leaves the unit null counts as no environment.
  if (!g_environmentQuery || !g_environmentQuery(environment) || !environment) {
    environment = nullptr;
    return false;
  }
  environment->SetLayer(BRU_LAYER_ENVIRONMENT);
  return true;
}

// The pointer refers to the record inside the unit, so it must not outlive the environment. A unit
// of another class yields false.
bool RE_GetEnvironmentSet(TEnvironmentSet*& settings) {
  settings = nullptr;
  TBaseRenderUnit* environment = nullptr;
  if (!RE_GetEnvironment(environment)) return false;
  auto* env = dynamic_cast<TEnvironmentClass*>(environment);
  if (!env) return false;
  settings = &env->Settings();
  return true;
}
