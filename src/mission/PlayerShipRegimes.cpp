/*
 * Applies the player ship's special modes as effects that shift the ship's parameters while
 * enabled and undo the shift when disabled. Creating a regime starts its tick and enables it; its
 * enable or tick code then reads balance constants, finds the ship two parents up and moves values
 * through the shared amounts_ record, which disabling empties. Heat or shield written straight to
 * a current value is not recorded and so stays. Shots and hits arrive by another path: hooks set
 * at program start pass the damage object to the player's current regime, which may rewrite it in
 * place.
 */
#include "mission/PlayerShipRegimes.h"

#include <cmath>

#include "core/ClassManager.h"
#include "game/GameEvents.h"
#include "game/GameObject.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"
#include "game/WorldHooks.h"
#include "mission/IniTable.h"
#include "mission/Player.h"
#include "physics/BaseAIUnit.h"
#include "physics/PlayerPhysicComponent.h"
#include "scene/BaseRenderUnit.h"

namespace {
// These strings match the class names that TShipController::TurnRegime hands to setPShipRegime, so
// a renamed class needs both places changed.
TClassRegistration<TPlayerShipBaseRegime, TBaseGameObject> regBase("TPlayerShipBaseRegime");
TClassRegistration<TPlayerShipDefenceRegime, TBaseGameObject> regDefence("TPlayerShipDefenceRegime");
TClassRegistration<TPlayerShipAttackRegime, TBaseGameObject> regAttack("TPlayerShipAttackRegime");
TClassRegistration<TPlayerShipHeatRegime, TBaseGameObject> regHeat("TPlayerShipHeatRegime");
TClassRegistration<TPlayerShipFreezeRegime, TBaseGameObject> regFreeze("TPlayerShipFreezeRegime");
TClassRegistration<TPlayerShipStabilizationRegime, TBaseGameObject> regStabilization(
    "TPlayerShipStabilizationRegime");
TClassRegistration<TPlayerShipStealthRegime, TBaseGameObject> regStealth("TPlayerShipStealthRegime");
TClassRegistration<TPlayerShipBerserkRegime, TBaseGameObject> regBerserk("TPlayerShipBerserkRegime");
TClassRegistration<TPlayerShipForsageRegime, TBaseGameObject> regForsage("TPlayerShipForsageRegime");
TClassRegistration<TPlayerShipLSFreezeRegime, TBaseGameObject> regLSFreeze("TPlayerShipLSFreezeRegime");

// Null input, a refused query and an empty result all come back as null, so callers need a single
// check before they touch the damage.
IGameDamage* DamageFace(TEngineObject* damage) {
  void* found = nullptr;
  if (!damage || damage->QueryInterface(IID_IGameDamage, &found) != S_OK || !found) return nullptr;
  return static_cast<IGameDamage*>(found);
}

TGameObjectSubParam* WeaponSpeedFactor(TGameObject* ship) {
  return ship ? dynamic_cast<TGameObjectSubParam*>(ship->findChild("weapon_speed_factor")) : nullptr;
}

// Walks from the ship to its render unit, to the physics behind it, to the player's flight
// component; a break at any step gives null.
TPlayerCollisionPhysicComponent* FlightOf(TGameObject* ship) {
  TBaseRenderUnit* unit = ship ? ship->GetBRU() : nullptr;
  BaseAIUnitClass* bpu = nullptr;
  TPlayerCollisionPhysicComponent* flight = nullptr;
  if (!unit || !unit->GetBPU(bpu) || !bpu || !bpu->GetPlayerControllerInterface(flight)) return nullptr;
  return flight;
}

// Gives 0 when the ship has no physics, which makes the afterburner speed computed from it 0 as
// well.
float MaxVelocityOf(TGameObject* ship) {
  TBaseRenderUnit* unit = ship ? ship->GetBRU() : nullptr;
  BaseAIUnitClass* bpu = nullptr;
  return unit && unit->GetBPU(bpu) && bpu ? bpu->GetMaxVelocity() : 0.0f;
}

// Only the regime the player currently reports sees the hit; other regimes in the ship's effects
// are not asked.
void RegimeOnDamage(TEngineObject* damage) {
  if (!PlayerObj) return;
  if (TPlayerShipBaseRegime* regime = PlayerObj->getPShipRegime()) regime->onDamageFunc(damage);
}

// Declared ahead because the initializer below takes its address before the body appears.
void RegimeOnShot(TEngineObject* damage);

// The constant exists for its initializer, which installs both hooks during static initialization.
[[maybe_unused]] const bool regimesHooked = [] {
  WorldHooks().regimeIncomingDamage = &RegimeOnDamage;
  WorldHooks().regimeOutgoingShot = &RegimeOnShot;
  return true;
}();
void RegimeOnShot(TEngineObject* damage) { PlayerRegimeOnShot(damage); }
}  // namespace

