#pragma once
// Variators: invisible nodes that animate one property of another node along a curve,
// with a delay, passes, reversal, a Lua script at the end and a next variator to start.
// The bound classes each write one property; the group node starts and stops its
// children together.
#include <cstdint>
#include <string>

#include "interface/IE_NodeLink.h"
#include "interface/IE_Nodes.h"

class TVariator : public TScriptNode {
 public:
  enum TCurve { vcExternal = 0, vcLine, vcSqr, vcSqrt, vcSin, vcLambda };

  TVariator();
  ~TVariator() override;

  // The control by a lookup of the whole tree; a name not found, or a node this class
  // cannot drive, leaves none and is an interface error (level 2).
  void SetControlName(const std::string& name);
  void SetFunctionName(const std::string& name);
  // The next variator among the parent's descendants.
  void SetNextVarName(const std::string& name);
  void Start();
  void Stop();
  void SetPaused(bool on);
  bool Running() const { return Ticked(); }
  bool Paused() const { return paused_; }

  // The value at the current position of the pass, written into the control.
  float GetValue();
  // f(t) of the curve (EXTERNAL runs its Lua).
  float Curve(float t);
  // The node driven, or none (never set, or deleted since).
  TSimpleNode* Control() const { return control_.Get(); }

  void Tick(int dt) override;
  void ExeMethod(const std::string& name) override;
  void AssignTo(TSimpleNode* dest) override;
  bool SetProperty(const std::string& keyword, const std::string& value) override;
  bool GetProperty(const std::string& keyword, std::string& value) override;

 protected:
  // Whether the node is one this class can drive.
  virtual bool Accepts(TSimpleNode*) const { return true; }
  // A class that drives something other than a node runs without one.
  virtual bool NeedsControl() const { return true; }
  // BEGINVALUE and ENDVALUE are hexadecimal ARGB colours.
  virtual bool ColourValues() const { return false; }
  virtual const char* FaultPrefix() const { return "TVariator.SetProperty fault: control - "; }
  // Writes the value for curve value f into the control (which is there and accepted).
  virtual void Apply(float) {}

  float Value(float f) const { return float(begin_) + f * float(end_ - begin_); }
  // Each channel of the two colours mixed by f, limited to a byte.
  uint32_t MixColour(float f) const;
  static int RoundInt(float v);

 private:
  float External(float t);
  void Finish();

  TNodeLink control_;
  TNodeLink next_;
  int32_t begin_ = 0, end_ = 100;
  int32_t time_ = 1000, activation_ = 0;
  int curve_ = vcLine;
  std::string extFunc_;
  // The EXTFUNC text the Lua chunk kept for this variator was compiled from.
  std::string compiledFrom_;
  int32_t repeat_ = 1;
  bool reverse_ = false;
  std::string onComplete_;

  bool forward_ = true;
  int32_t delayLeft_ = 0, timeLeft_ = 0, passesLeft_ = 0;
  float t_ = 0;
  bool paused_ = false;
};

// Starts and stops its child variators together.
class TVarNode : public TScriptNode {
 public:
  void ExeMethod(const std::string& name) override;
};

// Registers the variator classes and the group with the class registry.
void RegisterVariatorClasses();
