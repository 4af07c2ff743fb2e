/*
 * Builds and draws a filled, outlined shape from node properties. Setters and Invalidate only mark
 * the fill or frame dirty; UpdateGeometry then rebuilds the marked parts, and Draw shows what was
 * built, so UpdateGeometry has to run before Draw for a change to appear. Position, angle, opacity
 * and colour are baked into the vertices, which is why a change to one of them needs a rebuild.
 * The render objects are created on the first visible build and belong to the node until Free.
 */
#include "interface/IE_PolygonNode.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/Conversions.h"
#include "core/Core.h"
#include "core/EngineError.h"
#include "interface/IE_PropertyText.h"
#include "interface/iTools.h"
#include "render/RE_BufferParams.h"
#include "render/RE_DeviceStates.h"
#include "render/RE_Materials.h"
#include "render/RE_RenderObject.h"

namespace {

uint8_t AlphaOf(uint32_t c) { return uint8_t(c >> 24); }

// Round to the nearest integer, an exact half to the even neighbour.
long RoundEven(double v) { return std::lrint(v); }

}  // namespace

// The caller owns the result and must call Free on it, as TPolygonNode::Free does.
TRenderObject* MakeInterfaceObject(uint64_t preset, int32_t elements, int32_t technique) {
  auto* ro = new TRenderObject;
  ro->CreateWithGeometry(D3DPOOL_MANAGED, RS_LIGHTING_OFF | RS_ZENABLE_OFF | RS_ZWRITE_OFF,
                         RS_ZENABLE_ON | RS_ZWRITE_ON, preset, 0, elements, 0);
  if (ROMaterialClass* m = ro->GetMaterial(0)) {
    m->SetTechnique(technique);
    m->SetStageTexture(0, nullptr);
    if (TexturePropertiesClass* stage = m->GetTextureProp(0)) stage->SetMipBias(-20.0f);
    // Points may run either way round on the screen.
    m->SetTwoSided();
  }
  return ro;
}

// ---------------------------------------------------------------- colours

uint32_t TPolygonNode::ReadColor(const std::string& text) {
  // The limit of eight digits also keeps the sum below within 32 bits.
  if (text.empty() || text.size() > 8) return 0xFFFFFFFFu;
  uint32_t v = 0;
  for (char ch : text) {
    int d;
    if (ch >= '0' && ch <= '9') d = ch - '0';
    else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
    else return 0xFFFFFFFFu;
    v = v * 16 + uint32_t(d);
  }
  // "FF0000" becomes 0xFFFF0000, while "00FF0000" keeps alpha 0 and is transparent. Shorter texts
  // get no alpha either: "FF" is 0x000000FF.
  if (v < 0x1000000u && text.size() == 6) v |= 0xFF000000u;
  return v;
}

void TPolygonNode::SetAlpha(uint32_t& colour, int percent) {
  if (percent < 0 || percent > 100) {
    InterfaceError("TPolygonNode.SetAlpha fault: alpha=" + std::to_string(percent), 2);
    return;
  }
  // 50 percent gives 127.5 + 0.5 = 128. At 100 the sum 255.5 rounds to the even 256, so the clamp
  // is needed to keep it in a byte.
  const long a = std::clamp(RoundEven(double(percent) / 100.0 * 255.0 + 0.5), 0L, 255L);
  colour = (colour & 0x00FFFFFFu) | (uint32_t(a) << 24);
}

// Inverse of SetAlpha up to rounding: 128 / 255 * 100 is 50.2 and reads back as 50.
int TPolygonNode::AlphaPercent(uint32_t colour) { return int(RoundEven(double(AlphaOf(colour)) / 255.0 * 100.0)); }

void TPolygonNode::SetFillColor(uint32_t c) {
  if (c == fill_) return;
  fill_ = c;
  fillDirty_ = true;
}

void TPolygonNode::SetFrameColor(uint32_t c) {
  if (c == frame_) return;
  frame_ = c;
  frameDirty_ = true;
}

uint32_t TPolygonNode::VertexColor(uint32_t colour) const {
  // Only the alpha is scaled: 128 at opacity 0.5 gives 64. The stored colour is untouched, so
  // opacity changes do not add up.
  const long a = std::clamp(RoundEven(double(AlphaOf(colour)) * double(GetOpacity())), 0L, 255L);
  return (uint32_t(a) << 24) | (colour & 0x00FFFFFFu);
}

// ---------------------------------------------------------------- points

void TPolygonNode::SetPoint(int i, TNodePoint p) {
  // The index is not checked; callers must keep it within 0 to 19.
  points_[size_t(i)] = p;
  if (i == 0 && count_ >= 0) points_[size_t(count_)] = p;
}

