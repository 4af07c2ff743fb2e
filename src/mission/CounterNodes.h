#pragma once
// Labels that rewrite their text every tick from game data: the player's kills, the ships
// targeting an object, the distance from the player's ship to an object, and one value of
// a game object. They take no input.
#include <cstdint>
#include <string>

#include "interface/IE_LabelNode.h"

class TFragCounterNode : public TLabelNode {
 public:
  TFragCounterNode();
  void Tick(int dt) override;

 private:
  std::string shown_;
};

class TTargetedCounterNode : public TLabelNode {
 public:
  TTargetedCounterNode();
  void Tick(int dt) override;

 private:
  std::string shown_;
};

class TDistanceNode : public TLabelNode {
 public:
  TDistanceNode();
  void Tick(int dt) override;

 private:
  std::string shown_;
};

class TGamePropertyNode : public TLabelNode {
 public:
  enum class Mode { Digit, Percent };
  TGamePropertyNode();
  void Tick(int dt) override;
  void AssignTo(TSimpleNode* dest) override;
  bool SetProperty(const std::string& keyword, const std::string& value) override;
  bool GetProperty(const std::string& keyword, std::string& value) override;

  const std::string& ParamId() const { return paramId_; }
  Mode VisualMode() const { return mode_; }

 private:
  // Finds the parameter named PARAMID among the bound object's parameters.
  void LookUpParam();

  std::string paramId_;
  Mode mode_ = Mode::Digit;
  // The parameter by identifier: one that ends reads as not found.
  uint32_t paramObjectId_ = 0;
  std::string shown_;
};
