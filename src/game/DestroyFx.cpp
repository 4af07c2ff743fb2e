#include "game/DestroyFx.h"

#include "core/ClassManager.h"
#include "core/EngineError.h"
#include "game/GameEvents.h"
#include "game/GameParams.h"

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
  onEndTime_->SetEventMethod<&TGameObjectDestroyFx::onEndTimeFunc>(this);
}

// The delay timer and the spawned effect come with the timed effects.
void TGameObjectDestroyFx::onCreatedFunc(TEngineObject*, TEngineObject*) {}
void TGameObjectDestroyFx::onEndTimeFunc(TEngineObject*, TEngineObject*) {}

void TGameObjectDestroyFx::reinit(const std::string& name, TBaseGameObject* parent) {
  TGameObjectFx::reinit(name, parent);
  onEndTime_->SetEventObj(this);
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
  onDeleted_->SetEventMethod<&TAbandonedDestroyFx::onDeletedFunc>(this);
  isDeleted_ = new TGameObjectIntParam("isDeleted", this);
}

HRESULT TAbandonedDestroyFx::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IGameMeshedObject) {
    *out = static_cast<IGameMeshedObject*>(this);
    return S_OK;
  }
  return TGameObjectDestroyFx::QueryInterface(iid, out);
}

TBaseGameObject* TAbandonedDestroyFx::GetMesh() { return mesh_->getValue(); }

// Placing, drifting and the wreck's own explosion come with the world placement.
void TAbandonedDestroyFx::CreateBru() {}
void TAbandonedDestroyFx::onEndTimeFunc(TEngineObject*, TEngineObject*) {}
void TAbandonedDestroyFx::onDestroyedFunc(TEngineObject*, TEngineObject*) {}
void TAbandonedDestroyFx::onDeletedFunc(TEngineObject*, TEngineObject*) {}
