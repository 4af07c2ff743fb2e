/*
 * Builds and tears down the world's places and answers the Lua calls that work on them. A location
 * takes its helpers and bounding spheres from a model tree, and the planet system is the location
 * held in one global pointer, which SetPlanetSystem alone changes. Fog and the environment
 * normally hang under the engine's root and not under their owner, so the owner keeps raw
 * pointers, subscribes to their messages and kills them itself when freed. The system must exist
 * before locations or helpers are added, and planets need its environment too. A Lua call whose
 * checks fail usually reports and returns no value.
 */
#include "game/PlanetSystem.h"

#include <lua.hpp>

#include "core/Conversions.h"
#include "core/FastLog.h"
#include "core/LuaMachine.h"
#include "core/ObjectIds.h"
#include "core/Paths.h"
#include "game/BaseGameObject.h"
#include "interface/Console.h"
#include "scene/EngineClass.h"
#include "scene/EnvironmentClass.h"
#include "scene/PlanetClass.h"
#include "script/ScriptArgs.h"
#include "core/EngineError.h"
#include "game/Env.h"
#include "game/GameLists.h"
#include "game/GameObject.h"
#include "game/GlobalObjects.h"
#include "render/FrameCounter.h"
#include "scene/ShipClass.h"
#include "scene/UHelpers.h"
#include "platform/win/text.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/CM_Tree.h"
#include "render/RE_TextureManager.h"
#include "scene/FXBase.h"
#include "scene/FXParticle.h"

#include <cctype>
#include <cmath>
#include <cstring>

namespace {
WEPlanetSystemClass* g_planetSystem = nullptr;

// A planet reads the text of a parameter of its game object in "obj".
bool ReadPlanetObject(const std::string& object, const std::string& parameter, std::string& value) {
  // The lookup goes from "obj" to the object to its parameter, and a null at one step carries
  // through to the last. On false the caller's value is left untouched.
  TBaseGameObject* list = FindGameObjectSoft("obj");
  TBaseGameObject* node = list ? list->findChild(object) : nullptr;
  TBaseGameObject* param = node ? node->findChild(parameter) : nullptr;
  if (!param) return false;
  value = param->stringValue();
  return true;
}

// The call text: ", " and each argument in turn.
std::string CallText(lua_State* L) {
  // Lua's argument stack counts from 1. Each argument gets a leading comma, so the arguments "a"
  // and "b" give ", a, b", and a call without arguments gives an empty text.
  std::string text;
  for (int i = 1, n = lua_gettop(L); i <= n; ++i) text += ", " + ArgText(L, i);
  return text;
}

void ConsoleAndLog(const std::string& line) {
  // The engine log may be absent, in which case the line goes to the console alone.
  if (FastLogClass* log = EngineLogOrNull()) log->Add(line);
  Console().AddLine(line);
}

// Goes on while the unit is not the one named: the walk ends (false) at a match.
bool NotNamed(TBaseRenderUnit* unit, void* data) {
  // A null unit counts as not named, so the walk passes over it. The data pointer must point to a
  // std::string that outlives the walk.
  return !unit || unit->GetName() != *static_cast<const std::string*>(data);
}
}  // namespace

// --- locations ---

void WELocationClass::Init(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Init(parent);
  tree_ = nullptr;
  locationFlags_ = 0;
  // Both flag sets are emptied before SetLocationFlags runs, because that method refuses a unit
  // whose first set has a bit in it.
  ClearFlags(~0ull);
  ClearFlags2(~0ull);
  SetLocationFlags(kLocation);
  fog_.clear();
}

void WELocationClass::SetLocationFlags(uint64_t bits) {
  // The test is on the render unit's own flags, not on locationFlags_. Location bits can therefore
  // be added in several calls: a planet system gets 1 from the location's Init and 2 from its own,
  // which makes 3.
  if (Flags() != 0) {
    EngineError("WELocationClass.Flags<>0", "mhl");
    return;
  }
  locationFlags_ |= bits;
}

// The converted path is used only to open the file, while the unit's name stays the text that was
// passed in. The tree pointer is kept because CreateFog later reads the universal helpers from it.
void WELocationClass::LoadFromFile(const std::string& fileName) {
  CMTreeClass* tree = CMTreeClass::Create();
  tree->LoadFromFile(ConvertPathSPTS(fileName));
  SetModelTree(tree);
  tree_ = tree;
  SetName(fileName);
  AddBoundingSpheresFromCM(tree);
  // The spheres keep their shapes' names, which the sphere list gives scripts.
  if (std::vector<BoundingSphereStruct>* spheres = GetBoundingSpheres()) {
    const auto& shapes = tree->Shapes();
    // Spheres and shapes are paired by index, so the names are right only while both lists keep
    // the same order. The loop stops at the shorter list.
    for (size_t i = 0; i < spheres->size() && i < shapes.size(); ++i) (*spheres)[i].Name = shapes[i].name;
  }
  AddHelpersFromCM(tree);
  AddUHelpersFromCM(tree);
  // The transform comes after the helpers are added, so that they are in place when the matrices
  // are worked out. Without a parent there is no matrix to start from.
  SmartTransform(Parent() ? &Parent()->GetLocalMatrix() : nullptr);
}

