/*
 * Parses numbers from text and writes them back without consulting the locale. The Try functions
 * check the grammar themselves and return nothing on bad text; tesks2i and tesks2f wrap them with
 * a report. Fixed and general output share one path: ToDecimal expands the value into digits,
 * RoundDigits cuts them once, and the digits are then laid out as text. FloatToString goes its own
 * way, since its scientific form comes almost ready from to_chars.
 */
#include "core/Conversions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/EngineError.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

size_t SkipBlanks(std::string_view s, size_t i) {
  while (i < s.size() && s[i] == ' ') ++i;
  return i;
}

// A value as decimal digits: 0.d1d2d3... x 10^exponent, the first digit not zero (or no
// digits at all for zero).
struct DecimalDigits {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

// The point sits before the first digit, so the exponent is one more than in scientific notation:
// 12.5 prints as 1.25e+01 and becomes digits "125" followed by zeros, exponent 2. Zero leaves the
// digits empty, which the callers test for.
DecimalDigits ToDecimal(double value) {
  DecimalDigits d;
  d.negative = std::signbit(value);
  if (value == 0.0) return d;
  // 60 significant digits hold every digit that can decide a rounding of a float and
  // of anything printed here at 15 digits.
  char buf[128];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 59);
  std::string_view text(buf, size_t(res.ptr - buf));
  size_t e = text.find('e');
  d.digits.push_back(text[0]);
  d.digits.append(text.substr(2, e - 2));
  int exp10 = 0;
  // from_chars accepts a minus but not a plus, so a "+" after the "e" is stepped over.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exp10);
  d.exponent = exp10 + 1;
  return d;
}

// Keeps `keep` leading digits, rounding half up; the value may become zero.
void RoundDigits(DecimalDigits& d, int keep) {
  if (keep >= int(d.digits.size())) return;
  // The value is under a tenth of the last place kept, so it can't round up: 0.004 at one decimal
  // has exponent -2 and keep -1.
  if (keep < 0) {
    d.digits.clear();
    return;
  }
  // With keep 0 the first digit alone decides: 0.006 at two decimals has exponent -2, drops its 6
  // and carries into a new "1" with exponent -1, which is 0.01.
  bool up = d.digits[size_t(keep)] >= '5';
  d.digits.resize(size_t(keep));
  if (up) {
    // The carry turns trailing nines into zeros. If it runs off the front, a new leading 1 moves
    // the point: 9.996 kept to three digits goes from "999" to "1000", exponent 2, which is 10.
    int i = keep - 1;
    while (i >= 0 && d.digits[size_t(i)] == '9') d.digits[size_t(i--)] = '0';
    if (i >= 0) {
      ++d.digits[size_t(i)];
    } else {
      d.digits.insert(d.digits.begin(), '1');
      ++d.exponent;
    }
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) d.exponent = 0;
}

// Positions outside the stored digits read as zero, which supplies both the zeros after the point
// of a small number and the trailing ones that RoundDigits removed.
char DigitAt(const DecimalDigits& d, int index) {
  return index >= 0 && index < int(d.digits.size()) ? d.digits[size_t(index)] : '0';
}

std::string NonFinite(double value, size_t width) {
  std::string t = std::isnan(value) ? "Nan" : (value < 0 ? "-Inf" : "+Inf");
  return t.size() < width ? std::string(width - t.size(), ' ') + t : t;
}

// Expects digits already rounded to `precision`. Negative zero has no digits and prints as plain
// "0".
std::string GeneralFromDigits(const DecimalDigits& d, int precision) {
  if (d.digits.empty()) return "0";
  std::string out = d.negative ? "-" : "";
  const int n = int(d.digits.size());
  // 0.0001 has exponent -3 and stays in plain notation; 0.00001 has -4 and becomes "1E-5".
  if (d.exponent > precision || d.exponent < -3) {
    out += d.digits[0];
    if (n > 1) out += "." + d.digits.substr(1);
    int e = d.exponent - 1;
    out += "E";
    if (e < 0) out += "-";
    out += std::to_string(std::abs(e));
    return out;
  }
  if (d.exponent <= 0) {
    out += "0." + std::string(size_t(-d.exponent), '0') + d.digits;
    return out;
  }
  // Trailing zeros were trimmed, so 1500 arrives as "15" with exponent 4 and is padded back here.
  for (int i = 0; i < d.exponent; ++i) out += DigitAt(d, i);
  if (n > d.exponent) out += "." + d.digits.substr(size_t(d.exponent));
  return out;
}

}  // namespace

