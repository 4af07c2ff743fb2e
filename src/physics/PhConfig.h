#pragma once
// The flight parameters of an object, built once when the object is placed, from the
// "physic_params" table of its mesh entry and the radius of its render unit. The physics
// unit copies them at its creation.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/EngineObject.h"
#include "physics/BaseAIUnit.h"

class TBaseRenderUnit;
class TBaseGameObject;

// {E58A2D1C-6B3F-4C70-9D14-7A0C8E5F2B96}
constexpr GUID IID_IPhConfig = {0xE58A2D1C, 0x6B3F, 0x4C70, {0x9D, 0x14, 0x7A, 0x0C, 0x8E, 0x5F, 0x2B, 0x96}};

class IPhConfig : public virtual IEngineObject {
 public:
  // Copies the record; the size must be the record's.
  virtual void GetData(void* buffer, size_t size) = 0;
  virtual float GetStaticRotate90Time() = 0;
  virtual float GetVelocity() = 0;
  virtual float GetMaxVelocity() = 0;
  virtual float GetAccelerateTime() = 0;
  virtual int32_t GetKind() = 0;
  virtual float GetCollDist() = 0;
  virtual float GetPathFinderDist() = 0;
  virtual float GetCosStartMoveAngle() = 0;
  virtual float GetMaxPitchAngle() = 0;
  virtual float GetRotateForceMultiply() = 0;
  virtual float GetRotateFading() = 0;
  virtual float GetMaxRotateVelocity() = 0;
  virtual float GetRotateMass() = 0;
  virtual float GetRollForceMultiply() = 0;
  virtual float GetRollFading() = 0;
  virtual float GetMaxRollAngle() = 0;

 protected:
  ~IPhConfig() = default;
};

// A mesh entry whose parameters cannot be read; the placement of the object ends.
class PhConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Degrees of the tables to radians.
constexpr float kDegreesPerRadian = 57.3f;

// The kind from a "ph_Type" word (case ignored), or from the radius when it is empty.
int32_t PhKindFromType(const std::string& word, float radius);

class PhConfigObjClass : public TEngineObject, public IPhConfig {
 public:
  // sceneObject must give IGameMeshedObject. Raises PhConfigError, naming the entry and
  // the key, when "ph_UseInFindWay" is not a boolean text.
  PhConfigObjClass(IEngineObject* sceneObject, TBaseRenderUnit* unit);
  // Builds from the mesh entry and a radius.
  PhConfigObjClass(TBaseGameObject* meshEntry, float radius);

  HRESULT QueryInterface(REFIID iid, void** out) override;

  void GetData(void* buffer, size_t size) override;
  float GetStaticRotate90Time() override { return data_.StaticRotate90Time; }
  float GetVelocity() override { return data_.Velocity; }
  float GetMaxVelocity() override { return data_.MaxVelocity; }
  float GetAccelerateTime() override { return data_.AccelerateTime; }
  int32_t GetKind() override { return data_.Kind; }
  float GetCollDist() override { return data_.CollDist; }
  float GetPathFinderDist() override { return data_.PathFinderDist; }
  float GetCosStartMoveAngle() override { return data_.CosStartMoveAngle; }
  float GetMaxPitchAngle() override { return data_.MaxPitchAngle; }
  float GetRotateForceMultiply() override { return data_.RotateForceMultiply; }
  float GetRotateFading() override { return data_.RotateFading; }
  float GetMaxRotateVelocity() override { return data_.MaxRotateVelocity; }
  float GetRotateMass() override { return data_.RotateMass; }
  float GetRollForceMultiply() override { return data_.RollForceMultiply; }
  float GetRollFading() override { return data_.RollFading; }
  float GetMaxRollAngle() override { return data_.MaxRollAngle; }

  const TShipPhysicParams& Data() const { return data_; }

 protected:
  ~PhConfigObjClass() override = default;

 private:
  void Build(TBaseGameObject* meshEntry, float radius);

  TShipPhysicParams data_;
};
