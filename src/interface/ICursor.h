#pragma once
// The interface's own mouse cursor: a position in the virtual 1024 x 768 screen and its
// shapes, the children of the node "CursorLayer" (one shown at a time). The desktop
// moves it from mouse input and the walks take their coordinates from it.
class TRectNode;

class TICursor {
 public:
  // Binds the desktop's "CursorLayer" and shows shape 0.
  void Init();
  // Moves by virtual pixels, keeps the cursor on the virtual screen and takes the shown
  // shape along (its top-left corner is the cursor's point).
  void MoveBy(float dx, float dy);
  void SetX(int x);
  void SetY(int y);
  int GetX() const;
  int GetY() const;
  int Shape() const { return shape_; }

 private:
  void SelectShape(int index);
  // The layer is looked up by name when used, so a deleted layer is never touched.
  TRectNode* ShownShape();

  float x_ = 511;
  float y_ = 383;
  int shape_ = -1;
};

TICursor& ICursor();