// Compares addresses with this location and its direct children, so a grandchild is not found. The
// argument is a reference that the search can clear: a caller that still needs the unit afterwards
// must keep its own copy.
bool WELocationClass::FindInChilds(TBaseRenderUnit*& unit) {
  if (!unit) {
    EngineError("WELocationClass.FindInChilds: _OutLocation=nil", "mhl");
    return false;
  }
  if (unit == this) return true;
  if (ChildCount() == 0) return false;
  for (TBaseRenderUnit* child : *Children())
    if (child && child == unit) return true;
  unit = nullptr;
  return false;
}

// Works from the tree's helper records, so a location that has loaded no model gets no fog. The
// effects are placed by the world matrix of this moment and are not children of the location, so
// the location has to stand at its final place before the call.
void WELocationClass::CreateFog() {
  if (!tree_) return;
  const auto& helpers = tree_->UniversalHelpers();
  for (size_t i = 0; i < helpers.size(); ++i) {
    const CMUHelperRecord& h = helpers[i];
    std::string lower = h.name;
    // Only the search for "fog:" ignores case. The effect's name is cut from the original text, so
    // it keeps its case. The cast to unsigned char is needed because tolower is undefined for
    // negative values.
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("fog:") == std::string::npos) continue;
    // "fog:" and a two-character suffix frame the effect's name.
    if (h.name.size() < 4 + 2 + 1) {
      EngineError("WELocationClass.CreateFog: helper \"" + h.name + "\" names no effect", "mhl");
      continue;
    }
    // "fog:dust01" has 10 characters, so 10 - 4 - 2 = 4 are taken from position 4, which gives
    // "dust".
    const std::string fx = h.name.substr(4, h.name.size() - 4 - 2);
    D3DXVECTOR3 position;
    D3DXVECTOR3 local(h.position.x, h.position.y, h.position.z);
    D3DXVec3TransformCoord(&position, &local, &GetWorldMatrix());
    TBaseRenderUnit* templ = TBaseRenderUnit::FindFXTemplate(fx, nullptr);
    if (!templ) continue;
    // The copy is spawned from the engine's root, or from the topmost ancestor when there is no
    // engine.
    TBaseRenderUnit* root = TEngine;
    if (!root)
      for (root = this; root->Parent();) root = root->Parent();
    const FXDescrStruct description{};
    TBaseRenderUnit* copy = root->SpawnCopy(templ, &description);
    if (!copy) continue;
    copy->SetPosition({position.x, position.y, position.z});
    void* found = nullptr;
    if (copy->QueryInterface(IID_IFXSize, &found) != S_OK || !found) {
      EngineError("WELocationClass.CreateFog: par.QueryInterface(IID_ISize, fSR) <> S_OK", "mhl");
      continue;
    }
    // A shape helper carries its radius; a plain helper leaves the template's size.
    float size = 0;
    // The record's value field holds the bits of a float, so they are copied over and not
    // converted as a number.
    std::memcpy(&size, &h.value, sizeof size);
    if (size > 0) static_cast<IFXSize*>(found)->SetSize(size);
    fog_.push_back(copy);
    // The subscription is what lets Message take the unit out of fog_ when it ends by itself;
    // without it the list would keep a dangling pointer.
    copy->AddSubscriber(this);
    // Each fog gets its own key from its index among all helpers: index 0 gives 0.98 and index 250
    // gives 0.9825. The keys stay below 1 for fewer than 2000 helpers.
    copy->SetSortKey(0.98f + float(i) / 100000.0f);
  }
}

void WELocationClass::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  // Code 1 from a fog unit takes it off the list, so that KillFogAndLocations does not touch it
  // later. The loop has to end after the erase, and the base class still gets the message.
  if (code == 1)
    for (size_t i = 0; i < fog_.size(); ++i)
      if (SameEngineObject(sender, fog_[i])) {
        fog_.erase(fog_.begin() + std::ptrdiff_t(i));
        break;
      }
  TBaseRenderUnit::Message(sender, code, param);
}

// Works down the tree: a child location clears its own fog and child locations before it is killed
// itself.
void WELocationClass::KillFogAndLocations() {
  for (TBaseRenderUnit* fog : fog_) {
    // Unsubscribing comes before the kill, so that a message sent by the ending fog cannot make
    // Message erase from fog_ while this loop is walking it.
    fog->RemoveSubscriber(this);
    fog->Kill();
  }
  fog_.clear();
  if (ChildCount() == 0) return;
  for (TBaseRenderUnit* child : *Children()) {
    auto* location = dynamic_cast<WELocationClass*>(child);
    // The class is compared exactly, so a class derived from the location, such as a planet
    // system, is passed over although the cast succeeds.
    if (location && location->GetClass() == &CreateOfClass<WELocationClass>) {
      location->KillFogAndLocations();
      location->Kill();
    }
  }
}

