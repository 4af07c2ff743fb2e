#pragma once
// Warms the model caches: a ship is built once from a mesh entry and thrown away, so the
// model file, its render objects and its sphere tree are loaded before the game makes
// ships of that mesh.
#include <string>
#include <vector>

class TBaseRenderUnit;

class BRUCacheManClass {
 public:
  // The full ship build of the mesh entry under the render engine (not added to it);
  // the unit is torn down and freed at once.
  void AddMeshToCache(const std::string& meshId);
  // Tears down and frees the units of the list and empties it.
  void Clear();

 private:
  std::vector<TBaseRenderUnit*> units_;
};

// The one made at start-up; nullptr before.
extern BRUCacheManClass* BRUCacheMan;
