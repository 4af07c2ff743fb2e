#include "game/Detectors.h"

#include "core/ClassManager.h"
#include "game/GameLists.h"
#include "game/GlobalObjects.h"

namespace {
TClassRegistration<TGameTargetedObjectLink, TBaseGameObject> regTargeted("TGameTargetedObjectLink");
TClassRegistration<TGameDetectorLink, TBaseGameObject> regDetector("TGameDetectorLink");
}  // namespace

TGameTargetedObjectLink::TGameTargetedObjectLink() { SetManager(TargetedObjects, true); }
TGameTargetedObjectLink::TGameTargetedObjectLink(const std::string& name, TBaseGameObject* parent)
    : TGameEvent(name, parent) {
  SetManager(TargetedObjects, true);
}

TGameDetectorLink::TGameDetectorLink() { SetManager(GameDetectors, true); }
TGameDetectorLink::TGameDetectorLink(const std::string& name, TBaseGameObject* parent) : TGameEvent(name, parent) {
  SetManager(GameDetectors, true);
}
