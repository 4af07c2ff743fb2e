/*
 * Assembles one render unit from its mesh entry. Build first needs the environment and the model;
 * after that the steps run in a fixed order, many gated by a flag bit, and hand the same entry and
 * model to the unit's own service objects. Order matters: the physics mesh is loaded before the
 * sphere tree that is clipped from it, and turning parts are added before the bounding sphere is
 * calculated. When something a step requires is absent, Build returns there and the unit keeps
 * what earlier steps gave it. Rays are delegated to CreateRays, which makes one cannon per ray
 * text.
 */
#include "scene/BRUBuilder.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/CoreHelpers.h"
#include "core/EngineError.h"
#include "core/FastLog.h"
#include "core/LuaAdapter.h"
#include "render/CM_Tree.h"
#include "render/RE_Fog.h"
#include "render/RE_Interfaces.h"
#include "render/RE_LOD.h"
#include "render/RE_Materials.h"
#include "render/RE_RenderObject.h"
#include "scene/BSphere.h"
#include "scene/BaseRenderUnit.h"
#include "scene/Cannon.h"
#include "scene/EllipsoidShield.h"
#include "scene/EngineClass.h"
#include "scene/EnvironmentClass.h"
#include "scene/FXBase.h"
#include "scene/GameOps.h"
#include "scene/MeshGeometry.h"
#include "scene/MultiroleBRU.h"
#include "scene/Nozzles.h"
#include "scene/PhysicOps.h"
#include "scene/RayOps.h"
#include "scene/ShipClass.h"
#include "scene/TCylinder.h"
#include "scene/Rotator.h"
#include "core/Conversions.h"
#include "platform/d3dx/d3dxmath.h"
#include "sound/SE_SoundEngine.h"

namespace {

const char kFatal[] = "mhl";
// More turning parts than any model has.
constexpr int kMaxCylinders = 64;
// Shared by all builders, because it is set through a static method; null means that steps are not
// reported.
BRUBuilderClass::StepHook g_stepHook = nullptr;

void Step(const char* name) {
  if (g_stepHook) g_stepHook(name);
}

template <class I>
I* Query(IEngineObject* object, REFIID iid) {
  void* found = nullptr;
  if (!object || object->QueryInterface(iid, &found) != S_OK) return nullptr;
  return static_cast<I*>(found);
}

// Render states of the levels of detail: the material gives the specular colour while
// the object draws, the vertex colour after.
void AddSpecularStates(TRenderObject* ro) {
  if (IRenderStatesInterface* states = ro->GetRenderStates()) {
    states->AddBeginState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL, "");
    states->AddEndState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2, "");
  }
}

// SoundEngine is a global pointer that may be null, so it is tested before the call.
bool SoundAvailable() { return SoundEngine && SoundEngine->CanPlay(); }

}  // namespace

void BRUBuilderClass::SetStepHook(StepHook hook) { g_stepHook = hook; }

// Only stores its arguments; the work waits for Build. The unit is not owned and must stay alive
// until Build has returned.
BRUBuilderClass::BRUBuilderClass(TBaseRenderUnit* unit, const std::string& meshId, const std::string& name,
                                 int32_t flags)
    : flags_(flags), unit_(unit), meshId_(meshId), name_(name) {}

// Defined here rather than in the header because the unique_ptr member needs the complete
// ShipConfigClass to delete it, and the header only declares that class.
BRUBuilderClass::~BRUBuilderClass() = default;

void BRUBuilderClass::SetShipConfig(ShipConfigClass* config) { config_.reset(config); }

void BRUBuilderClass::Free() { TEngineObject::Free(); }

// Cuts off the five characters of the prefix and the run of digits at the end, keeping the letter
// case of the rest. For "Mesh:Laser12" the length is 12, two digits are counted and substr(5, 5)
// gives "Laser". The digit count stops at the prefix, so "mesh:42" succeeds with an empty id.
bool BRUBuilderClass::RayMeshId(const std::string& rayText, std::string& meshId) {
  meshId.clear();
  std::string lower = rayText;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  // Only a text that starts with the prefix names a mesh: the id is cut from position 6.
  if (lower.compare(0, 5, "mesh:") != 0) {
    EngineError("ShipClass.CreateRays: invalid ray mesh name: " + rayText, kFatal);
    return false;
  }
  size_t digits = 0;
  while (digits < rayText.size() - 5 && std::isdigit(static_cast<unsigned char>(rayText[rayText.size() - 1 - digits])))
    ++digits;
  meshId = rayText.substr(5, rayText.size() - 5 - digits);
  return true;
}

