#include "scene/RenderList.h"

#include "render/RE_ObjManagers.h"
#include "scene/BaseRenderUnit.h"

void RenderListUnitClass::Execute() {
  switch (code_) {
    case RL_DRAW: unit_->Render(); break;
    case RL_RESTORESTATES: unit_->RestoreRenderStates(); break;
    case RL_SETSTATES: unit_->SetRenderStates(); break;
    default: break;
  }
}

RenderListUnitClass* RenderListClass::EntryAt(size_t i) const {
  return slots_[i]->GetObjectAs<RenderListUnitClass>();
}

void RenderListClass::ExecuteAndClear() {
  // By index: an entry never adds to the list it is executed from, but the walk must not
  // hold an iterator over a vector that a fault handler may still look at.
  for (size_t i = 0; i < slots_.size(); ++i) {
    ManagedObjectClass* slot = slots_[i];
    if (RenderListUnitClass* entry = slot->GetObjectAs<RenderListUnitClass>()) entry->Execute();
    slot->Release();
  }
  slots_.clear();
}
