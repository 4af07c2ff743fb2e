#pragma once
// The interface's own mouse cursor: a position in the virtual 1024 x 768 screen. The
// desktop moves it from mouse input and the walks take their coordinates from it.
class TICursor {
 public:
  // Moves by virtual pixels and keeps the cursor on the virtual screen.
  void MoveBy(float dx, float dy);
  void SetX(int x);
  void SetY(int y);
  int GetX() const;
  int GetY() const;

 private:
  float x_ = 511;
  float y_ = 383;
};

TICursor& ICursor();
