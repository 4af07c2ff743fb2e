/*
 * Builds guns and ray emitters from the script's mesh and gunmodel tables, draws them, and
 * registers the mountable part classes for creation by name. Loading resolves a model file through
 * Lua, then takes spheres, helpers and drawable objects from the model tree. It also keeps each
 * helper's model offset as its initial matrix. Attaching multiplies those offsets by the parent's
 * scale, so a model has to be loaded before the part is attached. The gunparts functions hold the
 * steps that guns and turrets share.
 */
#include "scene/Cannon.h"

#include "core/ClassManager.h"
#include "core/Conversions.h"
#include "core/EngineError.h"
#include "core/EngineMath.h"
#include "core/LuaMachine.h"
#include "platform/d3d/d3d9.h"
#include "render/CM_Builders.h"
#include "render/CM_Tree.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Interfaces.h"
#include "render/RE_RenderObject.h"
#include "scene/GameOps.h"
#include "scene/Helpers.h"
#include "scene/MultiroleBRU.h"
#include "scene/TurretClass.h"
#include "scene/WingClass.h"

namespace {
// CMB_NO_LIGHTING | CMB_NO_ZWRITE | CMB_SPECULAR | CMB_POOL_DEFAULT | CMB_TO_LOCAL: a
// ray's parts glow through what lies behind them.
constexpr uint64_t kRayPartBuildFlags = 184;
// More numbered muzzles than any model has.
constexpr int kMaxNumberedHelpers = 100;

// The ship parts the game creates for items by class name: guns, turrets and wings, in
// that order. Each is made as a unit without a parent and initialised.
template <class T>
TEngineObject* MakePart() {
  return TBaseRenderUnit::CreateUnit<T>(nullptr);
}
// The static object declared with this type registers the classes in its constructor, while the
// program's statics are initialised, so nothing has to call it.
struct RegisterParts {
  RegisterParts() {
    ClassManager().RegisterClass(TClassRef("CannonClass", &MakePart<CannonClass>, nullptr));
    ClassManager().RegisterClass(TClassRef("TurretClass", &MakePart<TurretClass>, nullptr));
    ClassManager().RegisterClass(TClassRef("WingClass", &MakePart<WingClass>, nullptr));
  }
} registerParts;
}  // namespace

namespace gunparts {

std::string GunModelEntry(const std::string& gunId) { return "gunmodel[" + LuaQuote(gunId) + "]"; }

// Takes two lookups: the gunmodel names a mesh entry, and that entry gives the folder. The file is
// named after the gun, not the mesh: gun "g1" with mesh "m1" and path "p" gives "p/g1". Callers
// must test for the empty string.
std::string GunModelFile(const std::string& gunId, const char* context) {
  const std::string mesh = script_GetVar(GunModelEntry(gunId) + ".mesh");
  if (mesh.empty()) {
    EngineError(std::string(context) + ": gunmodel not found: " + gunId, "mhl");
    return "";
  }
  const std::string path = script_GetVar("mesh[" + LuaQuote(mesh) + "].path");
  if (path.empty()) {
    EngineError(std::string(context) + ": mesh not found: " + mesh + " (gunmodel " + gunId + ")", "mhl");
    return "";
  }
  return path + "/" + gunId;
}

// Call this after the helpers are added and before any scaling; a later call would keep offsets
// that are already scaled, and the next attach would scale them again.
void KeepHelperOffsets(TBaseRenderUnit* unit) {
  HelpersContainerClass* container = unit ? unit->GetHelpersContainer() : nullptr;
  const auto* helpers = container ? container->Children() : nullptr;
  if (!helpers) return;
  for (TBaseRenderUnit* helper : *helpers)
    if (helper) helper->SetInitialMatrix(helper->GetLocalMatrix());
}

void ScaleWeaponHelpers(TBaseRenderUnit* owner, const TBaseRenderUnit* scaleOf) {
  // Without a unit to take the scale from, the factors stay 1 and the helpers return to their
  // model offsets.
  D3DVECTOR s{1, 1, 1};
  if (scaleOf) MatrixGetScale(scaleOf->GetLocalMatrix(), s);
  auto scale = [&](TBaseRenderUnit* helper) {
    D3DMATRIX local = helper->GetLocalMatrix();
    const D3DMATRIX& model = helper->GetInitialMatrix();
    // Only the translation is replaced, so the helper's rotation is kept. An offset of (0, 2, 10)
    // under a scale of 1.5 becomes (0, 3, 15), however often this runs.
    local._41 = model._41 * s.x;
    local._42 = model._42 * s.y;
    local._43 = model._43 * s.z;
    helper->SetLocalMatrix(local);
  };
  TBaseRenderUnit* helper = nullptr;
  if (owner->GetHelper("weapon", helper) && helper) scale(helper);
  if (owner->GetHelper("weapon_out", helper) && helper) scale(helper);
  for (int i = 1; i <= kMaxNumberedHelpers; ++i) {
    // The names are tried in the order weapon1, weapon_out1, weapon2 and so on. If weapon_out1 is
    // missing, weapon1 has been scaled but weapon2 is never reached, so the numbering in a model
    // must have no gaps.
    if (!owner->GetHelper("weapon" + std::to_string(i), helper) || !helper) break;
    scale(helper);
    if (!owner->GetHelper("weapon_out" + std::to_string(i), helper) || !helper) break;
    scale(helper);
  }
}

void AddSpecularStates(TRenderObject* ro) {
  if (IRenderStatesInterface* states = ro ? ro->GetRenderStates() : nullptr) {
    states->AddBeginState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL, "");
    // D3DMCS_COLOR2 is Direct3D's default for this state, so objects drawn later find it as usual.
    states->AddEndState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2, "");
  }
}

}  // namespace gunparts

