#include "script/GameSystem.h"

#include "core/ClassManager.h"

namespace {
TClassRegistration<TGameSystem, TBaseGameObject> regGameSystem("TGameSystem");
}  // namespace
