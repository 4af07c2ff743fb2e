#pragma once
// The root "_G" of the object tree, its fixed children and the references the engine
// keeps to them.
#include <string>

#include "game/BaseGameObject.h"

class tGameIniTable;
class TGameSystem;
class TGameConstants;
class TGamePartsList;
class TGameObjects;
class tDeletedObjects;
class tTickedObjects;
class TPackedObjects;
class TGameLinkersManager;
class TGameScene;
class TGameTaskSequences;
class TGameMeshTable;
class TCameraPlayer;
class TGameTargetedObjects;
class TGameDetectors;
class TPlayerSettings;
class TPlayer;
class TGameObjectMethodParam;

class TGlobalObjects : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGlobalObjects)
 public:
  TGlobalObjects();
  TGlobalObjects(const std::string& name, TBaseGameObject* parent);
  TGameObjectMethodParam* EmptyObjects() const { return emptyObjects_; }

 private:
  void Build();
  TGameObjectMethodParam* emptyObjects_ = nullptr;
};

// "_G" and its children "ini", "gameSystem", "bal", "parts".
void CreateGlobalObjectsRoot();
// The other children of "_G", "obj" to "player", in their order.
void CreateGlobalObjectsLists();
// The root, or nullptr before it is created.
TGlobalObjects* GlobalObjects();
// Frees the tree and clears every reference below (tests and shutdown; pools are freed
// by DestroyObjManagersManager afterwards).
void DestroyGlobalObjects();

// Direct references to the children of "_G" (nullptr before they are created).
extern tGameIniTable* IniTable;
extern TGameSystem* GameSystemObj;
extern TGameConstants* GameConstants;
extern TGamePartsList* GamePartsObj;
extern TGameObjects* GameObjectsList;
extern TBaseGameObjectList* FractionsList;
extern TBaseGameObjectList* ItemsList;
extern tDeletedObjects* DeletedObjects;
extern tTickedObjects* CreatedObjects;
extern tTickedObjects* CreatedObjects2;
extern TPackedObjects* PackedObjects;
extern TGameLinkersManager* LinkedObjects;
extern TGameScene* GameSceneObj;
extern TGameTaskSequences* TaskSequences;
extern TGameMeshTable* MeshTable;
extern TBaseGameObjectList* SpaceObjList;
extern TCameraPlayer* CameraPlayerObj;
extern tTickedObjects* TickedObjects;
extern TGameTargetedObjects* TargetedObjects;
extern TGameDetectors* GameDetectors;
extern TPlayerSettings* PlayerSettingsObj;
extern TPlayer* PlayerObj;

// Creates the pool registry (start-up stage "TObjManagersManager.Create").
void CreateObjManagersManager();
// Fills the standard pools (start-up stage "goman.createStandartManagers").
void CreateStandardManagers();
