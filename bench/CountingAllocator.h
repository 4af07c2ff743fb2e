#pragma once
// Counts every allocation of the benchmark program, so a benchmark can show that its
// steady loop allocates nothing. Include it in exactly one source of a benchmark: it
// replaces the program's global allocation operators.
#include <atomic>
#include <cstdlib>
#include <new>

inline std::atomic<long> g_allocations{0};

// The memory comes from malloc and goes back there; where library code is inlined into the
// including source the compiler cannot see that pairing and warns of a mismatch, so the
// warning stays off for the rest of that source.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  ++g_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  ++g_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
