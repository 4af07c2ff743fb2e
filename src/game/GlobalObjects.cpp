/*
 * Builds the fixed top of the game object tree in two stages and keeps a global pointer to each
 * child, so engine code reaches them without a lookup by name. CreateGlobalObjectsRoot has to run
 * first, since CreateGlobalObjectsLists returns without doing anything while there is no root. The
 * pointers are plain addresses into the tree: DestroyGlobalObjects takes the tree down through its
 * root and then clears them, after which both stages can run again.
 */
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
#include "game/TCameraPlayer.h"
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

// Gives "emptyObjects" a callable value that has no effect, so the parameter has a method set from
// the start.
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

namespace {
// The root and its lists are kept by address in the globals above.
template <class T>
T* Held(T* obj) {
  // Marked before the address is handed on, so no global ever holds an unmarked object.
  obj->SetHeldByCode();
  return obj;
}
}  // namespace

void CreateGlobalObjectsRoot() {
  // A repeated call keeps the existing tree; a second root would leave the globals pointing into
  // two trees.
  if (g_root) return;
  g_root = Held(new TGlobalObjects("_G", nullptr));
  IniTable = Held(new tGameIniTable("ini", g_root));
  GameSystemObj = Held(new TGameSystem("gameSystem", g_root));
  GameConstants = Held(new TGameConstants("bal", g_root));
  GamePartsObj = Held(new TGamePartsList("parts", g_root));
}

void CreateGlobalObjectsLists() {
  // GameObjectsList is the first pointer set below, so it stands for the whole stage having been
  // run.
  if (!g_root || GameObjectsList) return;
  // Each pointer is assigned only after its constructor returns. A constructor here can use the
  // globals of the earlier children, but its own and the later ones are still nullptr.
  GameObjectsList = Held(new TGameObjects("obj", g_root));
  FractionsList = Held(new TBaseGameObjectList("fractions", g_root));
  ItemsList = Held(new TBaseGameObjectList("items", g_root));
  DeletedObjects = Held(new tDeletedObjects("deleted", g_root));
  CreatedObjects = Held(new tTickedObjects("created", g_root));
  CreatedObjects2 = Held(new tTickedObjects("created2", g_root));
  PackedObjects = Held(new TPackedObjects("packed", g_root));
  LinkedObjects = Held(new TGameLinkersManager("linked", g_root));
  GameSceneObj = Held(new TGameScene("scene", g_root));
  TaskSequences = Held(new TGameTaskSequences("sequences", g_root));
  MeshTable = Held(new TGameMeshTable("mesh", g_root));
  SpaceObjList = Held(new TBaseGameObjectList("spaceobj", g_root));
  CameraPlayerObj = Held(new TCameraPlayer("cameraPlayer", g_root));
  TickedObjects = Held(new tTickedObjects("ticked", g_root));
  TargetedObjects = Held(new TGameTargetedObjects("targetedObjects", g_root));
  GameDetectors = Held(new TGameDetectors("gameDetectors", g_root));
  PlayerSettingsObj = Held(new TPlayerSettings("playerSettings", g_root));
  PlayerObj = Held(new TPlayer("player", g_root));
}

void DestroyGlobalObjects() {
  // The root pointer is emptied before the tree goes down, so GlobalObjects() already returns
  // nullptr to code run by the destruction. The child pointers below keep their old values until
  // it is over.
  DestroyGameTree(std::exchange(g_root, nullptr));
  IniTable = nullptr;
  GameSystemObj = nullptr;
  GameConstants = nullptr;
  GamePartsObj = nullptr;
  // Must be cleared along with the root: a leftover value would make the next
  // CreateGlobalObjectsLists return early.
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
