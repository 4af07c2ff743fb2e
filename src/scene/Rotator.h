#pragma once
// Spins a unit about its own axes: the unit's transform walk lets the rotator turn the
// fresh world matrix, and the unit's tick advances the angles.
#include <cstdint>

#include "platform/d3d/d3dtypes.h"
#include "render/RE_Updaters.h"
#include "scene/BRUInterfaces.h"

// {5A62BFC9-FB18-4069-9195-3AC14B32E6A3}
constexpr GUID IID_IRotator = {0x5A62BFC9, 0xFB18, 0x4069, {0x91, 0x95, 0x3A, 0xC1, 0x4B, 0x32, 0xE6, 0xA3}};

// Axes a rotator turns about.
constexpr uint16_t ROTATOR_X = 1;
constexpr uint16_t ROTATOR_Y = 2;
constexpr uint16_t ROTATOR_Z = 4;
constexpr uint16_t ROTATOR_FREE = 8;

class IRotator : public ICreateCopy {
 public:
  // dt in milliseconds.
  virtual void Tick(float dt) = 0;
  virtual void SetAxes(uint16_t axes) = 0;
  virtual void Apply(D3DMATRIX& m) = 0;
  // Speeds in turns per second, angles in radians.
  virtual void SetSpeedX(float v) = 0;
  virtual void SetAngleX(float v) = 0;
  virtual void SetSpeedY(float v) = 0;
  virtual void SetAngleY(float v) = 0;
  virtual void SetSpeedZ(float v) = 0;
  virtual void SetAngleZ(float v) = 0;
  virtual void SetSpeedA(float v) = 0;
  virtual void SetAngleA(float v) = 0;
  virtual void SetAxis(const D3DVECTOR& axis) = 0;

 protected:
  ~IRotator() = default;
};

class RotatorClass : public ClamClass, public IRotator {
 public:
  // The carrier is the unit turned; its second flag set may ask for every axis.
  explicit RotatorClass(IEngineObject* carrier);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;

  IEngineObject* CreateCopy(IEngineObject* newOwner) override;
  void Tick(float dt) override;
  void SetAxes(uint16_t axes) override { axes_ = axes; }
  void Apply(D3DMATRIX& m) override;
  void SetSpeedX(float v) override { speedX_ = v; }
  void SetAngleX(float v) override { angleX_ = v; }
  void SetSpeedY(float v) override { speedY_ = v; }
  void SetAngleY(float v) override { angleY_ = v; }
  void SetSpeedZ(float v) override { speedZ_ = v; }
  void SetAngleZ(float v) override { angleZ_ = v; }
  void SetSpeedA(float v) override { speedA_ = v; }
  void SetAngleA(float v) override { angleA_ = v; }
  void SetAxis(const D3DVECTOR& axis) override { axisA_ = axis; }

  uint16_t Axes() const { return axes_; }
  float AngleX() const { return angleX_; }
  float AngleY() const { return angleY_; }
  float AngleZ() const { return angleZ_; }
  float AngleA() const { return angleA_; }

 protected:
  ~RotatorClass() override = default;

 private:
  // Only the carrier's second flag set is asked; nil once the carrier is gone.
  IFlags2* ownerFlags_ = nullptr;
  uint16_t axes_ = 0;
  float angleX_ = 0, speedX_ = 0, angleY_ = 0, speedY_ = 0, angleZ_ = 0, speedZ_ = 0, speedA_ = 0, angleA_ = 0;
  D3DMATRIX matrixX_, matrixY_, matrixZ_, matrixA_;
  D3DVECTOR axisA_{};
};
