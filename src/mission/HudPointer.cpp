/*
 * Moves the pointer in a straight line between its float position and the target point, which is
 * the marker's place or, without a marker, the screen centre. SetTarget picks the marker and may
 * begin a new approach. Tick then steps toward it and, once within MINDIST, hands the marker's
 * object to PlayerObj as the ship's target and hides. While PlayerObj has a target, the pointer
 * sits on the target point and takes no steps.
 */
#include "mission/HudPointer.h"

#include <cmath>
#include <exception>

#include "interface/IE_PropertyText.h"
#include "mission/Hud.h"
#include "mission/HudMarkers.h"
#include "mission/Player.h"
#include "game/GlobalObjects.h"

namespace {
// Toward zero, held well inside the integer range.
int Trunc(float v) {
  // The negated test also catches NaN, which ends as the lower limit.
  if (!(v > -1e9f)) return -1000000000;
  if (!(v < 1e9f)) return 1000000000;
  return int(v);
}
}  // namespace

TMovingNode::TMovingNode() {
  SetLeft(hud::kCentreX);
  SetTop(hud::kCentreY);
}

void TMovingNode::SetPos(float x, float y) {
  x_ = x;
  y_ = y;
  PlaceAtPosition();
}

void TMovingNode::PlaceAtPosition() {
  SetLeft(Trunc(x_));
  SetTop(Trunc(y_));
}

TEnemyShipHelper* TMovingNode::GetTarget() const { return target_.As<TEnemyShipHelper>(); }

void TMovingNode::SetTarget(TEnemyShipHelper* marker) {
  if (marker == GetTarget()) return;
  target_.Set(marker);
  // The node's own place is compared, not x_ and y_: a pointer resting at the centre gets a fresh
  // start, while one under way goes on from where it is.
  if (marker && Left() == hud::kCentreX && Top() == hud::kCentreY) StartFromCentre();
  if (!Visible()) FadeIn();
}

bool TMovingNode::IsPulled() const { return !GetTarget() || pulled_; }

float TMovingNode::GetSpeed() const { return IsPulled() ? speed_ : -0.2f * speed_; }

void TMovingNode::GetTargetPoint(float& x, float& y) const {
  if (TEnemyShipHelper* marker = GetTarget()) {
    x = float(marker->Left());
    y = float(marker->Top());
  } else {
    x = float(hud::kCentreX);
    y = float(hud::kCentreY);
  }
}

void TMovingNode::StartFromCentre() {
  float tx = 0, ty = 0;
  GetTargetPoint(tx, ty);
  const float dx = tx - float(hud::kCentreX), dy = ty - float(hud::kCentreY);
  const float len = std::sqrt(dx * dx + dy * dy);
  // A target at the centre itself gives no direction: the pointer starts on it.
  const float ux = len > 0 ? dx / len : 0, uy = len > 0 ? dy / len : 0;
  // With APPROACHDIST 511 and a marker 100 units right of the centre, the start lies 411 units
  // left of the centre.
  x_ = tx - float(approachDist_) * ux;
  y_ = ty - float(approachDist_) * uy;
  if (!Visible()) FadeIn();
  SetTicked(true);
  PlaceAtPosition();
}

void TMovingNode::Tick(int dt) {
  // Without a player ship there is nothing to lock for.
  TBaseGameObject* ship = hud::PlayerShip();
  if (!ship || !PlayerObj) {
    SetVisible(false);
    return;
  }
  float tx = 0, ty = 0;
  GetTargetPoint(tx, ty);
  if (PlayerObj->getPShipTarget()) {
    x_ = tx, y_ = ty;
    PlaceAtPosition();
    return;
  }
  if (!GetText().empty()) SetText("");
  const float dx = tx - x_, dy = ty - y_;
  const float b = std::sqrt(dx * dx + dy * dy);
  // On arrival without a marker, as after a return to the centre, no target is set and the pointer
  // just hides.
  if (b <= float(minDist_)) {
    TEnemyShipHelper* marker = GetTarget();
    IEngineObject* object = marker ? marker->GetObject() : nullptr;
    auto* target = object ? dynamic_cast<TEngineObject*>(object->GetSelf()) : nullptr;
    if (target && target != PlayerObj->getPShipTarget()) PlayerObj->setPShipTarget(target);
    SetVisible(false);
  } else {
    SetTicked(true);
    // dt counts milliseconds: SPEED 10 over 16 ms gives 0.16 units, so the position must be kept
    // in floats or such steps would be lost. The cap below prevents overshoot.
    float step = GetSpeed() * float(dt) / 1000.0f;
    if (step > b) step = b;
    x_ += step * dx / b;
    y_ += step * dy / b;
    PlaceAtPosition();
    TMegaButton::Tick(dt);
  }
  // ResetPull thus lasts for one moving tick, which steps backward if there is a marker.
  pulled_ = true;
}

void TMovingNode::AssignTo(TSimpleNode* dest) {
  auto* d = AssignTarget<TMovingNode>(*this, dest);
  TMegaButton::AssignTo(dest);
  d->speed_ = speed_;
  d->minDist_ = minDist_;
  d->approachDist_ = approachDist_;
}

bool TMovingNode::SetProperty(const std::string& keyword, const std::string& value) {
  try {
    if (keyword == "SPEED") speed_ = float(NodeIntValue(value));
    else if (keyword == "MINDIST") minDist_ = NodeIntValue(value);
    else if (keyword == "APPROACHDIST") approachDist_ = NodeIntValue(value);
    else return TMegaButton::SetProperty(keyword, value);
  } catch (const std::exception&) {
    NodePropertyFault("TMovingNode.SetProperty fault: control - ", Name(), keyword, value);
    return false;
  }
  return true;
}

bool TMovingNode::GetProperty(const std::string& keyword, std::string& value) {
  if (keyword == "SPEED") value = std::to_string(int(speed_));
  else if (keyword == "MINDIST") value = std::to_string(minDist_);
  else if (keyword == "APPROACHDIST") value = std::to_string(approachDist_);
  else return TMegaButton::GetProperty(keyword, value);
  return true;
}
