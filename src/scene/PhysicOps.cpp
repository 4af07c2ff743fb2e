/*
 * Answers the questions of collision and physics about one render unit. A single object implements
 * all four interfaces, so the getters hand out this same object, and triangle queries are passed
 * to a geometry helper made in the constructor. The unit is only watched: once it reports its end
 * the pointer is cleared, and the queries fall back to null, zero or untouched results.
 */
#include "scene/PhysicOps.h"

#include <algorithm>
#include <cmath>

#include "core/EngineError.h"
#include "scene/BaseRenderUnit.h"
#include "scene/CollDetector.h"
#include "scene/MeshGeometry.h"

PhysicOpsClass::PhysicOpsClass(TBaseRenderUnit* unit) : ClamClass(unit), unit_(unit) {
  auto* geometry = new MeshGeometryClass(unit, unit ? unit->GetDebugName() : std::string());
  geometry_ = geometry;
}

HRESULT PhysicOpsClass::QueryInterface(REFIID iid, void** out) {
  if (out) {
    if (iid == IID_IPhysicOps) {
      *out = static_cast<IPhysicOps*>(this);
      return S_OK;
    }
    if (iid == IID_ICollisionBRU) {
      *out = static_cast<ICollisionBRU*>(this);
      return S_OK;
    }
    if (iid == IID_IOwnerBRU) {
      *out = static_cast<IOwnerBRU*>(this);
      return S_OK;
    }
    if (iid == IID_IOwnerBBInfo) {
      *out = static_cast<IOwnerBBInfo*>(this);
      return S_OK;
    }
  }
  // A null out pointer or an unknown interface is left to the base class.
  return ClamClass::QueryInterface(iid, out);
}

void PhysicOpsClass::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  if (code == EM_SENDER_IS_NO_LONGER_EXISTS && unit_ && SameEngineObject(sender, unit_)) unit_ = nullptr;
  ClamClass::Message(sender, code, param);
}

void PhysicOpsClass::Free() {
  if (IMeshGeometry* geometry = geometry_) {
    // The field is cleared before the helper is freed, so a query arriving meanwhile sees no
    // geometry.
    geometry_ = nullptr;
    geometry->GetSelf()->Free();
  }
  ClamClass::Free();
}

void PhysicOpsClass::GetWorldArrays(const D3DVECTOR*& positions, const uint32_t*& indices, int32_t& indexCount) {
  const D3DVECTOR* normals = nullptr;
  // Outputs are emptied first, so without geometry the caller gets null pointers and a count of 0.
  positions = nullptr;
  indices = nullptr;
  indexCount = 0;
  if (geometry_) geometry_->GetWorldArrays(positions, normals, indexCount, indices);
}

int32_t PhysicOpsClass::GetWorldVertexCount() { return geometry_ ? geometry_->GetVertexCount() : 0; }

void PhysicOpsClass::GetPosition(D3DVECTOR& out) { out = unit_ ? unit_->GetPosition() : D3DVECTOR{}; }

void PhysicOpsClass::GetCollisionEvent(IGameCollisionEvent*& out) {
  out = unit_ ? unit_->GetCollisionEvent() : nullptr;
}

void PhysicOpsClass::GetMainSphereWorld(D3DVECTOR& centre, float& radius) {
  centre = {};
  radius = 0;
  if (!unit_) return;
  const BoundingSphereStruct* sphere = unit_->GetMainSphere();
  centre = sphere->WorldCentre;
  radius = sphere->WorldRadius;
}

int32_t PhysicOpsClass::GetBRUList(std::vector<TBaseRenderUnit*>* list) {
  if (!list) {
    EngineError("PhysicOpsClass.GetBRUList: _BRUList", "mhl");
    return 0;
  }
  list->clear();
  if (const std::vector<TBaseRenderUnit*>* units = CollDetectorClass::WorldUnits()) *list = *units;
  // The world list includes this unit if it is registered there; five units with this one among
  // them give a count of 4.
  list->erase(std::remove(list->begin(), list->end(), unit_), list->end());
  return int32_t(list->size());
}

void PhysicOpsClass::GetBRUListWithSpecFlag() { EngineError("PhysicOpsClass.GetBRUListWithSpecFlag: XEP", "mhl"); }

bool PhysicOpsClass::GetBBox(D3DMATRIX& matrix, D3DVECTOR& size) {
  // Without a unit the result is still true and neither output is written, so the caller must set
  // them beforehand.
  if (!unit_) return true;
  matrix = unit_->GetWorldMatrix();
  for (int c = 0; c < 3; ++c) {
    // Dividing a column by its length removes a uniform scale: (0, 3, 4) has length 5 and becomes
    // (0, 0.6, 0.8). A zero column is left alone to avoid dividing by zero.
    float len = std::sqrt(matrix.m[0][c] * matrix.m[0][c] + matrix.m[1][c] * matrix.m[1][c] + matrix.m[2][c] * matrix.m[2][c]);
    if (len > 0)
      for (int r = 0; r < 3; ++r) matrix.m[r][c] /= len;
  }
  const D3DVECTOR& hi = unit_->GetBoxMax();
  const D3DVECTOR& lo = unit_->GetBoxMin();
  // The size comes straight from the unit's box corners; the scale taken out of the matrix is not
  // multiplied in here.
  size = {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
  return true;
}
