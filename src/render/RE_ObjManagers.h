#pragma once
// Pools of pre-made slots that objects made and dropped every frame (render-list entries,
// particles, jets, game objects, interface text) are kept in, so that handing one out or
// taking it back costs no allocation; and the small registries that sit beside them: a
// ring of reusable objects, the name-to-render-object list of a model tree, and the pause
// question render units ask.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/EngineObject.h"

class ManagedObjectClass;
class ObjManagerClass;
class TRenderObject;

// {F9CB6E76-1B48-4436-807F-F377352B12F7}
constexpr GUID IID_IManagedObjectInitiator = {
    0xF9CB6E76, 0x1B48, 0x4436, {0x80, 0x7F, 0xF3, 0x77, 0x35, 0x2B, 0x12, 0xF7}};
// {CE613F65-4C62-4718-8451-BB163D609E21}
constexpr GUID IID_IManagedObjectDeInitiator = {
    0xCE613F65, 0x4C62, 0x4718, {0x84, 0x51, 0xBB, 0x16, 0x3D, 0x60, 0x9E, 0x21}};
// {40D2A274-D88B-46D0-A75C-0BA2CC8C13F7}
constexpr GUID IID_IManagedObjectActioner = {
    0x40D2A274, 0xD88B, 0x46D0, {0xA7, 0x5C, 0x0B, 0xA2, 0xCC, 0x8C, 0x13, 0xF7}};
// {F544F4CB-D63D-4139-B0B4-3C9765958B14}
constexpr GUID IID_IRenderPause = {0xF544F4CB, 0xD63D, 0x4139, {0xB0, 0xB4, 0x3C, 0x97, 0x65, 0x95, 0x8B, 0x14}};

// Fills a slot once, when the pool makes it.
class IManagedObjectInitiator : public virtual IEngineObject {
 public:
  virtual void InitObject(ManagedObjectClass* slot) = 0;

 protected:
  ~IManagedObjectInitiator() = default;
};

// Empties a slot once, when the pool is freed.
class IManagedObjectDeInitiator : public virtual IEngineObject {
 public:
  virtual void DeInitObject(ManagedObjectClass* slot) = 0;

 protected:
  ~IManagedObjectDeInitiator() = default;
};

// Hears every hand-out and give-back of a slot.
class IManagedObjectActioner : public virtual IEngineObject {
 public:
  virtual void ActivateObject(ManagedObjectClass* slot) = 0;
  virtual void DeactivateObject(ManagedObjectClass* slot) = 0;

 protected:
  ~IManagedObjectActioner() = default;
};

// One slot of a pool. It stays at the same index of its pool for the pool's life; only
// its position (active or free part of the index array) changes.
class ManagedObjectClass {
 public:
  ManagedObjectClass(ObjManagerClass* manager, int32_t position) : position_(position), manager_(manager) {}
  ~ManagedObjectClass();
  ManagedObjectClass(const ManagedObjectClass&) = delete;
  ManagedObjectClass& operator=(const ManagedObjectClass&) = delete;

  // Gives the slot back to its pool.
  void Release();
  // Allocates `size` bytes for the slot and copies `buffer` into them when one is given.
  // A slot that already has data is refused.
  void SetData(const void* buffer, uint32_t size);
  // Stores the pointer itself as the slot's data (SetData of the pointer's bytes).
  void SetObject(void* object);
  void* GetData() const { return data_; }
  // The pointer stored by SetObject; nullptr for a slot without data.
  // Inline: the render list asks it of every entry it runs.
  void* GetObject() const {
    if (!data_ || dataSize_ < sizeof(void*)) return nullptr;
    void* object = nullptr;
    std::memcpy(&object, data_, sizeof object);
    return object;
  }
  template <class T>
  T* GetObjectAs() const {
    return static_cast<T*>(GetObject());
  }
  void DeleteStructData();

  int32_t Position() const { return position_; }
  uint32_t DataSize() const { return dataSize_; }
  ObjManagerClass* Manager() const { return manager_; }

 private:
  friend class ObjManagerClass;
  int32_t position_;
  void* data_ = nullptr;
  uint32_t dataSize_ = 0;
  ObjManagerClass* manager_;
};

// A walk over the active slots. The caller keeps it (on the stack): a walk allocates
// nothing. Next marks it finished at the end, after which it answers false.
class ObjManagerIteratorClass {
 public:
  int32_t position = 0;
  bool active = false;
};

class ObjManagerClass : public TEngineObject {
 public:
  // Makes `limit` slots at once and has the initiator fill each. The deinitiator and the
  // actioner may be none; one object may play all three parts.
  ObjManagerClass(int32_t limit, int32_t growStep, const std::string& name, IManagedObjectInitiator* initiator,
                  IManagedObjectDeInitiator* deinitiator = nullptr, IManagedObjectActioner* actioner = nullptr);

  // Hands out a free slot; the pool grows when its last free slot goes. A pool that
  // cannot grow (grow step 0) reports a request it cannot serve and answers nullptr.
  ManagedObjectClass* GetNewObject();
  // Gives back the active slot at that position of the index array.
  void FreeObject(int32_t position);

