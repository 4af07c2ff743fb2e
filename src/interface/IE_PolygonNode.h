#pragma once
// The first node that draws: a filled and outlined shape in screen space, the node's
// rectangle or up to 19 points of its own, following the node's angle and opacity.
#include <array>
#include <cstdint>
#include <string>

#include "interface/IE_ObjectNodes.h"

class TRenderObject;

struct TNodePoint {
  int x = 0, y = 0;
  bool operator==(const TNodePoint&) const = default;
};

class TPolygonNode : public TTransformNode {
 public:
  static constexpr int kMaxPoints = 19;

  TPolygonNode() = default;

  uint32_t FillColor() const { return fill_; }
  uint32_t FrameColor() const { return frame_; }
  int PointCount() const { return count_; }
  // Each marks its part dirty only when the colour changes.
  void SetFillColor(uint32_t c);
  void SetFrameColor(uint32_t c);
  void SetFillAlpha(int percent) { SetAlpha(fill_, percent), fillDirty_ = true; }
  // Point i; point 0 is also written to the closing slot at index count.
  void SetPoint(int i, TNodePoint p);
  TNodePoint GetPoint(int i) const { return points_[size_t(i)]; }
  bool FillDirty() const { return fillDirty_; }
  bool FrameDirty() const { return frameDirty_; }
  TRenderObject* FillObject() const { return fillRO_; }
  TRenderObject* FrameObject() const { return frameRO_; }

  // Hexadecimal ARGB; six digits below 0x1000000 are opaque; anything that is not a
  // hexadecimal number of at most eight digits is 0xFFFFFFFF.
  static uint32_t ReadColor(const std::string& text);
  static void SetColor(uint32_t& colour, const std::string& text) { colour = ReadColor(text); }
  // The alpha byte from a percent 0 to 100; outside that range it is reported.
  static void SetAlpha(uint32_t& colour, int percent);
  static int AlphaPercent(uint32_t colour);

  virtual void BuildFill();
  virtual void BuildFrame();

  void Invalidate(bool propagate) override;
  void UpdateGeometry() override;
  void Draw() override;
  void ToggleOn() override;
  void ToggleOff() override;
  void FlashEnd() override;
  void AssignTo(TSimpleNode* dest) override;
  bool SetProperty(const std::string& keyword, const std::string& value) override;
  void Free() override;

 protected:
  // The vertex colour: the colour's alpha times the effective opacity, rounded.
  uint32_t VertexColor(uint32_t colour) const;

 private:
  void ApplyRectShape();
  // Writes point i of the shape as a screen vertex (rotated about the rectangle's
  // centre in virtual pixels, then scaled).
  void WritePoints(TRenderObject* ro, int count, uint32_t colour);
  bool SetPointKeyword(const std::string& keyword, const std::string& value);

  uint32_t fill_ = 0, normalFill_ = 0, frame_ = 0, normalFrame_ = 0;
  uint32_t onFill_ = 0, onFrame_ = 0, offFill_ = 0, offFrame_ = 0;
  // One slot more than points: the closing slot of a full outline.
  std::array<TNodePoint, kMaxPoints + 1> points_{};
  int count_ = -1;
  bool fillDirty_ = true;
  bool frameDirty_ = true;
  TRenderObject* fillRO_ = nullptr;
  TRenderObject* frameRO_ = nullptr;
};

// Makes a screen-space render object of the interface: one material of the technique,
// the default texture, mip bias -20 on stage 0 (the top level always), drawn two-sided
// and without lighting or depth test. Used by the drawing node classes.
TRenderObject* MakeInterfaceObject(uint64_t preset, int32_t elements, int32_t technique);
