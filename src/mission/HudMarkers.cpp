/*
 * Places the marker of a bound game object on its tick and picks the part that shows it.
 * TAHSelector::Tick does the shared work: it measures the distance, projects the object, decides
 * between frame and pointer and passes the choice to SetState, which switches the parts and calls
 * the hooks. Subclasses set margin_ before that tick, then hide the marker or size its frame from
 * the resulting state_ and distance_. Parts are found by name through BindFrames and held as links
 * that can turn up empty later.
 */
#include "mission/HudMarkers.h"

#include <cmath>
#include <cstdint>
#include <exception>

#include "core/ClassManager.h"
#include "core/EngineError.h"
#include "game/GameObject.h"
#include "game/GlobalObjects.h"
#include "game/ShipAI.h"
#include "game/SmartLists.h"
#include "interface/IE_PropertyText.h"
#include "interface/iTools.h"
#include "mission/Hud.h"
#include "mission/HudPointer.h"
#include "mission/Player.h"
#include "physics/BaseAIUnit.h"
#include "scene/BaseRenderUnit.h"

namespace {
TClassRegistration<TAHWaypoint> regWaypoint("TAHWaypoint");
TClassRegistration<TRocketHelper> regRocket("TRocketHelper");
TClassRegistration<TMineHelper> regMine("TMineHelper");
TClassRegistration<TEnemyShipHelper> regEnemyShip("TEnemyShipHelper");
TClassRegistration<TShipHelper> regShip("TShipHelper");

constexpr int kHalfW = hud::kCentreX, kHalfH = hud::kCentreY;
// Offsets are held here before the edge clamp so that the products below stay exact.
constexpr int64_t kReach = int64_t(1) << 40;

// NaN fails every comparison, so the negated first test sends it to -kReach; casting it, or a
// value too large for int64_t, would be undefined.
int64_t Held(double v) {
  if (!(v > -double(kReach))) return -kReach;
  if (!(v < double(kReach))) return kReach;
  return int64_t(v);
}

void Show(TSensNode* node, bool on) {
  if (node && node->Visible() != on) node->SetVisible(on);
}
void Show(const TNodeLink& link, bool on) { Show(link.As<TSensNode>(), on); }

// A fade already running in is left alone: starting it again would turn it round.
void FadeInOnce(TMegaButton* node) {
  if (node && !(node->Fading() && node->FadingIn())) node->FadeIn();
}

// The "ai" model's current enemy of a game object, or nullptr.
TEngineObject* CurrentEnemyOf(TBaseGameObject* object) {
  auto* model = object ? dynamic_cast<TGameObjectEmptyShipAIModel*>(object->findChild("ai")) : nullptr;
  return model && model->CurEnemy() ? model->CurEnemy()->getValue() : nullptr;
}

TMovingNode* RocketPointer() {
  THudHooks* h = Hud();
  return h ? h->StatusEngine().RocketPointer() : nullptr;
}
}  // namespace

// ---------------------------------------------------------------- TAHSelector

TBaseGameObject* TAHSelector::GameObject() const {
  IEngineObject* o = GetObject();
  return o ? dynamic_cast<TBaseGameObject*>(o->GetSelf()) : nullptr;
}

// Takes the first match in child order. A match that is no TMegaButton gives nullptr without a
// report, and so does a null parent.
TMegaButton* TAHSelector::Part(TSimpleNode* under, const char* name) {
  if (!under) return nullptr;
  int failed = 0;
  // Names are looked up below the node, never the node itself.
  for (int i = 0; i < under->ChildCount(); ++i)
    if (TSimpleNode* hit = under->GetChild(i)->ChildByName(name, false, failed))
      return dynamic_cast<TMegaButton*>(hit);
  InterfaceError(std::string("TAHSelector.BindFrames fault: control not found - ") + name + " in " + Name(), 1);
  return nullptr;
}

