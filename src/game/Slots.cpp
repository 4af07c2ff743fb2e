/*
 * Builds each slot's parameters, links and events, mounts slots on their owner's model, and passes
 * use events from a slot list down to the items it holds. Mounting goes from the slot through its
 * list to the owning scene object, whose render unit supplies the model file name and makes the
 * slot unit; the resulting link marks the slot as registered. Starting and ending use share one
 * depth-limited recursive walk, and a callback decides per item whether its own slots are entered
 * too.
 */
#include "game/Slots.h"

#include "core/ClassManager.h"
#include "core/EngineError.h"
#include "game/GameEvents.h"
#include "game/GameParams.h"
#include "game/Item.h"
#include "platform/win/text.h"
#include "scene/BaseRenderUnit.h"
#include "scene/GameOps.h"

namespace {
TClassRegistration<TSlots, TBaseGameObject> regSlots("TSlots");
TClassRegistration<TGameSlot, TBaseGameObject> regSlot("TGameSlot");
}  // namespace

TGameSlot::TGameSlot() { Build(); }
TGameSlot::TGameSlot(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {
  Build();
}

void TGameSlot::Build() {
  events_ = new TGameEventList("events", this);
  onCreated_ = new TonCreated("onCreated", events_);
  onCreated_->SetEventMethod<&TGameSlot::onCreatedFunc>(this);
  onDestroyed_ = new TonDestroyed("onDestroyed", events_);
  onDestroyed_->SetEventMethod<&TGameSlot::onDestroyedFunc>(this);
  helper_ = new TGameObjectStringParam("helper", this);
  helperHex_ = new TGameObjectFreeLink("helperHex", this);
  class_ = new TGameObjectStringParam("class", this);
  state_ = new TGameObjectStringParam("state", this);
  itemType_ = new TGameObjectIntParam("itemType", this);
  weaponType_ = new TGameObjectIntParam("weaponType", this);
  item_ = new TGameItemLink("item", this);
  mesh_ = new TGameObjectStringParam("mesh", this);
}

void TGameSlot::onCreatedFunc(TEngineObject*, TEngineObject*) {
  // A slot restored registered makes its unit again; a new one waits for its first item.
  if (helperHex_->getValue()) AttachToHelper();
}

void TGameSlot::onDestroyedFunc(TEngineObject*, TEngineObject*) {
  EngineError(W1251("TGameSlot.onDestroyedFunc error: функция не прописана"), "mhl");
}

// Goes up two levels, since a slot's parent is the slot list and the list's parent is the owner. A
// slot without a list yields nullptr, which AttachToHelper treats as nothing to mount on.
TBaseGameObject* TGameSlot::Owner() const {
  TBaseGameObject* list = Parent();
  return list ? list->Parent() : nullptr;
}

TGameObjectFreeLink* TGameSlot::HelperHex2() const {
  return dynamic_cast<TGameObjectFreeLink*>(const_cast<TGameSlot*>(this)->findChild("helperHex2"));
}

void TGameSlot::AttachToHelper() {
  TBaseGameObject* owner = Owner();
  auto* sceneOwner = dynamic_cast<TBaseGameSceneObject*>(owner);
  if (!sceneOwner) return;
  // Only an item can be asked to build its unit on demand, by firing its load event. Any other
  // owner without a unit leaves the slot unregistered, with no error.
  if (!sceneOwner->GetBRU()) {
    auto* item = dynamic_cast<TGameItem*>(sceneOwner);
    if (!item) return;
    item->OnLoadItem()->Event();
  }
  // Read again because the load event may just have created the unit. If there is still none, the
  // slot stays unregistered.
  TBaseRenderUnit* unit = sceneOwner->GetBRU();
  IGameInterface* ops = unit ? unit->GetGameOps() : nullptr;
  if (!ops) return;
  std::string file;
  ops->GetFileName(file);
  // Used for both helpers. The link is written only after a unit was really made, so a failed
  // helper never marks the slot as registered.
  auto make = [&](const std::string& helper, TGameObjectFreeLink* into) {
    TBaseRenderUnit* made = nullptr;
    if (!ops->AttachSlot(file, helper, made) || !made) {
      EngineError(W1251("TGameSlotOnCreated.defEventFunc error: невозможно зарегистрировать слот ") + GetFullName() +
                      W1251("(хелпер ") + "\"" + helper + "\"" + W1251(") на обьекте ") + owner->GetFullName() +
                      W1251(" ,возможно на меше нет соответствующего хелпера"),
                  "mhl");
      return false;
    }
    into->setValue(made);
    return true;
  };
  // The second helper is tried only once the first has succeeded.
  if (!make(helper_->value(), helperHex_)) return;
  auto* helper2 = dynamic_cast<TGameObjectStringParam*>(findChild("helper2"));
  if (!helper2) return;
  TGameObjectFreeLink* hex2 = HelperHex2();
  // The second link is created on first need; one that already exists is reused, so attaching
  // again adds no duplicate child.
  if (!hex2) hex2 = new TGameObjectFreeLink("helperHex2", this);
  make(helper2->value(), hex2);
}

TSlots::TSlots() { SetDefaultChildClass(ClassManager().FindClassSoft("TGameSlot")); }
TSlots::TSlots(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {
  SetDefaultChildClass(ClassManager().FindClassSoft("TGameSlot"));
}

namespace {
// Items inside items deeper than this are not walked: a slot list that reaches back to its
// own item would otherwise recurse without end.
constexpr int kMaxNesting = 8;

// Visits the item of each filled slot, depth first. The result of visit decides whether the walk
// enters that item's own slots.
template <class Visit>
void ForEachItem(TSlots* slots, int depth, const Visit& visit) {
  if (!slots) return;
  // The outermost list has depth 0, so lists at depths 0 to 8 are walked and one at depth 9 is
  // reported and skipped. The walk then goes on with the remaining slots of the lists above it.
  if (depth > kMaxNesting) {
    EngineError("TSlots error: items nested deeper than " + std::to_string(kMaxNesting) + " at " +
                    slots->GetFullName(),
                "m");
    return;
  }
  // By index: the events fired on the way may add slots.
  for (size_t i = 0; i < slots->Children().size(); ++i) {
    TBaseGameObject* child = slots->Children()[i];
    auto* slot = dynamic_cast<TGameSlot*>(child);
    TGameItem* item = slot ? slot->Item()->Item() : nullptr;
    if (!item || item->IsDeleted()) continue;
    if (visit(item)) ForEachItem(item->Slots(), depth + 1, visit);
  }
}
}  // namespace

void TSlots::StartUseByClass(int itemClass, TEngineObject* data) {
  ForEachItem(this, 0, [&](TGameItem* item) {
    // Returning false prunes the whole branch: a matching item mounted inside one whose status is
    // not 1 gets no start event.
    if (item->Status()->value() != 1) return false;
    if (item->Class()->value() == itemClass) {
      // The data is put on the event before it fires, so it is already there when the handlers
      // run.
      item->OnStartUse()->SetEventData(data);
      item->OnStartUse()->Event();
    }
    return true;
  });
}

void TSlots::EndUseByClass(int itemClass, TEngineObject* data) {
  // Status is not tested here, so an item disabled after its use began still receives the end
  // event.
  ForEachItem(this, 0, [&](TGameItem* item) {
    if (item->Class()->value() == itemClass) {
      item->OnEndUse()->SetEventData(data);
      item->OnEndUse()->Event();
    }
    return true;
  });
}

// The ship's shooting starts and ends the use of its weapons.
void TSlots::StartFireGroup(int group, TEngineObject* data) { StartUseByClass(group, data); }
// The group number serves directly as the item class: group 3 reaches the items whose class is 3.
// Stopping has no shot data, so null is set on the end events.
void TSlots::StopFireGroup(int group) { EndUseByClass(group, nullptr); }
