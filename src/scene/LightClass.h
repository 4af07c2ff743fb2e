#pragma once
// The scene lights a unit carries (a ship preview's lights): point-light records that the
// unit hands to its viewport's light manager each time it draws. A component of the unit:
// it ends with it.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d/d3dtypes.h"
#include "render/RE_Updaters.h"

class TBaseRenderUnit;

// {A67259AA-14EB-4247-BC27-246642AD688F}
constexpr GUID IID_ILights = {0xA67259AA, 0x14EB, 0x4247, {0xBC, 0x27, 0x24, 0x66, 0x42, 0xAD, 0x68, 0x8F}};

class ILights : public virtual IEngineObject {
 public:
  // A new object for the new owner holding copies of every record, in order.
  virtual ILights* CreateCopy(TBaseRenderUnit* owner) = 0;
  // Appends a point light; colours are 32-bit ARGB. The name is not kept.
  virtual void AddLight(const std::string& name, const D3DVECTOR& position, D3DCOLOR diffuse, D3DCOLOR specular,
                        float attenuation0, float attenuation1) = 0;
  // False when the index is not below the count.
  virtual bool GetLight(int32_t index, D3DLIGHT9& out) = 0;
  virtual int32_t GetCount() = 0;

 protected:
  ~ILights() = default;
};

class LightClass : public ClamClass, public ILights {
 public:
  explicit LightClass(TBaseRenderUnit* owner);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  ILights* CreateCopy(TBaseRenderUnit* owner) override;
  void AddLight(const std::string& name, const D3DVECTOR& position, D3DCOLOR diffuse, D3DCOLOR specular,
                float attenuation0, float attenuation1) override;
  bool GetLight(int32_t index, D3DLIGHT9& out) override;
  int32_t GetCount() override { return int32_t(records_.size()); }
  // The records in order, for the light set-up of the unit.
  const std::vector<D3DLIGHT9>& Records() const { return records_; }

 protected:
  ~LightClass() override = default;

 private:
  std::vector<D3DLIGHT9> records_;
};

// The floating colour of a 32-bit ARGB colour (each byte / 255).
D3DCOLORVALUE ColorValueFromARGB(D3DCOLOR c);
