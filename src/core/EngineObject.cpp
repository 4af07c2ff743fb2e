#include "core/EngineObject.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "core/EngineError.h"
#include "platform/win/msgbox.h"

namespace {

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

std::string NameOf(IEngineObject* obj) {
  if (!obj) return "nil";
  TEngineObject* self = obj->GetSelf();
  return self ? self->ClassName() : "nil";
}

// A plain box captioned "Error"; `end` ends the process at once, with no shutdown.
void PlainError(const std::string& text, bool end) {
  ErrorSink().ShowBox(text, "Error", MB_ICONERROR);
  if (end) ErrorSink().EndProcess(1);
}

}  // namespace

TEngineObject::TEngineObject() = default;
TEngineObject::~TEngineObject() = default;

std::string TEngineObject::ClassName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && demangled ? demangled.get() : mangled;
  size_t colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

HRESULT TEngineObject::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IEngineObject) {
    *out = static_cast<IEngineObject*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

void TEngineObject::AddSubscriber(IEngineObject* subscriber) {
  if (!subscriber) {
    PlainError("TEngineObject.AddSubscriber: _Subscriber=nil: INVALID SUBSCRIBER", true);
    return;
  }
  // Outside a notification the slots that removals emptied go first, so a list whose
  // subscribers come and go (pooled objects, links set again and again) keeps its size.
  if (compact_ && listUsersCount_ == 0) {
    compact_ = false;
    std::erase(subscribers_, nullptr);
  }
  subscribers_.push_back(subscriber);
}

void TEngineObject::RemoveSubscriber(IEngineObject* subscriber) {
  if (!subscriber) {
    PlainError("TEngineObject.RemoveSubscriber: _Subscriber=nil", true);
    return;
  }
  TEngineObject* self = subscriber->GetSelf();
  for (auto& slot : subscribers_) {
    if (slot && slot->GetSelf() == self) {
      slot = nullptr;
      // The slot stays (a running notification indexes the list); the list is
      // compacted when the outermost notification ends.
      compact_ = true;
      return;
    }
  }
  throw SubscriberListError();
}

void TEngineObject::ForgetAllSubscribers() {
  if (listUsersCount_ > 0) {
    // A running notification indexes the list: empty the slots, compact later.
    for (auto& slot : subscribers_) slot = nullptr;
    compact_ = true;
    return;
  }
  subscribers_.clear();
}

bool TEngineObject::IsSubscriber(IEngineObject* subscriber) {
  if (!subscriber) return false;
  TEngineObject* self = subscriber->GetSelf();
  for (auto* slot : subscribers_)
    if (slot && slot->GetSelf() == self) return true;
  return false;
}

void TEngineObject::Link(IEngineObject* other) {
  AddSubscriber(other);
  if (other) other->AddSubscriber(this);
}

void TEngineObject::Unlink(IEngineObject* other) {
  RemoveSubscriber(other);
  if (other) other->RemoveSubscriber(this);
}

void TEngineObject::Message(IEngineObject* sender, int32_t code, intptr_t) {
  if (code != EM_SENDER_IS_NO_LONGER_EXISTS) return;
  try {
    RemoveSubscriber(sender);
  } catch (...) {
    EngineError("TEngineObject.Message: RemoveSubscriber AV: self: " + Quoted(ClassName()) +
                    ", sender: " + NameOf(sender),
                "mhl");
  }
}

void TEngineObject::EndUseList() {
  --listUsersCount_;
  if (listUsersCount_ < 0) PlainError("TEngineObject.EndUseList: ListUsersCount<0", false);
  if (listUsersCount_ == 0 && compact_) {
    compact_ = false;
    std::erase(subscribers_, nullptr);
  }
}

void TEngineObject::NotifyAllSubscribers(int32_t code, intptr_t param) {
  try {
    ++listUsersCount_;
    const size_t count = subscribers_.size();
    for (size_t i = 0; i < count; ++i) {
      IEngineObject* feo = subscribers_[i];
      if (!feo) continue;
      try {
        feo->Message(this, code, param);
      } catch (...) {
        EngineError("TEngineObject.NotifyAllSubscribers AV: (feo as IEngineObject).Message: self.classname: " +
                        ClassName() + ", feo.classname: " + NameOf(feo),
                    "mhl");
      }
    }
    EndUseList();
    if (code == EM_SENDER_IS_NO_LONGER_EXISTS) subscribers_.clear();
  } catch (...) {
    EngineError("TEngineObject.NotifyAllSubscribers AV: self.classname: " + ClassName(), "mhl");
  }
}

void TEngineObject::Release() {
  if (released_) {
    EngineError("TEngineObject.Release: already in list:" + ObjToHex(this) + "_" + ClassName(), "mhl");
    return;
  }
  released_ = true;
  EODestroyManager().Add(this);
}

void TEngineObject::Free() {
  const std::string cls = ClassName();
  // Freed at once while it waits in the destroy queue: the queue must not free it again.
  if (queued_) EODestroyManager().Remove(this);
  try {
    NotifyAllSubscribers(EM_SENDER_IS_NO_LONGER_EXISTS, 0);
  } catch (...) {
    EngineError("TEngineObject.Free: NotifyAllSubscribers(EM_SENDER_IS_NO_LONGER_EXISTS) AV: " + Quoted(cls), "mhl");
  }
  try {
    subscribers_.clear();
    subscribers_.shrink_to_fit();
  } catch (...) {
    EngineError("TEngineObject.Free: SubscribersList.Free AV: " + Quoted(cls), "mhl");
  }
  try {
    delete this;
  } catch (...) {
    EngineError("TEngineObject.Free: inherited AV: " + Quoted(cls), "mhl");
  }
}

bool ClearIntfIfSame(IEngineObject* obj, IEngineObject*& ref) {
  if (ref && obj && ref->GetSelf() == obj->GetSelf()) {
    ref = nullptr;
    return true;
  }
  return false;
}

bool SameEngineObject(IEngineObject* a, IEngineObject* b) {
  if (!a || !b) return a == b;
  return a->GetSelf() == b->GetSelf();
}

void TEODestroyManagerClass::Add(TEngineObject* obj) {
  obj->queued_ = true;
  queue_.push_back(obj);
}

void TEODestroyManagerClass::Remove(TEngineObject* obj) {
  obj->queued_ = false;
  if (!processing_) {
    std::erase(queue_, obj);
    return;
  }
  // The slot is emptied, not erased: the running Process indexes the queue.
  for (auto& slot : queue_)
    if (slot == obj) slot = nullptr;
}

int TEODestroyManagerClass::Process() {
  size_t i = 0;
  int freed = 0;
  const bool outer = !processing_;
  processing_ = true;
  // The length is read again before every object: objects released by these Free
  // calls are appended and freed in the same pass.
  while (i < queue_.size()) {
    TEngineObject* obj = queue_[i];
    queue_[i] = nullptr;
    if (obj) {
      obj->queued_ = false;
      ++freed;
      try {
        obj->Free();
      } catch (...) {
        EngineError("TEODestroyManagerClass.Process: AV", "mhl");
      }
    }
    ++i;
  }
  queue_.clear();
  if (outer) processing_ = false;
  return freed;
}

void TEODestroyManagerClass::FreeList() {
  queue_.clear();
  queue_.shrink_to_fit();
}

TEODestroyManagerClass& EODestroyManager() {
  // Never destroyed: caches that are statics themselves free their objects, which queue
  // what they release, as the program ends, after a static queue would already be gone.
  static TEODestroyManagerClass* manager = new TEODestroyManagerClass;
  return *manager;
}
