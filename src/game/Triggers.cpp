/*
 * Gives scene objects a helper as their render unit. The constructors only make the parameter that
 * steers the search; the unit is attached later, by the created handler, so max_name or parentShip
 * has to be filled before that event comes. The fixed trigger turns a name into an id through the
 * scripts and the id into an existing unit, while the dynamic one has the engine add a new unit.
 */
#include "game/Triggers.h"

#include "core/ClassManager.h"
#include "core/Conversions.h"
#include "core/EngineError.h"
#include "core/ObjectIds.h"
#include "core/ScriptCallbacks.h"
#include "game/GameParams.h"
#include "scene/BaseRenderUnit.h"
#include "scene/EngineClass.h"

namespace {
// The dynamic trigger is the engine's own (shots, mines, collisions): not made by name.
TClassRegistration<TGameTrigger, TBaseGameObject> regTrigger("TGameTrigger");
}  // namespace

TGameTrigger::TGameTrigger() { Build(); }
TGameTrigger::TGameTrigger(const std::string& name, TBaseGameObject* parent) : TBaseGameSceneObject(name, parent) {
  Build();
}

void TGameTrigger::Build() { maxName_ = new TGameObjectStringParam("max_name", this); }

void TGameTrigger::onCreatedFunc(TEngineObject*, TEngineObject*) {
  const std::string context = "TGameTrigger.onCreatedFunc error: " + GetFullName();
  // Both names go to the script as arguments: a quote in either is only text.
  std::string handle;
  CallScriptForText("getHelperHex", {maxName_->value(), Location()->value()}, handle);
  const int32_t id = tesks2i(handle, context);
  if (id == 0) return;  // the text was reported, or the script found no helper
  auto* unit = FindById<TBaseRenderUnit>(uint32_t(id));
  if (!unit) {
    // An id that matches no render unit is reported with the text the script returned, and the
    // trigger stays without a unit.
    EngineError(context + " (" + handle + ")", "mhl");
    return;
  }
  SetBRUHex(unit);
}

void TGameTrigger::Delete() {
  if (IsDeleted()) return;
  Hex()->setValue(nullptr);
  TBaseGameSceneObject::Delete();
}

void TGameTrigger::reinit(const std::string& name, TBaseGameObject* parent) {
  TBaseGameSceneObject::reinit(name, parent);
  // A reused trigger must not look up its former helper; the name is empty until it is set again.
  maxName_->setValue("");
}

TGameDinamicTrigger::TGameDinamicTrigger() { Build(); }
TGameDinamicTrigger::TGameDinamicTrigger(const std::string& name, TBaseGameObject* parent)
    : TBaseGameSceneObject(name, parent) {
  Build();
}

void TGameDinamicTrigger::Build() { parentShip_ = new TGameObjectFreeLink("parentShip", this); }

void TGameDinamicTrigger::onCreatedFunc(TEngineObject*, TEngineObject*) {
  TEngineObject* target = parentShip_->getValue();
  if (!target || !TEngine) return;
  TBaseRenderUnit* helper = TEngine->AddHelper(Name(), D3DVECTOR{0, 0, 0});
  if (!helper) return;
  SetBRUHex(helper);
  auto* scene = dynamic_cast<TBaseGameSceneObject*>(target);
  // The target may be a game object that has a unit or a render unit itself; when neither gives
  // one, the helper is not moved from the origin.
  TBaseRenderUnit* at = scene ? scene->GetBRU() : dynamic_cast<TBaseRenderUnit*>(target);
  if (at) helper->SetPosition(at->GetPosition());
  helper->SmartTransform(&TEngine->GetWorldMatrix());
}

void TGameDinamicTrigger::reinit(const std::string& name, TBaseGameObject* parent) {
  TBaseGameSceneObject::reinit(name, parent);
  parentShip_->setValue(nullptr);
}