// The fog hangs elsewhere in the tree, so the base class's teardown of this unit would not reach
// it. It is killed first, while the list is still valid.
void WELocationClass::Free() {
  KillFogAndLocations();
  // A location freed on its own (not by a parent's teardown) lets its subtree go too.
  if (ChildCount() > 0) DiscardBRU();
  TBaseRenderUnit::Free();
}

// --- the planet system ---

void WEPlanetSystemClass::Init(TBaseRenderUnit* parent) {
  // The location's Init comes first because it resets the location flags to zero; called second,
  // it would wipe the planet system bit.
  WELocationClass::Init(parent);
  SetLocationFlags(kPlanetSystem);
  environment_ = nullptr;
}

void WEPlanetSystemClass::LoadFromFile(const std::string& fileName) {
  if (TextureManager) TextureManager->ReloadAll();
  WELocationClass::LoadFromFile(fileName);
}

// Though const, this is more than a getter: the layer is set again on the environment each time it
// is asked for.
TEnvironmentClass* WEPlanetSystemClass::GetEnvironment() const {
  if (environment_) environment_->SetLayer(BRU_LAYER_ENVIRONMENT);
  return environment_;
}

void WEPlanetSystemClass::SetEnvironment(const std::string& fileName) {
  if (environment_) {
    TEnvironmentClass* old = environment_;
    // The pointer is cleared and the subscription ended before the kill, so nothing that happens
    // during the kill can reach the old environment through this system. The old unit is renamed
    // to leave the name "Environment" to its successor.
    environment_ = nullptr;
    old->RemoveSubscriber(this);
    old->Kill();
    old->SetName("Environment_DEAD");
  }
  auto* environment = TBaseRenderUnit::CreateUnit<TEnvironmentClass>(this);
  environment->SetName("Environment");
  environment->SetSortKey(0.0f);
  // It draws under the engine's root, through the root's viewport and camera; its stars,
  // suns and planets take that viewport from it.
  if (TEngine) environment->SetViewportID(TEngine->GetViewportID());
  // The pointer is stored before the load, so GetEnvironment already answers with the new
  // environment while LoadEnvironment runs. The unit joins the tree only after it has loaded.
  environment_ = environment;
  environment->AddSubscriber(this);
  environment->LoadEnvironment(fileName);
  // Without a render engine (tools, tests) the system keeps it, and frees it with itself.
  if (TEngine)
    TEngine->AddChild(environment);
  else
    AddChild(environment);
}

void WEPlanetSystemClass::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  // The sender is compared with the current environment, so a late message from a replaced one
  // does not clear the new pointer.
  if (code == 1 && environment_ && SameEngineObject(sender, environment_)) environment_ = nullptr;
  WELocationClass::Message(sender, code, param);
}

void WEPlanetSystemClass::Free() {
  // The environment lives under the engine's root; it ends with its system at the frame's end.
  if (environment_) {
    environment_->RemoveSubscriber(this);
    // An environment that is a child of this system is left to the base class's Free; one under
    // another parent would outlive the system and is killed here.
    if (environment_->Parent() != this) {
      environment_->Kill();
      environment_->SetName("Environment_DEAD");
    }
  }
  environment_ = nullptr;
  // The global must not point to a freed system. Passing null also removes the environment query.
  if (g_planetSystem == this) SetPlanetSystem(nullptr);
  WELocationClass::Free();
}

WEPlanetSystemClass* GetPlanetSystem() { return g_planetSystem; }

// Stores the pointer without owning it: a system that was current before is neither killed nor
// freed here. The object reader is installed in both cases, the environment query only for a
// system that exists.
void SetPlanetSystem(WEPlanetSystemClass* system) {
  g_planetSystem = system;
  SetPlanetObjectReader(&ReadPlanetObject);
  if (!system) {
    RE_SetEnvironmentQuery(nullptr);
    return;
  }
  // The lambda captures nothing and reads the global at each call, so it follows a later change of
  // system. It returns false when there is no system or no environment.
  RE_SetEnvironmentQuery([](TBaseRenderUnit*& environment) {
    environment = g_planetSystem ? g_planetSystem->GetEnvironment() : nullptr;
    return environment != nullptr;
  });
}

