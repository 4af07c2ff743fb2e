/*
 * Plays the node's children as a flicker: each tick shows the next child and hides the others. The
 * noise level is the image alpha given to the picture children through SetNoiseLevel. A splash
 * starts a countdown, at whose end Tick puts the level back to the basic one.
 */
#include "mission/HudNoise.h"

#include <algorithm>
#include <exception>

#include "interface/IE_ImageNode.h"
#include "interface/IE_PropertyText.h"

TNoiseGenerator::TNoiseGenerator() { SetTicked(true); }

// A call with the current level changes nothing, so a child added later gets its alpha at the next
// change of level.
void TNoiseGenerator::SetNoiseLevel(int level) {
  if (level == level_) return;
  level_ = level;
  // Only pictures have an image alpha; other children are left as they are.
  for (int i = 0; i < ChildCount(); ++i)
    if (auto* picture = dynamic_cast<TImageNode*>(GetChild(i))) picture->SetImageAlpha(level);
}

void TNoiseGenerator::Splash() {
  SetNoiseLevel(std::min(100, level_));
  splashTimer_ = splashTime_;
}

void TNoiseGenerator::Tick(int dt) {
  TOpacityNode::Tick(dt);
  if (splashTimer_ > 0) {
    splashTimer_ -= dt;
    if (splashTimer_ <= 0) {
      splashTimer_ = 0;
      SetNoiseLevel(basic_);
    }
  }
  const int count = ChildCount();
  // Without pictures there is nothing to show.
  if (count == 0) {
    frame_ = 0;
    return;
  }
  // Steps by tick and not by time: three children run 0, 1, 2, 0. A child that is no TSensNode
  // still takes a turn, though its visibility is not switched.
  if (++frame_ >= count) frame_ = 0;
  for (int i = 0; i < count; ++i) {
    auto* child = dynamic_cast<TSensNode*>(GetChild(i));
    if (child && child->Visible() != (i == frame_)) child->SetVisible(i == frame_);
  }
}

void TNoiseGenerator::ExeMethod(const std::string& name) {
  if (name == "SPLASH") Splash();
  else TOpacityNode::ExeMethod(name);
}

void TNoiseGenerator::AssignTo(TSimpleNode* dest) {
  auto* d = AssignTarget<TNoiseGenerator>(*this, dest);
  TOpacityNode::AssignTo(dest);
  d->basic_ = basic_;
  d->splashTime_ = splashTime_;
  // Goes through SetNoiseLevel so that dest's pictures take the alpha along with the number.
  d->SetNoiseLevel(level_);
}

bool TNoiseGenerator::SetProperty(const std::string& keyword, const std::string& value) {
  try {
    if (keyword == "BASICNOISELEVEL") basic_ = NodeIntValue(value);
    else if (keyword == "NOISELEVEL") SetNoiseLevel(NodeIntValue(value));
    else if (keyword == "SPLASHTIME") splashTime_ = NodeIntValue(value);
    else return TOpacityNode::SetProperty(keyword, value);
  } catch (const std::exception&) {
    NodePropertyFault("TNoiseGenerator.SetProperty fault: control - ", Name(), keyword, value);
    return false;
  }
  return true;
}

bool TNoiseGenerator::GetProperty(const std::string& keyword, std::string& value) {
  if (keyword == "BASICNOISELEVEL") value = std::to_string(basic_);
  else if (keyword == "NOISELEVEL") value = std::to_string(level_);
  else if (keyword == "SPLASHTIME") value = std::to_string(splashTime_);
  else return TOpacityNode::GetProperty(keyword, value);
  return true;
}
