#pragma once
// Configurators: short-lived objects that tell a spawned effect where it goes and what it
// follows. The effect template's SpawnEffect2 asks one for the parent unit, tells it the
// effect it serves, lets the effect configure itself from it, and releases it.
#include <cstdint>

#include "core/EngineObject.h"

class TBaseRenderUnit;

// {C6064AAF-43F1-496D-A264-658EA2A11605}
constexpr GUID IID_IFXConfigBase = {0xC6064AAF, 0x43F1, 0x496D, {0xA2, 0x64, 0x65, 0x8E, 0xA2, 0xA1, 0x16, 0x05}};

class IFXConfigBase : public virtual IEngineObject {
 public:
  virtual intptr_t GetData() = 0;
  // The effect the configurator serves.
  virtual void SetOwner(IEngineObject* effect) = 0;
  // The unit the effect is put under.
  virtual TBaseRenderUnit* GetParent() = 0;

 protected:
  ~IFXConfigBase() = default;
};

class FXConfigBase : public TEngineObject, public IFXConfigBase {
 public:
  // `data`: what made the configurator; nothing reads it beyond GetData.
  explicit FXConfigBase(intptr_t data) : data_(data) {}

  HRESULT QueryInterface(REFIID iid, void** out) override;
  void Free() override;

  intptr_t GetData() override { return data_; }
  void SetOwner(IEngineObject* effect) override { owner_ = effect ? effect->GetSelf() : nullptr; }
  // Each kind of configurator names its own parent; the base has none.
  TBaseRenderUnit* GetParent() override { return nullptr; }
  // The effect served; asking before SetOwner is fatal.
  TEngineObject* GetOwner();

 protected:
  ~FXConfigBase() override = default;

 private:
  intptr_t data_;
  TEngineObject* owner_ = nullptr;
};