  int32_t GetCount() const { return count_; }
  int32_t GetLimit() const { return limit_; }
  const std::string& GetName() const { return name_; }
  int32_t GetGrowStep() const { return growStep_; }

  // Starts a walk over the active slots.
  void GetIterator(ObjManagerIteratorClass& iterator) const;
  // The next active slot; false (and the iterator finished) at the end. Slots given back
  // during a walk move the last active slot into a position the walk has passed.
  bool Next(ObjManagerIteratorClass& iterator, ManagedObjectClass*& slot) const;

  // The slot at index k (0 .. limit - 1) and the slot at index-array position p.
  ManagedObjectClass* Slot(int32_t k) const { return slots_[size_t(k)]; }
  ManagedObjectClass* SlotAt(int32_t position) const { return slots_[size_t(index_[size_t(position)])]; }

  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;
  // Deinitialises and destroys every slot, then ends as an engine object.
  void Free() override;

 protected:
  ~ObjManagerClass() override = default;

 private:
  void MakeSlots(int32_t from, int32_t to);
  bool ArraysRealloc(int32_t newLimit);

  std::vector<ManagedObjectClass*> slots_;
  std::vector<int32_t> index_;
  int32_t count_ = 0;
  int32_t limit_ = 0;
  std::string name_;
  int32_t growStep_;
  IManagedObjectInitiator* initiator_;
  IManagedObjectDeInitiator* deinitiator_;
  IManagedObjectActioner* actioner_;
};

// A pool whose owner is its own initiator, deinitiator and actioner. Subclasses supply
// the four slot operations and call Create once they are constructed.
class AbstractObjManagerClass : public TEngineObject,
                                public IManagedObjectInitiator,
                                public IManagedObjectDeInitiator,
                                public IManagedObjectActioner {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override;
  virtual void Create(int32_t limit, int32_t growStep, const std::string& name);
  ManagedObjectClass* GetNewObject() { return manager_ ? manager_->GetNewObject() : nullptr; }
  ObjManagerClass* Manager() const { return manager_; }
  // Frees the pool (each slot through DeInitObject), then itself.
  void Free() override;

  void InitObject(ManagedObjectClass* slot) override = 0;
  void DeInitObject(ManagedObjectClass* slot) override = 0;
  void ActivateObject(ManagedObjectClass* slot) override = 0;
  void DeactivateObject(ManagedObjectClass* slot) override = 0;

 protected:
  AbstractObjManagerClass() = default;
  ~AbstractObjManagerClass() override = default;

 private:
  ObjManagerClass* manager_ = nullptr;
};

// A named ring of reusable engine objects handed out in turn; nothing is ever taken out.
class SwapManagerClass {
 public:
  explicit SwapManagerClass(std::string name) : name_(std::move(name)) {}
  SwapManagerClass(const SwapManagerClass&) = delete;
  SwapManagerClass& operator=(const SwapManagerClass&) = delete;

  void Add(TEngineObject* object) { list_.push_back(object); }
  // The object at the cursor (nullptr and a report for an empty ring).
  void GetNextObj(TEngineObject*& object);
  // Frees every listed object; the list keeps the references, so the owner destroys
  // the manager next. Destroying the manager never frees the objects.
  void FreeObjects();

  size_t Count() const { return list_.size(); }
  const std::string& Name() const { return name_; }

 private:
  std::vector<TEngineObject*> list_;
  int32_t cursor_ = 0;
  std::string name_;
};

class ROManagerDataClass : public TEngineObject {
 public:
  ROManagerDataClass(std::string name, TRenderObject* object) : name(std::move(name)), renderObject(object) {}
  std::string name;
  TRenderObject* renderObject;  // freed by the list's owner (FreeRenderObjects)

 protected:
  ~ROManagerDataClass() override = default;
};

// The render objects of one model tree by name.
class ROManagerClass {
 public:
  ROManagerClass() = default;
  ~ROManagerClass();
  ROManagerClass(const ROManagerClass&) = delete;
  ROManagerClass& operator=(const ROManagerClass&) = delete;

  // The first entry of that name, ignoring case.
  bool Find(const std::string& name, TRenderObject*& object) const;
  // Appends, without looking for an entry of the same name.
  void Add(const std::string& name, TRenderObject* object);
  size_t Count() const { return list_.size(); }
  // Frees every render object of the list (their owner is going); the entries stay, empty.
  void FreeRenderObjects();

 private:
  std::vector<ROManagerDataClass*> list_;
};

class IRenderPause : public virtual IEngineObject {
 public:
  virtual bool IsPaused() = 0;

 protected:
  ~IRenderPause() = default;
};

// Whether the game is paused, as the interface desktop says; false while there is none.
// The desktop lives above the render library, so the start-up hands over the question.
class RenderPauseClass : public TEngineObject, public IRenderPause {
 public:
  using PauseQuery = bool (*)();
  explicit RenderPauseClass(PauseQuery query = nullptr) : query_(query) {}
  HRESULT QueryInterface(REFIID iid, void** out) override;
  bool IsPaused() override { return query_ ? query_() : false; }

 protected:
  ~RenderPauseClass() override = default;

 private:
  PauseQuery query_;
};

extern RenderPauseClass* RenderPause;