void TAHSelector::BindFrames() {
  helperFrame_.Set(Part(this, "HelperFrame"));
  activeFrame_.Set(Part(this, "ActiveFrame"));
  helperPointer_.Set(Part(this, "HelperPointer"));
  activePointer_.Set(Part(this, "ActivePointer"));
  framesBound_ = true;
}

// Guards the virtual BindFrames, so a missing part is reported once and not on each tick.
void TAHSelector::BindFramesOnce() {
  if (!framesBound_) BindFrames();
}

// The hook runs first and state_ is written last, so OnFrameShown and OnPointerShown still read
// the old state. Going to kHidden calls no hook and hides all four parts.
void TAHSelector::SetState(int state) {
  if (state == state_) return;
  BindFramesOnce();
  if (state == kFrame || state == kActiveFrame) OnFrameShown();
  else if (state == kPointer || state == kActivePointer) OnPointerShown();
  Show(helperFrame_, state == kFrame);
  Show(helperPointer_, state == kPointer);
  Show(activePointer_, state == kActivePointer);
  if (TMegaButton* active = ActiveFrame()) {
    if (state == kActiveFrame) {
      FadeInOnce(active);
      active->SetTicked(true);
    } else {
      Show(active, false);
      active->SetTicked(false);
    }
  }
  state_ = state;
}

void TAHSelector::SetSelected(bool on) {
  if (on == selected_) return;
  selected_ = on;
  if (on) OnSelect();
  else OnDeselect();
}

void TAHSelector::SetMarked(bool on) {
  BindFramesOnce();
  if (on != marked_) {
    marked_ = on;
    for (TNodeLink* link : {&helperFrame_, &activeFrame_, &helperPointer_, &activePointer_})
      if (TMegaButton* part = link->As<TMegaButton>()) part->SetFlash(on);
    if (TMegaButton* p = HelperPointer()) p->SetTicked(on);
  }
  if (TMegaButton* a = ActiveFrame()) a->SetTicked(marked_ || state_ == kActiveFrame);
}

