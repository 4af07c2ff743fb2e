/*
 * Implements the item a ship carries and the link that holds it in a slot or in cargo. Setting a
 * link's value fires its update event, which takes the old item off the link and hands the new one
 * to setLinkPointer. From there the item fires its own events: disable and out-of-slot when it
 * leaves a slot, in-slot and enable when it enters one. Mounting loads the render unit if needed,
 * records the ship, takes power, adds capacity and hangs the unit on the slot's helper; leaving
 * undoes this from the amounts kept at mounting.
 */
#include "game/Item.h"

#include <lua.hpp>

#include "core/ClassManager.h"
#include "core/EngineError.h"
#include "core/LuaMachine.h"
#include "core/ObjectIds.h"
#include "game/GameEvents.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"
#include "game/ObjectCargo.h"
#include "game/ObjectEffects.h"
#include "game/Slots.h"
#include "platform/win/text.h"
#include "scene/BaseRenderUnit.h"
#include "scene/Cannon.h"
#include "scene/GameOps.h"
#include "scene/TurretClass.h"
#include "scene/WingClass.h"

namespace {
TClassRegistration<TGameItem, TBaseGameObject> regItem("TGameItem");
TClassRegistration<TGameItemLink, TBaseGameObject> regItemLink("TGameItemLink");
}  // namespace

TGameItem::TGameItem() { Build(); }
TGameItem::TGameItem(const std::string& name, TBaseGameObject* parent) : TBaseGameSceneObject(name, parent) {
  Build();
}

void TGameItem::Build() {
  name_ = new TGameObjectStringParam("name", this);
  description_ = new TGameObjectStringParam("description", this);
  masterDes_ = new TGameObjectStringParam("master_des", this);
  mesh_ = new TGameObjectStringParam("mesh", this);
  itemMesh_ = new TGameObjectStringParam("itemmesh", this);
  class_ = new TGameObjectIntParam("class", this);
  weaponType_ = new TGameObjectIntParam("weaponType", this);
  bulletType_ = new TGameObjectIntParam("bulletType", this);
  group_ = new TGameObjectStringParam("group", this);
  functionalType_ = new TGameObjectIntParam("functionalType", this);
  durability_ = new TGameObjectParam("durability", this);
  quanity_ = new TGameObjectParam("quanity", this);
  status_ = new TGameObjectIntParam("status", this);
  used_ = new TGameObjectIntParam("used", this);
  slots_ = new TSlots("slots", this);
  reloading_ = new TGameObjectParam("reloading", this);
  // Reloading gets a speed here, but its tick runs only between onInSlot and onOutSlot.
  reloading_->Speed()->setValue(1.0f);
  charge_ = new TGameObjectParam("charge", this);
  parentShip_ = new TGameObjectLink("parentShip", this);
  // The item's own events sit in the scene object's list, in this order.
  onInSlot_ = new TGameEvent("onInSlot", Events());
  onInSlot_->SetEventMethod<&TGameItem::onInSlotFunc>(this);
  onOutSlot_ = new TGameEvent("onOutSlot", Events());
  onOutSlot_->SetEventMethod<&TGameItem::onOutSlotFunc>(this);
  onEnable_ = new TGameEvent("onEnable", Events());
  onEnable_->SetEventMethod<&TGameItem::onEnableFunc>(this);
  onDisable_ = new TGameEvent("onDisable", Events());
  onDisable_->SetEventMethod<&TGameItem::onDisableFunc>(this);
  onUse_ = new TGameEvent("onUse", Events());
  onUse_->SetEventMethod<&TGameItem::onUseFunc>(this);
  onStartUse_ = new TGameEvent("onStartUse", Events());
  onStartUse_->SetEventMethod<&TGameItem::onStartUseFunc>(this);
  onEndUse_ = new TGameEvent("onEndUse", Events());
  onEndUse_->SetEventMethod<&TGameItem::onEndUseFunc>(this);
  // Unlike the events above, this one is a child of the item itself, not of the Events() list.
  onLoadItem_ = new TGameEvent("onLoadItem", this);
  onLoadItem_->SetEventMethod<&TGameItem::onLoadItemFunc>(this);
  range_ = new TGameObjectSubParam("range", this);
  minRange_ = new TGameObjectSubParam("minRange", this);
  minRange_->setValue(800);
  energyTake_ = new TGameObjectSubParam("energyTake", this);
  mass_ = new TGameObjectSubParam("mass", this);
  // No member keeps the parameters from here on; they hang under the item and are reached by name
  // through findChild.
  new TGameObjectSubParam("energyGive", this);
  new TGameObjectSubParam("capacityGive", this);
  new TGameObjectSubParam("cost", this);
  (new TGameObjectIntParam("isNew", this))->setValue(1);
  new TGameObjectIntParam("isNpcItem", this);
  new TGameObjectStringParam("shortName", this);
  new TGameObjectIntParam("custom", this);
  new TGameObjectIntParam("minRank", this);
  new TGameObjectStringParam("subgroup", this);
  new TGameObjectIntParam("index", this);
  for (const char* res : {"res1", "res2", "res3", "res4", "res5"}) new TGameObjectIntParam(res, this);
}

