#pragma once
// The interfaces through which other objects reach a render unit without knowing its
// class: its flags, its matrices, and the copy operation of its service objects.
#include <cstdint>

#include "core/EngineObject.h"
#include "platform/d3d/d3dtypes.h"

// {950056B4-FE86-48F3-86E7-4F977CA541BD}
constexpr GUID IID_IFlags2 = {0x950056B4, 0xFE86, 0x48F3, {0x86, 0xE7, 0x4F, 0x97, 0x7C, 0xA5, 0x41, 0xBD}};
// {929587B2-4918-4FF1-8E40-4CB9B3FF9F11}
constexpr GUID IID_IFlags = {0x929587B2, 0x4918, 0x4FF1, {0x8E, 0x40, 0x4C, 0xB9, 0xB3, 0xFF, 0x9F, 0x11}};
// {8E4DE1C6-6473-4177-85F2-788311565BA2}
constexpr GUID IID_IUnitMatrices = {0x8E4DE1C6, 0x6473, 0x4177, {0x85, 0xF2, 0x78, 0x83, 0x11, 0x56, 0x5B, 0xA2}};
// {5B198880-E950-4AC8-B348-83AFFE21BECB}
constexpr GUID IID_ICreateCopy = {0x5B198880, 0xE950, 0x4AC8, {0xB3, 0x48, 0x83, 0xAF, 0xFE, 0x21, 0xBE, 0xCB}};

// {D05B4A1B-3791-4DAD-9328-04EB94A89F04}
constexpr GUID IID_ICameraDistance = {0xD05B4A1B, 0x3791, 0x4DAD, {0x93, 0x28, 0x04, 0xEB, 0x94, 0xA8, 0x9F, 0x04}};
// {A4A84C49-EEFC-4BC1-A833-AF21381CBF6F}
constexpr GUID IID_ICameraMatrices = {0xA4A84C49, 0xEEFC, 0x4BC1, {0xA8, 0x33, 0xAF, 0x21, 0x38, 0x1C, 0xBF, 0x6F}};

// {BFAFFE49-B417-4F04-B05D-3A9163B8BA7E}
constexpr GUID IID_IScreenProjection = {0xBFAFFE49, 0xB417, 0x4F04, {0xB0, 0x5D, 0x3A, 0x91, 0x63, 0xB8, 0xBA, 0x7E}};

class CameraClass;
struct D3DXVECTOR4;

// Where a unit is on the screen of its viewport (the interface's markers use it).
class IScreenProjection : public virtual IEngineObject {
 public:
  // The unit's origin through its viewport's camera: clip coordinates, and the position
  // in pixels relative to the viewport's corner; false without a camera or viewport.
  virtual bool ProjectToScreen(D3DXVECTOR4& clip, D3DVECTOR* screen = nullptr, D3DMATRIX* projection = nullptr,
                               D3DMATRIX* view = nullptr, CameraClass** camera = nullptr) = 0;
  virtual float EstimateScreenSize(const D3DVECTOR& a, const D3DVECTOR& b, float size, float scale) = 0;
  virtual bool IsOnScreen() = 0;
  // Not supported: fatal.
  virtual void ConvertWToSC() = 0;
  virtual void GetScreenPos(D3DVECTOR& out) = 0;
  virtual void UpdateScreenPos() = 0;
  virtual float GetScreenDepth() = 0;

 protected:
  ~IScreenProjection() = default;
};

// How far a unit is from the camera of its viewport.
class ICameraDistance : public virtual IEngineObject {
 public:
  virtual float GetDistanceToCamera() = 0;

 protected:
  ~ICameraDistance() = default;
};

// The matrices of the camera of a unit's viewport; false (identity) without a camera.
class ICameraMatrices : public virtual IEngineObject {
 public:
  virtual bool GetViewMatrix(D3DMATRIX& out) const = 0;
  virtual bool GetProjMatrix(D3DMATRIX& out) const = 0;
  virtual bool GetOrientationMatrix(D3DMATRIX& out) const = 0;
  virtual bool GetInvViewMatrix(D3DMATRIX& out) const = 0;

 protected:
  ~ICameraMatrices() = default;
};

// The first flag set of a unit.
class IFlags : public virtual IEngineObject {
 public:
  virtual bool _Is(uint64_t mask) const = 0;
  virtual void SetFlags(uint64_t mask) = 0;
  virtual void ClearFlags(uint64_t mask) = 0;

 protected:
  ~IFlags() = default;
};

// Both flag sets of a unit.
class IFlags2 : public virtual IEngineObject {
 public:
  virtual bool _Is(uint64_t mask) const = 0;
  virtual void SetFlags(uint64_t mask) = 0;
  virtual void ClearFlags(uint64_t mask) = 0;
  virtual bool _Is2(uint64_t mask) const = 0;
  virtual void SetFlags2(uint64_t mask) = 0;
  virtual void ClearFlags2(uint64_t mask) = 0;

 protected:
  ~IFlags2() = default;
};

// The matrices and position of a unit.
class IUnitMatrices : public virtual IEngineObject {
 public:
  virtual const D3DMATRIX& GetWorldMatrix() const = 0;
  virtual const D3DMATRIX& GetLocalMatrix() const = 0;
  virtual void SetLocalMatrix(const D3DMATRIX& m) = 0;
  virtual void SetInitialMatrix(const D3DMATRIX& m) = 0;
  virtual const D3DMATRIX& GetInitialMatrix() const = 0;
  virtual D3DVECTOR GetCenter() = 0;
  virtual float GetRadius() const = 0;
  virtual void SetWorldPosition(const D3DVECTOR& v) = 0;
  virtual void SetPosition(const D3DVECTOR& v) = 0;
  virtual D3DVECTOR GetPosition() const = 0;

 protected:
  ~IUnitMatrices() = default;
};

// A service object that can make one like itself for another owner.
class ICreateCopy : public virtual IEngineObject {
 public:
  virtual IEngineObject* CreateCopy(IEngineObject* newOwner) = 0;

 protected:
  ~ICreateCopy() = default;
};

