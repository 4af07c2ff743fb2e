#include "game/GlobalObjects.h"

#include <utility>

#include "game/GameEvents.h"
#include "game/GameLists.h"
#include "game/GameParams.h"
#include "game/ObjManagers.h"
#include "mission/GameParts.h"
#include "mission/GameScene.h"
#include "mission/IniTable.h"
#include "mission/Player.h"
#include "mission/PlayerSettings.h"
#include "physics/TCameraPlayer.h"
#include "script/GameSystem.h"

tGameIniTable* IniTable = nullptr;
TGameSystem* GameSystemObj = nullptr;
TGameConstants* GameConstants = nullptr;
TGamePartsList* GamePartsObj = nullptr;
TGameObjects* GameObjectsList = nullptr;
TBaseGameObjectList* FractionsList = nullptr;
TBaseGameObjectList* ItemsList = nullptr;
tDeletedObjects* DeletedObjects = nullptr;
tTickedObjects* CreatedObjects = nullptr;
tTickedObjects* CreatedObjects2 = nullptr;
TPackedObjects* PackedObjects = nullptr;
TGameLinkersManager* LinkedObjects = nullptr;
TGameScene* GameSceneObj = nullptr;
TGameTaskSequences* TaskSequences = nullptr;
TGameMeshTable* MeshTable = nullptr;
TBaseGameObjectList* SpaceObjList = nullptr;
TCameraPlayer* CameraPlayerObj = nullptr;
tTickedObjects* TickedObjects = nullptr;
TGameTargetedObjects* TargetedObjects = nullptr;
TGameDetectors* GameDetectors = nullptr;
TPlayerSettings* PlayerSettingsObj = nullptr;
TPlayer* PlayerObj = nullptr;

namespace {

TGlobalObjects* g_root = nullptr;

void DoNothing(void*) {}

}  // namespace

TGlobalObjects::TGlobalObjects() { Build(); }
TGlobalObjects::TGlobalObjects(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {
  Build();
}

void TGlobalObjects::Build() {
  emptyObjects_ = new TGameObjectMethodParam("emptyObjects", this);
  emptyObjects_->setValue(DoNothing, nullptr);
}

TGlobalObjects* GlobalObjects() { return g_root; }

void CreateGlobalObjectsRoot() {
  if (g_root) return;
  g_root = new TGlobalObjects("_G", nullptr);
  IniTable = new tGameIniTable("ini", g_root);
  GameSystemObj = new TGameSystem("gameSystem", g_root);
  GameConstants = new TGameConstants("bal", g_root);
  GamePartsObj = new TGamePartsList("parts", g_root);
}

void CreateGlobalObjectsLists() {
  if (!g_root || GameObjectsList) return;
  GameObjectsList = new TGameObjects("obj", g_root);
  FractionsList = new TBaseGameObjectList("fractions", g_root);
  ItemsList = new TBaseGameObjectList("items", g_root);
  DeletedObjects = new tDeletedObjects("deleted", g_root);
  CreatedObjects = new tTickedObjects("created", g_root);
  CreatedObjects2 = new tTickedObjects("created2", g_root);
  PackedObjects = new TPackedObjects("packed", g_root);
  LinkedObjects = new TGameLinkersManager("linked", g_root);
  GameSceneObj = new TGameScene("scene", g_root);
  TaskSequences = new TGameTaskSequences("sequences", g_root);
  MeshTable = new TGameMeshTable("mesh", g_root);
  SpaceObjList = new TBaseGameObjectList("spaceobj", g_root);
  CameraPlayerObj = new TCameraPlayer("cameraPlayer", g_root);
  TickedObjects = new tTickedObjects("ticked", g_root);
  TargetedObjects = new TGameTargetedObjects("targetedObjects", g_root);
  GameDetectors = new TGameDetectors("gameDetectors", g_root);
  PlayerSettingsObj = new TPlayerSettings("playerSettings", g_root);
  PlayerObj = new TPlayer("player", g_root);
}

void DestroyGlobalObjects() {
  DestroyGameTree(std::exchange(g_root, nullptr));
  IniTable = nullptr;
  GameSystemObj = nullptr;
  GameConstants = nullptr;
  GamePartsObj = nullptr;
  GameObjectsList = nullptr;
  FractionsList = nullptr;
  ItemsList = nullptr;
  DeletedObjects = nullptr;
  CreatedObjects = nullptr;
  CreatedObjects2 = nullptr;
  PackedObjects = nullptr;
  LinkedObjects = nullptr;
  GameSceneObj = nullptr;
  TaskSequences = nullptr;
  MeshTable = nullptr;
  SpaceObjList = nullptr;
  CameraPlayerObj = nullptr;
  TickedObjects = nullptr;
  TargetedObjects = nullptr;
  GameDetectors = nullptr;
  PlayerSettingsObj = nullptr;
  PlayerObj = nullptr;
}
