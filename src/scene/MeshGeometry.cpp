/*
 * Holds a mesh's vertices and normals in local and world space together with one index list that
 * serves both. LoadFromCM fills the arrays from a model object, and GetWorldArrays brings the
 * world ones up to date from the owner's matrix, at most once per frame. Collapse shrinks the mesh
 * after triangles have been dropped, and SetVertexData swaps the vertices under the existing
 * triangles. The arrays are matched by position, so all four must keep the same length.
 */
#include "scene/MeshGeometry.h"

#include <cmath>

#include "core/EngineError.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/CM_Tree.h"
#include "render/FrameCounter.h"
#include "scene/BRUInterfaces.h"

namespace {

// An empty vector's data() need not be null, so this gives callers a dependable null for "no
// data".
template <class T>
const T* DataOrNull(const std::vector<T>& v) {
  return v.empty() ? nullptr : v.data();
}

}  // namespace

MeshGeometryClass::MeshGeometryClass(IUnitMatrices* owner, std::string name) : owner_(owner), name_(std::move(name)) {}

HRESULT MeshGeometryClass::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IMeshGeometry) {
    *out = static_cast<IMeshGeometry*>(this);
    return S_OK;
  }
  if (out && iid == IID_IResourceCopy) {
    *out = static_cast<IResourceCopy*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

void MeshGeometryClass::Free() {
  ReleaseVertexData();
  indices_.clear();
  indices_.shrink_to_fit();
  TEngineObject::Free();
}

void MeshGeometryClass::ReleaseVertexData() {
  // The index array stays allocated: only its count goes.
  indices_.clear();
  worldPositions_ = {};
  localPositions_ = {};
  worldNormals_ = {};
  localNormals_ = {};
  loaded_ = false;
  lastFrame_ = -1;
}

// The frame number is the only key: a second call in the same frame keeps the first result, even
// with another matrix. Data given through SetVertexData leaves loaded_ false, so its world arrays
// stay as supplied.
void MeshGeometryClass::Transform(const D3DMATRIX& m) {
  const int64_t frame = int64_t(RenderFrameCounter().GetFrame());
  if (!loaded_ || lastFrame_ == frame) return;
  // Normals are directions, so the translation is removed before they are transformed. With a
  // scale of 2 and a move of 100 along x, the normal (1, 0, 0) becomes (2, 0, 0) rather than (102,
  // 0, 0), and normalising restores its length of 1.
  D3DMATRIX rotation = m;
  rotation._41 = rotation._42 = rotation._43 = 0;
  for (size_t i = 0; i < localPositions_.size(); ++i) {
    D3DXVec3TransformCoord(&worldPositions_[i], &localPositions_[i], &m);
    D3DVECTOR n;
    D3DXVec3TransformCoord(&n, &localNormals_[i], &rotation);
    D3DXVec3Normalize(&worldNormals_[i], &n);
  }
  lastFrame_ = frame;
}

// The pointers lead into this object's own arrays, so they hold only until the mesh is reloaded,
// collapsed or freed. Without an owner the world arrays are handed out as they are.
void MeshGeometryClass::GetWorldArrays(const D3DVECTOR*& positions, const D3DVECTOR*& normals, int32_t& indexCount,
                                       const uint32_t*& indices) {
  if (owner_) Transform(owner_->GetWorldMatrix());
  positions = DataOrNull(worldPositions_);
  normals = DataOrNull(worldNormals_);
  indexCount = GetIndexCount();
  indices = DataOrNull(indices_);
}

void MeshGeometryClass::GetLocalArrays(const D3DVECTOR*& positions, const D3DVECTOR*& normals, int32_t& indexCount,
                                       const uint32_t*& indices) {
  positions = DataOrNull(localPositions_);
  normals = DataOrNull(localNormals_);
  indexCount = GetIndexCount();
  indices = DataOrNull(indices_);
}

int32_t MeshGeometryClass::LoadFromCM(const std::string& objectName, const CMTreeClass& tree) {
  const CMObjectRecord* object = nullptr;
  // Returns 1 before anything is released, so a failed load keeps the previous mesh; 0 means
  // success.
  if (!tree.GetObjectByName(objectName, object) || !object || object->vertices.empty()) return 1;
  ReleaseVertexData();
  const size_t n = object->vertices.size();
  localPositions_.resize(n);
  localNormals_.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const D3DVERTEX& v = object->vertices[i];
    localPositions_[i] = {v.x, v.y, v.z};
    localNormals_[i] = {v.nx, v.ny, v.nz};
  }
  // Transform writes the world arrays by index and never resizes them, so they need their full
  // length from the start.
  worldPositions_ = localPositions_;
  worldNormals_ = localNormals_;
  if (object->materials) {
    for (const CMMaterialRecord& material : *object->materials)
      indices_.insert(indices_.end(), material.indices.begin(), material.indices.end());
  } else {
    indices_ = object->indices;
  }
  loaded_ = true;
  return 0;
}

// Measured from the local origin, without the owner's scale. Comparing squares leaves a single
// root at the end: a farthest vertex at (3, 4, 0) gives 5, an empty mesh 0.
float MeshGeometryClass::GetRadius() {
  float largest = 0;
  for (const D3DVECTOR& p : localPositions_) largest = std::fmax(largest, p.x * p.x + p.y * p.y + p.z * p.z);
  return std::sqrt(largest);
}

