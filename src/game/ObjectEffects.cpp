/*
 * Runs the effects that act on game objects: timers, proximity watchers and damage hits. An effect
 * builds its events in its constructor and binds them to virtual handlers; work starts when
 * onEnable fires, continues through onTick and ends in Delete, which fires onDisable first. A
 * pooled effect is not destroyed there but parked in DeletedObjects, and reinit resets it for its
 * next life. Timer and range effects switch their tick on and off with the enabling, while a
 * damage effect fires its tick handler by hand once and then deletes itself. Its damage fields are
 * shared working state, rescaled for each ship before that ship's event carries the effect along
 * as data.
 */
#include "game/ObjectEffects.h"

#include <cmath>

#include "core/ClassManager.h"
#include "core/EngineError.h"
#include "game/GameEvents.h"
#include "game/GameLists.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"
#include "core/EngineMath.h"
#include "scene/BaseRenderUnit.h"
#include "scene/EngineClass.h"
#include "game/SceneObjects.h"
#include "game/GameObject.h"

#include <typeinfo>
#include <vector>

namespace {
TClassRegistration<TGameObjectEffectList, TBaseGameObject> regEffectList("TGameObjectEffectList");
// The base effect and the plain range effect are not made by name; the engine and the
// registered classes build on them.
TClassRegistration<TGameTimeEffect, TBaseGameObject> regTimeEffect("TGameTimeEffect");
TClassRegistration<TGameUniversalRangeEffect, TBaseGameObject> regUniversalRange("TGameUniversalRangeEffect");
TClassRegistration<TGameObjectRangedLink, TBaseGameObject> regRangedLink("TGameObjectRangedLink");
TClassRegistration<TGameObjsLinksList, TBaseGameObject> regObjsLinks("TGameObjsLinksList");
TClassRegistration<TDamageEffect, TBaseGameObject> regDamageEffect("TDamageEffect");

// The event of that name in the object's "events", fired with the data; nothing when the
// object has no such event.
void FireObjectEvent(TBaseGameObject* object, const char* name, TEngineObject* data) {
  TBaseGameObject* events = object ? object->findChild("events") : nullptr;
  // The cast yields nullptr for an absent child and for a child of another class alike, so one
  // test covers both.
  auto* event = dynamic_cast<TGameEvent*>(events ? events->findChild(name) : nullptr);
  if (!event) return;
  // The data has to be set first, because Event() takes no argument.
  event->SetEventData(data);
  event->Event();
}
}  // namespace

namespace {
// "_" and the full name, the name of an object in its pool. Effects go back to their pools
// hundreds of times a frame: the text is built in one buffer kept for the next time, and
// the name keeps the room it had.
void NameForPool(TBaseGameObject* obj) {
  // Static, so its capacity survives between calls; for the same reason calls must not overlap on
  // different threads.
  static std::string scratch;
  scratch.assign("_");
  // Innermost name first: an effect "a" in the list "effects" of "ship" becomes
  // "_->a->effects->ship".
  for (const TBaseGameObject* n = obj; n; n = n->Parent()) {
    scratch += "->";
    scratch += n->Name();
  }
  obj->SetName(scratch);
}
}  // namespace

TGameObjectEffect::TGameObjectEffect() { Build(); }
TGameObjectEffect::TGameObjectEffect(const std::string& name, TBaseGameObject* parent)
    : TBaseGameObjectList(name, parent) {
  Build();
}

// Not virtual: each class has its own Build, called from its own constructor. The base constructor
// has finished by then, so Events() already exists when a derived Build hangs its events there.
void TGameObjectEffect::Build() {
  events_ = new TGameEventList("events", this);
  onEnable_ = new TGameEvent("onEnable", events_);
  // A call through a pointer to a virtual method reaches the override, so derived classes replace
  // a handler without binding it again.
  onEnable_->SetEventMethod<&TGameObjectEffect::onEnableFunc>(this);
  onDisable_ = new TGameEvent("onDisable", events_);
  onDisable_->SetEventMethod<&TGameObjectEffect::onDisableFunc>(this);
  onTick_ = new TonTick("onTick", events_);
  onTick_->SetEventMethod<&TGameObjectEffect::onTickFunc>(this);
  initiator_ = new TGameObjectStringParam("initiator", this);
  initiatorLink_ = new TGameObjectFreeLink("initiatorLink", this);
  onCreated_ = new TonCreated("onCreated", events_);
  onCreated_->SetEventMethod<&TGameObjectEffect::onCreatedFunc>(this);
}

