#pragma once
// A sun of the space environment: an invisible unit that carries a sun light's colour and
// position, with which render units light themselves.
//
// Built so far: the colours and the flags; the environment's loader builds suns from its
// model later.
#include "platform/d3d/d3dtypes.h"
#include "scene/BaseRenderUnit.h"

class TSunsClass : public TBaseRenderUnit {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<TSunsClass>; }
  // Blended pass and the suns bit.
  void Init(TBaseRenderUnit* parent) override {
    TBaseRenderUnit::Init(parent);
    SetFlags(BRU_BLENDED | BRU_SUNS);
  }
  const D3DCOLORVALUE& GetLightColor() const { return lightColor_; }
  void SetLightColor(const D3DCOLORVALUE& c) { lightColor_ = c; }
  // The specular colour as floats (each byte / 255).
  D3DCOLORVALUE GetColor() const {
    return {float((specular_ >> 16) & 0xFF) / 255.0f, float((specular_ >> 8) & 0xFF) / 255.0f,
            float(specular_ & 0xFF) / 255.0f, float((specular_ >> 24) & 0xFF) / 255.0f};
  }
  void SetSpecular(D3DCOLOR c) { specular_ = c; }

 protected:
  friend class TBaseRenderUnit;
  TSunsClass() = default;

 private:
  D3DCOLORVALUE lightColor_{};
  D3DCOLOR specular_ = 0;
};
