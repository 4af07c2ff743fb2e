/*
 * Draws a textured quad over the node's polygon background. Setters only record values and mark
 * the quad as stale; UpdateGeometry later calls BuildImage, which works out clipped, scaled and
 * rotated corners and writes them to the render object that Draw shows. Clips are stored as
 * fractions of the image size, so that size has to be set before them. Properties from scripts
 * arrive as text in SetProperty, where a bad value becomes a report and a false result. The node
 * owns its render object but not its texture.
 */
#include "interface/IE_ImageNode.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/Core.h"
#include "core/EngineError.h"
#include "interface/IE_PropertyText.h"
#include "render/RE_BufferParams.h"
#include "render/RE_Materials.h"
#include "render/RE_RenderObject.h"
#include "render/RE_TextureManager.h"

void TImageNode::SetImage(const std::string& name) {
  if (name == imageName_) return;
  imageName_ = name;
  // Let go before loading, so without a texture manager the node shows no picture rather than the
  // old one.
  texture_ = nullptr;
  if (!name.empty() && TextureManager) TextureManager->LoadTexture(name, D3DFMT_A8R8G8B8, false, texture_);
  // Dropping the texture takes the picture away at the next rebuild too.
  imageDirty_ = true;
}

void TImageNode::SetImageLeft(int v) {
  // Only a real change marks the quad, and the rebuild waits for UpdateGeometry, so several
  // changes in a row cost one rebuild.
  if (v != imageLeft_) imageLeft_ = v, imageDirty_ = true;
}
void TImageNode::SetImageTop(int v) {
  if (v != imageTop_) imageTop_ = v, imageDirty_ = true;
}
void TImageNode::SetImageWidth(int v) {
  if (v != imageWidth_) imageWidth_ = v, imageDirty_ = true;
}
void TImageNode::SetImageHeight(int v) {
  if (v != imageHeight_) imageHeight_ = v, imageDirty_ = true;
}
void TImageNode::SetImageColor(uint32_t c) {
  if (c != imageColor_) imageColor_ = c, imageDirty_ = true;
}

void TImageNode::SetImageAlpha(int percent) {
  SetAlpha(imageColor_, percent);
  imageDirty_ = true;
}

void TImageNode::SetClip(float& clip, int pixels, int size) {
  // A float division by zero would not fail by itself: the size is checked.
  if (size == 0) throw EngineFault("the image size is not set");
  // Pixel counts above the size give 1. The fraction is what stays: 10 of 40 is stored as 0.25,
  // and if the size later becomes 80 the same clip stands for 20 pixels.
  const float f = float(std::min(size, pixels)) / float(size);
  if (f == clip) return;
  clip = f;
  Invalidate(true);
}

void TImageNode::SetImageClipTop(int pixels) { SetClip(clipTop_, pixels, imageHeight_); }
// The bottom and right values mark where the picture ends, not how much is cut: 30 on a height of
// 40 stores 0.75, and BuildImage cuts the remaining 10 rows.
void TImageNode::SetImageClipBottom(int pixels) { SetClip(clipBottom_, pixels, imageHeight_); }
void TImageNode::SetImageClipLeft(int pixels) { SetClip(clipLeft_, pixels, imageWidth_); }
void TImageNode::SetImageClipRight(int pixels) { SetClip(clipRight_, pixels, imageWidth_); }

