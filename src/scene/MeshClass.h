#pragma once
// A unit that draws render objects taken by name from a model file (the barrel of a
// turret is one). It draws nothing until objects are added.
#include <string>

#include "scene/BaseRenderUnit.h"

class MeshClass : public TBaseRenderUnit {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<MeshClass>; }
  void Init(TBaseRenderUnit* parent) override;
  void RenderSelf() override;

  // The model's bounding spheres and helpers; the unit's name and StrID.
  bool LoadFromCMFile(const std::string& fileName, const std::string& name, const std::string& strID);
  // The named object of the model as a render object of the unit, placed at the object's
  // matrix; an object the model lacks is fatal, naming file and object.
  bool AddROFromCM(const std::string& fileName, const std::string& objectName);

 protected:
  friend class TBaseRenderUnit;
  MeshClass() = default;
};
