#pragma once
// Named templates under "spaceobj": values that patterns inherit from one another by name,
// and a mesh reference. engine_SpawnVar asks a pattern to spawn through ISpaceObjectPattern.
#include <string>

#include "game/BaseGameObject.h"

class TGameObjectStringParam;
class TGameMeshLink;
class TonCreated;

// {0E54EF59-4461-4F48-94E3-767979F6C7B2}
constexpr GUID IID_ISpaceObjectPattern = {0x0E54EF59, 0x4461, 0x4F48, {0x94, 0xE3, 0x76, 0x79, 0x79, 0xF6, 0xC7, 0xB2}};

class ISpaceObjectPattern : public virtual IEngineObject {
 public:
  virtual void spawn(const std::string& name, TBaseGameObject* parent) = 0;

 protected:
  ~ISpaceObjectPattern() = default;
};

class TGameSpaceObjectPattern : public TBaseGameObjectList, public virtual ISpaceObjectPattern {
  GAME_OBJECT_CLASS(TGameSpaceObjectPattern)
 public:
  TGameSpaceObjectPattern();
  TGameSpaceObjectPattern(const std::string& name, TBaseGameObject* parent);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  // Patterns are templates and data: spawning makes nothing.
  void spawn(const std::string&, TBaseGameObject*) override {}

  // The inheritance step, once, at the first "created" tick.
  void onCreatedSOFunc(TEngineObject* eventObj, TEngineObject* eventData);

  TGameObjectStringParam* ParentName() const { return parent_; }
  TGameMeshLink* Mesh() const { return mesh_; }
  TGameObjectStringParam* SpaceModel() const { return spaceModel_; }

 private:
  void Build();
  TGameObjectStringParam* parent_ = nullptr;
  TGameMeshLink* mesh_ = nullptr;
  TGameObjectStringParam* spaceModel_ = nullptr;
  TonCreated* onCreated_ = nullptr;
};