// Deletes the old world's objects first, then has Env build the new system and gives it an
// environment from the same path. Lua always gets a number back, and 0 means that no system was
// made.
int engine_CreatePlanetSystem(lua_State* L) {
  uint32_t id = 0;
  if (TBaseGameObject* objects = FindGameObjectSoft("obj")) {
    // The children are gathered before any is deleted, because Delete may change the list that is
    // being walked.
    std::vector<TBaseGameObject*> all;
    for (TBaseGameObject* child : objects->Children())
      if (child && !child->IsDeleted()) all.push_back(child);
    for (TBaseGameObject* child : all) child->Delete();
  }
  ConsoleAndLog("engine_CreatePlanetSystem: " + CallText(L));
  if (TEngine) {
    std::string name = "WayPoint";
    // ForEach gives true only when the walk met no unit named "WayPoint", so calling this again
    // does not add a second helper at the origin.
    if (TEngine->ForEach(&NotNamed, &name)) TEngine->AddHelper(name, {0, 0, 0});
  }
  GuardedGlobal("engine_CreatePlanetSystem: exeption", "mhl", [&] {
    const std::string path = ConvertPathSPTS(ArgText(L, 1));
    Env().CreatePlanetSystem(path);
    WEPlanetSystemClass* system = GetPlanetSystem();
    if (!system) {
      EngineError("engine_CreatePlanetSystem: not env.GetPlanetSystem(psys)", "mhl");
      // This return leaves only the lambda; id is still 0 and is pushed below.
      return;
    }
    system->SetEnvironment(path);
    id = system->ObjectId();
  });
  lua_pushnumber(L, double(id));
  return 1;
}

namespace {

// The checks and the planet of engine_AddEnvObj and engine_AddEnvGameObj; nullptr after a
// report.
PlanetClass* AddEnvironmentPlanet(const std::string& name) {
  WEPlanetSystemClass* system = GetPlanetSystem();
  if (!system) {
    EngineError("engine_AddEnvObj: not env.GetPlanetSystem(psys), psys: 0", "mhl");
    return nullptr;
  }
  TEnvironmentClass* environment = system->GetEnvironment();
  if (!environment) {
    EngineError("engine_AddEnvObj: not psys.GetEnvironment(envBRU)", "mhl");
    return nullptr;
  }
  CMTreeClass* tree = nullptr;
  if (!environment->GetCMTree(tree)) {
    EngineError("engine_AddEnvObj: not envBRU.GetCM(envCM)", "mhl");
    return nullptr;
  }
  // The reader is installed before AddPlanet, so that the new planet can look up its game object's
  // parameters.
  SetPlanetObjectReader(&ReadPlanetObject);
  PlanetClass* planet = nullptr;
  if (!environment->AddPlanet(name, planet) || !planet) {
    EngineError("engine_AddEnvObj: not envBRU.AddPlanet(str[0],planet)", "mhl");
    return nullptr;
  }
  return planet;
}

// Needs a current planet system, which it does not test for: both callers come here only after
// AddEnvironmentPlanet has found one. The planet is transformed before its sphere is calculated,
// and the matrix is logged last.
void PlanetFirstUpdate(PlanetClass* planet) {
  TEnvironmentClass* environment = GetPlanetSystem()->GetEnvironment();
  planet->SmartTransform(environment ? &environment->GetWorldMatrix() : nullptr);
  planet->CalcBoundingSphere(nullptr, nullptr, nullptr);
  if (FastLogClass* log = EngineLogOrNull()) log->Add(MatrixToStr(planet->GetLocalMatrix()));
}

void ConsoleOnly(const std::string& line) { Console().AddLine(line); }
void FastLogOnly(const std::string& line) {
  if (FastLogClass* log = EngineLogOrNull()) log->Add(line);
}

// The current planet system, or nullptr after the global's report.
WEPlanetSystemClass* RequireSystem(const std::string& message) {
  WEPlanetSystemClass* system = GetPlanetSystem();
  if (!system) EngineError(message, "mhl");
  return system;
}

// A render unit named by a handle argument; nullptr after a report.
TBaseRenderUnit* UnitArg(lua_State* L, int index, const std::string& context) {
  return ResolveId<TBaseRenderUnit>(ArgText(L, index), context);
}

// The entries of a list result; a name beginning with "fog_" is left out.
bool Listed(const std::string& name) { return name.rfind("fog_", 0) != 0; }

// Rounds to a whole number, with halves going to the even neighbour in the default rounding mode:
// 119.6 becomes 120 and 2.5 becomes 2.
std::string Rounded(float value) { return FloatToString(float(std::nearbyint(double(value)))); }

// Each name is followed by "#", the last one too, so two helpers give "a#b#" and none gives an
// empty text. Killed helpers are skipped, since they can still be in the container.
std::string HelpersListOf(TBaseRenderUnit* unit) {
  std::string list;
  UHelpersContainerClass* container = unit->GetUHelpersContainer();
  const int32_t count = container ? container->ChildCount() : 0;
  for (int32_t i = 0; i < count; ++i) {
    TBaseRenderUnit* helper = nullptr;
    auto* uh = unit->GetUHelperByIndex(i, helper) ? dynamic_cast<UniHelperClass*>(helper) : nullptr;
    if (!uh || uh->_Is(BRU_KILLED) || !Listed(uh->GetHelperName())) continue;
    list += uh->GetHelperName() + "#";
    FastLogOnly("uh: " + uh->GetHelperName() + "=" + VectorToStr(uh->GetPosition()) + ", hex: " + ObjToHex(uh));
  }
  return list;
}

bool DumpUnit(TBaseRenderUnit* unit, void*) {
  if (unit) FastLogOnly(unit->GetDebugName());
  // True keeps the walk going, so every unit that ForEach visits is logged.
  return true;
}

}  // namespace

