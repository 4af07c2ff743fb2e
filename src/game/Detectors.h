#pragma once
// Registrations of objects that can be targeted ("targetedObjects") and of objects that
// see stealthed ones ("gameDetectors"): events whose activation enters them in the list,
// with the registered object as their event object. The detectors' pass comes with the
// detectors themselves.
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
