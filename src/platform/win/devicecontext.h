#pragma once
// A drawing context over a block of 32-bit pixels (bytes B, G, R, X per pixel), as a
// surface of the graphics layer lends it out; the font layer draws text into it.
#include <cstdint>

#include "platform/win/types.h"

using COLORREF = DWORD;  // 0x00BBGGRR
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) { return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16); }

struct HFONT__;
using HFONT = HFONT__*;

constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

struct HDC__ {
  uint8_t* bits = nullptr;
  int pitch = 0;
  int width = 0;
  int height = 0;
  HFONT font = nullptr;
  COLORREF textColor = 0;
  COLORREF backColor = 0xFFFFFF;
  int backMode = OPAQUE;
};
using HDC = HDC__*;
