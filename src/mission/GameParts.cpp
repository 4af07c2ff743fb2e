#include "mission/GameParts.h"

#include "core/ClassManager.h"

namespace {
TClassRegistration<TGamePartsList, TBaseGameObject> regParts("TGamePartsList");
}  // namespace
