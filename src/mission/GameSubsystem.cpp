/*
 * Brings a subsystem of the scene up and takes it down. LoadFunc strips and releases the player
 * ship, sets the map, publishes the subsystem's name, has script functions build the planet
 * system, then loads the chosen locations and asks for the player ship last. UnloadFunc returns
 * the ship's regimes to the base one and unloads the locations flagged as loaded. Both are bound
 * to the "load" and "unload" parameters that scripts call. The helper lists and the minimap are
 * child objects supplying the data for these steps.
 */
#include "mission/GameSubsystem.h"

#include <lua.hpp>

#include "core/ClassManager.h"
#include "core/EngineError.h"
#include "core/FastLog.h"
#include "core/LuaAdapter.h"
#include "core/LuaMachine.h"
#include "core/ScriptCallbacks.h"
#include "game/GameEvents.h"
#include "game/GameObject.h"
#include "game/GlobalObjects.h"
#include "game/Item.h"
#include "game/ObjectEffects.h"
#include "game/Slots.h"
#include "game/TCameraPlayer.h"
#include "interface/DeskTop.h"
#include "mission/GameLocation.h"
#include "mission/HUD_Map.h"
#include "mission/Player.h"
#include "mission/PlayerShipRegimes.h"

namespace {
TClassRegistration<TGameSubsystem, TBaseGameObject> regSubsystem("TGameSubsystem");
TClassRegistration<TGameLocation, TBaseGameObject> regLocation("TGameLocation");
TClassRegistration<TGameMinimap, TBaseGameObject> regMinimap("TGameMinimap");
TClassRegistration<TGameHelperList, TBaseGameObject> regHelperList("TGameHelperList");

void DeskTopLoadingBar() {
  if (DeskTop) DeskTop->UpdateLoadingBar();
}
// Never null: SetLoadingBarHook puts the default back when given null, so UpdateSceneLoadingBar
// can call it unchecked.
LoadingBarHook loadingBarHook = &DeskTopLoadingBar;

// player.subsystem on the script side, set without running a script's metamethods.
void SetScriptPlayerSubsystem(const std::string& name) {
  if (!LuaMachine || !LuaMachine->State()) return;
  lua_State* L = LuaMachine->State();
  // rawget replaces the key with the value of player. With the two strings pushed above it the
  // table sits at -3; rawset takes both strings off, and the final pop removes the table, or
  // whatever non-table value was found, so the stack ends as it began.
  lua_pushstring(L, "player");
  lua_rawget(L, LUA_GLOBALSINDEX);
  if (lua_istable(L, -1)) {
    lua_pushstring(L, "subsystem");
    lua_pushlstring(L, name.data(), name.size());
    lua_rawset(L, -3);
  }
  lua_pop(L, 1);
}

// Step 1 of the load: the player ship loses its effects and the items in its slots.
void ResetPlayerShip() {
  // PlayerObj is used unchecked here: the caller has to test it first, as LoadFunc does.
  auto* ship = dynamic_cast<TGameObject*>(PlayerObj->getPShip());
  if (!ship) return;
  if (TBaseGameObject* effects = ship->Effects()) {
    // Iterates over a copy, so that a Delete which changes the list of effects cannot disturb the
    // loop.
    const std::vector<TBaseGameObject*> all = effects->Children();
    for (TBaseGameObject* effect : all)
      if (effect && !effect->IsDeleted()) effect->Delete();
  }
  if (TBaseGameObject* slots = ship->Slots()) {
    for (TBaseGameObject* child : slots->Children()) {
      auto* slot = dynamic_cast<TGameSlot*>(child);
      if (slot && !slot->IsDeleted() && slot->Item() && slot->Item()->getValue()) slot->Item()->setValue(nullptr);
    }
  }
}

template <auto Method, class T>
void BindMethod(TGameObjectMethodParam* param, T* owner) {
  // The method is a template argument, so the lambda captures nothing and can be passed as a plain
  // function pointer. The owner travels as void* and is cast back to T, so it must be passed as
  // exactly that type and stay alive as long as the parameter can be called.
  param->setValue([](void* d) { (static_cast<T*>(d)->*Method)(); }, owner);
}
}  // namespace

