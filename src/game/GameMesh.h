#pragma once
// Entries of the mesh table "mesh": one per model, made on its first lookup by the
// scripts' updateMeshToEngine from the Lua "mesh" table.
#include <string>

#include "game/BaseGameObject.h"

class TGameObjectSubParam;
class TGameObjectIntParam;

// The physics parameters of a model.
class TGamePhysicParams : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGamePhysicParams)
 public:
  TGamePhysicParams();
  TGamePhysicParams(const std::string& name, TBaseGameObject* parent);

 private:
  void Build();
};

class TGameMeshCilinder : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameMeshCilinder)
 public:
  TGameMeshCilinder();
  TGameMeshCilinder(const std::string& name, TBaseGameObject* parent);

 private:
  void Build();
};

class TGameMeshFlare : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameMeshFlare)
 public:
  TGameMeshFlare();
  TGameMeshFlare(const std::string& name, TBaseGameObject* parent);

 private:
  void Build();
};

class TGameMeshNozzle : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameMeshNozzle)
 public:
  TGameMeshNozzle();
  TGameMeshNozzle(const std::string& name, TBaseGameObject* parent);

 private:
  void Build();
};

// One model's entry.
class TGameMesh : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameMesh)
 public:
  TGameMesh();
  TGameMesh(const std::string& name, TBaseGameObject* parent);

 private:
  void Build();
};

// Gives the model builders' adapter its way into the mesh table (done at program start).
void InstallMeshEntryAccess();