namespace {
// Items inside items deeper than this are refused: a slot list that reaches back to its own
// item would otherwise recurse without end.
constexpr int kMaxNesting = 8;

// Gives nullptr when there is no ship, no "param" child or no parameter of that name and type, so
// callers can skip the accounting for such ships.
TGameObjectParam* ShipParam(TBaseGameObject* ship, const char* name) {
  TBaseGameObject* params = ship ? ship->findChild("param") : nullptr;
  return params ? dynamic_cast<TGameObjectParam*>(params->findChild(name)) : nullptr;
}

// The slot a link sits in, or nullptr.
TGameSlot* SlotOf(const TGameItemLink* link) { return link ? dynamic_cast<TGameSlot*>(link->Parent()) : nullptr; }

TBaseRenderUnit* UnitOf(TGameObjectFreeLink* link) {
  return link ? dynamic_cast<TBaseRenderUnit*>(link->getValue()) : nullptr;
}

// Accepts nullptr and units that hang nowhere, so callers need not check first.
void DetachUnit(TBaseRenderUnit* unit) {
  if (unit && unit->GetAttachCount() > 0) unit->Detach();
}

// A unit the item owns goes: one in a tree is discarded with it at the frame end, one
// hanging nowhere is released here.
void KillUnit(TBaseRenderUnit* unit) {
  if (!unit) return;
  unit->Kill();
  if (!unit->Parent() && unit->DiscardBRU()) unit->Release();
}

// A unit made without a parent has no viewport and is never on screen: the mounted
// unit and everything below it take the viewport of the unit they hang under.
void TakeViewport(TBaseRenderUnit* unit, int32_t viewport) {
  unit->SetViewportID(viewport);
  if (const auto* children = unit->Children())
    for (size_t i = 0; i < children->size(); ++i)
      if (TBaseRenderUnit* child = (*children)[i]) TakeViewport(child, viewport);
}

// Declared ahead because the two functions call each other: an item passes the ship to its slots,
// and a slot to the item inside it.
void SetItemParentShip(TGameItem* item, TBaseGameObject* ship, int depth);

void SetSlotsParentShip(TSlots* slots, TBaseGameObject* ship, int depth) {
  if (!slots) return;
  // By index: the events fired on the way may add slots.
  for (size_t i = 0; i < slots->Children().size(); ++i) {
    TBaseGameObject* child = slots->Children()[i];
    auto* slot = dynamic_cast<TGameSlot*>(child);
    TGameItem* inner = slot ? slot->Item()->Item() : nullptr;
    if (inner) SetItemParentShip(inner, ship, depth + 1);
  }
}

// Sets the ship on the items in the slots first, then on the item itself; nullptr clears it. The
// mounted item has depth 0, so depth 8 still passes and depth 9 is refused. An item whose slot
// leads back to itself therefore ends with an error report.
void SetItemParentShip(TGameItem* item, TBaseGameObject* ship, int depth) {
  if (depth > kMaxNesting) {
    EngineError("TGameItem.setParentShip error: items nested deeper than " + std::to_string(kMaxNesting) +
                    " at " + item->GetFullName(),
                "m");
    return;
  }
  SetSlotsParentShip(item->Slots(), ship, depth);
  item->ParentShip()->setValue(ship);
}
}  // namespace

