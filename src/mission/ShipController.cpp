/*
 * Turns the player's speed keys, mouse movement and regime switch into changes of the ship's
 * engine value, rotation input and current regime. The remembered throttle is kept apart from the
 * engine value, so a temporary minimum or maximum speed can be left again. Speed matching moves
 * the engine value toward the selected target's speed, and speed changes made by hand pause it for
 * a hold time. Mouse movement is summed first, averaged into a steering pair once enough time has
 * passed, and handed to the flight component by a separate call.
 */
#include "mission/ShipController.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/EngineError.h"
#include "core/FastLog.h"
#include "game/GameObject.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"
#include "game/ItemCockpit.h"
#include "game/WorldHooks.h"
#include "mission/Hud.h"
#include "mission/Player.h"
#include "mission/PlayerShipRegimes.h"
#include "physics/BaseAIUnit.h"
#include "physics/PlayerPhysicComponent.h"
#include "scene/BaseRenderUnit.h"

namespace {

TGameObject* PlayerShip() { return dynamic_cast<TGameObject*>(PlayerObj ? PlayerObj->getPShip() : nullptr); }

// Null stands for no ship, no parameters or no engine, and the speed commands then do nothing.
TGameObjectParam* EngineOf(TGameObject* ship) {
  return ship && ship->Params() ? ship->Params()->Param("p_engine") : nullptr;
}

// Goes through the scene object class, since a selected target need not be a TGameObject like the
// ship.
BaseAIUnitClass* PhysicsOf(TBaseGameObject* object) {
  auto* scene = dynamic_cast<TBaseGameSceneObject*>(object);
  TBaseRenderUnit* unit = scene ? scene->GetBRU() : nullptr;
  BaseAIUnitClass* bpu = nullptr;
  if (!unit || !unit->GetBPU(bpu)) return nullptr;
  return bpu;
}

float MinSpeed() { return PlayerObj ? PlayerObj->PlayerShipMinSpeed()->value() : 2.0f; }

// Mouse sums stop short of overflowing while nothing averages them (a paused game).
int32_t Saturated(int64_t v) { return int32_t(std::clamp<int64_t>(v, -1000000000, 1000000000)); }

// The speed-matching mark of the status panel, when the display is installed.
TStatusEngine* Status() {
  THudHooks* h = Hud();
  return h ? &h->StatusEngine() : nullptr;
}

IShipSteering* MakeController() { return new TShipController; }

void PlayerCockpitLook(float dx, float dy) {
  if (PlayerObj && PlayerObj->Cockpit()) PlayerObj->Cockpit()->Look(dx, dy);
}

void ApplyMouseSteering(TBaseGameObject*) {
  if (TShipController* controller = ShipControllerObj()) controller->ApplySteering();
}

// The initializer installs the steering maker and both mouse hooks during static initialization;
// the constant itself carries no information.
[[maybe_unused]] const bool controllerHooked = [] {
  SetShipSteeringMaker(&MakeController);
  SetCockpitLookHook(&PlayerCockpitLook);
  WorldHooks().applyMouseSteering = &ApplyMouseSteering;
  return true;
}();

}  // namespace

// Null when no steering object exists or the installed one is of another class.
TShipController* ShipControllerObj() { return dynamic_cast<TShipController*>(ShipSteering); }

// --- speed ---

void TShipController::ManualChange() {
  // A manual change ends matching and holds it off for a while.
  matching_ = false;
  if (TStatusEngine* status = Status()) status->HideSpeedMatch();
  holdRemaining_ = holdTime_;
}

void TShipController::SpeedUp() {
  TGameObjectParam* engine = EngineOf(PlayerShip());
  if (!engine) return;
  ManualChange();
  const float max = engine->Max()->value();
  // In normal mode the step starts from the engine itself; in the minimum and maximum modes it
  // changes only the remembered throttle, which SetNormSpeed applies later. One step is a
  // twentieth of the maximum: with maximum 200, 50 becomes 60 and 195 stops at 200.
  const float base = mode_ == kNormal ? engine->Cur()->value() : throttleTarget_;
  const float value = std::min(base + max / 20.0f, max);
  if (mode_ == kNormal) engine->Cur()->setValue(value);
  throttleTarget_ = value;
}

