#pragma once
// The plain value types of the graphics layer, shared by the engine's math, the device
// and the D3DX helpers. Matrices are row-vector, left-handed (v' = v * M).
#include <cstdint>

using D3DCOLOR = uint32_t;  // ARGB word: bytes B, G, R, A in memory

constexpr D3DCOLOR D3DCOLOR_ARGB(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return ((a & 0xFF) << 24) | ((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF);
}
constexpr D3DCOLOR D3DCOLOR_XRGB(uint32_t r, uint32_t g, uint32_t b) { return D3DCOLOR_ARGB(0xFF, r, g, b); }

struct D3DVECTOR {
  float x, y, z;
};

struct D3DCOLORVALUE {
  float r, g, b, a;
};

struct D3DMATRIX {
  union {
    struct {
      float _11, _12, _13, _14;
      float _21, _22, _23, _24;
      float _31, _32, _33, _34;
      float _41, _42, _43, _44;
    };
    float m[4][4];
  };
};

struct D3DRECT {
  int32_t x1, y1, x2, y2;
};

struct RECT {
  int32_t left, top, right, bottom;
};
