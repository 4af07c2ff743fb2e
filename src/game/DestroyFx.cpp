/*
 * Shows delayed explosions and wrecks for a destroyed object. A TDestroyFxLink entry makes a
 * TGameObjectDestroyFx in the global object list and copies its settings into it. The effect's
 * creation event starts a timer, and the timer's end event spawns the visible part through
 * CreateBru. A wreck overrides those steps: it is placed where the destroyed object was, a second
 * timer runs for its lifetime, then its mesh's destroy effects play and a third timer deletes it.
 * Parameters must be set before the creation event runs, because the delay is read there.
 */
#include "game/DestroyFx.h"

#include "core/ClassManager.h"

#include <utility>
#include "core/EngineError.h"
#include "game/GameEvents.h"
#include "game/Env.h"
#include "game/GameLists.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"
#include "game/ObjectEffects.h"
#include "core/ObjectIds.h"
#include "core/ScriptCallbacks.h"
#include "physics/BaseAIUnit.h"
#include "scene/BaseRenderUnit.h"

namespace {
TClassRegistration<TDestroyFxLink, TBaseGameObject> regLink("TDestroyFxLink");
TClassRegistration<TDestroyFxAbandonedLink, TBaseGameObject> regAbandonedLink("TDestroyFxAbandonedLink");
TClassRegistration<TGameObjectDestroyFx, TBaseGameObject> regDestroyFx("TGameObjectDestroyFx");
TClassRegistration<TAbandonedDestroyFx, TBaseGameObject> regAbandoned("TAbandonedDestroyFx");
}  // namespace

// --- list entries ---

TDestroyFxLink::TDestroyFxLink() { Build(); }
TDestroyFxLink::TDestroyFxLink(const std::string& name, TBaseGameObject* parent) : TGameObjectFxLink(name, parent) {
  Build();
}
void TDestroyFxLink::Build() { time_ = new TGameObjectSubParam("time", this); }

void TDestroyFxLink::startFx() {
  auto* fx = new TGameObjectDestroyFx("fx_", GameObjectsList);
  fx->MakeNameUnique();
  // The entry keeps a link to the effect it started; the effect in turn gets the template this
  // entry points to.
  FxLink()->setValue(fx);
  fx->FxLink()->setValue(FxPointer()->getValue());
  fx->HelperId()->setValue(HelperId()->value());
  if (TBaseGameObject* obj = ObjId()->getValue()) fx->ObjId()->setValue(obj);
  // onCreatedFunc hands this value to the timer, so a change made after that event no longer moves
  // the delay.
  fx->Time()->setValue(time_->value());
}

TDestroyFxAbandonedLink::TDestroyFxAbandonedLink() { Build(); }
TDestroyFxAbandonedLink::TDestroyFxAbandonedLink(const std::string& name, TBaseGameObject* parent)
    : TGameObjectFxLink(name, parent) {
  Build();
}
void TDestroyFxAbandonedLink::Build() {
  mesh_ = new TGameMeshLink("mesh", this);
  time_ = new TGameObjectSubParam("time", this);
  lifetime_ = new TGameObjectSubParam("lifetime", this);
}

// A wreck has no template to resolve.
void TDestroyFxAbandonedLink::onCreatedFunc(TEngineObject*, TEngineObject*) {}

// Only reports the error; no object is made.
void TDestroyFxAbandonedLink::startFx() { EngineError("TDestroyFxAbandonedLink.startFx error: not use", "mhl"); }

// --- the delayed effect ---

TGameObjectDestroyFx::TGameObjectDestroyFx() { Build(); }
TGameObjectDestroyFx::TGameObjectDestroyFx(const std::string& name, TBaseGameObject* parent)
    : TGameObjectFx(name, parent) {
  Build();
}

void TGameObjectDestroyFx::Build() {
  time_ = new TGameObjectSubParam("time", this);
  onEndTime_ = new TGameEvent("onEndTime", Events());
  // onEndTimeFunc is virtual, so for a wreck this same binding reaches the wreck's own version.
  onEndTime_->SetEventMethod<&TGameObjectDestroyFx::onEndTimeFunc>(this);
}

// The effect is not spawned yet: the timer's end does it.
void TGameObjectDestroyFx::onCreatedFunc(TEngineObject*, TEngineObject*) {
  // An object deleted before its creation event must not start a timer.
  if (IsDeleted()) return;
  auto* timer = new TGameTimeEffect("effect", this);
  timer->MakeNameUnique();
  // The timer fires this event when "time" has passed, which leads to onEndTimeFunc.
  timer->FuncLink()->setValue(onEndTime_);
  timer->TimeMax()->setValue(time_->value());
  timerId_ = timer->ObjectId();
}

void TGameObjectDestroyFx::onEndTimeFunc(TEngineObject*, TEngineObject*) {
  // The timer has done its work, so Delete need not look for it any more.
  timerId_ = 0;
  CreateBru();
}

void TGameObjectDestroyFx::reinit(const std::string& name, TBaseGameObject* parent) {
  TGameObjectFx::reinit(name, parent);
  // The event was built once, in the constructor, and is reused in the next life, so it is tied to
  // the object again.
  onEndTime_->SetEventObj(this);
}

