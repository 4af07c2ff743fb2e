#pragma once
// The in-flight clocks: a label that counts up from zero ("m:ss") or down to zero
// ("m:ss:hh", hiding itself at the end), held while the game is paused and kept in the
// screen's corner. The desktop binds two of them for the timer services.
#include <cstdint>
#include <string>

#include "interface/IE_LabelNode.h"
#include "interface/IE_NodeLink.h"

class TGameTimer : public TLabelNode {
 public:
  TGameTimer();

  // Shows the timer at `seconds` (negative counts as 0).
  void Start(int seconds);
  // Back to 0, hidden.
  void Stop();
  int64_t GetSeconds() const { return time_ / 1000; }
  int64_t Time() const { return time_; }
  bool Countdown() const { return countdown_; }

  void Tick(int dt) override;
  void ExeMethod(const std::string& name) override;
  void AssignTo(TSimpleNode* dest) override;
  bool SetProperty(const std::string& keyword, const std::string& value) override;

 private:
  // Sets the text only when it differs from the shown one.
  void Show(const char* text, size_t length);

  // Milliseconds; wide so a clock left counting up for weeks does not wrap.
  int64_t time_ = 0;
  bool countdown_ = false;
  std::string shown_;
};

// The two clocks of the in-flight screen, bound by name; a clock a script has deleted is
// none.
class TGameTimers {
 public:
  void Upload();
  // "CountdownTimer" and "GameTimer", or nullptr.
  TGameTimer* Countdown() const { return countdown_.As<TGameTimer>(); }
  TGameTimer* Mission() const { return mission_.As<TGameTimer>(); }

 private:
  TNodeLink countdown_, mission_;
};
