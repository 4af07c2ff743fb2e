/*
 * Loads and unloads one location of the game world, doing most of the work through calls into the
 * Lua scripts. A request enters at BeginLoadFunc, which picks a direct load or a route through the
 * scripts; LoadFunc then brings in the model, creates the objects its helpers describe and fires
 * the onLoad event. That event runs onLoadFunc, which sets up the camera, ship control, start
 * position and the location's own scripts. UnloadFunc reverses part of this by deleting the
 * objects tagged with the location's name. The loaded flag, the hex text of the model and the
 * player's list of loaded locations are the state these steps share.
 */
#include "mission/GameLocation.h"

#include <lua.hpp>

#include <vector>

#include "core/Conversions.h"
#include "core/FastLog.h"
#include "core/LuaMachine.h"
#include "core/ObjectIds.h"
#include "core/ScriptCallbacks.h"
#include "game/GameEvents.h"
#include "game/GameLists.h"
#include "game/GlobalObjects.h"
#include "game/SceneObjects.h"
#include "game/TCameraPlayer.h"
#include "mission/GameScene.h"
#include "mission/GameSubsystem.h"
#include "mission/Player.h"
#include "physics/GameCamera.h"
#include "platform/win/text.h"
#include "scene/BaseRenderUnit.h"

namespace {

template <auto Method, class T>
void BindMethod(TGameObjectMethodParam* param, T* owner) {
  // Method is a template argument, so the lambda captures nothing and gets its object back through
  // d. The cast must name the same T that owner had when it became a void*.
  param->setValue([](void* d) { (static_cast<T*>(d)->*Method)(); }, owner);
}

// Repeated loads and unloads are worth a line in the engine log: they point at a script
// that lost track of its locations.
void LogLocationError(const std::string& line) {
  // The engine log may not exist, so the line also goes to the error log in every case.
  if (FastLogClass* log = EngineLogOrNull()) log->Add(line);
  WriteErrLog(line);
}

// Null when there is no player, no ship, or the ship is not a scene object, so callers can test
// this one result instead of each link.
TBaseRenderUnit* PlayerShipUnit() {
  auto* ship = dynamic_cast<TBaseGameSceneObject*>(PlayerObj ? PlayerObj->getPShip() : nullptr);
  return ship ? ship->GetBRU() : nullptr;
}

// iSubtitles:Start(paths.data .. file): a method call, so the table goes in as self.
void StartSubtitles(const std::string& file) {
  if (!LuaMachine || !LuaMachine->State()) return;
  const std::string path = script_GetVar("paths.data") + file;
  lua_State* L = LuaMachine->State();
  // The stack height is noted here and restored at the end, so every branch below may leave values
  // behind, including the message of a failed call.
  const int top = lua_gettop(L);
  lua_pushstring(L, "iSubtitles");
  // A raw read skips metamethods, so a missing global gives nil here and is reported below instead
  // of raising an error outside lua_pcall.
  lua_rawget(L, LUA_GLOBALSINDEX);
  if (lua_istable(L, -1)) {
    lua_pushstring(L, "Start");
    lua_rawget(L, -2);
    if (lua_isfunction(L, -1)) {
      // The stack holds the table, then the function. Copying the table from index -2 puts it
      // above the function as self, and the path follows, which makes the two arguments lua_pcall
      // is told about.
      lua_pushvalue(L, -2);
      lua_pushlstring(L, path.data(), path.size());
      if (lua_pcall(L, 2, 0, 0) != 0) ReportLuaError(L, "iSubtitles:Start");
    } else {
      ReportCallbackProblem("The scripts have no function iSubtitles.Start that the engine calls");
    }
  } else {
    ReportCallbackProblem("The scripts have no table iSubtitles that the engine calls");
  }
  lua_settop(L, top);
}

// loc[<name>_npc] and the like: the field is looked up by its whole name, whatever the
// location's name holds.
void CallLocationFunction(const std::string& field) {
  if (!LuaMachine || !LuaMachine->State()) return;
  lua_State* L = LuaMachine->State();
  const int top = lua_gettop(L);
  lua_pushstring(L, "loc");
  lua_rawget(L, LUA_GLOBALSINDEX);
  if (lua_istable(L, -1)) {
    lua_pushlstring(L, field.data(), field.size());
    lua_rawget(L, -2);
    if (lua_isfunction(L, -1)) {
      if (lua_pcall(L, 0, 0, 0) != 0) ReportLuaError(L, ("loc." + field).c_str());
    } else {
      ReportCallbackProblem("The scripts have no function loc[\"" + field + "\"] that the engine calls");
    }
  } else {
    ReportCallbackProblem("The scripts have no table loc that the engine calls");
  }
  lua_settop(L, top);
}

}  // namespace

