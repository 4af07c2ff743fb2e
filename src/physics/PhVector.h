#pragma once
// The small shared objects of the physics: a vector object that remembers its previous
// value and keeps its length and direction, the target of a movement, a target bound to
// a render unit through the scene's dynamic positions, and a one-shot timer.
#include <cstdint>
#include <functional>

#include "core/EngineObject.h"
#include "platform/d3d/d3dtypes.h"

class TBaseRenderUnit;
class BaseAIUnitClass;
class DynamicTargetBRUClass;
class IDynamicTargetPosition;

// {6A0C3F52-91D4-4B7E-A2E8-0D5B6C71F934}
constexpr GUID IID_IPhVector = {0x6A0C3F52, 0x91D4, 0x4B7E, {0xA2, 0xE8, 0x0D, 0x5B, 0x6C, 0x71, 0xF9, 0x34}};
// {C14E2A7B-3F60-4D85-9B1A-E26F07D4A8C5}
constexpr GUID IID_IDynamicTargetObj = {0xC14E2A7B, 0x3F60, 0x4D85, {0x9B, 0x1A, 0xE2, 0x6F, 0x07, 0xD4, 0xA8, 0xC5}};

// A length at or below this has no direction.
constexpr float kPhVectorMinLength = 0.0001f;

// v is a vector argument, I another vector object whose value is used, out an output.
class IPhVector : public virtual IEngineObject {
 public:
  virtual void GetDir(D3DVECTOR& out) = 0;
  virtual float GetLength() = 0;
  virtual float GetPrevLength() = 0;
  virtual void GetValue(D3DVECTOR& out) = 0;
  virtual void GetNegValue(D3DVECTOR& out) = 0;
  virtual void GetPrevValue(D3DVECTOR& out) = 0;
  virtual void SetValue(const D3DVECTOR& v) = 0;
  // Normalises v in place when it has a direction, then keeps the length along it.
  virtual void SetDir(D3DVECTOR& v) = 0;
  virtual void SetValueI(IPhVector* i) = 0;
  virtual void SetDirI(IPhVector* i) = 0;
  virtual void SetLength(float s) = 0;
  virtual void Add(const D3DVECTOR& v, D3DVECTOR& out) = 0;
  virtual void Sub(const D3DVECTOR& v, D3DVECTOR& out) = 0;
  virtual void Cross(const D3DVECTOR& v, D3DVECTOR& out) = 0;
  virtual void AddI(IPhVector* i, D3DVECTOR& out) = 0;
  virtual void SubI(IPhVector* i, D3DVECTOR& out) = 0;
  virtual void CrossI(IPhVector* i, D3DVECTOR& out) = 0;
  virtual void Scale(D3DVECTOR& out, float s) = 0;
  virtual void Rotate(const D3DVECTOR& axis, D3DVECTOR& out, float angle) = 0;
  virtual void RotateI(IPhVector* axis, D3DVECTOR& out, float angle) = 0;
  virtual void SumOut(const D3DVECTOR& v, D3DVECTOR& out) = 0;
  virtual void DiffOut(const D3DVECTOR& v, D3DVECTOR& out) = 0;
  virtual void CrossOut(const D3DVECTOR& v, D3DVECTOR& out) = 0;
  virtual float Dot(const D3DVECTOR& v) = 0;
  virtual void SumOutI(IPhVector* i, D3DVECTOR& out) = 0;
  virtual void DiffOutI(IPhVector* i, D3DVECTOR& out) = 0;
  virtual void CrossOutI(IPhVector* i, D3DVECTOR& out) = 0;
  virtual float DotI(IPhVector* i) = 0;
  virtual void ScaleOut(D3DVECTOR& out, float s) = 0;
  virtual float AngleTo(const D3DVECTOR& v) = 0;
  virtual float CosAngleTo(const D3DVECTOR& v) = 0;
  virtual void RotateOut(const D3DVECTOR& axis, D3DVECTOR& out, float angle) = 0;
  virtual float AngleToI(IPhVector* i) = 0;
  virtual float CosAngleToI(IPhVector* i) = 0;
  virtual void RotateOutI(IPhVector* axis, D3DVECTOR& out, float angle) = 0;
  virtual void Normalize() = 0;
  virtual void Negate() = 0;

