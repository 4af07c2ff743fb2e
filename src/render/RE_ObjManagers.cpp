/*
 * Keeps pools of reusable slots and some simple object lists for the renderer. A pool makes its
 * slots up front, hands them out and takes them back by reordering an index array, so neither step
 * copies slot data or moves a slot in memory. Partner objects are called when a slot is made,
 * handed out, returned and destroyed, and one class here plays all those parts for a pool of its
 * own. The remaining code hands out listed objects in rotation, finds render objects by name, and
 * answers interface queries for the render pause.
 */
#include "render/RE_ObjManagers.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/EngineError.h"
#include "platform/win/text.h"
#include "render/RE_RenderObject.h"

RenderPauseClass* RenderPause = nullptr;

// ---------------------------------------------------------------------------------------
// ManagedObjectClass

ManagedObjectClass::~ManagedObjectClass() { std::free(data_); }

// Gives the slot back to its pool without deleting it; the data block stays attached for the next
// user of the slot.
void ManagedObjectClass::Release() {
  if (manager_) manager_->FreeObject(position_);
}

// Copies `size` bytes into a block the slot owns. A slot that already has a block refuses, so
// DeleteStructData must come first. With a null buffer the block is allocated but its bytes are
// left unset.
void ManagedObjectClass::SetData(const void* buffer, uint32_t size) {
  if (data_) {
    EngineError("ManagedObjectClass.SetData: pData<>nil, " + (manager_ ? manager_->GetName() : std::string()), "mhl");
    return;
  }
  // At least one byte is requested, so a block of size 0 still gives a non-null data_, which is
  // what marks the slot as filled.
  data_ = std::malloc(size ? size : 1);
  if (!data_) {
    EngineError("ManagedObjectClass.SetData: out of memory, " + (manager_ ? manager_->GetName() : std::string()), "mhl");
    return;
  }
  dataSize_ = size;
  if (buffer && size) std::memcpy(data_, buffer, size);
}

// Stores the pointer itself, not the object behind it: the block holds one address, and freeing it
// leaves the object alone.
void ManagedObjectClass::SetObject(void* object) { SetData(&object, sizeof object); }

void ManagedObjectClass::DeleteStructData() {
  if (!data_) {
    EngineError("ManagedObjectClass.DeleteStructData: pData = nil, " + (manager_ ? manager_->GetName() : std::string()),
                "mhl");
    return;
  }
  std::free(data_);
  data_ = nullptr;
  dataSize_ = 0;
}

// ---------------------------------------------------------------------------------------
// ObjManagerClass

ObjManagerClass::ObjManagerClass(int32_t limit, int32_t growStep, const std::string& name,
                                 IManagedObjectInitiator* initiator, IManagedObjectDeInitiator* deinitiator,
                                 IManagedObjectActioner* actioner)
    : name_(name), growStep_(growStep), initiator_(initiator), deinitiator_(nullptr), actioner_(nullptr) {
  if (limit < 0) limit = 0;
  if (!ArraysRealloc(limit)) return;
  // The pool hears of its partners' end; one object may play several parts and is
  // linked once.
  if (initiator_) Link(initiator_);
  if (deinitiator) {
    deinitiator_ = deinitiator;
    if (!IsSubscriber(deinitiator)) Link(deinitiator);
  }
  if (actioner) {
    actioner_ = actioner;
    if (!IsSubscriber(actioner)) Link(actioner);
  }
  MakeSlots(0, limit);
}

bool ObjManagerClass::ArraysRealloc(int32_t newLimit) {
  // limit_ changes only after both arrays have grown. If the second resize fails, slots_ has extra
  // null entries past limit_, which no loop reaches.
  try {
    slots_.resize(size_t(newLimit), nullptr);
  } catch (const std::bad_alloc&) {
    EngineError("ObjManagerClass.ArraysRealloc: ManagementObjsArray = nil", "mhl");
    return false;
  }
  try {
    index_.resize(size_t(newLimit), 0);
  } catch (const std::bad_alloc&) {
    EngineError("ObjManagerClass.ArraysRealloc: CurrentFreeIndexArray = nil", "mhl");
    return false;
  }
  limit_ = newLimit;
  return true;
}

