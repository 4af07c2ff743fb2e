#pragma once
// Registrations of objects that can be targeted ("targetedObjects") and of objects that
// see stealthed ones ("gameDetectors"): events whose activation enters them in the list,
// with the registered object as their event object. The detection pass is the
// "gameDetectors" list's own tick (GameLists.h).
#include <string>

#include "game/GameEvents.h"

class TGameTargetedObjectLink : public TGameEvent {
  GAME_OBJECT_CLASS(TGameTargetedObjectLink)
 public:
  TGameTargetedObjectLink();
  TGameTargetedObjectLink(const std::string& name, TBaseGameObject* parent);
};

class TGameDetectorLink : public TGameEvent {
  GAME_OBJECT_CLASS(TGameDetectorLink)
 public:
  TGameDetectorLink();
  TGameDetectorLink(const std::string& name, TBaseGameObject* parent);
};
