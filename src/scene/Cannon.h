#pragma once
// A gun or ray emitter mounted in a slot of a ship or turret. Ray emitters are built from
// a mesh entry of their own: its model's spheres, helpers and listed sub-objects.
#include <string>

#include "scene/BaseRenderUnit.h"

class CannonClass : public TBaseRenderUnit {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<CannonClass>; }
  // A part that takes the planet's ambient light and has bounding spheres and game
  // operations.
  void Init(TBaseRenderUnit* parent) override;
  // The model "<mesh[meshId].path>/<meshId>": its bounding spheres, helpers and the
  // sub-objects the entry lists. An entry without a path is fatal.
  void LoadRayMesh(const std::string& meshId, const std::string& name);

 protected:
  friend class TBaseRenderUnit;
  CannonClass() = default;
};
