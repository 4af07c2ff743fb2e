/*
 * Switches the view between the ship's hull and a cockpit model, and steers that view. Starting
 * the item's use hides the ship's render tree, shows the item's own and hands the camera two
 * helpers of the model; ending the use undoes this in the same order. Both handlers test the
 * item's used flag first and call the base handler last. The look component shares only the global
 * camera with the item, and each camera call is skipped while there is none.
 */
#include "game/ItemCockpit.h"

#include <cmath>

#include "core/ClassManager.h"
#include "core/EngineError.h"
#include "game/GameParams.h"
#include "physics/GameCamera.h"
#include "platform/win/text.h"
#include "scene/BaseRenderUnit.h"
#include "script/ScriptArgs.h"

namespace {
TClassRegistration<TGameItemCockpit, TBaseGameObject> regCockpit("TGameItemCockpit");
TClassRegistration<TGameCockpitComponent, TBaseGameObject> regCockpitComponent("TGameCockpitComponent");

// What the cockpit view puts on the screen in place of the hull.
constexpr float kLateralFactor = 0.5f;
constexpr float kForwardFactor = 2.0f;

TBaseRenderUnit* ShipUnitOf(TGameItem* item) {
  auto* ship = dynamic_cast<TBaseGameSceneObject*>(item->ParentShip()->getValue());
  return ship ? ship->GetBRU() : nullptr;
}

float Saturated(float v) { return std::fabs(v) > 1.0f ? std::copysign(1.0f, v) : v; }
}  // namespace

TGameItemCockpit::TGameItemCockpit() { Class()->setValue(kCockpitItemClass); }
TGameItemCockpit::TGameItemCockpit(const std::string& name, TBaseGameObject* parent) : TGameItem(name, parent) {
  Class()->setValue(kCockpitItemClass);
}

void TGameItemCockpit::onStartUseFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  if (Used()->value() == 1) return;
  TBaseRenderUnit* unit = GetBRU();
  // Reports a missing helper by name. A missing model gives nullptr too, so unit is known to be
  // set once the eye is found.
  auto helper = [&](const char* name) -> TBaseRenderUnit* {
    TBaseRenderUnit* found = nullptr;
    if (unit && unit->GetHelper(name, found) && found) return found;
    EngineError(W1251("TGameItemCockpit.onStartUseFunc error: в кокпите ") + GetFullName() +
                    W1251(" не приписан один из хелперов камеры (") + name + ")",
                "mhl");
    return nullptr;
  };
  // Both helpers are looked up before anything is hidden, so a model lacking one leaves the hull
  // on screen.
  TBaseRenderUnit* eye = helper("cam_pos");
  if (!eye) return;
  TBaseRenderUnit* dir = helper("cam_dir");
  if (!dir) return;
  // The cockpit hangs under a helper of the ship, so the ship's tree is switched first and the
  // cockpit's own setting comes last.
  if (TBaseRenderUnit* ship = ShipUnitOf(this)) ship->SetVisibleTree(false);
  unit->SetVisibleTree(true);
  if (GameCamera) GameCamera->SetCockpitMode(unit, eye, dir, kLateralFactor, kForwardFactor);
  TGameItem::onStartUseFunc(eventObj, eventData);
}

void TGameItemCockpit::onEndUseFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  if (Used()->value() == 0) return;
  if (TBaseRenderUnit* ship = ShipUnitOf(this)) ship->SetVisibleTree(true);
  if (TBaseRenderUnit* unit = GetBRU()) unit->SetVisibleTree(false);
  if (GameCamera) GameCamera->ResetCockpitMode();
  TGameItem::onEndUseFunc(eventObj, eventData);
}

void TGameItemCockpit::onInSlotFunc(TEngineObject* eventObj, TEngineObject* eventData) {
  // The base handler goes first, so a render unit it attaches is already there to be hidden.
  TGameItem::onInSlotFunc(eventObj, eventData);
  if (TBaseRenderUnit* unit = GetBRU()) unit->SetVisibleTree(false);
}

int TGameCockpitComponent::Execute(lua_State* L) {
  const std::string action = ArgText(L, 2);
  if (action == "center") {
    leftRight_ = 0;
    upDown_ = 0;
    if (GameCamera) GameCamera->CockpitRotateReset();
    return 0;
  }
  // The four turns share one signature, so the action only picks the method; an unknown action
  // leaves nullptr and is reported.
  void (TGameCamera::*turn)(float) = nullptr;
  if (action == "up")
    turn = &TGameCamera::CockpitRotateUp;
  else if (action == "down")
    turn = &TGameCamera::CockpitRotateDown;
  else if (action == "left")
    turn = &TGameCamera::CockpitRotateLeft;
  else if (action == "right")
    turn = &TGameCamera::CockpitRotateRight;
  if (!turn) {
    EngineError(W1251("TGameCockpitComponent.Execute error: action- \"") + action + W1251("\" не используется"),
                "mhl");
    return 0;
  }
  const float n = float(TextToFloat(ArgText(L, 3)));
  if (GameCamera) (GameCamera->*turn)(n);
  return 0;
}

void TGameCockpitComponent::Look(float dx, float dy) {
  // Adds to the clamped value, so movement past the limit is not stored: 0.9 + 0.4 gives 1, and a
  // following -0.3 gives 0.7 at once.
  leftRight_ = Saturated(leftRight_ + dx);
  upDown_ = Saturated(upDown_ + dy);
  if (!GameCamera) return;
  // The camera gets the accumulated amount as a positive number, not this call's step: -0.4
  // becomes a left turn of 0.4.
  if (leftRight_ > 0) GameCamera->CockpitRotateRight(leftRight_);
  if (leftRight_ < 0) GameCamera->CockpitRotateLeft(-leftRight_);
  if (upDown_ < 0) GameCamera->CockpitRotateDown(-upDown_);
  if (upDown_ > 0) GameCamera->CockpitRotateUp(upDown_);
}