void TShipController::SpeedDown() {
  TGameObjectParam* engine = EngineOf(PlayerShip());
  if (!engine) return;
  ManualChange();
  const float base = mode_ == kNormal ? engine->Cur()->value() : throttleTarget_;
  const float lowest = MinSpeed();
  const float down = base - engine->Max()->value() / 20.0f;
  // The player's minimum speed is the floor: with maximum 100 and minimum 2, a step down from 5
  // gives 0 and is raised to 2.
  const float value = down >= lowest ? down : lowest;
  if (mode_ == kNormal) engine->Cur()->setValue(value);
  throttleTarget_ = value;
}

void TShipController::SetMinSpeed() {
  TGameObjectParam* engine = EngineOf(PlayerShip());
  if (!engine) return;
  // Matching stays switched on but waits out the hold time, or it would pull the engine away from
  // this speed at once. throttleTarget_ is left alone so that SetNormSpeed can return to it.
  holdRemaining_ = holdTime_;
  engine->Cur()->setValue(engine->Max()->value() / 20.0f);
  mode_ = kMinSpeed;
}

void TShipController::SetMaxSpeed() {
  TGameObjectParam* engine = EngineOf(PlayerShip());
  if (!engine) return;
  holdRemaining_ = holdTime_;
  engine->Cur()->setValue(engine->Max()->value());
  mode_ = kMaxSpeed;
}

void TShipController::SetNormSpeed() {
  TGameObjectParam* engine = EngineOf(PlayerShip());
  if (!engine) return;
  mode_ = kNormal;
  // With matching on, the remembered throttle is not restored; ending the hold lets matching set
  // the speed from the next tick.
  if (matching_)
    holdRemaining_ = 0;
  else
    engine->Cur()->setValue(throttleTarget_);
}

void TShipController::SetSpeed(int32_t n) {
  TGameObjectParam* engine = EngineOf(PlayerShip());
  if (!engine) return;
  // A value out of range is reported and changes neither the engine nor the remembered throttle.
  if (n < 0 || n > 100) {
    EngineError("TShipController.SetSpeed fault: invalid speed value - " + std::to_string(n) +
                    ". Valid range is [0..100]",
                "mhl");
    return;
  }
  // Rounds to a whole engine value, with halves going to the even number in the default rounding
  // mode: 33 percent of 50 is 16.5 and becomes 16.
  const float value = std::nearbyint(engine->Max()->value() * float(n) / 100.0f);
  throttleTarget_ = value;
  engine->Cur()->setValue(value);
}

float TShipController::GetThrottle() const {
  // Outside normal mode the engine sits at a temporary value, so the throttle to return to is
  // reported instead.
  if (mode_ != kNormal) return throttleTarget_;
  TGameObjectParam* engine = EngineOf(PlayerShip());
  return engine ? engine->Cur()->value() : throttleTarget_;
}

// --- regimes ---

void TShipController::TurnRegime() {
  // The cycle runs attack, defence, base and back to attack; no regime, or one of another kind,
  // also leads to attack.
  if (!PlayerObj || !PlayerShip()) return;
  TPlayerShipBaseRegime* regime = PlayerObj->getPShipRegime();
  if (dynamic_cast<TPlayerShipAttackRegime*>(regime))
    PlayerObj->setPShipRegime("TPlayerShipDefenceRegime");
  else if (dynamic_cast<TPlayerShipDefenceRegime*>(regime))
    PlayerObj->setPShipRegime("TPlayerShipBaseRegime");
  else
    PlayerObj->setPShipRegime("TPlayerShipAttackRegime");
}

// --- speed matching ---

void TShipController::ToggleMatchSpeed() {
  if (matching_) {
    matching_ = false;
    if (TStatusEngine* status = Status()) status->HideSpeedMatch();
    return;
  }
  // Clearing the hold lets matching act on its first tick. Without a selected target matching
  // stays off.
  holdRemaining_ = 0;
  if (PlayerObj && PlayerObj->getSelected()) {
    matching_ = true;
    if (TStatusEngine* status = Status()) status->ShowSpeedMatch();
  }
}