std::optional<int32_t> TryTextToInt(std::string_view s) {
  size_t i = SkipBlanks(s, 0);
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i >= s.size()) return std::nullopt;
  if (s[i] == '$') {
    ++i;
    if (i >= s.size()) return std::nullopt;
    uint32_t value = 0;
    for (; i < s.size(); ++i) {
      int h = HexValue(s[i]);
      // Tested before the shift, which would otherwise push the top digit out of the word. The
      // limit is on the value, so extra leading zeros pass.
      if (h < 0 || value > 0x0FFFFFFFu) return std::nullopt;
      value = (value << 4) | uint32_t(h);
    }
    // Eight digits fill the word: "$FF000000" is a colour, negative as an integer.
    uint32_t result = negative ? 0u - value : value;
    return int32_t(result);
  }
  int64_t value = 0;
  for (; i < s.size(); ++i) {
    if (!IsDigit(s[i])) return std::nullopt;
    value = value * 10 + (s[i] - '0');
    // Lets 2147483648 through because a minus may make it INT32_MIN; the check after the sign
    // rejects it as a positive number. Stopping here also keeps long input from overflowing the
    // 64-bit value.
    if (value > int64_t(INT32_MAX) + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return int32_t(value);
}

// The grammar is walked by hand first because from_chars alone would also take "inf" and "nan" and
// would stop quietly before trailing text.
std::optional<double> TryTextToFloat(std::string_view s) {
  size_t i = SkipBlanks(s, 0);
  size_t start = i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    start = ++i;
  }
  size_t mantissaDigits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++mantissaDigits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++mantissaDigits;
  }
  // ".5" and "5." pass, a lone "." or sign does not.
  if (mantissaDigits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++expDigits;
    if (expDigits == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  // from_chars takes no leading "+" (skipped above) and never looks at the locale.
  double value = 0;
  auto res = std::from_chars(s.data() + start, s.data() + s.size(), value, std::chars_format::general);
  // A well-formed number beyond the range of a double, such as "1e999", is refused here.
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
  return negative ? -value : value;
}

// After a report the 0 looks the same as a parsed "0"; use TryTextToInt where the difference
// matters.
int32_t tesks2i(std::string_view text, std::string_view context) {
  if (text.empty()) {
    EngineError("tesks2i: _str=\"\": " + std::string(context), "mhl");
    return 0;
  }
  if (auto v = TryTextToInt(text)) return *v;
  EngineError("Exception tesks2i: _str=" + std::string(text) + ": " + std::string(context), "mhl");
  return 0;
}

double tesks2f(std::string_view text, std::string_view context) {
  if (text.empty()) {
    EngineError("tesks2f: _str=" + std::string(context), "mhl");
    return 0;
  }
  if (auto v = TryTextToFloat(text)) return *v;
  EngineError("Exception tesks2f: _str=" + std::string(text) + ": " + std::string(context), "mhl");
  return 0;
}

std::string NumToStr(int32_t value) { return std::to_string(value); }
std::string Int64ToStr(int64_t value) { return std::to_string(value); }
std::string Int64ToStr2(int64_t value) { return std::to_string(value); }

std::string IntToHex8(int32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", unsigned(uint32_t(value)));
  return buf;
}

std::string Int64ToHex8(int64_t value) {
  char buf[24];
  // Eight is only the minimum width: -1 gives sixteen digits here, unlike in IntToHex8.
  std::snprintf(buf, sizeof buf, "%08llX", static_cast<unsigned long long>(uint64_t(value)));
  return buf;
}

std::string FloatToString(float value) {
  const double v = value;
  if (!std::isfinite(v)) return NonFinite(v, 23);
  // 15 significant digits, rounded once from the exact value.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 14);
  std::string_view text(buf, size_t(res.ptr - buf));
  size_t e = text.find('e');
  int exp10 = 0;
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exp10);
  // to_chars writes the exponent with at least two digits, so it is parsed and printed again with
  // four: -0.25 gives "-2.50000000000000E-0001".
  char expText[16];
  std::snprintf(expText, sizeof expText, "E%c%04d", exp10 < 0 ? '-' : '+', std::abs(exp10));
  return std::string(std::signbit(v) ? "-" : " ") + std::string(text.substr(0, e)) + expText;
}

std::string FloatToString2(float value) { return FloatToString(value); }
std::string FloatToString3(float value) { return FloatToString(value); }

// 1234.567 has exponent 4. At two decimals it keeps min(7, 6) digits and gives "1234.57"; at four
// it keeps 7 and the last decimal is filled with a zero, "1234.5670".
std::string FloatFixed(float value, int decimals) {
  constexpr int kPrecision = 7;
  const double v = value;
  if (!std::isfinite(v)) return NonFinite(v, 0);
  if (decimals < 0) decimals = 0;
  DecimalDigits d = ToDecimal(v);
  // One rounding, at whichever comes first: the 7th significant digit or the last decimal.
  RoundDigits(d, std::min(kPrecision, d.exponent + decimals));
  // More integer digits than the precision can't be shown truthfully in fixed form: 12345678
  // becomes "1.234568E7".
  if (d.exponent > kPrecision) {
    RoundDigits(d, kPrecision);
    return GeneralFromDigits(d, kPrecision);
  }
  // The sign is dropped when rounding leaves nothing, so -0.001 at two decimals is "0.00".
  std::string out = d.negative && !d.digits.empty() ? "-" : "";
  if (d.exponent <= 0) {
    out += "0";
  } else {
    for (int i = 0; i < d.exponent; ++i) out += DigitAt(d, i);
  }
  if (decimals > 0) {
    out += ".";
    // With a negative exponent the first indexes are below zero and yield the zeros after the
    // point.
    for (int i = 0; i < decimals; ++i) out += DigitAt(d, d.exponent + i);
  }
  return out;
}

std::string FloatFixed2(float value) { return FloatFixed(value, 2); }

std::string FloatToGeneral(double value, int precision) {
  if (!std::isfinite(value)) return NonFinite(value, 0);
  if (precision < 1) precision = 1;
  DecimalDigits d = ToDecimal(value);
  RoundDigits(d, precision);
  return GeneralFromDigits(d, precision);
}

std::string VectorToText(const D3DVECTOR& v, int decimals) {
  return "v(" + FloatFixed(v.x, decimals) + " " + FloatFixed(v.y, decimals) + " " + FloatFixed(v.z, decimals) + ")";
}

// The floats are widened to double and shown at 15 digits, so 0.1f appears as 0.100000001490116.
std::string VectorToStr(const D3DVECTOR& v) {
  return "(" + FloatToGeneral(v.x) + ";" + FloatToGeneral(v.y) + ";" + FloatToGeneral(v.z) + ")";
}

std::string MatrixToStr(const D3DMATRIX& m) {
  std::string out;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) out += FloatFixed2(m.m[r][c]) + "  ";
    out += "\r";
  }
  return out;
}
