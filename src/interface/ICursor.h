#pragma once
// The interface's own mouse cursor: a position in the virtual 1024 x 768 screen and its
// shapes, the children of the node "CursorLayer" (one shown at a time). The desktop
// moves it from mouse input and the walks take their coordinates from it. Shape 1 is the
// flight cursor: while it is selected the cursor stands at the screen centre.
//
// The sequencer is the chain of seven markers, the children "Sequencer_1" to
// "Sequencer_7" of the node "SequencerLayer", laid from the centre towards the cursor
// in flight.
#include <string>

#include "interface/IE_NodeLink.h"

class TSensNode;

class TICursor {
 public:
  static constexpr int kCentreX = 511, kCentreY = 383;

  // Binds the desktop's "CursorLayer" and shows shape 0.
  void Init();
  // Moves by virtual pixels, keeps the cursor on the virtual screen, tells the scripts
  // (iCursor.SetPos) and takes the shown shape along (its top-left corner is the
  // cursor's point).
  void MoveBy(float dx, float dy);
  void SetX(int x);
  void SetY(int y);
  // The position, truncated; the centre while the flight cursor is selected.
  int GetX() const;
  int GetY() const;
  // The stored position, truncated, whatever the shape (the sequencer follows it).
  int StoredX() const { return int(x_); }
  int StoredY() const { return int(y_); }
  // Selects the first shape of that name; an unknown name is fatal ("mh").
  void Change(const std::string& name);
  void Select(int index);
  void Hide();
  void Show();
  int DistanceFrom(int x, int y) const;
  int DistanceFromCentre() const { return DistanceFrom(kCentreX, kCentreY); }
  int Shape() const { return shape_; }
  const std::string& ShapeName() const { return shapeName_; }

 private:
  void PlaceShape();
  TSensNode* Layer();

  TNodeLink layer_;
  TNodeLink shapeNode_;
  float x_ = kCentreX;
  float y_ = kCentreY;
  int shape_ = -1;
  int refusedIndex_ = -1;
  std::string shapeName_;
};

class TCursorSequencer {
 public:
  static constexpr int kElements = 7;

  // Binds "SequencerLayer" and its seven elements; a missing element is an interface
  // error (level 2).
  void Init();
  void Show();
  void Hide();
  // Lays the elements out for the cursor at (x, y): element k shows once the cursor is
  // 50·k from the centre, 40·k along the way, turned towards the cursor. Nothing while
  // the layer is hidden or not bound.
  void Update(int x, int y);

 private:
  TNodeLink layer_;
  TNodeLink elements_[kElements];
};

TICursor& ICursor();
TCursorSequencer& CursorSequencer();
