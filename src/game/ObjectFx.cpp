#include "game/ObjectFx.h"

#include "core/ClassManager.h"
#include "game/GameEvents.h"
#include "game/GameParams.h"

namespace {
TClassRegistration<TGameObjectFxLink, TBaseGameObject> regFxLink("TGameObjectFxLink");
TClassRegistration<TGameObjectFx, TBaseGameObject> regFx("TGameObjectFx");
}  // namespace

TGameObjectFxLink::TGameObjectFxLink() { Build(); }
TGameObjectFxLink::TGameObjectFxLink(const std::string& name, TBaseGameObject* parent)
    : TBaseGameObjectList(name, parent) {
  Build();
}

void TGameObjectFxLink::Build() {
  fx_ = new TGameObjectStringParam("fx", this);
  objId_ = new TGameObjectLink("objId", this);
  helperId_ = new TGameObjectStringParam("helperId", this);
  fxLink_ = new TGameObjectFreeLink("fxLink", this);
  onCreated_ = new TonCreated("onCreated", this);
  onCreated_->SetEventMethod<&TGameObjectFxLink::onCreatedFunc>(this);
  fxPointer_ = new TGameObjectFreeLink("fxPointer", this);
}

// The template and the effect objects come with the effects themselves.
void TGameObjectFxLink::onCreatedFunc(TEngineObject*, TEngineObject*) {}
void TGameObjectFxLink::startFx() {}
void TGameObjectFxLink::stopFx() {}

TGameObjectFx::TGameObjectFx() { Build(); }
TGameObjectFx::TGameObjectFx(const std::string& name, TBaseGameObject* parent) : TBaseGameSceneObject(name, parent) {
  Build();
}

void TGameObjectFx::Build() {
  fxId_ = new TGameObjectStringParam("fxId", this);
  fxLink_ = new TGameObjectFreeLink("fxLink", this);
  helperId_ = new TGameObjectStringParam("helperId", this);
  objId_ = new TGameObjectLink("objId", this);
  hexId_ = new TGameObjectFreeLink("hexId", this);
}

void TGameObjectFx::CreateBru() {}

void TGameObjectFx::Delete() {
  if (IsDeleted()) return;
  fxId_->setValue("");
  fxLink_->setValue(nullptr);
  helperId_->setValue("");
  if (objId_->Table()) objId_->stringUpdate("");
  hexId_->setValue(nullptr);
  TBaseGameSceneObject::Delete();
}
