/*
 * Places nodes on the screen, fades them and makes them blink, in three classes that each build on
 * the one before. Tick calls the base class first, so a flashing node advances its fade before its
 * blink. Both timed behaviours meet in SetVisible, which resets the own opacity and finishes a
 * running fade; the fade code therefore clears fading_ before it calls it. Property keywords a
 * class does not know go to its base, and a number that cannot be read is reported and answered
 * with false.
 */
#include "interface/IE_RectNodes.h"

#include <algorithm>
#include <exception>

#include "interface/ICursor.h"
#include "interface/IE_PropertyText.h"

// ---------------------------------------------------------------- TRectNode

void TRectNode::SetLeft(int v) {
  if (v == left_) return;
  left_ = v;
  Invalidate(true);
}

void TRectNode::SetTop(int v) {
  if (v == top_) return;
  top_ = v;
  Invalidate(true);
}

void TRectNode::SetWidth(int v) {
  if (v == width_) return;
  width_ = v;
  Invalidate(true);
}

void TRectNode::SetHeight(int v) {
  if (v == height_) return;
  height_ = v;
  Invalidate(true);
}

TNodeRect TRectNode::GetRect() const { return {left_, top_, left_ + width_, top_ + height_}; }

// Each rectangle parent's offset is added in turn: a child at left 10 with width 20, under a
// parent whose screen left is 100, spans 110 to 130. A parent that is not a TRectNode adds nothing
// and ends the climb.
TNodeRect TRectNode::GetScreenRect() const {
  TNodeRect r = GetRect();
  // Only rectangle parents move their children; the root sits at the origin.
  if (const auto* parent = dynamic_cast<const TRectNode*>(Parent())) {
    const TNodeRect p = parent->GetScreenRect();
    r.left += p.left;
    r.right += p.left;
    r.top += p.top;
    r.bottom += p.top;
  }
  return r;
}

void TRectNode::CenterAt(int x, int y) {
  left_ = x - width_ / 2;
  top_ = y - height_ / 2;
  Invalidate(true);
}

// This class has nothing of its own to mark and only passes the call down. With propagate false it
// returns at once, so the children are left alone.
void TRectNode::Invalidate(bool propagate) {
  if (!propagate) return;
  for (int i = 0; i < ChildCount(); ++i)
    if (auto* child = dynamic_cast<TRectNode*>(GetChild(i))) child->Invalidate(true);
}

