#pragma once
// Banking of a physics unit. The component keeps an unbanked frame (forward, side and a
// reference up free of banking) that the camera and the formations read, and writes the
// banked frame into the unit's orientation: in proportion to the turn rate, with a
// spring and a damping, and for the player also rolled by command.
#include "core/EngineMath.h"
#include "core/EngineObject.h"
#include "core/PrefetchHint.h"

struct TShipPhysicParams;

// {0E9B4D27-5C13-4A8F-8D6E-B7F2A19C3E50}
constexpr GUID IID_IRollComponent = {0x0E9B4D27, 0x5C13, 0x4A8F, {0x8D, 0x6E, 0xB7, 0xF2, 0xA1, 0x9C, 0x3E, 0x50}};
// {5D27E8A1-0B6C-4F39-A4D2-8C1E6F05B7A3}
constexpr GUID IID_IRollMatrix = {0x5D27E8A1, 0x0B6C, 0x4F39, {0xA4, 0xD2, 0x8C, 0x1E, 0x6F, 0x05, 0xB7, 0xA3}};

// The unbanked frame: rows forward, side (up x forward), up (forward x side).
class IRollMatrix : public virtual IEngineObject {
 public:
  virtual void GetAxes(D3DVECTOR* forward, D3DVECTOR* side, D3DVECTOR* up) = 0;
  virtual void GetMatrix(D3DMATRIX& out) = 0;

 protected:
  ~IRollMatrix() = default;
};

class IRollComponent : public IRollMatrix {
 public:
  // turnRate in radians per second, dt in seconds.
  virtual void Tick(float turnRate, float dt) = 0;
  virtual float GetRollVelocity() = 0;
  virtual float GetRollAngle() = 0;
  virtual void Reset() = 0;

 protected:
  ~IRollComponent() = default;
};

class TRollComponent : public TEngineObject, public IRollComponent {
 public:
  // The orientation and the parameters stay the physics unit's.
  TRollComponent(MatrixClass* orientation, TShipPhysicParams* params);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  void Free() override;

  void Tick(float turnRate, float dt) override;
  void GetMatrix(D3DMATRIX& out) override { rollMatrix_->GetMatrix(out); }
  void GetAxes(D3DVECTOR* forward, D3DVECTOR* side, D3DVECTOR* up) override { rollMatrix_->GetAxes(forward, side, up); }
  // Starts reading the roll matrix, which a step reads.
  void Prefetch() const {
    prefetch::Line(rollMatrix_);
    prefetch::Line(reinterpret_cast<const char*>(rollMatrix_) + 64);
    prefetch::Line(reinterpret_cast<const char*>(rollMatrix_) + 128);
    prefetch::Line(reinterpret_cast<const char*>(rollMatrix_) + 167);
  }
  float GetRollVelocity() override { return rollVelocity_; }
  float GetRollAngle() override { return rollAngle_; }
  void Reset() override;

  // x = 0 commands the full rate of 90 degrees per second.
  void RollLeft(float x);
  void RollRight(float x);
  void StopRoll() { targetInput_ = 0.0f; }
  void SetFullRoll(bool on) { fullRoll_ = on; }
  bool FullRoll() const { return fullRoll_; }
  void SetNPCMode(bool on) { npcMode_ = on; }
  bool NPCMode() const { return npcMode_; }
  // The smoothed commanded roll rate, radians per second.
  float GetRollInput() const { return rollInput_; }
  const D3DVECTOR& ReferenceUp() const { return referenceUp_; }

 protected:
  ~TRollComponent() override = default;

 private:
  // Brings the reference up along with the forward axis; gives the unbanked up.
  D3DVECTOR UpdateReference(const D3DVECTOR& forward);

  MatrixClass* rollMatrix_;
  float rollVelocity_ = 0.0f;
  float rollAngle_ = 0.0f;
  D3DVECTOR referenceUp_{0, 0, 1};
  float dt_ = 0.0f;
  float rollInput_ = 0.0f;
  float fullInputRate_ = 90.0f / 57.3f;
  float targetInput_ = 0.0f;
  float secondRate_ = 200.0f / 57.3f;  // kept with the others; nothing reads it
  MatrixClass* orientation_;
  TShipPhysicParams* params_;
  bool fullRoll_ = true;
  bool npcMode_ = true;
};
