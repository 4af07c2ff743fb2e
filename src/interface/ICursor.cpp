#include "interface/ICursor.h"

#include <algorithm>
#include <cmath>

void TICursor::MoveBy(float dx, float dy) {
  x_ = std::clamp(x_ + dx, 0.0f, 1023.0f);
  y_ = std::clamp(y_ + dy, 0.0f, 767.0f);
}
void TICursor::SetX(int x) { x_ = std::clamp(float(x), 0.0f, 1023.0f); }
void TICursor::SetY(int y) { y_ = std::clamp(float(y), 0.0f, 767.0f); }
int TICursor::GetX() const { return int(std::nearbyint(x_)); }
int TICursor::GetY() const { return int(std::nearbyint(y_)); }

TICursor& ICursor() {
  static TICursor cursor;
  return cursor;
}
