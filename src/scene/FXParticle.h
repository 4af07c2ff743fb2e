#pragma once
// One particle: a camera-facing textured sprite (or a small model) with a position, a
// velocity, a life, a colour over its life, a size and optional texture frames. It does
// not draw itself: each frame it registers with the sprite renderer of its material.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "render/RE_Interfaces.h"
#include "render/RE_Updaters.h"
#include "scene/FXBase.h"
#include "scene/SpritesRenderer.h"

class ITeskTexture;

// {07C85D31-4EB9-47ED-812A-89813A481A28}
constexpr GUID IID_IFXColorFactor = {0x07C85D31, 0x4EB9, 0x47ED, {0x81, 0x2A, 0x89, 0x81, 0x3A, 0x48, 0x1A, 0x28}};
// {E54C5469-0BD1-4F57-A322-71B136CF1A5C}
constexpr GUID IID_IFXSize = {0xE54C5469, 0x0BD1, 0x4F57, {0xA3, 0x22, 0x71, 0xB1, 0x36, 0xCF, 0x1A, 0x5C}};
// {A7CB80B2-8AA3-4DD0-8AA8-20EDBE480ABF}
constexpr GUID IID_IMaterialType = {0xA7CB80B2, 0x8AA3, 0x4DD0, {0x8A, 0xA8, 0x20, 0xED, 0xBE, 0x48, 0x0A, 0xBF}};
// {801AD734-B0F5-4ACA-88D8-BD5E8B1A56C6}
constexpr GUID IID_IColorController = {0x801AD734, 0xB0F5, 0x4ACA, {0x88, 0xD8, 0xBD, 0x5E, 0x8B, 0x1A, 0x56, 0xC6}};

class IFXColorFactor {
 public:
  virtual float GetEndAlpha() = 0;
  // The colour now: from black to the start colour by f.
  virtual void SetColorFactor(float f) = 0;

 protected:
  ~IFXColorFactor() = default;
};

class IFXSize : public virtual IEngineObject {
 public:
  virtual void SetSize(float size) = 0;
  virtual float GetSize() = 0;

 protected:
  ~IFXSize() = default;
};

class IMaterialType {
 public:
  virtual int32_t GetMaterialType() = 0;
  virtual void SetMaterialType(int32_t type) = 0;

 protected:
  ~IMaterialType() = default;
};

class IColorController : public virtual IEngineObject {
 public:
  virtual void Update() = 0;

 protected:
  ~IColorController() = default;
};

// Changes the colour of the particle that carries it, every frame.
class FXColorController : public ClamClass, public IColorController, public IResourceCopy {
 public:
  explicit FXColorController(IEngineObject* carrier) : ClamClass(carrier) {}
  HRESULT QueryInterface(REFIID iid, void** out) override;
  void Update() override {}

 protected:
  ~FXColorController() override = default;
};

// Fades its particle out as the camera comes near: full colour from (Factor + 1) × size
// outward, nothing at Factor × size and nearer.
class FXCameraDistColorController : public FXColorController {
 public:
  FXCameraDistColorController(IEngineObject* carrier, float factor) : FXColorController(carrier), factor_(factor) {}
  void CreateCopy(IEngineObject* newCarrier, IEngineObject*& copy) override;
  void Update() override;
  float Factor() const { return factor_; }

 protected:
  ~FXCameraDistColorController() override = default;

 private:
  float factor_;
};

