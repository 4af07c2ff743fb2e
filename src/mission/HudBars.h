#pragma once
// Small readouts of one game object's value: a two-part bar whose colours follow the
// value, bound to one parameter or to a ship's whole strength, and the speed and range
// numbers.
#include "interface/IE_EditNode.h"

class TActiveHelperBar : public TMegaButton {
 public:
  float Value() const { return value_; }
  void SetValue(float v) { value_ = v; }

 protected:
  float value_ = 0;
};

class TAHObjParamBar : public TActiveHelperBar {};
class TAHObjComplexParamBar : public TActiveHelperBar {};
class TAHSpeed : public TMegaButton {};
class TAHRange : public TMegaButton {};