void PlayerRegimeOnShot(TEngineObject* damage) {
  if (!PlayerObj) return;
  if (TPlayerShipBaseRegime* regime = PlayerObj->getPShipRegime()) regime->onShotFunc(damage);
}

// --- kept amounts ---

void TRegimeAmounts::Add(TGameObjectSubParam* value, float amount) {
  // With all slots taken the value is left unmoved, since a change that cannot be recorded could
  // not be taken back. Berserk uses all four slots, so a regime with a fifth amount needs a larger
  // kSlots.
  if (!value || count_ >= kSlots) return;
  const float before = value->value();
  value->setValue(before + amount);
  values_[count_] = value;
  // Records the real movement, not the request: if a value at 90 stops at a bound of 100 when 20
  // is added, 10 is kept and 10 is later taken off.
  amounts_[count_] = value->value() - before;
  ++count_;
}

// Subtracts amounts instead of restoring old values, so changes made by others in the meantime
// survive: 4 raised by 2 to 6, then by something else to 7, goes back to 5. With nothing kept it
// changes nothing, so disabling twice is harmless to the values.
void TRegimeAmounts::TakeBackAll() {
  // In the order given: a "max" goes back before its "cur", whose bound it is.
  for (int i = 0; i < count_; ++i) {
    values_[i]->setValue(values_[i]->value() - amounts_[i]);
    values_[i] = nullptr;
    amounts_[i] = 0;
  }
  count_ = 0;
}

float TRegimeAmounts::Kept(const TGameObjectSubParam* value) const {
  float sum = 0;
  for (int i = 0; i < count_; ++i)
    if (values_[i] == value) sum += amounts_[i];
  return sum;
}

// Removes the value's entries and closes the gaps without changing the order of the rest. With A,
// B, A kept, taking back A undoes both its amounts, moves B to the first slot and clears the other
// two.
void TRegimeAmounts::TakeBack(TGameObjectSubParam* value) {
  int kept = 0;
  for (int i = 0; i < count_; ++i) {
    if (values_[i] == value) {
      value->setValue(value->value() - amounts_[i]);
      continue;
    }
    values_[kept] = values_[i];
    amounts_[kept] = amounts_[i];
    ++kept;
  }
  for (int i = kept; i < count_; ++i) {
    values_[i] = nullptr;
    amounts_[i] = 0;
  }
  count_ = kept;
}

// --- the base ---

HRESULT TPlayerShipBaseRegime::QueryInterface(REFIID iid, void** out) {
  // The cast matters because the interface is a second base class, whose address inside the object
  // can differ from this. Other interfaces, and a null out, are left to the effect class.
  if (out && iid == IID_IPlayerShipRegime) {
    *out = static_cast<IPlayerShipRegime*>(this);
    return S_OK;
  }
  return TGameObjectEffect::QueryInterface(iid, out);
}

// The tick goes on before enabling, so regimes that work in onTickFunc, such as stabilization,
// need no enable code of their own.
void TPlayerShipBaseRegime::onCreatedFunc(TEngineObject*, TEngineObject*) {
  OnTick()->Activate();
  OnEnable()->Event();
}

