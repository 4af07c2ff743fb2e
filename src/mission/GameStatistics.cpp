/*
 * Keeps the player's combat tallies as named child parameters, so that scripts and code read the
 * same values. Build creates them from one table of names, and the counting methods look them up
 * again by name through Counter. Kills by ship name go to a separate child list that grows by one
 * entry for each new name.
 */
#include "mission/GameStatistics.h"

#include "core/ClassManager.h"

namespace {
TClassRegistration<TGameStatistics, TBaseGameObject> regStatistics("TGameStatistics");
TClassRegistration<TGameStastisticEnemyCounter, TBaseGameObject> regEnemyCounter("TGameStastisticEnemyCounter");

// The counting methods use the result of Counter without a check, so each name they pass has to
// appear in this table.
constexpr const char* kCounters[] = {
    "primaryShotCounter",          "secondaryShotCounter",          "primaryDamageCounter",
    "secondaryDamageCounter",      "primaryDamageEnemyCounter",     "primaryDamageFriendCounter",
    "secondaryDamageEnemyCounter", "secondaryDamageFriendCounter",  "shotCounter",
    "damageEnemyCounter",          "damageFriendCounter",           "destroyedEnemyCounter"};
}  // namespace

TGameStatistics::TGameStatistics() { Build(); }
TGameStatistics::TGameStatistics(const std::string& name, TBaseGameObject* parent)
    : TBaseGameObjectList(name, parent) {
  Build();
}

void TGameStatistics::Build() {
  for (const char* c : kCounters) new TGameObjectIntParam(c, this);
  destroyedEnemyes_ = new TBaseGameObjectList("destroyedEnemyes", this);
  // The counters are read by address: scripts may not delete them.
  for (TBaseGameObject* child : Children()) child->SetHeldByCode();
}

TGameObjectIntParam* TGameStatistics::Counter(const std::string& name) {
  return dynamic_cast<TGameObjectIntParam*>(findChild(name));
}

void TGameStatistics::IncShot() { Counter("shotCounter")->Increment(); }
void TGameStatistics::IncDamageEnemy() { Counter("damageEnemyCounter")->Increment(); }
void TGameStatistics::IncDamageFriend() { Counter("damageFriendCounter")->Increment(); }
void TGameStatistics::IncDestroyedEnemy() { Counter("destroyedEnemyCounter")->Increment(); }

// A primary shot raises shotCounter and primaryShotCounter by one each; calling IncShot alone
// raises the total without either share.
void TGameStatistics::CountShot(bool primary) {
  IncShot();
  Counter(primary ? "primaryShotCounter" : "secondaryShotCounter")->Increment();
}

// A friendly rocket hit raises secondaryDamageCounter and secondaryDamageFriendCounter. The
// general damageEnemyCounter and damageFriendCounter are not touched here; they have their own Inc
// methods.
void TGameStatistics::CountHit(bool primary, bool friendly) {
  if (primary) {
    Counter("primaryDamageCounter")->Increment();
    Counter(friendly ? "primaryDamageFriendCounter" : "primaryDamageEnemyCounter")->Increment();
  } else {
    Counter("secondaryDamageCounter")->Increment();
    Counter(friendly ? "secondaryDamageFriendCounter" : "secondaryDamageEnemyCounter")->Increment();
  }
}

// Kills of A, A, B leave two entries, counting 2 and 1. The overall destroyedEnemyCounter is
// raised separately by IncDestroyedEnemy.
void TGameStatistics::AddDestroyedEnemy(const std::string& shipName) {
  TGameStastisticEnemyCounter* entry = nullptr;
  for (TBaseGameObject* child : destroyedEnemyes_->Children()) {
    auto* e = dynamic_cast<TGameStastisticEnemyCounter*>(child);
    if (e && e->ShipName()->value() == shipName) entry = e;  // the last equal one
  }
  if (!entry) {
    entry = new TGameStastisticEnemyCounter("c_", destroyedEnemyes_);
    // New entries all start with the same name "c_", so it is made unique; the ship's name is kept
    // in a parameter, not in the entry's own name.
    entry->MakeNameUnique();
    entry->ShipName()->setValue(shipName);
  }
  entry->Count()->Increment();
}

TGameStastisticEnemyCounter::TGameStastisticEnemyCounter() { Build(); }
TGameStastisticEnemyCounter::TGameStastisticEnemyCounter(const std::string& name, TBaseGameObject* parent)
    : TBaseGameObjectList(name, parent) {
  Build();
}

void TGameStastisticEnemyCounter::Build() {
  name_ = new TGameObjectStringParam("name", this);
  counter_ = new TGameObjectIntParam("counter", this);
}
