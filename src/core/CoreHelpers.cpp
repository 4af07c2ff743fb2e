/*
 * Stateless helpers for text, angles, interpolation and packed colours. Case folding touches only
 * a to z, so other bytes must match exactly. Colour routines take each channel out by its shift
 * (24 alpha, 16 red, 8 green, 0 blue), compute in float and pack bytes again.
 */
#include "core/CoreHelpers.h"

#include <cmath>
#include <numbers>

namespace {

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

float Channel(D3DCOLOR c, int shift) { return float((c >> shift) & 0xFF) / 255.0f; }

uint32_t ChannelByte(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  // Adding 0.5 rounds to nearest: 0.5 becomes 128, not 127.
  return uint32_t(v * 255.0f + 0.5f);
}

uint32_t ScaledByte(D3DCOLOR c, int shift, float factor) {
  // Truncated like the channel arithmetic always was, but held to the byte's range: a
  // brightening factor must saturate a channel, not wrap it round to a dark value.
  float scaled = std::trunc(float((c >> shift) & 0xFF) * factor);
  if (!(scaled > 0.0f)) return 0;  // also NaN
  // Byte 200 at factor 1.5 gives 300, which would spill into the neighbouring channel once
  // shifted.
  if (scaled >= 255.0f) return 255;
  return uint32_t(scaled);
}

}  // namespace

std::string SubStr(std::string_view text, int start, int count) {
  if (start < 1) start = 1;
  // Checked before substr, which throws on an offset past the end; a negative count would turn
  // huge as size_t.
  if (count <= 0 || size_t(start) > text.size()) return {};
  return std::string(text.substr(size_t(start - 1), size_t(count)));
}

bool SameTextUpper(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

float DegToRad(float degrees) { return degrees / 57.3f; }
float RadToDeg(float radians) { return float(double(radians) * 180.0 / std::numbers::pi); }

float LinearInterp(float x, float x1, float x2, float y1, float y2) {
  // Avoids dividing by zero; x outside x1..x2 extrapolates.
  if (x1 == x2) return 0.0f;
  return y1 + (y2 - y1) * (x - x1) / (x2 - x1);
}

float LinearInterp2(float x, float x1, float x2, float y1, float y2) { return LinearInterp(x, x1, x2, y1, y2); }

float ColorAlpha(D3DCOLOR argb) { return float(argb >> 24) * 0.0039215686f; }

D3DCOLOR LerpColor(D3DCOLOR c1, D3DCOLOR c2, float t) {
  D3DCOLOR out = 0;
  for (int shift : {24, 16, 8, 0}) {
    float a = Channel(c1, shift);
    float b = Channel(c2, shift);
    // t may leave 0..1, since ChannelByte clamps the result.
    out |= ChannelByte(a + (b - a) * t) << shift;
  }
  return out;
}

D3DCOLOR ScaleColor(D3DCOLOR argb, float factor) {
  return 0xFF000000u | (ScaledByte(argb, 16, factor) << 16) | (ScaledByte(argb, 8, factor) << 8) |
         ScaledByte(argb, 0, factor);
}