void TAHSelector::Tick(int dt) {
  if (!Visible()) return;
  TBaseGameObject* object = GameObject();
  if (!object) {
    SetEnabled(false);
    return;
  }
  // With FLASHTIMER 500 and ticks of 200 the timer goes 300, 100, -100, and the third tick takes
  // the mark off. It runs out even while there is no player ship.
  if (flashTimer_ > 0) {
    flashTimer_ -= dt;
    if (flashTimer_ < 1) {
      flashTimer_ = 0;
      SetMarked(false);
    }
  }
  // Without a player ship (it was destroyed) nothing is measured from it: the marker
  // hides until there is one again.
  TBaseRenderUnit* player = hud::PlayerUnit();
  TBaseRenderUnit* unit = hud::UnitOf(object);
  if (!player || !unit) {
    SetState(kHidden);
    return;
  }
  TBaseGameObject* selected = hud::Selected();
  // Selection is matched by name: a marker has to carry its object's name to use the active parts.
  SetSelected(selected && selected->Name() == Name());
  distance_ = hud::Distance(player, unit);
  float sx = 0, sy = 0, depth = 0;
  // In the camera's own plane there is no place on screen, only a direction.
  const bool placed = hud::ScreenPos(unit, sx, sy, depth);

  // From here ex and ey are whole pixels from the screen centre, right and down positive. Held
  // keeps huge projections inside a range that int64_t can multiply.
  int64_t ex = Held(std::nearbyint(double(sx))) - kHalfW;
  int64_t ey = Held(std::nearbyint(double(sy))) - kHalfH;
  const bool behind = placed && depth < 0;
  // Within a pixel of the centre while behind: almost straight behind the view axis, where
  // neither the offsets nor the direction say which way to turn.
  const bool straightBehind = behind && ex >= -1 && ex <= 1 && ey >= -1 && ey <= 1;
  // Behind the camera the offset is blown up so that it counts as far out: 3 pixels become 1533.
  // Zero cannot grow by multiplying and takes the half size instead.
  if (behind) {
    ex = ex == 0 ? kHalfW : Held(double(ex) * 511.0);
    ey = ey == 0 ? kHalfH : Held(double(ey) * 511.0);
  }
  bool edge = !placed;
  // The tests are strict: an offset of exactly kHalfW or kHalfH still counts as on screen.
  if (ex > kHalfW) {
    const int64_t m = kHalfW - margin_;
    ey = m * ey / ex;
    ex = m;
    edge = true;
  } else if (ex < -kHalfW) {
    ey = -((kHalfW - margin_) * ey / ex);
    ex = margin_ - kHalfW;
    edge = true;
  }
  if (ey > kHalfH) {
    const int64_t m = kHalfH - margin_;
    ex = m * ex / ey;
    ey = m;
    edge = true;
  } else if (ey < -kHalfH) {
    ex = -((kHalfH - margin_) * ex / ey);
    ey = margin_ - kHalfH;
    edge = true;
  }
  if (straightBehind) {
    // Such an object always gets the pointer at the bottom of the ellipse.
    edge = true;
    ex = 0;
    ey = 150;
  } else if (edge) {
    // The marker moves to an ellipse with half axes 200 and 150. A direction of 3, 4 has length 5
    // and gives the offset -120, -120. A direction too short to divide by falls back to the bottom
    // point.
    const hud::Direction d = hud::DirectionOf(unit, player);
    const double n = std::sqrt(double(d.x) * d.x + double(d.y) * d.y);
    if (n < 1e-6) {
      ex = 0;
      ey = 150;
    } else {
      ex = -int64_t(200.0 * double(d.x) / n);
      ey = -int64_t(150.0 * double(d.y) / n);
    }
  }
  const int left = int(ex) + kHalfW, top = int(ey) + kHalfH;
  SetLeft(left);
  SetTop(top);
  if (edge) {
    // Pointing from the centre toward the marker; 0 is straight down.
    const float angle = float(std::atan2(double(kHalfW - left), double(top - kHalfH)));
    // Offset 0, 150 gives angle 0, and -120, -120 gives atan2(120, -120), about 2.36 radians.
    // Turning comes before SetState, so the pointer appears already turned.
    TMegaButton* pointer = selected_ ? ActivePointer() : HelperPointer();
    if (pointer) pointer->SetAngle(angle);
    SetState(selected_ ? kActivePointer : kPointer);
  } else {
    SetState(selected_ ? kActiveFrame : kFrame);
  }
  TMegaButton::Tick(dt);
}

void TAHSelector::PropertyFault(const std::string& keyword, const std::string& value) const {
  EngineError(std::string(FaultPrefix()) + keyword + ", value - " + value, "m");
}

// Keywords handled here return true even where the value changes nothing, such as HELPEROFF 0. A
// failed number conversion is reported with the subclass's prefix and returns false.
bool TAHSelector::SetProperty(const std::string& keyword, const std::string& value) {
  try {
    if (keyword == "HELPEROFF") {
      if (value == "1") Release();
    } else if (keyword == "MARKED") {
      SetMarked(value == "1");
    } else if (keyword == "COLOR") {
      BindFramesOnce();
      for (TNodeLink* link : {&helperFrame_, &activeFrame_, &helperPointer_, &activePointer_})
        if (TMegaButton* part = link->As<TMegaButton>()) part->SetPropertyText("IMAGECOLOR", value);
    } else if (keyword == "FLASHTIMER") {
      // An unreadable number becomes 0 rather than a fault. Tick counts down a positive timer
      // only, so 0 leaves the marker marked until MARKED or a new FLASHTIMER changes that.
      int ms = 0;
      try {
        ms = NodeIntValue(value);
      } catch (const std::exception&) {
        ms = 0;
      }
      SetMarked(true);
      flashTimer_ = ms;
    } else {
      // The marker's own image place is what the active frame grows within.
      if (keyword == "IMAGELEFT" || keyword == "IMAGETOP") {
        const bool ok = TMegaButton::SetProperty(keyword, value);
        if (ok) (keyword == "IMAGELEFT" ? imageLeft_ : imageTop_) = NodeIntValue(value);
        return ok;
      }
      return TMegaButton::SetProperty(keyword, value);
    }
  } catch (const std::exception&) {
    PropertyFault(keyword, value);
    return false;
  }
  return true;
}

