#pragma once
// The lens flare of a sun: screen-space quads placed on the line from the sun's screen
// point through the viewport's centre, faded in while the sun is in view and not hidden
// by a planet body or a ship, and faded out otherwise.
#include <cstdint>
#include <string>

#include "platform/d3d/d3dtypes.h"
#include "scene/BaseRenderUnit.h"

struct CMShapeRecord;
class TRenderObject;
class TSunsClass;

// One element of a flare.
class LensClass : public TBaseRenderUnit {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<LensClass>; }
  void Init(TBaseRenderUnit* parent) override;
  void SetRelativePos(float v) { relativePos_ = v; }
  void SetRelativeDelta(float v) { relativeDelta_ = v; }
  void SetSizeFactor(float v) { sizeFactor_ = v; }
  void ApplySize(float baseSize) { size_ = baseSize * sizeFactor_; }
  void SetBaseColor(D3DCOLOR argb);
  // A texture of the data's "Fx" folder.
  void SetTexture(const std::string& name);
  void SetQuad(D3DCOLOR colour, float top, float right, float bottom, float left);
  // True fades in, false fades out.
  void BeginFading(bool in);
  // The screen point of the sun in viewport pixels; the element moves along the line from
  // it through the viewport's centre by its relative position.
  void SetPosition(const D3DVECTOR& p) override;
  void Tick(float dt) override;
  void RenderSelf() override;
  void Free() override;

  float RelativePos() const { return relativePos_; }
  float RelativeDelta() const { return relativeDelta_; }
  float SizeFactor() const { return sizeFactor_; }
  float Size() const { return size_; }
  float Fade() const { return fade_; }
  const D3DCOLORVALUE& Colour() const { return colour_; }
  const D3DCOLORVALUE& BaseColour() const { return baseColour_; }
  TRenderObject* Quad() const { return quad_; }

 protected:
  friend class TBaseRenderUnit;
  LensClass() = default;

 private:
  float relativePos_ = 0, relativeDelta_ = 1.5f, sizeFactor_ = 1;
  TRenderObject* quad_ = nullptr;  // owned
  D3DCOLORVALUE baseColour_{};
  D3DCOLORVALUE colour_{1, 1, 1, 1};
  float fadeDirection_ = -1, fadeMax_ = 0.3f, fade_ = 0, size_ = 600;
};

class LensflareClass : public TBaseRenderUnit {
 public:
  static constexpr int32_t kMaxElements = 100;

  BRUClass GetClass() const override { return &CreateOfClass<LensflareClass>; }
  void Init(TBaseRenderUnit* parent) override;
  void SetSun(TSunsClass* sun) { sun_ = sun; }
  TSunsClass* Sun() const { return sun_; }
  LensClass* AddLens();
  // The elements of the "fx" entry named after the light ("lens[1]" .. "lens[100]"), sized
  // and coloured; the flare sits at the shape, scaled by its radius.
  void LoadFromLua(const CMShapeRecord& shape, const std::string& lightName, D3DCOLOR colour);
  void SetScreenPosition(const D3DVECTOR& p);
  void SetRelativeDelta2(float value);
  void SetOnlyBaseColor(D3DCOLOR colour);
  void SetSize();
  void BeginFading(bool in);
  // A planet body or a ship between the camera and the flare.
  bool IsOccluded();
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;
  void RenderSelf() override;
  float BaseSize() const { return baseSize_; }

 protected:
  friend class TBaseRenderUnit;
  LensflareClass() = default;

 private:
  // Every element, checked to be one; false (after the report) when one is not.
  template <class Fn>
  bool ForEachLens(const char* operation, Fn fn);

  TSunsClass* sun_ = nullptr;
  float baseSize_ = 600.0f;
  LensflareClass* controller_ = nullptr;
};