void TGameObjectDestroyFx::Delete() {
  if (IsDeleted()) return;
  // The identifier is cleared before the timer is deleted, so no later call can reach for it
  // again. A timer that is already gone or deleted is passed over.
  if (auto* timer = FindById<TGameTimeEffect>(std::exchange(timerId_, 0)); timer && !timer->IsDeleted())
    timer->Delete();
  TGameObjectFx::Delete();
}

// --- the wreck ---

TAbandonedDestroyFx::TAbandonedDestroyFx() { Build(); }
TAbandonedDestroyFx::TAbandonedDestroyFx(const std::string& name, TBaseGameObject* parent)
    : TGameObjectDestroyFx(name, parent) {
  Build();
}

void TAbandonedDestroyFx::Build() {
  mesh_ = new TGameMeshLink("mesh", this);
  lifetime_ = new TGameObjectSubParam("lifetime", this);
  onDeleted_ = new TGameEvent("onDeleted", this);
  onDeleted_->SetEventObj(this);
  // This event is the last step of a wreck's life: the closing timer started in onDestroyedFunc
  // fires it.
  onDeleted_->SetEventMethod<&TAbandonedDestroyFx::onDeletedFunc>(this);
  isDeleted_ = new TGameObjectIntParam("isDeleted", this);
}

HRESULT TAbandonedDestroyFx::QueryInterface(REFIID iid, void** out) {
  // A null "out" is not handled here but goes on to the base, like every other interface.
  if (out && iid == IID_IGameMeshedObject) {
    *out = static_cast<IGameMeshedObject*>(this);
    return S_OK;
  }
  return TGameObjectDestroyFx::QueryInterface(iid, out);
}

TBaseGameObject* TAbandonedDestroyFx::GetMesh() { return mesh_->getValue(); }

namespace {
// Gives null for a null object, for one that is no scene object and for one without a render unit,
// so callers need a single check.
TBaseRenderUnit* UnitOfObject(TBaseGameObject* obj) {
  auto* scene = dynamic_cast<TBaseGameSceneObject*>(obj);
  return scene ? scene->GetBRU() : nullptr;
}
}  // namespace

void TAbandonedDestroyFx::onCreatedFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  if (TBaseRenderUnit* unit = UnitOfObject(ObjId()->getValue())) {
    // Kept as a copy, since the render unit may be gone by the time the delay ends.
    createdAt_ = unit->GetWorldMatrix();
    hasCreatedAt_ = true;
  }
  TGameObjectDestroyFx::onCreatedFunc(eventObj, eventData);
}

// The lifetime starts at the end of the delay, not at the destruction: with time 2 and lifetime 10
// the wreck breaks up about 12 seconds after its creation event.
void TAbandonedDestroyFx::onEndTimeFunc(TEngineObject*, TEngineObject*) {
  if (IsDeleted()) return;
  auto* drift = new TGameTimeEffect("dffect", this);
  drift->MakeNameUnique();
  drift->FuncLink()->setValue(OnDestroyed());
  drift->TimeMax()->setValue(lifetime_->value());
  CreateBru();
  // Spawning may have ended in the wreck's deletion, and then its path must not go to the script.
  if (IsDeleted()) return;
  // No order of that word exists: the wreck stays where it was placed.
  CallScript("engine_PhCommand", {GetPath(), "startFluctuation", ""});
}

void TAbandonedDestroyFx::CreateBru() {
  if (IsDeleted()) return;
  // Comes first because the render and physics units are read from the object right after it. If
  // either is missing, the wreck is neither moved nor watched.
  Env().AddObjectAdv(this);
  TBaseRenderUnit* unit = GetBRU();
  auto* bpu = dynamic_cast<BaseAIUnitClass*>(Ph()->getValue());
  if (!unit || !bpu) return;
  // Where the destroyed object is now; once it has gone, where it was when the wreck was made.
  D3DMATRIX m;
  if (TBaseRenderUnit* from = UnitOfObject(ObjId()->getValue()))
    m = from->GetWorldMatrix();
  else if (hasCreatedAt_)
    m = createdAt_;
  else
    m = unit->GetWorldMatrix();
  // The place is given to the physics unit, and the render unit is synced with it only after the
  // tick, so this order has to stay.
  bpu->SetMatrix(m);
  bpu->Tick(30.0f);
  unit->SyncBRUWithBPU();
  unit->SmartTransform(nullptr);
  WatchUnit(unit);
}

void TAbandonedDestroyFx::onDestroyedFunc(TEngineObject*, TEngineObject*) {
  // The "isDeleted" flag lets the break-up run once; a second event would otherwise play the
  // destroy effects again and start another closing timer.
  if (IsDeleted() || isDeleted_->value() != 0) return;
  isDeleted_->setValue(1);
  float duration = 0.0f;
  // The mesh's effects decide how long the wreck still stays: a result of 4 keeps it 4 more
  // seconds. Without a TGameMesh the duration stays 0, and the deletion still goes through the
  // timer.
  if (auto* mesh = dynamic_cast<TGameMesh*>(mesh_->getValue())) duration = mesh->spawnDestroyFx(this);
  auto* end = new TGameTimeEffect("deffect", Effects());
  end->FuncLink()->setValue(onDeleted_);
  end->TimeMax()->setValue(duration);
}

void TAbandonedDestroyFx::onDeletedFunc(TEngineObject*, TEngineObject*) { Delete(); }
