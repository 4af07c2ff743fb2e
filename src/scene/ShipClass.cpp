/*
 * Carries a ship unit through setup, building from a mesh entry, the per-frame transform, drawing
 * and tick, and teardown. Game operations, collision data, nozzles and detail levels are reached
 * through QueryInterface, which makes several helpers on first request. Tick keeps the newest
 * contact record and QueryInterface makes the informator from it, so the informator is dropped
 * before its record is freed. Once DiscardBRU sets discarding_, collision info, tree info and
 * nozzle setup are refused and Tick skips collisions.
 */
#include "scene/ShipClass.h"

#include "core/Core.h"
#include "core/EngineError.h"
#include "game/GameEvents.h"
#include "physics/BaseAIUnit.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_LOD.h"
#include "render/RE_ObjManagers.h"
#include "render/RE_RenderObject.h"
#include "scene/BRUBuilder.h"
#include "scene/CollDetector.h"
#include "scene/EngineClass.h"
#include "scene/GameOps.h"
#include "scene/Nozzles.h"
#include "scene/EnvironmentClass.h"
#include "scene/TCylinder.h"
#include "core/LuaMachine.h"
#include "render/CM_Builders.h"
#include "render/CM_Tree.h"
#include "render/RE_Interfaces.h"
#include "render/RE_Materials.h"

void ShipClass::Init(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Init(parent);
  SetFlags(BRU_SHIP | BRU_OPAQUE);
  SetFlags2(BRU2_PLANETAMBIENT | BRU2_SPHERES);
  identityROs_.reset();
  extraROs_.reset();
  spareObject_ = nullptr;
  SetSortKey(1.0f);
  // RenderSelf passes this mask to SetupLights, cut to 16 bits; the value 2 sets bit 1 alone.
  lightGroupMask_ = 2;
  discarding_ = false;
  GetGameOps();
  CreateBSphereContainer();
}

// A refused request writes null and returns E_NOINTERFACE here instead of falling through, so the
// base class cannot answer in the ship's place.
HRESULT ShipClass::QueryInterface(REFIID iid, void** out) {
  if (!out) return TBaseRenderUnit::QueryInterface(iid, out);
  if (iid == IID_ILODHolder) {
    *out = static_cast<ILODHolder*>(this);
    return S_OK;
  }
  if (iid == IID_IUnitVelocity) {
    *out = static_cast<IUnitVelocity*>(this);
    return S_OK;
  }
  if (iid == IID_IBRUCollisionInfo) {
    // Where the last contact was: one informator per record, made on the first request
    // and kept until the next contact or the ship's end. None before any contact, during
    // the teardown, or once the other unit has gone.
    if (!collisionInfo_ || discarding_ || (!informator_ && !collisionInfo_->GetTargetUnit())) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    // The target is asked for only while no informator exists; one already made is still handed
    // out after the target has gone.
    if (!informator_) informator_ = collisionInfo_->CreateInformator(static_cast<TEngineObject*>(this));
    if (!informator_) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = informator_;
    return S_OK;
  }
  if (iid == IID_ICMTreeInfo) {
    if (discarding_) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return GetGameOps()->QueryInterface(iid, out);
  }
  if (iid == IID_IBRULOD) {
    // Until this request or SetLOD, lod_ may be null, and RenderSelf then has no chosen object to
    // draw.
    if (!lod_) lod_ = new TBRULOD;
    return lod_->QueryInterface(iid, out);
  }
  if (iid == IID_INozzles) {
    // Asking for the nozzles does not create the controller; the setup request below does.
    if (!nozzles_) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return nozzles_->QueryInterface(iid, out);
  }
  if (iid == IID_INozzlesInit) {
    // A part detaching during the teardown must not get a fresh controller: it would
    // take over and free again the jets the ship's own controller frees.
    if (discarding_) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    if (!nozzles_) nozzles_ = new NozzlesController(this);
    return nozzles_->QueryInterface(iid, out);
  }
  return TBaseRenderUnit::QueryInterface(iid, out);
}

// The field is cleared before the free, so a call arriving during it finds nothing to free again.
void ShipClass::DropInformator() {
  if (IBRUCollisionInfo* informator = informator_) {
    informator_ = nullptr;
    informator->GetSelf()->Free();
  }
}

