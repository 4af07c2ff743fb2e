#pragma once
// The shield ellipsoid of a ship: the matrix that maps the unit sphere onto the shield,
// and the effect template shown where the shield is hit. A component of the ship.
#include <string>

#include "platform/d3d/d3dtypes.h"
#include "render/RE_Updaters.h"

class CMTreeClass;
class TBaseRenderUnit;

// {57D50EB8-7940-4755-A45F-2775FF486136}
constexpr GUID IID_IEllipsoidShield = {0x57D50EB8, 0x7940, 0x4755, {0xA4, 0x5F, 0x27, 0x75, 0xFF, 0x48, 0x61, 0x36}};

class IEllipsoidShield : public virtual IEngineObject {
 public:
  virtual IEllipsoidShield* CreateCopy(TBaseRenderUnit* unit) = 0;
  // The shape from the model's "shield" object, else from the box of the unit's first
  // render object; the hit effect by name (empty: none).
  virtual void SetFromCM(CMTreeClass* tree, const std::string& effectName) = 0;
  virtual bool GetShieldFX(TBaseRenderUnit*& templ) = 0;
  // Where the line from a towards b (world space) enters the shield. The point is given
  // back in world space even when the line misses; a shield that cannot be inverted
  // answers false.
  virtual bool Intersect(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& point) = 0;
  virtual void GetMatrix(D3DMATRIX& out) = 0;

 protected:
  ~IEllipsoidShield() = default;
};

class EllipsoidShieldClass : public ClamClass, public IEllipsoidShield {
 public:
  explicit EllipsoidShieldClass(TBaseRenderUnit* unit);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  void CarrierLost() override { unit_ = nullptr; }

  IEllipsoidShield* CreateCopy(TBaseRenderUnit* unit) override;
  void SetFromCM(CMTreeClass* tree, const std::string& effectName) override;
  bool GetShieldFX(TBaseRenderUnit*& templ) override {
    templ = shieldFX_;
    return templ != nullptr;
  }
  bool Intersect(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& point) override;
  void GetMatrix(D3DMATRIX& out) override { out = matrix_; }
  void SetMatrix(const D3DMATRIX& m) { matrix_ = m; }

 protected:
  ~EllipsoidShieldClass() override = default;

 private:
  D3DMATRIX matrix_;
  TBaseRenderUnit* shieldFX_ = nullptr;
  TBaseRenderUnit* unit_;
};
