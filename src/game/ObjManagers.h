#pragma once
// Pools of game objects that the game makes and ends by the hundred (bullets, rockets,
// effects, damage records, tasks). A pooled object is made once; deleting it returns it
// to its pool at the "deleted" tick, and the pool hands it out again.
#include <cstdint>
#include <string>
#include <vector>

#include "core/EngineObject.h"
#include "render/RE_ObjManagers.h"

class TBaseGameObject;
class TClassRef;
class TDynamicObjManager;

// A class whose objects a pool may hand out again. Its `Delete` of a pooled object keeps
// the object's children (holders inside the object point at them) and its `reinit` sets
// them back to their defaults; a pool of a class that does not say so is refused, since
// such an object would come back with its children freed.
class TPoolable {
 public:
  // Called once, when the pool makes the object.
  virtual void SetPool(TDynamicObjManager* pool) = 0;

 protected:
  ~TPoolable() = default;
};

// What a slot of the managed-object list holds: the object, and the way back to the
// list's slot, whose position changes as slots are handed out and taken back.
struct TPoolSlot {
  TDynamicObjManager* pool = nullptr;
  ManagedObjectClass* slot = nullptr;
  TBaseGameObject* object = nullptr;
  bool inUse = false;
};

// Returns a slot handed out by getObject to its pool.
void ReturnPoolSlot(TPoolSlot* slot);

// One pool: objects of one class, made in advance in a managed-object list named after
// the class with "_m", which grows in steps of 500.
class TDynamicObjManager : public TEngineObject, public IManagedObjectInitiator {
 public:
  static constexpr int kGrowthStep = 500;

  TDynamicObjManager(const TClassRef* cls, int capacity);

  HRESULT QueryInterface(REFIID iid, void** out) override;

  // The next free object, recorded as taken from this pool; still unnamed and marked
  // deleted until the caller's reinit.
  TBaseGameObject* getObject();
  // Makes the object of a new slot (the pool form of the class).
  void InitObject(ManagedObjectClass* slot) override;
  void ReturnSlot(TPoolSlot* slot);

  const TClassRef* Class() const { return cls_; }
  const std::string& ListName() const { return listName_; }
  int Limit() const { return list_ ? list_->GetLimit() : 0; }
  int InUse() const { return list_ ? list_->GetCount() : 0; }
  // The class makes no objects a pool can hand out again.
  bool Refused() const { return refused_; }

  // Frees every object of the pool with its subtree, then the list and the pool
  // (teardown).
  void Free() override;

 protected:
  ~TDynamicObjManager() override;

 private:
  const TClassRef* cls_;
  std::string listName_;
  ObjManagerClass* list_ = nullptr;
  std::vector<TPoolSlot*> made_;
  bool refused_ = false;
};

// The registry of pools, in the order they were first asked for.
class TObjManagersManager {
 public:
  static constexpr int kMaxPools = 500;
  // The first pool of a class named by a script starts this small and grows by 500 as
  // the script asks for more: made in advance, 30,000 objects of a ship class would be
  // millions of nodes.
  static constexpr int kScriptPoolCapacity = 100;

  ~TObjManagersManager();

  // The pool of the class (its capacity stays what it was), or a new one.
  TDynamicObjManager* GetManager(const TClassRef* cls, int capacity);
  // An object of the class from its pool (a new pool starts with 100).
  TBaseGameObject* GetObject(const TClassRef* cls);
  // The pools the game uses all the time; a class whose code is not part of the program
  // has no pool until it is.
  void createStandartManagers();
  // The standard pool of that class, or nullptr.
  TDynamicObjManager* StandardManager(const std::string& className) const;

  size_t Count() const { return pools_.size(); }
  TDynamicObjManager* At(size_t i) const { return pools_[i]; }

 private:
  std::vector<TDynamicObjManager*> pools_;
};

TObjManagersManager* ObjManagersManager();
void CreateObjManagersManager();
void CreateStandardManagers();
// Frees every pool and its objects (tests and shutdown, after the tree).
void DestroyObjManagersManager();