void TGameItem::onCreatedFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  TBaseGameSceneObject::onCreatedFunc(eventObj, eventData);
  // The result is ignored on purpose of flow: an item without a mesh is reported but still
  // created, and onLoadItem checks again before it builds a unit.
  werifyMesh();
}

bool TGameItem::werifyMesh() {
  if (!mesh_->value().empty()) return true;
  EngineError(W1251("TGameItem.werifyMesh error: у предмета ") + GetFullName() + W1251(" не прописан меш!"), "mhl");
  return false;
}

// Looks up gunmodel[mesh].type in the Lua globals. Gives an empty string when there is no Lua
// state, a table on the way is missing or the type is neither string nor number; callers then
// treat the model as an unsupported type.
std::string TGameItem::GunModelType() const {
  // Read through the API: the mesh name is data and never becomes Lua text. Raw reads
  // run no metamethods, so nothing here can raise.
  if (!LuaMachine || !LuaMachine->State()) return "";
  lua_State* L = LuaMachine->State();
  const int top = lua_gettop(L);
  std::string type;
  lua_pushliteral(L, "gunmodel");
  lua_rawget(L, LUA_GLOBALSINDEX);
  if (lua_istable(L, -1)) {
    lua_pushlstring(L, mesh_->value().data(), mesh_->value().size());
    lua_rawget(L, -2);
    if (lua_istable(L, -1)) {
      lua_pushliteral(L, "type");
      lua_rawget(L, -2);
      if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
        size_t len = 0;
        // lua_tolstring turns a number into text in its stack slot only, so the table keeps its
        // number. The text must be copied before the stack is reset, as Lua guarantees the pointer
        // only while the value is there.
        const char* text = lua_tolstring(L, -1, &len);
        type.assign(text, len);
      }
    }
  }
  // One reset covers each depth the nested checks can stop at, leaving the stack as it was found.
  lua_settop(L, top);
  return type;
}

// The "hex2" child is made by onLoadItemFunc for weaponType 1, so nullptr is the normal answer for
// an item without a second cannon.
TGameObjectFreeLink* TGameItem::Hex2() const {
  return dynamic_cast<TGameObjectFreeLink*>(const_cast<TGameItem*>(this)->findChild("hex2"));
}

// Makes a render unit by class name and loads the item's mesh into it. The unit comes back without
// a parent, and the caller must store it or kill it; nullptr means a failure already reported.
TBaseRenderUnit* TGameItem::createBru(const std::string& className) {
  const TClassRef* cls = ClassManager().FindClass(className);
  TEngineObject* made = cls ? cls->Create() : nullptr;
  auto* unit = dynamic_cast<TBaseRenderUnit*>(made);
  if (!unit) {
    // Two failures meet here: an unknown class leaves nothing to free, while an object that is no
    // render unit has to be freed.
    if (made) made->Free();
    EngineError("TGameItem.createBru: unknown result.IsClassType()", "mhl");
    return nullptr;
  }
  const std::string& mesh = mesh_->value();
  unit->SetName(mesh + "." + className + "_" + ObjToHex(this));
  if (auto* cannon = dynamic_cast<CannonClass*>(unit)) {
    cannon->LoadFromFile(mesh, "");
  } else if (auto* turret = dynamic_cast<TurretClass*>(unit)) {
    turret->LoadFromFile(mesh);
  } else if (auto* wing = dynamic_cast<WingClass*>(unit)) {
    wing->LoadFromMesh(mesh, className);
  } else {
    // A render unit outside the three classes has no loader here, so it is freed rather than
    // returned empty.
    unit->Free();
    EngineError("TGameItem.createBru: unknown result.IsClassType()", "mhl");
    return nullptr;
  }
  return unit;
}

