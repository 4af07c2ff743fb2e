/*
 * Declares an effect that is at once a scene unit and a sprite. As a unit it is set up, ticked,
 * transformed and copied through the base overrides, and as a sprite it supplies its name, size,
 * texture, colour, place and matrix through ISpriteRender. Depth and material type are plain
 * stored values that callers set and read back.
 */
#pragma once
// A hit mark: a textured square laid flat on the surface that was hit, which fades in
// from its second colour to its first and back out again.
#include <string>

#include "scene/FXBase.h"
#include "scene/FXParticle.h"
#include "scene/SpritesRenderer.h"

class FXDefectClass : public FXBaseClass, public ISpriteRender, public IMaterialType {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<FXDefectClass>; }
  HRESULT QueryInterface(REFIID iid, void** out) override;
  void Init(TBaseRenderUnit* parent) override;
  void RenderSelf() override;
  void RenderInList(int16_t layer, int32_t pass) override;
  void CollectFramePasses(FramePassLists& lists) override { AddVisitWhereShown(lists); }
  void SmartTransform(const D3DMATRIX* parentWorld) override;
  void SetFromConfig(IFXConfigBase* config) override;
  TBaseRenderUnit* CreateCopy(BRUClass cls, TBaseRenderUnit* parent) override;
  void Tick(float dt) override;
  const D3DMATRIX& CalcBillboardMatrix() override;
  void CreateFromLua(const std::string& id) override;

  // --- ISpriteRender, IMaterialType ---
  std::string GetSpriteName() override { return GetName(); }
  float GetSize() override { return size_; }
  void GetTexture(IDirect3DBaseTexture9*& texture) override;
  using TBaseRenderUnit::GetPosition;
  // Declaring this overload alone would hide the base class's GetPosition; the using-declaration
  // above keeps both callable.
  void GetPosition(D3DVECTOR& out) override;
  D3DCOLOR GetColor() override;
  const D3DMATRIX& GetMatrix() override { return CalcBillboardMatrix(); }
  void SetDepth(float depth) override { depth_ = depth; }
  float GetDepth() override { return depth_; }
  int32_t GetMaterialType() override { return materialType_; }
  void SetMaterialType(int32_t type) override { materialType_ = type; }

  const D3DCOLORVALUE& CurrentColor() const { return currentColor_; }
  float LifeLeft() const { return lifeLeft_; }
  float SpawnLeft() const { return spawnLeft_; }

 protected:
  friend class TBaseRenderUnit;
  // Protected, so outside code cannot construct one directly; the friend declaration lets
  // TBaseRenderUnit's CreateOfClass do it.
  FXDefectClass() = default;

 private:
  D3DCOLORVALUE color_{}, currentColor_{}, color2_{};
  float size_ = 0;
  float lifeTime_ = 0, lifeLeft_ = 0;
  float spawnLeft_ = 0, spawnTime_ = 0;
  int32_t materialType_ = 4;
  std::string textureName_;
  // Starts as all zeros, not as an identity: anything transformed by it collapses to a point until
  // it is set.
  D3DMATRIX surfaceMatrix_{};
  float depth_ = 0;
};

void RegisterDefectFXTypes();
