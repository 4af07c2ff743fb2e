#pragma once
// Engine text is 8-bit Windows-1251; the Linux side (terminal, files shown to people,
// message boxes, window title) speaks UTF-8. These are the only crossings.
#include <string>
#include <string_view>

namespace plat {

// Windows-1251 bytes -> UTF-8. Every byte maps (0x98, unassigned, becomes U+FFFD).
std::string Cp1251ToUtf8(std::string_view s);
// UTF-8 -> Windows-1251. Code points with no Windows-1251 form become '?'; malformed
// UTF-8 bytes are taken as Windows-1251 bytes, so text that already is 8-bit passes through.
std::string Utf8ToCp1251(std::string_view s);
// Windows-1251 <-> UTF-16 code units (as Windows' wide strings hold them).
std::u16string Cp1251ToUtf16(std::string_view s);
std::string Utf16ToCp1251(std::u16string_view s);
std::string Utf16ToUtf8(std::u16string_view s);
std::u16string Utf8ToUtf16(std::string_view s);

char Cp1251Upper(char c);
char Cp1251Lower(char c);
std::string Cp1251UpperStr(std::string_view s);
std::string Cp1251LowerStr(std::string_view s);
// Case-insensitive comparison in Windows-1251 (Latin and Cyrillic letters).
bool Cp1251EqualNoCase(std::string_view a, std::string_view b);
int Cp1251CompareNoCase(std::string_view a, std::string_view b);

}  // namespace plat

// Literal Russian text in UTF-8 sources becomes an engine (Windows-1251) string.
inline std::string W1251(std::string_view utf8) { return plat::Utf8ToCp1251(utf8); }
