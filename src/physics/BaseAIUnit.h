#pragma once
// The physics unit of an object, bound to the render unit that draws it. The render unit
// tells it before it lets it go and, at teardown, clears its owner and frees it.
#include <cstdint>

#include "core/SaveData.h"
#include "platform/d3d/d3dtypes.h"

class TBaseRenderUnit;

// The flight parameters of a physics unit. Built so far: the leading fields, up to the
// collision distance factor the scene graph reads.
struct TShipPhysicParams {
  float StaticRotate90Time = 0;
  float Velocity = 0;
  float MaxVelocity = 0;
  float AccelerateTime = 0;
  int32_t Kind = 0;
  // A bounding sphere's collision radius is its world radius times this factor.
  float CollDist = 0;
};

class BaseAIUnitClass : public TSaveDataClass {
 public:
  BaseAIUnitClass() = default;

  void SetOwnerBRU(TBaseRenderUnit* unit) { ownerBRU_ = unit; }
  TBaseRenderUnit* GetOwnerBRU() const { return ownerBRU_; }
  // The render unit is about to let the physics unit go.
  virtual void BeforeDetach() {}
  // Puts the physics unit's matrix into the owner render unit's local matrix.
  virtual void UpdateBRUMatrix() {}
  // A copy of the unit's physics parameters.
  virtual void GetPhysicParams(TShipPhysicParams& out) const { out = params_; }
  void SetPhysicParams(const TShipPhysicParams& params) { params_ = params; }

  // Motion as what follows the unit reads it: velocity in units per second, and the
  // orientation whose third row is the direction of flight.
  const D3DVECTOR& GetVelocity() const { return velocity_; }
  void SetVelocity(const D3DVECTOR& v) { velocity_ = v; }
  const D3DMATRIX& GetOrientation() const { return orientation_; }
  void SetOrientation(const D3DMATRIX& m) { orientation_ = m; }

 private:
  TBaseRenderUnit* ownerBRU_ = nullptr;
  TShipPhysicParams params_;
  D3DVECTOR velocity_{};
  D3DMATRIX orientation_{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};
