#pragma once
// The registry of classes that scripts, interface commands, dialog files and saved games
// create by name. Each unit enters its classes at program start through a static
// TClassRegistration; names compare without regard to case and the first registration of
// a name wins.
//
// A unit whose only reference is its registration object must still be linked into the
// program: the target that owns it keeps its objects (whole-archive or an explicit
// reference), or the registration never runs.
#include <string>
#include <string_view>
#include <type_traits>
#include <deque>

class TEngineObject;

// A creatable class: its name and its constructors. Interface nodes are made without
// arguments and initialised afterwards; game objects are made with (name, parent).
class TClassRef {
 public:
  using PlainCtor = TEngineObject* (*)();
  using NamedCtor = TEngineObject* (*)(const std::string& name, TEngineObject* parent);

  TClassRef(std::string name, PlainCtor plain, NamedCtor named)
      : name_(std::move(name)), plain_(plain), named_(named) {}

  const std::string& Name() const { return name_; }
  bool HasPlainConstructor() const { return plain_ != nullptr; }
  bool HasNamedConstructor() const { return named_ != nullptr; }
  // A new instance; a class without that constructor form is reported (fatal) and gives
  // nullptr.
  TEngineObject* Create() const;
  TEngineObject* Create(const std::string& name, TEngineObject* parent) const;

 private:
  std::string name_;
  PlainCtor plain_;
  NamedCtor named_;
};

class TClassManager {
 public:
  // Enters the class under its name unless the name (case ignored) is already listed.
  void RegisterClass(const TClassRef& cls);
  // The class registered under the name (case ignored). An unknown name is reported
  // through the error routine (fatal); the result is then nullptr.
  const TClassRef* FindClass(std::string_view name) const;
  // The same lookup without a report: nullptr for a name that is not registered.
  const TClassRef* FindClassSoft(std::string_view name) const;
  size_t Count() const { return classes_.size(); }
  // The position of a registered class (fixed for the run: entries are only added), or
  // -1; stored data that names a class by number keeps this.
  int IndexOf(const TClassRef* cls) const;
  // The class at that position, or nullptr for a number out of range.
  const TClassRef* At(int index) const;

 private:
  std::deque<TClassRef> classes_;  // entries stay where they are as classes are added
};

// The one registry, made before the first registration and never freed.
TClassManager& ClassManager();

// The static registration object of a class T. The plain constructor is used when T has
// one; the named one when T can be made from (name, Parent*), the parent handed in being
// cast to Parent (a parent of another kind arrives as nullptr).
template <class T, class Parent = TEngineObject>
class TClassRegistration {
 public:
  explicit TClassRegistration(const char* name) {
    TClassRef::PlainCtor plain = nullptr;
    TClassRef::NamedCtor named = nullptr;
    if constexpr (std::is_constructible_v<T>) plain = []() -> TEngineObject* { return new T(); };
    if constexpr (std::is_constructible_v<T, const std::string&, Parent*>)
      named = [](const std::string& n, TEngineObject* parent) -> TEngineObject* {
        return new T(n, dynamic_cast<Parent*>(parent));
      };
    static_assert(std::is_constructible_v<T> || std::is_constructible_v<T, const std::string&, Parent*>,
                  "a registered class needs a plain or a (name, parent) constructor");
    ClassManager().RegisterClass(TClassRef(name, plain, named));
  }
};
