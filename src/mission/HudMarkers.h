#pragma once
// On-screen markers of game objects: a frame round the object while it is on screen, a
// pointer on an ellipse round the centre, turned toward it, while it is off screen or
// behind the camera; the selected object's marker uses the active frame and pointer.
#include <array>
#include <cstdint>
#include <string>

#include "interface/IE_EditNode.h"
#include "interface/IE_NodeLink.h"

class TBaseGameObject;

class TAHSelector : public TMegaButton {
 public:
  // 0 frame, 1 pointer, 2 active frame, 3 active pointer, 4 hidden.
  enum { kFrame = 0, kPointer = 1, kActiveFrame = 2, kActivePointer = 3, kHidden = 4 };

  int State() const { return state_; }
  bool IsSelected() const { return selected_; }
  bool Marked() const { return marked_; }
  int FlashTimer() const { return flashTimer_; }
  int32_t Distance() const { return distance_; }
  int Margin() const { return margin_; }
  // The bound game object, or nullptr.
  TBaseGameObject* GameObject() const;

  // The four parts, or nullptr when the pattern lacks one or a script deleted it.
  TMegaButton* HelperFrame() const { return helperFrame_.As<TMegaButton>(); }
  TMegaButton* ActiveFrame() const { return activeFrame_.As<TMegaButton>(); }
  TMegaButton* HelperPointer() const { return helperPointer_.As<TMegaButton>(); }
  TMegaButton* ActivePointer() const { return activePointer_.As<TMegaButton>(); }

  virtual void OnSelect() {}
  virtual void OnDeselect() {}
  virtual void OnFrameShown() {}
  virtual void OnPointerShown() {}
  // Finds the parts by name among the marker's descendants (a missing one is reported).
  virtual void BindFrames();

  void SetState(int state);
  void SetSelected(bool on);
  void SetMarked(bool on);

  void Tick(int dt) override;
  void AssignTo(TSimpleNode* dest) override;
  bool SetProperty(const std::string& keyword, const std::string& value) override;

 protected:
  // The fault prefix of the class's own keywords.
  virtual const char* FaultPrefix() const { return "TAHSelector.SetProperty fault: property - "; }
  // Reports a bad value of one of the class's keywords.
  void PropertyFault(const std::string& keyword, const std::string& value) const;
  void BindFramesOnce();
  // A descendant part, looked up with report; nullptr when missing.
  TMegaButton* Part(TSimpleNode* under, const char* name);

  bool framesBound_ = false;
  int state_ = kHidden;
  bool selected_ = false;
  bool marked_ = false;
  int flashTimer_ = 0;
  int32_t distance_ = 0;
  int margin_ = 0;
  // The marker's own IMAGELEFT and IMAGETOP, which the active frame grows within.
  int imageLeft_ = 0, imageTop_ = 0;
  TNodeLink helperFrame_, activeFrame_, helperPointer_, activePointer_;
};

// Waypoints fade out as the player ship comes close and vanish within MINDIST.
class TAHWaypoint : public TAHSelector {
 public:
  int FadeDist() const { return fadeDist_; }
  int MinDist() const { return minDist_; }
  void Tick(int dt) override;
  void AssignTo(TSimpleNode* dest) override;
  bool SetProperty(const std::string& keyword, const std::string& value) override;

 protected:
  const char* FaultPrefix() const override { return "TAHWaypoint.SetProperty fault: property - "; }

 private:
  int fadeDist_ = 0, minDist_ = 0;
};

// What rockets, mines and ships share: a range past which they hide and a frame sized
// between two radii.
class TRangedHelper : public TAHSelector {
 public:
  int MaxDist() const { return maxDist_; }
  int MinRadius() const { return minRadius_; }
  int MaxRadius() const { return maxRadius_; }
  // The frame's size for the current margin.
  int FrameSize() const;

  void OnSelect() override;
  void OnFrameShown() override;
  void Tick(int dt) override;
  void AssignTo(TSimpleNode* dest) override;
  bool SetProperty(const std::string& keyword, const std::string& value) override;

 protected:
  // Ship kinds pad their frame and show their bars once the active frame is in.
  virtual bool ShipKind() const { return false; }
  virtual void ShowBars() {}
  // After the active frame (state 2) or the plain frame (other states) is laid out.
  virtual void AfterActiveFrame() {}
  virtual void AfterFrame() {}
  // At the end of a tick that did not hide the marker.
  virtual void AfterTick() {}

  int aniTimer_ = 0, maxDist_ = 0, minRadius_ = 0, maxRadius_ = 0, outRadius_ = 0;
};

class TRocketHelper : public TRangedHelper {
 protected:
  const char* FaultPrefix() const override { return "RocketHelper.SetProperty fault: property - "; }
};

class TMineHelper : public TRangedHelper {
 protected:
  const char* FaultPrefix() const override { return "MineHelper.SetProperty fault: property - "; }
};

class TShipHelper : public TRangedHelper {
 public:
  void OnSelect() override;
  void BindFrames() override;

 protected:
  const char* FaultPrefix() const override { return "ShipHelper.SetProperty fault: property - "; }
  bool ShipKind() const override { return true; }
  void ShowBars() override;

  TNodeLink durability_, shield_, armor_;
};

class TEnemyShipHelper : public TRangedHelper {
 public:
  static constexpr int kTargetedMarks = 10;

  bool AimCaptured() const { return aimCaptured_; }
  void OnSelect() override;
  void BindFrames() override;

 protected:
  const char* FaultPrefix() const override { return "EnemyShipHelper.SetProperty fault: property - "; }
  bool ShipKind() const override { return true; }
  void ShowBars() override;
  void AfterActiveFrame() override;
  void AfterFrame() override;
  void AfterTick() override;

 private:
  void SetAimCaptured(bool on);

  TNodeLink durability_, shield_, armor_, rocketLock_, speed_, attackPlayer_, attackFriend_;
  std::array<TNodeLink, kTargetedMarks> targeted_;
  int shownSpeed_ = -1;
  bool aimCaptured_ = false;
};
