#pragma once
// Small readouts of one game object's value: a two-part bar whose colours follow the
// value, bound to one parameter or to a ship's whole strength, and the speed and range
// numbers.
#include <array>
#include <cstdint>
#include <string>

#include "interface/IE_EditNode.h"
#include "interface/IE_NodeLink.h"

class TBaseGameObject;

class TActiveHelperBar : public TMegaButton {
 public:
  // The colour pairs: by value above 0.5, above 0.25, and the rest.
  enum Level { k100 = 0, k50 = 1, k25 = 2 };

  // Held as a double so that the parts of a width split exactly (1 - 0.3 is 0.7).
  double Value() const { return value_; }
  void SetValue(double v) { value_ = v; }
  int Direction() const { return direction_; }
  // The colour of the first (part 0) or second (part 1) part at a level.
  uint32_t Colour(int part, int level) const { return colours_[size_t(part * 3 + level)]; }
  // The level the value picks.
  static int LevelOf(double v) { return v > 0.5f ? k100 : v > 0.25f ? k50 : k25; }
  // The two parts, or nullptr before the first tick, when missing or deleted.
  TMegaButton* Part1() const { return bar1_.As<TMegaButton>(); }
  TMegaButton* Part2() const { return bar2_.As<TMegaButton>(); }

  virtual void UpdateValue() {}

  // Binds the parts on the first tick, reads the value and lays the two parts out; the
  // inherited tick does not run.
  void Tick(int dt) override;
  void AssignTo(TSimpleNode* dest) override;
  bool SetProperty(const std::string& keyword, const std::string& value) override;

 protected:
  // Reports a bad value of one of the class's keywords.
  void Fault(const char* prefix, const std::string& keyword, const std::string& value) const;

  double value_ = 0;

 private:
  int direction_ = 0;
  std::array<uint32_t, 6> colours_{};
  bool partsBound_ = false;
  TNodeLink bar1_, bar2_;
};

// A bar of one parameter (PARAMID) of one object (OBJPOINTER): cur / max.
class TAHObjParamBar : public TActiveHelperBar {
 public:
  const std::string& ParamId() const { return paramId_; }
  const std::string& PendingObject() const { return objText_; }
  void UpdateValue() override;
  void AssignTo(TSimpleNode* dest) override;
  bool SetProperty(const std::string& keyword, const std::string& value) override;

 private:
  // Binds once both the parameter and the object are known.
  void TryBind();

  std::string paramId_, objText_;
};

// A bar of a ship's whole strength: shield, armor and durability together. A drop makes
// the parent's third child flash, on and on while the ship is low.
class TAHObjComplexParamBar : public TActiveHelperBar {
 public:
  double LastValue() const { return last_; }
  bool Low() const { return low_; }
  void UpdateValue() override;

 private:
  double last_ = -1;
  bool low_ = true;
};

// The speed of an object, rounded, as its text.
class TAHSpeed : public TMegaButton {
 public:
  void Tick(int dt) override;
  bool SetProperty(const std::string& keyword, const std::string& value) override;

 private:
  int shown_ = 0;
  bool hasShown_ = false;
};

// The surface distance from an object to the player ship as its text; it also holds a
// second object it does not show.
class TAHRange : public TMegaButton {
 public:
  // The second object's identifier, 0 when none.
  uint32_t SecondObject() const { return second_; }
  void Tick(int dt) override;
  bool SetProperty(const std::string& keyword, const std::string& value) override;

 private:
  uint32_t second_ = 0;
  int shown_ = 0;
  bool hasShown_ = false;
};
