#pragma once
// Nodes with a place, a transparency and a blinking behaviour: the rectangle relative to
// the parent with the cursor test, the own or inherited opacity with timed fades, and
// flashing by look or by visibility.
#include <functional>
#include <string>

#include "interface/IE_Nodes.h"

struct TNodeRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const TNodeRect&) const = default;
};

class TRectNode : public THotKeyNode {
 public:
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Each stores and invalidates the subtree only when the value changes.
  void SetLeft(int v);
  void SetTop(int v);
  void SetWidth(int v);
  void SetHeight(int v);
  // Relative to the parent.
  TNodeRect GetRect() const;
  // Moved by the parents' screen rectangles up to the root (which sits at 0, 0).
  TNodeRect GetScreenRect() const;
  // Left := x - Width div 2, Top := y - Height div 2 (truncating), then invalidates.
  void CenterAt(int x, int y);

  // Geometry changed; with `propagate` every rectangle child hears it too. Classes that
  // draw mark their own geometry dirty first, then call this.
  virtual void Invalidate(bool propagate);
  // Left and top edges inclusive, right and bottom exclusive.
  bool IsCursorOver() override;

  void AssignTo(TSimpleNode* dest) override;
  bool SetProperty(const std::string& keyword, const std::string& value) override;
  bool GetProperty(const std::string& keyword, std::string& value) override;

 private:
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
};

enum TOpacityType { otSelf = 0, otParent = 1 };

class TOpacityNode : public TRectNode {
 public:
  // Stores a changed value, invalidates, and makes the type PARENT for exactly 1, SELF
  // otherwise.
  void SetOpacity(float x);
  // The parent's effective opacity for type PARENT under an opacity parent (1 under any
  // other parent), else the own one; never multiplied along the tree.
  float GetOpacity() const;
  float OwnOpacity() const { return opacity_; }
  TOpacityType OpacityType() const { return type_; }
  bool Fading() const { return fading_; }
  bool FadingIn() const { return fadeIn_; }
  int Remaining() const { return remaining_; }
  int AlphaPause() const { return alphaPause_; }
  void FadeIn();
  void FadeOut();
  virtual void FadeInComplete();
  virtual void FadeOutComplete();

  // Hiding or showing sets the own opacity to 0 or 1 and ends a running fade with its
  // completion script.
  void SetVisible(bool on) override;
  void Tick(int dt) override;
  void ExeMethod(const std::string& name) override;
  void AssignTo(TSimpleNode* dest) override;
  bool SetProperty(const std::string& keyword, const std::string& value) override;
  bool GetProperty(const std::string& keyword, std::string& value) override;

 private:
  float opacity_ = 1.0f;
  TOpacityType type_ = otParent;
  int alphaPause_ = 0;
  int alphaTime_ = 0;
  bool fading_ = false;
  bool fadeIn_ = false;
  int remaining_ = 0;
  std::string onFadeInComplete_;
  std::string onFadeOutComplete_;
};

class TFlashNode : public TOpacityNode {
 public:
  // Starts or stops flashing (no duration).
  void SetFlash(bool on);
  // Flashing for FLASHTIME milliseconds (0: endless).
  void StartFlash();
  bool Flashing() const { return flashing_; }
  bool Phase() const { return phase_; }
  // Called with the node by FlashEnd.
  void SetFlashEndNotification(std::function<void(TFlashNode*)> fn) { onFlashEnd_ = std::move(fn); }

  virtual void ToggleOn();
  virtual void ToggleOff();
  virtual void FlashEnd();

  void Tick(int dt) override;
  void AssignTo(TSimpleNode* dest) override;
  bool SetProperty(const std::string& keyword, const std::string& value) override;
  bool GetProperty(const std::string& keyword, std::string& value) override;

 private:
  bool flashing_ = false;
  bool phase_ = false;
  float phaseTime_ = 0;
  int frequency_ = 0;
  int flashTime_ = 0;
  int countdown_ = 0;
  bool flashVisible_ = false;
  std::function<void(TFlashNode*)> onFlashEnd_;
};
