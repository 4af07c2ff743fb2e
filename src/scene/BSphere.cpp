#include "scene/BSphere.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "core/EngineError.h"
#include "platform/win/text.h"

HRESULT BSphereClass::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IBoundingSphere2) {
    *out = static_cast<IBoundingSphere2*>(this);
    return S_OK;
  }
  return TBaseRenderUnit::QueryInterface(iid, out);
}

void BSphereClass::SmartTransform(const D3DMATRIX* parentWorld) {
  TBaseRenderUnit::SmartTransform(parentWorld);
  const D3DMATRIX& w = GetWorldMatrix();
  float largest = 0;
  for (int c = 0; c < 3; ++c)
    largest = std::max(largest, std::sqrt(w.m[0][c] * w.m[0][c] + w.m[1][c] * w.m[1][c] + w.m[2][c] * w.m[2][c]));
  worldRadius_ = sphereRadius_ * largest;
}

TBaseRenderUnit* BSphereClass::CreateCopy(BRUClass cls, TBaseRenderUnit* parent) {
  TBaseRenderUnit* copy = TBaseRenderUnit::CreateCopy(cls, parent);
  if (auto* sphere = dynamic_cast<BSphereClass*>(copy)) {
    sphere->sphereRadius_ = sphereRadius_;
    sphere->worldRadius_ = worldRadius_;
    sphere->sphereName_ = sphereName_;
  }
  return copy;
}

bool BSphereClass::GetContainer(BSphereClass*& container) {
  try {
    for (TBaseRenderUnit* p = Parent();; p = p->Parent()) {
      if (!p) {
        EngineError(plat::Utf8ToCp1251("BSphereClass.GetContainer: par=nil; БЫТЬ ТАКОГО НЕ МОЖЕТ!!!, ") + GetDebugName(),
                    "mhl");
        return false;
      }
      if (auto* sphere = dynamic_cast<BSphereClass*>(p))
        if (sphere->GetContainer(container)) return true;
    }
  } catch (...) {
    EngineError("BSphereClass.GetContainer: AV: " + GetDebugName(), "mhl");
  }
  return false;
}

void BSphereClass::GetLocalCenter(D3DVECTOR& out) {
  const D3DMATRIX& m = GetLocalMatrix();
  out = {m._41, m._42, m._43};
}

bool BSphereClass::NextChild(int32_t& iterator, IBoundingSphere2*& sphere) {
  TBaseRenderUnit* child = nullptr;
  while (GetChild(iterator, child)) {
    ++iterator;
    if (child && typeid(*static_cast<TEngineObject*>(child)) == typeid(BSphereClass)) {
      sphere = static_cast<BSphereClass*>(child);
      return true;
    }
  }
  return false;
}

void BSphereClass::SetCenter(const D3DVECTOR& v) {
  D3DMATRIX m = GetLocalMatrix();
  m._41 = v.x;
  m._42 = v.y;
  m._43 = v.z;
  SetLocalMatrix(m);
  SetWorldPosition(v);
}

void BSpheresContainerClass::Init(TBaseRenderUnit* parent) {
  BSphereClass::Init(parent);
  sphereName_ = "main_sphere";
  SetName((parent ? parent->GetName() : std::string("NO_PARENT")) + ".BSC_" + ObjToHex(this));
}

void BSpheresContainerClass::SmartTransform(const D3DMATRIX* parentWorld) {
  if (TBaseRenderUnit* parent = Parent()) {
    const D3DVECTOR& hi = parent->GetBoxMax();
    const D3DVECTOR& lo = parent->GetBoxMin();
    const float dx = hi.x - lo.x, dy = hi.y - lo.y, dz = hi.z - lo.z;
    sphereRadius_ = 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
  }
  BSphereClass::SmartTransform(parentWorld);
}

void BSpheresContainerClass::OnAdded(TBaseRenderUnit* parent) {
  if (parent) Link(parent);
  BSphereClass::OnAdded(parent);
}