void TGameItem::onLoadItemFunc(TEngineObject*, TEngineObject*) {
  if (!werifyMesh()) return;
  const std::string type = GunModelType();
  // The second cannon depends on weaponType alone, before the model type is checked. The model
  // type below picks the class of the main unit.
  if (weaponType_->value() == 1) {
    TGameObjectFreeLink* hex2 = Hex2();
    if (!hex2) hex2 = new TGameObjectFreeLink("hex2", this);
    if (TBaseRenderUnit* second = createBru("CannonClass")) {
      // The old unit goes only after the new one exists, so a failed load keeps what the item had.
      // The main unit below follows the same order.
      KillUnit(UnitOf(hex2));
      hex2->setValue(second);
    }
  }
  const char* cls = nullptr;
  if (type == "gun" || type == "ray" || type == "doubleGun") cls = "CannonClass";
  else if (type == "turret") cls = "TurretClass";
  else if (type == "wing") cls = "WingClass";
  if (!cls) {
    EngineError(W1251("TGameItem.onCreatedFunc error : тип меша предмета ") + type + W1251(" не поддерживается!"),
                "mhl");
    return;
  }
  if (TBaseRenderUnit* unit = createBru(cls)) {
    KillUnit(GetBRU());
    SetBRUHex(unit);
  }
}

// Runs from setLinkPointer after the new link is recorded, since the slot is found through
// LinkPointer. An item in cargo has no slot and returns at once.
void TGameItem::onInSlotFunc(TEngineObject*, TEngineObject*) {
  TGameSlot* slot = SlotOf(LinkPointer());
  if (!slot) return;
  if (!GetBRU()) OnLoadItem()->Event();
  reloading_->OnTick()->Activate();
  TBaseGameObject* ship = slot->Owner();
  // An item mounted in another item belongs to the outer item's ship: a gun in a turret item on
  // ship S gets S, or nullptr while the outer item has no ship.
  if (auto* ownerItem = dynamic_cast<TGameItem*>(ship)) ship = ownerItem->ParentShip()->getValue();
  setParentShip(ship);
  if (TBaseGameObject* parentShip = parentShip_->getValue()) {
    // What the mount takes is kept, so taking the item out gives back exactly that.
    GiveBackMountTake();
    takenFromShip_ = parentShip->ObjectId();
    if (TGameObjectParam* power = ShipParam(parentShip, "power")) {
      const float before = power->Cur()->value();
      power->Cur()->setValue(before - energyTake_->value());
      // Measured from the stored value, not copied from energyTake. If power is 20, energyTake is
      // 30 and the parameter stores 0, the amount kept is 20, not 30.
      takenPower_ = before - power->Cur()->value();
    }
    if (TGameObjectParam* capacity = ShipParam(parentShip, "capacity")) {
      const float before = capacity->Cur()->value();
      capacity->Cur()->setValue(before + mass_->value());
      addedCapacity_ = capacity->Cur()->value() - before;
    }
  }
  // The parent ship, power and capacity are settled by now. Each return from here on only leaves
  // the unit unattached, and onOutSlot still gives the amounts back.
  if (mesh_->value().empty()) return;
  if (slot->ItemType()->value() != class_->value()) {
    EngineError("TGameItem.onInSlotFunc error :_slot.itemType.value(" + std::to_string(slot->ItemType()->value()) +
                    ")in " + slot->GetFullName() + " <>_item.class.value(" + std::to_string(class_->value()) +
                    ") in " + GetFullName(),
                "mhl");
    return;
  }
  if (slot->WeaponType()->value() != weaponType_->value()) {
    EngineError("TGameItem.onInSlotFunc error :_slot.weaponType.value(" +
                    std::to_string(slot->WeaponType()->value()) + ")in " + slot->GetFullName() +
                    "  <>_item.weaponType.value(" + std::to_string(weaponType_->value()) + ") in " + GetFullName(),
                "mhl");
    return;
  }
  // Must come before GunModelType, which looks the type up by mesh_: a slot with its own mesh
  // decides the model type.
  if (!slot->Mesh()->value().empty()) mesh_->setValue(slot->Mesh()->value());
  const std::string& slotType = slot->Class()->value();
  const std::string modelType = GunModelType();
  // A "doubleGun" slot takes any model type; other slots need an exact match, so a "turret" slot
  // refuses a "gun" model.
  if (slotType != "doubleGun" && slotType != modelType) {
    EngineError("TGameItem.onInSlotFunc error: " + slot->GetFullName() + " slotItemType(" + slotType +
                    ")<> gunModelType(" + modelType + ") " + GetFullName() + " ",
                "mhl");
    return;
  }
  auto attach = [&](TBaseRenderUnit* unit, TGameObjectFreeLink* at) {
    TBaseRenderUnit* helper = UnitOf(at);
    if (!unit || !helper) return;
    // A slot unit inside the item's own unit would make the scene graph a loop.
    if (unit == helper || unit->HasInTree(helper)) {
      EngineError("TGameItem.onInSlotFunc error: " + GetFullName() + " cannot be mounted inside itself (" +
                      slot->GetFullName() + ")",
                  "m");
      return;
    }
    // The unit may still hang under an earlier parent, so it is taken off there before it joins
    // the helper.
    DetachUnit(unit);
    helper->Attach(unit);
    TakeViewport(unit, helper->GetViewportID());
  };
  attach(GetBRU(), slot->HelperHex());
  if (TGameObjectFreeLink* hex2 = Hex2()) attach(UnitOf(hex2), slot->HelperHex2());
}

