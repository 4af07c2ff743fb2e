#pragma once
// A texture drawn over the polygon background: a quad inside the node with clips on
// each side, a tint with alpha, two flash tints and a choice of two blendings. Buttons,
// panels, bars and most HUD pictures are image nodes.
#include <cstdint>
#include <string>

#include "interface/IE_PolygonNode.h"

class ITeskTexture;

class TImageNode : public TPolygonNode {
 public:
  // Loads a non-empty name through the texture manager; the empty name drops it.
  void SetImage(const std::string& name);
  void SetImageLeft(int v);
  int ImageLeft() const { return imageLeft_; }
  void SetImageTop(int v);
  void SetImageWidth(int v);
  void SetImageHeight(int v);
  void SetImageColor(uint32_t c);
  void SetImageAlpha(int percent);
  int GetImageAlpha() const { return AlphaPercent(imageColor_); }
  uint32_t ImageColor() const { return imageColor_; }
  int ImageWidth() const { return imageWidth_; }
  int ImageHeight() const { return imageHeight_; }
  // Pixels of the image's size (at most that size) cut from each side; the size must be
  // set first.
  void SetImageClipTop(int pixels);
  void SetImageClipBottom(int pixels);
  void SetImageClipLeft(int pixels);
  void SetImageClipRight(int pixels);

  ITeskTexture* Texture() const { return texture_; }
  const std::string& ImageName() const { return imageName_; }
  float ClipTop() const { return clipTop_; }
  float ClipBottom() const { return clipBottom_; }
  float ClipLeft() const { return clipLeft_; }
  float ClipRight() const { return clipRight_; }
  bool Blend() const { return blend_; }
  bool ImageDirty() const { return imageDirty_; }
  TRenderObject* ImageObject() const { return imageRO_; }

  void BuildImage();

  void Invalidate(bool propagate) override;
  void UpdateGeometry() override;
  void Draw() override;
  void ToggleOn() override;
  void ToggleOff() override;
  void FlashEnd() override;
  void AssignTo(TSimpleNode* dest) override;
  bool SetProperty(const std::string& keyword, const std::string& value) override;
  void Free() override;

 private:
  // The clip fraction min(size, pixels) / size; a zero size is a fault.
  void SetClip(float& clip, int pixels, int size);

  std::string imageName_;
  ITeskTexture* texture_ = nullptr;
  int imageLeft_ = 0, imageTop_ = 0, imageWidth_ = 0, imageHeight_ = 0;
  float clipTop_ = 0, clipBottom_ = 1, clipLeft_ = 0, clipRight_ = 1;
  uint32_t imageColor_ = 0, normalImageColor_ = 0, onImageColor_ = 0, offImageColor_ = 0;
  bool blend_ = false;  // ALPHA (technique 80) or BLEND (60)
  bool imageDirty_ = true;
  TRenderObject* imageRO_ = nullptr;
};
