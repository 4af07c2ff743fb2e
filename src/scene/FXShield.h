#pragma once
// The flash on a ship's energy shield where a beam or a bullet crossed it: animated parts
// of a small model placed on the shield ellipsoid at the hit, faded by a table of
// intensity keys, with an optional glow that shines as bright as the flash.
#include <memory>
#include <string>
#include <vector>

#include "scene/FXBase.h"

// {D4C4E484-D6A4-4A1D-95F4-AE49D5A133ED}
constexpr GUID IID_IColorInterface = {0xD4C4E484, 0xD6A4, 0x4A1D, {0x95, 0xF4, 0xAE, 0x49, 0xD5, 0xA1, 0x33, 0xED}};

// A colour and brightness another effect can read.
class IColorInterface : public virtual IEngineObject {
 public:
  virtual D3DCOLORVALUE GetColor() = 0;
  virtual D3DCOLOR GetColorDWORD() = 0;
  virtual void SetColor(const D3DCOLORVALUE& colour) = 0;
  virtual float GetIntensity() = 0;
  virtual void SetIntensity(float value) = 0;

 protected:
  ~IColorInterface() = default;
};

// One key of the flash's brightness: at `percents` of the animation, `intensity`.
struct ShieldIntensityKey {
  float percents = 0;
  float intensity = 0;
};

// The brightness at phase t (0 .. 1) over consecutive keys; `found` says whether a pair
// of keys spans t. Keys at the same percents take the later key's intensity.
float ShieldIntensityAt(const std::vector<ShieldIntensityKey>& keys, float t, bool& found);

// Keys read from data are capped.
constexpr int32_t kMaxShieldIntensityKeys = 100;

class FXShieldClass : public FXBaseClass, public IColorInterface {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<FXShieldClass>; }
  HRESULT QueryInterface(REFIID iid, void** out) override;
  void Free() override;
  void RenderSelf() override;
  void Init(TBaseRenderUnit* parent) override;
  void SetFromDescStruct(const void* record) override;
  TBaseRenderUnit* CreateCopy(BRUClass cls, TBaseRenderUnit* parent) override;
  void RestoreRenderStates() override {}
  void Tick(float dt) override;
  void CreateFromLua(const std::string& id) override;
  void LinkTemplates() override;

  // Only the intensity is answered; the rest is no use of a flash and fatal.
  D3DCOLORVALUE GetColor() override;
  D3DCOLOR GetColorDWORD() override;
  void SetColor(const D3DCOLORVALUE& colour) override;
  float GetIntensity() override { return intensity_; }
  void SetIntensity(float value) override;

  // The flash model of the mesh entry: its helpers and an animated child per "fx<k>"
  // object, looping when the entry at `luaPath` asks for it.
  void LoadShield(const std::string& meshName, const std::string& unitName, const std::string& luaPath);
  // Puts the flash on the ship's shield where the segment a-b crosses it, turned so that
  // its x axis points out of the shield there.
  void CalcMatrixFromCrossLine(TBaseRenderUnit* ship, const D3DVECTOR& a, const D3DVECTOR& b);

  const std::vector<ShieldIntensityKey>* IntensityKeys() const { return keys_.get(); }
  void SetIntensityKeys(std::shared_ptr<std::vector<ShieldIntensityKey>> keys) { keys_ = std::move(keys); }
  TBaseRenderUnit* GlowTemplate() const { return glowTemplate_; }
  const std::string& GlowEffectName() const { return glowName_; }
  const D3DVECTOR& HitPoint() const { return hitPoint_; }

  // Flashes alive now (templates made by the loader do not count).
  static int32_t LiveCount();

 protected:
  friend class TBaseRenderUnit;
  friend void RegisterShieldFXTypes();
  FXShieldClass() = default;

 private:
  D3DVECTOR hitPoint_{};
  std::shared_ptr<std::vector<ShieldIntensityKey>> keys_;
  std::string glowName_;
  TBaseRenderUnit* glowTemplate_ = nullptr;
  float intensity_ = 0;
  bool counted_ = false;
};

void RegisterShieldFXTypes();
