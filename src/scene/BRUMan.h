#pragma once
// Pools of ready-made effect units: particles and jets are made and dropped by the
// thousand, so copies of them are taken from a pool and go back to it when discarded.
#include "render/RE_ObjManagers.h"

class TBaseRenderUnit;

class BRUParticlesManClass : public AbstractObjManagerClass {
 public:
  BRUParticlesManClass() = default;
  void InitObject(ManagedObjectClass* slot) override;
  void DeInitObject(ManagedObjectClass* slot) override;
  void ActivateObject(ManagedObjectClass*) override {}
  void DeactivateObject(ManagedObjectClass*) override {}

 protected:
  ~BRUParticlesManClass() override = default;
};

class BRUJetsManClass : public AbstractObjManagerClass {
 public:
  BRUJetsManClass() = default;
  void InitObject(ManagedObjectClass* slot) override;
  void DeInitObject(ManagedObjectClass* slot) override;
  void ActivateObject(ManagedObjectClass*) override {}
  void DeactivateObject(ManagedObjectClass*) override {}

 protected:
  ~BRUJetsManClass() override = default;
};

class BRUManClass {
 public:
  // Particles made ahead, and how many more each growth of the pool makes.
  static constexpr int32_t kParticleSlots = 2000;
  static constexpr int32_t kParticleStep = 500;

  BRUManClass();
  ~BRUManClass();
  BRUManClass(const BRUManClass&) = delete;
  BRUManClass& operator=(const BRUManClass&) = delete;

  // A particle from the pool, in a fresh life under the parent.
  TBaseRenderUnit* CreateParticle(TBaseRenderUnit* parent);
  BRUParticlesManClass* Particles() const { return particles_; }
  // A jet from the pool, in a fresh life under the parent.
  TBaseRenderUnit* CreateJet(TBaseRenderUnit* parent);
  BRUJetsManClass* Jets() const { return jets_; }

 private:
  BRUParticlesManClass* particles_ = nullptr;
  BRUJetsManClass* jets_ = nullptr;
};

// The global pools; made on first use, freed by FreeBRUMan.
BRUManClass& BRUMan();
void FreeBRUMan();
