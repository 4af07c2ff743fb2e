/*
 * Sets a sun up from a light and an optional shape of one model tree, and takes it off the
 * environment's list when it is freed.
 */
#include "scene/SunsClass.h"

#include <algorithm>

#include "core/EngineError.h"
#include "render/CM_Tree.h"
#include "scene/EnvironmentClass.h"

void TSunsClass::LoadFromLight(const CMTreeClass& tree, const std::string& lightName) {
  const CMLightRecord* light = nullptr;
  if (!tree.GetLight(lightName, light) || !light) {
    EngineError("!_cmtree.GetLight(_objName,plight)", "mhl");
    return;
  }
  lightColor_ = light->color;
  SetPosition(light->position);
  SetName(lightName);
  SetSortKey(0.14f);
  const CMShapeRecord* shape = nullptr;
  if (tree.GetShapeObject(lightName + "_mesh", shape) && shape) {
    D3DMATRIX m = GetLocalMatrix();
    const float r = shape->radius;
    // Only the 3 by 3 part is scaled: radius 5 turns a diagonal of 1 into 5.
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col) m.m[row][col] *= r;
    SetInitialMatrix(m);
    SetPosition(shape->center);
    SetFlags(BRU_BILLBOARD);
  }
}

void TSunsClass::Free() {
  TEnvironmentSet* settings = nullptr;
  if (RE_GetEnvironmentSet(settings)) {
    // Removed before the base Free, so the list keeps no pointer to a freed sun.
    auto& suns = settings->SunsList;
    suns.erase(std::remove(suns.begin(), suns.end(), this), suns.end());
  }
  TBaseRenderUnit::Free();
}
