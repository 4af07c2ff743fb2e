/*
 * Keeps the pointer's position as floats inside the 1024 x 768 screen and shows it through one
 * child of the cursor layer at a time. The desktop feeds mouse travel to MoveBy, which clamps the
 * position, tells the scripts and takes the shown shape along. With shape 1 selected the reported
 * position stays at the centre while the stored one goes on moving, and in flight the desktop
 * passes the stored one to the sequencer to lay out its markers. The sequencer's links are filled
 * only by its Init, so that must run once its layer exists.
 */
#include "interface/ICursor.h"

#include <algorithm>
#include <cmath>

#include "core/EngineError.h"
#include "core/ScriptCallbacks.h"
#include "interface/DeskTop.h"
#include "interface/IE_ObjectNodes.h"
#include "interface/iTools.h"

namespace {

constexpr float kPi = 3.14159265358979f;

TSimpleNode* DeskChild(const char* name, bool report) {
  if (!DeskTop) return nullptr;
  uint8_t flag = 0;
  return DeskTop->GetChild(flag, name, report);
}

// Nearest integer, an exact half to the even neighbour (the default rounding mode).
int Round(double v) { return int(std::nearbyint(v)); }

}  // namespace

// ---------------------------------------------------------------- TICursor

void TICursor::Init() {
  layer_.Set(DeskChild("CursorLayer", true));
  // Shape -1 equals no valid index, so Select(0) below cannot return early when shape 0 was
  // already shown before a repeated Init.
  shape_ = -1;
  shapeNode_.Set(nullptr);
  TSimpleNode* layer = layer_.Get();
  if (!layer) return;
  if (layer->ChildCount() == 0) {
    EngineError("TICursor.Init fault: no cursor to load", "mhl");
    return;
  }
  Select(0);
}

void TICursor::Select(int index) {
  if (index == shape_) return;
  TSimpleNode* layer = Layer();
  if (!layer) return;
  if (index < 0 || index >= layer->ChildCount()) {
    // Asked for on every mouse move in flight: said once, and the game goes on.
    if (index != refusedIndex_)
      InterfaceError("TICursor.Select fault: no cursor shape " + std::to_string(index) + " in CursorLayer", 1);
    refusedIndex_ = index;
    return;
  }
  refusedIndex_ = -1;
  TSimpleNode* chosen = layer->GetChild(index);
  shape_ = index;
  shapeNode_.Set(chosen);
  // The new shape_ must be set before this call, because GetX and GetY depend on it: entering
  // shape 1 puts the picture at 511, 383, and leaving it uses the stored point again.
  PlaceShape();
  for (int i = 0; i < layer->ChildCount(); ++i) {
    if (auto* s = dynamic_cast<TSensNode*>(layer->GetChild(i))) {
      s->SetVisible(false);
      s->SetTicked(false);
    }
  }
  if (auto* s = dynamic_cast<TSensNode*>(chosen)) {
    s->SetVisible(true);
    s->SetTicked(true);
  }
}

void TICursor::Change(const std::string& name) {
  if (name == shapeName_) return;
  shapeName_ = name;
  TSimpleNode* layer = Layer();
  if (layer) {
    for (int i = 0; i < layer->ChildCount(); ++i) {
      if (layer->GetChild(i)->Name() == name) {
        Select(i);
        return;
      }
    }
  }
  EngineError("TICursor.Change fault: wrong cursor name - " + name, "mh");
}

void TICursor::PlaceShape() {
  if (auto* s = shapeNode_.As<TRectNode>()) {
    s->SetLeft(GetX());
    s->SetTop(GetY());
  }
}

void TICursor::MoveBy(float dx, float dy) {
  x_ = std::clamp(x_ + dx, 0.0f, 1023.0f);
  y_ = std::clamp(y_ + dy, 0.0f, 767.0f);
  // Scripts get the reported position, so under shape 1 they receive 511, 383 however far the
  // stored one has moved.
  CallScript("iCursor.SetPos", {ScriptArg::Number(GetX()), ScriptArg::Number(GetY())});
  PlaceShape();
}

