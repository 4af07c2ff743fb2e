/*
 * Applies each damage kind to a ship's parameters and runs the effects that go on hurting it over
 * time. A damage effect sits in a list whose parent is the ship. ApplyToShip either changes the
 * ship's values at once or puts a timing effect into that same list, fills in its parameters and
 * fires its enabling event. From then on the tick drives the timing effect: TTimingDamage makes a
 * fresh damage object each time, while TTimingGravDamage lowers engine power once and only waits.
 * Both count elapsed seconds up in "timeLeft" and delete themselves when it reaches "time".
 */
#include "game/Damage.h"

#include "core/ClassManager.h"
#include "core/EngineError.h"
#include "game/GameEvents.h"
#include "game/GameObject.h"
#include "game/GameParams.h"

namespace {
// TTimingDamage makes its hits through the class registry, by number, so a damage kind has to be
// registered to be usable as a "dmgType".
TClassRegistration<TDamageEnergy, TBaseGameObject> regEnergy("TDamageEnergy");
TClassRegistration<TDamageKinetic, TBaseGameObject> regKinetic("TDamageKinetic");
TClassRegistration<TDamageNano, TBaseGameObject> regNano("TDamageNano");
TClassRegistration<TDamageRocket, TBaseGameObject> regRocket("TDamageRocket");
TClassRegistration<TDamageDark, TBaseGameObject> regDark("TDamageDark");
TClassRegistration<TDamageEMP, TBaseGameObject> regEmp("TDamageEMP");
TClassRegistration<TDamageGravity, TBaseGameObject> regGravity("TDamageGravity");
// Saved effect lists name them.
TClassRegistration<TTimingDamage, TBaseGameObject> regTiming("TTimingDamage");
TClassRegistration<TTimingGravDamage, TBaseGameObject> regTimingGrav("TTimingGravDamage");

// Moves the current value only and leaves the maximum alone; a loss is passed as a negative delta.
void Add(TGameObjectParam* p, float delta) { p->Cur()->setValue(p->Cur()->value() + delta); }

// The owner of the list the effect is in: the ship it works on.
TBaseGameObject* ListOwner(TBaseGameObject* effect) {
  // Two steps up the tree: effect to list, list to ship. The result is null when the effect is in
  // no list or the list has no parent.
  TBaseGameObject* list = effect->Parent();
  return list ? list->Parent() : nullptr;
}
}  // namespace

// With shield 30, shield damage 50 and damage 10, the shield drops to 0, the surplus of 20 joins
// the damage and durability loses 30. With shield 80 the shield keeps 30 and durability loses just
// the 10.
void TDamageEnergy::ApplyToShip(TBaseGameObject* ship) {
  TGameObjectParam* shield = ShipParam(ship, "shield");
  TGameObjectParam* durability = ShipParam(ship, "durability");
  TGameObjectParam* temperature = ShipParam(ship, "temperature");
  // Checked before anything is written, so a ship lacking one of the three is left wholly
  // unchanged.
  if (!shield || !durability || !temperature) return;
  const float s = shield->Cur()->value();
  const float hit = ShieldDamage()->value();
  float surplus = 0;
  if (s >= hit) {
    shield->Cur()->setValue(s - hit);
  } else {
    surplus = hit - s;
    shield->Cur()->setValue(0);
  }
  // Tests the shield after the hit, so a hit that uses it up exactly (50 against 50) already heats
  // the ship, though its surplus is 0.
  if (!(shield->Cur()->value() > 0)) Add(temperature, TemperatureEnemy()->value());
  Add(durability, -(surplus + Damage()->value()));
}

