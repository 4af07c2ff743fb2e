/*
 * Computes where to aim at a moving target and moves one helper unit there, which both lead
 * methods hand out; each call therefore also moves the helper that earlier callers hold.
 */
#include "scene/TargetOps.h"

#include <cmath>

#include "core/EngineMath.h"
#include "physics/BaseAIUnit.h"
#include "physics/CameraClass.h"
#include "scene/BaseRenderUnit.h"

TargetOpsClass::TargetOpsClass(TBaseRenderUnit* target) : unit_(target) {
  if (!unit_) return;
  helper_ = unit_->AddHelper("targetH_" + ObjToHex(unit_), D3DVECTOR{0, 0, 0});
  if (helper_) helper_->SmartTransform(&unit_->GetWorldMatrix());
}

D3DVECTOR TargetOpsClass::LeadPoint(TBaseRenderUnit* shooter) const {
  D3DVECTOR p = unit_ ? unit_->GetPosition() : D3DVECTOR{};
  if (!unit_ || !shooter) return p;
  const D3DVECTOR s = shooter->GetPosition();
  const float d = VectorLength({p.x - s.x, p.y - s.y, p.z - s.z});
  // Flight time to where the target is now, not to the lead point: 6000 units give 2 seconds, so a
  // velocity of (100, 0, 0) moves the point by 200 along x.
  const float k = d / kLeadShotSpeed;
  BaseAIUnitClass* physics = nullptr;
  // A target without a physics unit is not led.
  if (unit_->GetBPU(physics) && physics) {
    const D3DVECTOR& v = physics->GetVelocity();
    if (VectorLength(v) >= 1.0f) p = {p.x + v.x * k, p.y + v.y * k, p.z + v.z * k};
  }
  return p;
}

void TargetOpsClass::GetLeadHelper(TBaseRenderUnit* shooter, IUnitMatrices*& out) {
  out = nullptr;
  if (!helper_) return;
  helper_->SetWorldPosition(LeadPoint(shooter));
  out = helper_;
}

void TargetOpsClass::GetLeadHelperForView(TBaseRenderUnit* shooter, IScreenProjection*& out) {
  out = helper_;
  if (!helper_) return;
  D3DVECTOR p = LeadPoint(shooter);
  if (shooter && shooter->GetStrID() == kPlayerShipStrID)
    if (CameraClass* camera = shooter->GetCamera()) {
      D3DVECTOR eye;
      camera->GetPos(eye);
      const D3DVECTOR s = shooter->GetPosition();
      // With the camera 50 above the ship, the point rises by 50.
      p = {p.x + eye.x - s.x, p.y + eye.y - s.y, p.z + eye.z - s.z};
    }
  helper_->SetWorldPosition(p);
}
