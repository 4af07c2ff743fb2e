/*
 * Completes a space object pattern when its creation event fires: it first inherits from a named
 * parent pattern, if one is given, then makes the mesh link agree with the model name. The order
 * matters, because the model name is read only after the parent's contents have been copied in.
 */
#include "game/SpaceObjectPattern.h"

#include "core/ClassManager.h"
#include "game/GameEvents.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"

namespace {
TClassRegistration<TGameSpaceObjectPattern, TBaseGameObject> regPattern("TGameSpaceObjectPattern");
}

TGameSpaceObjectPattern::TGameSpaceObjectPattern() { Build(); }
TGameSpaceObjectPattern::TGameSpaceObjectPattern(const std::string& name, TBaseGameObject* parent)
    : TBaseGameObjectList(name, parent) {
  Build();
}

void TGameSpaceObjectPattern::Build() {
  parent_ = new TGameObjectStringParam("parent", this);
  // "default" stands for no parent; any other value is looked up by name among the space objects.
  parent_->setValue("default");
  mesh_ = new TGameMeshLink("mesh", this);
  spaceModel_ = new TGameObjectStringParam("spacemodel", this);
  onCreated_ = new TonCreated("onCreatedSO", this);
  onCreated_->SetEventMethod<&TGameSpaceObjectPattern::onCreatedSOFunc>(this);
}

HRESULT TGameSpaceObjectPattern::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_ISpaceObjectPattern) {
    *out = static_cast<ISpaceObjectPattern*>(this);
    return S_OK;
  }
  return TBaseGameObjectList::QueryInterface(iid, out);
}

void TGameSpaceObjectPattern::onCreatedSOFunc(TEngineObject*, TEngineObject*) {
  if (parent_->value() != "default") {
    // Without the global list, the list is found by its name. If the list or the named parent is
    // missing, the handler returns early and the mesh link is not updated either.
    TBaseGameObject* list = SpaceObjList ? static_cast<TBaseGameObject*>(SpaceObjList) : FindGameObject("spaceobj");
    if (!list) return;
    TBaseGameObject* source = list->Get(parent_->value());
    if (!source) return;
    source->copyTo(this);
    // The copy of the parent's "onCreatedSO" activates ours again, as a template copy
    // does; inheritance happens once.
    if (onCreated_->IsActive()) onCreated_->Deactivate();
  }
  TBaseGameObject* linked = mesh_->getValue();
  // A link that already points to a mesh of the right name is kept; otherwise it is updated from
  // the name.
  if (linked && linked->Name() == spaceModel_->value()) return;
  mesh_->stringUpdate(spaceModel_->value());
}