// The plain regime lets shots and hits pass unchanged; derived regimes override only what they
// alter.
void TPlayerShipBaseRegime::onShotFunc(TEngineObject*) {}
void TPlayerShipBaseRegime::onDamageFunc(TEngineObject*) {}

// The first parent is the "effects" list and the second its owner. The result is null when the
// regime is in no list or the owner is not a TGameObject, so callers must check it.
TGameObject* TPlayerShipBaseRegime::Ship() const {
  TBaseGameObject* list = Parent();
  return dynamic_cast<TGameObject*>(list ? list->Parent() : nullptr);
}

TGameObjectParam* TPlayerShipBaseRegime::P(const char* name) const {
  TGameObject* ship = Ship();
  return ship && ship->Params() ? ship->Params()->Param(name) : nullptr;
}

// Without loaded constants every balance value reads as 0.
float TPlayerShipBaseRegime::C(int key) { return GameConstants ? GameConstants->Field(BalKey(key)) : 0.0f; }

// The units differ by constant: the defence ones are percents and are divided by 100, while the
// stealth, berserk attack and berserk reload ones are plain factors where 1 means no change.
#define BAL(k) C(int(BalKey::k))

// Each enabling adds once: a second onEnable while enabled adds nothing more, and a
// disabling takes back only what the enabling gave.
#define ENABLE_ONCE(eventObj, eventData)                              \
  if (Enabled()) return;                                              \
  TGameObjectEffect::onEnableFunc(eventObj, eventData)

// --- defence ---

void TPlayerShipDefenceRegime::onEnableFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  // The regeneration constant is a percent of the present speed, and only the difference is added:
  // speed 4 at 150 percent gives 4 * 1.5 - 4 = 2, so 6 in all. For temperature the absolute value
  // keeps the sign of the change independent of whether the ship is cooling or heating: speed -2
  // at 50 percent gains 1 and becomes -1.
  ENABLE_ONCE(eventObj, eventData);
  if (TGameObjectParam* shield = P("shield")) {
    const float s = shield->Speed()->value();
    amounts_.Add(shield->Speed(), s * BAL(defenceRegimeRegenKoeff) / 100.0f - s);
  }
  if (TGameObjectParam* t = P("temperature")) {
    amounts_.Add(t->Speed(), std::fabs(t->Speed()->value()) * BAL(defenceRegimeOverheatCoeff) / 100.0f);
    // The start heat stays.
    t->Cur()->setValue(t->Cur()->value() + t->Max()->value() * BAL(defenceRegimeStartOverheat) / 100.0f);
  }
}

void TPlayerShipDefenceRegime::onDisableFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  TGameObjectEffect::onDisableFunc(eventObj, eventData);
  amounts_.TakeBackAll();
}

void TPlayerShipDefenceRegime::onShotFunc(TEngineObject* damage) {
  IGameDamage* d = DamageFace(damage);
  TGameObjectParam* t = P("temperature");
  if (!d || !t) return;
  // Adds only the part of the coefficient beyond 100 percent: a shot with self heat 10 and a
  // coefficient of 150 adds 10 * 50 / 100 = 5. At 100 nothing is added.
  t->Cur()->setValue(t->Cur()->value() +
                     d->GetTemperatureSelf() * (BAL(defenceRegimeWeaponOverheatCoeff) - 100.0f) / 100.0f);
}

void TPlayerShipDefenceRegime::onDamageFunc(TEngineObject* damage) {
  IGameDamage* d = DamageFace(damage);
  if (!d) return;
  // One share scales all three kinds of damage, so a coefficient of 60 lets 60 percent of each
  // through.
  const float k = BAL(defenceRegimeDamageCoeff) / 100.0f;
  d->SetDamage(d->GetDamage() * k);
  d->SetShieldDamage(d->GetShieldDamage() * k);
  d->SetArmorDamage(d->GetArmorDamage() * k);
}