void TGameObjectEffect::Delete() {
  if (IsDeleted()) return;
  // Whatever the effect did to its owner is undone, even when it is deleted enabled.
  onDisable_->Event();
  // The base onDisableFunc only clears the flag, so the tick is stopped here for classes that
  // don't stop it themselves.
  onTick_->Deactivate();
  if (IsDeleted()) return;  // the disabling code deleted it
  // Without a pool slot the ordinary list deletion applies; everything after this block is for
  // pooled effects.
  if (!PoolSlot()) {
    TBaseGameObjectList::Delete();
    return;
  }
  // Back to the pool at the "deleted" tick with its children, reset when handed out again.
  onCreated_->Deactivate();
  // Must come before setParent(nullptr), which cuts the parent chain the name is built from.
  NameForPool(this);
  setParent(nullptr);
  // This path bypasses the base Delete, so it tells the subscribers itself; the deleted flag goes
  // up only afterwards.
  NotifyAllSubscribers(EM_GAME_OBJECT_DELETED, 0);
  SetDeleted(true);
  if (DeletedObjects) DeletedObjects->addChild(this);
}

// Brings a pooled effect back to the state of a new one. The child objects are reused, so their
// values must be reset one by one, and a derived class with values of its own has to extend this.
void TGameObjectEffect::reinit(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::reinit(name, parent);
  enabled_ = false;
  initiator_->setValue("");
  initiatorLink_->setValue(nullptr);
  // The events are pointed at this effect again. The casts give the braced list a single element
  // type, without which the loop would not compile.
  for (TGameEvent* e : {onEnable_, onDisable_, static_cast<TGameEvent*>(onTick_), static_cast<TGameEvent*>(onCreated_)})
    e->SetEventObj(this);
  // Delete switched this event off; switching it on again lets the new life begin, and for a timer
  // that leads to its enabling.
  onCreated_->Activate();
}

// A plain effect does nothing on creation, so its onEnable has to be fired by someone else;
// TGameTimeEffect overrides this to start itself.
void TGameObjectEffect::onCreatedFunc(TEngineObject*, TEngineObject*) {}
void TGameObjectEffect::onEnableFunc(TEngineObject*, TEngineObject*) { enabled_ = true; }
void TGameObjectEffect::onDisableFunc(TEngineObject*, TEngineObject*) { enabled_ = false; }
void TGameObjectEffect::onTickFunc(TEngineObject*, TEngineObject*) {}

namespace {
// The "onTick" in the event list of an effect list's child, if it has one.
TonTick* ChildTick(TBaseGameObject* child) {
  // Effects hold their tick as a pointer; other children are searched by name, and those without a
  // matching event give nullptr.
  if (auto* effect = dynamic_cast<TGameObjectEffect*>(child)) return effect->OnTick();
  TBaseGameObject* events = child ? child->findChild("events") : nullptr;
  return dynamic_cast<TonTick*>(events ? events->findChild("onTick") : nullptr);
}
}  // namespace

void TGameObjectEffectList::StartTicks() {
  for (TBaseGameObject* child : Children())
    if (TonTick* tick = ChildTick(child)) tick->Activate();
}

void TGameObjectEffectList::StopTicks() {
  for (TBaseGameObject* child : Children())
    if (TonTick* tick = ChildTick(child)) tick->Deactivate();
}

float TickSeconds(TEngineObject* eventData) {
  // The ticking list carries the frame's milliseconds, fractions kept.
  auto* ticked = dynamic_cast<tTickedObjects*>(eventData);
  // A frame of 16 ms gives 0.016. Event data that is not the ticking list counts as no time, so a
  // tick fired by hand does not advance a timer.
  return ticked ? ticked->LastDt() * 0.001f : 0.0f;
}

TGameTimeEffect::TGameTimeEffect() { Build(); }
TGameTimeEffect::TGameTimeEffect(const std::string& name, TBaseGameObject* parent)
    : TGameObjectEffect(name, parent) {
  Build();
}

