/*
 * Keeps a unit's point lights as ready Direct3D records, appended in call order and read back by
 * index or as a whole list. Copies own their records, so later additions to one leave the other
 * alone.
 */
#include "scene/LightClass.h"

#include "scene/BaseRenderUnit.h"

D3DCOLORVALUE ColorValueFromARGB(D3DCOLOR c) {
  return {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f,
          float((c >> 24) & 0xFF) / 255.0f};
}

LightClass::LightClass(TBaseRenderUnit* owner) : ClamClass(owner) {}

HRESULT LightClass::QueryInterface(REFIID iid, void** out) {
  if (iid == IID_ILights) {
    *out = static_cast<ILights*>(this);
    return S_OK;
  }
  return ClamClass::QueryInterface(iid, out);
}

ILights* LightClass::CreateCopy(TBaseRenderUnit* owner) {
  auto* copy = new LightClass(owner);
  copy->records_ = records_;
  return copy;
}

void LightClass::AddLight(const std::string&, const D3DVECTOR& position, D3DCOLOR diffuse, D3DCOLOR specular,
                          float attenuation0, float attenuation1) {
  // Zero-filling leaves the quadratic attenuation at 0, so brightness falls as 1 / (a0 + a1 ×
  // distance): with 1 and 0.01, a light is at half strength 100 units away.
  D3DLIGHT9 l{};
  l.Type = D3DLIGHT_POINT;
  l.Diffuse = ColorValueFromARGB(diffuse);
  l.Specular = ColorValueFromARGB(specular);
  l.Position = position;
  l.Range = 1.0e9f;
  l.Attenuation0 = attenuation0;
  l.Attenuation1 = attenuation1;
  records_.push_back(l);
}

bool LightClass::GetLight(int32_t index, D3DLIGHT9& out) {
  if (index < 0 || size_t(index) >= records_.size()) return false;
  out = records_[size_t(index)];
  return true;
}
