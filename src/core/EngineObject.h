#pragma once
// The base of almost every engine object: an identity that survives being passed around
// as an interface, subscribers notified with small messages, and two ways of ending: at
// once (Free) or at the end of the frame (Release, through the destroy queue).
//
// Engine objects are not reference-counted: an interface reference never keeps an
// object alive and never frees it. Every engine interface derives (virtually) from
// IEngineObject, so any of them can be used as one; identity is decided by GetSelf().
#include <cstdint>
#include <string>
#include <vector>

#include "core/ObjectIds.h"
#include "platform/win/types.h"

class TEngineObject;

// {7432A04A-E754-492D-B517-60D54DA101AC}
constexpr GUID IID_IEngineObject = {0x7432A04A, 0xE754, 0x492D, {0xB5, 0x17, 0x60, 0xD5, 0x4D, 0xA1, 0x01, 0xAC}};

constexpr int32_t EM_SENDER_IS_NO_LONGER_EXISTS = 1;

class IEngineObject {
 public:
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
  virtual int32_t _AddRef() = 0;   // 1, nothing else
  virtual int32_t _Release() = 0;  // -1, never frees
  virtual void Message(IEngineObject* sender, int32_t code, intptr_t param) = 0;
  virtual void AddSubscriber(IEngineObject* subscriber) = 0;
  virtual void RemoveSubscriber(IEngineObject* subscriber) = 0;
  virtual void NotifyAllSubscribers(int32_t code, intptr_t param) = 0;
  virtual TEngineObject* GetSelf() = 0;
  virtual void Link(IEngineObject* other) = 0;
  virtual void Unlink(IEngineObject* other) = 0;
  virtual bool IsSubscriber(IEngineObject* subscriber) = 0;
  virtual void Release() = 0;

 protected:
  ~IEngineObject() = default;
};

// Raised to the caller of RemoveSubscriber for a subscriber that is not listed.
class SubscriberListError : public std::exception {
 public:
  const char* what() const noexcept override { return "TEngineObject.RemoveSubscriber: subscriber is not listed"; }
};

// Every engine object can be named by an identifier (TIdentified).
class TEngineObject : public virtual IEngineObject, public TIdentified {
 public:
  TEngineObject();
  TEngineObject(const TEngineObject&) = delete;
  TEngineObject& operator=(const TEngineObject&) = delete;

  // The class name reports and dumps print; by default the C++ type's own name.
  virtual std::string ClassName() const;

  HRESULT QueryInterface(REFIID iid, void** out) override;
  int32_t _AddRef() override { return 1; }
  int32_t _Release() override { return -1; }
  // Code 1 removes the sender from this object's subscribers; other codes are ignored.
  // Overrides do their own work and call this one.
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;
  void AddSubscriber(IEngineObject* subscriber) override;
  void RemoveSubscriber(IEngineObject* subscriber) override;
  void NotifyAllSubscribers(int32_t code, intptr_t param) override;
  TEngineObject* GetSelf() override { return this; }
  void Link(IEngineObject* other) override;
  void Unlink(IEngineObject* other) override;
  bool IsSubscriber(IEngineObject* subscriber) override;
  // Deferred end: the object is queued and freed when the frame's queue is processed.
  void Release() override;
  // Immediate end: subscribers hear code 1, then the object is destroyed. Overrides
  // release what they own and call this one last.
  virtual void Free();

  bool IsReleased() const { return released_; }
  // Subscriber slots, empty (nullptr) ones included; for inspection.
  const std::vector<IEngineObject*>& Subscribers() const { return subscribers_; }
  // Drops every subscriber without telling them (for objects that live on, reused).
  void ForgetAllSubscribers();

 protected:
  virtual ~TEngineObject();

 private:
  void EndUseList();

  friend class TEODestroyManagerClass;

  bool compact_ = false;
  int32_t listUsersCount_ = 0;
  std::vector<IEngineObject*> subscribers_;
  bool released_ = false;
  // Waiting in the destroy queue (not yet taken by its Process).
  bool queued_ = false;
};

// Clears `ref` and answers true when it names the same object as `obj` (by GetSelf).
bool ClearIntfIfSame(IEngineObject* obj, IEngineObject*& ref);
template <class I>
bool ClearIntfIfSame(IEngineObject* obj, I*& ref) {
  if (ref && obj && static_cast<IEngineObject*>(ref)->GetSelf() == obj->GetSelf()) {
    ref = nullptr;
    return true;
  }
  return false;
}
// True when both name the same engine object.
bool SameEngineObject(IEngineObject* a, IEngineObject* b);

// The destroy queue: objects released during a frame are freed at its end.
class TEODestroyManagerClass {
 public:
  void Add(TEngineObject* obj);
  // Takes an object out of the queue (it is being freed by other means).
  void Remove(TEngineObject* obj);
  // Frees every queued object, those queued by the freeing included; returns how many.
  int Process();
  // Shutdown only, after the last Process.
  void FreeList();
  size_t Count() const { return queue_.size(); }

 private:
  std::vector<TEngineObject*> queue_;
  bool processing_ = false;
};

TEODestroyManagerClass& EODestroyManager();
