/*
 * Keeps a shield ellipsoid as a matrix applied to the unit sphere and tests segments against it.
 * SetFromCM fills the matrix from the model or a render object's box; until then it is the
 * identity. Intersect combines it with the unit's current local matrix on each call, so the shield
 * follows the unit without being refreshed.
 */
#include "scene/EllipsoidShield.h"

#include <cmath>

#include "core/EngineError.h"
#include "core/EngineMath.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/CM_Tree.h"
#include "render/RE_RenderObject.h"
#include "scene/BaseRenderUnit.h"

EllipsoidShieldClass::EllipsoidShieldClass(TBaseRenderUnit* unit)
    : ClamClass(unit), unit_(unit) {
  D3DXMatrixIdentity(&matrix_);
}

HRESULT EllipsoidShieldClass::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IEllipsoidShield) {
    *out = static_cast<IEllipsoidShield*>(this);
    return S_OK;
  }
  return ClamClass::QueryInterface(iid, out);
}

IEllipsoidShield* EllipsoidShieldClass::CreateCopy(TBaseRenderUnit* unit) {
  auto* copy = new EllipsoidShieldClass(unit);
  // The effect template is shared by pointer; placement comes from the new unit.
  copy->matrix_ = matrix_;
  copy->shieldFX_ = shieldFX_;
  return copy;
}

void EllipsoidShieldClass::SetFromCM(CMTreeClass* tree, const std::string& effectName) {
  const CMObjectRecord* shield = nullptr;
  if (tree && tree->GetObjectByName("shield", shield) && shield) {
    matrix_ = shield->matrix;
  } else {
    const std::vector<TRenderObject*>* objects = unit_ ? unit_->RenderObjects() : nullptr;
    // Returning here also skips the effect lookup, so the old matrix and effect both stay.
    if (!objects || objects->empty() || !objects->front()) {
      EngineError("ShipClass.GetEllipseMatrix: ROList.Count<1 [BASE]", "mhl");
      return;
    }
    const D3DMATRIX& local = unit_->GetLocalMatrix();
    const TRenderObject* first = objects->front();
    const float box[3] = {first->boxMax.x - first->boxMin.x, first->boxMax.y - first->boxMin.y,
                          first->boxMax.z - first->boxMin.z};
    D3DXMatrixIdentity(&matrix_);
    for (int c = 0; c < 3; ++c) {
      // Length of column c of the upper 3x3: a box extent of 10 and a length of 2 put 20 on the
      // diagonal.
      const float scale =
          std::sqrt(local.m[0][c] * local.m[0][c] + local.m[1][c] * local.m[1][c] + local.m[2][c] * local.m[2][c]);
      for (int r = 0; r < 3; ++r) matrix_.m[r][c] *= box[c] * scale;
    }
  }
  // An empty name keeps the template already set.
  if (!effectName.empty()) shieldFX_ = TBaseRenderUnit::FindFXTemplate(effectName, nullptr);
}

bool EllipsoidShieldClass::Intersect(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& point) {
  if (!unit_) return false;
  // The shield sits around the main sphere's centre and turns and scales with the unit.
  const D3DVECTOR c = unit_->GetMainSphere()->WorldCentre;
  D3DMATRIX local = unit_->GetLocalMatrix();
  // Placement comes from the sphere centre c alone; a translation left in would offset the shield
  // again.
  MatrixClearTranslation(local);
  D3DMATRIX r, inverse;
  D3DXMatrixMultiply(&r, &matrix_, &local);
  if (FAILED(MatrixInvert(inverse, r)) || std::fabs(D3DXMatrixDeterminant(&r)) < 1e-12f) return false;
  D3DVECTOR pa{a.x - c.x, a.y - c.y, a.z - c.z}, pb{b.x - c.x, b.y - c.y, b.z - c.z};
  // In this space the shield is the unit sphere: if r scales by 20, a point 40 from the centre
  // lands at 2.
  D3DXVec3TransformCoord(&pa, &pa, &inverse);
  D3DXVec3TransformCoord(&pb, &pb, &inverse);
  D3DVECTOR hit{};
  const bool found = SegmentSphereHit(pa, pb, D3DVECTOR{0, 0, 0}, 1.0f, nullptr, &hit, nullptr);
  D3DVECTOR back = hit;
  D3DXVec3TransformCoord(&back, &back, &r);
  point = {back.x + c.x, back.y + c.y, back.z + c.z};
  return found;
}
