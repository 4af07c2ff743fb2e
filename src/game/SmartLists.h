#pragma once
// Lists that hold references to other game objects: smart lists (one link per referenced
// object, a link leaving when set to nothing) and object memories (objects with a range).
#include <string>

#include "game/GameParams.h"

// A free link that deletes itself when it is set to nothing. The death of its target
// only clears it (the free link's own message handling), so it stays until set.
class TSmartLink : public TGameObjectFreeLink {
  GAME_OBJECT_CLASS(TSmartLink)
 public:
  TSmartLink() = default;
  TSmartLink(const std::string& name, TBaseGameObject* parent) : TGameObjectFreeLink(name, parent) {}
  void setValue(TEngineObject* obj) override;
  void reinit(const std::string& name, TBaseGameObject* parent) override;
};

class TSmartList : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TSmartList)
 public:
  TSmartList();
  TSmartList(const std::string& name, TBaseGameObject* parent);

  // A new link named after the object, set to it.
  void AddObject(TBaseGameObject* obj);
  // Sets the first link holding the object to nothing (which deletes it).
  void RemoveObject(TEngineObject* obj);
  // iterNext that yields each link's object (null for a link whose object has gone).
  bool NextTarget(int& cursor, TEngineObject*& obj) const;
};

class TGameObjectMemoryNode : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameObjectMemoryNode)
 public:
  TGameObjectMemoryNode();
  TGameObjectMemoryNode(const std::string& name, TBaseGameObject* parent);
  TGameObjectFreeLink* Obj() const { return obj_; }
  TGameObjectSubParam* Range() const { return range_; }

 private:
  void Build();
  TGameObjectFreeLink* obj_ = nullptr;
  TGameObjectSubParam* range_ = nullptr;
};

class TGameObjectMemory : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGameObjectMemory)
 public:
  TGameObjectMemory() = default;
  TGameObjectMemory(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {}
};
