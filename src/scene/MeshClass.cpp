/*
 * Draws named objects of a model file under the unit's world matrix. Loading the file brings only
 * spheres, helpers and names; each object to be drawn is added by its own AddROFromCM call.
 */
#include "scene/MeshClass.h"

#include "core/EngineError.h"
#include "render/CM_Tree.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_RenderObject.h"
#include "scene/Cannon.h"

namespace {
// CMB_SPECULAR | CMB_POOL_DEFAULT | CMB_CENTER.
constexpr uint64_t kMeshBuildFlags = 194;
}  // namespace

void MeshClass::Init(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Init(parent);
  SetFlags(BRU_OPAQUE);
  SetFlags2(BRU2_SPHERES);
  GetGameOps();
}

bool MeshClass::LoadFromCMFile(const std::string& fileName, const std::string& name, const std::string& strID) {
  CMTreeClass* model = CMTreeManager.GetCMTree(fileName);
  SetName(name);
  SetStrID(strID);
  // A missing model still counts as success: the name and StrID are set, but no spheres or helpers
  // are added.
  if (!model) return true;
  AddBoundingSpheresFromCM(model);
  AddHelpersFromCM(model);
  gunparts::KeepHelperOffsets(this);
  return true;
}

bool MeshClass::AddROFromCM(const std::string& fileName, const std::string& objectName) {
  CMTreeClass* model = CMTreeManager.GetCMTree(fileName);
  TRenderObject* ro = model ? model->CreateRO(objectName, false, kMeshBuildFlags) : nullptr;
  if (!ro) {
    EngineError("MeshClass.AddROFromCM: ro not found. " + fileName + ", " + objectName, "mhl");
    return false;
  }
  SetInitialMatrix(ro->localMatrix);
  gunparts::AddSpecularStates(ro);
  AddRenderObject(ro);
  return true;
}

void MeshClass::RenderSelf() {
  // Leaving here, before SetupLights, keeps that call paired with RemoveUnitLights at the end. An
  // invisible unit still passes through both and only skips the drawing.
  if (!IsOnScreen()) return;
  SetupLights(2);
  SetRenderStates();
  if (d3dd) d3dd->SetTransform(D3DTS_WORLD, &GetWorldMatrix());
  if (_Is(BRU_VISIBLE))
    if (const auto* ros = RenderObjects())
      for (TRenderObject* ro : *ros)
        if (ro) ro->Draw();
  RemoveUnitLights();
}
