/*
 * Keeps lists of references in which each entry is a child link object, and builds the object and
 * range pair of a memory node. Adding creates a link, and removing sets a link to nothing, which
 * makes the link delete itself. Code that walks a list therefore has to expect links that are
 * present but empty.
 */
#include "game/SmartLists.h"

#include "core/ClassManager.h"

namespace {
TClassRegistration<TSmartLink, TBaseGameObject> regSmartLink("TSmartLink");
TClassRegistration<TSmartList, TBaseGameObject> regSmartList("TSmartList");
TClassRegistration<TGameObjectMemory, TBaseGameObject> regMemory("TGameObjectMemory");
TClassRegistration<TGameObjectMemoryNode, TBaseGameObject> regMemoryNode("TGameObjectMemoryNode");
}  // namespace

void TSmartLink::setValue(TEngineObject* obj) {
  TGameObjectFreeLink::setValue(obj);
  // The base link is cleared first, then the link goes. The IsDeleted test keeps a link that is
  // already deleted from being deleted a second time.
  if (!obj && !IsDeleted()) Delete();
}

void TSmartLink::reinit(const std::string& name, TBaseGameObject* parent) {
  // Cleared without the self-deletion: a pooled link comes back to life here.
  TGameObjectFreeLink::setValue(nullptr);
  TBaseGameObject::reinit(name, parent);
}

TSmartList::TSmartList() { SetDefaultChildClass(ClassManager().FindClassSoft("TSmartLink")); }
TSmartList::TSmartList(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {
  SetDefaultChildClass(ClassManager().FindClassSoft("TSmartLink"));
}

void TSmartList::AddObject(TBaseGameObject* obj) {
  if (!obj) return;
  (new TSmartLink(obj->Name(), this))->setValue(obj);
}

void TSmartList::RemoveObject(TEngineObject* obj) {
  if (!obj) return;
  int cursor = 0;
  iterFirst(cursor);
  TBaseGameObject* child = nullptr;
  while (iterNext(cursor, child)) {
    auto* link = dynamic_cast<TSmartLink*>(child);
    if (link && link->getValue() == obj) {
      // This deletes the child the cursor has just passed, so the walk ends here. Only one link
      // goes per call: an object added twice needs two removals.
      link->setValue(nullptr);
      return;
    }
  }
}

bool TSmartList::NextTarget(int& cursor, TEngineObject*& obj) const {
  TBaseGameObject* child = nullptr;
  if (!iterNext(cursor, child)) return false;
  // A true result with a null obj means an empty link, not the end of the list; callers must test
  // obj separately and keep iterating until false.
  auto* link = dynamic_cast<TGameObjectFreeLink*>(child);
  obj = link ? link->getValue() : nullptr;
  return true;
}

TGameObjectMemoryNode::TGameObjectMemoryNode() { Build(); }
TGameObjectMemoryNode::TGameObjectMemoryNode(const std::string& name, TBaseGameObject* parent)
    : TBaseGameObjectList(name, parent) {
  Build();
}

void TGameObjectMemoryNode::Build() {
  obj_ = new TGameObjectFreeLink("obj", this);
  range_ = new TGameObjectSubParam("range", this);
}