// Takes effect at the next hold; one already running keeps its remaining time.
void TShipController::SetMatchTime(int32_t ms) { holdTime_ = ms; }

void TShipController::MatchSpeedTick(float dtMs) {
  // This method does not look at matching_, so the caller must call it only while matching is on.
  // During the hold it just counts down whole milliseconds and flashes the mark.
  if (holdRemaining_ >= 1) {
    holdRemaining_ -= int32_t(std::nearbyint(dtMs));
    if (TStatusEngine* status = Status()) status->StartSpeedMatchFlash();
    return;
  }
  if (TStatusEngine* status = Status()) status->StopSpeedMatchFlash();
  TGameObject* ship = PlayerShip();
  TGameObjectParam* engine = EngineOf(ship);
  BaseAIUnitClass* own = PhysicsOf(ship);
  BaseAIUnitClass* target = PhysicsOf(PlayerObj ? PlayerObj->getSelected() : nullptr);
  if (!engine || !own || !target) return;
  const float vt = target->GetSpeed(), vo = own->GetSpeed();
  // A difference of up to 1 counts as matched, which keeps the engine from swinging around the
  // target's speed.
  if (std::fabs(vt - vo) <= 1.0f) return;
  // The engine value moves by 1 per 100 ms, so a 50 ms tick moves it by 0.5.
  const float step = dtMs / 100.0f;
  const float next = vo >= vt ? engine->Cur()->value() - step : engine->Cur()->value() + step;
  // std::clamp needs a lower bound no greater than the upper one, hence the smaller of minimum
  // speed and engine maximum.
  engine->Cur()->setValue(std::clamp(next, std::min(MinSpeed(), engine->Max()->value()), engine->Max()->value()));
}

// --- the mouse ---

void TShipController::SetSensParam(float x) {
  // A sensitivity that is no number would steer the ship into nowhere.
  if (!std::isfinite(x)) {
    if (FastLogClass* log = EngineLogOrNull()) log->Add("TShipController.SetSensParam: not a number, kept");
    return;
  }
  sensitivity_ = x;
}

void TShipController::SetTimeParam(int32_t ms) {
  // Averaging divides by the time gathered, which must exceed the period: at least 1 ms.
  period_ = std::max(ms, 1);
}

void TShipController::AddMouseDelta(int dx, int dy) {
  // The sum is formed in 64 bits before it is limited, so it cannot overflow. The vertical
  // movement is subtracted, which flips its sign for steering.
  dx_ = Saturated(int64_t(dx_) + dx);
  dy_ = Saturated(int64_t(dy_) - dy);
}

void TShipController::AverageMouse(float dtMs) {
  // The time step is limited before rounding so that a huge value still fits the integer
  // conversion.
  accumulatedTime_ = Saturated(int64_t(accumulatedTime_) + int64_t(std::nearbyint(std::clamp(dtMs, -1e9f, 1e9f))));
  // Until the period is exceeded the last steering pair stays in force and the sums keep growing.
  // With period 50 and ticks of 20 ms, the third tick reaches 60; a sum of 15 at sensitivity 2
  // then gives 2 * 15 / 60 = 0.5. A period without movement brings the steering back to 0.
  if (accumulatedTime_ <= period_) return;
  const float t = float(accumulatedTime_);
  steerX_ = std::clamp(sensitivity_ * float(dx_) / t, -1.0f, 1.0f);
  steerY_ = std::clamp(sensitivity_ * float(dy_) / t, -1.0f, 1.0f);
  accumulatedTime_ = 0;
  dx_ = dy_ = 0;
}

void TShipController::ApplySteering() {
  BaseAIUnitClass* bpu = PhysicsOf(PlayerShip());
  TPlayerCollisionPhysicComponent* flight = nullptr;
  if (!bpu || !bpu->GetPlayerControllerInterface(flight) || !flight) return;
  // Sends the latest averaged pair, so calls between two averages repeat the same input.
  flight->SetRotateInput(steerX_, steerY_);
}
