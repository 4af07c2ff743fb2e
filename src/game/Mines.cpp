#include "game/Mines.h"

#include <typeinfo>
#include <vector>

#include "core/ClassManager.h"
#include "core/ObjectIds.h"
#include "core/ScriptCallbacks.h"
#include "game/Fractions.h"
#include "game/GameEvents.h"
#include "game/GameLists.h"
#include "game/GameObject.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"
#include "game/ObjectEffects.h"
#include "game/Triggers.h"
#include "scene/BaseRenderUnit.h"

namespace {
TClassRegistration<TGameObjectMine, TBaseGameObject> regMine("TGameObjectMine");
TClassRegistration<TGameObjectContainer, TBaseGameObject> regContainer("TGameObjectContainer");

constexpr int32_t kShipClass = 2;
constexpr int32_t kContainerClass = 5;
constexpr int32_t kMineClass = 14;
constexpr float kHostileBelow = 50.0f;

// The physics commands take the object by its path under "obj" and every value as an
// argument of its own, so no name ever becomes Lua text.
void PhStop(TBaseGameObject* obj) {
  CallScript("engine_PhCommand", {obj->GetPath(), "stop", "", ScriptArg::Number(0)});
}

// `ship` is the object as a TGameObject when it is one (the usual case, read directly).
bool IsInvisible(TBaseGameObject* obj, TGameObject* ship) {
  if (ship) return ship->Invisible()->IsInvisible() == 1;
  auto* state = dynamic_cast<TGameObjectInvisibilityParam*>(obj ? obj->findChild("invisible") : nullptr);
  return state && state->IsInvisible() == 1;
}

TBaseGameObject* FractionOf(TBaseGameObject* obj, TGameObject* ship) {
  if (ship) return ship->Fraction()->getValue();
  auto* link = dynamic_cast<TFractionLink*>(obj ? obj->findChild("fraction") : nullptr);
  return link ? link->getValue() : nullptr;
}

int32_t SOClassOf(TEngineObject* obj) {
  auto* so = dynamic_cast<TBaseGameSceneObject*>(obj);
  return so ? so->SOClass()->value() : 0;
}
}  // namespace

float MineAttitude(TBaseGameObject* viewer, TBaseGameObject* other) {
  if (!viewer || !other) return kNeutralAttitude;
  TBaseGameObject* attitudes = viewer->findChild("attitudes");
  if (auto* entry = dynamic_cast<TGameObjectSubParam*>(attitudes ? attitudes->findChild(other->Name()) : nullptr))
    return entry->value();
  // Anything else goes the fractions' own way, which reports what is wrong.
  return FractionAttitude(viewer, other);
}

// --- mine ---

TGameObjectMine::TGameObjectMine() { Build(); }
TGameObjectMine::TGameObjectMine(const std::string& name, TBaseGameObject* parent) : TGameObjectRocket(name, parent) {
  Build();
}

void TGameObjectMine::Build() {
  activateRadius_ = new TGameObjectSubParam("activateRadius", this);
  activateTime_ = new TGameObjectSubParam("activateTime", this);
  onReady_ = new TGameEvent("onReady", this);
  onReady_->SetEventObj(this);
  onReady_->SetEventMethod<&TGameObjectMine::onReadyFunc>(this);
  enemyFound_ = new TGameObjectIntParam("enemyFound", this);
  timeLeft_ = new TGameObjectSubParam("timeLeft", this);
  standingHelper_ = new TGameObjectFreeLink("standingHelper", this);
  fraction_ = new TFractionLink("fraction", this);
}

void TGameObjectMine::onCreatedFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  TGameObjectRocket::onCreatedFunc(eventObj, eventData);
  if (IsDeleted()) return;
  SOClass()->setValue(kMineClass);
  auto* timer = new TGameTimeEffect("reffect", Effects());
  timer->FuncLink()->setValue(onReady_);
  timer->TimeMax()->setValue(activateTime_->value());
  OnCollision()->Deactivate();
  OnTick()->Deactivate();

  TEngineObject* spawner = Spawner()->getValue();
  if (!spawner && !fraction_->getValue()) {
    fraction_->setValue(FractionsList ? FractionsList->findChild("player") : nullptr);
  } else if (auto* ship = dynamic_cast<TGameObject*>(spawner); ship && typeid(*ship) == typeid(TGameObject)) {
    fraction_->setValue(ship->Fraction()->getValue());
  }
  CallScript("iActiveHelpers.i_AddMineAHHers", {ObjIdText(this)});
}

