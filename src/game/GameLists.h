#pragma once
// Lists under "_G" whose behaviour belongs to the world, mesh, task and detector code;
// here they are the named lists the tree needs.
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

// "targetedObjects".
class TGameTargetedObjects : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameTargetedObjects)
 public:
  TGameTargetedObjects() = default;
  TGameTargetedObjects(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {}
  // Its entries are the ships' "isTargeted" events, owned by their ships.
  bool HoldsReferencesOnly() const override { return true; }
};

// "gameDetectors".
class TGameDetectors : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameDetectors)
 public:
  TGameDetectors() = default;
  TGameDetectors(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {}
  // Its entries are the ships' "detectorsLink" events, owned by their ships.
  bool HoldsReferencesOnly() const override { return true; }
};