int engine_AddEnvObj(lua_State* L) {
  const std::string call = CallText(L);
  ConsoleAndLog("engine_AddEnvObj: " + call);
  const std::string name = ArgText(L, 1);
  PlanetClass* planet = AddEnvironmentPlanet(name);
  if (!planet) return 0;
  // The object's name reaches Lua only as a quoted string.
  if (LuaMachine) LuaMachine->RunCommand("obj[" + LuaQuote(name) + "].hex=" + ObjIdText(planet));
  PlanetFirstUpdate(planet);
  lua_pushnumber(L, double(planet->ObjectId()));
  return 1;
}

// Does the work of engine_AddEnvObj for a caller in C++: the planet is attached to the object
// directly, where the Lua version writes its identifier into obj[name].hex.
void engine_AddEnvGameObj(TGameObject* object) {
  if (!object) return;
  PlanetClass* planet = AddEnvironmentPlanet(object->Name());
  if (!planet) return;
  PlanetFirstUpdate(planet);
  object->SetBRUHex(planet);
}

int engine_LoadLocation(lua_State* L) {
  ConsoleAndLog("engine_LoadLocation: " + CallText(L));
  WEPlanetSystemClass* psys = RequireSystem("engine_LoadLocation: not Env.GetPlanetSystem(psys)");
  if (!psys) return 0;
  uint32_t id = 0;
  GuardedGlobal("engine_LoadLocation: exeption", "mhl", [&] {
    auto* location = TBaseRenderUnit::CreateUnit<WELocationClass>(psys);
    location->LoadFromFile(ConvertPathSPTS(ArgText(L, 1)));
    psys->AddChild(location);
    psys->SmartTransform(nullptr);
    // The identifier is read last, so an exception in an earlier step leaves 0 for Lua. The whole
    // system is transformed once the location has joined it.
    id = location->ObjectId();
  });
  lua_pushnumber(L, double(id));
  return 1;
}

namespace {
// engine_AssignLocationToUHelper and engine_AssignLocationToBru share their checks and texts.
int AssignLocation(lua_State* L, bool toHelper) {
  const std::string prefix = "engine_AssignLocationToUHelper: ";
  const std::string call = CallText(L);
  ConsoleOnly(prefix + call);
  WEPlanetSystemClass* psys = RequireSystem(prefix + "Env.GetPlanetSystem(psys)=false");
  if (!psys) return 0;
  if (lua_gettop(L) < 1) {
    EngineError(prefix + "NumElements<1", "mhl");
    return 0;
  }
  TBaseRenderUnit* unit = UnitArg(L, 1, prefix + "loc");
  // The cast pointer is kept apart from unit, because FindInChilds takes unit by reference and may
  // clear it.
  auto* location = dynamic_cast<WELocationClass*>(unit);
  if (!unit) return 0;
  if (!location || !psys->FindInChilds(unit)) {
    EngineError(prefix + "not psys.FindInChildsOnly(loc)", "mhl");
    return 0;
  }
  TBaseRenderUnit* place = nullptr;
  if (toHelper) {
    const std::string name = ArgText(L, 2);
    // A helper is looked up by name within the planet system, whereas a render unit comes from a
    // handle in the second argument.
    if (!psys->GetUHelper(name, place) || !place) {
      EngineError(prefix + "not psys.GetUHelper(" + name + ",uhelper)", "mhl");
      return 0;
    }
  } else {
    place = UnitArg(L, 2, prefix + "bru");
    if (!place) return 0;
  }
  // The place's world matrix can serve as the local one because the transform that follows starts
  // without a parent matrix.
  location->SetLocalMatrix(place->GetWorldMatrix());
  // The fog stands at the helpers' places in the world: the location's world matrix is
  // brought to its new place first.
  location->SmartTransform(nullptr);
  if (toHelper) location->CreateFog();
  FastLogOnly(prefix + call + ", loc: " + location->GetName() + "={" + VectorToStr(place->GetPosition()) + "}");
  return 0;
}
}  // namespace

int engine_AssignLocationToUHelper(lua_State* L) { return AssignLocation(L, true); }
int engine_AssignLocationToBru(lua_State* L) { return AssignLocation(L, false); }