void TGameTimeEffect::Build() {
  onEndTime_ = new TGameEvent("onEndTime", Events());
  onEndTime_->SetEventMethod<&TGameTimeEffect::onEndTimeFunc>(this);
  funcLink_ = new TGameObjectFreeLink("funcLink", this);
  timeMax_ = new TGameObjectSubParam("timeMax", this);
  timeCur_ = new TGameObjectSubParam("timeCur", this);
}

void TGameTimeEffect::reinit(const std::string& name, TBaseGameObject* parent) {
  TGameObjectEffect::reinit(name, parent);
  // Otherwise a reused timer could fire the event its previous life was linked to.
  funcLink_->setValue(nullptr);
  timeMax_->setValue(0.0f);
  timeCur_->setValue(0.0f);
}

// Goes through the event, so a timer starting itself takes the same path as an enabling from
// outside.
void TGameTimeEffect::onCreatedFunc(TEngineObject*, TEngineObject*) { OnEnable()->Event(); }

void TGameTimeEffect::onEnableFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  TGameObjectEffect::onEnableFunc(eventObj, eventData);
  OnTick()->Activate();
}

// Undoes onEnableFunc in reverse order: the tick stops first, then the flag is cleared.
void TGameTimeEffect::onDisableFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  OnTick()->Deactivate();
  TGameObjectEffect::onDisableFunc(eventObj, eventData);
}

void TGameTimeEffect::onTickFunc(TEngineObject*, TEngineObject* eventData) {
  // With timeMax at 1 and frames of 16 ms, 62 ticks make 0.992 and the 63rd reaches 1.008 and ends
  // the timer. The overshoot is dropped. A timeMax left at 0 ends on the first tick.
  timeCur_->setValue(timeCur_->value() + TickSeconds(eventData));
  if (timeCur_->value() < timeMax_->value()) return;
  onEndTime_->Event();
  // Delete fires onDisable, which stops the tick. If an end handler has already deleted the timer,
  // this call returns at once.
  Delete();
}

void TGameTimeEffect::onEndTimeFunc(TEngineObject*, TEngineObject*) {
  // The link is optional: a timer without one simply runs out.
  TEngineObject* target = funcLink_->getValue();
  if (!target) return;
  void* found = nullptr;
  // Asking for the interface lets the link point at any class that offers IGameEvent. The void
  // pointer may then be cast back to exactly that interface and nothing else.
  if (target->QueryInterface(IID_IGameEvent, &found) != S_OK || !found) {
    EngineError("TGameTimeEffect.onEndTimeFunc error: funcLink of " + GetFullName() + " is no event", "mhl");
    return;
  }
  static_cast<IGameEvent*>(found)->Event();
}

// --- range effects ---

TGameObjectRangedLink::TGameObjectRangedLink() { Build(); }
TGameObjectRangedLink::TGameObjectRangedLink(const std::string& name, TBaseGameObject* parent)
    : TBaseGameObjectList(name, parent) {
  Build();
}

void TGameObjectRangedLink::Build() {
  obj_ = new TGameObjectLink("obj", this);
  radius_ = new TGameObjectSubParam("radius", this);
}

TGameObjsLinksList::TGameObjsLinksList() { SetDefaultChildClass(ClassManager().FindClassSoft("TGameObjectRangedLink")); }
TGameObjsLinksList::TGameObjsLinksList(const std::string& name, TBaseGameObject* parent)
    : TBaseGameObjectList(name, parent) {
  SetDefaultChildClass(ClassManager().FindClassSoft("TGameObjectRangedLink"));
}

TGameRangeEffect::TGameRangeEffect() { Build(); }
TGameRangeEffect::TGameRangeEffect(const std::string& name, TBaseGameObject* parent)
    : TGameObjectEffect(name, parent) {
  Build();
}

void TGameRangeEffect::Build() {
  inRadiusAll_ = new TGameObjectIntParam("inRadiusAll", this);
  inRadiusSingle_ = new TGameObjectIntParam("inRadiusSingle", this);
  // Stored files and scripts find it in the event list.
  outRadiusAll_ = new TGameObjectIntParam("outRadiusAll", Events());
  objs1_ = new TGameObjsLinksList("objs1", this);
  objs2_ = new TGameObjsLinksList("objs2", this);
  funcInRange_ = new TGameObjectFreeLink("funcInRange", this);
  funcOutRange_ = new TGameObjectFreeLink("funcOutRange", this);
}

