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
  onDamaged_ = new TGameEvent("onDamaged", events_);
}