// With a second argument the helper is searched for in that location, otherwise in the planet
// system. An unknown location, or one outside the system, gives 0; a helper that is not found
// gives an error report and no value.
int engine_GetUniversalHelperHex(lua_State* L) {
  const std::string call = CallText(L);
  ConsoleAndLog("engine_GetUniversalHelperHex: " + call);
  WEPlanetSystemClass* psys = RequireSystem("engine_GetUniversalHelperHex: Env.GetPlanetSystem(psys)=false");
  if (!psys) return 0;
  const std::string name = ArgText(L, 1);
  const std::string locText = ArgText(L, 2);
  TBaseRenderUnit* helper = nullptr;
  if (!locText.empty()) {
    const int32_t id = tesks2i(locText, "engine_GetUniversalHelperHex: loc:=WELocationClass(tesks2i)");
    TBaseRenderUnit* loc = FindById<WELocationClass>(uint32_t(id));
    if (!loc || !psys->FindInChilds(loc)) {
      lua_pushnumber(L, 0);
      return 1;
    }
    if (!loc->GetUHelper(name, helper) || !helper) {
      EngineError("engine_GetUniversalHelperHex: loc.GetUHelper({UniHelperName}" + name + ",uhelper)", "mhl");
      return 0;
    }
    FastLogOnly("engine_GetUniversalHelperHex: " + call + ", helper: " + helper->GetName() + "=" +
                VectorToStr(helper->GetPosition()) + ", hex=" + ObjToHex(helper));
  } else if (!psys->GetUHelper(name, helper) || !helper) {
    EngineError("engine_GetUniversalHelperHex: not psys.GetUHelper(\"" + name + "\",uhelper)", "mhl");
    return 0;
  }
  lua_pushnumber(L, double(helper->ObjectId()));
  return 1;
}

int engine_AddEncounterHelper(lua_State* L) {
  for (int i = 1; i <= 3; ++i)
    if (ArgText(L, i).empty()) {
      // The reported index counts from 0: an empty second argument is reported as index 1.
      EngineError("engine_AddEncounterHelper: wrong parameter: \"\"; index: " + std::to_string(i - 1), "mhl");
      return 0;
    }
  const std::string call = CallText(L);
  ConsoleOnly("engine_AddEncounterHelper: " + call);
  WEPlanetSystemClass* psys = RequireSystem("engine_AddEncounterHelper: Env.GetPlanetSystem(psys)=false");
  if (!psys) return 0;
  TBaseRenderUnit* unit = UnitArg(L, 1, "engine_AddEncounterHelper: bru");
  if (!unit) return 0;
  const std::string name = ArgText(L, 2);
  const float distance = float(tesks2f(ArgText(L, 3), "engine_AddEncounterHelper: distance"));
  TBaseRenderUnit* existing = nullptr;
  if (psys->GetUHelper(name, existing) && existing) {
    EngineError("engine_AddEncounterHelper: psys.GetUWHelper(\"" + name + "\"): Helper already exists", "mhl");
    return 0;
  }
  // FindShipBRU takes its argument by reference, so it gets a copy and unit still names the given
  // ship below. It is asked only when there is an engine and the unit is a ship that has not been
  // killed.
  TBaseRenderUnit* ship = unit;
  if (!TEngine || !dynamic_cast<ShipClass*>(unit) || unit->_Is(BRU_KILLED) || !TEngine->FindShipBRU(ship)) {
    EngineError("engine_AddEncounterHelper: not TEngine.FindShipBRU(bru)", "mhl");
    return 0;
  }
  const D3DMATRIX& w = unit->GetWorldMatrix();
  const D3DVECTOR at = unit->GetPosition();
  // The helper is placed along the first row of the ship's world matrix, its local X axis in the
  // world. A ship at (10, 0, 0) whose row is (0, 0, 1), with distance 500, puts it at (10, 0,
  // 500). The row is not normalised, so a scaled ship stretches the distance.
  const D3DVECTOR position{at.x + distance * w._11, at.y + distance * w._12, at.z + distance * w._13};
  TBaseRenderUnit* helper = psys->AddUHelper(name, position, distance);
  FastLogOnly("engine_AddEncounterHelper: " + call + ", helper: " + name + "={" + VectorToStr(position) + "}");
  lua_pushnumber(L, double(helper ? helper->ObjectId() : 0));
  return 1;
}

int engine_DelGlobalHelper(lua_State* L) {
  const std::string call = CallText(L);
  ConsoleOnly("engine_DelGlobalHelper: " + call);
  WEPlanetSystemClass* psys = RequireSystem("engine_DelGlobalHelper: Env.GetPlanetSystem(psys)=false");
  if (!psys) return 0;
  TBaseRenderUnit* helper = UnitArg(L, 1, "engine_DelGlobalHelper: uh");
  if (!helper) return 0;
  GuardedGlobal("engine_DelGlobalHelper: bru.ReleaseSelf", "mhl", [&] {
    // The log line is written first, while the helper still has its own name.
    FastLogOnly("engine_DelGlobalHelper: " + call + ", helper: " + helper->GetName() + "=" +
                VectorToStr(helper->GetPosition()) + ", hex=" + ObjToHex(helper));
    helper->SetName("_deleted_" + helper->GetName());
    helper->Kill();
  });
  return 0;
}

