#pragma once
// A coloured translucent sphere model put around a unit (shield bubbles, the debug view
// of bounding spheres).
#include <string>

#include "scene/FXBase.h"

class FXSphereClass : public FXBaseClass {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<FXSphereClass>; }
  void Init(TBaseRenderUnit* parent) override;
  void RenderSelf() override;
  // The sphere sits at its parent's origin.
  void SetPosition(const D3DVECTOR&) override {}
  void SetFromDescStruct(const void* record) override;
  TBaseRenderUnit* CreateCopy(BRUClass cls, TBaseRenderUnit* parent) override;
  void Tick(float) override {}
  void CreateFromLua(const std::string& id) override;

  void LoadMesh(const std::string& meshId);
  // The material's ambient colour from the colour and opacity, the radius as scale.
  void UpdateBaseParams();

  float Opacity() const { return opacity_; }
  D3DCOLOR Color() const { return color_; }
  float Radius() const { return radius_; }

 protected:
  friend class TBaseRenderUnit;
  FXSphereClass() = default;

 private:
  float opacity_ = 0.5f;
  D3DCOLOR color_ = 0x808080;
  float radius_ = 100.0f;
};

void RegisterSphereFXTypes();
