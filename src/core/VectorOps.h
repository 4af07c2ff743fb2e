#pragma once
// Vector arithmetic by value, for code that reads as formulas (steering, sweeps, ribbons);
// EngineMath keeps the engine's own out-parameter forms.
#include <cmath>

#include "platform/d3d/d3dtypes.h"

namespace vecops {

inline D3DVECTOR Add(const D3DVECTOR& a, const D3DVECTOR& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline D3DVECTOR Sub(const D3DVECTOR& a, const D3DVECTOR& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline D3DVECTOR Mul(const D3DVECTOR& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(const D3DVECTOR& a, const D3DVECTOR& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float Len(const D3DVECTOR& a) { return std::sqrt(Dot(a, a)); }
inline D3DVECTOR Cross(const D3DVECTOR& a, const D3DVECTOR& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// The direction of a, or a itself when it has none.
inline D3DVECTOR Unit(const D3DVECTOR& a) {
  const float l = Len(a);
  return l > 0.0f && std::isfinite(l) ? Mul(a, 1.0f / l) : a;
}
inline bool IsZero(const D3DVECTOR& a) { return a.x == 0.0f && a.y == 0.0f && a.z == 0.0f; }
inline D3DVECTOR Lerp(const D3DVECTOR& a, const D3DVECTOR& b, float t) { return Add(a, Mul(Sub(b, a), t)); }

}  // namespace vecops
