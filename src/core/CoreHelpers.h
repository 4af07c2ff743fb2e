#pragma once
// Small shared routines: strings, pointer lists, flag sets, angles, interpolation and
// colour arithmetic.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/d3d/d3dtypes.h"

// --- strings ---

// `count` characters from position `start` (1 is the first); empty when start is past the
// end; cut at the end of the text. A start below 1 counts as 1.
std::string SubStr(std::string_view text, int start, int count);
// Equal once both are upper-cased (letters a to z only).
bool SameTextUpper(std::string_view a, std::string_view b);
inline void AppendStr(std::string& s, std::string_view t) { s.append(t); }

// --- pointer lists ---

// Removes from `list` the first occurrence of every item of `items`; nothing when either
// is missing.
template <class T>
void ListRemoveAll(std::vector<T*>* list, const std::vector<T*>* items) {
  if (!list || !items) return;
  for (T* item : *items) {
    auto it = std::find(list->begin(), list->end(), item);
    if (it != list->end()) list->erase(it);
  }
}

// Stores the item in the first empty slot, or appends it; the result is its index.
template <class T>
int ListAddToFreeSlot(std::vector<T*>& list, T* item) {
  auto it = std::find(list.begin(), list.end(), nullptr);
  if (it != list.end()) {
    *it = item;
    return int(it - list.begin());
  }
  list.push_back(item);
  return int(list.size()) - 1;
}

// Frees a block taken with std::malloc and clears the pointer.
template <class T>
void FreeMemAndNil(T*& p) {
  if (p) std::free(p);
  p = nullptr;
}
template <class T>
void FreeBufAndNil(T*& p) {
  FreeMemAndNil(p);
}

// --- flag sets ---

inline bool TestFlags64(int64_t a, int64_t b) { return (a & b) != 0; }
inline void SetFlags64(int64_t& f, int64_t m) { f |= m; }
inline void SetFlags64b(int64_t& f, int64_t m) { f |= m; }
inline void ClearFlags64(int64_t& f, int64_t m) { f &= ~m; }
inline bool TestFlags(uint32_t a, uint32_t b) { return (a & b) != 0; }
inline void SetFlags(uint32_t& f, uint32_t m) { f |= m; }
inline bool TestFlags16(uint16_t a, uint16_t b) { return (a & b) != 0; }
inline void SetFlags16(uint16_t& f, uint16_t m) { f = uint16_t(f | m); }
inline uint16_t HiWordOf(uint32_t value) { return uint16_t(value >> 16); }

// --- numbers and colours ---

// Degrees over 57.3, not over 180/pi: stored tables and scripts were tuned against this
// constant, so DegToRad and RadToDeg are not exact inverses.
float DegToRad(float degrees);
float RadToDeg(float radians);

// The value at x of the line through (x1, y1) and (x2, y2); 0 when x1 = x2.
float LinearInterp(float x, float x1, float x2, float y1, float y2);
float LinearInterp2(float x, float x1, float x2, float y1, float y2);

// The alpha byte of an ARGB word as 0..1.
float ColorAlpha(D3DCOLOR argb);
// Per channel c1 + (c2 - c1) t, each channel clamped to 0..1 and rounded back to a byte.
D3DCOLOR LerpColor(D3DCOLOR c1, D3DCOLOR c2, float t);
// Red, green and blue times the factor, truncated and held to 0..255; alpha 255.
D3DCOLOR ScaleColor(D3DCOLOR argb, float factor);