void TICursor::SetX(int x) {
  x_ = std::clamp(float(x), 0.0f, 1023.0f);
  PlaceShape();
}

void TICursor::SetY(int y) {
  y_ = std::clamp(float(y), 0.0f, 767.0f);
  PlaceShape();
}

int TICursor::GetX() const { return shape_ == 1 ? kCentreX : int(x_); }
int TICursor::GetY() const { return shape_ == 1 ? kCentreY : int(y_); }

TSensNode* TICursor::Layer() {
  // A layer built (or built again) after the cursor was initialised is found by name.
  if (!layer_.Get()) layer_.Set(DeskChild("CursorLayer", false));
  return layer_.As<TSensNode>();
}

void TICursor::Hide() {
  if (TSensNode* l = Layer()) l->SetVisible(false);
}

void TICursor::Show() {
  if (TSensNode* l = Layer()) l->SetVisible(true);
}

// Measured from the stored position, not from GetX and GetY, so it still changes under shape 1.
// The result is truncated: offsets of 10 and 10 give 14.14, returned as 14.
int TICursor::DistanceFrom(int x, int y) const {
  const double dx = double(x_) - x, dy = double(y_) - y;
  return int(std::sqrt(dx * dx + dy * dy));
}

// Never destroyed: at the process's end the nodes they link to may be gone without a word.
TICursor& ICursor() {
  static TICursor* cursor = new TICursor;
  return *cursor;
}

// ---------------------------------------------------------------- TCursorSequencer

void TCursorSequencer::Init() {
  layer_.Set(DeskChild("SequencerLayer", true));
  TSimpleNode* layer = layer_.Get();
  // Without a layer the loop still runs, so links to the elements of an earlier layer are cleared.
  for (int k = 0; k < kElements; ++k) {
    TSimpleNode* element = nullptr;
    if (layer) {
      int failed = 0;
      element = layer->ChildByName("Sequencer_" + std::to_string(k + 1), false, failed);
    }
    elements_[k].Set(element);
    if (layer && !element) InterfaceError("TCursorSequencer.Init fault: sequencer element not found", 2);
  }
}

void TCursorSequencer::Show() {
  if (auto* l = layer_.As<TSensNode>()) {
    l->SetVisible(true);
    l->SetTicked(true);
  }
}

void TCursorSequencer::Hide() {
  if (auto* l = layer_.As<TSensNode>()) {
    l->SetVisible(false);
    l->SetTicked(false);
  }
}

void TCursorSequencer::Update(int x, int y) {
  auto* layer = layer_.As<TSensNode>();
  if (!layer || !layer->Visible()) return;
  const double rx = double(x - TICursor::kCentreX), ry = double(y - TICursor::kCentreY);
  const int d = Round(std::sqrt(rx * rx + ry * ry));
  // Only read once d >= 50, so never divided by 0.
  const double cx = d > 0 ? rx / d : 0, cy = d > 0 ? ry / d : 0;
  // A picture drawn pointing right turns to point from the centre at the cursor.
  const float angle = kPi + float(std::atan2(cy, cx));
  // For a cursor at (661, 383), d is 150 and the direction is (1, 0): elements 1 to 3 show with
  // their left at 23, 63 and 103 and their top at -17, while element 4 needs d of 200 and is
  // hidden.
  for (int k = 1; k <= kElements; ++k) {
    auto* e = elements_[k - 1].As<TRectNode>();
    if (!e) continue;
    if (d < k * 50) {
      e->SetVisible(false);
      continue;
    }
    e->SetVisible(true);
    e->SetLeft(Round(cx * k * 40) - 17);
    e->SetTop(Round(cy * k * 40) - 17);
    if (auto* t = dynamic_cast<TTransformNode*>(e)) t->SetAngle(angle);
  }
}

TCursorSequencer& CursorSequencer() {
  static TCursorSequencer* sequencer = new TCursorSequencer;
  return *sequencer;
}