void TAHSelector::AssignTo(TSimpleNode* dest) {
  auto* d = AssignTarget<TAHSelector>(*this, dest);
  TMegaButton::AssignTo(dest);
  d->imageLeft_ = imageLeft_;
  d->imageTop_ = imageTop_;
}

// ---------------------------------------------------------------- TAHWaypoint

void TAHWaypoint::Tick(int dt) {
  if (!Visible()) return;
  BindFramesOnce();
  TMegaButton* pointer = (state_ == kActiveFrame || state_ == kActivePointer) ? ActivePointer() : HelperPointer();
  // Half the width of the pointer for last tick's state: the shared tick has not run yet, so
  // state_ and distance_ are still the old ones.
  margin_ = pointer ? pointer->Width() / 2 : 0;
  if (minDist_ < distance_) {
    if (TMegaButton* active = ActiveFrame()) {
      // Full alpha beyond FADEDIST, then linear down to MINDIST: with 500 and 100, a distance of
      // 300 gives 200 * 100 / 400 = 50. The product is taken in 64 bits so that large distances do
      // not overflow it.
      int alpha = 100;
      if (distance_ <= fadeDist_ && fadeDist_ != minDist_)
        alpha = int(int64_t(distance_ - minDist_) * 100 / (int64_t(fadeDist_) - minDist_));
      active->SetImageAlpha(alpha);
      if (TMegaButton* frame = HelperFrame()) frame->SetImageAlpha(active->GetImageAlpha());
    }
  }
  TAHSelector::Tick(dt);
  // Hidden within MINDIST after the common tick, which would otherwise show it again.
  if (GameObject() && minDist_ >= distance_) SetState(kHidden);
}

void TAHWaypoint::AssignTo(TSimpleNode* dest) {
  auto* d = AssignTarget<TAHWaypoint>(*this, dest);
  TAHSelector::AssignTo(dest);
  d->fadeDist_ = fadeDist_;
  d->minDist_ = minDist_;
}