// The informator goes before the record it was made from. Each field is emptied before its object
// is freed, and the base runs last, when no helper is left hanging on the ship.
void ShipClass::Free() {
  DropInformator();
  if (CollDataClass* record = collisionInfo_) {
    collisionInfo_ = nullptr;
    record->Free();
  }
  if (TEngineObject* spare = spareObject_) {
    spareObject_ = nullptr;
    spare->Free();
  }
  if (TBRULOD* lod = lod_) {
    lod_ = nullptr;
    lod->Free();
  }
  TBaseRenderUnit::Free();
}

// Takes over the given list and frees the old one. Passing the current list must do nothing, or
// the ship would keep a freed pointer.
void ShipClass::SetLOD(TBRULOD* lod) {
  if (lod == lod_) return;
  if (lod_) lod_->Free();
  lod_ = lod;
}

// Without a physics unit `out` stays as it was, so callers should give it a starting value.
void ShipClass::GetVelocity(D3DVECTOR& out) {
  BaseAIUnitClass* physics = nullptr;
  if (GetBPU(physics) && physics) out = physics->GetVelocity();
}

// The vector is made on the first add. Null entries are skipped when drawing, and an object added
// twice is drawn twice.
void ShipClass::AddExtraRO(TRenderObject* ro) {
  if (!extraROs_) extraROs_ = std::make_unique<std::vector<TRenderObject*>>();
  extraROs_->push_back(ro);
}

void ShipClass::AddIdentityRO(TRenderObject* ro) {
  if (!identityROs_) identityROs_ = std::make_unique<std::vector<TRenderObject*>>();
  identityROs_->push_back(ro);
}

// The sphere is calculated after the base transform, so it follows this frame's placement.
void ShipClass::SmartTransform(const D3DMATRIX* parentWorld) {
  TBaseRenderUnit::SmartTransform(parentWorld);
  CalcBoundingSphere(nullptr, nullptr, nullptr);
}

// Both early returns come before SetupLights, so they leave no lights to remove, and chosen_ stays
// null for a ship that was not drawn.
void ShipClass::RenderSelf() {
  chosen_ = nullptr;
  if (LowPolySwitch) return;
  if (!IsOnScreen()) return;
  if (d3dd) d3dd->SetTransform(D3DTS_WORLD, &GetWorldMatrix());
  SetupLights(uint16_t(lightGroupMask_));
  SetRenderStates();
  const float measure = LODMeasure(GetRadius(), GetDistanceToCamera());
  primitiveSum_ = 0;
  if (lod_) lod_->SelectRO(primitiveSum_, chosen_, measure);
  if (TEngine) TEngine->CountDraw();
  // The visible flag holds back only the chosen detail level; extra and identity objects are drawn
  // regardless.
  if (_Is(BRU_VISIBLE) && chosen_) chosen_->Draw();
  if (extraROs_)
    for (TRenderObject* ro : *extraROs_)
      if (ro) ro->Draw();
  // Vertices of these objects are taken as world coordinates. The device's world matrix is saved
  // and put back, or later draws would inherit the identity.
  if (identityROs_ && d3dd) {
    D3DMATRIX kept, identity;
    d3dd->GetTransform(D3DTS_WORLD, &kept);
    D3DXMatrixIdentity(&identity);
    d3dd->SetTransform(D3DTS_WORLD, &identity);
    for (TRenderObject* ro : *identityROs_)
      if (ro) ro->Draw();
    d3dd->SetTransform(D3DTS_WORLD, &kept);
  }
  RemoveUnitLights();
}

bool ShipClass::LoadFromMesh(const std::string& meshId, const std::string& name, ShipConfigClass* config) {
  auto* builder = new BRUBuilderClass(this, meshId, name, kBuildShip);
  builder->SetShipConfig(config);
  builder->Build();
  builder->Free();
  return true;
}

// The controller is only let go here, not freed. The flag must be set before the inherited call,
// because parts detaching inside it may query the ship.
bool ShipClass::DiscardBRU() {
  nozzles_ = nullptr;
  discarding_ = true;
  try {
    return TBaseRenderUnit::DiscardBRU();
  } catch (...) {
    EngineError("ShipClass.DiscardBRU AV: \"" + GetName() + "\"[" + ObjToHex(this) + "] try call inherited DiscardBRU",
                "mhl");
  }
  return false;
}

TBaseRenderUnit* ShipClass::CreateCopy(BRUClass, TBaseRenderUnit*) {
  EngineError("ShipClass.CreateCopy: NOT SUPPORTED", "mhl");
  return nullptr;
}

