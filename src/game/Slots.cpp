#include "game/Slots.h"

#include "core/ClassManager.h"

namespace {
TClassRegistration<TSlots, TBaseGameObject> regSlots("TSlots");
}  // namespace

void TSlots::StartFireGroup(int, TEngineObject*) {}
void TSlots::StopFireGroup(int) {}
