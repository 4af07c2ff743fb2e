#pragma once
// The triangle mesh of one render unit as collision code sees it: positions and normals in
// the unit's own space and in world space (recomputed at most once a frame from the
// owner's world matrix), and a triangle-list index array.
#include <cstdint>
#include <string>
#include <vector>

#include "core/EngineObject.h"
#include "platform/d3d/d3dtypes.h"
#include "render/RE_Interfaces.h"

class CMTreeClass;
class IUnitMatrices;

// {1D3464C4-3711-4CB1-BCE2-A158655A9578}
constexpr GUID IID_IMeshGeometry = {0x1D3464C4, 0x3711, 0x4CB1, {0xBC, 0xE2, 0xA1, 0x58, 0x65, 0x5A, 0x95, 0x78}};

// The index a clipped-away triangle's corners are set to before Collapse drops them.
constexpr uint32_t kDroppedIndex = 0xFFFFFFFFu;

class IMeshGeometry : public virtual IEngineObject {
 public:
  virtual void Transform(const D3DMATRIX& m) = 0;
  // nullptr arrays for an empty mesh.
  virtual void GetWorldArrays(const D3DVECTOR*& positions, const D3DVECTOR*& normals, int32_t& indexCount,
                              const uint32_t*& indices) = 0;
  virtual void GetLocalArrays(const D3DVECTOR*& positions, const D3DVECTOR*& normals, int32_t& indexCount,
                              const uint32_t*& indices) = 0;
  // 0 when loaded; 1 when the tree has no such object or it has no vertices.
  virtual int32_t LoadFromCM(const std::string& objectName, const CMTreeClass& tree) = 0;
  virtual float GetRadius() = 0;
  // Drops the indices marked kDroppedIndex and the vertices no triangle uses any more.
  virtual void Collapse() = 0;
  virtual int32_t GetVertexCount() = 0;
  virtual int32_t GetIndexCount() = 0;
  // Fatal (the text names the caller's step) when counts and arrays disagree.
  virtual void CheckForValid(const std::string& text) = 0;
  // Takes the four arrays (all of one length); the world arrays are kept as given.
  virtual void SetVertexData(std::vector<D3DVECTOR> worldPositions, std::vector<D3DVECTOR> localPositions,
                             std::vector<D3DVECTOR> worldNormals, std::vector<D3DVECTOR> localNormals,
                             int32_t count) = 0;

 protected:
  ~IMeshGeometry() = default;
};

class MeshGeometryClass : public TEngineObject, public IMeshGeometry, public IResourceCopy {
 public:
  // An empty mesh of the owner; the name is used in messages.
  MeshGeometryClass(IUnitMatrices* owner, std::string name);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  void Free() override;

  void Transform(const D3DMATRIX& m) override;
  void GetWorldArrays(const D3DVECTOR*& positions, const D3DVECTOR*& normals, int32_t& indexCount,
                      const uint32_t*& indices) override;
  void GetLocalArrays(const D3DVECTOR*& positions, const D3DVECTOR*& normals, int32_t& indexCount,
                      const uint32_t*& indices) override;
  int32_t LoadFromCM(const std::string& objectName, const CMTreeClass& tree) override;
  float GetRadius() override;
  void Collapse() override;
  int32_t GetVertexCount() override { return int32_t(localPositions_.size()); }
  int32_t GetIndexCount() override { return int32_t(indices_.size()); }
  void CheckForValid(const std::string& text) override;
  void SetVertexData(std::vector<D3DVECTOR> worldPositions, std::vector<D3DVECTOR> localPositions,
                     std::vector<D3DVECTOR> worldNormals, std::vector<D3DVECTOR> localNormals,
                     int32_t count) override;

  // A copy for another owner, named "_copy_" + this name.
  MeshGeometryClass* CreateCopyFor(IUnitMatrices* owner) const;
  void CreateCopy(IEngineObject* owner, IEngineObject*& copy) override;

  const std::string& Name() const { return name_; }
  bool Loaded() const { return loaded_; }
  // Index and position writes for the clipping of bounding spheres.
  std::vector<uint32_t>& MutableIndices() { return indices_; }
  const std::vector<uint32_t>& Indices() const { return indices_; }
  const std::vector<D3DVECTOR>& LocalPositions() const { return localPositions_; }
  std::vector<D3DVECTOR>& MutableLocalPositions() { return localPositions_; }
  std::vector<D3DVECTOR>& MutableWorldPositions() { return worldPositions_; }

 protected:
  ~MeshGeometryClass() override = default;

 private:
  void ReleaseVertexData();

  IUnitMatrices* owner_;
  std::vector<uint32_t> indices_;
  std::vector<D3DVECTOR> worldPositions_, localPositions_, worldNormals_, localNormals_;
  // Only a mesh read from a model recomputes its world arrays.
  bool loaded_ = false;
  int64_t lastFrame_ = -1;
  std::string name_;
};
