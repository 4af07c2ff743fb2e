/*
 * Turns named effect templates into running effects on game objects and takes them down again. A
 * link looks up its template when it is created; startFx then makes a TGameObjectFx under the link
 * and hands it the template, object and helper, and that object's onCreatedFunc spawns the render
 * unit. The effect object subscribes to the unit, so the unit's end comes back through Message and
 * "onDestroyed" and deletes the object. Stopping a link deletes the effect object directly, which
 * unsubscribes first. Lists switch their links together, and damage links also remember whether
 * they are switched on.
 */
#include "game/ObjectFx.h"

#include "core/ClassManager.h"
#include "game/GameEvents.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"
#include "core/EngineError.h"
#include "platform/win/text.h"
#include "mission/IniTable.h"
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/Conversions.h"
#include "core/LuaMachine.h"
#include "core/ObjectIds.h"
#include "scene/BaseRenderUnit.h"
#include "scene/FXSpawn.h"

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

// Resolves the template once, so that startFx can pass on the pointer. When this leaves null, the
// effect object looks the name up again in CreateBru.
void TGameObjectFxLink::onCreatedFunc(TEngineObject*, TEngineObject*) {
  // The template's name is quoted, never spliced into the Lua text.
  const std::string hex = script_GetVar("fx[" + LuaQuote(fx_->value()) + "].hex");
  const int32_t id = tesks2i(hex, "TGameObjectFxLink.onCreatedFunc error: (" + GetFullName() +
                                      W1251(") визуального эффекта ") + "\"" + fx_->value() + "\"" +
                                      W1251(" не существует"));
  // The sign is tested before the cast: -1 would otherwise be looked up as id 4294967295.
  fxPointer_->setValue(id > 0 ? FindById<TEngineObject>(uint32_t(id)) : nullptr);
}

void TGameObjectFxLink::startFx() {
  // Called by its qualified name so that a restart skips the override:
  // TGameObjectDamageFxLink::stopFx would clear the on_ its startFx has just set.
  TGameObjectFxLink::stopFx();
  auto* fx = new TGameObjectFx("fx_", this);
  fx->MakeNameUnique();
  fxLink_->setValue(fx);
  // These values must be in place before the effect's onCreatedFunc runs, since CreateBru reads
  // them there.
  fx->FxLink()->setValue(fxPointer_->getValue());
  fx->FxId()->setValue(fx_->value());
  fx->HelperId()->setValue(helperId_->value());
  if (TBaseGameObject* obj = objId_->getValue()) fx->ObjId()->setValue(obj);
}

void TGameObjectFxLink::stopFx() {
  auto* fx = dynamic_cast<TBaseGameObject*>(fxLink_->getValue());
  // The link is emptied before the deletion, so nothing that runs during Delete finds the old
  // effect through it.
  fxLink_->setValue(nullptr);
  if (fx && !fx->IsDeleted()) fx->Delete();
}

void TGameObjectFxLink::Delete() {
  if (IsDeleted()) return;
  // Comes before the base Delete because stopFx still reads and writes the child fxLink_.
  TGameObjectFxLink::stopFx();
  TBaseGameObjectList::Delete();
}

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

void TGameObjectFx::onCreatedFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  TBaseGameSceneObject::onCreatedFunc(eventObj, eventData);
  CreateBru();
}

void TGameObjectFx::onDestroyedFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  Delete();
  TBaseGameSceneObject::onDestroyedFunc(eventObj, eventData);
}