void TImageNode::BuildImage() {
  const double w = imageWidth_, h = imageHeight_;
  // Here the fractions become whole pixels to cut from each side. The defaults 0 and 1 cut
  // nothing.
  const double top = std::nearbyint(h * clipTop_), bottom = std::nearbyint((1.0 - clipBottom_) * h);
  const double left = std::nearbyint(w * clipLeft_), right = std::nearbyint((1.0 - clipRight_) * w);
  // Cleared ahead of the early returns, so a node without a texture is not rebuilt at each update;
  // SetImage marks it again when the name changes.
  imageDirty_ = false;
  const uint32_t colour = VertexColor(imageColor_);
  if (!imageRO_) {
    imageRO_ = MakeInterfaceObject(RO_SCREENQUADSTRIP, 1, blend_ ? 60 : 80);
    imageRO_->SetName(Name());
  }
  ROMaterialClass* m = imageRO_->GetMaterial(0);
  // A technique change rebuilds the stages: the texture and the bias follow it.
  const int technique = blend_ ? 60 : 80;
  if (m->GetTechnique() != technique) m->SetTechnique(technique);
  m->SetStageTexture(0, texture_);
  if (TexturePropertiesClass* stage = m->GetTextureProp(0)) stage->SetMipBias(-20.0f);
  if (!texture_) {
    // The object stays for a later texture; with no primitives it draws nothing.
    m->SetPrimitiveCount(0);
    return;
  }
  m->SetPrimitiveCount(2);

  const TNodeRect r = GetScreenRect();
  const double sx = ScreenScaleX, sy = ScreenScaleY;
  const double L = r.left, T = r.top, W = r.right - r.left, H = r.bottom - r.top;
  // The turning centre is that of the node, not of the image, so an image set off to one side
  // swings around it. Scaling to screen pixels comes before the rotation, which therefore does not
  // skew the picture when the two scales differ.
  const double cx = (L + W / 2) * sx, cy = (T + H / 2) * sy;
  const double x0 = (L + imageLeft_ + left) * sx, y0 = (T + imageTop_ + top) * sy;
  const double x1 = (L + imageLeft_ + w - right) * sx, y1 = (T + imageTop_ + h - bottom) * sy;
  const double c = std::cos(double(Angle())), s = std::sin(double(Angle()));
  // Whole pixels, then the half-pixel step to the pixel centres of pre-transformed
  // vertices.
  auto place = [&](double px, double py, float& X, float& Y) {
    // The offsets run from the corner to the centre, so angle 0 mirrors a corner through the
    // centre and an angle of pi leaves it in place: with cx = 100 and px = 80, u is 20 and X
    // becomes 100 - 20 + 0.5 = 80.5.
    const double u = cx - px, v = cy - py;
    X = float(std::nearbyint(cx + u * c - v * s) + 0.5);
    Y = float(std::nearbyint(cy + u * s + v * c) + 0.5);
  };
  void* data = nullptr;
  if (FAILED(imageRO_->LockVB(data, 0, 0, 0)) || !data) return;
  auto* vx = static_cast<VertexScreenSpec*>(data);
  // Strip order: the two left corners, then the two right ones, so both triangles share the middle
  // edge. The clip fractions serve as texture coordinates, which cuts the picture instead of
  // squeezing it into the smaller quad.
  const struct {
    double x, y;
    float u, v;
  } corners[4] = {{x0, y0, clipLeft_, clipTop_},
                  {x0, y1, clipLeft_, clipBottom_},
                  {x1, y0, clipRight_, clipTop_},
                  {x1, y1, clipRight_, clipBottom_}};
  for (int i = 0; i < 4; ++i) {
    float X, Y;
    place(corners[i].x, corners[i].y, X, Y);
    SetVertexScreen(&vx[i], colour, X, Y, 0.9f, 1.0f, corners[i].u, corners[i].v);
  }
  imageRO_->UnlockVB();
}

void TImageNode::Invalidate(bool propagate) {
  // The quad is derived from the node's rectangle, so whatever makes the background stale makes
  // the picture stale too.
  imageDirty_ = true;
  TPolygonNode::Invalidate(propagate);
}

void TImageNode::UpdateGeometry() {
  TPolygonNode::UpdateGeometry();
  if (imageDirty_) BuildImage();
}

void TImageNode::Draw() {
  // The background goes first so that the picture lies over it.
  TPolygonNode::Draw();
  if (imageRO_) imageRO_->Draw();  // no texture: a primitive count of 0 draws nothing
}

