#pragma once
// Where a shot must be aimed to meet a moving target: an aim helper on the target unit,
// placed at the lead point for the interface's aim marker.
#include "core/EngineObject.h"
#include "platform/d3d/d3dtypes.h"

class IScreenProjection;
class IUnitMatrices;
class TBaseRenderUnit;

// Shots fly at this many units per second; a target is led by its velocity times the
// flight time over the distance.
constexpr float kLeadShotSpeed = 3000.0f;
// The game object name of the player's ship, whose marker is seen from the camera.
constexpr const char kPlayerShipStrID[] = "playership1";

class ITargetOps {
 public:
  // The helper placed at the lead point for the shooter.
  virtual void GetLeadHelper(TBaseRenderUnit* shooter, IUnitMatrices*& out) = 0;
  // The same for drawing the marker: for the player's ship the helper is moved by the
  // camera's offset from the ship, so the camera sees it where the ship sees the point.
  virtual void GetLeadHelperForView(TBaseRenderUnit* shooter, IScreenProjection*& out) = 0;

 protected:
  ~ITargetOps() = default;
};

class TargetOpsClass : public TEngineObject, public ITargetOps {
 public:
  // The helper "targetH_<target id as 8 hex>" is added to the target at its origin and
  // transformed at once with the target's world matrix.
  explicit TargetOpsClass(TBaseRenderUnit* target);

  void GetLeadHelper(TBaseRenderUnit* shooter, IUnitMatrices*& out) override;
  void GetLeadHelperForView(TBaseRenderUnit* shooter, IScreenProjection*& out) override;
  // The lead point: the target's position plus its velocity times distance / 3000 when
  // it moves at 1 unit per second or faster.
  D3DVECTOR LeadPoint(TBaseRenderUnit* shooter) const;
  TBaseRenderUnit* Helper() const { return helper_; }

 protected:
  ~TargetOpsClass() override = default;

 private:
  TBaseRenderUnit* unit_;
  TBaseRenderUnit* helper_ = nullptr;
};
