/*
 * Keeps creatable classes in registration order and finds them by name or by position. Lookups
 * hand out pointers into the list, and instances come from the function pointers stored in each
 * entry. Reports go through EngineError, and the null result after them still has to be handled.
 */
#include "core/ClassManager.h"

#include "core/EngineError.h"
#include "platform/win/text.h"

TEngineObject* TClassRef::Create() const {
  if (!plain_) {
    EngineError("TClassManager: class " + name_ + " has no constructor without arguments", "mhl");
    return nullptr;
  }
  return plain_();
}

TEngineObject* TClassRef::Create(const std::string& name, TEngineObject* parent) const {
  if (!named_) {
    EngineError("TClassManager: class " + name_ + " has no constructor with name and parent", "mhl");
    return nullptr;
  }
  return named_(name, parent);
}

void TClassManager::RegisterClass(const TClassRef& cls) {
  for (const TClassRef& c : classes_)
    if (plat::Cp1251EqualNoCase(c.Name(), cls.Name())) return;
  classes_.push_back(cls);
}

const TClassRef* TClassManager::FindClassSoft(std::string_view name) const {
  for (const TClassRef& c : classes_)
    if (plat::Cp1251EqualNoCase(c.Name(), name)) return &c;
  return nullptr;
}

int TClassManager::IndexOf(const TClassRef* cls) const {
  // Compares addresses, not names: a copy of a registered TClassRef gives -1, so pass a pointer
  // obtained from this registry.
  for (size_t i = 0; i < classes_.size(); ++i)
    if (&classes_[i] == cls) return int(i);
  return -1;
}

const TClassRef* TClassManager::At(int index) const {
  if (index < 0 || size_t(index) >= classes_.size()) return nullptr;
  return &classes_[size_t(index)];
}

const TClassRef* TClassManager::FindClass(std::string_view name) const {
  if (const TClassRef* c = FindClassSoft(name)) return c;
  EngineError(W1251("Класс ") + std::string(name) + W1251(" не зарегистрирован"), "mhl");
  return nullptr;
}

TClassManager& ClassManager() {
  // Built on the first call, so static registrations in different units may run in any order.
  static auto* manager = new TClassManager;
  return *manager;
}
