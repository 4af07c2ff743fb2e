#pragma once
// A lamp: a small glowing light on a model (a navigation light, a window, a jet glow). It
// draws one glow sprite of the shared template "fx_simple_lamp" with its colour scaled by
// its value, which pulses in one of its modes. It can also light the model it belongs
// to: the parent's light set-up turns lamps with a non-zero Dynamic among its children
// into point lights.
#include <cstdint>
#include <string>

#include "platform/d3d/d3dtypes.h"
#include "scene/BaseRenderUnit.h"

class ITeskTexture;
class IDynamicTargetPosition;
class FXParticleClass;

class TLampClass : public TBaseRenderUnit {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<TLampClass>; }
  // Named "Lamp", a sinus-mode blended lamp of full value, offered to the tick manager.
  void Init(TBaseRenderUnit* parent) override;
  void Free() override;
  // A lamp draws only in the blended pass.
  bool IsHiddenInPass(int32_t pass) override;
  void RenderSelf() override {}
  // The copy takes the copied glow as its own, so a copied lamp glows too.
  TBaseRenderUnit* CreateCopy(BRUClass cls, TBaseRenderUnit* parent) override;
  // The pulse; nothing while the game is paused.
  void Tick(float dtMs) override;
  void RenderInList(int16_t layer, int32_t pass) override;
  void CollectFramePasses(FramePassLists& lists) override { AddVisitWhereShown(lists); }

  // The glow colour follows: Color with red, green and blue scaled by the value.
  void SetValue(float v);
  float GetValue() const { return value_; }
  void SetBaseValue(float v);
  // The value as the base value times f (engine power for jet glows).
  void SetValueFactor(float f) { SetValue(baseValue_ * f); }
  void SetColor(D3DCOLOR c) { color_ = c; }
  D3DCOLOR GetColor() const { return color_; }
  void SetDynamic(float d) { dynamic_ = d; }
  float GetDynamic() const { return dynamic_; }
  void SetFrequency(float f) { frequency_ = f; }
  float GetFrequency() const { return frequency_; }
  void SetPhase(float p) { phase_ = p; }
  float GetPhase() const { return phase_; }
  float GetSize() const { return size_; }
  // Size and the glow's size.
  void SetSize(float s);
  // The glow's own size; Size stays as it is.
  void SetBrightness(float s);
  void SetSizeFactor(float f) { SetBrightness(size_ * f); }
  // The glow size jumps to Size times a random factor between 1 − a and 1 + a.
  void Flicker();
  // The mode bits: one of sinus, blink and flicker at a time; static is kept apart.
  void ClearModes();
  void SetSinus();
  void SetBlink();
  void SetStatic();
  void SetFlicker(float amplitude);
  // The glow: a copy of the shared template "fx_simple_lamp", a child of the lamp that
  // does not update itself. While no such template is registered the lamp has no glow.
  void CreateParticle();
  FXParticleClass* GetParticle() const { return particle_; }
  // Loads the texture by name for the glow; nothing without a glow.
  void SetTexture(const std::string& fileName);
  // The texture of the glow (lent by the texture manager).
  void SetTextureObject(ITeskTexture* texture);
  ITeskTexture* GetTextureObject() const { return texture_; }
  float GetBaseValue() const { return baseValue_; }
  float GetAmplitude() const { return amplitude_; }
  // The lamp takes the unit's position before each drawing; after the unit has gone it
  // stays where the unit was last seen.
  void AttachTo(TBaseRenderUnit* unit);
  IDynamicTargetPosition* GetFollow() const { return follow_; }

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
  FXParticleClass* particle_ = nullptr;
  IDynamicTargetPosition* follow_ = nullptr;
  ITeskTexture* texture_ = nullptr;
};
