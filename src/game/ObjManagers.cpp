/*
 * Keeps pools of reusable game objects, one pool per class. Each TDynamicObjManager passes itself
 * to a managed-object list, which calls InitObject to fill a slot with an object and its TPoolSlot
 * record. getObject takes a slot and gives the object that record; ReturnPoolSlot follows the
 * record back to the pool and frees the slot. TObjManagersManager finds or creates the pools and
 * is reached through one global, so CreateObjManagersManager has to run before
 * CreateStandardManagers, which otherwise does nothing.
 */
#include "game/ObjManagers.h"

#include <utility>

#include "core/ClassManager.h"
#include "core/EngineError.h"
#include "core/FastLog.h"
#include "game/BaseGameObject.h"

namespace {

TObjManagersManager* g_managers = nullptr;

struct StandardPool {
  const char* className;
  int capacity;
};

// Each number is only the starting capacity. Classes are named as text and looked up at run time,
// so an entry may name a class that is absent.
constexpr StandardPool kStandardPools[] = {
    {"TGameObjectBullet", 100},
    {"TGameObjectRocket", 50},
    {"TGameObjectFx", 150},
    {"TGameObjectDestroyFx", 150},
    {"TDamageEffect", 150},
    {"TTaskteleportToHelper", 100},
    {"TTaskstartShotToDefAiObj", 100},
    {"TTaskoneStepAttackToDefAiObj", 100},
    {"TTaskoneStepFollowToDefAiObj", 100},
    {"TTaskuseSequence", 150},
    {"TTaskoneShotToDefAiObj", 100},
    {"TTaskrelinkDefaultAiObject", 100},
    {"TTaskstartShooting", 100},
    {"TTaskaiEvent", 100},
    {"TTaskoneStepToDefAiObj", 100},
    {"TTaskwait", 100},
    {"TTaskstop", 100},
    {"TTaskendShooting", 100},
    {"TTaskstepToPoint", 100},
    {"TTaskstepToGameObj", 100},
    {"TTasksendMessage", 100},
    {"TTasksetAiParam", 500},
    // Sequence templates must come from pools, so every task class has one.
    {"TTaskSetPShipPhType", 100},
    {"TTaskSetNPCPhType", 100},
    {"TTaskSetSpeed", 100},
};

}  // namespace

void ReturnPoolSlot(TPoolSlot* slot) {
  if (slot && slot->pool) slot->pool->ReturnSlot(slot);
}

TDynamicObjManager::TDynamicObjManager(const TClassRef* cls, int capacity)
    : cls_(cls), listName_((cls ? cls->Name() : std::string("?")) + "_m") {
  // Created in the body because the list can call InitObject on this pool, and made_ and refused_,
  // declared after list_, must be initialized by then.
  list_ = new ObjManagerClass(capacity > 0 ? capacity : 0, kGrowthStep, listName_, this);
}

TDynamicObjManager::~TDynamicObjManager() = default;

