#pragma once
// A sun of the space environment: an invisible unit that carries a sun light's colour and
// position, with which render units light themselves.
#include <string>

#include "platform/d3d/d3dtypes.h"
#include "scene/BaseRenderUnit.h"

class CMTreeClass;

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
  // Colour and position from the model's light; a shape "<light>_mesh" gives the sun its
  // size and place and makes it face the camera. A missing light is fatal.
  void LoadFromLight(const CMTreeClass& tree, const std::string& lightName);
  // Leaves the current environment's list of suns.
  void Free() override;

 protected:
  friend class TBaseRenderUnit;
  TSunsClass() = default;

 private:
  D3DCOLORVALUE lightColor_{};
  D3DCOLOR specular_ = 0;
};
