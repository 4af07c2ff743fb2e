#include <algorithm>

#include "core/EngineMath.h"
#include "physics/BaseAIUnit.h"
#include "physics/PhVector.h"
#include "physics/PlayerPhysicComponent.h"
#include "physics/RollComponent.h"

namespace {

// position += velocity x dt, in doubles.
void Integrate(IOwnerPhObj* owner, float dt) {
  IPhVector* velocity = owner->GetVelocityVector();
  if (!velocity) return;
  D3DVECTOR v;
  velocity->GetValue(v);
  TDoubleVector3 p;
  owner->GetPositionD(p);
  owner->SetPositionD({p.x + double(v.x) * dt, p.y + double(v.y) * dt, p.z + double(v.z) * dt});
}

// The turn rate about the unit's own up axis, radians per second.
float TurnRate(IOwnerPhObj* owner) {
  IPhVector* rotation = owner->GetRotationVector();
  if (!rotation) return 0.0f;
  D3DVECTOR up;
  owner->GetAxes(nullptr, nullptr, &up);
  return rotation->Dot(up);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// TPlayerCollisionPhysicComponent

TPlayerCollisionPhysicComponent::TPlayerCollisionPhysicComponent(IOwnerBRU* collision, TShipPhysicParams* params,
                                                                 MatrixClass* orientation, TPhVector* rotation,
                                                                 TPhVector* velocity, TRollComponent* roll,
                                                                 IOwnerPhObj* owner)
    : collision_(collision),
      params_(params),
      orientation_(orientation),
      rotation_(rotation),
      velocity_(velocity),
      roll_(roll),
      owner_(owner) {
  ReadRotationParams();
}

HRESULT TPlayerCollisionPhysicComponent::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IPlayerPhysicController) {
    *out = static_cast<IPlayerPhysicController*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

void TPlayerCollisionPhysicComponent::StartTurn(float h, float v) {
  turning_ = true;
  turnH_ = h;
  turnV_ = v;
}

void TPlayerCollisionPhysicComponent::SetVelocityDir(const D3DVECTOR& v) {
  D3DVECTOR dir = v;
  velocity_->SetDir(dir);
}

void TPlayerCollisionPhysicComponent::ReadRotationParams() { maxRotateVelocity_ = params_->MaxRotateVelocity; }

void TPlayerCollisionPhysicComponent::Tick(float dt) {
  Integrate(owner_, dt);
  roll_->Tick(TurnRate(owner_), dt);
}