// Removes dropped indices, then the vertices no index uses. With five vertices and indices 0, 2,
// 4, slot 1 is the first hole: vertex 4 moves into it, the indices become 0, 2, 1, and three
// vertices remain.
void MeshGeometryClass::Collapse() {
  const size_t vertexCount = localPositions_.size();
  if (vertexCount == 0 || indices_.empty()) return;
  size_t kept = 0;
  for (uint32_t index : indices_) {
    if (index == kDroppedIndex) continue;
    if (index >= vertexCount) {
      EngineError("MeshGeometryClass.Collapse: pindices[i] > verticesCount: " + std::to_string(index), "mhl");
      return;
    }
    // Compacting in place works because the write position never passes the read position.
    indices_[kept++] = index;
  }
  indices_.resize(kept);
  if (kept == 0) return;

  std::vector<uint8_t> used(vertexCount, 0);
  for (uint32_t index : indices_) used[index] = 1;
  // Fill each hole from the top, so the used vertices end up in one run from slot 0.
  // Every index is rewritten per move: clipped meshes are small, and the order of the
  // kept vertices stays as the model had it from the bottom.
  size_t u = 0;
  size_t w = vertexCount;
  for (;;) {
    while (u < vertexCount && used[u]) ++u;
    if (u == vertexCount) break;
    while (w > 0 && !used[w - 1]) --w;
    if (w == 0) {
      EngineError("MeshGeometryClass.Collapse: not FindUsableIndex(pVerticesUse, verticesCount, vUsableIndex)", "mhl");
      return;
    }
    const size_t last = w - 1;
    // Once the last used vertex lies below the first hole, the used ones form one run and nothing
    // is left to move.
    if (last <= u) break;
    localPositions_[u] = localPositions_[last];
    localNormals_[u] = localNormals_[last];
    used[u] = 1;
    used[last] = 0;
    for (uint32_t& index : indices_)
      if (index == last) index = uint32_t(u);
  }
  size_t newCount = vertexCount;
  // After the moves the first unused slot equals the number of vertices kept; with no unused slot
  // the full count stands.
  for (size_t i = 0; i < vertexCount; ++i)
    if (!used[i]) {
      newCount = i;
      break;
    }
  // The normals are compacted with the positions: every array keeps the vertex count.
  localPositions_.resize(newCount);
  localNormals_.resize(newCount);
  worldPositions_.resize(newCount);
  worldNormals_.resize(newCount);
}

void MeshGeometryClass::CheckForValid(const std::string& text) {
  const size_t count = localPositions_.size();
  if (count > 0 && (worldPositions_.size() != count || worldNormals_.size() != count || localNormals_.size() != count)) {
    EngineError("MeshGeometryClass.CheckForValid: verticesCount>0, but one of pointer is nill, " + name_ + ", " + text,
                "mhl");
    return;
  }
  for (uint32_t index : indices_)
    if (index >= count) {
      EngineError("MeshGeometryClass.CheckForValid: : pindices[i]>=verticesCount, " + text, "mhl");
      return;
    }
}

void MeshGeometryClass::SetVertexData(std::vector<D3DVECTOR> worldPositions, std::vector<D3DVECTOR> localPositions,
                                      std::vector<D3DVECTOR> worldNormals, std::vector<D3DVECTOR> localNormals,
                                      int32_t count) {
  // A negative count is taken as 0. Longer arrays are cut to the count, while one shorter array
  // rejects the call before the mesh is touched.
  const size_t n = count > 0 ? size_t(count) : 0;
  if (worldPositions.size() < n || localPositions.size() < n || worldNormals.size() < n || localNormals.size() < n) {
    EngineError("MeshGeometryClass.SetVertexData: invalid data, " + name_, "mhl");
    return;
  }
  // The triangles stay as they were: only the vertices are replaced.
  std::vector<uint32_t> kept = std::move(indices_);
  // ReleaseVertexData also clears the indices, which is why they are moved aside first and put
  // back after it.
  ReleaseVertexData();
  indices_ = std::move(kept);
  worldPositions.resize(n);
  localPositions.resize(n);
  worldNormals.resize(n);
  localNormals.resize(n);
  worldPositions_ = std::move(worldPositions);
  localPositions_ = std::move(localPositions);
  worldNormals_ = std::move(worldNormals);
  localNormals_ = std::move(localNormals);
}

// The arrays are copied in full, so collapsing the copy leaves the source whole. Later transforms
// use the new owner's matrix.
MeshGeometryClass* MeshGeometryClass::CreateCopyFor(IUnitMatrices* owner) const {
  auto* copy = new MeshGeometryClass(owner, "_copy_" + name_);
  copy->indices_ = indices_;
  copy->worldPositions_ = worldPositions_;
  copy->localPositions_ = localPositions_;
  copy->worldNormals_ = worldNormals_;
  copy->localNormals_ = localNormals_;
  copy->loaded_ = loaded_;
  copy->lastFrame_ = lastFrame_;
  return copy;
}

void MeshGeometryClass::CreateCopy(IEngineObject* owner, IEngineObject*& copy) {
  // A null owner, or one that does not offer IUnitMatrices, gives a copy without an owner, whose
  // world arrays are then never refreshed by GetWorldArrays.
  TEngineObject* self = owner ? owner->GetSelf() : nullptr;
  copy = static_cast<IMeshGeometry*>(CreateCopyFor(dynamic_cast<IUnitMatrices*>(self)));
}