int engine_GetHelperRange(lua_State* L) {
  WEPlanetSystemClass* psys = RequireSystem("engine_GetHelperRange: Env.GetPlanetSystem(psys)=false");
  if (!psys) return 0;
  if (RenderFrameCounter().GetFrame() < 5) {
    // Just after loading nothing was drawn yet: the matrices are brought up to date here.
    psys->SmartTransform(nullptr);
    if (TEngine) TEngine->SmartTransform(nullptr);
  }
  const std::string a = ArgText(L, 1), b = ArgText(L, 2);
  if (a.empty() || b.empty()) {
    EngineError("engine_GetHelperRange: (str[0]=\"\")or(str[1]=\"\"), " + a + ", " + b, "mhl");
    return 0;
  }
  TBaseRenderUnit* ua = UnitArg(L, 1, "engine_GetHelperRange: str[0]");
  // The second handle is resolved only when the first one was.
  TBaseRenderUnit* ub = ua ? UnitArg(L, 2, "engine_GetHelperRange: str[1]") : nullptr;
  if (!ua || !ub) {
    EngineError("engine_GetHelperRange: AV: fault", "mhl");
    return 0;
  }
  const D3DVECTOR pa = ua->GetPosition(), pb = ub->GetPosition();
  // The coordinates are widened to double before subtracting, which keeps precision far from the
  // origin. The result is rounded: (0, 0, 0) and (3, 4, 0) give 5.
  const double dx = double(pa.x) - pb.x, dy = double(pa.y) - pb.y, dz = double(pa.z) - pb.z;
  lua_pushnumber(L, std::nearbyint(std::sqrt(dx * dx + dy * dy + dz * dz)));
  return 1;
}

int engine_GetObjRadius(lua_State* L) {
  TBaseRenderUnit* unit = UnitArg(L, 1, "engine_GetObjRadius: str[0]");
  if (!unit) return 0;
  lua_pushnumber(L, double(unit->GetRadius()));
  return 1;
}

int engine_GetLocationsBSphereList(lua_State* L) {
  const std::string call = CallText(L);
  ConsoleOnly("engine_GetLocationsBSPhereList: " + call);
  WEPlanetSystemClass* psys = RequireSystem("engine_GetLocationsBSPhereList: Env.GetPlanetSystem(psys)=false");
  if (!psys) return 0;
  std::string list;
  GuardedGlobal("engine_GetLocationsBSPhereList: fault", "mhl", [&] {
    // The spheres are recalculated before they are read. The text then holds pairs, a name and its
    // rounded radius, each followed by "#". If the loop throws, the pairs gathered so far are
    // still returned.
    psys->CalcBoundingSphere(nullptr, nullptr, nullptr);
    FastLogOnly("engine_GetLocationsBSPhereList: " + call + ", psys: " + psys->GetName());
    if (std::vector<BoundingSphereStruct>* spheres = psys->GetBoundingSpheres())
      for (const BoundingSphereStruct& s : *spheres) {
        if (!Listed(s.Name)) continue;
        FastLogOnly("bs: " + s.Name + ", radius: " + FloatToString(s.Radius));
        list += s.Name + "#" + Rounded(s.Radius) + "#";
      }
  });
  lua_pushstring(L, list.c_str());
  return 1;
}

int engine_GetPlanetSystemHelpersList(lua_State* L) {
  const std::string call = CallText(L);
  ConsoleOnly("engine_GetPlanetSystemHelpersList: " + call);
  WEPlanetSystemClass* psys = RequireSystem("engine_GetPlanetSystemHelpersList: Env.GetPlanetSystem(psys)=false");
  if (!psys) return 0;
  std::string list;
  GuardedGlobal("engine_GetPlanetSystemHelpersList: AV 0x0", "mhl", [&] {
    FastLogOnly("engine_GetPlanetSystemHelpersList: " + call + ", psys: " + psys->GetName());
    list = HelpersListOf(psys);
  });
  // Lua makes its own copy of the string, so the local one may go out of scope. If the guarded
  // block threw, the text is empty.
  lua_pushstring(L, list.c_str());
  return 1;
}

