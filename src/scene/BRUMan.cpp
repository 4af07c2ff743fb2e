/*
 * Keeps two pools of effect units. Each pool slot gets its unit in InitObject, with unit and slot
 * pointing at each other, and DeInitObject breaks that link before freeing the unit.
 * CreateParticle and CreateJet take a slot and restart its existing unit under a new parent.
 */
#include "scene/BRUMan.h"

#include "scene/FXJet.h"
#include "scene/FXParticle.h"

namespace {
BRUManClass* g_bruMan = nullptr;
}

void BRUParticlesManClass::InitObject(ManagedObjectClass* slot) {
  FXParticleClass* unit = TBaseRenderUnit::CreateUnit<FXParticleClass>(nullptr);
  unit->SetTickSlot(slot);
  slot->SetObject(static_cast<TBaseRenderUnit*>(unit));
}

void BRUParticlesManClass::DeInitObject(ManagedObjectClass* slot) {
  if (auto* unit = slot->GetObjectAs<TBaseRenderUnit>()) {
    unit->SetTickSlot(nullptr);
    unit->Free();
  }
}

void BRUJetsManClass::InitObject(ManagedObjectClass* slot) {
  FXJetClass* unit = TBaseRenderUnit::CreateUnit<FXJetClass>(nullptr);
  unit->SetTickSlot(slot);
  slot->SetObject(static_cast<TBaseRenderUnit*>(unit));
}

void BRUJetsManClass::DeInitObject(ManagedObjectClass* slot) {
  if (auto* unit = slot->GetObjectAs<TBaseRenderUnit>()) {
    unit->SetTickSlot(nullptr);
    unit->Free();
  }
}

BRUManClass::BRUManClass() {
  particles_ = new BRUParticlesManClass();
  particles_->Create(kParticleSlots, kParticleStep, "BRUMan.particles");
  jets_ = new BRUJetsManClass();
  jets_->Create(200, 200, "BRUMan.jets");
}

BRUManClass::~BRUManClass() {
  if (jets_) jets_->Free();
  if (particles_) particles_->Free();
}

// Returns null when the pool gives no slot, so callers must check.
TBaseRenderUnit* BRUManClass::CreateJet(TBaseRenderUnit* parent) {
  ManagedObjectClass* slot = jets_->GetNewObject();
  if (!slot) return nullptr;
  auto* unit = slot->GetObjectAs<TBaseRenderUnit>();
  unit->Reinit(parent);
  // Linked again after Reinit, so the unit knows its slot whatever the restart did to that link.
  unit->SetTickSlot(slot);
  return unit;
}

TBaseRenderUnit* BRUManClass::CreateParticle(TBaseRenderUnit* parent) {
  ManagedObjectClass* slot = particles_->GetNewObject();
  if (!slot) return nullptr;
  auto* unit = slot->GetObjectAs<TBaseRenderUnit>();
  unit->Reinit(parent);
  unit->SetTickSlot(slot);
  return unit;
}

BRUManClass& BRUMan() {
  if (!g_bruMan) g_bruMan = new BRUManClass();
  return *g_bruMan;
}

// Clearing the pointer lets a later BRUMan call build new pools instead of returning freed ones.
void FreeBRUMan() {
  delete g_bruMan;
  g_bruMan = nullptr;
}
