#pragma once
// The ship-like scene object that scripts make under "obj": a model of the mesh table,
// placed in the scene with a render unit in "hex" and a physics unit in "ph" when its
// "onCreated" fires.
#include <string>

#include "game/GameMesh.h"
#include "game/SceneObjects.h"

class TGameMeshLink;
class TGameObjectIntParam;
class TGameObjectStringParam;

// {A5AFFCB9-510F-4761-A2F3-D8E886D5460F}
constexpr GUID IID_IGameObject = {0xA5AFFCB9, 0x510F, 0x4761, {0xA2, 0xF3, 0xD8, 0xE8, 0x86, 0xD5, 0x46, 0x0F}};

class IGameObject : public virtual IEngineObject {
 protected:
  ~IGameObject() = default;
};

class TGameObject : public TBaseGameSceneObject, public IGameObject, public IGameMeshedObject {
  GAME_OBJECT_CLASS(TGameObject)
 public:
  TGameObject();
  TGameObject(const std::string& name, TBaseGameObject* parent);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  TBaseGameObject* GetMesh() override;

  // Places the object: its mesh entry, then its bodies in the scene.
  void onCreatedFunc(TEngineObject* eventObj, TEngineObject* eventData) override;
  // A unit with a physics unit: no command-done events are heard from before.
  void SetBRUHex(TBaseRenderUnit* unit) override;

  TGameObjectStringParam* SpaceModel() const { return spacemodel_; }
  TGameMeshLink* Mesh() const { return mesh_; }
  TGameObjectIntParam* EnginesAlwaysGlow() const { return enginesAlwaysGlow_; }

 private:
  void Build();

  TGameObjectStringParam* spacemodel_ = nullptr;
  TGameMeshLink* mesh_ = nullptr;
  TGameObjectIntParam* enginesAlwaysGlow_ = nullptr;
};
