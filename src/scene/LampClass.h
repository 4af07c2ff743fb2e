#pragma once
// A lamp: a small glowing light on a model (a navigation light, a window). It can also
// light the model it belongs to: the parent's light set-up turns lamps with a non-zero
// Dynamic among its children into point lights.
//
// Built so far: the lamp's fields, its set-up and the values the light set-up reads;
// the glow particle and the pulse come with the effects.
#include <cstdint>

#include "platform/d3d/d3dtypes.h"
#include "scene/BaseRenderUnit.h"

class TLampClass : public TBaseRenderUnit {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<TLampClass>; }
  // Named "Lamp", a sinus-mode blended lamp of full value, offered to the tick manager.
  void Init(TBaseRenderUnit* parent) override;

  void SetValue(float v) { value_ = v; }
  float GetValue() const { return value_; }
  void SetColor(D3DCOLOR c) { color_ = c; }
  D3DCOLOR GetColor() const { return color_; }
  void SetDynamic(float d) { dynamic_ = d; }
  float GetDynamic() const { return dynamic_; }
  void SetFrequency(float f) { frequency_ = f; }
  float GetFrequency() const { return frequency_; }
  void SetPhase(float p) { phase_ = p; }
  float GetPhase() const { return phase_; }
  float GetSize() const { return size_; }
  float GetBaseValue() const { return baseValue_; }
  float GetAmplitude() const { return amplitude_; }

 protected:
  friend class TBaseRenderUnit;
  TLampClass() = default;

 private:
  float phase_ = 0;
  float frequency_ = 1.0f;
  float value_ = 1.0f;
  D3DCOLOR color_ = 0xFFFFFF;
  float size_ = 10.0f;
  float baseValue_ = 1.0f;
  float amplitude_ = 0.5f;
  float dynamic_ = 0;
};