// Works like the energy hit but against armour, and it heats the ship even when the armour holds.
// Armour 40, armour damage 25 and damage 5 leave armour 15 and take 5 from durability.
void TDamageKinetic::ApplyToShip(TBaseGameObject* ship) {
  TGameObjectParam* armor = ShipParam(ship, "armor");
  TGameObjectParam* durability = ShipParam(ship, "durability");
  TGameObjectParam* temperature = ShipParam(ship, "temperature");
  if (!armor || !durability || !temperature) return;
  const float a = armor->Cur()->value();
  const float hit = ArmorDamage()->value();
  float surplus = 0;
  if (a >= hit) {
    armor->Cur()->setValue(a - hit);
  } else {
    surplus = hit - a;
    armor->Cur()->setValue(0);
  }
  Add(temperature, TemperatureEnemy()->value());
  Add(durability, -(surplus + Damage()->value()));
}

void TDamageEMP::ApplyToShip(TBaseGameObject* ship) {
  // What the shield could not cover is not carried over to durability, and a ship without a shield
  // parameter is skipped.
  if (TGameObjectParam* shield = ShipParam(ship, "shield")) Add(shield, -ShieldDamage()->value());
}

void TDamageNano::ApplyToShip(TBaseGameObject* ship) {
  TGameObjectParam* durability = ShipParam(ship, "durability");
  if (!durability) return;
  Add(durability, -Damage()->value());
  // The timing effect goes into this damage's own list, because it later finds the ship through
  // its list's parent.
  auto* timing = new TTimingDamage("timingDmg", Parent());
  timing->MakeNameUnique();
  // The kind is kept as a registry number, which onTickFunc turns back into a class; the repeated
  // hits are plain TDamageEffect objects, not TDamageNano, so they start no further timing
  // effects.
  timing->DmgType()->setValue(ClassManager().IndexOf(ClassManager().FindClassSoft("TDamageEffect")));
  timing->Time()->setValue(Time()->value());
  // Damage 10 with time 3 takes 10 now and then hands out about 30 more over three seconds.
  timing->DmgPerSecond()->setValue(Damage()->value());
  timing->OnEnable()->Event();
}

void TDamageGravity::ApplyToShip(TBaseGameObject*) {
  auto* timing = new TTimingGravDamage(Name() + "_dmg", Parent());
  timing->MakeNameUnique();
  // Must be set before the enabling event fires: onEnableFunc reads it once and takes that much
  // power.
  timing->SpeedDmg()->setValue(SpeedDamage()->value());
  timing->Time()->setValue(Time()->value());
  timing->OnEnable()->Event();
}

// --- damage over time ---

TTimingDamage::TTimingDamage() { Build(); }
TTimingDamage::TTimingDamage(const std::string& name, TBaseGameObject* parent) : TGameObjectEffect(name, parent) {
  Build();
}

void TTimingDamage::Build() {
  dmgType_ = new TGameObjectIntParam("dmgType", this);
  dmgPerSecond_ = new TGameObjectSubParam("dmgPerSecond", this);
  time_ = new TGameObjectSubParam("time", this);
  timeLeft_ = new TGameObjectSubParam("timeLeft", this);
}

// The parameters are built once, in the constructors, so values left from an earlier life have to
// be cleared here.
void TTimingDamage::reinit(const std::string& name, TBaseGameObject* parent) {
  TGameObjectEffect::reinit(name, parent);
  dmgType_->setValue(0);
  dmgPerSecond_->setValue(0);
  time_->setValue(0);
  timeLeft_->setValue(0);
}

void TTimingDamage::onEnableFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  TGameObjectEffect::onEnableFunc(eventObj, eventData);
  OnTick()->Activate();
}

void TTimingDamage::onDisableFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  TGameObjectEffect::onDisableFunc(eventObj, eventData);
  OnTick()->Deactivate();
}