void TGameObjectFx::CreateBru() {
  if (IsDeleted()) return;
  // A template already handed over wins; the name is only looked up when there is none.
  if (!fxLink_->getValue()) {
    // The template's name is quoted, never spliced into the Lua text.
    const std::string hex = script_GetVar("fx[" + LuaQuote(fxId_->value()) + "].hex");
    if (hex.empty()) {
      EngineError("TGameObjectFx.CreateBru error:" + GetFullName() + W1251(" визуального эффекта ") + "\"" +
                      fxId_->value() + "\"" + W1251("] не существует"),
                  "mhl");
      return;
    }
    const int32_t id = tesks2i(hex, "TGameObjectFx.CreateBru error:" + GetFullName());
    fxLink_->setValue(id > 0 ? FindById<TEngineObject>(uint32_t(id)) : nullptr);
  }
  // A unit put straight into hexId_ counts only when objId_ gives no scene object; otherwise it is
  // overwritten here, even with null.
  if (auto* obj = dynamic_cast<TBaseGameSceneObject*>(objId_->getValue())) hexId_->setValue(obj->GetBRU());
  auto* hex = dynamic_cast<TIdentified*>(hexId_->getValue());
  auto* templ = dynamic_cast<TIdentified*>(fxLink_->getValue());
  TBaseRenderUnit* unit =
      hex ? FXSpawn(new std::vector<std::string>{"", ObjIdText(templ), ObjIdText(hex), helperId_->value()}) : nullptr;
  if (!unit) {
    // Nothing shows (its object is gone): no unit will ever report its end, so the object
    // would stay in its list for good.
    Delete();
    return;
  }
  SetBRUHex(unit);
  WatchUnit(unit);
}

// Moves the subscription to the given unit. Repeating the same unit does not subscribe twice, and
// null just ends the watch.
void TGameObjectFx::WatchUnit(TBaseRenderUnit* unit) {
  if (spawned_ && spawned_ != unit) Unlink(spawned_);
  if (unit && !IsSubscriber(unit)) Link(unit);
  spawned_ = unit;
}

void TGameObjectFx::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  if (spawned_ && sender && code == EM_SENDER_IS_NO_LONGER_EXISTS && sender->GetSelf() == spawned_) {
    // Cleared before the event, because the event leads to Delete, which would otherwise unlink
    // from a unit that is already gone.
    spawned_ = nullptr;
    OnDestroyed()->Event();
  }
  TBaseGameSceneObject::Message(sender, code, param);
}

void TGameObjectFx::Delete() {
  if (IsDeleted()) return;
  if (spawned_) {
    // The field is emptied before Unlink runs, so a message arriving meanwhile no longer matches a
    // watched unit.
    Unlink(std::exchange(spawned_, nullptr));
  }
  fxId_->setValue("");
  fxLink_->setValue(nullptr);
  helperId_->setValue("");
  if (objId_->Table()) objId_->stringUpdate("");
  hexId_->setValue(nullptr);
  TBaseGameSceneObject::Delete();
}

bool TGameObjectFxLinkList::CheckChildren(const char* operation) {
  for (TBaseGameObject* child : Children()) {
    // The exact type is compared, so even the derived TGameObjectDamageFxLink is refused. Null
    // children pass, which is why the callers test for them after their static_cast.
    if (!child || typeid(*child) == typeid(TGameObjectFxLink)) continue;
    EngineError(std::string(operation) + W1251(" error: в таблице \"") + Name() + W1251("\" корабля ") +
                    GetFullName() + W1251(" найден обьект типа ") + child->ClassName() +
                    W1251(" , это ОШИБКА .Этот класс не может обрабатываться как ФХ!!! "),
                "mhl");
    return false;
  }
  return true;
}

void TGameObjectFxLinkList::enableAllFx() {
  // One wrong child blocks the whole switch: with three plain links and one damage link nothing
  // starts, and enabled_ keeps its old value.
  if (PoorFx() || !CheckChildren("TGameObjectFxLinkList.enableAllFx")) return;
  enabled_ = true;
  for (TBaseGameObject* child : Children()) {
    auto* link = static_cast<TGameObjectFxLink*>(child);
    // A link that still holds an effect is left alone, so enabling twice does not restart it.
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

// Adds only the two extra parameters; the base constructor has already run its own Build for the
// rest.
void TGameObjectDamageFxLink::Build() {
  procent_ = new TGameObjectSubParam("procent", this);
  param_ = new TGameObjectStringParam("param", this);
  param_->setValue("armor");
}

void TGameObjectDamageFxLink::startFx() {
  // Records the switch, not the life of the effect: one that plays out by itself leaves on_ true
  // until stopFx.
  on_ = true;
  TGameObjectFxLink::startFx();
}

void TGameObjectDamageFxLink::stopFx() {
  on_ = false;
  TGameObjectFxLink::stopFx();
}
