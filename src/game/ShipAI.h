#pragma once
// The AI model of a ship ("ai") and the name that chooses it ("ai_model"). The empty model
// has the events the ship forwards to it; decisions come with the AI models.
#include <string>

#include "game/GameParams.h"

class TGameEvent;
class TGameEventList;

class TGameObjectEmptyShipAIModel : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameObjectEmptyShipAIModel)
 public:
  TGameObjectEmptyShipAIModel();
  TGameObjectEmptyShipAIModel(const std::string& name, TBaseGameObject* parent);
  TGameEvent* OnDamage() const { return onDamage_; }
  TGameEvent* OnDamaged() const { return onDamaged_; }
  virtual void onDamageFunc(TEngineObject* eventObj, TEngineObject* eventData);
  virtual void onDamagedFunc(TEngineObject* eventObj, TEngineObject* eventData);

 private:
  void Build();
  TGameEventList* events_ = nullptr;
  TGameEvent* onDamage_ = nullptr;
  TGameEvent* onDamaged_ = nullptr;
};

// The model's name; the models that replace "ai" when it is set come with the AI.
class TGameObjectAiModelLink : public TGameObjectStringParam {
  GAME_OBJECT_CLASS(TGameObjectAiModelLink)
 public:
  TGameObjectAiModelLink() = default;
  TGameObjectAiModelLink(const std::string& name, TBaseGameObject* parent) : TGameObjectStringParam(name, parent) {}
};
