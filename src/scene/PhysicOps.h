#pragma once
// What collision and physics need to know about a render unit: its box, its triangles,
// its position and its collision event. A component of the unit, made on the first
// request for IPhysicOps.
#include <cstdint>
#include <vector>

#include "platform/d3d/d3dtypes.h"
#include "render/RE_Updaters.h"

class IGameCollisionEvent;
class IMeshGeometry;
class TBaseRenderUnit;

// {12240449-3425-4E7E-B691-0B4995DD3E4D}
constexpr GUID IID_IPhysicOps = {0x12240449, 0x3425, 0x4E7E, {0xB6, 0x91, 0x0B, 0x49, 0x95, 0xDD, 0x3E, 0x4D}};
// {4B8063A1-8306-43DD-828F-8B4D23810D67}
constexpr GUID IID_ICollisionBRU = {0x4B8063A1, 0x8306, 0x43DD, {0x82, 0x8F, 0x8B, 0x4D, 0x23, 0x81, 0x0D, 0x67}};
// {5357AA49-2E17-4A66-A766-80BFA62D33C8}
constexpr GUID IID_IOwnerBRU = {0x5357AA49, 0x2E17, 0x4A66, {0xA7, 0x66, 0x80, 0xBF, 0xA6, 0x2D, 0x33, 0xC8}};
// {77B6C953-E78B-4934-B2D2-56016443DFC1}
constexpr GUID IID_IOwnerBBInfo = {0x77B6C953, 0xE78B, 0x4934, {0xB2, 0xD2, 0x56, 0x01, 0x64, 0x43, 0xDF, 0xC1}};

class IOwnerBBInfo : public virtual IEngineObject {
 public:
  // The box's matrix (the world matrix without scale) and its size; always true.
  virtual bool GetBBox(D3DMATRIX& matrix, D3DVECTOR& size) = 0;

 protected:
  ~IOwnerBBInfo() = default;
};

class ICollisionBRU : public virtual IEngineObject {
 public:
  // The unit's main sphere in world space.
  virtual void GetMainSphereWorld(D3DVECTOR& centre, float& radius) = 0;
  // The triangles in world space: positions, the index list and its length.
  virtual void GetWorldArrays(const D3DVECTOR*& positions, const uint32_t*& indices, int32_t& indexCount) = 0;
  // How many positions the world array holds, so that indices can be checked against it.
  virtual int32_t GetWorldVertexCount() = 0;
  virtual void GetPosition(D3DVECTOR& out) = 0;
  virtual void GetCollisionEvent(IGameCollisionEvent*& out) = 0;

 protected:
  ~ICollisionBRU() = default;
};

class IOwnerBRU : public virtual IEngineObject {
 public:
  virtual void GetBRUListWithSpecFlag() = 0;
  // The world's units except this one; gives their count. A nil list is fatal.
  virtual int32_t GetBRUList(std::vector<TBaseRenderUnit*>* list) = 0;
  virtual void GetBBInfo(IOwnerBBInfo*& out) = 0;
  virtual void GetCollisionEvent(IGameCollisionEvent*& out) = 0;
  virtual TBaseRenderUnit* GetBRU() = 0;

 protected:
  ~IOwnerBRU() = default;
};

class IPhysicOps : public virtual IEngineObject {
 public:
  virtual void GetOwnerBBInfo(IOwnerBBInfo*& out) = 0;
  virtual void GetOwnerBRU(IOwnerBRU*& out) = 0;
  virtual void GetCollisionBRU(ICollisionBRU*& out) = 0;
  virtual void GetMeshGeometry(IMeshGeometry*& out) = 0;

 protected:
  ~IPhysicOps() = default;
};

class PhysicOpsClass : public ClamClass, public IPhysicOps, public ICollisionBRU, public IOwnerBRU, public IOwnerBBInfo {
 public:
  explicit PhysicOpsClass(TBaseRenderUnit* unit);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;
  void Free() override;

  void GetOwnerBBInfo(IOwnerBBInfo*& out) override { out = this; }
  void GetOwnerBRU(IOwnerBRU*& out) override { out = this; }
  void GetCollisionBRU(ICollisionBRU*& out) override { out = this; }
  void GetMeshGeometry(IMeshGeometry*& out) override { out = geometry_; }

  void GetMainSphereWorld(D3DVECTOR& centre, float& radius) override;
  void GetWorldArrays(const D3DVECTOR*& positions, const uint32_t*& indices, int32_t& indexCount) override;
  int32_t GetWorldVertexCount() override;
  void GetPosition(D3DVECTOR& out) override;
  void GetCollisionEvent(IGameCollisionEvent*& out) override;

  void GetBRUListWithSpecFlag() override;
  int32_t GetBRUList(std::vector<TBaseRenderUnit*>* list) override;
  void GetBBInfo(IOwnerBBInfo*& out) override { out = this; }
  TBaseRenderUnit* GetBRU() override { return unit_; }

  bool GetBBox(D3DMATRIX& matrix, D3DVECTOR& size) override;

 protected:
  ~PhysicOpsClass() override = default;

 private:
  TBaseRenderUnit* unit_;
  IMeshGeometry* geometry_ = nullptr;
};