 protected:
  ~IPhVector() = default;
};

class TPhVector : public TEngineObject, public IPhVector {
 public:
  TPhVector() = default;

  HRESULT QueryInterface(REFIID iid, void** out) override;

  void GetDir(D3DVECTOR& out) override { out = dir_; }
  float GetLength() override { return length_; }
  float GetPrevLength() override { return prevLength_; }
  void GetValue(D3DVECTOR& out) override { out = value_; }
  void GetNegValue(D3DVECTOR& out) override;
  void GetPrevValue(D3DVECTOR& out) override { out = prevValue_; }
  void SetValue(const D3DVECTOR& v) override;
  void SetDir(D3DVECTOR& v) override;
  void SetValueI(IPhVector* i) override;
  void SetDirI(IPhVector* i) override;
  void SetLength(float s) override;
  void Add(const D3DVECTOR& v, D3DVECTOR& out) override;
  void Sub(const D3DVECTOR& v, D3DVECTOR& out) override;
  void Cross(const D3DVECTOR& v, D3DVECTOR& out) override;
  void AddI(IPhVector* i, D3DVECTOR& out) override;
  void SubI(IPhVector* i, D3DVECTOR& out) override;
  void CrossI(IPhVector* i, D3DVECTOR& out) override;
  void Scale(D3DVECTOR& out, float s) override;
  void Rotate(const D3DVECTOR& axis, D3DVECTOR& out, float angle) override;
  void RotateI(IPhVector* axis, D3DVECTOR& out, float angle) override;
  void SumOut(const D3DVECTOR& v, D3DVECTOR& out) override;
  void DiffOut(const D3DVECTOR& v, D3DVECTOR& out) override;
  void CrossOut(const D3DVECTOR& v, D3DVECTOR& out) override;
  float Dot(const D3DVECTOR& v) override;
  void SumOutI(IPhVector* i, D3DVECTOR& out) override;
  void DiffOutI(IPhVector* i, D3DVECTOR& out) override;
  void CrossOutI(IPhVector* i, D3DVECTOR& out) override;
  float DotI(IPhVector* i) override;
  void ScaleOut(D3DVECTOR& out, float s) override;
  float AngleTo(const D3DVECTOR& v) override;
  float CosAngleTo(const D3DVECTOR& v) override;
  void RotateOut(const D3DVECTOR& axis, D3DVECTOR& out, float angle) override;
  float AngleToI(IPhVector* i) override;
  float CosAngleToI(IPhVector* i) override;
  void RotateOutI(IPhVector* axis, D3DVECTOR& out, float angle) override;
  void Normalize() override;
  void Negate() override;

  // Plain reads for the owners.
  const D3DVECTOR& Value() const { return value_; }
  const D3DVECTOR& Dir() const { return dir_; }
  float Length() const { return length_; }

 protected:
  ~TPhVector() override = default;

 private:
  static D3DVECTOR ValueOf(IPhVector* i);

  D3DVECTOR prevValue_{0, 0, 0};
  D3DVECTOR value_{0, 0, 0};
  D3DVECTOR dir_{0, 0, 0};
  float length_ = 0.0f;
  float prevLength_ = 0.0f;
};

// An action with its data, run when something ends.
using TPhAction = void (*)(void* data, float value);

