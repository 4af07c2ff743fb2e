#pragma once
// Entries of the mesh table "mesh": one per model, made on its first lookup by the
// scripts' updateMeshToEngine from the Lua "mesh" table.
#include <string>

#include "game/BaseGameObject.h"

class TGameObjectSubParam;
class TBaseRenderUnit;
class IBRUCollisionInfo;
class TGameObjectIntParam;

// {2AF89218-F74F-4CF8-9AB4-F9F4EF890725}
constexpr GUID IID_IGameMeshedObject = {0x2AF89218, 0xF74F, 0x4CF8, {0x9A, 0xB4, 0xF9, 0xF4, 0xEF, 0x89, 0x07, 0x25}};

// An object with a model of the mesh table.
class IGameMeshedObject : public virtual IEngineObject {
 public:
  // The object's mesh table entry, or nullptr.
  virtual TBaseGameObject* GetMesh() = 0;

 protected:
  ~IGameMeshedObject() = default;
};

// The physics parameters of a model.
// Leaves the hit mark `mark` on the hull `hitUnit` of `hitObject` where `info` says the hit
// was, sized by the object's mesh entry ("defectSizeMultiplier", 1 without one).
void SpawnHullMark(TBaseRenderUnit* mark, TEngineObject* hitObject, TBaseRenderUnit* hitUnit, IBRUCollisionInfo* info);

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

  // Plays the entry's "destroyFx" list for the destroyed `object` (nothing with "poorfx"
  // set); the longest "time" of its entries, which the object waits before it goes.
  float spawnDestroyFx(TBaseGameObject* object);

 private:
  void Build();
  TBaseGameObjectList* destroyFx_ = nullptr;
};

// Gives the model builders' adapter its way into the mesh table (done at program start).
void InstallMeshEntryAccess();
