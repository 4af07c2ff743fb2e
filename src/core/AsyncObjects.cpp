/*
 * Locks objects with a spinning flag and lets one manager wait until none is held. The list is
 * shared under a mutex, while waiting polls the flags and yields between passes.
 */
#include "core/AsyncObjects.h"

#include <thread>

#include "core/EngineError.h"

namespace {
AsyncObjectsManClass* g_manager = nullptr;
}

void AsyncLockedObjectClass::Create() { EngineError("AsyncLockedObjectClass.Create: use Init", "mhl"); }

void AsyncLockedObjectClass::Lock() {
  bool expected = false;
  while (!locked_.compare_exchange_weak(expected, true, std::memory_order_acquire)) {
    // A failed exchange stores the current value in `expected`; without this reset the next try
    // would match a held lock and take it.
    expected = false;
    std::this_thread::yield();
  }
}

void AsyncObjectsManClass::Add(AsyncLockedObjectClass* obj) {
  std::lock_guard<std::mutex> guard(listLock_);
  objects_.push_back(obj);
}

bool AsyncObjectsManClass::AnyLocked() {
  std::lock_guard<std::mutex> guard(listLock_);
  for (auto* o : objects_)
    if (o->IsLocked()) return true;
  return false;
}

void AsyncObjectsManClass::WaitAll() {
  while (AnyLocked()) std::this_thread::yield();
}

void AsyncObjectsManClass::Free() {
  WaitAll();
  std::vector<AsyncLockedObjectClass*> objects;
  {
    std::lock_guard<std::mutex> guard(listLock_);
    // Emptying the list first lets each object's Free run without listLock_ held.
    objects.swap(objects_);
  }
  for (auto* o : objects) o->Free();
  // Cleared so that a later AsyncManager() makes a new manager.
  if (g_manager == this) g_manager = nullptr;
  AsyncLockedObjectClass::Free();
}

AsyncObjectsManClass& AsyncManager() {
  if (!g_manager) g_manager = new AsyncObjectsManClass("re_async_man");
  return *g_manager;
}

void FreeAsyncManager() {
  if (g_manager) g_manager->Free();
}
