#pragma once
// Tables to put in place of the GL library's (platform/d3d/gltable.h), for tests and
// benchmarks: one that counts the calls the layer makes and passes them on, and one that
// does nothing (returning zero), to measure the layer's own work per draw.
#include <map>
#include <string>
#include <type_traits>

#include "platform/d3d/gltable.h"

namespace plat::d3d::glcalls {

template <auto Member, class F>
struct Counted;
template <auto Member, class R, class... A>
struct Counted<Member, R (*)(A...)> {
  static inline int calls = 0;
  static inline GlTable* real = nullptr;
  static R Call(A... a) {
    ++calls;
    return (real->*Member)(a...);
  }
};

template <class F>
struct Nothing;
template <class R, class... A>
struct Nothing<R (*)(A...)> {
  static R Call(A...) {
    if constexpr (!std::is_void_v<R>) return R{};
  }
};

// While it lives, every GL call of the layer is counted by name and passed on.
class Counter {
 public:
  Counter() : saved_(gl) {
#define VANTREL_GL_COUNT(name)                                               \
  Counted<&GlTable::name, decltype(&::name)>::real = &saved_;                \
  Counted<&GlTable::name, decltype(&::name)>::calls = 0;                     \
  gl.name = &Counted<&GlTable::name, decltype(&::name)>::Call;
    VANTREL_GL_FUNCTIONS(VANTREL_GL_COUNT)
#undef VANTREL_GL_COUNT
  }
  ~Counter() { gl = saved_; }
  Counter(const Counter&) = delete;
  Counter& operator=(const Counter&) = delete;

  // Calls since the last Reset, by function name (functions not called are left out).
  std::map<std::string, int> Calls() const {
    std::map<std::string, int> out;
#define VANTREL_GL_READ(name) \
  if (int n = Counted<&GlTable::name, decltype(&::name)>::calls) out[#name] = n;
    VANTREL_GL_FUNCTIONS(VANTREL_GL_READ)
#undef VANTREL_GL_READ
    return out;
  }
  int Total() const {
    int total = 0;
    for (const auto& [name, n] : Calls()) total += n;
    return total;
  }
  void Reset() {
#define VANTREL_GL_RESET(name) Counted<&GlTable::name, decltype(&::name)>::calls = 0;
    VANTREL_GL_FUNCTIONS(VANTREL_GL_RESET)
#undef VANTREL_GL_RESET
  }

 private:
  GlTable saved_;
};

// A table whose every function does nothing.
inline GlTable NothingTable() {
  GlTable t;
#define VANTREL_GL_NOTHING(name) t.name = &Nothing<decltype(&::name)>::Call;
  VANTREL_GL_FUNCTIONS(VANTREL_GL_NOTHING)
#undef VANTREL_GL_NOTHING
  return t;
}

}  // namespace plat::d3d::glcalls
