/*
 * Keeps the table of attitudes between fractions filled as fractions are created, and reads single
 * entries of it.
 */
#include "game/Fractions.h"

#include "core/ClassManager.h"
#include "core/Conversions.h"
#include "game/GameParams.h"

namespace {
TClassRegistration<TFraction, TBaseGameObject> regFraction("TFraction");

// An existing entry is kept, so an attitude already set is not put back to 50.
void AddNeutral(TBaseGameObject* attitudes, const std::string& toward) {
  if (!attitudes || attitudes->findChild(toward)) return;
  (new TGameObjectSubParam(toward, attitudes))->setValue(kNeutralAttitude);
}
}  // namespace

TFraction::TFraction() { Build(); }
TFraction::TFraction(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {
  Build();
  // The node is in its list now, so it meets itself among the fractions.
  if (!parent) return;
  int cursor = 0;
  parent->iterFirst(cursor);
  TBaseGameObject* child = nullptr;
  while (parent->iterNext(cursor, child)) {
    auto* other = dynamic_cast<TFraction*>(child);
    if (!other) continue;
    // Both directions are added: creating B beside A gives A an entry for B, B one for A, and B
    // one for itself, where the second call finds the entry and does nothing.
    AddNeutral(other->Attitudes(), Name());
    AddNeutral(attitudes_, other->Name());
  }
}

void TFraction::Build() {
  attitudes_ = new TBaseGameObjectList("attitudes", this);
  attitudes_->SetHeldByCode();
}

float FractionAttitude(TBaseGameObject* viewer, TBaseGameObject* other) {
  if (!viewer || !other) return kNeutralAttitude;
  TBaseGameObject* attitudes = viewer->Get("attitudes");
  // Only the viewer's side is read, so A toward B may give 20 while B toward A gives 80.
  TBaseGameObject* entry = attitudes ? attitudes->Get(other->Name()) : nullptr;
  if (!entry) return kNeutralAttitude;
  return float(tesks2f(entry->stringValue(), "FractionAttitude " + entry->GetFullName()));
}
