#include "scene/MeshGeometry.h"

#include <cmath>

#include "platform/d3dx/d3dxmath.h"
#include "render/FrameCounter.h"
#include "scene/BRUInterfaces.h"

namespace {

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
  return TEngineObject::QueryInterface(iid, out);
}

void MeshGeometryClass::Transform(const D3DMATRIX& m) {
  const int64_t frame = int64_t(RenderFrameCounter().GetFrame());
  if (!loaded_ || lastFrame_ == frame) return;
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

float MeshGeometryClass::GetRadius() {
  float largest = 0;
  for (const D3DVECTOR& p : localPositions_) largest = std::fmax(largest, p.x * p.x + p.y * p.y + p.z * p.z);
  return std::sqrt(largest);
}
