/*
 * Registers the cargo list under its class name; both constructors look up TGameItemLink by name
 * and make it the default child class.
 */
#include "game/ObjectCargo.h"

#include "core/ClassManager.h"

namespace {
TClassRegistration<TGameObjectCargo, TBaseGameObject> regCargo("TGameObjectCargo");
}  // namespace

TGameObjectCargo::TGameObjectCargo() { SetDefaultChildClass(ClassManager().FindClassSoft("TGameItemLink")); }
TGameObjectCargo::TGameObjectCargo(const std::string& name, TBaseGameObject* parent)
    : TBaseGameObjectList(name, parent) {
  SetDefaultChildClass(ClassManager().FindClassSoft("TGameItemLink"));
}