// --- attack ---

void TPlayerShipAttackRegime::onShotFunc(TEngineObject* damage) {
  IGameDamage* d = DamageFace(damage);
  if (!d) return;
  // Taken before the damage is raised, because the shield price below is based on the original
  // figure: damage 40 gives half 20, a shot of 60 and a shield cost of 40.
  const float half = d->GetDamage() / 2.0f;
  d->SetDamage(d->GetDamage() + half);
  d->SetShieldDamage(d->GetShieldDamage() * 1.5f);
  d->SetArmorDamage(d->GetArmorDamage() * 1.5f);
  // The stronger shot is paid for with the shield; an emptied shield ends the regime.
  TGameObjectParam* shield = P("shield");
  if (!shield) return;
  shield->Cur()->setValue(shield->Cur()->value() - 2.0f * half);
  // Deletion comes last, after the regime's final use of its own state.
  if (shield->Cur()->value() <= 0.0f) Delete();
}

// --- heat and freeze ---

void TPlayerShipHeatRegime::onEnableFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  ENABLE_ONCE(eventObj, eventData);
  if (TGameObjectParam* t = P("temperature")) amounts_.Add(t->Speed(), BAL(t_force));
}

void TPlayerShipHeatRegime::onDisableFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  TGameObjectEffect::onDisableFunc(eventObj, eventData);
  amounts_.TakeBackAll();
}

void TPlayerShipFreezeRegime::onEnableFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  ENABLE_ONCE(eventObj, eventData);
  if (TGameObjectParam* t = P("temperature")) amounts_.Add(t->Speed(), -BAL(t_force));
}

void TPlayerShipFreezeRegime::onDisableFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  TGameObjectEffect::onDisableFunc(eventObj, eventData);
  amounts_.TakeBackAll();
}

// --- stabilization ---

void TPlayerShipStabilizationRegime::onDisableFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  TGameObjectEffect::onDisableFunc(eventObj, eventData);
  // The tick must stop before the amounts go back, or the next one would add the push again.
  OnTick()->Deactivate();
  amounts_.TakeBackAll();
}

void TPlayerShipStabilizationRegime::onTickFunc(TEngineObject*, TEngineObject*) {
  TGameObjectParam* t = P("temperature");
  if (!t) return;
  // Pushes the temperature toward 0 from whichever side it is on.
  const float wanted = t->Cur()->value() > 0.0f ? -BAL(t_normalize) : BAL(t_normalize);
  // While the push already has the right sign it is left alone, so it does not pile up tick after
  // tick. With t_normalize 5 and temperature 30, the first tick adds -5 and later ones return
  // here; once the temperature is 0 or below, -5 is taken back and +5 added.
  if (std::nearbyint(amounts_.Kept(t->Speed())) == std::nearbyint(wanted)) return;
  amounts_.TakeBack(t->Speed());
  amounts_.Add(t->Speed(), wanted);
}

// --- stealth and berserk ---

void TPlayerShipStealthRegime::onEnableFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  ENABLE_ONCE(eventObj, eventData);
  TGameObject* ship = Ship();
  if (!ship) return;
  ship->Invisible()->setValue(1);
  // The factor less 1 gives the amount to add: a speed factor of 0.5 makes k -0.5, so an engine
  // maximum of 200 moves by -100.
  const float k = BAL(t_stealth_speed) - 1.0f;
  if (TGameObjectParam* engine = P("p_engine")) {
    amounts_.Add(engine->Max(), k * engine->Max()->value());
    amounts_.Add(engine->Cur(), k * engine->Cur()->value());
  }
  if (TGameObjectSubParam* factor = WeaponSpeedFactor(ship))
    amounts_.Add(factor, (BAL(t_stealth_reload) - 1.0f) * factor->value());
}