// The range effect has no onCreatedFunc of its own, so unlike the timer it starts counting only
// once its onEnable is fired.
void TGameRangeEffect::onEnableFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  TGameObjectEffect::onEnableFunc(eventObj, eventData);
  OnTick()->Activate();
}

void TGameRangeEffect::onDisableFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  OnTick()->Deactivate();
  TGameObjectEffect::onDisableFunc(eventObj, eventData);
}

void TGameRangeEffect::onTickFunc(TEngineObject*, TEngineObject*) { CountInRange(); }

namespace {

// A member whose object left the world goes; the list is packed when any went.
void DropGoneMembers(TGameObjsLinksList* list) {
  bool dropped = false;
  for (TBaseGameObject* child : list->Children()) {
    auto* link = dynamic_cast<TGameObjectRangedLink*>(child);
    if (!link || link->IsDeleted()) continue;
    // A link that resolves to no object is treated like one whose object was deleted. A member
    // must therefore name an existing object by the first count, or it is removed.
    TBaseGameObject* obj = link->Obj()->getValue();
    if (obj && !obj->IsDeleted()) continue;
    link->Delete();
    dropped = true;
  }
  // Packing reshapes the list, so it waits until the walk above is over.
  if (dropped) list->Pack();
}

// The member's render unit; a radius of 0 becomes the unit's radius, kept from then on.
TBaseRenderUnit* MemberUnit(TGameObjectRangedLink* link) {
  // The result is null when the object is no scene object or has no render unit yet; CountInRange
  // then skips the pair.
  auto* scene = dynamic_cast<TBaseGameSceneObject*>(link->Obj()->getValue());
  TBaseRenderUnit* unit = scene ? scene->GetBRU() : nullptr;
  // Because the radius is written back, a later change of the unit's own radius is not followed.
  // Setting the link to 0 makes it read the unit again.
  if (unit && link->Radius()->value() == 0.0f) link->Radius()->setValue(unit->GetRadius());
  return unit;
}

}  // namespace

void TGameRangeEffect::CountInRange() {
  // The counters describe a single frame, so they start from zero on each call.
  inRadiusAll_->setValue(0);
  inRadiusSingle_->setValue(0);
  outRadiusAll_->setValue(0);
  DropGoneMembers(objs1_);
  DropGoneMembers(objs2_);
  // Each member of objs2 adds one to exactly one of the two totals, however many objs1 members are
  // near it. That lets the universal effect compare either total with the size of objs2.
  for (TBaseGameObject* bChild : objs2_->Children()) {
    auto* b = dynamic_cast<TGameObjectRangedLink*>(bChild);
    if (!b) continue;
    TBaseRenderUnit* bUnit = MemberUnit(b);
    // Stays 0 when either unit is missing for each pair, so an unplaced member of objs2 ends up in
    // outRadiusAll.
    int count = 0;
    for (TBaseGameObject* aChild : objs1_->Children()) {
      auto* a = dynamic_cast<TGameObjectRangedLink*>(aChild);
      if (!a) continue;
      TBaseRenderUnit* aUnit = MemberUnit(a);
      // An object not placed yet is near nothing.
      if (!aUnit || !bUnit) continue;
      // GetCenterRange has already cut the distance to a whole number: 100.9 counts as 100. With
      // radii 60 and 41 the gap is -1 and the pair is near; with 60 and 40.5 it is -0.5, which
      // truncates to 0 and is not.
      const double gap =
          double(GetCenterRange(aUnit, bUnit)) - (double(a->Radius()->value()) + double(b->Radius()->value()));
      // Spheres that overlap by less than a whole unit are not near yet.
      if (std::trunc(gap) < 0) ++count;
    }
    if (count == 0)
      outRadiusAll_->setValue(outRadiusAll_->value() + 1);
    else
      inRadiusAll_->setValue(inRadiusAll_->value() + 1);
  }
}

