#pragma once
// The two particle emitters: a burst throws all its particles at once and dies with the
// last of them; a smoke emitter lays one particle at a regular interval from a moving
// source until it is killed, then dies with its last particle.
#include <string>

#include "scene/FXBase.h"

class IDynamicTargetPosition;
class FXParticleClass;

// What both emitters give each particle: speed, life, size, colours, drag.
struct FXEmitterKeys {
  float VMin = 0, VMax = 0;
  float MaxLifeTime = 0, MinLifeTime = 0;
  float MaxSize = 0, MinSize = 0;
  float Friction = 0;
  std::string ParticleID;
  TBaseRenderUnit* ParticleTemplate = nullptr;
  D3DCOLOR Color = 0, Color2 = 0;
};

class FXBurstClass : public FXBaseClass {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<FXBurstClass>; }
  void Init(TBaseRenderUnit* parent) override;
  void Free() override;
  void RenderSelf() override;
  void SetFromDescStruct(const void* record) override;
  void SetFromConfig(IFXConfigBase* config) override;
  TBaseRenderUnit* CreateCopy(BRUClass cls, TBaseRenderUnit* parent) override;
  void Tick(float dt) override;
  void CreateFromLua(const std::string& id) override;

  void UpdatePosition();
  void AddParticles();
  bool NotAttached() const { return notAttached_; }
  int32_t NumParticles() const { return numParticles_; }
  IDynamicTargetPosition* Source() const { return source_; }
  const FXEmitterKeys& Keys() const { return keys_; }

 protected:
  friend class TBaseRenderUnit;
  FXBurstClass() = default;

 private:
  // After the source is known: the particles, then the sounds.
  void Start();

  IDynamicTargetPosition* source_ = nullptr;
  int32_t numParticles_ = 0;
  FXEmitterKeys keys_;
  bool notAttached_ = false;
  // Nothing was thrown (no particles, or reduced effects): nothing will end the burst.
  bool empty_ = false;
};

class FXSmokeClass : public FXBaseClass {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<FXSmokeClass>; }
  void Init(TBaseRenderUnit* parent) override;
  void Free() override;
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;
  void RenderSelf() override;
  void RestoreRenderStates() override {}
  void SetFromDescStruct(const void* record) override;
  TBaseRenderUnit* CreateCopy(BRUClass cls, TBaseRenderUnit* parent) override;
  // The smoke has no life of its own.
  void Tick(float) override {}
  // Stops the emission; the smoke goes when its last particle has gone.
  void Kill() override;
  void CreateFromLua(const std::string& id) override;
  void _Tick(float dtMs) override;

  void UpdatePosition();
  void AddParticle(const D3DVECTOR& direction);
  void SetSmokeMode(int32_t type) { materialType_ = type; }
  int32_t GetSmokeMode() const { return materialType_; }
  bool Stopping() const { return stopping_; }
  float Period() const { return period_; }
  IDynamicTargetPosition* Carrier() const { return carrier_; }
  const FXEmitterKeys& Keys() const { return keys_; }

 protected:
  friend class TBaseRenderUnit;
  FXSmokeClass() = default;

 private:
  IDynamicTargetPosition* carrier_ = nullptr;
  int32_t materialType_ = 3;
  bool stopping_ = false;
  FXEmitterKeys keys_;
  float countdown_ = 0;
  float period_ = 0;
};

// Gives the emitter types to the effect loader.
void RegisterBurstFXTypes();
