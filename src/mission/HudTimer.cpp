#include "mission/HudTimer.h"

#include <algorithm>
#include <charconv>
#include <exception>

#include "interface/DeskTop.h"
#include "interface/IE_PropertyText.h"
#include "interface/iTools.h"

namespace {
// Where a running clock always stands, whatever a script sets.
constexpr int kLeft = 15, kTop = 400;
// Seconds a script may start a clock at: beyond this the milliseconds would not fit.
constexpr int kMaxSeconds = 2147483;

// Two digits of 0..99: the last two characters of value + 100.
char* TwoDigits(char* out, int64_t value) {
  const int64_t v = value + 100;
  *out++ = char('0' + (v / 10) % 10);
  *out++ = char('0' + v % 10);
  return out;
}
}  // namespace

TGameTimer::TGameTimer() { SetTicked(true); }

void TGameTimer::Start(int seconds) {
  time_ = int64_t(std::clamp(seconds, 0, kMaxSeconds)) * 1000;
  SetVisible(true);
}

void TGameTimer::Stop() {
  time_ = 0;
  SetVisible(false);
}

void TGameTimer::Show(const char* text, size_t length) {
  const std::string_view now(text, length);
  if (now != GetText()) {
    shown_.assign(now);
    SetText(shown_);
  }
  SetTop(kTop);
  SetLeft(kLeft);
}

void TGameTimer::Tick(int dt) {
  TLabelNode::Tick(dt);
  if (DeskTop && DeskTop->paused) return;
  char buf[48];
  char* end = buf;
  if (!countdown_) {
    time_ += dt;
    end = std::to_chars(buf, buf + 24, time_ / 60000).ptr;
    *end++ = ':';
    end = TwoDigits(end, (time_ % 60000) / 1000);
    Show(buf, size_t(end - buf));
    return;
  }
  if (time_ <= 0) return;
  time_ -= dt;
  if (time_ < 1) {
    Stop();
    return;
  }
  end = std::to_chars(buf, buf + 24, time_ / 60000).ptr;
  *end++ = ':';
  end = TwoDigits(end, (time_ % 60000) / 1000);
  *end++ = ':';
  end = TwoDigits(end, (time_ % 60000) % 1000 / 10);
  Show(buf, size_t(end - buf));
}

void TGameTimer::ExeMethod(const std::string& name) {
  if (name == "STOPTIMER") Stop();
  else TLabelNode::ExeMethod(name);
}

void TGameTimer::AssignTo(TSimpleNode* dest) {
  auto* d = AssignTarget<TGameTimer>(*this, dest);
  TLabelNode::AssignTo(dest);
  d->countdown_ = countdown_;
}

bool TGameTimer::SetProperty(const std::string& keyword, const std::string& value) {
  try {
    if (keyword == "COUNTDOWN") countdown_ = value == "1";
    else if (keyword == "TIMER") Start(NodeIntValue(value));
    else return TLabelNode::SetProperty(keyword, value);
  } catch (const std::exception&) {
    NodePropertyFault("TGameTimer.SetProperty fault: control - ", Name(), keyword, value);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- TGameTimers

namespace {
// A screen without the clock is fine (the services then do nothing); a node of that name
// that is no clock is reported.
TSimpleNode* BindTimer(const char* name) {
  if (!DeskTop) return nullptr;
  uint8_t flag = 0;
  TSimpleNode* node = DeskTop->GetChild(flag, name, false);
  if (node && !dynamic_cast<TGameTimer*>(node)) {
    InterfaceError(std::string("TDeskTop.Upload fault: ") + name + " is a " + node->ClassName() + ", not a TGameTimer", 1);
    return nullptr;
  }
  return node;
}
}  // namespace

void TGameTimers::Upload() {
  countdown_.Set(BindTimer("CountdownTimer"));
  mission_.Set(BindTimer("GameTimer"));
}
