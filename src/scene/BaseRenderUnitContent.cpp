// Render units built from model trees and the mesh table.
#include "core/Conversions.h"
#include "core/FastLog.h"
#include "core/LuaMachine.h"
#include "render/CM_Tree.h"
#include "render/RE_RenderObject.h"
#include "scene/BaseRenderUnit.h"
#include "scene/MultiroleBRU.h"

MultiroleBRUClass* TBaseRenderUnit::CreateSubObject(TBaseRenderUnit* parent, const std::string& objectName,
                                                    CMTreeClass* tree, uint64_t buildFlags) {
  TRenderObject* object = tree->CreateRO(objectName, false, buildFlags);
  auto* unit = CreateUnit<MultiroleBRUClass>(parent);
  unit->SetName(objectName);
  unit->SetSubObjectFlags();
  if (object) {
    CheckBlendStatus(object, unit);
    unit->AddRenderObject(object);
    unit->SetLocalMatrix(object->localMatrix);
  }
  // The object's own track, when the model has one, plays on the part.
  unit->AttachKeyAnimation(tree, objectName);
  return unit;
}

void TBaseRenderUnit::AddSubObjects(TBaseRenderUnit* parent, const std::string& meshName, CMTreeClass* tree) {
  WriteLog("--------------------: " + meshName);
  // The entry name is data: it reaches Lua as a quoted key, never as source text.
  const std::string list = "mesh[" + LuaQuote(meshName) + "].tesksubobjects";
  const int32_t n = tesks2i(script_GetVar("length(" + list + ")"),
                            "TMorphedAnimatedObjClass.Load: script_GetVar(\"length(mesh." + meshName +
                                ".tesksubobjects)\"");
  for (int32_t i = 1; i <= n; ++i) {
    const std::string name = script_GetVar(list + "[" + std::to_string(i) + "]");
    if (name.empty()) break;
    const CMObjectRecord* record = nullptr;
    if (!tree || !tree->GetObjectByName(name, record)) continue;
    MultiroleBRUClass* unit = CreateSubObject(parent, name, tree, 2);
    parent->AddChild(unit);
    unit->SetVisible(true);
  }
}
