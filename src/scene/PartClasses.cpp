// The ship parts the game creates for items by class name: guns, turrets and wings, in
// that order. Each is made as a unit without a parent and initialised.
#include "core/ClassManager.h"
#include "scene/Cannon.h"
#include "scene/TurretClass.h"
#include "scene/WingClass.h"

namespace {

template <class T>
TEngineObject* MakePart() {
  return TBaseRenderUnit::CreateUnit<T>(nullptr);
}

struct RegisterParts {
  RegisterParts() {
    ClassManager().RegisterClass(TClassRef("CannonClass", &MakePart<CannonClass>, nullptr));
    ClassManager().RegisterClass(TClassRef("TurretClass", &MakePart<TurretClass>, nullptr));
    ClassManager().RegisterClass(TClassRef("WingClass", &MakePart<WingClass>, nullptr));
  }
} registerParts;

}  // namespace