class FXParticleClass : public FXBaseClass,
                        public ISpriteRender,
                        public IMaterialType,
                        public IFXColorFactor,
                        public IFXSize {
 public:
  // Particles come from the particle pool whenever one is made as a copy.
  BRUClass GetClass() const override;
  HRESULT QueryInterface(REFIID iid, void** out) override;
  void Init(TBaseRenderUnit* parent) override;
  void Free() override;
  bool IsHiddenInPass(int32_t pass) override { return pass == BRU_PASS_OPAQUE || TBaseRenderUnit::IsHiddenInPass(pass); }
  void RenderSelf() override {}
  void SmartTransform(const D3DMATRIX*) override {}
  void SetPosition(const D3DVECTOR& v) override;
  using TBaseRenderUnit::GetPosition;
  bool DiscardBRU() override;
  void SetFromDescStruct(const void* record) override;
  TBaseRenderUnit* CreateCopy(BRUClass cls, TBaseRenderUnit* parent) override;
  void Tick(float dt) override;
  void RenderInList(int16_t layer, int32_t pass) override;
  void CollectFramePasses(FramePassLists& lists) override { AddVisitWhereShown(lists); }
  // The unit's camera-facing matrix, worked out without inverting a matrix: every frame
  // asks it of every particle.
  const D3DMATRIX& CalcBillboardMatrix() override;
  void CreateFromLua(const std::string& id) override;

  void SetTexture(const std::string& fileName);
  void SetColor(D3DCOLOR c) { startColor_ = color_ = c; }
  void SetEndColor(D3DCOLOR c) { endColor_ = c; }
  void SetLife(float seconds) { lifeTotal_ = lifeLeft_ = seconds; }
  void SetVelocity(const D3DVECTOR& v) { velocity_ = v; }
  void SetDrag(float percentPerSecond) { drag_ = percentPerSecond; }
  void SetSizes(float start, float end) {
    startSize_ = start;
    endSize_ = end;
  }
  // Frames: the name holds "0000", which counts up while the files exist.
  void LoadFrames(const std::string& name);
  // A small model in place of the sprite: one object of the mesh entry's model, chosen
  // at random, drawn in the opaque pass.
  void LoadMesh(const std::string& meshId);
  void Update(float dtMs);

  // --- IFXSize, IMaterialType, IFXColorFactor ---
  void SetSize(float size) override { size_ = scale_ = size; }
  float GetSize() override { return size_; }
  int32_t GetMaterialType() override { return materialType_; }
  void SetMaterialType(int32_t type) override { materialType_ = type; }
  float GetEndAlpha() override { return float((endColor_ >> 24) & 0xFF) / 255.0f; }
  void SetColorFactor(float f) override;

  // --- ISpriteRender ---
  std::string GetSpriteName() override { return GetName(); }
  void GetTexture(IDirect3DBaseTexture9*& texture) override;
  void GetPosition(D3DVECTOR& out) override;
  D3DCOLOR GetColor() override { return color_; }
  const D3DMATRIX& GetMatrix() override { return CalcBillboardMatrix(); }
  void SetDepth(float depth) override { depth_ = depth; }
  float GetDepth() override { return depth_; }

  const D3DVECTOR& Position() const { return position_; }
  const D3DVECTOR& Velocity() const { return velocity_; }
  float LifeLeft() const { return lifeLeft_; }
  D3DCOLOR StartColor() const { return startColor_; }
  const std::vector<ITeskTexture*>* Frames() const { return frames_.get(); }
  int32_t FrameIndex() const { return frameIndex_; }
  IColorController* ColorController() const { return colorController_; }
  float StartSize() const { return startSize_; }
  float EndSize() const { return endSize_; }
  const std::string& TextureName() const { return textureName_; }
  // Every own field of the particle and of its effect base, by name and as text: a
  // particle from the pool is checked against a new one field by field.
  std::vector<std::pair<std::string, std::string>> FieldsAsText();

 protected:
  friend class TBaseRenderUnit;
  FXParticleClass() = default;

 private:
  std::string textureName_;
  std::shared_ptr<std::vector<ITeskTexture*>> frames_;
  int32_t frameIndex_ = 0;
  float startSize_ = 1, endSize_ = 1;
  int32_t materialType_ = 1;
  IColorController* colorController_ = nullptr;
  float depth_ = 0;
  D3DVECTOR position_{};
  D3DVECTOR velocity_{};
  float drag_ = 0;
  float lifeTotal_ = 9999999.0f, lifeLeft_ = 9999999.0f;
  float scale_ = 1;
  float size_ = 1;
  D3DCOLOR startColor_ = 0x80FFFFFF;
  D3DCOLOR color_ = 0x80FFFFFF;
  D3DCOLOR endColor_ = 0;
  D3DMATRIX billboard_{};
};

// Registers the particle types with the effect loader.
void RegisterParticleFXTypes();