void TPolygonNode::ApplyRectShape() {
  // A count of -1 means "use the rectangle", and 5 is what this method leaves behind, so the
  // corners are recomputed at each build and follow the node's size. Other counts keep their own
  // points.
  if (count_ != -1 && count_ != 5) return;
  const TNodeRect r = GetScreenRect();
  const int w = r.right - r.left, h = r.bottom - r.top;
  points_[0] = {0, h};
  points_[1] = {w, h};
  points_[2] = {w, 0};
  points_[3] = {0, 0};
  points_[4] = {0, h};
  count_ = 5;
}

// The caller must make sure that count vertices fit the buffer and that as many slots are
// meaningful. A failed lock leaves the old vertices in place.
void TPolygonNode::WritePoints(TRenderObject* ro, int count, uint32_t colour) {
  const TNodeRect r = GetScreenRect();
  const double cx = r.left + (r.right - r.left) / 2.0, cy = r.top + (r.bottom - r.top) / 2.0;
  const double c = std::cos(double(Angle())), s = std::sin(double(Angle()));
  const double sx = ScreenScaleX, sy = ScreenScaleY;
  void* data = nullptr;
  if (FAILED(ro->LockVB(data, 0, 0, 0)) || !data) return;
  auto* v = static_cast<VertexScreenSpec*>(data);
  for (int i = 0; i < count; ++i) {
    const double px = r.left + points_[size_t(i)].x, py = r.top + points_[size_t(i)].y;
    // The offset runs from the point to the centre, which is why pi means unrotated: with cx = 100
    // and px = 80, u is 20, and 100 + 20 * cos(pi) is 80 again.
    const double u = cx - px, w = cy - py;
    // Scaling comes after the turn; with unequal screen scales the other order would give a
    // different shape.
    SetVertexScreen(&v[i], colour, float((cx + u * c - w * s) * sx), float((cy + u * s + w * c) * sy), 0.9f, 1.0f,
                    0.0f, 0.0f);
  }
  ro->UnlockVB();
}

// ---------------------------------------------------------------- builders

void TPolygonNode::BuildFill() {
  // A transparent fill is not built and stays dirty until it gets a colour.
  if (AlphaOf(fill_) == 0) return;
  const uint32_t colour = VertexColor(fill_);
  fillDirty_ = false;
  ApplyRectShape();
  if (!fillRO_) fillRO_ = MakeInterfaceObject(RO_SCREENTRIFAN, kMaxPoints, 90);
  ROMaterialClass* m = fillRO_->GetMaterial(0);
  if (count_ == 0) {
    m->SetPrimitiveCount(0);
    return;
  }
  WritePoints(fillRO_, count_, colour);
  // Fewer than three points make no triangle (and never a negative count).
  m->SetPrimitiveCount(std::max(0, count_ - 2));
}

void TPolygonNode::BuildFrame() {
  frameDirty_ = false;
  // Unlike the fill, a transparent frame is marked clean; SetFrameColor marks it dirty again when
  // the colour changes.
  if (AlphaOf(frame_) == 0) return;
  const uint32_t colour = VertexColor(frame_);
  ApplyRectShape();
  // A line strip preset holds two vertices per element: 20, one per point and the
  // closing slot.
  if (!frameRO_) frameRO_ = MakeInterfaceObject(RO_SCREENLINESTRIP, (kMaxPoints + 1) / 2, 90);
  ROMaterialClass* m = frameRO_->GetMaterial(0);
  m->SetPrimitiveCount(count_);
  if (count_ == 0) return;
  // A strip of count_ lines needs one more vertex, taken from the slot at index count_. With 19
  // points that is 20 vertices, exactly what (19 + 1) / 2 elements hold.
  WritePoints(frameRO_, count_ + 1, colour);
}

// ---------------------------------------------------------------- node operations

void TPolygonNode::Invalidate(bool propagate) {
  // Both parts are marked because each holds the node's position, angle and opacity in its
  // vertices.
  fillDirty_ = true;
  frameDirty_ = true;
  TTransformNode::Invalidate(propagate);
}

void TPolygonNode::UpdateGeometry() {
  if (fillDirty_) BuildFill();
  if (frameDirty_) BuildFrame();
}

void TPolygonNode::Draw() {
  // The alpha is tested again because an object built earlier survives a change to a transparent
  // colour. The frame is drawn second and, without depth test, lies over the fill.
  if (fillRO_ && AlphaOf(fill_) != 0) fillRO_->Draw();
  if (frameRO_ && AlphaOf(frame_) != 0) frameRO_->Draw();
}