TGameUniversalRangeEffect::TGameUniversalRangeEffect() { Build(); }
TGameUniversalRangeEffect::TGameUniversalRangeEffect(const std::string& name, TBaseGameObject* parent)
    : TGameRangeEffect(name, parent) {
  Build();
}

void TGameUniversalRangeEffect::Build() {
  onAllInRange_ = new TGameEvent("onAllInRange", Events());
  onAllInRange_->SetEventMethod<&TGameUniversalRangeEffect::onAllInRangeFunc>(this);
  onOneInRange_ = new TGameEvent("onOneInRange", Events());
  onOneInRange_->SetEventMethod<&TGameUniversalRangeEffect::onOneInRangeFunc>(this);
  onNoneInRange_ = new TGameEvent("onNoneInRange", Events());
  onNoneInRange_->SetEventMethod<&TGameUniversalRangeEffect::onNoneInRangeFunc>(this);
}

void TGameUniversalRangeEffect::onAllInRangeFunc(TEngineObject*, TEngineObject*) {}
void TGameUniversalRangeEffect::onOneInRangeFunc(TEngineObject*, TEngineObject*) {}
void TGameUniversalRangeEffect::onNoneInRangeFunc(TEngineObject*, TEngineObject*) {}

void TGameUniversalRangeEffect::onTickFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  // The count must run first, since the choice below reads this frame's totals.
  TGameRangeEffect::onTickFunc(eventObj, eventData);
  const int32_t n = Objs2()->Count();
  TGameEvent* chosen = nullptr;
  // The order of the tests decides the empty case: with no members all the numbers are 0 and this
  // test wins. With three members, two near and one not, neither total equals 3, so the last
  // branch is taken.
  if (n == OutRadiusAll()->value())
    chosen = onNoneInRange_;
  else if (n == InRadiusAll()->value())
    chosen = onAllInRange_;
  else if (InRadiusAll()->value() != 0)
    chosen = onOneInRange_;
  // An uncoded outcome is no answer: the effect keeps watching.
  if (!chosen || chosen->Code().empty()) return;
  // The event fires before the deletion, so its handler still finds the effect and its counts
  // intact.
  chosen->Event();
  Delete();
}

TBaseRenderUnit* CreateAsmHelper(const D3DVECTOR& a, const D3DVECTOR& b, float angle, float distance) {
  if (!TEngine) return nullptr;
  D3DVECTOR u{b.x - a.x, b.y - a.y, b.z - a.z};
  const float len = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
  // When a and b coincide the length is 0; u then stays the zero vector and no division by zero
  // takes place.
  if (len > 0) u = D3DVECTOR{u.x / len, u.y / len, u.z / len};
  D3DVECTOR v{};
  RandomConeDirection(u, v, angle);
  return TEngine->AddHelper("asmhelper", D3DVECTOR{b.x + distance * v.x, b.y + distance * v.y, b.z + distance * v.z});
}

TDamageEffect::TDamageEffect() { Build(); }
TDamageEffect::TDamageEffect(const std::string& name, TBaseGameObject* parent) : TGameObjectEffect(name, parent) {
  Build();
}

void TDamageEffect::Build() {
  splash_ = new TGameObjectSubParam("splash", this);
  time_ = new TGameObjectSubParam("time", this);
  damage_ = new TGameObjectSubParam("damage", this);
  shieldDamage_ = new TGameObjectSubParam("shieldDamage", this);
  armorDamage_ = new TGameObjectSubParam("armorDamage", this);
  speedDamage_ = new TGameObjectSubParam("speedDamage", this);
  temperatureEnemy_ = new TGameObjectSubParam("temperatureEnemy", this);
  temperatureSelf_ = new TGameObjectSubParam("temperatureSelf", this);
  damagingObject_ = new TGameObjectFreeLink("damagingObject", this);
  // A damage record acts once, when it is enabled; it never ticks by itself.
  OnTick()->Deactivate();
}

void TDamageEffect::reinit(const std::string& name, TBaseGameObject* parent) {
  TGameObjectEffect::reinit(name, parent);
  // configured_ is not reset here because onEnableFunc fills it anew before anything reads it.
  for (TGameObjectSubParam* v : {splash_, time_, damage_, shieldDamage_, armorDamage_, speedDamage_,
                                 temperatureEnemy_, temperatureSelf_})
    v->setValue(0);
  damagingObject_->setValue(nullptr);
  OnTick()->Deactivate();
}

