#pragma once
// The rocket-lock pointer: when an enemy ship's marker holds the aim, the pointer travels
// from the screen centre's side toward it and, on arrival, makes the marker's ship the
// player ship's rocket target. Moving the mouse pushes it back.
#include <string>

#include "interface/IE_EditNode.h"
#include "interface/IE_NodeLink.h"

class TEnemyShipHelper;

class TMovingNode : public TMegaButton {
 public:
  TMovingNode();

  void SetTarget(TEnemyShipHelper* marker);
  // The target marker, or nullptr (also when a script has deleted it).
  TEnemyShipHelper* GetTarget() const;
  void ResetPull() { pulled_ = false; }
  bool IsPulled() const;
  // Units a second: SPEED while pulled, else backward at a fifth.
  float GetSpeed() const;
  // The target marker's place, or the centre without one.
  void GetTargetPoint(float& x, float& y) const;
  void StartFromCentre();
  float PosX() const { return x_; }
  float PosY() const { return y_; }
  void SetPos(float x, float y);

  void Tick(int dt) override;
  void AssignTo(TSimpleNode* dest) override;
  bool SetProperty(const std::string& keyword, const std::string& value) override;
  bool GetProperty(const std::string& keyword, std::string& value) override;

 private:
  void PlaceAtPosition();

  float speed_ = 10;
  int minDist_ = 1;
  int approachDist_ = 511;
  float x_ = 511, y_ = 383;
  TNodeLink target_;
  bool pulled_ = true;
};
