#include "scene/Rotator.h"

#include <numbers>

#include "platform/d3dx/d3dxmath.h"
#include "scene/BaseRenderUnit.h"

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// One step of an angle, kept within one turn.
float Advance(float angle, float speed, float dt) {
  angle += speed * dt * kTwoPi * 0.001f;
  if (angle > kTwoPi)
    angle -= kTwoPi;
  else if (angle < 0)
    angle += kTwoPi;
  return angle;
}

}  // namespace

RotatorClass::RotatorClass(IEngineObject* carrier) : ClamClass(carrier) {
  void* flags = nullptr;
  if (carrier && carrier->QueryInterface(IID_IFlags2, &flags) == S_OK) ownerFlags_ = static_cast<IFlags2*>(flags);
  // The rotations by the zero angles: a unit whose axes are set before its first tick keeps
  // its matrix instead of collapsing to a point.
  D3DXMatrixIdentity(&matrixX_);
  D3DXMatrixIdentity(&matrixY_);
  D3DXMatrixIdentity(&matrixZ_);
  D3DXMatrixIdentity(&matrixA_);
}

HRESULT RotatorClass::QueryInterface(REFIID iid, void** out) {
  if (out && (iid == IID_IRotator || iid == IID_ICreateCopy)) {
    *out = static_cast<IRotator*>(this);
    return S_OK;
  }
  return ClamClass::QueryInterface(iid, out);
}

void RotatorClass::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  if (code == EM_SENDER_IS_NO_LONGER_EXISTS && Carrier() && SameEngineObject(sender, Carrier())) ownerFlags_ = nullptr;
  ClamClass::Message(sender, code, param);
}

IEngineObject* RotatorClass::CreateCopy(IEngineObject* newOwner) {
  auto* copy = new RotatorClass(newOwner);
  copy->axes_ = axes_;
  copy->angleX_ = angleX_;
  copy->speedX_ = speedX_;
  copy->angleY_ = angleY_;
  copy->speedY_ = speedY_;
  copy->angleZ_ = angleZ_;
  copy->speedZ_ = speedZ_;
  copy->matrixX_ = matrixX_;
  copy->matrixY_ = matrixY_;
  copy->matrixZ_ = matrixZ_;
  return static_cast<IRotator*>(copy);
}

void RotatorClass::Tick(float dt) {
  const bool all = ownerFlags_ && ownerFlags_->_Is2(BRU2_ROTATEALL);
  if (all || (axes_ & ROTATOR_X)) {
    angleX_ = Advance(angleX_, speedX_, dt);
    D3DXMatrixRotationX(&matrixX_, angleX_);
  }
  if (all || (axes_ & ROTATOR_Y)) {
    angleY_ = Advance(angleY_, speedY_, dt);
    D3DXMatrixRotationY(&matrixY_, angleY_);
  }
  if (all || (axes_ & ROTATOR_Z)) {
    angleZ_ = Advance(angleZ_, speedZ_, dt);
    D3DXMatrixRotationZ(&matrixZ_, angleZ_);
  }
  if (all || (axes_ & ROTATOR_FREE)) {
    angleA_ = Advance(angleA_, speedA_, dt);
    D3DXMatrixRotationAxis(&matrixA_, &axisA_, angleA_);
  }
}

void RotatorClass::Apply(D3DMATRIX& m) {
  // Each enabled rotation is put in front of the incoming matrix, not of the previous
  // product: units enable one axis.
  const D3DMATRIX incoming = m;
  if (axes_ & ROTATOR_X) D3DXMatrixMultiply(&m, &matrixX_, &incoming);
  if (axes_ & ROTATOR_Y) D3DXMatrixMultiply(&m, &matrixY_, &incoming);
  if (axes_ & ROTATOR_Z) D3DXMatrixMultiply(&m, &matrixZ_, &incoming);
  if (axes_ & ROTATOR_FREE) D3DXMatrixMultiply(&m, &matrixA_, &incoming);
}
