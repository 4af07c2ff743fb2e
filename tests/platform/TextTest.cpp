/*
 * Checks the conversions between Windows-1251, UTF-8 and UTF-16 in both directions, the fate of
 * input that has no valid counterpart, and case folding and comparison of Windows-1251 strings,
 * Cyrillic included.
 */
#include "platform/win/text.h"

#include <gtest/gtest.h>

namespace {

TEST(Text, Cp1251RoundTripsEveryByte) {
  std::string all;
  for (int b = 1; b < 256; ++b)
    if (b != 0x98) all += char(b);  // 0x98 has no character in the code page
  std::string utf8 = plat::Cp1251ToUtf8(all);
  EXPECT_EQ(plat::Utf8ToCp1251(utf8), all);
  EXPECT_EQ(plat::Utf16ToCp1251(plat::Cp1251ToUtf16(all)), all);
}

TEST(Text, CyrillicMapsToItsUnicodeLetters) {
  const std::string engine = "\xCF\xF0\xE8\xE2\xE5\xF2, \xA8\xEB\xEA\xE0!";  // "Привет, Ёлка!"
  EXPECT_EQ(plat::Cp1251ToUtf8(engine), "Привет, Ёлка!");
  EXPECT_EQ(W1251("Привет, Ёлка!"), engine);
  EXPECT_EQ(plat::Cp1251ToUtf16(engine), u"Привет, Ёлка!");
  EXPECT_EQ(plat::Utf16ToUtf8(u"Настройки"), "Настройки");
  EXPECT_EQ(plat::Utf8ToUtf16("Настройки"), u"Настройки");
}

TEST(Text, UnmappableAndMalformedInputDegradesPredictably) {
  // One question mark stands for each character, not for each of its three UTF-8 bytes.
  EXPECT_EQ(W1251("日本"), "??") << "no Windows-1251 form";
  // The literals are split because b is a hex digit and would otherwise be read as part of the
  // escape.
  EXPECT_EQ(plat::Utf8ToCp1251("a\xFF" "b"), "a\xFF" "b") << "stray 8-bit bytes pass through";
  // A lone surrogate becomes U+FFFD, written as the bytes EF BF BD.
  EXPECT_EQ(plat::Utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx") << "lone surrogate";
  EXPECT_EQ(plat::Utf16ToUtf8(u"\U0001F600"), "\U0001F600");
}

TEST(Text, CaseFoldingKnowsCyrillic) {
  EXPECT_EQ(plat::Cp1251UpperStr(W1251("абв ёж xyz")), W1251("АБВ ЁЖ XYZ"));
  EXPECT_EQ(plat::Cp1251LowerStr(W1251("ЩЪЫ Ї Ґ ABC")), W1251("щъы ї ґ abc"));
  EXPECT_TRUE(plat::Cp1251EqualNoCase(W1251("Корабль"), W1251("КОРАБЛЬ")));
  EXPECT_FALSE(plat::Cp1251EqualNoCase("abc", "abcd"));
  EXPECT_LT(plat::Cp1251CompareNoCase("ABC", "abd"), 0);
  EXPECT_EQ(plat::Cp1251Upper('1'), '1');
}

}  // namespace
