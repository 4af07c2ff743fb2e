#include "game/ObjectCargo.h"

#include "core/ClassManager.h"

namespace {
TClassRegistration<TGameObjectCargo, TBaseGameObject> regCargo("TGameObjectCargo");
}  // namespace
