/*
 * Draws a lit, blended sphere from a single model. Radius, colour and opacity come from script
 * values in a template and from the descriptor record in a spawned copy. UpdateBaseParams turns
 * these three fields into the model's material and the unit's scale, and it runs again on each
 * draw, so a change to a field shows without further calls.
 */
#include "scene/FXSphere.h"

#include "core/Conversions.h"
#include "core/CoreHelpers.h"
#include "core/EngineError.h"
#include "core/LuaAdapter.h"
#include "core/LuaMachine.h"
#include "render/CM_Builders.h"
#include "render/CM_Tree.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Interfaces.h"
#include "render/RE_RenderObject.h"

namespace {

std::string FxKey(const std::string& id, const char* key) { return "fx[" + LuaQuote(id) + "]." + key; }

}  // namespace

void FXSphereClass::Init(TBaseRenderUnit* parent) {
  FXBaseClass::Init(parent);
  SetFlags(BRU_BLENDED);
  opacity_ = 0.5f;
  color_ = 0x808080;
  radius_ = 100.0f;
}

void FXSphereClass::LoadMesh(const std::string& meshId) {
  const std::string name = script_GetVar("mesh[" + LuaQuote(meshId) + "].name");
  // A mesh entry that is not there leaves the sphere without a model; the rest of the
  // effect still loads.
  if (name.empty()) {
    FXLog("FXSphereClass.LoadMesh: " + GetName() + ": no mesh entry \"" + meshId + "\" (key mesh)");
    return;
  }
  // The first lookup gives the model's name, and that name is the key for its folder: name ball
  // with path fx loads fx/ball.cm.
  const std::string file = script_GetVar("mesh[" + LuaQuote(name) + "].path") + "/" + name + ".cm";
  CMTreeClass* tree = CMTreeManager.GetCMTree(file);
  if (!tree) return;  // the loader has reported it
  AddHelpersFromCM(tree);
  TRenderObject* ro = tree->CreateRO("base", false, 0);
  if (!ro) return;
  if (IRenderStatesInterface* states = ro->GetRenderStates()) {
    // Clears the states the render object came with, so that the flags below start from none.
    states->ClearStates();
    states->SetFlags(0x10025, 0);
  }
  AddRenderObject(ro);
}

// Without a model only the scale is set. The two error exits leave both material and matrix as
// they were.
void FXSphereClass::UpdateBaseParams() {
  if (const auto* ros = RenderObjects(); ros && !ros->empty()) {
    if (ros->size() != 1) {
      EngineError("FXSphereClass.UpdateBaseParams: ROList.Count<>1", "mhl");
      return;
    }
    ROMaterialClass* group = (*ros)[0] ? (*ros)[0]->GetMaterial(0) : nullptr;
    if (!group) {
      EngineError("FXSphereClass.UpdateBaseParams: not ro.GetMaterial(0,mat)", "mhl");
      return;
    }
    D3DMATERIAL9 m{};
    // Reads the whole material first, so that writing it back changes only the ambient colour.
    group->GetD3DMaterial(m);
    const D3DCOLOR c = ScaleColor(color_, opacity_);
    // The colour is packed as alpha, red, green, blue from the top byte down. 0x80402000 gives red
    // 64/255 = 0.25, green 32/255 = 0.13, blue 0 and alpha 128/255 = 0.5.
    m.Ambient = {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f,
                 float(c >> 24) / 255.0f};
    group->SetD3DMaterial(m);
  }
  // Replaces the whole local matrix, so the sphere stays centred on its parent, and an offset or
  // turn put there would be lost at the next draw.
  D3DMATRIX scale{};
  scale._11 = scale._22 = scale._33 = radius_;
  scale._44 = 1;
  SetLocalMatrix(scale);
}

void FXSphereClass::CreateFromLua(const std::string& id) {
  FXBaseClass::CreateFromLua(id);
  const std::string name = GetName();
  const std::string mesh = script_GetVar(FxKey(id, "mesh"));
  // The model has to be loaded before UpdateBaseParams below, which tints it.
  if (!mesh.empty()) LoadMesh(mesh);
  const std::string r = script_GetVar(FxKey(id, "r"));
  radius_ = float(tesks2f(r, "FXSphereClass.CreateFromLua: r: " + r + " for " + name));
  const std::string color = script_GetVar(FxKey(id, "color"));
  color_ = D3DCOLOR(tesks2i("$" + color, "FXSphereClass.CreateFromLua: color: " + color + " for " + name));
  const std::string opacity = script_GetVar(FxKey(id, "opacity"));
  opacity_ = float(tesks2f(opacity, "FXSphereClass.CreateFromLua: opacity: " + opacity + " for " + name));
  UpdateBaseParams();
}

// Only stores the values; the next draw applies them. Without a record the present values stay.
void FXSphereClass::SetFromDescStruct(const void* data) {
  if (!data) {
    EngineError("FXSphereClass.SetFromDescStruct: pdesc=nil", "mhl");
    return;
  }
  const auto* record = static_cast<const FXDescrStruct*>(data);
  radius_ = record->SphereRadius;
  color_ = record->SphereColor;
  opacity_ = record->SphereOpacity;
}

TBaseRenderUnit* FXSphereClass::CreateCopy(BRUClass cls, TBaseRenderUnit* parent) {
  TBaseRenderUnit* made = FXBaseClass::CreateCopy(cls, parent);
  // The cast gives null for a failed copy or one of another class, which is then returned
  // untouched.
  if (auto* copy = dynamic_cast<FXSphereClass*>(made)) {
    copy->radius_ = radius_;
    copy->color_ = color_;
    copy->opacity_ = opacity_;
  }
  return made;
}

void FXSphereClass::RenderSelf() {
  if (d3dd) d3dd->SetTransform(D3DTS_WORLD, &GetWorldMatrix());
  SetupLights(2);
  UpdateBaseParams();
  SetRenderStates();
  if (const auto* ros = RenderObjects())
    for (TRenderObject* ro : *ros)
      if (ro) ro->Draw();
  // Paired with SetupLights above, so this unit's lights do not stay on for what is drawn next.
  RemoveUnitLights();
}

void RegisterSphereFXTypes() {
  RegisterFXType("sphere", [] { return TBaseRenderUnit::CreateOfClass<FXSphereClass>(nullptr); });
}