bool TAHWaypoint::SetProperty(const std::string& keyword, const std::string& value) {
  try {
    if (keyword == "FADEDIST") fadeDist_ = NodeIntValue(value);
    else if (keyword == "MINDIST") minDist_ = NodeIntValue(value);
    else return TAHSelector::SetProperty(keyword, value);
  } catch (const std::exception&) {
    PropertyFault(keyword, value);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- TRangedHelper

int TRangedHelper::FrameSize() const {
  // With radii 20 and 60 a margin of 10 gives 20, 40 stays 40 and 80 gives 60. The lower test
  // comes first, so minRadius_ wins over a smaller maxRadius_ until the margin exceeds it.
  if (minRadius_ >= margin_) return minRadius_;
  if (margin_ > maxRadius_) return maxRadius_;
  // Between the two radii the frame keeps the pointer's margin.
  return margin_;
}

void TRangedHelper::OnSelect() { FadeInOnce(ActiveFrame()); }

void TRangedHelper::OnFrameShown() {
  if (TMegaButton* a = ActiveFrame()) {
    a->SetImageLeft(0);
    a->SetImageHeight(0);
  }
}

void TRangedHelper::Tick(int dt) {
  if (!GameObject()) return;
  BindFramesOnce();
  TMegaButton* pointer = (state_ == kActiveFrame || state_ == kActivePointer) ? ActivePointer() : HelperPointer();
  margin_ = pointer ? pointer->Width() / 2 : 0;
  TAHSelector::Tick(dt);
  if (!Visible() || state_ == kHidden) return;
  // The shared tick has just shown a part, so the range is applied after it. While maxDist_ is 0
  // no distance passes: 5 or more is beyond it, less is too near.
  if (distance_ > maxDist_ || distance_ < 5 || margin_ > kHalfW) {
    SetState(kHidden);
    return;
  }
  if (state_ == kActiveFrame) {
    if (TMegaButton* a = ActiveFrame()) {
      // The active frame grows with its opacity, centred in imageLeft_ by imageTop_: with
      // imageLeft_ 80, opacity 0.5 gives width 40 at left 20. The bars wait until the frame has
      // nearly its full size.
      const float o = a->GetOpacity();
      const int w = int(float(imageLeft_) * o), h = int(float(imageTop_) * o);
      a->SetImageWidth(w);
      a->SetImageLeft(imageLeft_ / 2 - w / 2);
      a->SetImageHeight(h);
      a->SetImageTop(imageTop_ / 2 - h / 2);
      if (ShipKind() && o > 0.9f) ShowBars();
    }
    AfterActiveFrame();
  } else {
    if (TMegaButton* f = HelperFrame()) {
      // The frame takes the marker's proportions: size 40 on a marker 100 by 50 gives 40 by 20. A
      // ship's frame then grows to 50 by 30 round the same image, 5 pixels free on each side.
      // Centring needs the final size.
      const int s = FrameSize();
      const float r = Width() != 0 ? float(Height()) / float(Width()) : 1.0f;
      f->SetWidth(s);
      f->SetImageWidth(f->Width());
      f->SetHeight(int(float(s) * r));
      f->SetImageHeight(f->Height());
      if (ShipKind()) {
        f->SetWidth(f->Width() + 10);
        f->SetHeight(f->Height() + 10);
        f->SetImageLeft(5);
        f->SetImageTop(5);
      }
      f->CenterAt(0, 0);
    }
    AfterFrame();
  }
  AfterTick();
}

void TRangedHelper::AssignTo(TSimpleNode* dest) {
  auto* d = AssignTarget<TRangedHelper>(*this, dest);
  TAHSelector::AssignTo(dest);
  d->aniTimer_ = aniTimer_;
  d->maxDist_ = maxDist_;
  d->minRadius_ = minRadius_;
  d->maxRadius_ = maxRadius_;
  d->outRadius_ = outRadius_;
}

bool TRangedHelper::SetProperty(const std::string& keyword, const std::string& value) {
  try {
    if (keyword == "ANITIMER") aniTimer_ = NodeIntValue(value);
    else if (keyword == "MAXDIST") maxDist_ = NodeIntValue(value);
    else if (keyword == "MINRADIUS") minRadius_ = NodeIntValue(value);
    else if (keyword == "MAXRADIUS") maxRadius_ = NodeIntValue(value);
    else if (keyword == "OUTRADIUS") outRadius_ = NodeIntValue(value);
    else return TAHSelector::SetProperty(keyword, value);
  } catch (const std::exception&) {
    PropertyFault(keyword, value);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- TShipHelper

void TShipHelper::BindFrames() {
  TAHSelector::BindFrames();
  durability_.Set(Part(this, "Durability"));
  shield_.Set(Part(this, "Shield"));
  armor_.Set(Part(this, "Armor"));
}

void TShipHelper::OnSelect() {
  Show(durability_, false);
  Show(shield_, false);
  Show(armor_, false);
}

void TShipHelper::ShowBars() {
  Show(durability_, true);
  Show(shield_, true);
  Show(armor_, true);
}

// ---------------------------------------------------------------- TEnemyShipHelper

void TEnemyShipHelper::BindFrames() {
  // The base goes first because the two attack marks are looked up below HelperFrame(), which it
  // binds.
  TAHSelector::BindFrames();
  durability_.Set(Part(this, "Durability"));
  shield_.Set(Part(this, "Shield"));
  armor_.Set(Part(this, "Armor"));
  rocketLock_.Set(Part(this, "_RocketLock"));
  attackPlayer_.Set(Part(HelperFrame(), "AttackPlayerShip"));
  attackFriend_.Set(Part(HelperFrame(), "AttackFriendShip"));
  speed_.Set(Part(this, "e_Speed"));
  char name[8];
  for (int i = 0; i < kTargetedMarks; ++i) {
    std::snprintf(name, sizeof name, "_tg_%d", i + 1);
    targeted_[size_t(i)].Set(Part(this, name));
  }
}

void TEnemyShipHelper::OnSelect() {
  Show(durability_, false);
  Show(shield_, false);
}

void TEnemyShipHelper::ShowBars() {
  Show(durability_, true);
  Show(shield_, true);
}

void TEnemyShipHelper::AfterActiveFrame() {
  TBaseGameObject* object = GameObject();
  auto* list = object ? dynamic_cast<TSmartList*>(object->findChild("targeted")) : nullptr;
  // A count of 3 shows the first three marks, one above ten shows all ten; without the list they
  // are hidden.
  const int n = list ? list->Count() : 0;
  for (int i = 0; i < kTargetedMarks; ++i) Show(targeted_[size_t(i)], i < n);
  BaseAIUnitClass* bpu = nullptr;
  TBaseRenderUnit* unit = hud::UnitOf(object);
  if (unit && unit->GetBPU(bpu) && bpu) {
    const float v = bpu->GetSpeed();
    // Casting NaN or a value outside int is undefined, hence the bounds. The text is set when the
    // whole number changes; shownSpeed_ starts at -1 so that a first speed of 0 is written.
    const int s = std::isfinite(v) && std::fabs(v) < 1e9f ? int(v) : 0;
    TMegaButton* label = speed_.As<TMegaButton>();
    if (label && s != shownSpeed_) {
      shownSpeed_ = s;
      char text[16];
      std::snprintf(text, sizeof text, "%d", s);
      label->SetText(text);
    }
  }
  TBaseGameObject* ship = hud::PlayerShip();
  auto* rocketTarget = ship ? dynamic_cast<TGameObjectFreeLink*>(ship->findChild("rocketTarget")) : nullptr;
  Show(rocketLock_, object && rocketTarget && rocketTarget->getValue() == object);
}

void TEnemyShipHelper::AfterFrame() {
  TEngineObject* enemy = CurrentEnemyOf(GameObject());
  TBaseGameObject* ship = hud::PlayerShip();
  TBaseGameObject* selected = hud::Selected();
  // Both marks need a current enemy of this ship; the second lights when that enemy is the
  // selected object, whatever its side.
  Show(attackPlayer_, enemy && enemy == ship);
  Show(attackFriend_, enemy && selected && enemy == selected);
}

void TEnemyShipHelper::AfterTick() {
  const double dx = double(kHalfW - Left()), dy = double(kHalfH - Top());
  // Captured means within 383 pixels of the centre with the active frame in use: offsets of 300
  // and 200 give about 361 and pass.
  SetAimCaptured(std::sqrt(dx * dx + dy * dy) < 383.0 && state_ == kActiveFrame);
}

void TEnemyShipHelper::SetAimCaptured(bool on) {
  if (on == aimCaptured_) return;
  aimCaptured_ = on;
  TMovingNode* pointer = RocketPointer();
  if (on) {
    if (pointer) pointer->SetTarget(this);
    return;
  }
  // Another marker may have taken the rocket pointer meanwhile, so its target is cleared only
  // while it is still this one.
  if (pointer && pointer->GetTarget() == this) pointer->SetTarget(nullptr);
  if (PlayerObj && hud::PlayerShip()) PlayerObj->setPShipTarget(nullptr);
}
