/*
 * Answers configuration queries from one table copied in at construction, either whole through
 * GetData or one value at a time through the getters. Both routes read the same copy, which no
 * method changes, so their answers agree.
 */
#pragma once
// What the physics benchmarks share: a configuration that hands a physics unit a fixed
// flight table.
#include "physics/BaseAIUnit.h"
#include "physics/PhConfig.h"

// Hands the physics unit a fixed flight table.
class TableConfig : public TEngineObject, public IPhConfig {
 public:
  explicit TableConfig(const TShipPhysicParams& p) : p_(p) {}
  void GetData(void* buffer, size_t size) override {
    // The byte count is the only check on the caller's buffer: on any other size nothing is
    // written and nothing is reported, so the buffer keeps its old contents.
    if (size == sizeof(p_)) *static_cast<TShipPhysicParams*>(buffer) = p_;
  }
  // This and the getters below return the stored field as it is, with no clamping or unit
  // conversion.
  float GetStaticRotate90Time() override { return p_.StaticRotate90Time; }
  float GetVelocity() override { return p_.Velocity; }
  float GetMaxVelocity() override { return p_.MaxVelocity; }
  float GetAccelerateTime() override { return p_.AccelerateTime; }
  int32_t GetKind() override { return p_.Kind; }
  float GetCollDist() override { return p_.CollDist; }
  float GetPathFinderDist() override { return p_.PathFinderDist; }
  float GetCosStartMoveAngle() override { return p_.CosStartMoveAngle; }
  float GetMaxPitchAngle() override { return p_.MaxPitchAngle; }
  float GetRotateForceMultiply() override { return p_.RotateForceMultiply; }
  float GetRotateFading() override { return p_.RotateFading; }
  float GetMaxRotateVelocity() override { return p_.MaxRotateVelocity; }
  float GetRotateMass() override { return p_.RotateMass; }
  float GetRollForceMultiply() override { return p_.RollForceMultiply; }
  float GetRollFading() override { return p_.RollFading; }
  float GetMaxRollAngle() override { return p_.MaxRollAngle; }

 protected:
  // Being protected, it keeps outside code from putting a TableConfig on the stack or deleting it
  // through this type, so create it with new.
  ~TableConfig() override = default;

 private:
  TShipPhysicParams p_;
};
