#pragma once
// The manager of render units that tick on their own. It keeps nothing: units tick only
// through the tick walk of the tree.
#include <string>

class TBaseRenderUnit;

class BRUTickManClass {
 public:
  BRUTickManClass(int capacity, std::string name, int growBy) : capacity_(capacity), name_(std::move(name)), growBy_(growBy) {}
  const std::string& Name() const { return name_; }

  void AddObject(TBaseRenderUnit*, void*& slot) { slot = nullptr; }
  void RemoveObject(void*) {}
  int TickObjects(float) { return 0; }

 private:
  int capacity_;
  std::string name_;
  int growBy_;
};

extern BRUTickManClass* BRUTickMan;