void TPlayerShipStealthRegime::onDisableFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  // Read before the base call ends the enabled state. Disabling a regime that was not enabled then
  // leaves the ship's invisibility as it is.
  const bool was = Enabled();
  TGameObjectEffect::onDisableFunc(eventObj, eventData);
  amounts_.TakeBackAll();
  if (TGameObject* ship = Ship(); ship && was) ship->Invisible()->setValue(0);
}

void TPlayerShipBerserkRegime::onEnableFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  ENABLE_ONCE(eventObj, eventData);
  if (TGameObjectParam* factor = P("damagefactor")) {
    const float k = BAL(t_berserker_attack) - 1.0f;
    // The maximum moves before the current value, so a raised current value has room under its
    // bound.
    amounts_.Add(factor->Max(), k * factor->Max()->value());
    amounts_.Add(factor->Cur(), k * factor->Cur()->value());
  }
  // Subtracting the present speed makes the result exactly minus t_berserker_damage, whatever the
  // regeneration was: speed 5 with a constant of 10 adds -15 and leaves -10, a steady drain.
  // Disabling adds the 15 back.
  if (TGameObjectParam* shield = P("shield"))
    amounts_.Add(shield->Speed(), -BAL(t_berserker_damage) - shield->Speed()->value());
  if (TGameObjectSubParam* factor = WeaponSpeedFactor(Ship()))
    amounts_.Add(factor, (BAL(t_berserker_reload) - 1.0f) * factor->value());
}

void TPlayerShipBerserkRegime::onDisableFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  TGameObjectEffect::onDisableFunc(eventObj, eventData);
  amounts_.TakeBackAll();
}

// --- the afterburner ---

void TPlayerShipForsageRegime::onEnableFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  ENABLE_ONCE(eventObj, eventData);
  TGameObject* ship = Ship();
  if (TGameObjectParam* t = P("temperature"))
    amounts_.Add(t->Speed(), PlayerObj ? PlayerObj->PlayerShipForsageOverheat()->value() : 0.0f);
  if (TPlayerCollisionPhysicComponent* flight = FlightOf(ship)) {
    TGameObjectParam* engine = P("p_engine");
    // The engine maximum counts as a percent of the ship's top velocity: 80 with velocity 50 and
    // coefficient 2 gives 0.8 * 50 * 2 = 80.
    const float max = engine ? engine->Max()->value() : 0.0f;
    flight->ForsageOn(max / 100.0f * MaxVelocityOf(ship) * BAL(forsageMaxSpeedCoefficient),
                      BAL(forsageAccselerationTime), BAL(forsageDecelerationTime));
  }
  // A shake of no time is no shake (the camera refuses one).
  const float quake = BAL(forsageQuakeTime);
  if (quake > 0.0f) WorldQuake(true, quake, BAL(forsageQuakeAmplitude), BAL(forsageQuakeFrequency));
}

void TPlayerShipForsageRegime::onDisableFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  const bool was = Enabled();
  TGameObjectEffect::onDisableFunc(eventObj, eventData);
  amounts_.TakeBackAll();
  // The flight component is told to stop only if this regime had been enabled.
  if (!was) return;
  if (TPlayerCollisionPhysicComponent* flight = FlightOf(Ship())) flight->ForsageOff();
}

// --- the low-speed freeze ---

void TPlayerShipLSFreezeRegime::onTickFunc(TEngineObject*, TEngineObject* eventData) {
  TGameObjectParam* t = P("temperature");
  TGameObjectParam* engine = P("p_engine");
  if (!t || !engine) return;
  // An engine of no power runs at no share of it.
  const float max = engine->Max()->value();
  const float share = max > 0.0f ? engine->Cur()->value() / max : 0.0f;
  // The temperature holds where the engine share equals t_freeze, falls below it and rises above
  // it: share 0.2 against 0.5 over 2 seconds changes it by -0.6. The change goes to the current
  // value directly, so disabling does not undo it.
  t->Cur()->setValue(t->Cur()->value() + (share - BAL(t_freeze)) * TickSeconds(eventData));
}
