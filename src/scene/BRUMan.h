#pragma once
// Pools of ready-made effect units: particles are made and dropped by the thousand, so
// copies of them are taken from a pool and go back to it when discarded.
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

class BRUManClass {
 public:
  BRUManClass();
  ~BRUManClass();
  BRUManClass(const BRUManClass&) = delete;
  BRUManClass& operator=(const BRUManClass&) = delete;

  // A particle from the pool, in a fresh life under the parent.
  TBaseRenderUnit* CreateParticle(TBaseRenderUnit* parent);
  BRUParticlesManClass* Particles() const { return particles_; }

 private:
  BRUParticlesManClass* particles_ = nullptr;
};

// The global pools; made on first use, freed by FreeBRUMan.
BRUManClass& BRUMan();
void FreeBRUMan();