// Expects both arrays to be sized already. New slots go at the end, where slot number and position
// agree, so the order of the older entries is untouched. The initiator sees a slot only once it is
// in both arrays.
void ObjManagerClass::MakeSlots(int32_t from, int32_t to) {
  for (int32_t k = from; k < to; ++k) {
    slots_[size_t(k)] = new ManagedObjectClass(this, k);
    index_[size_t(k)] = k;
    if (initiator_) initiator_->InitObject(slots_[size_t(k)]);
  }
}

ManagedObjectClass* ObjManagerClass::GetNewObject() {
  if (count_ >= limit_) {
    // Only a pool that cannot grow gets here (or one made with no slots): a grown pool
    // always keeps a free slot.
    if (growStep_ <= 0) {
      EngineError("ObjManagerClass.GetNewObject: all " + std::to_string(limit_) +
                      " slots are in use and the pool does not grow: " + name_,
                  "mhl");
      return nullptr;
    }
    int32_t old = limit_;
    if (!ArraysRealloc(limit_ + growStep_)) return nullptr;
    MakeSlots(old, limit_);
  }
  // index_ is a permutation of slot numbers: its first count_ entries are in use, the rest free. A
  // slot's position_ is its place in index_, not in slots_.
  ManagedObjectClass* slot = slots_[size_t(index_[size_t(count_)])];
  if (actioner_) actioner_->ActivateObject(slot);
  ++count_;
  // Grows as soon as the last free slot goes: with limit 4 and step 2, the fourth hand-out raises
  // the limit to 6. slots_ holds pointers, so `slot` stays valid through the resize.
  if (count_ == limit_ && growStep_ > 0) {
    int32_t old = limit_;
    if (ArraysRealloc(limit_ + growStep_)) MakeSlots(old, limit_);
  }
  return slot;
}

// Takes a position in index_, which changes as other slots are freed, so callers should use the
// slot's current position_.
void ObjManagerClass::FreeObject(int32_t position) {
  if (position < 0 || position >= count_) {
    EngineError("ObjManagerClass.FreeObject: the slot at position " + std::to_string(position) +
                    " is not handed out: " + name_,
                "mhl");
    return;
  }
  --count_;
  ManagedObjectClass* freed = slots_[size_t(index_[size_t(position)])];
  if (actioner_) actioner_->DeactivateObject(freed);
  // The freed slot trades places with the last one in use, keeping the used entries together. With
  // index_ {0,1,2,3} and three in use, freeing position 0 gives {2,1,0,3} and count_ 2; slot 0 is
  // then the next handed out. When the freed slot is itself the last, the swap changes nothing.
  ManagedObjectClass* last = slots_[size_t(index_[size_t(count_)])];
  freed->position_ = count_;
  last->position_ = position;
  std::swap(index_[size_t(position)], index_[size_t(count_)]);
}

void ObjManagerClass::GetIterator(ObjManagerIteratorClass& iterator) const {
  iterator.position = 0;
  iterator.active = true;
}

// Walks the slots in use. Freeing one during the walk puts the last used slot in its place, so a
// slot moved to a position already passed is not visited.
bool ObjManagerClass::Next(ObjManagerIteratorClass& iterator, ManagedObjectClass*& slot) const {
  if (!iterator.active) return false;
  if (iterator.position < count_) {
    slot = slots_[size_t(index_[size_t(iterator.position)])];
    ++iterator.position;
    return true;
  }
  iterator.active = false;
  return false;
}

void ObjManagerClass::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  if (code == EM_SENDER_IS_NO_LONGER_EXISTS && sender) {
    // Partners are compared by GetSelf, since one object has a different address for each of its
    // interfaces.
    TEngineObject* self = sender->GetSelf();
    if (initiator_ && initiator_->GetSelf() == self) {
      EngineError("ObjManagerClass.Message: EM_SENDER_IS_NO_LONGER_EXISTS: _Sender.GetSelf = fInitiator.GetSelf: " +
                      name_,
                  "mhl");
      // Never call into the ended object, should the program go on.
      initiator_ = nullptr;
    }
    if (deinitiator_ && deinitiator_->GetSelf() == self) deinitiator_ = nullptr;
    if (actioner_ && actioner_->GetSelf() == self) actioner_ = nullptr;
  }
  TEngineObject::Message(sender, code, param);
}