TGameLocation::TGameLocation() { Build(); }
TGameLocation::TGameLocation(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {
  Build();
}

void TGameLocation::Build() {
  // The list has to exist before onLoad_, which takes it as its parent.
  events_ = new TGameEventList("events", this);
  onLoad_ = new TonLoad("onLoad", events_);
  onLoad_->SetEventMethod<&TGameLocation::onLoadFunc>(this);
  name_ = new TGameObjectStringParam("name", this);
  description_ = new TGameObjectStringParam("description", this);
  mesh_ = new TGameObjectStringParam("mesh", this);
  helper_ = new TGameObjectStringParam("helper", this);
  loaded_ = new TGameObjectIntParam("loaded", this);
  hex_ = new TGameObjectStringParam("hex", this);
  helperHex_ = new TGameObjectStringParam("helperHex", this);
  radius_ = new TGameObjectSubParam("radius", this);
  subsystem_ = new TGameObjectStringParam("subsystem", this);
  saveFileName_ = new TGameObjectStringParam("saveFileName", this);
  load_ = new TGameObjectMethodParam("load", this);
  BindMethod<&TGameLocation::LoadFunc>(load_, this);
  unload_ = new TGameObjectMethodParam("unload", this);
  BindMethod<&TGameLocation::UnloadFunc>(unload_, this);
  beginLoad_ = new TGameObjectMethodParam("beginLoad", this);
  BindMethod<&TGameLocation::BeginLoadFunc>(beginLoad_, this);
  helpers_ = new TGameHelperList("helpers", this);
  isCutScene_ = new TGameObjectIntParam("isCutScene", this);
  isNormalLocation_ = new TGameObjectIntParam("isNormalLocation", this);
  subtitles_ = new TGameObjectStringParam("subtitles", this);
  // The loop reaches only direct children. onLoad_ sits one level lower, under events_, so it is
  // marked separately.
  for (TBaseGameObject* child : Children()) child->SetHeldByCode();
  onLoad_->SetHeldByCode();
}

// The owner is two levels up: the direct parent is a list and the subsystem holds that list. Null
// when either step fails, and callers must allow for it.
TGameSubsystem* TGameLocation::Subsystem() const {
  TBaseGameObject* list = Parent();
  return list ? dynamic_cast<TGameSubsystem*>(list->Parent()) : nullptr;
}

// Does nothing for a station or background subsystem. Otherwise the cut scene flag is tested
// before the normal one, so a location with both set takes the toBlack route; with neither set it
// loads at once, without the scripts.
void TGameLocation::BeginLoadFunc() {
  TGameSubsystem* sub = Subsystem();
  if (sub && (sub->IsInstation()->value() == 1 || sub->IsBackgroundRoot()->value() == 1 ||
              sub->IsBackgroundCredits()->value() == 1))
    return;
  if (isCutScene_->value() == 1) {
    // The name reaches Lua as a quoted string inside the text that toBlack runs later.
    CallScript("toBlack", {"realLoadLocation(" + LuaQuote(Name()) + ")"});
  } else if (isNormalLocation_->value() == 1) {
    CallScript("realLoadLocation", {Name()});
  } else {
    LoadFunc();
  }
}

void TGameLocation::LoadFunc() {
  if (loaded_->value() == 1)
    LogLocationError(W1251("TGameLocation.LoadFunc error: попытка повторной загрузки локации ") + GetFullName());
  // Set before any script call, so a script that reads the flag during the load already sees 1.
  loaded_->setValue(1);
  const std::string& name = Name();
  // For a location named dock this gives "location:dock", the text later passed to
  // engine_AssignLocationToUHelper together with hex.
  helper_->setValue("location:" + name);
  std::string hex;
  CallScriptForText("engine_LoadLocation", {mesh_->value()}, hex);
  hex_->setValue(hex);
  UpdateSceneLoadingBar();

  CallScript("loadLocationFiles", {name});
  UpdateSceneLoadingBar();
  CallScript("engine_AssignLocationToUHelper", {hex, helper_->value()});
  UpdateSceneLoadingBar();
  TGameSubsystem* sub = Subsystem();
  // A location outside any subsystem falls back to the name stored in its own field.
  const std::string subName = sub ? sub->Name() : subsystem_->value();
  CallScript("updateLocalHelpers", {subName, name, hex});
  UpdateSceneLoadingBar();

  // Each helper gives a pair. Here g is the space model and n the id, so n = crate yields max_name
  // "mesh:crate". The location entry carries the name that UnloadFunc compares with.
  TGameHelperList::ForEachHelper(helpers_->Mesh(), [&name](const std::string& g, const std::string& n) {
    const std::string maxName = "mesh:" + n;
    CallScript("CreateObj", {ScriptArg::Table({{"id", n},
                                               {"class", "scenic"},
                                               {"spacemodel", g},
                                               {"max_name", maxName},
                                               {"location", name},
                                               {"selectable", ScriptArg::Number(0)},
                                               {"fract_cost", ScriptArg::Number(0)},
                                               {"indestructable", ScriptArg::Number(3)}})});
  });
  // For these helpers g is the class of the object to create, not a model.
  TGameHelperList::ForEachHelper(helpers_->Gen(), [&name](const std::string& g, const std::string& n) {
    const std::string maxName = "gen:" + n;
    CallScript("CreateObj",
               {ScriptArg::Table({{"id", n}, {"class", g}, {"max_name", maxName}, {"location", name}})});
  });
  // Only the second value of the pair is used. Triggers and the anchors below differ just in
  // SOClass and the prefix of max_name.
  TGameHelperList::ForEachHelper(helpers_->Trigger(), [&name](const std::string&, const std::string& n) {
    const std::string maxName = "trigger:" + n;
    CallScript("addTrigger", {ScriptArg::Table({{"SOClass", ScriptArg::Number(12)},
                                                {"id", n},
                                                {"max_name", maxName},
                                                {"location", name}})});
  });
  TGameHelperList::ForEachHelper(helpers_->Anchor(), [&name](const std::string&, const std::string& n) {
    const std::string maxName = "anchor:" + n;
    CallScript("addTrigger", {ScriptArg::Table({{"SOClass", ScriptArg::Number(13)},
                                                {"id", n},
                                                {"max_name", maxName},
                                                {"location", name}})});
  });

  // Registered before the event fires, so its handlers find the location already in the player's
  // list.
  if (PlayerObj) PlayerObj->addLoadedLocation(name);
  onLoad_->Activate();
}

// Runs when LoadFunc activates onLoad_, since Build binds it there. The subsystem's own onLoad
// event comes last, after the camera, the ship and the location's scripts have been dealt with.
void TGameLocation::onLoadFunc(TEngineObject*, TEngineObject*) {
  // 1. A fresh track for the location's camera.
  if (CameraPlayerObj) CameraPlayerObj->clearTracks();
  CallScript("engine_Execute", {"cameraPlayer", "newTrack", "track2"});

  // 2. The camera and the user's control, by the kind of subsystem and location.
  TGameSubsystem* sub = Subsystem();
  TBaseGameObject* ship = PlayerObj ? PlayerObj->getPShip() : nullptr;
  // The first matching branch wins: station, background, cut scene, then normal location. The
  // subsystem's kind therefore overrides the location's own flags, as in BeginLoadFunc.
  if (sub && sub->IsInstation()->value() == 1) {
    if (PlayerObj) PlayerObj->SelfShipControl()->setValue(0);
    if (GameCamera) GameCamera->StartOrbit(PlayerShipUnit(), 90, 300, 400);
  } else if (sub && (sub->IsBackgroundRoot()->value() == 1 || sub->IsBackgroundCredits()->value() == 1)) {
    if (PlayerObj) PlayerObj->SelfShipControl()->setValue(0);
  } else if (isCutScene_->value() == 1) {
    CallScript("toBlack", {"toWideScreen()", ScriptArg::Table({{"NoMute", ScriptArg::Number(1)}})});
    if (!subtitles_->value().empty()) StartSubtitles(subtitles_->value());
  } else if (isNormalLocation_->value() == 1) {
    if (GameCamera) {
      GameCamera->ResetFreeLookMode();
      GameCamera->StopOrbit();
    }
    // A ship can only come from PlayerObj, so a non-null ship also proves PlayerObj is set for the
    // call below.
    if (ship) {
      if (GameCamera) GameCamera->OnObject(PlayerShipUnit());
      CallScript("camera.fluctuation");
      PlayerObj->SelfShipControl()->setValue(1);
      if (sub) sub->Minimap()->ApplyToMap(sub->GetFullName());
    }
  }

  // 3. The ship starts at the location's "mission:start".
  if (PlayerShipUnit()) {
    // The location of the same name in the player's current subsystem is preferred, since its hex
    // may name another model; this object serves when there is none.
    TGameLocation* self = this;
    if (PlayerObj && GameSceneObj) {
      const std::string subName = PlayerObj->Get("subsystem")->stringValue();
      auto* current = dynamic_cast<TGameSubsystem*>(GameSceneObj->findChild(subName));
      if (current && current->FindLocation(Name())) self = current->FindLocation(Name());
    }
    uint32_t id = 0;
    // When the hex text does not parse, or the unit or its start helper is not found, the ship
    // stays where it is.
    if (ObjectIds::ParseId(self->Hex()->value(), id)) {
      TBaseRenderUnit* unit = FindById<TBaseRenderUnit>(id);
      TBaseRenderUnit* start = nullptr;
      if (unit && unit->GetUHelper("mission:start", start) && start) {
        CallScript("engine_PhCommand", {PlayerObj->getPShip()->GetPath(), "teleport", "",
                                        std::to_string(start->ObjectId())});
      }
    }
  }

  // 4. The player's scene trigger anew.
  if (GameObjectsList) {
    // The old trigger is deleted before the new one is added, because both use the id "Scene".
    if (TBaseGameObject* scene = GameObjectsList->findChild("Scene")) {
      scene->Delete();
      CallScript("addTrigger", {ScriptArg::Table({{"id", "Scene"}, {"max_name", "model:player"}})});
    }
  }

  // 5. The location's own scripts.
  CallLocationFunction(Name() + "_npc");
  // For a location named dock the calls are loc["dock_npc"] and then loc["dock_startscript"]. A
  // missing or failing first function is reported and does not stop the second.
  CallLocationFunction(Name() + "_startscript");

  // 6.
  if (sub) sub->OnLoad()->Activate();
}

// Unlike LoadFunc, this stops after logging when the flag is already 0, so nothing is deleted or
// removed twice.
void TGameLocation::UnloadFunc() {
  if (loaded_->value() == 0) {
    LogLocationError(W1251("TGameLocation.UnloadFunc error: попытка выгрузки незагруженной локации ") +
                     GetFullName());
    return;
  }
  loaded_->setValue(0);
  const std::string& name = Name();
  TBaseGameObject* ship = PlayerObj ? PlayerObj->getPShip() : nullptr;
  if (GameObjectsList) {
    // The loop walks a copy, because Delete may change the list it came from.
    const std::vector<TBaseGameObject*> objects = GameObjectsList->Children();
    for (TBaseGameObject* object : objects) {
      // The player's ship is kept even if its location field matches. Objects already marked
      // deleted are passed over.
      if (!object || object->IsDeleted() || object == ship) continue;
      // Objects without a location field belong to no location and stay.
      TBaseGameObject* location = object->findChild("location");
      if (location && location->stringValue() == name) object->Delete();
    }
  }
  if (PlayerObj) PlayerObj->removeLoadedLocation(name);
}