void TPolygonNode::ToggleOn() {
  TTransformNode::ToggleOn();
  fill_ = onFill_;
  frame_ = onFrame_;
}

void TPolygonNode::ToggleOff() {
  TTransformNode::ToggleOff();
  fill_ = offFill_;
  frame_ = offFrame_;
}

void TPolygonNode::FlashEnd() {
  TTransformNode::FlashEnd();
  // The normal colours are those last set by COLOR and FRAMECOLOR; toggling leaves them alone, so
  // they can be restored here.
  fill_ = normalFill_;
  frame_ = normalFrame_;
}

void TPolygonNode::AssignTo(TSimpleNode* dest) {
  auto* d = AssignTarget<TPolygonNode>(*this, dest);
  TTransformNode::AssignTo(dest);
  // The count must be copied before the points, because SetPoint(0) also writes the slot at the
  // target's count. The loop includes that closing slot and does not run at all for -1. Render
  // objects are not shared; the copy builds its own.
  d->count_ = count_;
  for (int i = 0; i <= count_; ++i) d->SetPoint(i, points_[size_t(i)]);
  d->fill_ = fill_;
  d->normalFill_ = normalFill_;
  d->frame_ = frame_;
  d->normalFrame_ = normalFrame_;
  d->onFill_ = onFill_;
  d->onFrame_ = onFrame_;
  d->offFill_ = offFill_;
  d->offFrame_ = offFrame_;
  if (count_ > 0) d->fillDirty_ = d->frameDirty_ = true;
}

// X<i> and Y<i>: the index must be 0 to 19; the value goes through the engine's integer
// reader. They write the slot directly and never close the outline.
bool TPolygonNode::SetPointKeyword(const std::string& keyword, const std::string& value) {
  // The digits after the letter are the index, so "X12" sets the x of point 12.
  const int index = NodeIntValue(keyword.substr(1));
  if (index < 0 || index > kMaxPoints) throw EngineFault("point index out of range: " + keyword);
  const int v = tesks2i(value, "TMegaButton.SetProperty ");
  if (keyword[0] == 'X')
    points_[size_t(index)].x = v;
  else
    points_[size_t(index)].y = v;
  fillDirty_ = frameDirty_ = true;
  return true;
}

bool TPolygonNode::SetProperty(const std::string& keyword, const std::string& value) {
  try {
    if (keyword == "COLOR") {
      SetFillColor(ReadColor(value));
      normalFill_ = fill_;
    } else if (keyword == "ALPHA") {
      // The alpha is changed on a copy so that SetFillColor can see a difference and mark the fill
      // dirty; a rejected percent changes nothing.
      uint32_t c = fill_;
      SetAlpha(c, NodeIntValue(value));
      SetFillColor(c);
    } else if (keyword == "FRAMECOLOR") {
      SetFrameColor(ReadColor(value));
      normalFrame_ = frame_;
    } else if (keyword == "FRAMEALPHA") {
      uint32_t c = frame_;
      SetAlpha(c, NodeIntValue(value));
      SetFrameColor(c);
    } else if (keyword == "TOGGLEONCOLOR") {
      onFill_ = ReadColor(value);
    } else if (keyword == "TOGGLEONFRAMECOLOR") {
      onFrame_ = ReadColor(value);
    } else if (keyword == "TOGGLEOFFCOLOR") {
      offFill_ = ReadColor(value);
    } else if (keyword == "TOGGLEOFFFRAMECOLOR") {
      offFrame_ = ReadColor(value);
    } else if (keyword == "POINTCOUNT") {
      const int n = tesks2i(value, "TMegaButton.SetProperty ");
      // -1 returns the node to its rectangle, and 0 leaves nothing to draw.
      if (n < -1 || n > kMaxPoints) throw EngineFault("point count out of range: " + value);
      count_ = n;
      fillDirty_ = frameDirty_ = true;
    } else if (!keyword.empty() && (keyword[0] == 'X' || keyword[0] == 'Y')) {
      // This branch takes every keyword starting with X or Y that was not matched above, so a new
      // one with such an initial must be tested earlier.
      return SetPointKeyword(keyword, value);
    } else {
      return TTransformNode::SetProperty(keyword, value);
    }
  } catch (const std::exception&) {
    NodePropertyFault("TPolygonNode.SetProperty fault: control - ", Name(), keyword, value);
    return false;
  }
  return true;
}

void TPolygonNode::Free() {
  if (fillRO_) fillRO_->Free();
  if (frameRO_) frameRO_->Free();
  // Cleared pointers make Draw skip both parts, and a later build would create new objects.
  fillRO_ = frameRO_ = nullptr;
  TTransformNode::Free();
}