int engine_GetLocationHelpersList(lua_State* L) {
  const std::string call = CallText(L);
  ConsoleOnly("engine_GetLocationHelpersList: " + call);
  WEPlanetSystemClass* psys = RequireSystem("engine_GetLocationHelpersList: Env.GetPlanetSystem(psys)=false");
  if (!psys) return 0;
  if (lua_gettop(L) < 1) {
    EngineError("engine_GetLocationHelpersList: NumElements<1", "mhl");
    return 0;
  }
  TBaseRenderUnit* loc = UnitArg(L, 1, "engine_GetLocationHelpersList: loc");
  if (!loc) return 0;
  // The planet system itself passes this test as well, since it is a location and FindInChilds
  // accepts its own address.
  if (!dynamic_cast<WELocationClass*>(loc) || !psys->FindInChilds(loc)) {
    EngineError("engine_GetLocationHelpersList: not psys.FindInChildsOnly(loc)", "mhl");
    return 0;
  }
  std::string list;
  GuardedGlobal("engine_GetLocationHelpersList: AV 0x0", "mhl", [&] {
    psys->SmartTransform(nullptr);
    FastLogOnly("engine_GetLocationHelpersList: " + call + ", loc: " + loc->GetName());
    list = HelpersListOf(loc);
  });
  lua_pushstring(L, list.c_str());
  return 1;
}

int engine_ChangeObjMesh(lua_State* L) {
  const std::string object = ArgText(L, 1), meshName = ArgText(L, 2);
  GuardedGlobal("engine_ChangeObjMesh fault...", "mhl", [&] {
    auto* o = dynamic_cast<TBaseGameSceneObject*>(
        GameObjectsList ? static_cast<TBaseGameObject*>(GameObjectsList)->findChild(object) : nullptr);
    auto* ship = dynamic_cast<ShipClass*>(o ? o->GetBRU() : nullptr);
    // Casting null gives null, so an absent list, an unknown object and a unit that is not a ship
    // all end in this one throw, which the guard handles.
    if (!ship) throw EngineFault("no ship unit");
    ship->LoadFromMesh(meshName, object, nullptr);
  });
  return 0;
}

int engine_ReloadTexture(lua_State* L) {
  std::vector<std::string> names;
  // All names are read before any texture is touched: a failure while reading an argument leaves
  // the textures as they were.
  if (!GuardedGlobal("engine_ReloadTexture: AV", "mhl", [&] {
        for (int i = 1, n = lua_gettop(L); i <= n; ++i) names.push_back(ArgText(L, i));
      }))
    return 0;
  if (TextureManager)
    for (const std::string& name : names) TextureManager->RE_ReloadTexture(name);
  return 0;
}

// Replaces the environment but keeps its planets: they are moved out, the environment is loaded
// again from its own path, and they are moved into the new one.
int engine_ReloadEnvironment(lua_State*) {
  WEPlanetSystemClass* psys = RequireSystem("engine_ReloadEnvironment: not env.GetPlanetSystem(psys)");
  if (!psys) return 0;
  GuardedGlobal("engine_ReloadEnvironment: AV", "mhl", [&] {
    TEnvironmentClass* env = psys->GetEnvironment();
    if (!env) return;
    TBaseRenderUnit* root = TEngine ? static_cast<TBaseRenderUnit*>(TEngine) : psys;
    std::vector<PlanetClass*> planets;
    if (env->ChildCount() > 0)
      for (TBaseRenderUnit* child : *env->Children())
        if (child && child->GetClass() == &TBaseRenderUnit::CreateOfClass<PlanetClass>)
          planets.push_back(static_cast<PlanetClass*>(child));
    // The planets have to leave before SetEnvironment kills the old environment, or they would end
    // with it.
    for (PlanetClass* planet : planets) root->TakeChild(planet, env);
    std::string path;
    // The path is copied out while the old environment is still there to be asked.
    env->GetEnvironmentPath(path);
    CMTreeClass* tree = nullptr;
    // The tree is released under its file name before the same path is loaded again.
    if (env->GetCMTree(tree) && tree) CMTreeManager.ReleaseCMTree(tree->GetFileName());
    psys->SetEnvironment(path);
    TEnvironmentClass* fresh = psys->GetEnvironment();
    for (PlanetClass* planet : planets) {
      // The planets' home is changed as well as their parent, so that it no longer names the old
      // environment.
      planet->SetHomeParent(fresh);
      fresh->TakeChild(planet, fresh);
    }
    FastLogOnly("engine_ReloadEnvironment: env: " + fresh->GetName());
  });
  return 0;
}

int engine_Dump(lua_State*) {
  WEPlanetSystemClass* psys = RequireSystem("engine_ReloadEnvironment: not env.GetPlanetSystem(psys)");
  if (!psys) return 0;
  FastLogOnly("PLANET SYSTEM{");
  psys->ForEach(&DumpUnit, nullptr);
  FastLogOnly("}PLANET SYSTEM");
  FastLogOnly("ENGINE{");
  if (TEngine) TEngine->ForEach(&DumpUnit, nullptr);
  FastLogOnly("}ENGINE");
  // Flushing writes out the buffered lines, so the dump can be read while the game is still
  // running.
  if (FastLogClass* log = EngineLogOrNull()) log->Flush();
  return 0;
}
