#pragma once
// Positions that follow something that moves (a unit or a named helper of it) and keep
// answering its last place after it has gone.
#include <string>

#include "core/EngineObject.h"
#include "platform/d3d/d3dtypes.h"
#include "render/RE_Interfaces.h"

class TBaseRenderUnit;
class IPhVector;

// {8560E28C-652E-4FA9-A3C9-A4A79DE4DCBB}
constexpr GUID IID_IDynamicTargetPosition = {
    0x8560E28C, 0x652E, 0x4FA9, {0xA3, 0xC9, 0xA4, 0xA7, 0x9D, 0xE4, 0xDC, 0xBB}};

// Sent to the subscribers of a position when what it follows has gone.
constexpr int32_t EM_DYNAMIC_TARGET_LOST = 6;

class IDynamicTargetPosition : public virtual IEngineObject {
 public:
  // Each answers whether the followed unit (or its physics unit) was there; without it
  // the remembered values, zero velocity and the direction (1, 0, 0).
  virtual bool GetPosition(D3DVECTOR& out) = 0;
  virtual bool GetTarget(TBaseRenderUnit*& out) = 0;
  virtual bool GetVelocity(D3DVECTOR& out) = 0;
  virtual bool GetMatrix(D3DMATRIX& out) = 0;
  virtual bool GetDirection(D3DVECTOR& out) = 0;
  // The same velocity as the physics unit's own vector object (lent, not owned).
  virtual bool GetVelocityVector(IPhVector*& out) = 0;

 protected:
  ~IDynamicTargetPosition() = default;
};

// A position owned by an engine object (an effect, a physics target point); it ends with
// its owner.
class DynamicPositionClass : public TEngineObject, public IDynamicTargetPosition, public IResourceCopy {
 public:
  // Follows the unit, or its helper of that name when the name is not empty. Faults
  // (no unit for a helper, an unknown helper) are reported and the position follows
  // nothing.
  static DynamicPositionClass* Create(IEngineObject* owner, const std::string& helperName, TBaseRenderUnit* unit);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;
  void Free() override;

  bool GetPosition(D3DVECTOR& out) override;
  bool GetTarget(TBaseRenderUnit*& out) override;
  bool GetVelocity(D3DVECTOR& out) override;
  bool GetMatrix(D3DMATRIX& out) override;
  bool GetDirection(D3DVECTOR& out) override;
  bool GetVelocityVector(IPhVector*& out) override;
  void CreateCopy(IEngineObject* newOwner, IEngineObject*& copy) override;

  IEngineObject* Owner() const { return owner_; }
  const std::string& HelperName() const { return helperName_; }

 protected:
  explicit DynamicPositionClass(bool ownedByTargetPoint) : ownedByTargetPoint_(ownedByTargetPoint) {}
  ~DynamicPositionClass() override = default;
  bool Setup(IEngineObject* owner, const std::string& helperName, TBaseRenderUnit* unit);

 private:
  bool SetupSteps(IEngineObject* owner, const std::string& helperName, TBaseRenderUnit* unit);

  const bool ownedByTargetPoint_;
  IEngineObject* owner_ = nullptr;
  IEngineObject* target_ = nullptr;
  D3DVECTOR lastPosition_{};
  D3DVECTOR lastVelocity_{};
  D3DMATRIX lastMatrix_{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::string helperName_;
};

// The same, owned by a physics target point, which frees it through its wrapper; it is
// not copied and does not end on its owner's message.
class DynamicTargetPositionClass : public DynamicPositionClass {
 public:
  static DynamicTargetPositionClass* Create(IEngineObject* owner, const std::string& helperName,
                                            TBaseRenderUnit* unit);
  HRESULT QueryInterface(REFIID iid, void** out) override;

 protected:
  DynamicTargetPositionClass() : DynamicPositionClass(true) {}
  ~DynamicTargetPositionClass() override = default;
};

// What a physics target point holds to get its position.
class DynamicTargetBRUClass : public TEngineObject {
 public:
  explicit DynamicTargetBRUClass(IEngineObject* targetObject);
  // The first call makes the position; later calls answer it and ignore their arguments.
  bool GetIDynamicTargetPositionInterface(IDynamicTargetPosition*& out, IEngineObject* targetObject,
                                          const std::string& helperName, TBaseRenderUnit* unit);
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;
  // The position ends with the wrapper.
  void Free() override;

 protected:
  ~DynamicTargetBRUClass() override = default;

 private:
  IEngineObject* targetObject_ = nullptr;
  DynamicTargetPositionClass* position_ = nullptr;
};
