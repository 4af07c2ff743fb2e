/*
 * Builds a ship from a mesh entry and drops it at once, freeing a unit only when DiscardBRU
 * returns true.
 */
#include "scene/BRUCacheMan.h"

#include "scene/EngineClass.h"
#include "scene/ShipClass.h"

BRUCacheManClass* BRUCacheMan = nullptr;

void BRUCacheManClass::AddMeshToCache(const std::string& meshId) {
  auto* unit = TBaseRenderUnit::CreateUnit<ShipClass>(TEngine);
  unit->LoadFromMesh(meshId, meshId, nullptr);
  if (unit->DiscardBRU()) unit->Free();
}

void BRUCacheManClass::Clear() {
  for (TBaseRenderUnit* unit : units_)
    if (unit && unit->DiscardBRU()) unit->Free();
  units_.clear();
}