// The target of a movement: a fixed point with an end direction, or a render unit that
// is followed (the point then keeps the unit's last known position).
class TPhMovePoint : public TEngineObject {
 public:
  // owner: the physics unit whose formation slot is asked for, or nil. lost: run when the
  // followed unit goes away (may be nil).
  TPhMovePoint(BaseAIUnitClass* owner, TPhAction lost, void* lostData);
  static TPhMovePoint* Init(BaseAIUnitClass* owner, TPhAction lost, void* lostData) {
    return new TPhMovePoint(owner, lost, lostData);
  }
  // Not the way to make one: reports and gives nothing.
  static TPhMovePoint* Create();

  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;
  void Free() override;

  void SetTarget(TBaseRenderUnit* unit);
  void ClearTarget();
  bool HasTarget() const { return target_ != nullptr; }
  bool GetTargetBRU(TBaseRenderUnit*& out) const;
  void SetPoint(const D3DVECTOR& v);
  void GetPoint(D3DVECTOR& out);
  void GetPos(D3DVECTOR& out) { GetPoint(out); }
  void SetDirection(const D3DVECTOR* v) {
    if (v) direction_ = *v;
  }
  void GetDirection(D3DVECTOR& out) const { out = direction_; }
  bool GetVelocity(D3DVECTOR* value, D3DVECTOR* dir, float* speed);
  void GetTargetAxes(D3DVECTOR& forward, D3DVECTOR& side, D3DVECTOR& up);
  void GetTargetMatrix(D3DMATRIX& out);
  bool GetFollowPoint(D3DVECTOR& out);
  bool GetBPU(BaseAIUnitClass*& out) const;

 protected:
  ~TPhMovePoint() override = default;

 private:
  TBaseRenderUnit* target_ = nullptr;
  D3DVECTOR point_{0, 0, 0};
  D3DVECTOR direction_{1, 0, 0};
  TPhAction lost_ = nullptr;
  void* lostData_ = nullptr;
  BaseAIUnitClass* owner_ = nullptr;
};

class IDynamicTargetObj : public virtual IEngineObject {
 public:
  virtual void GetPos(D3DVECTOR& out) = 0;
  virtual void GetVelocityVector(IPhVector*& out) = 0;
  virtual void GetVelocity(D3DVECTOR& out) = 0;

 protected:
  ~IDynamicTargetObj() = default;
};

// A target bound to a render unit through the scene's dynamic-target position.
class TPhDynamicTargetObj : public TEngineObject, public IDynamicTargetObj {
 public:
  TPhDynamicTargetObj() = default;

  HRESULT QueryInterface(REFIID iid, void** out) override;
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;
  void Free() override;

  void GetPos(D3DVECTOR& out) override;
  void GetVelocityVector(IPhVector*& out) override;
  void GetVelocity(D3DVECTOR& out) override;
  void SetTarget(TBaseRenderUnit* unit);

 protected:
  ~TPhDynamicTargetObj() override = default;

 private:
  void Forget();

  DynamicTargetBRUClass* wrapper_ = nullptr;
  IDynamicTargetPosition* target_ = nullptr;
};

// A one-shot timer; its end action receives how far the last tick ran past the limit.
class TPhTimer {
 public:
  explicit TPhTimer(TPhAction end = nullptr, void* endData = nullptr) : end_(end), endData_(endData) {}
  static TPhTimer* Create(TPhAction end, void* endData) { return new TPhTimer(end, endData); }

  void SetLimit(float s);
  void Reset();
  void Start() { stopped_ = false; }
  void Stop() { stopped_ = true; }
  float Fraction() const { return limit_ == 0.0f ? 0.0f : elapsed_ / limit_; }
  void Tick(float dt);

  float Limit() const { return limit_; }
  float Elapsed() const { return elapsed_; }
  bool Stopped() const { return stopped_; }

 private:
  float limit_ = 0.0f;
  float elapsed_ = 0.0f;
  bool stopped_ = true;
  TPhAction end_;
  void* endData_;
};

// The direction of v within the plane of a and b (the level plane for (1,0,0), (0,1,0)).
void ProjectOnPlane(const D3DVECTOR& v, const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out);
