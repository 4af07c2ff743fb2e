/*
 * Sorts each client into one of five updater lists when it is added and ticks the lists in a fixed
 * order. Removal and lookup ask the lists themselves instead of working out the class again. The
 * two globals point at one manager: CreateUpdaterManager sets both, and the manager's Free clears
 * both.
 */
#include "scene/UpdaterManager.h"

IUpdater* UpdaterManager = nullptr;

namespace {
UpdaterManagerClass* g_manager = nullptr;
}

UpdaterManagerClass::UpdaterManagerClass(IEngineObject* engine) {
  if (engine) Link(engine);
  for (UpdaterClass*& list : lists_) list = new UpdaterClass;
}

HRESULT UpdaterManagerClass::QueryInterface(REFIID iid, void** out) { return TEngineObject::QueryInterface(iid, out); }

UpdaterManagerClass::List UpdaterManagerClass::ListForClass(const std::string& className) {
  // The class name is the exact dynamic class, so a subclass never matches.
  if (className == "FXBulletClass") return kBullets;
  if (className == "SceneClass") return kScenes;
  if (className == "TMorphedAnimatedObjClass") return kMorphed;
  if (className == "SimpleKeyAnimationClass") return kKeyAnimations;
  return kGeneral;
}

void UpdaterManagerClass::AddClient(IUpdatableInterface* client) {
  if (!client) return;
  // A client without an engine object gets an empty name, which matches no listed class and so
  // lands in kGeneral.
  TEngineObject* self = client->GetSelf();
  lists_[ListForClass(self ? self->ClassName() : std::string())]->AddClient(client);
}

void UpdaterManagerClass::RemoveClient(IUpdatableInterface* client) {
  for (UpdaterClass* list : lists_) list->RemoveClient(client);
}

bool UpdaterManagerClass::HasClient(IUpdatableInterface* client) {
  for (List l : {kGeneral, kBullets, kScenes, kMorphed, kKeyAnimations})
    if (lists_[l]->HasClient(client)) return true;
  return false;
}

int32_t UpdaterManagerClass::Update(float milliseconds, int32_t* steps) {
  // The order differs from the enum: morphed characters run before scenes. All five calls share
  // `steps`, so the key animations write it last.
  int32_t count = lists_[kGeneral]->Update(milliseconds, steps);
  count += lists_[kBullets]->UpdateOnce(milliseconds, steps);
  count += lists_[kMorphed]->Update(milliseconds, steps);
  count += lists_[kScenes]->UpdateOnce(milliseconds, steps);
  count += lists_[kKeyAnimations]->UpdateOnce(milliseconds, steps);
  return count;
}

void UpdaterManagerClass::Free() {
  // Taking each slot by reference lets the null reach lists_, so a repeated Free skips lists
  // already freed.
  for (UpdaterClass*& list : lists_) {
    if (list) list->Free();
    list = nullptr;
  }
  if (g_manager == this) {
    g_manager = nullptr;
    UpdaterManager = nullptr;
  }
  TEngineObject::Free();
}

IUpdater* CreateUpdaterManager() {
  if (!g_manager) {
    g_manager = new UpdaterManagerClass(nullptr);
    UpdaterManager = g_manager;
  }
  return UpdaterManager;
}

void FreeUpdaterManager() {
  if (g_manager) g_manager->Free();
}
