#pragma once
// A star-system subsystem of "scene": its planet-system model, its global objects, its
// locations and its tactical map. Loading it resets the player ship, builds the planet
// system and the global objects and reloads the locations loaded before; most of the
// detailed work is done by the scripts' functions, which the load calls in a fixed order.
#include <string>
#include <typeinfo>

#include "game/GameParams.h"

class TGameEvent;
class TGameLocation;

// Helper names of a subsystem or a location: four lists of entries, each a helper name or
// a group (a plain list) whose children are helper names.
class TGameHelperList : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameHelperList)
 public:
  TGameHelperList();
  TGameHelperList(const std::string& name, TBaseGameObject* parent);
  TBaseGameObjectList* Gen() const { return gen_; }
  TBaseGameObjectList* Trigger() const { return trigger_; }
  TBaseGameObjectList* Anchor() const { return anchor_; }
  TBaseGameObjectList* Mesh() const { return mesh_; }

  // Calls `fn(group, name)` for every helper of the list: for a plain entry both are its
  // name; for each child of a group, the group's name and the group's name + the child's.
  template <class Fn>
  static void ForEachHelper(TBaseGameObject* list, Fn&& fn) {
    for (TBaseGameObject* entry : list->Children()) {
      if (!entry || entry->IsDeleted()) continue;
      if (typeid(*entry) == typeid(TBaseGameObjectList)) {
        for (TBaseGameObject* child : entry->Children())
          if (child && !child->IsDeleted()) fn(entry->Name(), entry->Name() + child->Name());
      } else {
        fn(entry->Name(), entry->Name());
      }
    }
  }

 private:
  void Build();
  TBaseGameObjectList* gen_ = nullptr;
  TBaseGameObjectList* trigger_ = nullptr;
  TBaseGameObjectList* anchor_ = nullptr;
  TBaseGameObjectList* mesh_ = nullptr;
};

// The tactical map's picture and placement for a subsystem.
class TGameMinimap : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameMinimap)
 public:
  TGameMinimap();
  TGameMinimap(const std::string& name, TBaseGameObject* parent);
  TGameObjectStringParam* Image() const { return image_; }
  TGameObjectIntParam* Dx() const { return dx_; }
  TGameObjectIntParam* Dy() const { return dy_; }
  TGameObjectSubParam* Angle() const { return angle_; }
  TGameObjectSubParam* Scale() const { return scale_; }

  // Hands the settings to the desktop's map (none: nothing). A scale of 0 has no
  // reciprocal: it is reported naming `owner` and the map keeps its scale.
  void ApplyToMap(const std::string& owner) const;

 private:
  void Build();
  TGameObjectStringParam* image_ = nullptr;
  TGameObjectIntParam* dx_ = nullptr;
  TGameObjectIntParam* dy_ = nullptr;
  TGameObjectSubParam* angle_ = nullptr;
  TGameObjectSubParam* scale_ = nullptr;
};

class TGameSubsystem : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameSubsystem)
 public:
  TGameSubsystem();
  TGameSubsystem(const std::string& name, TBaseGameObject* parent);

  void LoadFunc();
  void UnloadFunc();

  TBaseGameObjectList* Locations() const { return locations_; }
  TGameHelperList* Helpers() const { return helpers_; }
  TGameObjectStringParam* Mesh() const { return mesh_; }
  TGameObjectIntParam* IsInstation() const { return isInstation_; }
  TGameObjectIntParam* IsBackgroundRoot() const { return isBackgroundRoot_; }
  TGameObjectIntParam* IsBackgroundCredits() const { return isBackgroundCredits_; }
  TGameEvent* OnLoad() const { return onLoad_; }
  TGameMinimap* Minimap() const { return minimap_; }
  // The location of that name, or nullptr.
  TGameLocation* FindLocation(const std::string& name) const;

 private:
  void Build();
  TGameObjectMethodParam* load_ = nullptr;
  TGameObjectMethodParam* unload_ = nullptr;
  TBaseGameObjectList* locations_ = nullptr;
  TGameHelperList* helpers_ = nullptr;
  TGameObjectStringParam* mesh_ = nullptr;
  TGameObjectIntParam* isInstation_ = nullptr;
  TGameObjectIntParam* isBackgroundRoot_ = nullptr;
  TGameObjectIntParam* isBackgroundCredits_ = nullptr;
  TGameEvent* onLoad_ = nullptr;
  TGameMinimap* minimap_ = nullptr;
};

// One step of the desktop's loading bar. Tests count the steps through their own hook.
using LoadingBarHook = void (*)();
void SetLoadingBarHook(LoadingBarHook hook);
void UpdateSceneLoadingBar();
