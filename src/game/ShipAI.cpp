#include "game/ShipAI.h"

#include "core/ClassManager.h"
#include "game/GameEvents.h"

namespace {
TClassRegistration<TGameObjectEmptyShipAIModel, TBaseGameObject> regEmptyAI("TGameObjectEmptyShipAIModel");
TClassRegistration<TGameObjectAiModelLink, TBaseGameObject> regAiLink("TGameObjectAiModelLink");
}  // namespace

TGameObjectEmptyShipAIModel::TGameObjectEmptyShipAIModel() { Build(); }
TGameObjectEmptyShipAIModel::TGameObjectEmptyShipAIModel(const std::string& name, TBaseGameObject* parent)
    : TBaseGameObjectList(name, parent) {
  Build();
}

void TGameObjectEmptyShipAIModel::Build() {
  events_ = new TGameEventList("events", this);
  onDamage_ = new TGameEvent("onDamage", events_);
  onDamage_->SetEventMethod<&TGameObjectEmptyShipAIModel::onDamageFunc>(this);
  onDamaged_ = new TGameEvent("onDamaged", events_);
  onDamaged_->SetEventMethod<&TGameObjectEmptyShipAIModel::onDamagedFunc>(this);
}

// The empty model decides nothing; its events' Lua code is what scripts attach.
void TGameObjectEmptyShipAIModel::onDamageFunc(TEngineObject*, TEngineObject*) {}
void TGameObjectEmptyShipAIModel::onDamagedFunc(TEngineObject*, TEngineObject*) {}
