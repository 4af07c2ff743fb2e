#pragma once
// A lamp: a small glowing light on a model (a navigation light, a window). It can also
// light the model it belongs to: the parent's light set-up turns lamps with a non-zero
// Dynamic among its children into point lights.
//
// Built so far: the lamp's fields, its set-up, its modes and the values the light set-up
// reads; the glow particle exists once the effects register "fx_simple_lamp", and the
// pulse comes with the effects.
#include <cstdint>

#include "platform/d3d/d3dtypes.h"
#include "scene/BaseRenderUnit.h"

class ITeskTexture;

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
  // The glow's own size; Size stays as it is.
  void SetSize(float s);
  void SetBrightness(float s);
  // The mode bits: one of sinus, blink and flicker at a time; static is kept apart.
  void ClearModes();
  void SetSinus();
  void SetBlink();
  void SetStatic();
  // The glow: a copy of the shared template "fx_simple_lamp", a child of the lamp. While
  // no such template is registered the lamp has no glow and shows nothing.
  void CreateParticle();
  TBaseRenderUnit* GetParticle() const { return particle_; }
  // The texture of the glow (lent by the texture manager).
  void SetTextureObject(ITeskTexture* texture) { texture_ = texture; }
  ITeskTexture* GetTextureObject() const { return texture_; }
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
  TBaseRenderUnit* particle_ = nullptr;
  ITeskTexture* texture_ = nullptr;
};