// Each cast picks the matching interface part of the object. Storing a plain "this" would give
// callers, who cast the void pointer straight back to the interface, the wrong address. A null out
// is left to the base.
HRESULT TDamageEffect::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IGameDamage) {
    *out = static_cast<IGameDamage*>(this);
    return S_OK;
  }
  if (out && iid == IID_IGameManagedObject) {
    *out = static_cast<IGameManagedObject*>(this);
    return S_OK;
  }
  return TGameObjectEffect::QueryInterface(iid, out);
}

void TDamageEffect::onEnableFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  TGameObjectEffect::onEnableFunc(eventObj, eventData);
  auto* hit = dynamic_cast<TBaseGameObject*>(eventData);
  // Taken before any scaling, because ScaleConfigured overwrites the fields and the splash needs
  // the original values.
  configured_ = TakeConfigured();
  // An exact type test: classes derived from TGameObject fail it, here and in HitObject.
  if (hit && typeid(*hit) == typeid(TGameObject)) {
    TGameObjectParam* defence = ShipParam(hit, "defencefactor");
    // The defence factor works as a percentage of damage let through: damage 50 with a factor of
    // 40 becomes 20, and 100 leaves it unchanged. A ship without the parameter gets 0. Splash,
    // speed and temperature values are not scaled.
    ScaleConfigured(configured_, defence ? defence->Cur()->value() * 0.01f : 0.0f);
  }
  // The tick handler reads its target from this link, so it must be set before the event below
  // fires.
  damagingObject_->setValue(hit);
  // Applied now, once: the tick handler runs without the effect ever ticking.
  OnTick()->Event();
}

void TDamageEffect::onTickFunc(TEngineObject*, TEngineObject*) {
  if (IsDeleted()) return;
  auto* hit = dynamic_cast<TBaseGameObject*>(damagingObject_->getValue());
  // Reached when the enabling carried no data, or data that is no game object.
  if (!hit) {
    EngineError("w4575yfgtyfr", "mhl");
    Delete();
    return;
  }
  // The direct hit comes first, while the fields still hold the values scaled for it; the splash
  // overwrites them for every further ship.
  HitObject(hit);
  // The zero test also keeps the falloff in HitAround from dividing by a zero splash.
  if (splash_->value() != 0) HitAround(hit, configured_);
  Delete();
}

TDamageEffect::Configured TDamageEffect::TakeConfigured() const {
  return Configured{damage_->value(), shieldDamage_->value(), armorDamage_->value()};
}

// Works from the saved values and not from the current fields, so factors of successive ships
// don't multiply up.
void TDamageEffect::ScaleConfigured(const Configured& c, float factor) {
  damage_->setValue(c.damage * factor);
  shieldDamage_->setValue(c.shieldDamage * factor);
  armorDamage_->setValue(c.armorDamage * factor);
}

TGameObjectParam* TDamageEffect::ShipParam(TBaseGameObject* ship, const char* name) {
  // This cast accepts classes derived from TGameObject, unlike the exact type tests used for hits.
  auto* s = dynamic_cast<TGameObject*>(ship);
  TGameObjectParams* params = s ? s->Params() : nullptr;
  return params ? params->Param(name) : nullptr;
}

void TDamageEffect::HitObject(TBaseGameObject* hit) {
  if (!hit || typeid(*hit) != typeid(TGameObject)) return;
  // Nothing is subtracted here: the effect goes along as event data, holding the values scaled for
  // this ship.
  FireObjectEvent(hit, "onDamaged", this);
  if (IsDeleted()) return;  // a handler ended the effect
  // A missing initiator is fine, as FireObjectEvent does nothing for null.
  FireObjectEvent(dynamic_cast<TBaseGameObject*>(InitiatorLink()->getValue()), "onDamage", this);
}

