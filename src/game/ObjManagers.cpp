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
  Grow(capacity > 0 ? capacity : 0);
}

TDynamicObjManager::~TDynamicObjManager() = default;

void TDynamicObjManager::Grow(int count) {
  slots_.reserve(slots_.size() + size_t(count));
  free_.reserve(free_.size() + size_t(count));
  // Free slots are taken from the back: push in reverse so the first made goes first.
  std::vector<TPoolSlot*> made;
  made.reserve(size_t(count));
  for (int i = 0; i < count && !refused_; ++i) {
    auto* slot = new TPoolSlot;
    slot->pool = this;
    InitObject(slot);
    if (!slot->object) {
      delete slot;
      continue;
    }
    slots_.push_back(slot);
    made.push_back(slot);
  }
  for (auto it = made.rbegin(); it != made.rend(); ++it) free_.push_back(*it);
}

void TDynamicObjManager::InitObject(TPoolSlot* slot) {
  TEngineObject* made = cls_ ? cls_->Create() : nullptr;
  auto* obj = dynamic_cast<TBaseGameObject*>(made);
  if (!obj) {
    EngineError("TDynamicObjManager.InitObject: " + listName_ + ": the class makes no game object", "mhl");
    if (made) made->Free();
    return;
  }
  auto* poolable = dynamic_cast<TPoolable*>(obj);
  if (!poolable) {
    refused_ = true;
    DestroyGameTree(obj);
    return;
  }
  obj->SetPoolOwned();
  poolable->SetPool(this);
  slot->object = obj;
}

TBaseGameObject* TDynamicObjManager::getObject() {
  if (free_.empty()) Grow(kGrowthStep);
  while (!free_.empty()) {
    TPoolSlot* slot = free_.back();
    free_.pop_back();
    if (!slot->object) continue;
    slot->inUse = true;
    slot->object->SetPoolSlot(slot);
    return slot->object;
  }
  return nullptr;
}

void TDynamicObjManager::ReturnSlot(TPoolSlot* slot) {
  if (!slot->inUse) return;
  slot->inUse = false;
  free_.push_back(slot);
}

void TDynamicObjManager::Free() {
  for (TPoolSlot* slot : slots_) {
    if (slot->object) DestroyGameTree(slot->object);
    delete slot;
  }
  slots_.clear();
  free_.clear();
  TEngineObject::Free();
}

TObjManagersManager::~TObjManagersManager() {
  for (TDynamicObjManager* p : pools_) p->Free();
}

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

void DestroyObjManagersManager() { delete std::exchange(g_managers, nullptr); }
