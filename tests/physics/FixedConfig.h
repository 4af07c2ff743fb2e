#pragma once
// What the physics tests share: a configuration that hands over a record of the test's own.
#include <gtest/gtest.h>

#include "physics/BaseAIUnit.h"
#include "physics/PhConfig.h"

namespace phystest {

// A configuration with a record of the test's own.
class FixedConfig : public TEngineObject, public IPhConfig {
 public:
  explicit FixedConfig(const TShipPhysicParams& p) : p_(p) {}
  void GetData(void* buffer, size_t size) override {
    ASSERT_EQ(size, sizeof(p_));
    *static_cast<TShipPhysicParams*>(buffer) = p_;
  }
  float GetStaticRotate90Time() override { return 0; }
  float GetVelocity() override { return 0; }
  float GetMaxVelocity() override { return 0; }
  float GetAccelerateTime() override { return 0; }
  int32_t GetKind() override { return 0; }
  float GetCollDist() override { return 0; }
  float GetPathFinderDist() override { return 0; }
  float GetCosStartMoveAngle() override { return 0; }
  float GetMaxPitchAngle() override { return 0; }
  float GetRotateForceMultiply() override { return 0; }
  float GetRotateFading() override { return 0; }
  float GetMaxRotateVelocity() override { return 0; }
  float GetRotateMass() override { return 0; }
  float GetRollForceMultiply() override { return 0; }
  float GetRollFading() override { return 0; }
  float GetMaxRollAngle() override { return 0; }

 protected:
  ~FixedConfig() override = default;

 private:
  TShipPhysicParams p_;
};

}  // namespace phystest