void TDamageEffect::HitAround(TBaseGameObject* hit, const Configured& c) {
  if (!TargetedObjects) return;
  const float splash = splash_->value();
  auto* hitScene = dynamic_cast<TBaseGameSceneObject*>(hit);
  TBaseRenderUnit* hitUnit = hitScene ? hitScene->GetBRU() : nullptr;
  // Hits can register and end ships: the list is walked by index, re-reading its length.
  const std::vector<TBaseGameObject*>& entries = TargetedObjects->Children();
  // entries refers to the live list, so size() follows every change. Once a handler deletes the
  // effect the loop ends and the remaining ships are not hit.
  for (size_t i = 0; i < entries.size() && !IsDeleted(); ++i) {
    // The list holds events, not ships; the ship is the object its event belongs to.
    auto* entry = dynamic_cast<TGameEvent*>(entries[i]);
    auto* ship = dynamic_cast<TGameObject*>(entry ? entry->GetEventObj() : nullptr);
    // The object hit directly has had its event already and must not get a second one.
    if (!ship || ship == hit || ship->IsDeleted()) continue;
    TBaseRenderUnit* unit = ship->GetBRU();
    if (!unit || ship->SOClass()->value() != 2) continue;
    // An unplaced hit object measures nothing: reported once, the splash stops.
    if (!hitUnit) {
      // Called just for the error it reports on a null unit; the returned distance is not used.
      GetHexRange(hitUnit, unit);
      return;
    }
    // Measured between the bounding spheres, so a large ship is reached sooner than its centre
    // would suggest.
    float d = float(GetHexRange(hitUnit, unit));
    if (d > splash) continue;
    // Overlapping spheres give a negative gap; squared, it would wrongly weaken the hit, so it
    // counts as touching with full falloff 1.
    if (d < 0) d = 0;
    if (ship->Indestructable()->value() != 0) continue;
    TGameObjectParam* defence = ShipParam(ship, "defencefactor");
    // With splash 100 and a gap of 50 this is 1 - 2500 / 10000 = 0.75. A defence factor of 40
    // makes it 0.3, so damage 50 arrives as 15. At the very edge the falloff is 0, yet the events
    // still fire.
    const float falloff = 1.0f - (d * d) / (splash * splash);
    ScaleConfigured(c, falloff * (defence ? defence->Cur()->value() * 0.01f : 0.0f));
    HitObject(ship);
  }
}

void TDamageEffect::ApplyToShip(TBaseGameObject* ship) {
  TGameObjectParam* shield = ShipParam(ship, "shield");
  TGameObjectParam* armor = ShipParam(ship, "armor");
  TGameObjectParam* durability = ShipParam(ship, "durability");
  TGameObjectParam* temperature = ShipParam(ship, "temperature");
  // All four parameters are needed; if one is missing the ship is left untouched, not partly
  // damaged.
  if (!shield || !armor || !durability || !temperature) return;
  // Layer by layer with no surplus carried over: a hit that takes the last shield can
  // still reach armour and durability.
  if (shield->Cur()->value() > 0) shield->Cur()->setValue(shield->Cur()->value() - shieldDamage_->value());
  if (!(shield->Cur()->value() > 0) && armor->Cur()->value() > 0)
    armor->Cur()->setValue(armor->Cur()->value() - armorDamage_->value());
  if (!(shield->Cur()->value() > 0) && !(armor->Cur()->value() > 0))
    durability->Cur()->setValue(durability->Cur()->value() - damage_->value());
  // Heat is added whichever layer took the hit.
  temperature->Cur()->setValue(temperature->Cur()->value() + temperatureEnemy_->value());
}

void TDamageEffect::Delete() {
  if (IsDeleted()) return;
  // A pooled effect keeps its children, so the link is cleared to stop a parked effect from
  // pointing at the object it hit. It happens before the base fires onDisable, whose handlers no
  // longer find the target there.
  if (PoolSlot()) damagingObject_->setValue(nullptr);
  TGameObjectEffect::Delete();
}