HRESULT TDynamicObjManager::QueryInterface(REFIID iid, void** out) {
  // The cast matters: with two bases, the interface's address can differ from the object's own.
  if (out && iid == IID_IManagedObjectInitiator) {
    *out = static_cast<IManagedObjectInitiator*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

void TDynamicObjManager::InitObject(ManagedObjectClass* slot) {
  auto* entry = new TPoolSlot;
  entry->pool = this;
  entry->slot = slot;
  // Recorded before any check, so Free also deletes the records of refused slots, whose object
  // stays null.
  made_.push_back(entry);
  slot->SetObject(entry);
  // Once refused, the class makes nothing more (the list still asks for every slot).
  if (refused_) return;
  TEngineObject* made = cls_ ? cls_->Create() : nullptr;
  auto* obj = dynamic_cast<TBaseGameObject*>(made);
  if (!obj) {
    EngineError("TDynamicObjManager.InitObject: " + listName_ + ": the class makes no game object", "mhl");
    if (made) made->Free();
    refused_ = true;
    return;
  }
  // Refused without a report here; GetManager reports it when it drops the pool.
  auto* poolable = dynamic_cast<TPoolable*>(obj);
  if (!poolable) {
    refused_ = true;
    DestroyGameTree(obj);
    return;
  }
  obj->SetPoolOwned();
  poolable->SetPool(this);
  entry->object = obj;
}

TBaseGameObject* TDynamicObjManager::getObject() {
  if (refused_ || !list_) return nullptr;
  ManagedObjectClass* slot = list_->GetNewObject();
  auto* entry = slot ? slot->GetObjectAs<TPoolSlot>() : nullptr;
  if (!entry || !entry->object) return nullptr;
  entry->inUse = true;
  entry->object->SetPoolSlot(entry);
  return entry->object;
}

void TDynamicObjManager::ReturnSlot(TPoolSlot* entry) {
  // A second return of the same slot does nothing; freeing it twice would upset the list's count
  // of slots in use.
  if (!entry->inUse) return;
  entry->inUse = false;
  list_->FreeObject(entry->slot->Position());
}

// Objects still in use are destroyed too, so nobody may hold one past this call. They go before
// their records and the list, because an object handed out was given a pointer to its record.
void TDynamicObjManager::Free() {
  for (TPoolSlot* entry : made_) {
    if (entry->object) DestroyGameTree(entry->object);
    delete entry;
  }
  made_.clear();
  if (list_) std::exchange(list_, nullptr)->Free();
  TEngineObject::Free();
}

TObjManagersManager::~TObjManagersManager() {
  for (TDynamicObjManager* p : pools_) p->Free();
}

// The search comes before the limit, so existing pools are still found when the registry is full.
// If the rocket pool was made with 50, a later GetObject asking for 100 gets that same pool.
TDynamicObjManager* TObjManagersManager::GetManager(const TClassRef* cls, int capacity) {
  if (!cls) return nullptr;
  for (TDynamicObjManager* p : pools_)
    if (p->Class() == cls) return p;
  if (pools_.size() >= size_t(kMaxPools)) {
    EngineError("TObjManagersManager.GetManager: no room for the pool of " + cls->Name() + " (" +
                    std::to_string(kMaxPools) + " pools exist)",
                "mhl");
    return nullptr;
  }
  auto* pool = new TDynamicObjManager(cls, capacity);
  // A refusal shows as soon as the list has made its first slots in the constructor. The pool is
  // not registered yet, so it must be freed here.
  if (pool->Refused()) {
    pool->Free();
    EngineError("TObjManagersManager.GetManager: " + cls->Name() +
                    " cannot be pooled: its objects are not reset for another life",
                "mhl");
    return nullptr;
  }
  pools_.push_back(pool);
  return pool;
}

TBaseGameObject* TObjManagersManager::GetObject(const TClassRef* cls) {
  TDynamicObjManager* pool = GetManager(cls, kScriptPoolCapacity);
  return pool ? pool->getObject() : nullptr;
}

void TObjManagersManager::createStandartManagers() {
  for (const StandardPool& sp : kStandardPools) {
    if (const TClassRef* cls = ClassManager().FindClassSoft(sp.className)) {
      GetManager(cls, sp.capacity);
    } else if (FastLogClass* log = EngineLogOrNull()) {
      log->Add(std::string("goman.createStandartManagers: no pool for ") + sp.className + ", its class is not built in");
    }
  }
}

// Searches every registered pool, including those made through GetObject, but never creates one.
TDynamicObjManager* TObjManagersManager::StandardManager(const std::string& className) const {
  const TClassRef* cls = ClassManager().FindClassSoft(className);
  for (TDynamicObjManager* p : pools_)
    if (cls && p->Class() == cls) return p;
  return nullptr;
}

TObjManagersManager* ObjManagersManager() { return g_managers; }

void CreateObjManagersManager() {
  if (!g_managers) g_managers = new TObjManagersManager;
}

void CreateStandardManagers() {
  if (g_managers) g_managers->createStandartManagers();
}

// The global is cleared before the pools are destroyed, so code running during teardown gets
// nullptr from ObjManagersManager, and a second call is harmless.
void DestroyObjManagersManager() { delete std::exchange(g_managers, nullptr); }
