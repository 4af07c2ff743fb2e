#include "game/ObjectFx.h"

#include "core/ClassManager.h"
#include "game/GameEvents.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"
#include "core/EngineError.h"
#include "platform/win/text.h"
#include "mission/IniTable.h"
#include <typeinfo>

namespace {
TClassRegistration<TGameObjectFxLink, TBaseGameObject> regFxLink("TGameObjectFxLink");
TClassRegistration<TGameObjectFx, TBaseGameObject> regFx("TGameObjectFx");
TClassRegistration<TGameObjectFxLinkList, TBaseGameObject> regFxLinkList("TGameObjectFxLinkList");
TClassRegistration<TGameObjectDamageFxLink, TBaseGameObject> regDamageFxLink("TGameObjectDamageFxLink");

bool PoorFx() { return IniParamInt(IniKey::poorfx) != 0; }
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

bool TGameObjectFxLinkList::CheckChildren(const char* operation) {
  for (TBaseGameObject* child : Children()) {
    if (!child || typeid(*child) == typeid(TGameObjectFxLink) || typeid(*child) == typeid(TGameObjectDamageFxLink))
      continue;
    EngineError(std::string(operation) + W1251(" error: в таблице \"") + Name() + W1251("\" корабля ") +
                    GetFullName() + W1251(" найден обьект типа ") + child->ClassName() +
                    W1251(" , это ОШИБКА .Этот класс не может обрабатываться как ФХ!!! "),
                "mhl");
    return false;
  }
  return true;
}

void TGameObjectFxLinkList::enableAllFx() {
  if (PoorFx() || !CheckChildren("TGameObjectFxLinkList.enableAllFx")) return;
  enabled_ = true;
  for (TBaseGameObject* child : Children()) {
    auto* link = static_cast<TGameObjectFxLink*>(child);
    if (!link || link->FxLink()->getValue()) continue;
    if (Parent()) link->ObjId()->setValue(Parent());
    link->startFx();
  }
}

void TGameObjectFxLinkList::DisableAllFx() {
  if (PoorFx() || !CheckChildren("TGameObjectFxLinkList.DisableAllFx")) return;
  enabled_ = false;
  for (TBaseGameObject* child : Children()) {
    auto* link = static_cast<TGameObjectFxLink*>(child);
    if (!link || !link->FxLink()->getValue()) continue;
    if (Parent()) link->ObjId()->setValue(Parent());
    link->stopFx();
  }
}

TGameObjectDamageFxLink::TGameObjectDamageFxLink() { Build(); }
TGameObjectDamageFxLink::TGameObjectDamageFxLink(const std::string& name, TBaseGameObject* parent)
    : TGameObjectFxLink(name, parent) {
  Build();
}

void TGameObjectDamageFxLink::Build() {
  procent_ = new TGameObjectSubParam("procent", this);
  param_ = new TGameObjectStringParam("param", this);
  param_->setValue("armor");
}

void TGameObjectDamageFxLink::startFx() {
  on_ = true;
  TGameObjectFxLink::startFx();
}

void TGameObjectDamageFxLink::stopFx() {
  on_ = false;
  TGameObjectFxLink::stopFx();
}
