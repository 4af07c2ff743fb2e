#pragma once
// Hints that start reading memory a step is about to read, so that the waits for several
// lines out of cache overlap instead of coming one after another. The compiler is free to
// drop a builtin prefetch, and does drop a loop whose only work is prefetching: on x86 the
// instruction is written out. A prefetch never faults, whatever the address.
#include <cstddef>

namespace prefetch {

inline void Line(const void* p) {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
  __builtin_prefetch(p);
#endif
}

// Every line of the bytes.
inline void Bytes(const void* p, size_t size) {
  if (!p || size == 0) return;
  const char* c = static_cast<const char*>(p);
  for (size_t offset = 0; offset < size; offset += 64) Line(c + offset);
  Line(c + size - 1);
}

template <class T>
void Object(const T* p) {
  Bytes(p, sizeof(T));
}

}  // namespace prefetch
