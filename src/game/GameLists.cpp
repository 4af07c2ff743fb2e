/*
 * Registers five list classes under their text names from namespace-scope objects, so this happens
 * during static initialisation and needs no call from here.
 */
#include "game/GameLists.h"

#include "core/ClassManager.h"

namespace {
TClassRegistration<TGameObjects, TBaseGameObject> regObjects("TGameObjects");
TClassRegistration<TGameTaskSequences, TBaseGameObject> regSequences("TGameTaskSequences");
TClassRegistration<TGameMeshTable, TBaseGameObject> regMesh("TGameMeshTable");
TClassRegistration<TGameTargetedObjects, TBaseGameObject> regTargeted("TGameTargetedObjects");
TClassRegistration<TGameDetectors, TBaseGameObject> regDetectors("TGameDetectors");
}  // namespace