void CannonClass::Init(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Init(parent);
  SetFlags(BRU_WING | BRU_OPAQUE | BRU_PART);
  // BRU2_SPHERES makes CalcBoundingSphere move the spheres added at load into world space along
  // with the unit.
  SetFlags2(BRU2_PLANETAMBIENT | BRU2_SPHERES);
  GetGameOps();
}

void CannonClass::LoadFromFile(const std::string& gunId, const std::string& meshId) {
  std::string file;
  // A mesh id takes precedence: the gunmodel table is then not read and gunId is unused.
  if (!meshId.empty()) {
    const std::string path = script_GetVar("mesh[" + LuaQuote(meshId) + "].path");
    if (path.empty()) {
      EngineError("CannonClass.LoadFromFile: mesh not found: " + meshId, "mhl");
      return;
    }
    file = path + "/" + meshId;
  } else {
    file = gunparts::GunModelFile(gunId, "CannonClass.LoadFromFile");
    if (file.empty()) return;
  }
  CMTreeClass* model = CMTreeManager.GetCMTree(file);
  if (!model) return;
  // A model without a "cannon" object still supplies its spheres and helpers.
  if (TRenderObject* ro = model->CreateRO("cannon", false, CMB_SPECULAR)) {
    gunparts::AddSpecularStates(ro);
    AddRenderObject(ro);
  }
  AddBoundingSpheresFromCM(model);
  AddHelpersFromCM(model);
  gunparts::KeepHelperOffsets(this);
}

void CannonClass::LoadRayMesh(const std::string& meshId, const std::string&) {
  const std::string entry = "mesh[" + LuaQuote(meshId) + "]";
  const std::string path = script_GetVar(entry + ".path");
  if (path.empty()) {
    EngineError("CannonClass.LoadFromFile: mesh not found: " + meshId, "mhl");
    return;
  }
  CMTreeClass* model = CMTreeManager.GetCMTree(path + "/" + meshId);
  if (!model) return;
  AddBoundingSpheresFromCM(model);
  AddHelpersFromCM(model);
  gunparts::KeepHelperOffsets(this);
  const std::string list = entry + ".tesksubobjects";
  const std::string count = script_GetVar("length(" + list + ")");
  // A missing list counts as 0, which leaves an emitter with spheres and helpers but no parts.
  const int32_t n = count.empty() ? 0 : tesks2i(count, "CannonClass.LoadRayMesh: length(" + list + ")");
  for (int32_t i = 1; i <= n; ++i) {
    const std::string name = script_GetVar(list + "[" + std::to_string(i) + "]");
    if (name.empty()) break;
    // The parts are child units with render objects of their own; nothing is added to the cannon's
    // own list here. Unlike in AddSubObjects, the name is not looked up in the model first.
    MultiroleBRUClass* part = CreateSubObject(this, name, model, kRayPartBuildFlags);
    AddChild(part);
    part->SetVisible(true);
  }
}

// Does for one helper of any name what ScaleWeaponHelpers does for the muzzles, and likewise
// relies on the offsets kept at load.
void CannonClass::ScaleHelper(TBaseRenderUnit* helper) {
  if (!helper) return;
  D3DVECTOR s{1, 1, 1};
  if (Parent()) MatrixGetScale(Parent()->GetLocalMatrix(), s);
  D3DMATRIX local = helper->GetLocalMatrix();
  const D3DMATRIX& model = helper->GetInitialMatrix();
  local._41 = model._41 * s.x;
  local._42 = model._42 * s.y;
  local._43 = model._43 * s.z;
  helper->SetLocalMatrix(local);
}

void CannonClass::OnAttach(TBaseRenderUnit* parent) {
  TBaseRenderUnit::OnAttach(parent);
  // Helpers loaded after this point stay unscaled until the next attach, because the load methods
  // do not scale.
  gunparts::ScaleWeaponHelpers(this, Parent());
}

bool CannonClass::GetBPU(BaseAIUnitClass*& out) const {
  return MountedPartShipBPU(const_cast<CannonClass*>(this), "CannonClass", out);
}

void CannonClass::RenderSelf() {
  if (d3dd) d3dd->SetTransform(D3DTS_WORLD, &GetWorldMatrix());
  // Leaving here is possible only because no lights have been added yet; after SetupLights every
  // path must reach RemoveUnitLights.
  if (!IsOnScreen()) return;
  // Bit 2 asks for the suns; the unit's own lights are added whatever the mask, and child lamps
  // would need bit 4.
  SetupLights(2);
  SetRenderStates();
  // Visibility guards only the drawing, so a hidden cannon still has its lights removed below.
  if (_Is(BRU_VISIBLE))
    if (const auto* ros = RenderObjects())
      for (TRenderObject* ro : *ros)
        if (ro) ro->Draw();
  RemoveUnitLights();
}
