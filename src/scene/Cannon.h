#pragma once
// A gun or ray emitter mounted in a slot of a ship or turret. Guns are built from a
// gunmodel entry (or a mesh entry) and draw the model's "cannon" object; ray emitters are
// built from a mesh entry of their own: its model's spheres, helpers and listed
// sub-objects.
#include <string>

#include "scene/BaseRenderUnit.h"

class CannonClass : public TBaseRenderUnit {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<CannonClass>; }
  void RenderSelf() override;
  // A part that takes the planet's ambient light and has bounding spheres and game
  // operations.
  void Init(TBaseRenderUnit* parent) override;
  // Puts the muzzle helpers where the parent's scale puts the model's muzzles.
  void OnAttach(TBaseRenderUnit* parent) override;
  // The physics unit of the ship the cannon is mounted on; false without one.
  bool GetBPU(BaseAIUnitClass*& out) const override;

  // The gun model: "<mesh[meshId].path>/<meshId>" when a mesh id is given (an entry
  // without a path is fatal), else "<mesh[gunmodel[gunId].mesh].path>/<gunId>" (an
  // unknown gunmodel is fatal, naming it).
  void LoadFromFile(const std::string& gunId, const std::string& meshId);
  // The model "<mesh[meshId].path>/<meshId>": its bounding spheres, helpers and the
  // sub-objects the entry lists. An entry without a path is fatal.
  void LoadRayMesh(const std::string& meshId, const std::string& name);
  // The helper's model offset multiplied by the column lengths of the parent's local
  // matrix: always from the model's offset, so attaching again does not compound.
  void ScaleHelper(TBaseRenderUnit* helper);

 protected:
  friend class TBaseRenderUnit;
  CannonClass() = default;
};

// Shared by the guns and turrets.
namespace gunparts {
// The Lua expression of a gunmodel entry: the id as a quoted key.
std::string GunModelEntry(const std::string& gunId);
// "<mesh[gunmodel[gunId].mesh].path>/<gunId>"; an unknown gunmodel or a mesh entry
// without a path is reported (fatal, naming the id) and gives "".
std::string GunModelFile(const std::string& gunId, const char* context);
// Each helper of the unit remembers where the model put it (its initial matrix).
void KeepHelperOffsets(TBaseRenderUnit* unit);
// The muzzle helpers of `owner` ("weapon", "weapon_out", then "weapon<i>" and
// "weapon_out<i>" from 1 until the first gap) moved out by the scale of `scaleOf`'s local
// matrix.
void ScaleWeaponHelpers(TBaseRenderUnit* owner, const TBaseRenderUnit* scaleOf);
// The render states of the gun models: the material gives the specular colour while the
// object draws, the vertex colour after.
void AddSpecularStates(TRenderObject* ro);
}  // namespace gunparts