void TGameItem::onOutSlotFunc(TEngineObject*, TEngineObject*) {
  // Use must end while parentShip_ is still set, because MoveUseCounter finds the ship through it.
  // Clearing the ship first would leave its counter one too high.
  OnEndUse()->Event();
  GiveBackMountTake();
  setParentShip(nullptr);
  reloading_->OnTick()->Deactivate();
  DetachUnit(GetBRU());
  if (TGameObjectFreeLink* hex2 = Hex2()) DetachUnit(UnitOf(hex2));
}

// Adds the kept amounts to the current values instead of restoring old ones, so changes made
// meanwhile survive. With 30 taken from 100, power is 70; if it falls to 60, giving back makes it
// 90.
void TGameItem::GiveBackMountTake() {
  if (takenFromShip_ == 0) return;
  // The ship is found by identifier because it may be gone before the item; then there is nothing
  // to give back. Zeroing the identifier makes a second call do nothing.
  auto* ship = FindById<TBaseGameObject>(takenFromShip_);
  takenFromShip_ = 0;
  if (!ship || ship->IsDeleted()) return;
  if (TGameObjectParam* power = ShipParam(ship, "power")) power->Cur()->setValue(power->Cur()->value() + takenPower_);
  if (TGameObjectParam* capacity = ShipParam(ship, "capacity"))
    capacity->Cur()->setValue(capacity->Cur()->value() - addedCapacity_);
  takenPower_ = 0;
  addedCapacity_ = 0;
}

void TGameItem::setParentShip(TBaseGameObject* ship) { SetItemParentShip(this, ship, 0); }

// Enabled and used are separate states: this starts the effects' ticks and sets status, while
// onStartUse enables the effects themselves.
void TGameItem::onEnableFunc(TEngineObject*, TEngineObject*) {
  Effects()->StartTicks();
  status_->setValue(1);
}

