#include "game/Detectors.h"

#include "core/ClassManager.h"
#include "game/Fractions.h"
#include "game/GameLists.h"
#include "game/GameObject.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"
#include "game/ObjectEffects.h"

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

// --- the detection pass ---

TGameDetectors::TGameDetectors() { Build(); }
TGameDetectors::TGameDetectors(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {
  Build();
}

void TGameDetectors::Build() {
  SetDefaultChildClass(ClassManager().FindClassSoft("TGameObject"));
  // Outside the tree, so it is no registration and scripts never reach it.
  onTick_ = new TonTick("onTick", nullptr);
  onTick_->SetEventMethod<&TGameDetectors::onTickFunc>(this);
  if (TickedObjects) onTick_->Activate();
}

TGameDetectors::~TGameDetectors() {
  // While the tree lives the ticking list forgets the event; when the tree is torn down
  // (the root is gone first) the list has gone before this one.
  if (GlobalObjects() && onTick_->IsActive()) onTick_->Deactivate();
  DestroyGameTree(onTick_);
}

namespace {

// The registered ship of a registration, when it is placed (has a render unit).
TGameObject* RegisteredShip(TBaseGameObject* entry, TBaseRenderUnit*& unit) {
  auto* event = dynamic_cast<TGameEvent*>(entry);
  auto* ship = dynamic_cast<TGameObject*>(event ? event->GetEventObj() : nullptr);
  unit = ship ? ship->GetBRU() : nullptr;
  return unit ? ship : nullptr;
}

// The viewer's attitude toward the other fraction, read by field where it is a number.
float Attitude(TBaseGameObject* viewer, TBaseGameObject* other) {
  auto* fraction = dynamic_cast<TFraction*>(viewer);
  if (!fraction || !other) return FractionAttitude(viewer, other);
  TBaseGameObject* entry = fraction->Attitudes()->findChild(other->Name());
  if (auto* f = dynamic_cast<TGameObjectSubParam*>(entry)) return f->value();
  if (auto* i = dynamic_cast<TGameObjectIntParam*>(entry)) return float(i->value());
  return FractionAttitude(viewer, other);
}

}  // namespace

void TGameDetectors::onTickFunc(TEngineObject*, TEngineObject*) {
  if (!TargetedObjects) return;
  const auto& targets = TargetedObjects->Children();
  for (TBaseGameObject* entry : targets) {
    auto* event = dynamic_cast<TGameEvent*>(entry);
    if (auto* ship = dynamic_cast<TGameObject*>(event ? event->GetEventObj() : nullptr))
      ship->Invisible()->Detected()->setValue(0);
  }
  // Registrations of objects with no render unit (not placed, or taken out) take no part.
  placed_.clear();
  for (TBaseGameObject* detectorEntry : Children()) {
    TBaseRenderUnit* unit = nullptr;
    if (TGameObject* detector = RegisteredShip(detectorEntry, unit)) placed_.emplace_back(detector, unit);
  }
  if (placed_.empty()) return;
  for (TBaseGameObject* entry : targets) {
    TBaseRenderUnit* targetUnit = nullptr;
    TGameObject* target = RegisteredShip(entry, targetUnit);
    if (!target) continue;
    for (const auto& [detector, detectorUnit] : placed_) {
      const float gap = float(GetHexRange(detectorUnit, targetUnit));
      if (gap > detector->DetectRange()->value()) continue;
      if (Attitude(detector->Fraction()->getValue(), target->Fraction()->getValue()) < 50.0f) {
        target->Invisible()->Detected()->setValue(1);
        break;
      }
    }
  }
}
