#pragma once
// Lists under "_G" whose behaviour belongs to the world, mesh, task and detector code;
// here they are the named lists the tree needs.
#include <utility>
#include <vector>

#include "game/BaseGameObject.h"

// "obj": every game object of the world.
class TGameObjects : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameObjects)
 public:
  TGameObjects() = default;
  TGameObjects(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {}
};

// "sequences": task sequence templates.
class TGameTaskSequences : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameTaskSequences)
 public:
  TGameTaskSequences() = default;
  TGameTaskSequences(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {}
};

// "mesh": the game's copy of the Lua mesh table.
class TGameMeshTable : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameMeshTable)
 public:
  TGameMeshTable() = default;
  TGameMeshTable(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {}
  // The entry of that model; an entry not made yet is made by the scripts'
  // updateMeshToEngine and looked up once more (null when it still is missing).
  TBaseGameObject* findChild(const std::string& name) override;
};

class TonTick;
class TGameObject;
class TBaseRenderUnit;

// "targetedObjects": the registrations (events) of the objects that can be targeted; they
// belong to their objects.
class TGameTargetedObjects : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameTargetedObjects)
 public:
  TGameTargetedObjects() = default;
  TGameTargetedObjects(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {}
  // Its entries are the ships' "isTargeted" events, owned by their ships.
  bool HoldsReferencesOnly() const override { return true; }
};

// "gameDetectors": the registrations of the objects that see stealthed ones. Its own
// "onTick", outside the tree, runs the detection pass every frame.
class TGameDetectors : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameDetectors)
 public:
  TGameDetectors();
  TGameDetectors(const std::string& name, TBaseGameObject* parent);
  ~TGameDetectors() override;
  // Its entries are the ships' "detectorsLink" events, owned by their ships.
  bool HoldsReferencesOnly() const override { return true; }
  // Every targeted object is undetected, then detected by the first hostile detector
  // whose reach covers the gap between them.
  void onTickFunc(TEngineObject* eventObj, TEngineObject* eventData);
  TonTick* OnTick() const { return onTick_; }

 private:
  void Build();
  TonTick* onTick_ = nullptr;
  // The placed detectors of the running pass; its room is kept from frame to frame.
  std::vector<std::pair<TGameObject*, TBaseRenderUnit*>> placed_;
};