void TTimingDamage::onTickFunc(TEngineObject*, TEngineObject* eventData) {
  if (IsDeleted()) return;
  // Out of every list, it has nothing to hit.
  if (!ListOwner(this)) {
    Delete();
    return;
  }
  const float dt = TickSeconds(eventData);
  // Counts up from 0 despite its name; the effect ends once it reaches "time".
  timeLeft_->setValue(timeLeft_->value() + dt);
  // Only a damage kind can be made: anything else would be a node that never goes.
  const TClassRef* cls = ClassManager().At(dmgType_->value());
  TEngineObject* made = cls && cls->HasNamedConstructor() ? cls->Create(Name() + "_dmg", Parent()) : nullptr;
  auto* damage = dynamic_cast<TDamageEffect*>(made);
  if (!damage) {
    // An object of the wrong kind must not be left behind: a tree node is deleted as a node,
    // anything else is freed.
    if (auto* node = dynamic_cast<TBaseGameObject*>(made))
      node->Delete();
    else if (made)
      made->Free();
    EngineError("TTimingDamage.onTickFunc error: " + GetFullName() + ": dmgType=" +
                    std::to_string(dmgType_->value()) + " names no damage class",
                "mhl");
    // The effect goes too, otherwise the same error would come back on every tick.
    Delete();
    return;
  }
  damage->MakeNameUnique();
  // The share follows the tick's length, so the total does not depend on the frame rate: at 10 per
  // second, a tick of 0.5 s hits for 5.
  damage->Damage()->setValue(dt * dmgPerSecond_->value());
  // The ship travels as the event's data, so it must be set before the event is fired.
  damage->OnEnable()->SetEventData(ListOwner(this));
  damage->OnEnable()->Event();
  // The hit may already have led to this effect's deletion, so that is checked again. The end is
  // tested after the hit, so the last tick still deals its full share.
  if (!IsDeleted() && timeLeft_->value() >= time_->value()) Delete();
}

TTimingGravDamage::TTimingGravDamage() { Build(); }
TTimingGravDamage::TTimingGravDamage(const std::string& name, TBaseGameObject* parent)
    : TGameObjectEffect(name, parent) {
  Build();
}

void TTimingGravDamage::Build() {
  speedDmg_ = new TGameObjectSubParam("speedDmg", this);
  time_ = new TGameObjectSubParam("time", this);
  timeLeft_ = new TGameObjectSubParam("timeLeft", this);
}

void TTimingGravDamage::reinit(const std::string& name, TBaseGameObject* parent) {
  TGameObjectEffect::reinit(name, parent);
  taken_ = 0;
  speedDmg_->setValue(0);
  time_->setValue(0);
  timeLeft_->setValue(0);
}

// Taking 30 from 100 of 100 lowers "cur" to 70 and then the maximum to 70; giving it back raises
// the maximum to 100 first. An owner that is no TGameObject or has no "p_engine" is left alone.
void TTimingGravDamage::ShiftEnginePower(float amount) {
  auto* ship = dynamic_cast<TGameObject*>(ListOwner(this));
  TGameObjectParam* engine = ship && ship->Params() ? ship->Params()->Param("p_engine") : nullptr;
  if (!engine) return;
  // The bound moves before a rise and after a fall, so "cur" is never cut by the old one.
  if (amount > 0) engine->Max()->setValue(engine->Max()->value() + amount);
  Add(engine, amount);
  if (amount < 0) engine->Max()->setValue(engine->Max()->value() + amount);
}

void TTimingGravDamage::onEnableFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  // Enabled twice, the engines would lose the power twice and get it back once.
  if (Enabled()) return;
  TGameObjectEffect::onEnableFunc(eventObj, eventData);
  // Remembered apart from "speedDmg", so a later change to that parameter cannot alter how much is
  // given back.
  taken_ = speedDmg_->value();
  ShiftEnginePower(-taken_);
  OnTick()->Activate();
}

void TTimingGravDamage::onDisableFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  // Deleting fires the disabling too: only power that was taken is given back.
  if (!Enabled()) return;
  TGameObjectEffect::onDisableFunc(eventObj, eventData);
  // The owner is looked up through the list again, so the effect must still be in the ship's list
  // at this point.
  ShiftEnginePower(taken_);
  taken_ = 0;
  OnTick()->Deactivate();
}

void TTimingGravDamage::onTickFunc(TEngineObject*, TEngineObject* eventData) {
  if (IsDeleted()) return;
  timeLeft_->setValue(timeLeft_->value() + TickSeconds(eventData));
  // Deleting is enough to return the power, since it fires the disabling as well.
  if (timeLeft_->value() >= time_->value()) Delete();
}