void ObjManagerClass::Free() {
  name_ = "_deleted_" + name_;
  for (int32_t k = 0; k < limit_; ++k) {
    ManagedObjectClass* slot = slots_[size_t(k)];
    if (!slot) continue;
    // Every slot is de-initialised, handed out or not, while its data block still exists; deleting
    // the slot then frees the block.
    if (deinitiator_) deinitiator_->DeInitObject(slot);
    delete slot;
    slots_[size_t(k)] = nullptr;
  }
  deinitiator_ = nullptr;
  count_ = 0;
  limit_ = 0;
  slots_.clear();
  slots_.shrink_to_fit();
  index_.clear();
  index_.shrink_to_fit();
  TEngineObject::Free();
}

// ---------------------------------------------------------------------------------------
// AbstractObjManagerClass

HRESULT AbstractObjManagerClass::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IManagedObjectInitiator) {
    *out = static_cast<IManagedObjectInitiator*>(this);
    return S_OK;
  }
  if (iid == IID_IManagedObjectDeInitiator) {
    *out = static_cast<IManagedObjectDeInitiator*>(this);
    return S_OK;
  }
  if (iid == IID_IManagedObjectActioner) {
    *out = static_cast<IManagedObjectActioner*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}

void AbstractObjManagerClass::Create(int32_t limit, int32_t growStep, const std::string& name) {
  // The pool's constructor already calls InitObject for the first slots, before manager_ is
  // assigned, so InitObject must work from the slot it is given.
  manager_ = new ObjManagerClass(limit, growStep, name, this, this, this);
}

void AbstractObjManagerClass::Free() {
  if (manager_) {
    // The pool ends first because it calls back into this object's DeInitObject for each slot;
    // manager_ is already null during those calls.
    ObjManagerClass* pool = manager_;
    manager_ = nullptr;
    pool->Free();
  }
  TEngineObject::Free();
}

// ---------------------------------------------------------------------------------------
// SwapManagerClass

void SwapManagerClass::GetNextObj(TEngineObject*& object) {
  object = nullptr;
  // Wraps before reading, which also covers a list that has shrunk since the last call. Three
  // objects come out as 0, 1, 2, 0.
  if (cursor_ >= int32_t(list_.size())) cursor_ = 0;
  if (list_.empty()) {
    EngineError("SwapManagerClass.GetNextObj: list.Count=0: " + name_, "mhl");
    return;
  }
  object = list_[size_t(cursor_)];
  ++cursor_;
}

void SwapManagerClass::FreeObjects() {
  for (TEngineObject* obj : list_) {
    if (!obj) continue;
    // Read before Free, because the object may be gone by the time the name is needed for the
    // report.
    const std::string cls = obj->ClassName();
    try {
      obj->Free();
    } catch (...) {
      EngineError("SwapManagerClass.FreeObjects: TEngineObject( obj ).Free", "m");
      EngineError("SwapManagerClass.FreeObjects: obj.ClassName: " + cls, "m");
    }
  }
}

// ---------------------------------------------------------------------------------------
// ROManagerClass

ROManagerClass::~ROManagerClass() {
  for (ROManagerDataClass* entry : list_) entry->Free();
}

// Ignores case by the Cp1251 rules; among equal names the one added first wins. After
// FreeRenderObjects a known name still returns true, but with a null object.
bool ROManagerClass::Find(const std::string& name, TRenderObject*& object) const {
  const std::string wanted = plat::Cp1251UpperStr(name);
  for (ROManagerDataClass* entry : list_) {
    if (plat::Cp1251UpperStr(entry->name) == wanted) {
      object = entry->renderObject;
      return true;
    }
  }
  object = nullptr;
  return false;
}

void ROManagerClass::Add(const std::string& name, TRenderObject* object) {
  list_.push_back(new ROManagerDataClass(name, object));
}

void ROManagerClass::FreeRenderObjects() {
  for (ROManagerDataClass* entry : list_)
    if (TRenderObject* object = entry->renderObject) {
      // Cleared before the call, so a lookup made while the object is ending no longer finds its
      // pointer. The entry and its name stay listed.
      entry->renderObject = nullptr;
      object->Free();
    }
}

// ---------------------------------------------------------------------------------------
// RenderPauseClass

HRESULT RenderPauseClass::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IRenderPause) {
    *out = static_cast<IRenderPause*>(this);
    return S_OK;
  }
  return TEngineObject::QueryInterface(iid, out);
}