void SetLoadingBarHook(LoadingBarHook hook) { loadingBarHook = hook ? hook : &DeskTopLoadingBar; }
void UpdateSceneLoadingBar() { loadingBarHook(); }

// ---------------------------------------------------------------- TGameHelperList

TGameHelperList::TGameHelperList() { Build(); }
TGameHelperList::TGameHelperList(const std::string& name, TBaseGameObject* parent)
    : TBaseGameObjectList(name, parent) {
  Build();
}

void TGameHelperList::Build() {
  gen_ = new TBaseGameObjectList("gen", this);
  trigger_ = new TBaseGameObjectList("trigger", this);
  anchor_ = new TBaseGameObjectList("anchor", this);
  mesh_ = new TBaseGameObjectList("mesh", this);
  // Runs after the lists are created, since it marks only the children present at that moment; the
  // class keeps their addresses.
  for (TBaseGameObject* child : Children()) child->SetHeldByCode();
}

// ---------------------------------------------------------------- TGameMinimap

TGameMinimap::TGameMinimap() { Build(); }
TGameMinimap::TGameMinimap(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {
  Build();
}

void TGameMinimap::Build() {
  image_ = new TGameObjectStringParam("image", this);
  dx_ = new TGameObjectIntParam("dx", this);
  dy_ = new TGameObjectIntParam("dy", this);
  angle_ = new TGameObjectSubParam("angle", this);
  scale_ = new TGameObjectSubParam("scale", this);
  // With this default the map is drawn at 1/1000, so 5000 world units become 5 map units.
  scale_->setValue(1000);
  for (TBaseGameObject* child : Children()) child->SetHeldByCode();
}

// A scale of 0 is reported even when there is no map. With a map, the image, offsets and angle are
// still applied and only the old scale is kept.
void TGameMinimap::ApplyToMap(const std::string& owner) const {
  if (scale_->value() == 0) {
    // The map's scale is the reciprocal: 0 would make it infinite.
    ReportCallbackProblem("TGameMinimap: the minimap scale of " + owner + " is 0; the map keeps its scale");
  }
  TMap* map = DeskTopMap();
  if (!map) return;
  const float scale = scale_->value() == 0 ? map->Scale() : 1.0f / scale_->value();
  map->SetMap(image_->value(), dx_->value(), dy_->value(), angle_->value(), scale);
}

// ---------------------------------------------------------------- TGameSubsystem

TGameSubsystem::TGameSubsystem() { Build(); }
TGameSubsystem::TGameSubsystem(const std::string& name, TBaseGameObject* parent)
    : TBaseGameObjectList(name, parent) {
  Build();
}

void TGameSubsystem::Build() {
  load_ = new TGameObjectMethodParam("load", this);
  BindMethod<&TGameSubsystem::LoadFunc>(load_, this);
  unload_ = new TGameObjectMethodParam("unload", this);
  BindMethod<&TGameSubsystem::UnloadFunc>(unload_, this);
  locations_ = new TBaseGameObjectList("locations", this);
  // Children created in "locations" without a class of their own become TGameLocation objects.
  locations_->SetDefaultChildClass(ClassManager().FindClassSoft("TGameLocation"));
  helpers_ = new TGameHelperList("helpers", this);
  mesh_ = new TGameObjectStringParam("mesh", this);
  isInstation_ = new TGameObjectIntParam("isInstation", this);
  isBackgroundRoot_ = new TGameObjectIntParam("isBackgroundRoot", this);
  isBackgroundCredits_ = new TGameObjectIntParam("isBackgroundCredits", this);
  onLoad_ = new TonLoad("onLoad", this);
  // Fired when a location has started: only the scripts' code attached to it runs.
  onLoad_->SetEventMethod([](void*, TEngineObject*, TEngineObject*) {}, nullptr);
  minimap_ = new TGameMinimap("minimap", this);
  for (TBaseGameObject* child : Children()) child->SetHeldByCode();
}

TGameLocation* TGameSubsystem::FindLocation(const std::string& name) const {
  return dynamic_cast<TGameLocation*>(locations_->findChild(name));
}

void TGameSubsystem::LoadFunc() {
  // 1. The player ship starts bare and is let go.
  if (PlayerObj) {
    PlayerObj->SelfShipControl()->setValue(0);
    // Has to come before setShip(nullptr), because it reaches the ship through the player.
    ResetPlayerShip();
    PlayerObj->setShip(nullptr);
  }
  // 2. The camera and the tactical map.
  UpdateSceneLoadingBar();
  if (CameraPlayerObj) CameraPlayerObj->stopTracks();
  if (TMap* map = DeskTopMap()) map->Upload();
  minimap_->ApplyToMap(GetFullName());
  UpdateSceneLoadingBar();
  UpdateSceneLoadingBar();
  // 3.
  if (PlayerObj) PlayerObj->Get("subsystem")->stringUpdate(Name());
  SetScriptPlayerSubsystem(Name());
  // 4. The planet system and what belongs to the whole subsystem.
  UpdateSceneLoadingBar();
  UpdateSceneLoadingBar();
  CallScript("engine_CreatePlanetSystem", {mesh_->value()});
  UpdateSceneLoadingBar();
  CallScript("updateLocSpheres", {Name()});
  UpdateSceneLoadingBar();
  CallScript("updateGlobalHelpers", {Name()});
  UpdateSceneLoadingBar();
  CallScript("addTrigger", {ScriptArg::Table({{"id", "Scene"}, {"max_name", "model:player"}})});
  UpdateSceneLoadingBar();
  // 5. The global objects.
  if (IniParamInt(IniKey::loadGlobalObjects, 0) != 0) {
    // A group "rock_" with a child "a" gives id "rock_a", spacemodel "rock_" and max_name
    // "mesh:rock_a", so the group's members share one model. A plain entry "moon" gives "moon" for
    // both id and spacemodel.
    TGameHelperList::ForEachHelper(helpers_->Mesh(), [](const std::string& g, const std::string& n) {
      const std::string maxName = "mesh:" + n;
      CallScript("createGlobalObj", {ScriptArg::Table({{"id", n},
                                                       {"class", "planet"},
                                                       {"spacemodel", g},
                                                       {"max_name", maxName},
                                                       {"selectable", ScriptArg::Number(0)},
                                                       {"indestructable", ScriptArg::Number(3)}})});
    });
  }
  // 6. The locations loaded before: those the player lists, else those flagged.
  UpdateSceneLoadingBar();
  TBaseGameObject* listed = PlayerObj ? PlayerObj->findChild("loadedLocations") : nullptr;
  // A list that is missing or empty falls back to the flags. A list with entries decides alone: if
  // it names A while B is flagged 1, only A is loaded.
  const bool useList = listed && listed->Count() > 0;
  // A location's load may change the list: take the set first.
  std::vector<TGameLocation*> toLoad;
  for (TBaseGameObject* child : locations_->Children()) {
    auto* location = dynamic_cast<TGameLocation*>(child);
    if (!location || location->IsDeleted()) continue;
    const bool take = useList ? listed->findChild(location->Name()) != nullptr : location->Loaded()->value() == 1;
    if (take) toLoad.push_back(location);
  }
  for (TGameLocation* location : toLoad) {
    // The flag may still be 1 from the earlier load; it is cleared so that LoadFunc does not start
    // on a location already marked as loaded.
    location->Loaded()->setValue(0);
    location->LoadFunc();
  }
  // 7.
  UpdateSceneLoadingBar();
  // Comes last, once the planet system and the locations have been loaded; the old ship was let go
  // in step 1.
  CallScript("addPlayerShip");
}

void TGameSubsystem::UnloadFunc() {
  if (PlayerObj) {
    PlayerObj->setPShipRegime("TPlayerShipBaseRegime");
    PlayerObj->setPShipRegime2("TPlayerShipBaseRegime");
    PlayerObj->setPShipRegimeForsage("TPlayerShipBaseRegime");
  }
  // The set is collected before the first unload, so changes that unloading makes to the list or
  // the flags do not alter which locations are visited.
  std::vector<TGameLocation*> loaded;
  for (TBaseGameObject* child : locations_->Children()) {
    auto* location = dynamic_cast<TGameLocation*>(child);
    if (location && !location->IsDeleted() && location->Loaded()->value() == 1) loaded.push_back(location);
  }
  for (TGameLocation* location : loaded) location->UnloadFunc();
}