void TImageNode::ToggleOn() {
  TPolygonNode::ToggleOn();
  imageColor_ = onImageColor_;
}

void TImageNode::ToggleOff() {
  TPolygonNode::ToggleOff();
  imageColor_ = offImageColor_;
}

void TImageNode::FlashEnd() {
  TPolygonNode::FlashEnd();
  // Returns to the tint last given by the IMAGECOLOR property or copied by AssignTo. A tint set
  // through SetImageColor alone does not outlast a flash.
  imageColor_ = normalImageColor_;
}

void TImageNode::AssignTo(TSimpleNode* dest) {
  auto* d = AssignTarget<TImageNode>(*this, dest);
  // The base copies its own part first. The render object is left out: the copy makes its own quad
  // in BuildImage.
  TPolygonNode::AssignTo(dest);
  d->imageLeft_ = imageLeft_;
  d->imageTop_ = imageTop_;
  d->imageWidth_ = imageWidth_;
  d->imageHeight_ = imageHeight_;
  d->imageName_ = imageName_;
  d->texture_ = texture_;  // shared: the manager owns it
  if (texture_) d->imageDirty_ = true;
  d->imageColor_ = imageColor_;
  d->normalImageColor_ = normalImageColor_;
  d->onImageColor_ = onImageColor_;
  d->offImageColor_ = offImageColor_;
}

bool TImageNode::SetProperty(const std::string& keyword, const std::string& value) {
  // Conversion faults, a clip on a zero size and faults thrown by the base class all end in the
  // one handler below.
  try {
    if (keyword == "TOGGLEONIMAGECOLOR") onImageColor_ = ReadColor(value);
    else if (keyword == "TOGGLEOFFIMAGECOLOR") offImageColor_ = ReadColor(value);
    else if (keyword == "IMAGE") SetImage(value);
    else if (keyword == "IMAGELEFT") SetImageLeft(NodeIntValue(value));
    else if (keyword == "IMAGETOP") SetImageTop(NodeIntValue(value));
    else if (keyword == "IMAGEWIDTH") SetImageWidth(NodeIntValue(value));
    else if (keyword == "IMAGEHEIGHT") SetImageHeight(NodeIntValue(value));
    else if (keyword == "IMAGEALPHA") SetImageAlpha(NodeIntValue(value));
    else if (keyword == "IMAGECOLOR") {
      SetImageColor(ReadColor(value));
      // Remembered for FlashEnd; IMAGEALPHA leaves this value alone, so an alpha set that way
      // lasts only until a flash ends.
      normalImageColor_ = imageColor_;
    } else if (keyword == "IMAGECLIPTOP") SetImageClipTop(NodeIntValue(value));
    else if (keyword == "IMAGECLIPBOTTOM") SetImageClipBottom(NodeIntValue(value));
    else if (keyword == "IMAGECLIPLEFT") SetImageClipLeft(NodeIntValue(value));
    else if (keyword == "IMAGECLIPRIGHT") SetImageClipRight(NodeIntValue(value));
    else if (keyword == "TEXTECH") {
      // Checked before anything is stored, so an unknown word leaves the present blending as it
      // was.
      if (value != "ALPHA" && value != "BLEND") throw EngineFault("unknown technique: " + value);
      const bool blend = value == "BLEND";
      if (blend != blend_) blend_ = blend, imageDirty_ = true;
    } else return TPolygonNode::SetProperty(keyword, value);
  } catch (const std::exception&) {
    NodePropertyFault("TImageNode.SetProperty fault: control - ", Name(), keyword, value);
    return false;
  }
  return true;
}

void TImageNode::Free() {
  // The texture is not freed with the quad, since the manager owns it and copies of this node may
  // share it.
  if (imageRO_) imageRO_->Free();
  imageRO_ = nullptr;
  TPolygonNode::Free();
}
