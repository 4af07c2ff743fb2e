#include "interface/ICursor.h"

#include <algorithm>
#include <cmath>

#include "core/EngineError.h"
#include "interface/DeskTop.h"
#include "interface/iTools.h"

namespace {
TSensNode* Layer(bool report) {
  if (!DeskTop) return nullptr;
  uint8_t flag = 0;
  return dynamic_cast<TSensNode*>(DeskTop->GetChild(flag, "CursorLayer", report));
}
}  // namespace

void TICursor::Init() {
  shape_ = -1;
  TSensNode* layer = Layer(true);
  if (!layer) return;
  if (layer->ChildCount() == 0) {
    EngineError("TICursor.Init fault: no cursor to load", "mhl");
    return;
  }
  SelectShape(0);
}

void TICursor::SelectShape(int index) {
  TSensNode* layer = Layer(false);
  if (!layer) return;
  for (int i = 0; i < layer->ChildCount(); ++i)
    if (auto* s = dynamic_cast<TSensNode*>(layer->GetChild(i))) s->SetVisible(i == index);
  shape_ = index;
  if (TRectNode* s = ShownShape()) {
    s->SetLeft(GetX());
    s->SetTop(GetY());
  }
}

TRectNode* TICursor::ShownShape() {
  if (shape_ < 0) return nullptr;
  TSensNode* layer = Layer(false);
  if (!layer || shape_ >= layer->ChildCount()) return nullptr;
  return dynamic_cast<TRectNode*>(layer->GetChild(shape_));
}

void TICursor::MoveBy(float dx, float dy) {
  x_ = std::clamp(x_ + dx, 0.0f, 1023.0f);
  y_ = std::clamp(y_ + dy, 0.0f, 767.0f);
  if (TRectNode* s = ShownShape()) {
    s->SetLeft(GetX());
    s->SetTop(GetY());
  }
}
void TICursor::SetX(int x) { x_ = std::clamp(float(x), 0.0f, 1023.0f); }
void TICursor::SetY(int y) { y_ = std::clamp(float(y), 0.0f, 767.0f); }
int TICursor::GetX() const { return int(std::nearbyint(x_)); }
int TICursor::GetY() const { return int(std::nearbyint(y_)); }

TICursor& ICursor() {
  static TICursor cursor;
  return cursor;
}