// When the base leaves no extra spheres, the main sphere is added as the single one, so the list
// does not stay empty.
void ShipClass::AddBoundingSpheresFromCM(CMTreeClass* tree) {
  TBaseRenderUnit::AddBoundingSpheresFromCM(tree);
  if (ExtraSpheres() && !ExtraSpheres()->empty()) return;
  const BoundingSphereStruct* main = GetMainSphere();
  AddExtraSphere(BRUSphereRecord{main->Centre, main->Radius});
}

// Pause and teardown skip only the collision check; the base tick still runs.
void ShipClass::Tick(float dt) {
  const bool paused = RenderPause && RenderPause->IsPaused();
  IGameInterface* ops = discarding_ ? nullptr : GetGameOps();
  if (!paused && ops && ops->HasCollDetector()) {
    CollDataClass* record = nullptr;
    if (ops->GetCollDetector()->CheckCollision(record) && record) {
      // The newest contact replaces the one kept from before.
      if (collisionInfo_ != record) DropInformator();
      // If the detector returns the same record again, both it and its informator are kept.
      if (collisionInfo_ && collisionInfo_ != record) collisionInfo_->Free();
      collisionInfo_ = record;
      SetPosition(record->contact);
      SetWorldPosition(record->contact);
      IGameCollisionEvent* own = GetCollisionEvent();
      TBaseRenderUnit* other = record->GetTargetUnit();
      IGameCollisionEvent* theirs = other ? other->GetCollisionEvent() : nullptr;
      if (own && theirs) {
        // Both units need an event. The other's only supplies its object as data; the ship's own
        // is the one fired.
        own->SetEventData(theirs->GetEventObj());
        own->Event();
      }
    }
  }
  TBaseRenderUnit::Tick(dt);
}

TCylinder* ShipClass::SetRingCM(const std::string& meshId) {
  TEnvironmentSet* settings = nullptr;
  if (!RE_GetEnvironmentSet(settings) || !settings) {
    EngineError("ShipClass.SetRingCM: RE_GetEnvironmentSet(pEnvSet)", "mhl");
    return nullptr;
  }
  // Fetched only to make sure an environment exists; the pointer is not used further on.
  TBaseRenderUnit* environment = nullptr;
  if (!RE_GetEnvironment(environment) || !environment) {
    EngineError("ShipClass.SetRingCM: RE_GetEnvironment(envir)", "mhl");
    return nullptr;
  }
  auto* cylinder = CreateUnit<TCylinder>(this);
  const std::string entry = "mesh[" + LuaQuote(meshId) + "]";
  // Without ".cm": the loader adds it, and the cache keeps this apart from a load of the
  // same file by its full name.
  CMTreeClass* model = CMTreeManager.GetCMTree(script_GetVar(entry + ".path") + "/" + script_GetVar(entry + ".name"));
  // A missing model still yields the new cylinder, but without name, lamps, render objects or the
  // part flag.
  if (!model) return cylinder;
  cylinder->AddLampsFromMesh(model, meshId);
  cylinder->AddLampsFromCM(model);
  TBRULOD* lod = cylinder->LODList();
  lod->AddLODList(model->GetLODList("base", CMB_SPECULAR | CMB_POOL_DEFAULT));
  TRenderObject* ro = nullptr;
  // Runs until GetRO refuses an index: if it refuses 3, levels 0 to 2 are added.
  for (size_t i = 0; lod->GetRO(i, ro); ++i) {
    if (ROMaterialClass* first = ro->GetMaterial(0))
      if (D3DMATERIAL9* material = first->GetD3DMaterialAddress()) material->Emissive = settings->EmissiveColour;
    cylinder->AddRenderObject(ro);
    if (IRenderStatesInterface* states = ro->GetRenderStates()) {
      // Specular comes from the material while the ring draws; the end state returns to COLOR2,
      // the Direct3D default.
      states->AddBeginState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL, "");
      states->AddEndState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2, "");
    }
  }
  // Level 0 is fetched again because the loop moved past it; its matrix places the whole cylinder.
  if (lod->GetRO(0, ro)) cylinder->SetLocalMatrix(ro->localMatrix);
  cylinder->SetName(meshId);
  cylinder->CalcBoundingSphere(nullptr, nullptr, nullptr);
  cylinder->SetFlags(BRU_PART);
  cylinder->AddHelpersFromCM(model);
  return cylinder;
}
