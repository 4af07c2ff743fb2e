#include "game/Env.h"

#include "core/EngineError.h"
#include "core/Paths.h"
#include "game/GameLists.h"
#include "game/GameMesh.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"
#include "game/SceneObjects.h"
#include "physics/BaseAIUnit.h"
#include "physics/NPCPhysicComponent.h"
#include "physics/PhConfig.h"
#include "render/CM_Tree.h"
#include "scene/EngineClass.h"
#include "scene/ShipClass.h"
#include "scene/UnitGrid.h"

int32_t TEnv::counter_ = 0;

TEnv& Env() {
  static TEnv env;
  return env;
}

TBaseRenderUnit* TEnv::NewShipUnit(const std::string& meshName, const std::string& unitName) {
  if (!TEngine) return nullptr;
  return TEngine->AddShip(meshName, unitName);
}

void TEnv::AddObjectAdv(TBaseGameSceneObject* object) {
  // Without a scene (a world run without the render engine) objects stay without bodies.
  if (!TEngine) return;
  void* found = nullptr;
  TBaseGameObject* mesh = nullptr;
  if (object && object->QueryInterface(IID_IGameMeshedObject, &found) == S_OK && found)
    mesh = static_cast<IGameMeshedObject*>(found)->GetMesh();
  if (!mesh) {
    EngineError("TEnv.AddObjectAdv: " + (object ? object->GetFullName() : std::string("nil")) + ": no mesh entry",
                "mhl");
    return;
  }
  const std::string meshName = mesh->Name();
  TBaseRenderUnit* unit = NewShipUnit(meshName, meshName + std::to_string(counter_));
  ++counter_;
  if (!unit) {
    EngineError("TEnv.AddObjectAdv: " + object->GetFullName() + ": no ship unit for the mesh \"" + meshName + "\"",
                "mhl");
    return;
  }
  object->SetBRUHex(unit);
  unit->SetVisibleTree(true);
  // The configuration lives only while the physics unit takes its copy.
  auto* config = new PhConfigObjClass(static_cast<IEngineObject*>(object), unit);
  BaseAIUnitClass* bpu = BaseAIUnitClass::Init(unit, config);
  config->Free();
  object->Ph()->setValue(bpu);
  unit->SetStrID(object->Name());
  if (bpu && bpu->GetPhType() == PH_KIND_CONTAINER) {
    TNPCPhysicComponent* npc = nullptr;
    if (!bpu->GetNPCControllerInterface(npc) || !npc)
      EngineError("TEnv.AddObjectAdv : NewObj.ph.GetNPCControllerInterface( NPCControl) = false", "mhl");
    else
      npc->AIStop();  // sets a container at rest drifting
  }
}

void TEnv::TickPhys(float ms) {
  if (!GameObjectsList) return;
  TBaseGameObject* list = static_cast<TBaseGameObject*>(GameObjectsList);
  int cursor = 0;
  TBaseGameObject* child = nullptr;
  // Neighbours (obstacles, collision candidates) are found anew for this step.
  TUnitGrid::Get().BeginStep();
  // Only scene objects have a physics link; other children of "obj" are passed by.
  while (list->iterNext(cursor, child)) {
    auto* object = dynamic_cast<TBaseGameSceneObject*>(child);
    if (!object) continue;
    auto* bpu = dynamic_cast<BaseAIUnitClass*>(object->Ph()->getValue());
    if (!bpu) continue;
    try {
      bpu->Tick(ms);
      if (TBaseRenderUnit* unit = bpu->GetOwnerBRU()) unit->SyncBRUWithBPU();
    } catch (...) {
      std::string name;
      try {
        name = object->Name();
      } catch (...) {
        name = "_p.id not accesible";
      }
      EngineError("TEnv.TickPhys: AV: BaseAIUnitClass(_p.ph.value): " + name, "mhl");
    }
  }
}