void TDamageEffect::copyTo(TBaseGameObject* dest) {
  if (!dest) return;
  void* found = nullptr;
  // Going through the interface lets the destination be any class that offers IGameDamage.
  if (dest->QueryInterface(IID_IGameDamage, &found) != S_OK || !found) {
    EngineError("TDamageEffect.copyTo error: " + dest->GetFullName() + " is no damage effect (copied from " +
                    GetFullName() + ")",
                "mhl");
    return;
  }
  auto* d = static_cast<IGameDamage*>(found);
  // The current fields are copied, so a copy made during a hit carries the values scaled for that
  // ship. The name, parent and initiator are not copied.
  d->SetDamagingObject(GetDamagingObject());
  d->SetDamage(GetDamage());
  d->SetSplash(GetSplash());
  d->SetTime(GetTime());
  d->SetShieldDamage(GetShieldDamage());
  d->SetArmorDamage(GetArmorDamage());
  d->SetSpeedDamage(GetSpeedDamage());
  d->SetTemperatureEnemy(GetTemperatureEnemy());
  d->SetTemperatureSelf(GetTemperatureSelf());
}

TDynamicObjManager* TDamageEffect::GetPool() {
  TObjManagersManager* pools = ObjManagersManager();
  // The pool name is fixed, so a derived kind shares this pool unless it overrides the method. The
  // result is null while there is no manager of pools.
  return pools ? pools->StandardManager("TDamageEffect") : nullptr;
}

void TDamageEffect::SetDamagingObject(TEngineObject* obj) { damagingObject_->setValue(obj); }
// Damage, shield and armour values have to be set before the enabling: onEnableFunc saves them
// then, and the splash is computed from that saved copy.
void TDamageEffect::SetDamage(float v) { damage_->setValue(v); }
void TDamageEffect::SetSplash(float v) { splash_->setValue(v); }
void TDamageEffect::SetTime(float v) { time_->setValue(v); }
void TDamageEffect::SetShieldDamage(float v) { shieldDamage_->setValue(v); }
void TDamageEffect::SetArmorDamage(float v) { armorDamage_->setValue(v); }
void TDamageEffect::SetSpeedDamage(float v) { speedDamage_->setValue(v); }
void TDamageEffect::SetTemperatureEnemy(float v) { temperatureEnemy_->setValue(v); }
void TDamageEffect::SetTemperatureSelf(float v) { temperatureSelf_->setValue(v); }
TEngineObject* TDamageEffect::GetDamagingObject() { return damagingObject_->getValue(); }
// Returns the field as it stands, so inside an "onDamaged" handler it is the value already scaled
// for that ship.
float TDamageEffect::GetDamage() { return damage_->value(); }
float TDamageEffect::GetSplash() { return splash_->value(); }
float TDamageEffect::GetTime() { return time_->value(); }
float TDamageEffect::GetShieldDamage() { return shieldDamage_->value(); }
float TDamageEffect::GetArmorDamage() { return armorDamage_->value(); }
float TDamageEffect::GetSpeedDamage() { return speedDamage_->value(); }
float TDamageEffect::GetTemperatureEnemy() { return temperatureEnemy_->value(); }
float TDamageEffect::GetTemperatureSelf() { return temperatureSelf_->value(); }

int32_t GetCenterRange(TBaseRenderUnit* a, TBaseRenderUnit* b) {
  // A missing unit measures 0, the nearest possible, so callers must test for null first, as
  // CountInRange does.
  if (!a || !b) return 0;
  const D3DVECTOR pa = a->GetPosition(), pb = b->GetPosition();
  const double dx = double(pa.x) - pb.x, dy = double(pa.y) - pb.y, dz = double(pa.z) - pb.z;
  return int32_t(std::trunc(std::sqrt(dx * dx + dy * dy + dz * dz)));
}

int32_t GetHexRange(TBaseRenderUnit* a, TBaseRenderUnit* b) {
  if (!a || !b) {
    EngineError("GetHexRange error: AV", "mhl");
    // The opposite of GetCenterRange: a missing unit counts as extremely far away, so range tests
    // fail. The value still fits in 32 bits.
    return 999999999;
  }
  const D3DVECTOR pa = a->GetPosition(), pb = b->GetPosition();
  const double dx = double(pa.x) - pb.x, dy = double(pa.y) - pb.y, dz = double(pa.z) - pb.z;
  // Centres 100 apart with radii 30 and 20.5 leave 49.5, returned as 49. An overlap of less than
  // one unit is returned as 0, not as a negative number.
  const double gap = std::sqrt(dx * dx + dy * dy + dz * dz) - a->GetRadius() - b->GetRadius();
  return int32_t(std::trunc(gap));
}
