/*
 * Converts between Windows-1251, UTF-8 and UTF-16, and compares and changes case in Windows-1251.
 * Conversions go through Unicode code points: one table gives the upper 128 bytes, and searching
 * it backwards gives the byte for a code point. The case functions use two 256-byte tables built
 * from the same mapping on first use. Because one byte always becomes one byte there, changing
 * case keeps the length of a string.
 */
#include "platform/win/text.h"

#include <array>

namespace plat {
namespace {

// Unicode code points of the Windows-1251 bytes 0x80..0xFF.
constexpr std::array<char16_t, 128> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

char16_t ByteToUnit(unsigned char b) { return b < 0x80 ? char16_t(b) : kHigh[b - 0x80]; }

// Reverse lookup; -1 when the code point has no Windows-1251 byte.
int UnitToByte(char32_t cp) {
  if (cp < 0x80) return int(cp);
  // U+FFFD fills the slot of the unassigned byte 0x98, so it is left out of the search; otherwise
  // a replacement character would turn into that byte.
  for (int i = 0; i < 128; ++i)
    if (kHigh[i] == cp && cp != 0xFFFD) return 0x80 + i;
  return -1;
}

// The leading byte tells the length, and each following byte carries six bits. U+0416 takes the
// second branch: 0xC0 | 0x10 and 0x80 | 0x16 give D0 96.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at s[i]; returns its length, 0 when malformed.
size_t DecodeUtf8(std::string_view s, size_t i, char32_t& cp) {
  unsigned char c = s[i];
  size_t n;
  if (c < 0x80) { cp = c; return 1; }
  if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; n = 2; }
  else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; n = 3; }
  else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; n = 4; }
  else return 0;
  // A sequence cut off by the end of the text is malformed, and this test keeps the loop below
  // from reading past it.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    unsigned char d = s[i + k];
    if ((d & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  // Rejects values written with more bytes than they need, such as C0 80 for zero, and values
  // beyond the Unicode range.
  if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF) return 0;
  return n;
}

}  // namespace

std::string Cp1251ToUtf8(std::string_view s) {
  std::string out;
  // Only a first guess at the size: byte 0x88 is U+20AC and takes three bytes.
  out.reserve(s.size() * 2);
  for (unsigned char b : s) AppendUtf8(out, ByteToUnit(b));
  return out;
}

std::string Utf8ToCp1251(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    size_t n = DecodeUtf8(s, i, cp);
    // Moves on by a single byte, so decoding can pick up again at the next one. The 8-bit text CF
    // F0 passes unchanged: F0 is no continuation byte for CF, and F0 alone is cut short.
    if (n == 0) {
      out += s[i];
      ++i;
      continue;
    }
    int b = UnitToByte(cp);
    out += b < 0 ? '?' : char(b);
    i += n;
  }
  return out;
}

std::u16string Cp1251ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (unsigned char b : s) out += ByteToUnit(b);
  return out;
}

std::string Utf16ToCp1251(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char16_t u : s) {
    int b = UnitToByte(u);
    out += b < 0 ? '?' : char(b);
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate without its partner
      // goes to the next branch and becomes U+FFFD.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    size_t n = DecodeUtf8(s, i, cp);
    // The malformed byte is read as Windows-1251, the same rule as in Utf8ToCp1251.
    if (n == 0) {
      cp = ByteToUnit(static_cast<unsigned char>(s[i]));
      n = 1;
    }
    if (cp >= 0x10000) {
      // The reverse split: 0x1F600 - 0x10000 = 0xF600, whose upper ten bits 0x3D give D83D and
      // lower ten bits 0x200 give DE00.
      cp -= 0x10000;
      out += char16_t(0xD800 + (cp >> 10));
      out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      out += char16_t(cp);
    }
    i += n;
  }
  return out;
}

namespace {

// The Cyrillic blocks lie at different distances: U+0430 goes down by 0x20 to U+0410, but U+0451
// by 0x50 to U+0401. LowerCp mirrors these ranges and must change with them.
char32_t UpperCp(char32_t cp) {
  if (cp >= 'a' && cp <= 'z') return cp - 32;
  if (cp >= 0x0430 && cp <= 0x044F) return cp - 0x20;
  if (cp >= 0x0450 && cp <= 0x045F) return cp - 0x50;
  if (cp == 0x0491) return 0x0490;
  return cp;
}

char32_t LowerCp(char32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return cp + 32;
  if (cp >= 0x0410 && cp <= 0x042F) return cp + 0x20;
  if (cp >= 0x0400 && cp <= 0x040F) return cp + 0x50;
  if (cp == 0x0490) return 0x0491;
  return cp;
}

// Tables, since no fixed offset works on the bytes: 0xE0 becomes 0xC0, but 0xB8 becomes 0xA8. Byte
// 0x98 has no way back from its code point and so maps to itself.
struct CaseTables {
  unsigned char upper[256];
  unsigned char lower[256];
  CaseTables() {
    for (int b = 0; b < 256; ++b) {
      char32_t cp = ByteToUnit(static_cast<unsigned char>(b));
      int u = UnitToByte(UpperCp(cp));
      int l = UnitToByte(LowerCp(cp));
      upper[b] = static_cast<unsigned char>(u < 0 ? b : u);
      lower[b] = static_cast<unsigned char>(l < 0 ? b : l);
    }
  }
};

const CaseTables& Cases() {
  // Built at the first call, exactly once even if several threads arrive together.
  static const CaseTables tables;
  return tables;
}

}  // namespace

// The cast is needed where char is signed: byte 0xE0 would otherwise index at -32.
char Cp1251Upper(char c) { return char(Cases().upper[static_cast<unsigned char>(c)]); }
char Cp1251Lower(char c) { return char(Cases().lower[static_cast<unsigned char>(c)]); }

std::string Cp1251UpperStr(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Cp1251Upper(c);
  return out;
}

std::string Cp1251LowerStr(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Cp1251Lower(c);
  return out;
}

// Orders by upper-cased byte value, unsigned, so Cyrillic letters come after Latin ones. When one
// string is a prefix of the other, the shorter comes first.
int Cp1251CompareNoCase(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = Cp1251Upper(a[i]);
    unsigned char y = Cp1251Upper(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool Cp1251EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && Cp1251CompareNoCase(a, b) == 0;
}

}  // namespace plat