bool TRectNode::IsCursorOver() {
  const TNodeRect r = GetScreenRect();
  const int x = ICursor().GetX(), y = ICursor().GetY();
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

void TRectNode::AssignTo(TSimpleNode* dest) {
  auto* d = AssignTarget<TRectNode>(*this, dest);
  THotKeyNode::AssignTo(dest);
  d->SetLeft(left_);
  d->SetTop(top_);
  d->SetWidth(width_);
  d->SetHeight(height_);
}

bool TRectNode::SetProperty(const std::string& keyword, const std::string& value) {
  void (TRectNode::*setter)(int) = keyword == "LEFT"     ? &TRectNode::SetLeft
                                   : keyword == "TOP"    ? &TRectNode::SetTop
                                   : keyword == "WIDTH"  ? &TRectNode::SetWidth
                                   : keyword == "HEIGHT" ? &TRectNode::SetHeight
                                                         : nullptr;
  if (!setter) return THotKeyNode::SetProperty(keyword, value);
  // NodeIntValue runs before the setter is entered, so text that is no integer leaves the old
  // value in place.
  try {
    (this->*setter)(NodeIntValue(value));
  } catch (const std::exception&) {
    NodePropertyFault("TRectNode.SetProperty fault: control - ", Name(), keyword, value);
    return false;
  }
  return true;
}

bool TRectNode::GetProperty(const std::string& keyword, std::string& value) {
  if (keyword == "LEFT") value = std::to_string(left_);
  else if (keyword == "TOP") value = std::to_string(top_);
  else if (keyword == "WIDTH") value = std::to_string(width_);
  else if (keyword == "HEIGHT") value = std::to_string(height_);
  else return THotKeyNode::GetProperty(keyword, value);
  return true;
}

// ---------------------------------------------------------------- TOpacityNode

void TOpacityNode::SetOpacity(float x) {
  // This early return also skips the type change below. FadeOut relies on that: it starts at
  // opacity 1, which SetVisible(true) has just stored, and the type must stay otSelf for the fade
  // to show.
  if (x == opacity_) return;
  opacity_ = x;
  Invalidate(true);
  type_ = x == 1.0f ? otParent : otSelf;
}

float TOpacityNode::GetOpacity() const {
  if (type_ == otParent && Parent()) {
    // Screens are built of opacity nodes; anything else above passes full opacity.
    const auto* parent = dynamic_cast<const TOpacityNode*>(Parent());
    return parent ? parent->GetOpacity() : 1.0f;
  }
  return opacity_;
}

void TOpacityNode::FadeIn() {
  if (Visible() && !fading_) return;
  type_ = otSelf;
  // SetVisible would take a set flag as a fade to finish and run its completion; a fade that is
  // being reversed has not completed, so the flag is dropped first and raised again afterwards.
  fading_ = false;
  SetVisible(true);
  SetTicked(true);
  fading_ = true;
  fadeIn_ = true;
  // A fade-out in progress turns round from where it is.
  remaining_ = alphaTime_ - remaining_;
  // With alphaTime_ 1000 and a fade-out that has 300 left, the opacity is 0.3; remaining_ becomes
  // 700 and 1 - 0.7 gives 0.3 again, so nothing jumps. After a fade that ran to its end remaining_
  // is 0, so the full 1000 lies ahead and the opacity starts at 0.
  SetOpacity(alphaTime_ != 0 ? 1.0f - float(remaining_) / float(alphaTime_) : 0.0f);
}

void TOpacityNode::FadeOut() {
  // A hidden node has nothing to fade out, so the call ends here without running the completion
  // script.
  if (!Visible()) return;
  type_ = otSelf;
  fading_ = false;
  SetVisible(true);
  SetTicked(true);
  fading_ = true;
  fadeIn_ = false;
  remaining_ = alphaTime_ - remaining_;
  SetOpacity(alphaTime_ != 0 ? float(remaining_) / float(alphaTime_) : 1.0f);
}

// The script runs from a copy of the text, so setting ONFADEINCOMPLETE on this node while it runs
// cannot change the string in use.
void TOpacityNode::FadeInComplete() { RunScript(std::string(onFadeInComplete_)); }
void TOpacityNode::FadeOutComplete() { RunScript(std::string(onFadeOutComplete_)); }

void TOpacityNode::SetVisible(bool on) {
  TRectNode::SetVisible(on);
  opacity_ = on ? 1.0f : 0.0f;
  if (!fading_) return;
  // Cleared before the completion runs, so a completion that calls SetVisible again does not
  // complete the same fade twice. Which completion runs depends on the direction of the fade, not
  // on the value of on.
  fading_ = false;
  type_ = otParent;
  if (fadeIn_)
    FadeInComplete();
  else
    FadeOutComplete();
}

void TOpacityNode::Tick(int dt) {
  TRectNode::Tick(dt);
  if (!fading_) return;
  // The pause counts down only while a fade is running. With 50 left and ticks of 30 it goes to
  // 20, then to 0, and that second tick already takes its full 30 off remaining_. The field itself
  // is used up, so a later fade starts without the delay unless ALPHAPAUSE is set again.
  if (alphaPause_ > 0) alphaPause_ = std::max(alphaPause_ - dt, 0);
  if (alphaPause_ != 0) return;
  remaining_ -= dt;
  if (remaining_ <= 0) {
    remaining_ = 0;
    // With the flag down, SetVisible(false) only hides the node, and the completion runs once,
    // from the branch below.
    fading_ = false;
    type_ = otParent;
    if (!fadeIn_) SetVisible(false);
    if (fadeIn_)
      FadeInComplete();
    else
      FadeOutComplete();
  }
  if (alphaTime_ == 0)
    opacity_ = 1.0f;
  else
    opacity_ = fadeIn_ ? 1.0f - float(remaining_) / float(alphaTime_) : float(remaining_) / float(alphaTime_);
  Invalidate(true);
}

void TOpacityNode::ExeMethod(const std::string& name) {
  if (name == "FADEIN")
    FadeIn();
  else if (name == "FADEOUT")
    FadeOut();
  else
    TRectNode::ExeMethod(name);
}

void TOpacityNode::AssignTo(TSimpleNode* dest) {
  auto* d = AssignTarget<TOpacityNode>(*this, dest);
  TRectNode::AssignTo(dest);
  // The copy receives the effective opacity, which for a PARENT pattern is its parent's.
  // SetOpacity also picks a type from the value, so type_ must be copied after it. A fade in
  // progress is not carried over.
  d->SetOpacity(GetOpacity());
  d->type_ = type_;
  d->alphaPause_ = alphaPause_;
  d->alphaTime_ = alphaTime_;
  d->onFadeInComplete_ = onFadeInComplete_;
  d->onFadeOutComplete_ = onFadeOutComplete_;
}

bool TOpacityNode::SetProperty(const std::string& keyword, const std::string& value) {
  try {
    if (keyword == "ALPHAPAUSE") {
      alphaPause_ = NodeIntValue(value);
    } else if (keyword == "ALPHATIME") {
      alphaTime_ = NodeIntValue(value);
    } else if (keyword == "ONFADEINCOMPLETE") {
      onFadeInComplete_ = value;
    } else if (keyword == "ONFADEOUTCOMPLETE") {
      onFadeOutComplete_ = value;
    } else if (keyword == "OPACITYTYPE") {
      // A value other than SELF or PARENT leaves the type as it was and still counts as handled.
      if (value == "SELF") type_ = otSelf;
      else if (value == "PARENT") type_ = otParent;
    } else if (keyword == "OPACITY") {
      // The own value only: the type stays and the geometry waits for its next rebuild.
      opacity_ = float(NodeIntValue(value)) / 100.0f;
    } else {
      return TRectNode::SetProperty(keyword, value);
    }
  } catch (const std::exception&) {
    NodePropertyFault("TOpacityNode.SetProperty fault: control - ", Name(), keyword, value);
    return false;
  }
  return true;
}

bool TOpacityNode::GetProperty(const std::string& keyword, std::string& value) {
  if (keyword == "ALPHAPAUSE") value = std::to_string(alphaPause_);
  else if (keyword == "ALPHATIME") value = std::to_string(alphaTime_);
  else return TRectNode::GetProperty(keyword, value);
  return true;
}

// ---------------------------------------------------------------- TFlashNode

void TFlashNode::SetFlash(bool on) {
  if (on == flashing_) return;
  flashing_ = on;
  phaseTime_ = 0;
  phase_ = false;
  // When flashing by visibility, the node hides at the start, matching phase_ false, and is shown
  // again at the end; FlashEnd and its notification belong to flashing by look only.
  if (flashVisible_)
    SetVisible(!on);
  else if (on)
    ToggleOn();
  else
    FlashEnd();
}

void TFlashNode::StartFlash() {
  // Set before SetFlash, which returns early on a node that is already flashing; such a node keeps
  // its phase and only has its countdown restarted.
  countdown_ = flashTime_;
  SetFlash(true);
}

void TFlashNode::ToggleOn() { Invalidate(false); }
void TFlashNode::ToggleOff() { Invalidate(false); }

void TFlashNode::FlashEnd() {
  Invalidate(false);
  if (onFlashEnd_) onFlashEnd_(this);
}

void TFlashNode::Tick(int dt) {
  TOpacityNode::Tick(dt);
  if (!flashing_) return;
  if (countdown_ > 0) {
    countdown_ -= dt;
    if (countdown_ <= 0) {
      countdown_ = 0;
      SetFlash(false);
      return;
    }
  }
  phaseTime_ += float(dt);
  // The phase flips once frequency_ is reached, and the excess is dropped: with 100 and ticks of
  // 40 it flips at 120 and counts from 0 again. A frequency_ of 0 flips on every tick.
  if (phaseTime_ < float(frequency_)) return;
  phase_ = !phase_;
  if (flashVisible_)
    SetVisible(phase_);
  else if (phase_)
    ToggleOn();
  else
    ToggleOff();
  phaseTime_ = 0;
}

void TFlashNode::AssignTo(TSimpleNode* dest) {
  auto* d = AssignTarget<TFlashNode>(*this, dest);
  TOpacityNode::AssignTo(dest);
  d->frequency_ = frequency_;
  d->flashTime_ = flashTime_;
  d->flashVisible_ = flashVisible_;
  // Comes last because SetFlash on the copy reads the flashVisible_ assigned above. The remaining
  // countdown and the end notification stay with the pattern.
  d->SetFlash(flashing_);
}

bool TFlashNode::SetProperty(const std::string& keyword, const std::string& value) {
  try {
    if (keyword == "FLASH") SetFlash(value == "1");
    else if (keyword == "FLASHVISIBLE") flashVisible_ = value == "1";
    else if (keyword == "FLASHTIME") flashTime_ = NodeIntValue(value);
    else if (keyword == "FLASHFREQUENCY") frequency_ = NodeIntValue(value);
    else return TOpacityNode::SetProperty(keyword, value);
  } catch (const std::exception&) {
    NodePropertyFault("TFlashNode.SetProperty fault: control - ", Name(), keyword, value);
    return false;
  }
  return true;
}

bool TFlashNode::GetProperty(const std::string& keyword, std::string& value) {
  if (keyword == "FLASH") value = NodeBoolText(flashing_);
  else if (keyword == "FLASHFREQUENCY") value = std::to_string(frequency_);
  else return TOpacityNode::GetProperty(keyword, value);
  return true;
}