void TGameItem::onDisableFunc(TEngineObject*, TEngineObject*) {
  Effects()->StopTicks();
  status_->setValue(0);
}

// Only functionalType 1 and 2 are counted on the ship. Calls come in pairs, +1 at the start of use
// and -1 at its end, guarded by used_.
void TGameItem::MoveUseCounter(int delta) {
  const char* name = functionalType_->value() == 1 ? "repairedCount"
                     : functionalType_->value() == 2 ? "coolingCount"
                                                     : nullptr;
  TBaseGameObject* ship = parentShip_->getValue();
  if (!name || !ship) return;
  if (auto* counter = dynamic_cast<TGameObjectIntParam*>(ship->findChild(name)))
    counter->setValue(counter->value() + delta);
}

void TGameItem::onStartUseFunc(TEngineObject*, TEngineObject* eventData) {
  if (used_->value() == 1) return;
  // An item with no charge does not start: neither the counter nor the effects are touched.
  if (charge_->Cur()->value() == 0) {
    used_->setValue(0);
    return;
  }
  MoveUseCounter(1);
  used_->setValue(1);
  // Walked by index with the size read anew each time, since an effect's event may change the
  // list. Event data, such as a gun's target, is passed on to each live effect.
  for (size_t i = 0; i < Effects()->Children().size(); ++i) {
    auto* effect = dynamic_cast<TGameObjectEffect*>(Effects()->Children()[i]);
    if (!effect || effect->IsDeleted()) continue;
    effect->OnEnable()->SetEventData(eventData);
    effect->OnEnable()->Event();
  }
}

void TGameItem::onEndUseFunc(TEngineObject*, TEngineObject* eventData) {
  // Makes the unconditional OnEndUse in onOutSlotFunc harmless for an idle item: the ship's
  // counter is not lowered without an earlier start.
  if (used_->value() == 0) return;
  MoveUseCounter(-1);
  used_->setValue(0);
  for (size_t i = 0; i < Effects()->Children().size(); ++i) {
    auto* effect = dynamic_cast<TGameObjectEffect*>(Effects()->Children()[i]);
    if (!effect || effect->IsDeleted()) continue;
    effect->OnDisable()->SetEventData(eventData);
    effect->OnDisable()->Event();
  }
}

void TGameItem::onUseFunc(TEngineObject*, TEngineObject*) {}

TGameItemLink* TGameItem::LinkPointer() const {
  // link_ is only trusted while the identifier still names a live link.
  if (!linkId_) return nullptr;
  auto* link = FindById<TGameItemLink>(linkId_);
  return link == link_ ? link : nullptr;
}

// Moves the item to another link, or to none with nullptr. Leaving a slot is finished completely
// before the new link is recorded, so one ship's amounts are returned before another's are taken.
void TGameItem::setLinkPointer(TGameItemLink* link) {
  TGameItemLink* old = LinkPointer();
  if (old && old != link && SlotOf(old)) {
    // link_ still names the old link during these events, so their handlers see the slot being
    // left.
    OnDisable()->Event();
    OnOutSlot()->Event();
    // A plain setValue(nullptr) would fire onUpdate, find this item still linked there and call
    // back into setLinkPointer.
    old->ClearQuietly();
  }
  link_ = link;
  linkId_ = link ? link->ObjectId() : 0;
  if (!link) return;
  if (SlotOf(link)) {
    // Setting the same slot link again must not mount the item a second time.
    if (old == link) return;
    OnInSlot()->Event();
    OnEnable()->Event();
  } else if (!dynamic_cast<TGameObjectCargo*>(link->Parent())) {
    EngineError(W1251("TGameItem.setLinkPointer error: ") + link->GetFullName() +
                    W1251(" неизвестный тип предка ") +
                    (link->Parent() ? link->Parent()->ClassName() : std::string("nil")),
                "mhl");
  }
}

