#pragma once
// Configurators: short-lived objects that tell a spawned effect where it goes and what it
// follows. The effect template's SpawnEffect2 asks one for the parent unit, tells it the
// effect it serves, lets the effect configure itself from it, and releases it.
#include <cstdint>
#include <string>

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

class FXConfigBase : public TEngineObject, public virtual IFXConfigBase {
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

class IBRUCollisionInfo;

// {A5B1850A-B00F-46AD-BE08-638107C0F52A}: where the effect starts, as a dynamic position.
constexpr GUID IID_IFXInitiator = {0xA5B1850A, 0xB00F, 0x46AD, {0xBE, 0x08, 0x63, 0x81, 0x07, 0xC0, 0xF5, 0x2A}};
// {878703D8-86B7-436F-9ED8-4CE13A69CC01}: what the effect flies at.
constexpr GUID IID_IFXTarget = {0x878703D8, 0x86B7, 0x436F, {0x9E, 0xD8, 0x4C, 0xE1, 0x3A, 0x69, 0xCC, 0x01}};
// {A17E60AC-EA9A-4779-B193-C5D314F88C7F}
constexpr GUID IID_IFXConfigBullet = {0xA17E60AC, 0xEA9A, 0x4779, {0xB1, 0x93, 0xC5, 0xD3, 0x14, 0xF8, 0x8C, 0x7F}};
// {9A3638A9-5A6A-4F1B-8F64-ECAB1C73D4A0}
constexpr GUID IID_IFXConfigBurst = {0x9A3638A9, 0x5A6A, 0x4F1B, {0x8F, 0x64, 0xEC, 0xAB, 0x1C, 0x73, 0xD4, 0xA0}};
// {01D70C0F-DDE1-424A-B460-73628BFB8C4A}
constexpr GUID IID_IFXConfigDefect = {0x01D70C0F, 0xDDE1, 0x424A, {0xB4, 0x60, 0x73, 0x62, 0x8B, 0xFB, 0x8C, 0x4A}};

class IFXConfigBullet : public virtual IFXConfigBase {
 public:
  virtual void SetData(TBaseRenderUnit* shooter, const std::string& helperName, IFXConfigBullet*& out,
                       TBaseRenderUnit* target) = 0;

 protected:
  ~IFXConfigBullet() = default;
};

class IFXConfigBurst : public virtual IFXConfigBase {
 public:
  // At the point of a hit on the unit.
  virtual void SetDataCollise(TBaseRenderUnit* unit, IBRUCollisionInfo* info, IFXConfigBurst*& out) = 0;
  // At the unit (or its helper).
  virtual void SetDataDynamicPos(TBaseRenderUnit* unit, const std::string& helperName, IFXConfigBurst*& out) = 0;

 protected:
  ~IFXConfigBurst() = default;
};

class IFXConfigDefect : public virtual IFXConfigBase {
 public:
  virtual void GetCollisionInfo(IBRUCollisionInfo*& out) = 0;
  virtual float GetValue() = 0;
  virtual void SetData(TBaseRenderUnit* target, IBRUCollisionInfo* info, IFXConfigDefect*& out, float value) = 0;

 protected:
  ~IFXConfigDefect() = default;
};

// A bullet from the shooter's muzzle helper at the target; a turret shoots from its
// barrel ("burel") when it has one.
class FXConfigBulletClass : public FXConfigBase, public IFXConfigBullet {
 public:
  using FXConfigBase::FXConfigBase;
  HRESULT QueryInterface(REFIID iid, void** out) override;
  void Free() override;
  intptr_t GetData() override { return FXConfigBase::GetData(); }
  void SetOwner(IEngineObject* effect) override { FXConfigBase::SetOwner(effect); }
  TBaseRenderUnit* GetParent() override;
  void SetData(TBaseRenderUnit* shooter, const std::string& helperName, IFXConfigBullet*& out,
               TBaseRenderUnit* target) override;
  TBaseRenderUnit* Shooter() const { return shooter_; }

 protected:
  ~FXConfigBulletClass() override = default;

 private:
  TBaseRenderUnit* shooter_ = nullptr;
  TBaseRenderUnit* target_ = nullptr;
  std::string helperName_;
};

// A burst where a hit landed: on the hit unit, or left at the world point.
class FXConfigBurstClass : public FXConfigBase, public IFXConfigBurst {
 public:
  using FXConfigBase::FXConfigBase;
  HRESULT QueryInterface(REFIID iid, void** out) override;
  void Free() override;
  intptr_t GetData() override { return FXConfigBase::GetData(); }
  void SetOwner(IEngineObject* effect) override { FXConfigBase::SetOwner(effect); }
  TBaseRenderUnit* GetParent() override { return root_; }
  void SetDataCollise(TBaseRenderUnit* unit, IBRUCollisionInfo* info, IFXConfigBurst*& out) override;
  void SetDataDynamicPos(TBaseRenderUnit* unit, const std::string& helperName, IFXConfigBurst*& out) override;

 protected:
  ~FXConfigBurstClass() override = default;

 private:
  IBRUCollisionInfo* info_ = nullptr;
  TBaseRenderUnit* root_ = nullptr;
};

// A burst at a unit or its helper (a gun's muzzle).
class FXConfigBurstDynamicPosClass : public FXConfigBase, public IFXConfigBurst {
 public:
  using FXConfigBase::FXConfigBase;
  HRESULT QueryInterface(REFIID iid, void** out) override;
  intptr_t GetData() override { return FXConfigBase::GetData(); }
  void SetOwner(IEngineObject* effect) override { FXConfigBase::SetOwner(effect); }
  TBaseRenderUnit* GetParent() override { return root_; }
  void SetDataCollise(TBaseRenderUnit* unit, IBRUCollisionInfo* info, IFXConfigBurst*& out) override;
  void SetDataDynamicPos(TBaseRenderUnit* unit, const std::string& helperName, IFXConfigBurst*& out) override;

 protected:
  ~FXConfigBurstDynamicPosClass() override = default;

 private:
  TBaseRenderUnit* unit_ = nullptr;
  TBaseRenderUnit* root_ = nullptr;
  std::string helperName_;
};

// A hit mark on the surface a hit landed on; `value` scales its size.
class FXConfigDefectClass : public FXConfigBase, public IFXConfigDefect {
 public:
  using FXConfigBase::FXConfigBase;
  HRESULT QueryInterface(REFIID iid, void** out) override;
  void Free() override;
  intptr_t GetData() override { return FXConfigBase::GetData(); }
  void SetOwner(IEngineObject* effect) override { FXConfigBase::SetOwner(effect); }
  TBaseRenderUnit* GetParent() override { return target_; }
  void GetCollisionInfo(IBRUCollisionInfo*& out) override { out = info_; }
  float GetValue() override { return value_; }
  void SetData(TBaseRenderUnit* target, IBRUCollisionInfo* info, IFXConfigDefect*& out, float value) override;

 protected:
  ~FXConfigDefectClass() override = default;

 private:
  IBRUCollisionInfo* info_ = nullptr;
  TBaseRenderUnit* target_ = nullptr;
  float value_ = 0;
};

// Hands out new configurators, each filled by the caller and given to one SpawnEffect2.
class FXConfiguratorClass {
 public:
  void CreateBulletConfig(IFXConfigBullet*& out);
  void CreateBurstConfig(IFXConfigBurst*& out);
  void CreateBurstDynamicPosConfig(IFXConfigBurst*& out);
  void CreateDefectConfig(IFXConfigDefect*& out);
};

// The one configurator source of the program.
FXConfiguratorClass& FXConfigurator();
