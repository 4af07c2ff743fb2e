#include "game/TurretAIModel.h"

#include "core/ClassManager.h"
#include "game/GameEvents.h"

namespace {
TClassRegistration<TGameObjectTurretAIModel, TBaseGameObject> regTurretAI("TGameObjectTurretAIModel");
}

TGameObjectTurretAIModel::TGameObjectTurretAIModel() { Build(); }
TGameObjectTurretAIModel::TGameObjectTurretAIModel(const std::string& name, TBaseGameObject* parent)
    : TGameObjectBaseAIModel(name, parent) {
  Build();
}

void TGameObjectTurretAIModel::Build() {
  prevBestEnemy_ = new TGameObjectFreeLink("prevBestEnemy", this);
  bestEnemy_ = new TGameObjectFreeLink("bestEnemy", this);
  onTick_ = new TonTick("onTick", this);
  onTick_->SetEventObj(this);
  onTick_->SetEventMethod<&TGameObjectTurretAIModel::onTickFunc>(this);
  for (TBaseGameObject* c : Children())
    if (c) c->SetHeldByCode();
}

// A turret joins the ticked list only while its model runs.
void TGameObjectTurretAIModel::onInitFunc(TEngineObject*, TEngineObject*) { onTick_->Activate(); }
void TGameObjectTurretAIModel::onShutdownFunc(TEngineObject*, TEngineObject*) { onTick_->Deactivate(); }

void TGameObjectTurretAIModel::onTickFunc(TEngineObject*, TEngineObject*) {}