void TGameItem::Delete() {
  if (IsDeleted()) return;
  // Emptying the link first sends the item through onOutSlot, so use ends and the ship gets its
  // amounts back while the item is still whole.
  if (TGameItemLink* link = LinkPointer()) link->setValue(nullptr);
  if (TBaseRenderUnit* unit = GetBRU()) {
    // Detached before it is killed, so the unit leaves the slot's helper, and the emptied hex link
    // below keeps no pointer to it.
    DetachUnit(unit);
    KillUnit(unit);
    Hex()->setValue(nullptr);
  }
  if (TGameObjectFreeLink* hex2 = Hex2()) {
    TBaseRenderUnit* second = UnitOf(hex2);
    DetachUnit(second);
    KillUnit(second);
    hex2->setValue(nullptr);
  }
  TBaseGameSceneObject::Delete();
}

TGameItemLink::TGameItemLink() { Build(); }
TGameItemLink::TGameItemLink(const std::string& name, TBaseGameObject* parent)
    : TGameObjectDelayedLinkParam(name, parent) {
  Build();
}

void TGameItemLink::Build() {
  SetTable(ItemsList);
  events_ = new TGameEventList("events", this);
  onCreated_ = new TonCreated("onCreated", events_);
  onCreated_->SetEventMethod<&TGameItemLink::onCreatedFunc>(this);
  onUpdate_ = new TGameEvent("onUpdate", events_);
  onUpdate_->SetEventMethod<&TGameItemLink::onUpdateFunc>(this);
}

// Gives nullptr both for an empty link and for a value that is not a TGameItem.
TGameItem* TGameItemLink::Item() const { return dynamic_cast<TGameItem*>(getValue()); }

// The event runs before the value is stored, so handlers get the new item from the event data, not
// from Item(). Storing last also matters when replacing A with B: taking A out of its slot clears
// this link through ClearQuietly, which would wipe B if it were already stored.
void TGameItemLink::setValue(TBaseGameObject* obj) {
  if (obj == getValue()) return;
  onUpdate_->SetEventObj(getValue());
  onUpdate_->SetEventData(obj);
  onUpdate_->Event();
  TGameObjectDelayedLinkParam::setValue(obj);
}

void TGameItemLink::ClearQuietly() {
  TGameObjectDelayedLinkParam::setValue(nullptr);
  CancelDeferred();
}

void TGameItemLink::Delete() {
  if (IsDeleted()) return;
  // The item is released while the link can still be found by identifier, as LinkPointer needs
  // that to see the slot and fire the leaving events.
  if (TGameItem* item = Item(); item && item->LinkPointer() == this) item->setLinkPointer(nullptr);
  TGameObjectDelayedLinkParam::Delete();
}

// A link created with its value already in place had no change to announce, and setValue would
// ignore the same object. The update is fired by hand with no old item, which mounts the item; one
// already on this link is left as it is.
void TGameItemLink::onCreatedFunc(TEngineObject*, TEngineObject*) {
  TGameItem* item = Item();
  if (!item) return;
  onUpdate_->SetEventObj(nullptr);
  onUpdate_->SetEventData(item);
  onUpdate_->Event();
}

void TGameItemLink::onUpdateFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  if (auto* slot = dynamic_cast<TGameSlot*>(Parent())) {
    // A mount needs the slot's helper to hang the unit on, so one attempt is made to find it.
    // Without a helper, no item is mounted or taken out here.
    if (!slot->HelperHex()->getValue()) slot->AttachToHelper();
    if (!slot->HelperHex()->getValue()) return;
  }
  // The old item leaves first, and only if it still names this link; one that has since moved to
  // another link must not be taken out of there.
  if (auto* old = dynamic_cast<TGameItem*>(eventObj); old && old->LinkPointer() == this) old->setLinkPointer(nullptr);
  if (auto* item = dynamic_cast<TGameItem*>(eventData)) item->setLinkPointer(this);
}