void BRUBuilderClass::Build() {
  // 1. The environment the ship is lit and fogged by.
  Step("environment");
  TEnvironmentSet* settings = nullptr;
  if (!RE_GetEnvironmentSet(settings) || !settings) {
    EngineError("BRUBuilderClass.Build: RE_GetEnvironmentSet(pEnvSet)", kFatal);
    return;
  }
  TBaseRenderUnit* environment = nullptr;
  if (!RE_GetEnvironment(environment) || !environment) {
    EngineError("BRUBuilderClass.Build: RE_GetEnvironment(envir)", kFatal);
    return;
  }
  int64_t shipPhys = 0, shipPage = 0;
  MemStageBegin(shipPhys, shipPage);

  // 2.-4. Name, entry and model.
  Step("name");
  unit_->SetName(name_);
  const uint32_t entry = MeshEntryId(meshId_);
  Step("model");
  const std::string file = MeshParam(entry, "path") + "/" + MeshParam(entry, "name") + ".cm";
  CMTreeClass* model = CMTreeManager.GetCMTree(file);
  if (!model) return;
  if (auto* info = Query<ICMTreeInfo>(unit_, IID_ICMTreeInfo)) info->SetCMTree(model);

  // 5. The single base object and the levels of detail exclude each other.
  if (IsFlagSet(BRUB_CREATE_BASE) && IsFlagSet(BRUB_CREATE_LODS)) {
    EngineError("IsFlagSet(BRUB_CREATE_BASE)and (IsFlagSet(BRUB_CREATE_LODS): " + name_, kFatal);
    return;
  }

  // 6. Levels of detail.
  if (IsFlagSet(BRUB_CREATE_LODS))
    if (auto* lod = Query<IBRULOD>(unit_, IID_IBRULOD)) {
      Step("lods");
      int64_t phys = 0, page = 0;
      MemStageBegin(phys, page);
      lod->AddLODList(model->GetLODList("base", CMB_SPECULAR));
      TRenderObject* ro = nullptr;
      for (size_t i = 0; lod->GetRO(i, ro); ++i) {
        // The first material of each level glows with the environment's emissive colour, so this
        // needs the settings fetched at the start.
        if (ROMaterialClass* first = ro->GetMaterial(0))
          if (D3DMATERIAL9* material = first->GetD3DMaterialAddress()) material->Emissive = settings->EmissiveColour;
        unit_->AddRenderObject(ro);
        AddSpecularStates(ro);
      }
      if (lod->GetRO(0, ro)) unit_->CheckBlendStatus(ro, unit_);
      MemStageEnd(phys, page, "CreateShipMesh_" + name_, nullptr);
    }

  // 7. The single base object.
  if (IsFlagSet(BRUB_CREATE_BASE)) {
    Step("base");
    if (TRenderObject* ro = model->CreateRO("base", false, CMB_SPECULAR | CMB_POOL_DEFAULT)) {
      AddSpecularStates(ro);
      unit_->AddRenderObject(ro);
    }
  }

  // 8. Helpers.
  if (IsFlagSet(BRUB_CREATE_HELPERS)) {
    Step("helpers");
    unit_->AddHelpersFromCM(model);
  }

  // 9. Jets.
  if (IsFlagSet(BRUB_CREATE_NOZZLES))
    if (auto* nozzles = Query<INozzlesInit>(unit_, IID_INozzlesInit)) {
      Step("nozzles");
      nozzles->CreateNozzles(meshId_, model);
    }

  // 10. Sounds at helpers.
  if (IsFlagSet(BRUB_CREATE_HELPERSOUNDS) && (!config_ || config_->GetHelperSounds())) {
    Step("helpersounds");
    if (SoundAvailable())
      for (const std::string& name : MeshListTexts(entry, "helpersound")) {
        TBaseRenderUnit* templ = TBaseRenderUnit::FindFXTemplate(name, nullptr);
        if (!templ) continue;
        const CMHelperRecord* record = nullptr;
        TBaseRenderUnit* helper = nullptr;
        TBaseRenderUnit* host = unit_;
        // The sound hangs on the helper of the same name only if both the model and the unit have
        // it; otherwise it hangs on the unit itself.
        if (model->GetHelper(name, record) && unit_->GetHelper(name, helper) && helper) host = helper;
        const FXDescrStruct description{};
        host->SpawnCopy(templ, &description);
      }
  }

  // 11. Shield.
  if (IsFlagSet(BRUB_CREATE_SHIELD)) {
    Step("shield");
    if (auto* ops = dynamic_cast<GameOpsClass*>(unit_->GetGameOps()))
      if (IEllipsoidShield* shield = ops->GetEllipsoidShield()) shield->SetFromCM(model, MeshParam(entry, "shield"));
  }

  // 12. The sky's local fog.
  if (IsFlagSet(BRUB_CREATE_FOG)) {
    Step("fog");
    std::string sky;
    if (auto* env = dynamic_cast<TEnvironmentClass*>(environment)) env->GetSkyLuaMeshName(sky);
    unit_->GetFogOps()->FogLoadFromLua(sky, "LocalSkyFog");
  }

  // 13. Physics geometry.
  if (IsFlagSet(BRUB_CREATE_LOWPOLY)) {
    Step("lowpoly");
    auto* physics = Query<IPhysicOps>(unit_, IID_IPhysicOps);
    if (!physics) {
      EngineError("QueryInterface(IID_IPhysicOps, fPhOps)<>S_OK", kFatal);
      return;
    }
    IMeshGeometry* geometry = nullptr;
    physics->GetMeshGeometry(geometry);
    // A model without the object keeps an empty mesh: nothing to collide with.
    if (geometry) geometry->LoadFromCM("lowpoly", *model);
  }

  // 14. Bounding spheres.
  if (IsFlagSet(BRUB_CREATE_SPHERES)) {
    Step("spheres");
    unit_->AddBoundingSpheresFromCM(model);
    unit_->GetBoundingSpheres();
  }

  // 15. The sphere tree: computed by the first unit of the entry, copied by the rest.
  if (IsFlagSet(BRUB_CREATE_BSCONTAINER)) {
    Step("bscontainer");
    // The entry's "BSContainer" parameter holds the object id of a finished container as text.
    // Text that does not parse becomes id 0, and when nothing is found this unit computes the
    // tree.
    auto* stored = FindById<BSpheresContainerClass>(
        [&] {
          uint32_t id = 0;
          return ObjectIds::ParseId(MeshParam(entry, "BSContainer"), id) ? id : 0u;
        }());
    if (!stored) {
      BSpheresContainerClass* container = unit_->GetBSphereContainer();
      if (!container) {
        EngineError("GetBSphereOps = nil, " + name_, kFatal);
        return;
      }
      container->SetSphereName("main_sphere");
      const CMObjectRecord* base = nullptr;
      if (model->GetObjectByName("base", base) && base) {
        const D3DVECTOR d{base->boxMax.x - base->boxMin.x, base->boxMax.y - base->boxMin.y,
                          base->boxMax.z - base->boxMin.z};
        // Half the box diagonal: a base of 2 by 3 by 6 has a diagonal of 7 and gives a radius of
        // 3.5. The container's SmartTransform later derives the radius from its parent's box
        // instead.
        container->SetRadius(0.5f * std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
      }
      IMeshGeometry* lowpoly = nullptr;
      // The mesh loaded in the lowpoly step is the source the spheres are clipped from. If it
      // stays null, the spheres are still added but no triangles are shared out among them.
      if (auto* physics = Query<IPhysicOps>(unit_, IID_IPhysicOps)) physics->GetMeshGeometry(lowpoly);
      container->AddSpheresFromCM(model, lowpoly, IniParamText("showBSpheres") == "1");
      // The copy is the render engine's: it lives under the root for the rest of the run.
      TBaseRenderUnit* owner = TEngine ? static_cast<TBaseRenderUnit*>(TEngine) : unit_->GetRoot();
      if (TBaseRenderUnit* copy = container->CreateCopy(container->GetClass(), owner)) {
        owner->AddChild(copy);
        // Storing the id is what lets the next unit of this entry take the copying branch below.
        SetMeshParam(entry, "BSContainer", ObjIdText(copy));
      }
    } else if (auto* copy = dynamic_cast<BSpheresContainerClass*>(stored->CreateCopy(stored->GetClass(), unit_))) {
      unit_->SetBSphereContainer(copy);
    }
  }

  // 16. Rays, always.
  Step("rays");
  CreateRays(entry, model);

  // 17.-18. Lamps.
  if (IsFlagSet(BRUB_CREATE_FLARES)) {
    Step("flares");
    unit_->AddLampsFromMesh(model, meshId_);
  }
  if (IsFlagSet(BRUB_CREATE_CMLAMPS)) {
    Step("cmlamps");
    unit_->AddLampsFromCM(model);
  }

  // 19. Damage defects.
  const std::string defect = MeshParam(entry, "defect");
  if (!defect.empty()) {
    Step("defect");
    if (auto* init = Query<IDefectFXInit>(unit_->GetGameOps(), IID_IDefectFXInit))
      init->SetDefectFX(TBaseRenderUnit::FindFXTemplate(defect, nullptr));
  }

  // 20. Turning parts, each a model of its own placed at an object of this one.
  if (const int cylinders = MeshListCount(entry, "cylinders"); cylinders > 0) {
    Step("cylinders");
    auto* ship = dynamic_cast<ShipClass*>(unit_);
    // A unit that is not a ShipClass gets no turning parts, because SetRingCM belongs to the ship.
    for (int i = 0; ship && i < std::min(cylinders, kMaxCylinders); ++i) {
      auto param = [&](const char* key) { return MeshListParam(entry, "cylinders", i, key); };
      const std::string mesh = param("mesh");
      TCylinder* cylinder = ship->SetRingCM(mesh);
      if (!cylinder) return;
      cylinder->SetName(mesh);
      const std::string type = param("type");
      // The axes are separate bits: x is 1, y is 2, z is 4. Any other type gives 0, and the part
      // is still placed but its rotator is left alone.
      const uint16_t axis = type == "x" || type == "X" ? 1 : type == "y" || type == "Y" ? 2 : type == "z" || type == "Z" ? 4 : 0;
      if (axis) {
        const std::string frequency = param("frequency");
        const float speed = frequency.empty() ? 0.0f : float(tesks2f(frequency, "BRUBuilderClass.Build: " + meshId_ +
                                                                                     " cylinders frequency"));
        IRotator* rotator = cylinder->GetRotator();
        rotator->SetAxes(axis);
        if (axis == 1) rotator->SetSpeedX(speed);
        if (axis == 2) rotator->SetSpeedY(speed);
        if (axis == 4) rotator->SetSpeedZ(speed);
      }
      D3DMATRIX place;
      // Starts from the identity so that the matrix is defined even if the lookup leaves it
      // unwritten.
      D3DXMatrixIdentity(&place);
      model->GetObjectMatrix(param("onship_object"), place);
      cylinder->SetInitialMatrix(place);
      unit_->AddChild(cylinder);
    }
  }

  // 21.-22.
  Step("sphere");
  unit_->CalcBoundingSphere(nullptr, nullptr, nullptr);
  if (IsFlagSet(BRUB_CREATE_SUBOBJECTS)) {
    Step("subobjects");
    unit_->AddSubObjects(unit_, meshId_, model);
  }

  // 23.
  Step("done");
  MemStageEnd(shipPhys, shipPage, "LoadShip_" + name_, nullptr);
  // Frees the config now instead of when the builder itself is destroyed.
  config_.reset();
}

// Walks the groups of the "rays" list and, for each ray text, finds a slot on the unit, builds a
// cannon and attaches it there. The first slot or name that fails ends the whole walk; rays
// attached before it stay.
void BRUBuilderClass::CreateRays(uint32_t entry, CMTreeClass* model) {
  const int groups = MeshListCount(entry, "rays");
  IGameRaysInit* rays = nullptr;
  for (int g = 0; g < groups; ++g) {
    // Asked for only once a group exists, so a mesh without rays does not need a unit that
    // supports them.
    if (!rays) {
      rays = Query<IGameRaysInit>(unit_, IID_IGameRaysInit);
      if (!rays) {
        EngineError("ShipClass.CreateRays: QueryInterface(IID_IGameRaysInit,fGI)<>S_OK", kFatal);
        return;
      }
    }
    const std::string group = MeshListItemName(entry, "rays", g);
    rays->AddGroup(group);
    for (const std::string& ray : MeshListTexts(entry, "rays", g)) {
      TBaseRenderUnit* slot = nullptr;
      if (!unit_->GetGameOps()->AttachSlot2(model, ray, slot) || !slot) return;
      auto* cannon = TBaseRenderUnit::CreateUnit<CannonClass>(nullptr);
      cannon->SetName(ray + ".CannonClass_" + ObjToHex(cannon));
      std::string rayMesh;
      if (!RayMeshId(ray, rayMesh)) {
        // The cannon has no parent and is not attached to the slot yet, so nothing else would free
        // it.
        cannon->DiscardBRU();
        cannon->Free();
        return;
      }
      cannon->LoadRayMesh(rayMesh, ray);
      // Fog is switched off on the cannon's direct children only, after LoadRayMesh has had its
      // chance to create them.
      for (int32_t i = 0; i < cannon->ChildCount(); ++i) {
        TBaseRenderUnit* child = nullptr;
        if (cannon->GetChild(i, child))
          if (auto* part = dynamic_cast<MultiroleBRUClass*>(child)) part->SetFogEnabled(false);
      }
      slot->Attach(cannon);
      rays->AddRay(group, cannon);
    }
  }
}
