#pragma once
// The manager of render units that tick on their own.
#include <string>

class BRUTickManClass {
 public:
  BRUTickManClass(int capacity, std::string name, int growBy) : capacity_(capacity), name_(std::move(name)), growBy_(growBy) {}
  const std::string& Name() const { return name_; }

 private:
  int capacity_;
  std::string name_;
  int growBy_;
};

extern BRUTickManClass* BRUTickMan;
