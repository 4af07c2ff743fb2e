#pragma once
// Objects that a worker thread locks while it works on them, and a manager the main
// thread waits on until none is busy. Waiting is a yield loop, not a blocking wait.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "core/EngineObject.h"

class AsyncLockedObjectClass : public TEngineObject {
 public:
  // The construction to use (the plain Create refuses).
  AsyncLockedObjectClass() = default;
  static void Create();

  virtual bool IsLocked() const { return locked_.load(std::memory_order_acquire); }
  virtual void Lock();
  virtual void Unlock() { locked_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> locked_{false};
};

class AsyncObjectsManClass : public AsyncLockedObjectClass {
 public:
  explicit AsyncObjectsManClass(std::string name) : name_(std::move(name)) {}
  // Takes ownership.
  void Add(AsyncLockedObjectClass* obj);
  bool AnyLocked();
  void WaitAll();
  // Waits for every object, frees them in list order, then itself.
  void Free() override;
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
  std::mutex listLock_;
  std::vector<AsyncLockedObjectClass*> objects_;
};

// The one manager, "re_async_man".
AsyncObjectsManClass& AsyncManager();
// Shutdown: frees the manager (and every object it holds).
void FreeAsyncManager();
