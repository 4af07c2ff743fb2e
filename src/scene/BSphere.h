#pragma once
// The bounding-sphere tree of a render unit that can be hit: a container whose radius
// covers the unit, with one sphere per sphere shape of its model below it. The spheres
// are units, so they follow the unit's world matrix.
#include <cstdint>
#include <string>

#include "scene/BaseRenderUnit.h"

// {A62FEBD3-CB1D-428F-AD29-683B07A13F62}
constexpr GUID IID_IBoundingSphere2 = {0xA62FEBD3, 0xCB1D, 0x428F, {0xAD, 0x29, 0x68, 0x3B, 0x07, 0xA1, 0x3F, 0x62}};

class IBoundingSphere2 : public virtual IEngineObject {
 public:
  virtual float GetWorldRadius() = 0;
  virtual void GetWorldCenter(D3DVECTOR& out) = 0;
  virtual void GetLocalCenter(D3DVECTOR& out) = 0;
  virtual float GetRadius() = 0;
  // Walks the child spheres: FirstChild starts, NextChild gives one per call.
  virtual void FirstChild(int32_t& iterator) = 0;
  virtual bool NextChild(int32_t& iterator, IBoundingSphere2*& sphere) = 0;
  virtual void Kill() = 0;

 protected:
  ~IBoundingSphere2() = default;
};

class BSphereClass : public TBaseRenderUnit, public IBoundingSphere2 {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<BSphereClass>; }
  HRESULT QueryInterface(REFIID iid, void** out) override;
  void SmartTransform(const D3DMATRIX* parentWorld) override;
  void Kill() override { TBaseRenderUnit::Kill(); }
  TBaseRenderUnit* CreateCopy(BRUClass cls, TBaseRenderUnit* parent) override;
  // The nearest container: the sphere itself or an ancestor.
  virtual bool GetContainer(BSphereClass*& container);

  float GetWorldRadius() override { return worldRadius_; }
  void GetWorldCenter(D3DVECTOR& out) override { out = GetPosition(); }
  void GetLocalCenter(D3DVECTOR& out) override;
  float GetRadius() override { return sphereRadius_; }
  void FirstChild(int32_t& iterator) override { iterator = 0; }
  bool NextChild(int32_t& iterator, IBoundingSphere2*& sphere) override;

  // The centre in the parent's space; the world position follows at once.
  void SetCenter(const D3DVECTOR& v);
  void SetRadius(float r) {
    sphereRadius_ = r;
    worldRadius_ = r;
  }
  void SetSphereName(const std::string& name) { sphereName_ = name; }
  const std::string& GetSphereName() const { return sphereName_; }

 protected:
  friend class TBaseRenderUnit;
  BSphereClass() = default;

  std::string sphereName_;
  float sphereRadius_ = 0;
  float worldRadius_ = 0;
};

class BSpheresContainerClass : public BSphereClass {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<BSpheresContainerClass>; }
  void Init(TBaseRenderUnit* parent) override;
  // Covers the parent's bounding box, then transforms as a sphere.
  void SmartTransform(const D3DMATRIX* parentWorld) override;
  // Each hears when the other goes.
  void OnAdded(TBaseRenderUnit* parent) override;
  // The sphere tree is never ticked.
  void MakeTicks(float) override {}
  bool GetContainer(BSphereClass*& container) override {
    container = this;
    return true;
  }

 protected:
  friend class TBaseRenderUnit;
  BSpheresContainerClass() = default;
};