void TGameObjectMine::onReadyFunc(TEngineObject*, TEngineObject*) {
  if (IsDeleted()) return;
  // Armed again (a script fired it): the old post goes, the mine stands where it is now.
  if (auto* old = dynamic_cast<TBaseGameObject*>(standingHelper_->getValue())) old->Delete();
  auto* post = new TGameDinamicTrigger("sh", this);
  standingHelper_->setValue(post);
  post->ParentShip()->setValue(this);
  post->OnCreated()->Event();
  Stop();
  OnTick()->Activate();
  OnCollision()->Activate();
}

void TGameObjectMine::Stop() { PhStop(this); }

void TGameObjectMine::ReturnToPost() {
  Stop();
  auto* post = dynamic_cast<TBaseGameSceneObject*>(standingHelper_->getValue());
  CallScript("engine_PhCommand",
             {GetPath(), "goToHelperHex", "", ObjIdText(post ? post->GetBRU() : nullptr)});
  if (SOClassOf(CurTarget()->getValue()) == kShipClass) UnregisterLock();
}

void TGameObjectMine::GiveUpTarget() {
  ReturnToPost();
  enemyFound_->setValue(0);
  CurTarget()->setValue(nullptr);
}

void TGameObjectMine::LookForTarget(TBaseRenderUnit* own) {
  if (!GameObjectsList) return;
  const float radius = activateRadius_->value();
  TBaseGameObject* side = fraction_->getValue();
  // The chase order can reach scripts that add objects: walked by index.
  const std::vector<TBaseGameObject*>& objects = static_cast<TBaseGameObject*>(GameObjectsList)->Children();
  // Ships of one side share an attitude: it is read once a look round for each side met.
  TBaseGameObject* lastSide = nullptr;
  float lastAttitude = kNeutralAttitude;
  bool haveAttitude = false;
  for (size_t i = 0; i < objects.size(); ++i) {
    TBaseGameObject* entry = objects[i];
    if (!entry) continue;
    // Nearly everything in "obj" is exactly a ship: known without a cast search.
    TGameObject* ship = typeid(*entry) == typeid(TGameObject) ? static_cast<TGameObject*>(entry)
                                                              : dynamic_cast<TGameObject*>(entry);
    TBaseGameSceneObject* o = ship ? ship : dynamic_cast<TBaseGameSceneObject*>(entry);
    if (!o || o == this || o->IsDeleted() || o->SOClass()->value() != kShipClass) continue;
    TBaseRenderUnit* unit = o->GetBRU();
    if (!unit) continue;
    // Each test only skips, so the cheap gap goes before the reads through the ship.
    if (float(GetHexRange(own, unit)) > radius) continue;
    if (IsInvisible(o, ship)) continue;
    TBaseGameObject* otherSide = FractionOf(o, ship);
    if (!haveAttitude || otherSide != lastSide) {
      lastAttitude = MineAttitude(side, otherSide);
      lastSide = otherSide;
      haveAttitude = true;
    }
    if (!(lastAttitude < kHostileBelow)) continue;
    enemyFound_->setValue(1);
    CurTarget()->setValue(o);
    if (o->Parent() == static_cast<TBaseGameObject*>(GameObjectsList))
      CallScript("engine_PhCommand",
                 {GetPath(), "approachToObj", "", o->Name(), ScriptArg::Number(0), ScriptArg::Number(0),
                  ScriptArg::Number(1)});
    if (!IsDeleted() && !o->IsDeleted()) RegisterLock(o);
    return;
  }
}

void TGameObjectMine::onTickFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  if (IsDeleted()) return;
  if (enemyFound_->value() == 1) {
    auto* target = dynamic_cast<TBaseGameSceneObject*>(CurTarget()->getValue());
    if (!CurTarget()->getValue()) {
      ReturnToPost();
      enemyFound_->setValue(0);
    } else if (IsInvisible(target, dynamic_cast<TGameObject*>(target))) {
      GiveUpTarget();
    } else if (float(GetHexRange(GetBRU(), target ? target->GetBRU() : nullptr)) > activateRadius_->value()) {
      GiveUpTarget();
    }
  } else if (TBaseRenderUnit* own = GetBRU()) {
    // A mine not placed measures nothing: it waits.
    LookForTarget(own);
  }
  if (IsDeleted()) return;
  TGameObjectRocket::onTickFunc(eventObj, eventData);
}

// --- container ---

void TGameObjectContainer::onCreatedFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  TGameObjectRocket::onCreatedFunc(eventObj, eventData);
  if (IsDeleted()) return;
  SOClass()->setValue(kContainerClass);
  PhStop(this);
  // Enabling can end effects or add some: walked by index.
  const std::vector<TBaseGameObject*>& effects = Effects()->Children();
  for (size_t i = 0; i < effects.size() && !IsDeleted(); ++i) {
    auto* effect = dynamic_cast<TGameObjectEffect*>(effects[i]);
    if (!effect || effect->IsDeleted()) continue;
    effect->OnEnable()->SetEventData(this);
    effect->OnEnable()->Event();
  }
}
