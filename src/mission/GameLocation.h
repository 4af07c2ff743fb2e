#pragma once
// A location of a subsystem: a model placed at a helper of the planet system, with its
// scenic and generated objects, triggers and anchors. Loading builds them through the
// scripts and starts the camera and the location's scripts a tick later; unloading
// deletes what it built, the player ship excepted.
#include <string>

#include "game/GameParams.h"

class TGameEvent;
class TGameEventList;
class TGameHelperList;
class TGameSubsystem;

class TGameLocation : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameLocation)
 public:
  TGameLocation();
  TGameLocation(const std::string& name, TBaseGameObject* parent);

  void BeginLoadFunc();
  void LoadFunc();
  void UnloadFunc();
  // The handler of "onLoad": the camera, the ship's start place and the scripts.
  virtual void onLoadFunc(TEngineObject* eventObj, TEngineObject* eventData);

  // The subsystem the location belongs to (scene.<subsystem>.locations.<name>), or nullptr.
  TGameSubsystem* Subsystem() const;

  TGameObjectIntParam* Loaded() const { return loaded_; }
  TGameObjectStringParam* Hex() const { return hex_; }
  TGameObjectStringParam* MeshName() const { return mesh_; }
  TGameObjectStringParam* Helper() const { return helper_; }
  TGameObjectStringParam* Subtitles() const { return subtitles_; }
  TGameObjectIntParam* IsCutScene() const { return isCutScene_; }
  TGameObjectIntParam* IsNormalLocation() const { return isNormalLocation_; }
  TGameHelperList* Helpers() const { return helpers_; }
  TGameEvent* OnLoad() const { return onLoad_; }

 private:
  void Build();
  TGameEventList* events_ = nullptr;
  TGameEvent* onLoad_ = nullptr;
  TGameObjectStringParam* name_ = nullptr;
  TGameObjectStringParam* description_ = nullptr;
  TGameObjectStringParam* mesh_ = nullptr;
  TGameObjectStringParam* helper_ = nullptr;
  TGameObjectIntParam* loaded_ = nullptr;
  TGameObjectStringParam* hex_ = nullptr;
  TGameObjectStringParam* helperHex_ = nullptr;
  TGameObjectSubParam* radius_ = nullptr;
  TGameObjectStringParam* subsystem_ = nullptr;
  TGameObjectStringParam* saveFileName_ = nullptr;
  TGameObjectMethodParam* load_ = nullptr;
  TGameObjectMethodParam* unload_ = nullptr;
  TGameObjectMethodParam* beginLoad_ = nullptr;
  TGameHelperList* helpers_ = nullptr;
  TGameObjectIntParam* isCutScene_ = nullptr;
  TGameObjectIntParam* isNormalLocation_ = nullptr;
  TGameObjectStringParam* subtitles_ = nullptr;
};
